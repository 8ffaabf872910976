// The analytics tab's rules: cells, sort order, filter, chart and buttons, finding the site.
#include "ui/control/qma_frame_logic.h"

#include <gtest/gtest.h>

#include "foundation/language.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/test_paths.h"

namespace kes {
namespace {

class QmaFrameLogicTest : public test::ModelTest {};

TEST_F(QmaFrameLogicTest, CellsSortAndFilter) {
    TURIHTML a("https://example.com/Tea"), b("https://example.com/coffee");
    TQmaItem x(&a), y(&b);
    x.Title = "Green TEA shop";
    x.SetStatus(qmaYNDWebmaster, qmaiIndexed);
    EXPECT_EQ(QmaCellText(x, 4, qmaYNDWebmaster, 0, "Yes", "No"), "5");
    EXPECT_EQ(QmaCellText(x, 0, qmaYNDWebmaster, 2, "Yes", "No"), "Yes");
    EXPECT_EQ(QmaCellText(y, 0, qmaYNDWebmaster, 2, "Yes", "No"), "N/A");
    // Metrika: empty cells before a check, zeros for a page without visits.
    EXPECT_EQ(QmaCellText(y, 0, qmaYNDMetrika, 2, "Yes", "No"), "");
    y.SetStatus(qmaYNDMetrika, qmaiNotIndexed);
    y.YNDMetricaData();
    EXPECT_EQ(QmaCellText(y, 0, qmaYNDMetrika, 2, "Yes", "No"), "0");
    x.SetStatus(qmaYNDMetrika, qmaiIndexed);
    x.YNDMetricaData().Visits = 12;
    x.YNDMetricaData().BounceRate = 33.333f;
    EXPECT_EQ(QmaCellText(x, 0, qmaYNDMetrika, 4, "Yes", "No"), "33.33");
    EXPECT_GT(QmaCompare(x, y, qmaYNDMetrika, 2), 0);
    EXPECT_EQ(QmaCompare(x, y, qmaYNDMetrika, 5), 0);           // depth does not sort
    EXPECT_GT(QmaCompare(x, y, qmaYNDWebmaster, 1), 0);         // "tea" after "coffee", any case
    EXPECT_TRUE(QmaFilterMatches(x, qmaYNDWebmaster, "shop"));  // the title counts on Webmaster
    EXPECT_FALSE(QmaFilterMatches(x, qmaYNDMetrika, "shop"));
    EXPECT_TRUE(QmaFilterMatches(x, qmaYNDMetrika, "tea"));
    EXPECT_EQ(QmaColumns(qmaGGLSearchConsole).size(), 7u);
}

TEST(QmaFrameLogic, ChartButtonsAndSite) {
    // Nothing checked yet: a gray pie whose legend claims no shares.
    TQmaChart c = QmaChartFor(qmaYNDWebmaster, {}, {});
    EXPECT_FALSE(c.Enabled);
    EXPECT_EQ(c.LegendIndexed.find('%'), std::string::npos) << c.LegendIndexed;
    EXPECT_EQ(c.LegendNotIndexed.find('%'), std::string::npos) << c.LegendNotIndexed;
    EXPECT_EQ(c.PieIndexed(), 0);  // one plain disc
    EXPECT_GT(c.PieNotIndexed(), 0);
    c = QmaChartFor(qmaYNDWebmaster, {1, 3, 1}, c);
    EXPECT_TRUE(c.Enabled);
    EXPECT_EQ(c.PieIndexed(), 3);
    EXPECT_EQ(c.PieNotIndexed(), 1);
    EXPECT_NE(c.LegendIndexed.find("(75%)"), std::string::npos);
    EXPECT_NE(c.LegendNotIndexed.find("(25%)"), std::string::npos);
    // Another tab without a check: gray, and the other service's shares are not this one's.
    c = QmaChartFor(qmaYNDMetrika, {}, c);
    EXPECT_FALSE(c.Enabled);
    EXPECT_EQ(c.LegendNotIndexed.find('%'), std::string::npos) << c.LegendNotIndexed;
    EXPECT_EQ(c.TitleKey, "nameVisits");

    auto b = QmaButtonsFor(qmaYNDMetrika, true, true, false);
    EXPECT_TRUE(b.Run);
    EXPECT_FALSE(b.Stop);
    EXPECT_FALSE(b.GetURLsVisible);
    EXPECT_FALSE(b.GetURLs);
    b = QmaButtonsFor(qmaYNDWebmaster, false, true, false);
    EXPECT_FALSE(b.Run);
    EXPECT_TRUE(b.Stop);
    EXPECT_FALSE(QmaButtonsFor(qmaYNDWebmaster, false, true, true).Stop);

    TQmaHosts hosts;
    hosts.Add({"https://example.com/", "https:example.com:443"});
    auto found = QmaFindProjectSite(qmaYNDWebmaster, "https://example.com/", hosts, "Webmaster");
    EXPECT_TRUE(found.Found);
    EXPECT_EQ(found.Site.ID, "https:example.com:443");
    TQmaHosts gsc;
    gsc.Add({"example.com", ""});  // a domain property
    EXPECT_TRUE(QmaFindProjectSite(qmaGGLSearchConsole, "https://www.example.com/", gsc, "GSC").Found);
    LanguageList().ScanDir(test::LangDir());
    SetLanguage("en");
    auto missing = QmaFindProjectSite(qmaGGLSearchConsole, "https://other.org/", gsc, "GSC");
    EXPECT_FALSE(missing.Found);
    EXPECT_NE(missing.LogLine.find("other.org"), std::string::npos);
    EXPECT_NE(missing.LogLine.find("GSC"), std::string::npos);
    ResetLanguageState();
}

}  // namespace
}  // namespace kes
