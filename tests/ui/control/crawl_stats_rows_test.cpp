// The crawl statistics tree: counts by scope and type, robots shares, response classes, and the
// level and content-type branches that follow the data.
#include "ui/control/crawl_stats_rows.h"

#include <gtest/gtest.h>

#include "foundation/language.h"
#include "model/page_model.h"
#include "model/stats.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "ui/control/stats_tree_rows.h"

namespace kes {
namespace {

class CrawlStatsRowsTest : public test::ModelTest {
protected:
    TStats& S() { return *M().PlainStats; }
    std::vector<std::string> Captions(const TCrawlStatsTree& t, int row) {
        std::vector<std::string> v;
        for (int c : t.ChildrenOf(row)) v.push_back(t.Caption(c));
        return v;
    }
    static std::string Type(int i) { return i == 0 ? "text/html" : "image/png"; }
};

TEST_F(CrawlStatsRowsTest, ScopesProtocolCodesAndRobots) {
    TCrawlStatsTree t([](const std::string& k) { return k == "nameClientErrResponce" ? "Client error" : k; });
    S().PageStatsTotal().SetValue(0, 6);
    S().PageStatsTotal().SetValue(1, 2);
    S().PageStatsTotal().AdjTotal(8);
    S().PageStatsInternal().SetValue(0, 4);
    S().PageStatsInternal().AdjTotal(4);
    S().IndexStats().SetValue(1, 1);
    S().PageStatsCode().SetValue(3, 2);
    t.Refresh(S(), false, Type);
    const int all = t.Find("All links"), html = t.ChildrenOf(all)[0], images = t.ChildrenOf(all)[3];
    EXPECT_EQ(t.ValueText(all), "8");
    EXPECT_EQ(t.Caption(html), "HTML");
    EXPECT_EQ(t.ValueText(html), "6 (75%)");
    EXPECT_EQ(t.ValueText(images), "2 (25%)");
    EXPECT_EQ(t.ValueText(t.Find("Allowed")), "3 (75%)");
    EXPECT_EQ(t.ValueText(t.Find("Disallowed")), "1 (25%)");
    const int codes = t.Find("Response code");
    EXPECT_EQ(t.Caption(t.ChildrenOf(codes)[3]), "4xx (Client error)");
    EXPECT_EQ(t.ValueText(codes), "2");
    // The response-code row opens pages of every scope, as its count covers them.
    TURIItem external("https://other.org/x");
    EXPECT_TRUE(t.Node(codes).Filter->Match(external));

    // A links set: inside and outside groups show no stale counts.
    t.Refresh(S(), true, Type);
    EXPECT_EQ(t.ValueText(t.Find("Internal")), "");
    EXPECT_EQ(t.ValueText(t.ChildrenOf(t.Find("External"))[0]), "");
    EXPECT_EQ(t.ValueText(all), "8");
    // No internal pages: robots rows show 0 with 0 percent.
    EXPECT_EQ(t.ValueText(t.Find("Allowed")), "0 (0%)");
}

TEST_F(CrawlStatsRowsTest, LevelRowsFollowTheSetOfLevels) {
    TCrawlStatsTree t;
    for (int level : {1, 2, 2, 3}) S().LevelStats().CountValue(level);
    EXPECT_TRUE(t.Refresh(S(), false, Type).StructureChanged);
    EXPECT_EQ(Captions(t, t.LevelsRow()), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(t.ValueText(t.ChildrenOf(t.LevelsRow())[1]), "2 (50%)");
    // Only counts change: rows stay.
    S().LevelStats().CountValue(1);
    EXPECT_FALSE(t.Refresh(S(), false, Type).StructureChanged);
    EXPECT_EQ(t.ValueText(t.ChildrenOf(t.LevelsRow())[0]), "2 (40%)");
    // {1,2,3} becomes {1,2,4}: same number of rows, but they are rebuilt with the new level.
    S().LevelStats().DecCountValue(3);
    S().LevelStats().CountValue(4);
    auto r = t.Refresh(S(), false, Type);
    EXPECT_TRUE(r.StructureChanged);
    EXPECT_EQ(Captions(t, t.LevelsRow()), (std::vector<std::string>{"1", "2", "4"}));
    EXPECT_EQ(t.ValueText(t.ChildrenOf(t.LevelsRow())[2]), "1 (20%)");
}

TEST_F(CrawlStatsRowsTest, ContentTypeRowsDropTypesWithoutPages) {
    TCrawlStatsTree t;
    S().ContentTypeStats().CountValue(0);
    S().ContentTypeStats().CountValue(1);
    t.Refresh(S(), false, Type);
    EXPECT_EQ(Captions(t, t.ContentTypesRow()), (std::vector<std::string>{"text/html", "image/png"}));
    S().ContentTypeStats().DecCountValue(1);
    EXPECT_TRUE(t.Refresh(S(), false, Type).StructureChanged);
    EXPECT_EQ(Captions(t, t.ContentTypesRow()), (std::vector<std::string>{"text/html"}));
    EXPECT_EQ(t.ValueText(t.ChildrenOf(t.ContentTypesRow())[0]), "1 (100%)");
}

// A count and its share as the user's language writes numbers; no decimals from 1 % up, one
// below.
TEST(CountText, CountsAndSharesInTheUsersLanguage) {
    struct Case {
        const char* lang;
        std::int32_t value;
        float percent;
        const char* text;
    };
    for (const Case& c : {Case{"en", 2179, 100.0f, "2,179 (100%)"}, Case{"en", 5, 12.34f, "5 (12%)"},
                          Case{"en", 1, 0.5f, "1 (0.5%)"}, Case{"ru", 2179, 100.0f, "2 179 (100%)"},
                          Case{"ru", 1, 0.5f, "1 (0,5%)"}, Case{"ru", -1234, 99.5f, "-1 234 (100%)"}}) {
        SetLanguage(c.lang);
        EXPECT_EQ(CountText(c.value, c.percent), c.text) << c.lang;
    }
    SetLanguage("ru");
    EXPECT_EQ(CountText(1234567, std::nullopt), "1 234 567");
    ResetLanguageState();
}

}  // namespace
}  // namespace kes
