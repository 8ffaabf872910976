// The edits the sequence tests run on a crawled project, each as the window runs it and each
// waiting for the pages to settle: Rescan URL, Delete URL, Add URLs, Rescan cut-off pages, a
// stop while pages are asked for, and the program killed at a chosen point (a copy of the
// database taken there) and started again over that copy. After every edit the records of the
// loaded project are checked to name live records only (model/record_links_check.h): a pointer
// left to a freed record fails the step that left it, before a later step follows it.
//
// A failure ends the sequence under way: the edits that follow it do nothing, so a sequence
// that left a pointer to a freed page never reaches the step that would follow it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "crawler/crawl_end_stages.h"
#include "crawler/scraping_hook.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "foundation/scrap_rules.h"
#include "model/meta_data_pusher.h"
#include "model/project_data.h"
#include "model/record_links_check.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/path_gate.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/main_controller.h"

namespace kes::test {

using SitePages = std::map<std::string, FixtureResponse>;

inline std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The rules every crawl of the sequence tests scrapes with: one value per page, several, one
// that only the pages linking a noindex page give, and the marked words.
inline TScrapRulesSets EditScrapingRules() {
    TScrapRulesSets sets;
    TScrapRuleSet& set = sets.AddRulesSet("site");
    set.Add(TScrapRule("heading", qtXPath, "//h1"));
    set.Add(TScrapRule("links", qtCssPath, "a", "href"));
    set.Add(TScrapRule("hidden", qtRegEx, "/n\\d\\.html"));
    set.Add(TScrapRule("marked", qtXPath, "//b"));
    sets.SetActiveRuleSetName("site");
    return sets;
}

// Serves one version of a site at a time on its own port; requests for held paths wait at the
// gate. Every path of any version is served: one a version lacks answers 404.
class VersionedSite {
public:
    VersionedSite(std::function<SitePages(int)> pages, int versions, PathGate* gate = nullptr)
        : pages_(std::move(pages)), gate_(gate) {
        std::set<std::string> paths;
        for (int v = 0; v < versions; ++v)
            for (const auto& [path, response] : pages_(v)) paths.insert(path);
        for (const std::string& path : paths) srv_.handler(path, Answer(path));
        for (int v = 0; v < versions; ++v) versions_.push_back(pages_(v));
    }
    void Serve(int version) {
        std::lock_guard g(m_);
        version_ = version;
    }
    int Version() {
        std::lock_guard g(m_);
        return version_;
    }
    // The paths answer 404 until Back(): a row that goes away for a while, in any version.
    void Gone(const std::set<std::string>& paths) {
        std::lock_guard g(m_);
        gone_ = paths;
    }
    void Back() { Gone({}); }
    // http://127.0.0.1:PORT, without the slash.
    std::string Root() const {
        std::string u = srv_.url("/");
        u.pop_back();
        return u;
    }
    std::string Url(const std::string& path) const { return path == "/" ? srv_.url("/") : Root() + path; }
    FixtureServer& Server() { return srv_; }

private:
    std::function<FixtureResponse(const FixtureRequest&)> Answer(const std::string& path) {
        return [this, path](const FixtureRequest&) {
            if (gate_) gate_->Pass(path);
            int version;
            {
                std::lock_guard g(m_);
                if (gone_.contains(path)) return FixtureResponse{.status = 404, .body = "gone"};
                version = version_;
            }
            const SitePages& pages = versions_.at(static_cast<std::size_t>(version));
            const auto it = pages.find(path);
            return it == pages.end() ? FixtureResponse{.status = 404, .body = "gone"} : it->second;
        };
    }

    std::function<SitePages(int)> pages_;
    std::vector<SitePages> versions_;
    PathGate* gate_;
    std::mutex m_;
    int version_ = 0;
    std::set<std::string> gone_;
    FixtureServer srv_;
};

// The program with its analyses, crawling with three threads and the scraping rules above, and
// the edits of a sequence.
class EditSequencesFixture : public ControllerWithJobsFixture {
protected:
    EditSequencesFixture() { tick_ = std::chrono::milliseconds(10); }
    // The site the sequences edit.
    virtual VersionedSite& Site() = 0;

    void Started() override {
        ControllerWithJobsFixture::Started();
        AppConfig().SetThreadCount(3);
        AppConfig().SetRequestTimeout(5);
        // Another test may have taken the crawl's scraping hook away.
        InstallScrapingHandler();
        AppConfig().UseScrapRules = true;
        AppConfig().ScrapRulesSets = EditScrapingRules();
        PublishConfigSnapshot();
    }
    void ControllerGoing() override {
        ControllerWithJobsFixture::ControllerGoing();
        AppConfig().ScrapRulesSets.Clear();
        AppConfig().UseScrapRules = false;
    }
    void TearDown() override {
        SetCrawlEndStageObserver({});
        gate_.Open();
        ControllerWithJobsFixture::TearDown();
    }

