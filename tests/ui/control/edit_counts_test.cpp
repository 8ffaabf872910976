// The figures a project stores (Found, Analyzed, the pages listed and every counter kept with it)
// after a stopped rescan, an addition cut off at each stage of its end, and the Level of pages
// added together, whatever the order the crawl met them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "crawler/crawl_end_stages.h"
#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/hashed_url.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "ui/control/edit_sequences_fixture.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

std::string Html(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" + body +
           "</body></html>";
}
std::string A(const std::string& to) {
    return "<a href=\"" + to + "\">link</a> ";
}
std::string P(int i) {
    return "/p" + std::to_string(i) + ".html";
}
std::string N(int i) {
    return "/n" + std::to_string(i) + ".html";
}
std::string C(int i) {
    return "/c" + std::to_string(i) + ".html";
}

constexpr int kPages = 6;
constexpr int kChain = 4;
constexpr int kAdded = 5;

// Home links six pages, each page home and the next, every second one an image. Version 1
// adds to home the start of a chain of new pages, each with an image of its own. The pages
// n1..n5 are linked by nothing on the site: n1 links the other four, each of them home.
test::SitePages SitePages(int version) {
    test::SitePages out;
    std::string home;
    for (int i = 1; i <= kPages; ++i) home += A(P(i));
    if (version >= 1) home += A(C(1)) + A(C(2));
    out["/"] = {.body = Html("Home", home)};
    for (int i = 1; i <= kPages; ++i) {
        std::string body = A("/") + (i < kPages ? A(P(i + 1)) : "");
        if (i % 2 == 0) body += "<img src=\"/img/p" + std::to_string(i % 3) + ".png\" alt=\"a\">";
        out[P(i)] = {.body = Html("Page " + std::to_string(i), body)};
    }
    for (int k = 0; k < 3; ++k)
        out["/img/p" + std::to_string(k) + ".png"] = {.contentType = "image/png", .body = "png"};
    for (int i = 1; i <= kChain; ++i) {
        std::string body =
            (i < kChain ? A(C(i + 1)) : "") + "<img src=\"/img/c" + std::to_string(i) + ".png\">";
        out[C(i)] = {.body = Html("Chain " + std::to_string(i), body)};
        out["/img/c" + std::to_string(i) + ".png"] = {.contentType = "image/png", .body = "png"};
    }
    std::string first = A("/");
    for (int i = 2; i <= kAdded; ++i) first += A(N(i));
    out[N(1)] = {.body = Html("Added 1", first)};
    for (int i = 2; i <= kAdded; ++i) out[N(i)] = {.body = Html("Added " + std::to_string(i), A("/"))};
    return out;
}

// The figures of a project's row, by name: Found, Analyzed, the pages listed, and every key of
// the counters kept with it.
using Figures = std::map<std::string, std::string>;

std::string Difference(const Figures& now, const Figures& fresh) {
    std::set<std::string> keys;
    for (const auto& [k, v] : now) keys.insert(k);
    for (const auto& [k, v] : fresh) keys.insert(k);
    std::string out;
    for (const std::string& k : keys) {
        const std::string a = now.contains(k) ? now.at(k) : "none";
        const std::string b = fresh.contains(k) ? fresh.at(k) : "none";
        if (a != b) out += "\n  " + k + ": " + a + " against a fresh crawl's " + b;
    }
    return out;
}

class EditCounts : public test::EditSequencesFixture {
protected:
    test::VersionedSite& Site() override { return site_; }

    Figures Stored() {
        Figures f;
        const std::int64_t id = c_->CurrentProject()->ID;
        std::int64_t lastID = 0, highestHeld = 0;
        {
            TBaseLock lk(GlobalBase());
            TFastQuery q(
                "SELECT pages_count, pages_done, pages_total_pushed, counters FROM projects WHERE id=" +
                    std::to_string(id),
                GlobalBase());
            q.Open();
            if (q.Eof()) return f;
            f["pages_count"] = q.AsText(0);
            f["Analyzed (pages_done)"] = q.AsText(1);
            f["Found (pages_total_pushed)"] = q.AsText(2);
            const nlohmann::json counters = nlohmann::json::parse(q.AsText(3), nullptr, false);
            EXPECT_TRUE(counters.is_object()) << q.AsText(3);
            if (counters.is_object())
                for (const auto& [key, value] : counters.items()) {
                    // IDs are never given twice: a page deleted and added back takes a new one.
                    if (key == "LastPageID")
                        lastID = value.get<std::int64_t>();
                    else
                        f["counters." + key] = value.dump();
                }
            q.CloseQuery();
            TFastQuery held("SELECT MAX(id) FROM pg" + std::to_string(id), GlobalBase());
            held.Open();
            highestHeld = held.AsInt(0);
        }
        EXPECT_GE(lastID, highestHeld) << "the highest ID given is below one a page holds";
        return f;
    }
    // A fresh crawl of the site's version, once per version.
    const Figures& Fresh(int version) {
        if (auto it = fresh_.find(version); it != fresh_.end()) return it->second;
        const std::int64_t current = c_->CurrentProject() ? c_->CurrentProject()->ID : 0;
        test::VersionedSite fresh(SitePages, 2);
        fresh.Serve(version);
        Crawl(fresh.Url("/"));
        Figures f = Stored();
        if (current) Choose(current);
        return fresh_.emplace(version, std::move(f)).first->second;
    }
    // The stored figures are a fresh crawl's, and again after a restart.
    void ExpectAFreshCrawl(const std::string& what) {
        const Figures& fresh = Fresh(site_.Version());
        EXPECT_EQ(fresh.at("Found (pages_total_pushed)"), fresh.at("Analyzed (pages_done)"));
        const Figures now = Stored();
        EXPECT_TRUE(now == fresh) << what << ":" << Difference(now, fresh);
        RestartOnTheSameProject();
        const Figures reopened = Stored();
        EXPECT_TRUE(reopened == fresh) << what << ", reopened:" << Difference(reopened, fresh);
    }
    // Found and Analyzed as the project has them now.
    std::pair<std::int64_t, std::int64_t> FoundAnalyzed() {
        const auto& m = c_->CurrentProject()->Metrics;
        return {m.PagesTotalPushed.load(), m.PagesDone.load()};
    }

