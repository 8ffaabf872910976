// The loaded pages' view as the window changes it: the view rules the window hands over (a
// statistics pick, a page report, a tab's columns) give the rows their at-once counterparts
// give, and every result lands from a worker, an overtaken one never.
#include "ui/control/page_view_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/locked_object.h"
#include "model/field_ids.h"
#include "model/filter_rules.h"
#include "model/page_model.h"
#include "model/page_view_rules.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report_page_filter.h"
#include "support/model_fixture.h"
#include "support/sample_pages.h"
#include "support/test_main_loop.h"
#include "ui/control/chain_counters.h"
#include "ui/control/crawl_stats_rows.h"
#include "ui/control/custom_report_tree.h"
#include "ui/control/overview_pick.h"
#include "ui/control/result_tabs.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/control/settings_session.h"
#include "ui/control/tab_columns.h"

namespace kes {
namespace {

// Shared ground for the view tests: a filled page store, the tabs' field lists and a main loop
// that has to run before a worker's result can land. The members outlive the TPageViewControl
// objects, which are locals of the tests and take Store() and reportRules_ from here.
class PageViewControlTest : public test::CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        // The upper bound is excluded, so numbers 1 to 59 give 59 pages.
        test::FillSample(Store(), 1, 60);
        InitPageFieldLists(lists);
    }
    void TearDown() override {
        // The rules are reached through a free function, not a fixture member, so they are emptied
        // here and do not stay behind for the next test.
        PageStoreFilterRules().Clear();
        CrawlListsTest::TearDown();
    }
    TFilterRules reportRules_;
    TFilteredPageList& Store() { return lists_->PageStore; }
    // Reads the IDs in view order under the read lock, so comparing two results checks the order
    // of the rows as well as which pages are shown.
    std::vector<std::int32_t> ViewIDs() {
        std::vector<std::int32_t> ids;
        TReadLock r(Store());
        for (int i = 0; i < Store().View().Count(); ++i) ids.push_back(Store().View()[i]->ID);
        return ids;
    }
    // Every page shown again, in arrival order.
    void ResetView() {
        // Undoes each setting that a case may have changed before refiltering, all under one write
        // lock, so no reader meets a half-reset view.
        TWriteLock w(Store());
        Store().SetFilterRules(nullptr);
        Store().DupMode = dmNone;
        Store().FilterMode = fmAllLinks;
        Store().PageFields = nullptr;
        Store().Refilter();
    }
    void Settle(TPageViewControl& v) {
        // Runs the loop until the control is idle, for ten seconds at most. The ASSERT returns
        // from this helper alone: after a timeout the test is marked failed but goes on with its
        // next line.
        ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return !v.Running(); }, std::chrono::seconds(10)));
    }
    test::ScopedMainLoop loop_;
    TPageFieldListSet lists;
    TPageFieldList scratch;
};

