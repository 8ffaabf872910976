// The right panel's logic: what choosing a statistics row does to the page store, the chart of
// a section, the custom report list, the audit report filled from the SEO rows, the PDF name
// and the stored panel sizes.
#include <gtest/gtest.h>

#include "foundation/project.h"
#include "model/fs_rules.h"
#include "model/stats.h"
#include "reports/stats_report.h"
#include "support/model_fixture.h"
#include "support/sample_pages.h"
#include "ui/control/crawl_stats_rows.h"
#include "ui/control/custom_report_tree.h"
#include "ui/control/dashboard_fill.h"
#include "ui/control/overview_chart_data.h"
#include "ui/control/overview_pick.h"
#include "ui/control/result_tabs.h"
#include "ui/control/seo_stats_rows.h"

namespace kes {
namespace {

class OverviewTest : public test::CrawlListsTest {
protected:
    TFilteredPageList& Store() { return lists_->PageStore; }
    TStats& S() { return *M().PlainStats; }
    int SEORow(const TSEOStatsTree& t, const std::string& key) {
        for (int i = 0; i < t.Count(); ++i)
            if (t.Row(i).Def->Key == key) return i;
        return -1;
    }
    std::vector<int> ViewCodes() {
        std::vector<int> codes;
        TReadLock r(Store());
        for (int i = 0; i < Store().View().Count(); ++i) codes.push_back(Store().View()[i]->Code);
        return codes;
    }
};

TEST_F(OverviewTest, ChoosingARowNarrowsTheViewToItsPages) {
    test::FillSample(Store(), 1, 60);
    TCrawlStatsTree crawl;
    const int codes = crawl.Find("Response code");
    const int clientErrors = crawl.ChildrenOf(codes)[3];
    const TOverviewPick pick = PickCrawlRow(crawl, clientErrors);
    ASSERT_TRUE(pick.Valid);
    EXPECT_EQ(pick.PagesMode, pmDefault);
    ApplyOverviewPick(Store(), pick);
    const std::vector<int> shown = ViewCodes();
    ASSERT_FALSE(shown.empty());
    for (int c : shown) EXPECT_EQ(c, 404);

    // A section without a preset shows its tab's pages again, with the tab's own mode.
    TSEOStatsTree seo;
    const TOverviewPick links = PickSEORow(seo, SEORow(seo, "nameLinks"));
    ASSERT_TRUE(links.Valid);
    EXPECT_EQ(links.Filter, nullptr);
    EXPECT_EQ(links.InfoTag, "tagLinks");
    ApplyOverviewPick(Store(), links);
    EXPECT_EQ(ViewCodes().size(), static_cast<std::size_t>(Store().Count()));
    EXPECT_EQ(Store().DupMode, dmAll);

    // Duplicate rows show their duplicate groups on the duplicates tab.
    const TOverviewPick titles = PickSEORow(seo, SEORow(seo, "namePGDupTitle"));
    ApplyOverviewPick(Store(), titles);
    EXPECT_EQ(Store().FilterMode, fmDups);
    EXPECT_EQ(Store().DupMode, dmTitle);

    // The chain rows have views of their own; past the end nothing happens.
    EXPECT_EQ(PickSEORow(seo, SEORow(seo, "nameRedirChain")).PagesMode, pmRedirChain);
    EXPECT_EQ(PickSEORow(seo, SEORow(seo, "nameCnChain")).PagesMode, pmCanonicalChains);
    EXPECT_FALSE(PickSEORow(seo, seo.Count()).Valid);
    EXPECT_FALSE(PickCrawlRow(crawl, -1).Valid);
}

TEST_F(OverviewTest, TabsMapToTheStoreModes) {
    EXPECT_EQ(TabFilterMode(tabAllLinks), fmAllLinks);
    EXPECT_EQ(TabFilterMode(tabInternal), fmInternalLinks);
    EXPECT_EQ(TabFilterMode(tabImages), fmImages);
    EXPECT_EQ(TabFilterMode(tabMediaHreflang), fmHrefLang);
    EXPECT_EQ(TabFilterMode(tabDuplicates), fmDups);
    EXPECT_EQ(TabFilterMode(99), fmAllLinks);
}

TEST_F(OverviewTest, ChartShowsTheChildrenOfTheChosenSection) {
    TCrawlStatsTree crawl;
    S().PageStatsCode().SetValue(1, 7);
    S().PageStatsCode().SetValue(3, 2);
    crawl.Refresh(S(), false, {});
    const int codes = crawl.Find("Response code");
    auto typeOf = [&](int root) { return CrawlSectionChartType(crawl.Node(root).Key); };
    // A leaf stands for its section.
    TOverviewChartData c = BuildOverviewChartData(crawl, crawl.ChildrenOf(codes)[1], typeOf);
    ASSERT_EQ(c.Root, codes);
    EXPECT_EQ(c.Type, chPie);
    ASSERT_EQ(c.Points.size(), 5u);
    EXPECT_EQ(c.Points[1].Value, 7);
    EXPECT_EQ(c.Points[1].RGB, chartcolour::Green);
    EXPECT_EQ(c.Points[3].Value, 2);
    EXPECT_EQ(c.PointOfRow(crawl.ChildrenOf(codes)[3]), 3);
    EXPECT_EQ(c.PointOfRow(codes), -1);

    S().PageStatsCode().SetValue(3, 5);
    crawl.Refresh(S(), false, {});
    ASSERT_TRUE(UpdateOverviewChartValues(c, crawl));
    EXPECT_EQ(c.Points[3].Value, 5);

    EXPECT_EQ(BuildOverviewChartData(crawl, crawl.Find("Protocol"), typeOf).Type, chColumn);
    EXPECT_EQ(BuildOverviewChartData(crawl, -1, typeOf).Root, -1);

    // A level branch rebuilt under the chart: the chart must be built again.
    S().LevelStats().CountValue(1);
    crawl.Refresh(S(), false, {});
    TOverviewChartData levels = BuildOverviewChartData(crawl, crawl.LevelsRow(), typeOf);
    ASSERT_EQ(levels.Root, crawl.LevelsRow());
    EXPECT_EQ(levels.Type, chColumn);
    S().LevelStats().CountValue(2);
    crawl.Refresh(S(), false, {});
    EXPECT_FALSE(UpdateOverviewChartValues(levels, crawl));
}

TEST_F(OverviewTest, LegendFitsBesideThePlot) {
    // 600 x 400: the legend must be narrower than 95.
    EXPECT_TRUE(ChartLegendFits(94, 600, 400));
    EXPECT_FALSE(ChartLegendFits(95, 600, 400));
    EXPECT_FALSE(ChartLegendFits(10, 300, 400));
}

TEST(CustomReportTreeTest, RowsModesImagesAndActions) {
    TCustomReportTree t(
        [](const std::string& k) { return k == "nameClientErrResponce" ? "Client error" : k; });
    ASSERT_EQ(t.ChildrenOf(-1).size(), 8u);
    const int codes = t.ChildrenOf(-1)[4];
    EXPECT_EQ(t.ModeOf(codes), cstNone);
    ASSERT_EQ(t.ChildrenOf(codes).size(), 5u);
    EXPECT_EQ(t.Caption(t.ChildrenOf(codes)[3]), "4xx (Client error)");
    EXPECT_EQ(t.ModeOf(t.ChildrenOf(codes)[3]), cstClientErrResponce);
    const int links = t.ChildrenOf(-1)[7];
    EXPECT_EQ(t.Caption(t.ChildrenOf(links)[0]), "nameLotsOfOutlinks (>100)");
    EXPECT_EQ(t.Caption(t.ChildrenOf(links)[1]), "nameLackOfInlinks (<5)");
    // Every mode has exactly one row.
    for (int m = cstAllImages; m <= cstSelfLinks; ++m)
        EXPECT_EQ(t.ModeOf(t.RowOfMode(static_cast<TCustomReportMode>(m))), m);
    // Groups: 3 children image 1, else 4; leaves by mode.
    EXPECT_EQ(t.ImageIndex(links), 1);
    EXPECT_EQ(t.ImageIndex(codes), 4);
    EXPECT_EQ(t.ImageIndex(t.RowOfMode(cstAllIncomingLinks)), 11);
    EXPECT_EQ(t.ImageIndex(t.RowOfMode(cstSelfLinks)), 10);
    EXPECT_EQ(t.ImageIndex(-1), -1);

    EXPECT_EQ(CustomReportAction(cstLotsOfOutLinks), TCustomReportAction::LotsOfOutLinks);
    EXPECT_EQ(CustomReportAction(cstLackOfInLinks), TCustomReportAction::LackOfInLinks);
    EXPECT_EQ(CustomReportAction(cstTopAnchors), TCustomReportAction::Build);
    EXPECT_EQ(CustomReportAction(cstNone), TCustomReportAction::None);
    EXPECT_EQ(CustomReportInitialSortColumn(cstTopExternalDomains), 1);
    EXPECT_EQ(CustomReportInitialSortColumn(cstTopAnchors), 1);
    EXPECT_EQ(CustomReportInitialSortColumn(cstAllImages), -1);
}

TEST_F(OverviewTest, AuditReportFollowsTheSEORows) {
    TSEOStatsTree seo;
    seo.Refresh(S());
    TProject p;
    p.SetURL("https://example.com/");
    p.Metrics.PagesHTMLPagesDone = 10;
    TStatsReport report;
    FillStatsReport(report, seo, &p, 10);
    // No issues: every issue row is "completed".
    EXPECT_EQ(report.DataRowCount(), 61);
    EXPECT_EQ(report.RowsOfKind(rkCompleted), 61);
    EXPECT_EQ(report.ProblemsOfKind(rkCritical), 0);
    EXPECT_EQ(report.Links, 10);

    S().OnPage().SetValue(2, 3);  // pages without a title: an error
    seo.Refresh(S());
    FillStatsReport(report, seo, &p, 10);
    EXPECT_EQ(report.DataRowCount(), 61);
    EXPECT_EQ(report.ProblemsOfKind(rkCritical), 3);
    EXPECT_EQ(report.RowsOfKind(rkCritical), 1);

    FillStatsReport(report, seo, nullptr, 10);
    EXPECT_EQ(report.DataRowCount(), 0);
    EXPECT_EQ(ReportSeverityIndex(imNotSet), -1);
    EXPECT_EQ(ReportSeverityIndex(imOk), rkCompleted);
}

TEST(DashboardFillTest, PdfNamesAndPanelSizes) {
    EXPECT_EQ(PdfFileName("/tmp/site_report"), "/tmp/site_report.pdf");
    EXPECT_EQ(PdfFileName("/tmp/site_report.pdf"), "/tmp/site_report.pdf");
    EXPECT_EQ(PdfFileName("/tmp/SITE.PDF"), "/tmp/SITE.PDF");
    EXPECT_EQ(PdfFileName("/tmp/a.pdf.txt"), "/tmp/a.pdf.txt.pdf");
    EXPECT_EQ(StoredPanelSize(0), -1);
    EXPECT_EQ(StoredPanelSize(230), 230);
    EXPECT_EQ(PanelRestore(-1), TPanelRestore::Collapse);
    EXPECT_EQ(PanelRestore(0), TPanelRestore::Designed);
    EXPECT_EQ(PanelRestore(180), TPanelRestore::Apply);
    // want, minimum, total, others' minimum -> restored
    const int cases[][5] = {{70, 150, 1000, 600, 150},   // kept from a small window: the minimum
                            {300, 150, 1000, 600, 300},  // fits
                            {900, 150, 1000, 600, 400},  // leaves the others their room
                            {900, 150, 500, 600, 150},   // no room at all: still the minimum
                            {0, 150, 1000, 600, 0}};     // folded stays folded
    for (const auto& c : cases)
        EXPECT_EQ(ClampedPanelSize(c[0], c[1], c[2], c[3]), c[4]) << c[0] << " " << c[2];
}

}  // namespace
}  // namespace kes