    // ---- after each edit

    // The records of the loaded project name live records only; otherwise the step fails,
    // named. checkRecordLinks_ off: not looked at.
    void StepDone(const std::string& what) {
        if (!checkRecordLinks_ || Failed() || !c_->CurrentProject()) return;
        // Pages read back from the tables file their texts on the meta-data feed's thread.
        if (data_->MetaDataPusher) data_->MetaDataPusher->WaitIdle(std::chrono::seconds(30));
        const std::vector<std::string> dead = DeadRecordLinks(*data_);
        if (dead.empty()) return;
        std::string text = stepName_ + (stepName_.empty() ? "" : ": ") + "after " + what + ", " +
                           std::to_string(dead.size()) + " pointers name no live record:";
        for (std::size_t i = 0; i < dead.size() && i < 20; ++i) text += "\n  " + dead[i];
        if (dead.size() > 20) text += "\n  ... " + std::to_string(dead.size() - 20) + " more";
        if (stopAtDeadLinks_)
            ADD_FAILURE() << text;
        else
            deadLinks_.push_back(std::move(text));
    }
    static std::string Named(const std::vector<std::string>& paths) {
        std::string out;
        for (std::size_t i = 0; i < paths.size() && i < 6; ++i) out += (i ? ", " : "") + paths[i];
        if (paths.size() > 6) out += ", ... (" + std::to_string(paths.size()) + ")";
        return out;
    }

    // ---- the edits