TEST_F(PageViewControlTest, HandedOverRulesGiveTheRowsOfTheirAtOnceCounterparts) {
    TCrawlStatsTree crawl;
    const TOverviewPick clientErrors = PickCrawlRow(crawl, crawl.ChildrenOf(crawl.Find("Response code"))[3]);
    TSEOStatsTree seo;
    // The row is looked up by its key, so its place in the tree does not matter; the Valid check
    // below stops the test if no usable pick came of it.
    int dupTitles = -1;
    for (int i = 0; i < seo.Count(); ++i)
        if (std::string(seo.Row(i).Def->Key) == "namePGDupTitle") dupTitles = i;
    const TOverviewPick titles = PickSEORow(seo, dupTitles);
    ASSERT_TRUE(clientErrors.Valid && titles.Valid);
    TTabColumnsContext internal;
    internal.tab = tabInternal;
    TTabColumnsContext duplicates;
    duplicates.tab = tabDuplicates;

    struct TCase {
        const char* name;
        std::function<void()> handOver;  // what the window changes before the worker's pass
        std::function<void()> atOnce;    // the same view, filtered at once
    };
    const std::vector<TCase> cases = {
        {"crawl statistics pick", [&] { SetOverviewPickRules(ProjectData().PageStore, clientErrors); },
         [&] { ApplyOverviewPick(Store(), clientErrors); }},
        {"SEO statistics pick", [&] { SetOverviewPickRules(ProjectData().PageStore, titles); },
         [&] { ApplyOverviewPick(Store(), titles); }},
        {"lack of incoming links report",
         [] { SetLoadedPageReportFilter(ProjectData().PageStore, cstLackOfInLinks, 5, ""); },
         [&] { ApplyCustomPageFilter(Store(), TCustomPageFilter(LackOfInLinksPreset(5))); }},
        {"page report narrowed by the quick text",
         [] { SetLoadedPageReportFilter(ProjectData().PageStore, cstLackOfInLinks, 5, "page-1"); },
         [&] { ApplyCustomPageFilter(Store(), TCustomPageFilter(LackOfInLinksPreset(5), "page-1")); }},
        {"internal tab", [&] { ApplyTabColumnsToStore(Store(), lists, internal, scratch); },
         [&] {
             // Spells out by hand what the tab change should amount to: the tab's filter mode and
             // its field list, then a refilter.
             TWriteLock w(Store());
             Store().FilterMode = TabFilterMode(tabInternal);
             Store().PageFields = lists.GetPageFieldList(tabInternal);
             Store().Refilter();
         }},
        {"duplicates tab without a kind",
         [&] { ApplyTabColumnsToStore(Store(), lists, duplicates, scratch); },
         [&] {
             // A duplicates context with no kind set is expected to act as fmDups with dmAll.
             TWriteLock w(Store());
             Store().FilterMode = fmDups;
             Store().DupMode = dmAll;
             Store().Refilter();
         }},
    };
    int refiltered = 0;
    TPageViewControl view(Store(), reportRules_, [&](TViewRefilter::TChange c) {
        if (c == TViewRefilter::TChange::Refiltered) ++refiltered;
    });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetView();
        c.atOnce();
        const std::vector<std::int32_t> expected = ViewIDs();
        // Without this second reset the expected rows would still be in the view, and a hand-over
        // that did nothing would pass.
        ResetView();
        // One control serves all the cases and the counter keeps growing, so each case checks for
        // a rise of exactly one.
        const int before = refiltered;
        bool then = false;
        view.ChangeView(c.handOver, [&] { then = true; });
        // Nothing lands before the loop takes the worker's result.
        EXPECT_TRUE(view.Running());
        EXPECT_FALSE(then);
        Settle(view);
        EXPECT_TRUE(then);
        EXPECT_EQ(refiltered, before + 1);
        EXPECT_EQ(ViewIDs(), expected);
    }
}

TEST_F(PageViewControlTest, AnOvertakenSortOrTabChangeNeverLands) {
    std::vector<TViewRefilter::TChange> changes;
    TPageViewControl view(Store(), reportRules_, [&](TViewRefilter::TChange c) { changes.push_back(c); });
    TViewOrder ascending;
    ascending.Column = TSortColumn{static_cast<std::uint32_t>(fidURL), 0, 0};
    TViewOrder descending = ascending;
    descending.Inverted = true;
    // Two header clicks before the loop runs: only the second order lands.
    view.Resort(ascending);
    view.Resort(descending);
    Settle(view);
    // Exactly one notice is expected for the two clicks: the overtaken order must not be reported
    // either.
    ASSERT_EQ(changes, std::vector<TViewRefilter::TChange>{TViewRefilter::TChange::Reordered});
    const auto urls = [&] {
        std::vector<std::string> v;
        TReadLock r(Store());
        for (int i = 0; i < Store().View().Count(); ++i) v.push_back(Store().View()[i]->GetURL());
        return v;
    };
    std::vector<std::string> landed = urls();
    view.Resort(ascending);
    Settle(view);
    // landed was read after the descending sort, so reversed it must equal the ascending list. Had
    // the first click's order landed instead, the two would differ.
    std::reverse(landed.begin(), landed.end());
    EXPECT_EQ(landed, urls());

    // Two tab switches: the first one's pass is stopped and its result dropped.
    changes.clear();
    TTabColumnsContext internal;
    internal.tab = tabInternal;
    TTabColumnsContext images;
    images.tab = tabImages;
    int thens = 0;
    view.ChangeView([&] { ApplyTabColumnsToStore(Store(), lists, internal, scratch); }, [&] { ++thens; });
    view.ChangeView([&] { ApplyTabColumnsToStore(Store(), lists, images, scratch); }, [&] { ++thens; });
    Settle(view);
    EXPECT_EQ(changes, std::vector<TViewRefilter::TChange>{TViewRefilter::TChange::Refiltered});
    // Only one refilter lands, yet both follow-ups run: a caller whose change was overtaken still
    // gets its callback.
    EXPECT_EQ(thens, 2);
    TReadLock r(Store());
    // The mode is checked as well as the page types, since the loop below would pass on an empty
    // view.
    EXPECT_EQ(Store().FilterMode, fmImages);
    for (int i = 0; i < Store().View().Count(); ++i) EXPECT_EQ(Store().View()[i]->GetPageType(), ptImage);
}

