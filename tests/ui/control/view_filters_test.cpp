// The filter panel's rule changes and the refilter that runs off the main thread.
#include "ui/control/view_filters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/page_view_rules.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/test_main_loop.h"
#include "ui/control/view_refilter.h"

namespace kes {
namespace {

TEST(ViewFilters, QuickFilterStages) {
    TFilterRules pages, report;
    TViewFilters f(pages, report);
    EXPECT_FALSE(f.ApplyQuickFilter(false, "abc"));  // no project: nothing
    EXPECT_FALSE(f.QuickActive());
    EXPECT_TRUE(f.ApplyQuickFilter(true, "  abc "));
    EXPECT_TRUE(f.QuickActive());
    EXPECT_EQ(pages.QuickFilter(), "abc");
    EXPECT_EQ(report.QuickFilter(), "abc");
    // Blanks only switch it off like an empty text; the text stays stored.
    EXPECT_TRUE(f.ApplyQuickFilter(true, "   "));
    EXPECT_FALSE(f.QuickActive());
    EXPECT_FALSE(report.FilterMode().Has(fltQuick));
    EXPECT_EQ(pages.QuickFilter(), "abc");
}

TEST(ViewFilters, UserRulesAndResets) {
    TFilterRules pages, report, built;
    built.Add()->SetFieldID(fidURL);
    TViewFilters f(pages, report);
    f.ApplyQuickFilter(true, "x");
    f.SetUserRules(false, built);
    EXPECT_TRUE(f.PageRulesActive());
    EXPECT_FALSE(f.ReportRulesActive());
    f.SetUserRules(true, built);
    f.ClearUserRules();  // the quick filter stays
    EXPECT_FALSE(f.PageRulesActive());
    EXPECT_FALSE(f.ReportRulesActive());
    EXPECT_TRUE(f.QuickActive());
    f.SetUserRules(false, built);
    f.ResetStages();
    EXPECT_FALSE(f.PageRulesActive());
    EXPECT_FALSE(f.QuickActive());
    // The builder starts empty on another tab than last time, keeps the rules on the same one.
    f.PrepareBuilder(3);
    EXPECT_EQ(pages.Count(), 0);
    pages.Add()->SetFieldID(fidURL);
    f.BuilderShown(3);
    f.PrepareBuilder(3);
    EXPECT_EQ(pages.Count(), 1);
    f.PrepareBuilder(5);
    EXPECT_EQ(pages.Count(), 0);
}

TEST(ViewFilters, DuplicateModesByTag) {
    EXPECT_EQ(DupModeOfTag(0), dmAll);
    EXPECT_EQ(DupModeOfTag(1), dmHTML);
    EXPECT_EQ(DupModeOfTag(2), dmTitle);
    EXPECT_EQ(DupModeOfTag(3), dmDescription);
    EXPECT_EQ(DupModeOfTag(5), dmH1);
    EXPECT_EQ(DupModeOfTag(4), dmAll);
    EXPECT_EQ(DupModeOfTag(-1), dmAll);
}

class RefilterTest : public test::CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        fields_.Add({fidURL});
        Store().PageFields = &fields_;
        for (const char* path : {"alpha", "beta", "alphabet", "gamma"}) Add(path);
    }
    void TearDown() override {
        PageStoreFilterRules().Clear();
        PageStoreFilterRules().SetFilterMode({fltQuick});
        CrawlListsTest::TearDown();
    }
    TFilteredPageList& Store() { return lists_->PageStore; }
    void Add(const std::string& path) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/" + path);
        TWriteLock w(Store());
        // Add offers the page to the view itself.
        ASSERT_TRUE(Store().Add(p));
    }
    int ViewCount() {
        TReadLock r(Store());
        return Store().View().Count();
    }
    void RunUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(loop_.loop().waitWhileProcessing(done, std::chrono::seconds(10)));
    }
    test::ScopedMainLoop loop_;
    TPageFieldList fields_;
};

TEST_F(RefilterTest, QuickTextNarrowsTheViewOffTheMainThread) {
    int done = 0;
    TViewRefilter refilter(Store(), [&](TViewRefilter::TChange) { ++done; });
    TFilterRules& rules = PageStoreFilterRules();
    TFilterRules report;
    TViewFilters f(rules, report);
    f.ApplyQuickFilter(true, "ALPHA");
    ApplyFilterRulesToStore(rules, Store());
    refilter.Request();
    RunUntil([&] { return done == 1; });
    EXPECT_EQ(ViewCount(), 2);
    // Requests while one runs end in one more pass with the last rules.
    f.ApplyQuickFilter(true, "beta");
    ApplyFilterRulesToStore(rules, Store());
    refilter.Request();
    refilter.Request();
    RunUntil([&] { return !refilter.Running() && done >= 2; });
    EXPECT_EQ(ViewCount(), 1);
    f.ApplyQuickFilter(true, "");
    ApplyFilterRulesToStore(rules, Store());
    EXPECT_EQ(Store().FilterRules(), nullptr);
    refilter.Request();
    RunUntil([&] { return !refilter.Running() && done >= 3; });
    EXPECT_EQ(ViewCount(), 4);
}