    std::string Url(const std::string& path) { return path.starts_with("http") ? path : Site().Url(path); }
    // The records of the paths; a path the project does not hold fails the step under way (and
    // leaves no null record for the edit to follow).
    std::vector<TURIItem*> Pages(const std::vector<std::string>& paths) {
        std::vector<TURIItem*> out;
        for (const std::string& p : paths)
            if (TURIItem* page = Page(Url(p)))
                out.push_back(page);
            else
                ADD_FAILURE() << stepName_ << ": " << p << " is not held";
        return out;
    }
    // Each edit ends once its pages have settled: the views take what it changed then.
    void Rescan(const std::vector<std::string>& paths) {
        if (Failed()) return;
        RescanRecords(Pages(paths), "Rescan URL of " + Named(paths));
    }
    void RescanRecords(const std::vector<TURIItem*>& pages, const std::string& what) {
        if (Failed()) return;
        const std::uint64_t settles = c_->Settles();
        ASSERT_TRUE(c_->RescanPages(pages)) << what;
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }, editWait_)) << what;
        StepDone(what);
    }
    void Delete(const std::vector<std::string>& paths, TPageRemovalJob::TProgress progress = {}) {
        if (Failed()) return;
        bool done = false;
        const std::vector<TURIItem*> pages = Pages(paths);
        if (Failed()) return;
        const std::uint64_t settles = c_->Settles();
        ASSERT_TRUE(c_->DeletePages(pages, std::move(progress), [&](const TPageRemovalJob::TResult& r) {
            EXPECT_TRUE(r.Error.empty()) << r.Error;
            done = true;
        }));
        ASSERT_TRUE(WaitFor([&] { return done && c_->Settles() > settles && Idle(); }, editWait_));
        StepDone("Delete URL of " + Named(paths));
    }
    void Add(const std::vector<std::string>& paths) {
        if (Failed()) return;
        std::vector<std::string> urls;
        for (const std::string& p : paths) urls.push_back(Url(p));
        const std::uint64_t settles = c_->Settles();
        c_->StartLinksAppendToProject(urls);
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }, editWait_));
        StepDone("Add URLs of " + Named(paths));
    }
    // Add URLs of the pages (paths of the site, or URLs), the held paths answering only once the
    // others are stored (and then once ready(), if given): the order the crawl stores them in
    // is chosen.
    void AddHeldUntilTheOthersAreIn(const std::vector<std::string>& pages, const std::set<std::string>& held,
                                    const std::function<bool()>& ready = {}) {
        if (Failed()) return;
        std::vector<std::string> urls, others;
        for (const std::string& p : pages) {
            urls.push_back(Url(p));
            const std::string path = urls.back().substr(urls.back().find('/', urls.back().find("//") + 2));
            if (!held.contains(path)) others.push_back(urls.back());
        }
        gate_.Close(held);
        const std::uint64_t settles = c_->Settles();
        c_->StartLinksAppendToProject(urls);
        ASSERT_TRUE(WaitFor([&] {
            for (const std::string& u : others)
                if (!Page(u)) return false;
            return !ready || ready();
        })) << "Add URLs of "
            << Named(pages);
        gate_.Open();
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }, editWait_));
        StepDone("Add URLs of " + Named(pages) + ", " + Named({held.begin(), held.end()}) +
                 " held until the others were in");
    }
    // The site changes; the fresh crawl compared with is one of the new version.
    void Edit(int version) { Site().Serve(version); }
    // What the program offers after a cut or a stop, brought back by Rescan cut-off pages.
    // A page the project held before the edit comes back under the ID it had.
    void RescanCutOffPages() {
        if (Failed()) return;
        const std::vector<std::string> offered = c_->CurrentProject()->Cut.Offered;
        if (offered.empty()) return;
        const std::uint64_t settles = c_->Settles();
        if (c_->RescanCutPages()) {
            ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }, editWait_));
        }
        EXPECT_TRUE(c_->CurrentProject()->Cut.Offered.empty())
            << "Rescan cut-off pages still offers " << Named(c_->CurrentProject()->Cut.Offered);
        for (const std::string& url : offered)
            if (const auto had = idsBeforeEdit_.find(url); had != idsBeforeEdit_.end()) {
                const TURIItem* page = Page(url);
                ASSERT_NE(page, nullptr) << url << " was offered and is not brought back";
                EXPECT_EQ(page->ID, had->second) << url << " came back under another ID";
            }
        StepDone("Rescan cut-off pages of " + Named(offered));
    }
    void RememberIDs() {
        idsBeforeEdit_.clear();
        TReadLock r(data_->PageStore);
        data_->PageStore.Items().ForEach([&](TURIItem* page) { idsBeforeEdit_[page->GetURL()] = page->ID; });
    }
    // The edit runs, the program is killed when the edit reaches the stage (a copy of the
    // database taken there), and it starts again over that copy and opens the project.
    void CutAt(TCrawlEndStage stage, const std::function<void()>& edit) {
        if (Failed()) return;
        RememberIDs();
        std::atomic<bool> taken{false};
        SetCrawlEndStageObserver([&](TCrawlEndStage s) {
            if (s == stage && !taken.exchange(true)) TakeCut();
        });
        edit();
        SetCrawlEndStageObserver({});
        if (Failed()) return;
        ASSERT_TRUE(taken);
        ReopenFromCut();
    }
    // The chosen pages' rescan, cut while the held ones are still asked for and the others
    // have been written again (none held: before any page of it was written).
    void CutRescanWhileHeld(const std::vector<std::string>& paths, const std::set<std::string>& held) {
        if (Failed()) return;
        RememberIDs();
        const std::int64_t project = c_->CurrentProject()->ID;
        const std::vector<TURIItem*> pages = Pages(paths);
        if (Failed()) return;
        std::vector<std::int32_t> back, waiting;
        for (std::size_t i = 0; i < paths.size(); ++i)
            (held.contains(paths[i]) ? waiting : back).push_back(pages[i]->ID);
        gate_.Close(held);
        ASSERT_TRUE(c_->RescanPages(pages));
        ASSERT_TRUE(WaitFor([&] {
            return Site().Server().inFlight() >= static_cast<int>(std::min<std::size_t>(held.size(), 3)) &&
                   RowsOf(project, back) == back.size() && RowsOf(project, waiting) == 0;
        }));
        TakeCut();
        gate_.Open();
        ReopenFromCut();
    }
    // Add URLs of the pages, cut while the held ones (pages among them, or rows they lead to) are
    // still asked for and the others have been written; the program starts again over the cut.
    void CutAddWhileHeld(const std::vector<std::string>& paths, const std::set<std::string>& held) {
        if (Failed()) return;
        RememberIDs();
        const std::int64_t project = c_->CurrentProject()->ID;
        std::vector<std::string> urls, others;
        for (const std::string& p : paths) {
            urls.push_back(Url(p));
            if (!held.contains(p)) others.push_back(urls.back());
        }
        gate_.Close(held);
        c_->StartLinksAppendToProject(urls);
        ASSERT_TRUE(WaitFor([&] {
            if (Site().Server().inFlight() < 1) return false;
            std::vector<std::int32_t> ids;
            for (const std::string& u : others) {
                const TURIItem* page = Page(u);
                if (!page) return false;
                ids.push_back(page->ID);
            }
            return RowsOf(project, ids) == ids.size();
        })) << "Add URLs of "
            << Named(paths) << ", " << Named({held.begin(), held.end()}) << " held";
        TakeCut();
        gate_.Open();
        ReopenFromCut();
    }
    // How many of the pages the pages table holds.
    std::size_t RowsOf(std::int64_t project, const std::vector<std::int32_t>& ids) {
        std::size_t n = 0;
        TBaseLock lk(GlobalBase());
        TFastQuery q("SELECT COUNT(*) FROM pg" + std::to_string(project) + " WHERE id=?", GlobalBase());
        for (const std::int32_t id : ids) {
            q.BindInt(0, id);
            q.Open();
            if (!q.Eof() && q.AsInt(0) > 0) ++n;
            q.CloseQuery();
        }
        return n;
    }
    // Stop while the held pages are still asked for: they are offered for a rescan.
    void StopRescanWhileHeld(const std::vector<std::string>& paths, const std::set<std::string>& held) {
        if (Failed()) return;
        RememberIDs();
        gate_.Close(held);
        const std::uint64_t settles = c_->Settles();
        std::vector<std::string> back;
        for (const std::string& p : paths)
            if (!held.contains(p)) back.push_back(p);
        const std::vector<TURIItem*> pages = Pages(paths);
        if (Failed()) return;
        ASSERT_TRUE(c_->RescanPages(pages));
        // The others are back before the stop, however slow the machine: only the held ones are cut.
        ASSERT_TRUE(WaitFor([&] {
            if (Site().Server().inFlight() < 1) return false;
            TReadLock r(data_->PageStore);
            for (const std::string& p : back)
                if (!data_->PageStore.FindInItems(THashedURL::CompressURL(Url(p)), true)) return false;
            return true;
        }));
        c_->ActionStop();
        gate_.Open();
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }, editWait_));
        EXPECT_GE(c_->CurrentProject()->Cut.Offered.size(), held.size());
        StepDone("a Stop during the rescan of " + Named(paths));
    }
    // A rescan that leads to pages the project does not hold, stopped while the held ones are
    // asked for and the others wait in the queue (counted as found, not yet asked for).
    void StopWhileQueued(const std::vector<std::string>& paths, const std::set<std::string>& held) {
        if (Failed()) return;
        RememberIDs();
        gate_.Close(held);
        const std::vector<TURIItem*> pages = Pages(paths);
        if (Failed()) return;
        const std::uint64_t settles = c_->Settles();
        ASSERT_TRUE(c_->RescanPages(pages));
        // Once one held page is asked for, the links found with it wait in the queue; the stop
        // comes before any held page could reach its time-out.
        ASSERT_TRUE(WaitFor([&] { return Site().Server().inFlight() >= 1; }));
        c_->ActionStop();
        gate_.Open();
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }, editWait_));
        StepDone("a Stop during the rescan of " + Named(paths) + " with " +
                 Named({held.begin(), held.end()}) + " found");
    }
    void ReopenFromCut() {
        if (Failed()) return;
        const std::int64_t id = c_->CurrentProject()->ID;
        RestartFromCopy();
        if (Failed()) return;
        Choose(id);
        StepDone("the program killed and started again");
    }
    void Restart() {
        if (Failed()) return;
        RestartOnTheSameProject();
        StepDone("a restart");
    }
    void CalculatePageRank() {
        if (Failed()) return;
        PageRankNow();
        StepDone("Calculate PageRank");
    }
    // The same whatever failed before: what is compared takes it.
    void PageRankNow() {
        ASSERT_TRUE(jobs_->StartPageRank());
        ASSERT_TRUE(WaitFor([&] { return jobs_->Running() == TAnalysisJobs::jNone; }));
    }

    static int Failures() {
        const ::testing::TestResult* r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int n = 0;
        for (int i = 0; i < r->total_part_count(); ++i)
            if (r->GetTestPartResult(i).failed()) ++n;
        return n;
    }
    // A failure in the sequence under way (earlier ones do not stop the next).
    bool Failed() const { return Failures() > failuresBefore_; }

    PathGate gate_;
    // How long an edit may take to settle (longer on a site of thousands of pages).
    std::chrono::milliseconds editWait_ = std::chrono::seconds(60);
    std::map<std::string, std::int32_t> idsBeforeEdit_;  // each page's ID as the edit began
    int failuresBefore_ = 0;
    bool checkRecordLinks_ = true;
    // Off: a step that left pointers to freed records is noted in deadLinks_ and the sequence
    // goes on (to see what following them does).
    bool stopAtDeadLinks_ = true;
    std::vector<std::string> deadLinks_;
    std::string stepName_;  // the step under way, for the failure messages
};

}  // namespace kes::test
