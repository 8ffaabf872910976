// A removal's slices on the main thread: each is bounded by its time, however its pages' cost
// turns, and each costs the holders of page records what it removes, not what they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/pagespeed.h"
#include "analysis/uniq_check.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/link_graph.h"
#include "model/page_removal.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "support/fixture_server.h"
#include "support/test_main_loop.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/custom_report_build.h"
#include "ui/control/main_controller.h"
#include "ui/control/page_removal_job.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Hears each run of pages going and spends the time their removal is given on the job's clock.
class CostlyReader : public IProjectDataReader {
public:
    void ProjectDataGoing() override {}
    void ProjectDataCleared() override {}
    void PagesGoing(const std::vector<TURIItem*>& pages) override {
        for (const TURIItem* p : pages) now += cost.at(p);
        told += pages.size();
    }
    std::unordered_map<const TURIItem*, TClock::duration> cost;
    TClock::time_point now{};
    std::size_t told = 0;
};

// Light pages first, then pages of the same weight that cost eight times as much: the slices
// that follow the light ones must not take as many of the heavy ones as the light ones fitted.
// The clock is the test's own: each page moves it by the time its removal is given.
TEST(RemovalSlices, ASliceIsBoundedByItsTimeWhenThePagesCostMoreThanTheLastOnes) {
    test::ScopedMainLoop loop;
    TProject project;
    project.SetMode(pmLinksSet);
    TProjectData data;
    data.SetCurrentProjectDomain("example.com", false);
    data.ProjectNodesList.SetProject(&project);
    CostlyReader reader;
    data.AddReader(&reader);
    constexpr int kLight = 1100, kHeavy = 600;
    std::vector<TURIItem*> pages;
    for (int i = 0; i < kLight + kHeavy; ++i) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/p" + std::to_string(i) + ".html");
        p->Code = 200;
        TURIItem* page = p.get();
        ASSERT_TRUE(data.PageStore.Add(p));
        page->AdjustStats(1);
        data.ProjectNodesList.AddNewNode(page);
        reader.cost[page] = i < kLight ? TClock::duration(50us) : TClock::duration(400us);
        pages.push_back(page);
    }

    TPageRemovalJob job(data);
    job.SliceMs = 40;
    job.Now = [&] { return reader.now; };
    std::vector<TClock::duration> slices;
    TClock::time_point sliceBegan = reader.now;
    bool done = false;
    TPageRemovalJob::TResult result;
    ASSERT_TRUE(job.Start(
        TPageRemovalJob::TKind::Delete, {&project, &data.PageStore, &data.ProjectNodesList, nullptr}, pages,
        [&](int, int) {
            // Nothing moves the clock between slices: a slice is what it moved since the last.
            slices.push_back(reader.now - sliceBegan);
            sliceBegan = reader.now;
        },
        [&](const TPageRemovalJob::TResult& r) {
            result = r;
            done = true;
        }));
    const auto until = TClock::now() + 60s;
    while (!done && TClock::now() < until) loop.loop().processEvents(10ms);
    ASSERT_TRUE(done);
    data.RemoveReader(&reader);

    EXPECT_EQ(result.Removed, kLight + kHeavy);
    EXPECT_EQ(reader.told, pages.size());
    EXPECT_EQ(data.PageStore.Count(), 0);
    ASSERT_FALSE(slices.empty());
    const auto longest = *std::max_element(slices.begin(), slices.end());
    EXPECT_LE(longest, TClock::duration(100ms))
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    EXPECT_EQ(job.LongestSlice(), longest);
    // And the slices are not made small to be safe: 295 ms of pages go in slices of most of 40.
    EXPECT_LE(slices.size(), 20u);
}