// Accepted settings with shorter title limits: the statistics are recounted on a worker and land
// as the at-once recount's, and a view picked on long titles shows the pages it then would.
TEST_F(PageViewControlTest, ASettingsRecountOnAWorkerLandsAsTheAtOnceOne) {
    TSEOStatsTree seo;
    int longTitles = -1;
    for (int i = 0; i < seo.Count(); ++i)
        if (std::string(seo.Row(i).Def->Key) == "namePGMaxLNTitle") longTitles = i;
    const TOverviewPick pick = PickSEORow(seo, longTitles);
    ASSERT_TRUE(pick.Valid);
    // Flattens the plain and canonical statistics into one list: for each of four counter groups
    // the total, then every value, and last the plain level count. The order is fixed, so two
    // snapshots compare place by place.
    const auto counts = [&] {
        std::vector<std::int64_t> v;
        for (TStats* s : {M().PlainStats.get(), M().CanonicalStats.get()})
            for (TIntegerCounters* c : {&s->OnPage(), &s->PageStatsTotal(), &s->Links(), &s->Redirects()}) {
                v.push_back(c->Total());
                for (int i = 0; i < c->Count(); ++i) v.push_back(c->GetValue(i));
            }
        v.push_back(M().PlainStats->LevelStats().AllCounts());
        return v;
    };

    M().Settings.TitleMaxLen = 10;
    // The reference run: with the limit at 10, the statistics are recounted and the pick applied
    // on this thread, and the rows and counts are kept for the worker's run to match.
    RecountAllStats(*lists_, nullptr);
    ResetView();
    ApplyOverviewPick(Store(), pick);
    const std::vector<std::int32_t> expectedIDs = ViewIDs();
    const std::vector<std::int64_t> expectedCounts = counts();
    // Stops here if nothing was picked, as the comparison at the end would then prove nothing.
    ASSERT_FALSE(expectedIDs.empty());

    // Long limits: no page has a long title, none is picked.
    M().Settings.TitleMaxLen = 1000;
    RecountAllStats(*lists_, nullptr);
    ResetView();
    TPageViewControl view(Store(), reportRules_, {});
    // The pick is made while it matches no page. It is not made again later, so the rows that
    // appear at the end come from the recount and the refilter after it.
    view.ChangeView([&] { SetOverviewPickRules(ProjectData().PageStore, pick); });
    Settle(view);
    ASSERT_TRUE(ViewIDs().empty());

    M().Settings.TitleMaxLen = 10;
    bool then = false;
    // The prepared recount is passed to the callback, which moves it into ChangeViewAfter, so the
    // view is refiltered against the new statistics and not the old ones.
    ApplySettingsToLoadedProject(ProjectData(), nullptr, true, nullptr, [&](TPreparedViewChange prepare) {
        view.ChangeViewAfter(std::move(prepare), [&] { then = true; });
    });
    // The shown counts change only once the loop takes the worker's count.
    EXPECT_TRUE(view.Running());
    // The counts must still be those of the 1000 limit here, although the setting itself is
    // already 10.
    EXPECT_NE(counts(), expectedCounts);
    Settle(view);
    EXPECT_TRUE(then);
    EXPECT_EQ(counts(), expectedCounts);
    EXPECT_EQ(ViewIDs(), expectedIDs);
}

}  // namespace
}  // namespace kes