    // The Level (click depth) of each of the pages, -1 for none; -2 for a page not held.
    std::map<std::string, int> Levels(const std::vector<std::string>& paths) {
        std::map<std::string, int> out;
        TReadLock r(data_->PageStore);
        for (const std::string& p : paths) {
            const TURIItem* page = data_->PageStore.FindInItems(THashedURL::CompressURL(Url(p)), true);
            const TURIItemIncCounter* c = page ? page->AsCounter() : nullptr;
            out[p] = c ? c->MinClickDepth() : -2;
        }
        return out;
    }
    std::vector<std::string> Added() {
        std::vector<std::string> out;
        for (int i = 1; i <= kAdded; ++i) out.push_back(N(i));
        return out;
    }

    test::VersionedSite site_{SitePages, 2, &gate_};
    std::map<int, Figures> fresh_;
};

// A rescan stopped while the new pages it found wait in the queue offers them; Rescan cut-off
// pages then brings them in, and each is found once.
TEST_F(EditCounts, AStoppedRescanCountsTheLinksItLeftOnceTheyAreBroughtIn) {
    Fresh(0);
    Fresh(1);
    Crawl(site_.Url("/"));
    Edit(1);
    const auto before = FoundAnalyzed();
    StopRescanWhileHeld({"/"}, {C(1), C(2)});
    ASSERT_FALSE(Failed());
    // What the stop offers is not in the project yet, and not counted as found.
    EXPECT_EQ(FoundAnalyzed(), before);
    failuresBefore_ = Failures();  // a figure found wrong above does not stop the next step
    RescanCutOffPages();
    ASSERT_FALSE(Failed());
    const auto [found, analyzed] = FoundAnalyzed();
    EXPECT_EQ(found, analyzed);
    ExpectAFreshCrawl("a stopped rescan of home, then Rescan cut-off pages");
}

// An addition killed at each stage of its end, of pages Delete URL took out: opened again (and
// after a restart), the project stores every figure a fresh crawl stores.
TEST_F(EditCounts, AnAdditionCutOffStoresTheFiguresOfAFreshCrawl) {
    Fresh(0);
    for (const TCrawlEndStage stage :
         {TCrawlEndStage::LastBatchWritten, TCrawlEndStage::WriterDone, TCrawlEndStage::EndStepsDone}) {
        SCOPED_TRACE(static_cast<int>(stage));
        failuresBefore_ = Failures();
        Crawl(site_.Url("/"));
        Delete({P(3), P(4)});
        CutAt(stage, [&] { Add({P(3), P(4)}); });
        ASSERT_FALSE(Failed());
        EXPECT_TRUE(c_->CurrentProject()->Cut.Offered.empty());
        ExpectAFreshCrawl("Delete URL of two pages, Add URLs of both cut off");
    }
}

// Pages added together that nothing on the site links to have the Level an addition gives its
// pages (none) whichever of them the crawl stores first, cut off or not, and keep it when a
// stopped or cut rescan of them is brought back.
TEST_F(EditCounts, PagesAddedTogetherHaveOneLevelWhateverTheOrder) {
    Crawl(site_.Url("/"));
    const std::vector<std::string> added = Added();
    std::map<std::string, int> none;
    for (const std::string& p : added) none[p] = -1;
    const std::vector<std::string> others(added.begin() + 1, added.end());
    // Each part on its own: a Level found wrong does not stop the next.
    auto deleteAdded = [&] {
        failuresBefore_ = Failures();
        Delete(added);
    };

    // n1, which links the others, comes last, and first.
    AddHeldUntilTheOthersAreIn(added, {N(1)});
    EXPECT_EQ(Levels(added), none) << "n1 stored last";
    deleteAdded();
    AddHeldUntilTheOthersAreIn(added, {others.begin(), others.end()});
    EXPECT_EQ(Levels(added), none) << "n1 stored first";
    RestartOnTheSameProject();
    EXPECT_EQ(Levels(added), none) << "n1 stored first, reopened";

    // Cut off after the last batch and before the save, n1 stored last.
    for (const TCrawlEndStage stage : {TCrawlEndStage::LastBatchWritten, TCrawlEndStage::EndStepsDone}) {
        deleteAdded();
        CutAt(stage, [&] { AddHeldUntilTheOthersAreIn(added, {N(1)}); });
        EXPECT_EQ(Levels(added), none) << "cut at stage " << static_cast<int>(stage);
    }

    // A rescan of some of them stopped, or cut off, while they are asked for: brought back by
    // Rescan cut-off pages they have none again, also from the record read after the cut.
    const std::vector<std::string> rescanned{N(2), N(3)};
    const std::set<std::string> held(rescanned.begin(), rescanned.end());
    failuresBefore_ = Failures();
    StopRescanWhileHeld(rescanned, held);
    RescanCutOffPages();
    EXPECT_EQ(Levels(added), none) << "a stopped rescan's pages brought back";
    failuresBefore_ = Failures();
    CutRescanWhileHeld(rescanned, held);
    RescanCutOffPages();
    EXPECT_EQ(Levels(added), none) << "a cut rescan's pages brought back";
}

}  // namespace
}  // namespace kes