// Counts what the readers looked at for each run of pages told going, and what the report held
// then. Added last, it hears each run after every other reader has.
class SliceWatch : public IProjectDataReader {
public:
    SliceWatch(TProjectData& d, TMainController& c) : data(d), controller(c) {}
    void ProjectDataGoing() override {}
    void ProjectDataCleared() override {}
    void PagesGoing(const std::vector<TURIItem*>& pages) override {
        visits.push_back(data.GoingVisits() - seen);
        seen = data.GoingVisits();
        sizes.push_back(pages.size());
        reportRows.push_back(controller.CustomReport().LinksReport().size());
    }
    TProjectData& data;
    TMainController& controller;
    std::uint64_t seen = 0;
    std::vector<std::uint64_t> visits;
    std::vector<std::size_t> sizes, reportRows;
};

class RemovalReaders : public test::ControllerWithJobsFixture {};

// home links p1 to p30; each page links home and the next: every page is linked.
void ServeLinkedRow(test::FixtureServer& srv, int pages) {
    std::string home = "<html><head><title>Home</title></head><body>";
    for (int i = 1; i <= pages; ++i) home += "<a href=\"/p" + std::to_string(i) + ".html\">page</a> ";
    srv.route("/", {.body = home + "</body></html>"});
    for (int i = 1; i <= pages; ++i)
        srv.route(
            "/p" + std::to_string(i) + ".html",
            {.body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body><p>words " +
                     std::to_string(i) + " of a page of its own here</p><a href=\"/\">home</a><a href=\"/p" +
                     std::to_string(i % pages + 1) + ".html\">next</a></body></html>"});
}