TEST_F(RefilterTest, ResortOffTheMainThreadMatchesTheViewsOwnOrderAndKeepsTheRows) {
    std::vector<TViewRefilter::TChange> changes;
    int thens = 0;
    TViewRefilter refilter(Store(), [&](TViewRefilter::TChange c) { changes.push_back(c); });
    const auto urls = [&] {
        std::vector<std::string> v;
        TReadLock r(Store());
        for (int i = 0; i < Store().View().Count(); ++i) v.push_back(Store().View()[i]->GetURL());
        return v;
    };
    TViewOrder byURL;
    byURL.Column = TSortColumn{static_cast<std::uint32_t>(fidURL), 0, 0};
    byURL.Inverted = true;
    refilter.Resort(byURL, [&] { ++thens; });
    RunUntil([&] { return thens == 1; });
    ASSERT_EQ(changes, std::vector<TViewRefilter::TChange>{TViewRefilter::TChange::Reordered});
    const std::vector<std::string> offThread = urls();
    EXPECT_EQ(offThread.front(), "https://example.com/gamma");
    {
        // The same order as the view's own sorted insertion.
        TWriteLock w(Store());
        Store().View().Resort();
    }
    EXPECT_EQ(urls(), offThread);
    EXPECT_EQ(Store().View().SortFieldID(), static_cast<std::uint32_t>(fidURL));
    // A refilter keeps the order asked for; a resort asked while it runs stops it and both land.
    Add("delta");
    refilter.Request([&] { ++thens; });
    refilter.Resort(TViewOrder{}, [&] { ++thens; });
    RunUntil([&] { return thens == 3; });
    EXPECT_EQ(changes.back(), TViewRefilter::TChange::Refiltered);
    EXPECT_EQ(Store().View().SortField(), nullptr);
    EXPECT_EQ(ViewCount(), 5);
}

TEST_F(RefilterTest, PagesGoingStopARunningPassWhichRunsAgainOnWhatIsLeft) {
    int done = 0;
    TViewRefilter refilter(Store(), [&](TViewRefilter::TChange) { ++done; });
    std::atomic<int> passes{0};
    std::atomic<bool> held{false};
    std::atomic<bool> stopped{false};
    // The first pass holds the store until it is told to stop; the bound matters only when
    // nothing tells it.
    refilter.PassHook = [&](const std::atomic<bool>& stop) {
        if (passes++ > 0) return;
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = stop.load();
    };
    refilter.Request();
    RunUntil([&] { return held.load(); });
    refilter.Invalidate();
    {
        // The removal the notice comes before waits only for the stopped pass.
        TWriteLock w(Store());
        EXPECT_TRUE(stopped);
        Store().Delete(Store().Items()[0]);
    }
    RunUntil([&] { return done == 1 && !refilter.Running(); });
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(ViewCount(), 3);
}

TEST_F(RefilterTest, PagesAddedWhileComputingStillReachTheView) {
    TFilteredView v;
    {
        TReadLock r(Store());
        v = FilteredPages(Store());
    }
    Add("delta");
    TWriteLock w(Store());
    EXPECT_TRUE(ReplaceView(Store(), v));
    EXPECT_EQ(Store().View().Count(), 5);
    // Once a record has left the store, the list computed before is refused.
    v = FilteredPages(Store());
    Store().Delete(Store().Items()[0]);
    EXPECT_FALSE(ReplaceView(Store(), v));
    EXPECT_EQ(Store().View().Count(), 4);
}

TEST_F(RefilterTest, HeadingCountsComeWithTheRefilterAndFollowTheView) {
    const auto addWithH2 = [&](const std::string& path, int h2) {
        auto p = std::make_unique<TURIHTML>("https://example.com/" + path);
        for (int i = 0; i < h2; ++i) p->SetHString(1, "two " + std::to_string(i));
        std::unique_ptr<TURIItem> item = std::move(p);
        TURIItem* added = item.get();
        TWriteLock w(Store());
        EXPECT_TRUE(Store().Add(item));
        return added;
    };
    const auto counts = [&] {
        TReadLock r(Store());
        return Store().ViewHeadingCounts();
    };
    addWithH2("h2-twice", 2);
    {
        TWriteLock w(Store());
        Store().CountViewHeadings(true);
    }
    // Not counted until a refilter brings them.
    EXPECT_FALSE(counts());
    int done = 0;
    TViewRefilter refilter(Store(), [&](TViewRefilter::TChange) { ++done; });
    refilter.Request();
    RunUntil([&] { return done == 1; });
    ASSERT_TRUE(counts());
    EXPECT_EQ((*counts())[1], 2);
    // A page entering the view raises them; one leaving makes them unknown.
    TURIItem* thrice = addWithH2("h2-thrice", 3);
    EXPECT_EQ((*counts())[1], 3);
    {
        TWriteLock w(Store());
        Store().Delete(thrice);
    }
    EXPECT_FALSE(counts());
    // Turned off, nothing is counted.
    {
        TWriteLock w(Store());
        Store().CountViewHeadings(false);
    }
    refilter.Request();
    RunUntil([&] { return done == 2; });
    EXPECT_FALSE(counts());
}

}  // namespace
}  // namespace kes
