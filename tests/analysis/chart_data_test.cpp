// Relinking and load-time chart points.
#include "analysis/chart_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

TEST(RelinkChartTest, SharesInterpolatedAndRoundedUp) {
    const auto d = BuildRelinkChartData(std::vector<std::int32_t>{0, 1, 1, 5});
    // 90 %: 0.4 links rounded up to 1, reached by 3 pages; 70 %: 1.4 -> 2, 1 page; top: 5.
    EXPECT_EQ(d.Links[0], 1);
    EXPECT_EQ(d.Pages[0], 3);
    EXPECT_EQ(d.Links[2], 2);
    EXPECT_EQ(d.Pages[2], 1);
    EXPECT_EQ(d.Links[9], 5);
    EXPECT_EQ(d.Pages[9], 1);

    TPercetValueList l;
    l.Add(1.0f, 0);
    l.Add(0.25f, 5);
    l.Add(0.75f, 1);
    l.SortPercents();
    EXPECT_FLOAT_EQ(l.Items()[0].PagesPercents, 0.25f);
    EXPECT_EQ(l.GetValue(0, 0.1), 5);
    EXPECT_EQ(l.GetValue(0, 1.0), 0);  // no share above 1
    EXPECT_EQ(l.IndexOfValue(1), 1);
    EXPECT_FALSE(l.IsHaveValue(7));
}

TEST(RelinkChartTest, NoPagesGivesZeroPoints) {
    const auto d = BuildRelinkChartData(std::vector<std::int32_t>{});
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(d.Pages[static_cast<std::size_t>(i)], 0);
        EXPECT_EQ(d.Links[static_cast<std::size_t>(i)], 0);
    }
}

TEST(SpeedChartTest, TenthsOfASecondAndBuckets) {
    // 40 ms rounds to 0 and counts as 1; fewer than ten values stay as they are.
    auto few = BuildSpeedChartData(std::vector<std::int32_t>{40, 160, 260});
    ASSERT_EQ(few.Count(), 3);
    EXPECT_EQ(few[0].Value, 1);
    EXPECT_EQ(few[1].Value, 2);
    EXPECT_EQ(few[2].Value, 3);
    EXPECT_EQ(few[0].Count, 1);
    // Halves go to the even neighbour: 250 ms is 2 tenths, 350 ms is 4.
    auto half = BuildSpeedChartData(std::vector<std::int32_t>{250, 350, 350});
    ASSERT_EQ(half.Count(), 2);
    EXPECT_EQ(half[0].Value, 2);
    EXPECT_EQ(half[1].Value, 4);
    EXPECT_EQ(half[1].Count, 2);

    std::vector<std::int32_t> times;
    for (int v = 1; v <= 21; v += 2) times.push_back(v * 100);
    times.push_back(300);  // two pages at 0.3 s
    auto many = BuildSpeedChartData(times);
    // Step 2: (1), then (3) .. (21), and an empty (23) because 21 is a bucket bound.
    ASSERT_EQ(many.Count(), 12);
    EXPECT_EQ(many[0].Value, 1);
    EXPECT_EQ(many[1].Value, 3);
    EXPECT_EQ(many[1].Count, 2);
    EXPECT_EQ(many[10].Value, 21);
    EXPECT_EQ(many[11].Value, 23);
    EXPECT_EQ(many[11].Count, 0);

    EXPECT_EQ(SpeedChartSeries(1), 0);
    EXPECT_EQ(SpeedChartSeries(2), 1);
    EXPECT_EQ(SpeedChartSeries(4), 2);
}

class ChartStoreTest : public test::CrawlListsTest {};

TEST_F(ChartStoreTest, ReadsTheStore) {
    auto add = [&](const std::string& url, std::int32_t in, std::int32_t ms) {
        auto p = CreateURIItemByType(ptHTML, url);
        p->Code = 200;
        auto* h = static_cast<TURIHTML*>(p.get());
        h->SetIncomingIntLinks(in);
        h->TimeLoad = ms;
        ASSERT_TRUE(lists_->PageStore.Add(p));
    };
    add("https://example.com/a", 0, 100);
    add("https://example.com/b", 1, 200);
    add("https://example.com/c", 1, 200);
    add("https://example.com/d", 5, 900);
    add("https://other.org/x", 50, 900);  // external: not in the relinking chart
    const auto r = BuildRelinkChartData(lists_->PageStore);
    EXPECT_EQ(r.Links[9], 5);
    const auto s = BuildSpeedChartData(lists_->PageStore);
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s[2].Value, 9);
    EXPECT_EQ(s[2].Count, 2);
}

}  // namespace
}  // namespace kes