// Each reader filled over a crawled site, then Delete URL of six pages a page a slice: every
// slice costs the readers what it removes (each looks the slice's pages up, the built report lets
// go of its rows once, with the first slice), and what each holds at the end is what it holds of
// the pages left.
TEST_F(RemovalReaders, EachSliceCostsTheReadersWhatItRemovesAndEachKeepsThePagesLeft) {
    constexpr int kPages = 30;
    test::FixtureServer site, google;
    ServeLinkedRow(site, kPages);
    google.route("/ps", {.contentType = "application/json", .body = "{}"});
    AppConfig().APIKey = "KEY";
    AppConfig().PageSpeedAPIURL = google.url("/ps");
    jobs_->PageSpeedPauseMs = 0;
    jobs_->PageSpeedPauseRandomMs = 0;
    jobs_->FirstThreadLead = 1ms;
    Crawl(site.url("/"));
    ASSERT_EQ(StoredPages(), kPages + 1);
    auto jobDone = [&] { return WaitFor([&] { return jobs_->Running() == TAnalysisJobs::jNone; }); };

    // What a reader holds of the pages, and what it must hold of them once the removal has ended.
    struct Reader {
        const char* name;
        std::function<void()> fill;
        std::function<std::size_t()> held;
        std::function<void(const std::set<std::string>& gone)> expectLeft;
    };
    TCustomReportBuild& build = c_->CustomReportBuild();
    // What the analyses held before the removal: their entries, and those of the pages that go.
    int uniqBefore = 0, uniqGone = 0, speedNamed = 0, speedGone = 0;
    const auto urlOf = [](const TURIItem* p) { return p ? p->GetURL() : std::string("(none)"); };
    const std::vector<Reader> readers = {
        {"the built report",
         [&] {
             ASSERT_TRUE(build.Start(cstAllIncomingLinks));
             ASSERT_TRUE(WaitFor([&] { return build.Current(); }));
         },
         [&] { return build.Report().LinksReport().size(); },
         [&](const std::set<std::string>& gone) {
             ASSERT_TRUE(WaitFor([&] { return build.Current() && Idle(); }));
             for (const TSourceTargetRec& r : build.Report().LinksReport()) {
                 EXPECT_FALSE(gone.contains(urlOf(r.SourcePage))) << urlOf(r.SourcePage);
                 EXPECT_FALSE(gone.contains(urlOf(r.TargetPage))) << urlOf(r.TargetPage);
             }
             // Built again from the pages left, as a fresh build of them is.
             TCustomReport fresh;
             fresh.ReadFrom(data_.get());
             fresh.SetProject(c_->CurrentProject());
             ASSERT_TRUE(fresh.CreateReport(cstAllIncomingLinks));
             EXPECT_EQ(build.Report().LinksReport().size(), fresh.LinksReport().size());
         }},
        {"the uniqueness results",
         [&] {
             ASSERT_TRUE(jobs_->StartUniqCheck());
             ASSERT_TRUE(jobDone());
         },
         [&] { return static_cast<std::size_t>(jobs_->UniqResults().Count()); },
         [&](const std::set<std::string>& gone) {
             const TUniqResultList& uniq = jobs_->UniqResults();
             EXPECT_EQ(uniq.Count(), uniqBefore - uniqGone);
             for (int i = 0; i < uniq.Count(); ++i) {
                 EXPECT_FALSE(gone.contains(urlOf(uniq[i]->Page))) << urlOf(uniq[i]->Page);
                 EXPECT_EQ(uniq.FindData(uniq[i]->Page), uniq[i]);
             }
         }},
        {"the PageSpeed rows",
         [&] {
             ASSERT_TRUE(jobs_->StartPageSpeed(false));
             ASSERT_TRUE(jobDone());
         },
         [&] { return static_cast<std::size_t>(jobs_->PageSpeedReport().Count()); },
         [&](const std::set<std::string>& gone) {
             const TPageSpeedReport& speed = jobs_->PageSpeedReport();
             int named = 0;
             for (int i = 0; i < speed.Count(); ++i) {
                 const TURIItem* p = speed.Row(i)->Page;
                 if (!p) continue;
                 ++named;
                 EXPECT_FALSE(gone.contains(p->GetURL())) << p->GetURL();
             }
             EXPECT_EQ(named, speedNamed - speedGone);
             EXPECT_GT(speedGone, 0);
         }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        r.fill();
        if (HasFailure()) return;
        // Each holds far more than a slice removes.
        EXPECT_GE(r.held(), static_cast<std::size_t>(kPages)) << r.name;
    }

    std::vector<TURIItem*> pages;
    std::set<std::string> gone;
    for (int i : {3, 7, 11, 12, 20, 28}) {
        pages.push_back(Page(site, "/p" + std::to_string(i) + ".html"));
        ASSERT_NE(pages.back(), nullptr);
        gone.insert(pages.back()->GetURL());
    }
    uniqBefore = jobs_->UniqResults().Count();
    for (const TURIItem* p : pages) uniqGone += jobs_->UniqResults().FindData(p) ? 1 : 0;
    EXPECT_GT(uniqGone, 0);
    for (int i = 0; i < jobs_->PageSpeedReport().Count(); ++i)
        if (const TURIItem* p = jobs_->PageSpeedReport().Row(i)->Page) {
            ++speedNamed;
            speedGone += gone.contains(p->GetURL()) ? 1 : 0;
        }
    SliceWatch watch(*data_, *c_);
    data_->AddReader(&watch);
    c_->PageRemoval().SliceMs = 0;  // a page a slice
    bool done = false;
    ASSERT_TRUE(c_->DeletePages(pages, {}, [&](const TPageRemovalJob::TResult&) { done = true; }));
    ASSERT_TRUE(WaitFor([&] { return done; }));
    data_->RemoveReader(&watch);
    c_->PageRemoval().SliceMs = 40;

    ASSERT_EQ(watch.sizes, std::vector<std::size_t>(pages.size(), 1));
    for (std::size_t i = 0; i < watch.visits.size(); ++i) {
        // The uniqueness results, the PageSpeed rows (and an index check's queue, empty here) look
        // up the slice's page; the report reads nothing.
        EXPECT_LE(watch.visits[i], 3 * watch.sizes[i]) << "slice " << i;
        // Its rows went with the first slice, before it was told of the others.
        EXPECT_EQ(watch.reportRows[i], 0u) << "slice " << i;
    }
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        r.expectLeft(gone);
    }
}

}  // namespace
}  // namespace kes
