// The SEO statistics rows: the table's shape, counts and bullets from a statistics set, the
// duplicate totals, and the preset filters.
#include "ui/control/seo_stats_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/project.h"
#include "model/fs_rules.h"
#include "model/page_model.h"
#include "model/stats.h"
#include "model/uri_item.h"
#include "reports/stats_report.h"
#include "support/model_fixture.h"
#include "ui/control/dashboard_fill.h"
#include "ui/control/export_jobs.h"

namespace kes {
namespace {

class SEOStatsRowsTest : public test::ModelTest {};

int RowOf(const TSEOStatsTree& t, const std::string& key) {
    for (int i = 0; i < t.Count(); ++i)
        if (key == t.Row(i).Def->Key) return i;
    return -1;
}

TEST_F(SEOStatsRowsTest, SevenSectionsOf61RowsEachWithItsOwnExplanation) {
    TSEOStatsTree t;
    EXPECT_EQ(t.Children(-1).size(), 7u);
    EXPECT_EQ(t.Count(), 68);
    std::set<std::string> keys, tags;
    int rows = 0;
    for (int s : t.Children(-1)) {
        for (int r : t.Children(s)) {
            ++rows;
            const auto& d = *t.Row(r).Def;
            EXPECT_EQ(t.Row(r).Parent, s);
            EXPECT_TRUE(keys.insert(d.Key).second) << d.Key;
            EXPECT_TRUE(tags.insert(d.InfoTag).second) << d.Key << " shares " << d.InfoTag;
            EXPECT_TRUE(d.Weight == 1 || d.Weight == 3 || d.Weight == 5) << d.Key;
            EXPECT_NE(CounterGroup(M().CurrentStats(), d.Group), nullptr) << d.Key;
            // A row shows pages through a filter or through its duplicate groups.
            EXPECT_TRUE(MakeSEOFilter(d) != nullptr || d.DupMode != dmNone) << d.Key;
        }
        EXPECT_STRNE(t.Row(s).Def->InfoTag, "") << t.Row(s).Def->Key;
    }
    EXPECT_EQ(rows, 61);
    EXPECT_EQ(std::string(t.Row(RowOf(t, "namePGMinTextHTMLRatio")).Def->InfoTag), "tagMixTexHTMLRatio");
}

TEST_F(SEOStatsRowsTest, CountsAndBullets) {
    TSEOStatsTree t;
    const int noTitle = RowOf(t, "namePGMissEmpTitle"), longTitle = RowOf(t, "namePGMaxLNTitle");
    EXPECT_EQ(t.Bullet(noTitle), imNotSet);  // no count yet
    TStats& s = M().CurrentStats();
    auto changed = t.Refresh(s);
    EXPECT_EQ(changed.size(), 61u);
    for (int i = 0; i < t.Count(); ++i)
        EXPECT_EQ(t.Bullet(i), t.Row(i).Def->Section ? imNotSet : imOk) << t.Row(i).Def->Key;
    s.OnPage().SetValue(2, 1);
    s.OnPage().SetValue(14, 1);
    s.IndexStats().SetValue(6, -1);
    changed = t.Refresh(s);
    EXPECT_EQ(changed.size(), 3u);
    EXPECT_EQ(t.Row(noTitle).Value, 1);
    EXPECT_EQ(t.Bullet(noTitle), imError);
    EXPECT_EQ(t.Bullet(longTitle), imInfo);
    EXPECT_EQ(t.Bullet(RowOf(t, "nameMissRbts")), imNotSet);
    EXPECT_TRUE(t.Refresh(s).empty());
}

TEST_F(SEOStatsRowsTest, DuplicateTotalsFollowTheCanonicalSetting) {
    M().Settings.CheckRelCanonical = false;
    M().PlainStats->OnPage().SetValue(5, 9);
    M().CanonicalStats->OnPage().SetValue(5, 9);
    UpdateMetaStats(M());
    EXPECT_EQ(M().CanonicalStats->OnPage().GetValue(5), 9);  // the other set is left alone
    EXPECT_EQ(M().PlainStats->OnPage().GetValue(5), 0);      // empty stores: no duplicates
    EXPECT_EQ(&M().CurrentStats(), M().PlainStats.get());
    M().Settings.CheckRelCanonical = true;
    UpdateMetaStats(M());
    EXPECT_EQ(M().CanonicalStats->OnPage().GetValue(5), 0);
    EXPECT_EQ(&M().CurrentStats(), M().CanonicalStats.get());
}

// The workbook's dashboard sheet and the dashboard (and its PDF) count one project alike: the
// statistics set the window shows, and the same rows in the score.
TEST_F(SEOStatsRowsTest, TheWorkbookDashboardCountsAsTheWindowDoes) {
    M().Settings.CheckRelCanonical = true;
    TStats& shown = *M().CanonicalStats;
    shown.OnPage().SetValue(7, 2);  // two pages share an H1
    shown.OnPage().SetValue(2, 40);
    shown.OnPage().SetValue(14, 3);
    TProject project;
    project.SetURL("https://site.test/");
    project.Metrics.PagesHTMLPagesDone = 50;

    UpdateMetaStats(M());
    TSEOStatsTree tree;
    tree.Refresh(M().CurrentStats());
    TStatsReport dashboard;
    FillStatsReport(dashboard, tree, &project, M().CurrentStats().PageStatsTotal().Total());
    int problems = 0;
    for (int k = 0; k < 3; ++k) problems += dashboard.ProblemsOfKind(k);

    const TReportMeterData sheet =
        CollectReportMeterData(project, TLoadedExports(ProjectData()).ShownSEOStats(), "today");
    EXPECT_EQ(sheet.MeterText, dashboard.ScoreText());
    EXPECT_EQ(sheet.AllErrors, problems);
    EXPECT_EQ(problems, 45);
    int dupH1 = -1;
    for (const auto& n : sheet.Nodes)
        if (n.Caption == tree.Caption(RowOf(tree, "namePGDupH1H6"))) dupH1 = n.Value;
    EXPECT_EQ(dupH1, 2);
}

// The "Broken images" count is the number of images its list shows: every image answered
// 400-499, inside the site or out of it; not a 5xx, a failed fetch or a good one.
TEST_F(SEOStatsRowsTest, BrokenImagesCountIsWhatItsListShows) {
    TSEOStatsTree t;
    const int row = RowOf(t, "nameBrokenImgs");
    auto list = MakeSEOFilter(*t.Row(row).Def);
    ASSERT_NE(list, nullptr);
    const std::pair<const char*, int> images[] = {
        {"https://example.com/404.png", 404}, {"https://example.com/414.png", 414},
        {"https://example.com/410.png", 410}, {"https://other.org/403.png", 403},
        {"https://example.com/0.png", 0},     {"https://example.com/500.png", 500},
        {"https://example.com/200.png", 200}, {"https://other.org/200.png", 200},
    };
    std::vector<std::unique_ptr<TURIImage>> pages;
    int listed = 0;
    for (const auto& [url, code] : images) {
        auto& p = pages.emplace_back(std::make_unique<TURIImage>(url));
        p->Code = code;
        p->AdjustStats(+1);
        if (list->Match(*p)) ++listed;
    }
    EXPECT_EQ(listed, 4);
    t.Refresh(M().CurrentStats());
    EXPECT_EQ(t.Row(row).Value, listed);
    for (auto& p : pages) p->AdjustStats(-1);
}

TEST_F(SEOStatsRowsTest, MissingRobotsRowOpensTheRobotsFile) {
    TSEOStatsTree t;
    auto f = MakeSEOFilter(*t.Row(RowOf(t, "nameMissRbts")).Def);
    ASSERT_NE(f, nullptr);
    TURIItem robots("https://example.com/robots.txt"), page("https://example.com/robots.txt.html"),
        other("https://other.org/robots.txt");
    EXPECT_TRUE(f->Match(robots));
    EXPECT_FALSE(f->Match(page));
    EXPECT_FALSE(f->Match(other));
    // Broken images: only images of the 4xx class.
    auto img = MakeSEOFilter(*t.Row(RowOf(t, "nameBrokenImgs")).Def);
    TURIImage broken("https://example.com/a.png");
    broken.Code = 404;
    TURIHTML html("https://example.com/a.html");
    html.Code = 404;
    EXPECT_TRUE(img->Match(broken));
    EXPECT_FALSE(img->Match(html));
}

}  // namespace
}  // namespace kes
