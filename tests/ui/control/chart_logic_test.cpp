// The chart windows' numbers: bar labels and limits, axis ranges, load-time series.
#include "ui/control/chart_logic.h"

#include <gtest/gtest.h>

#include "analysis/chart_data.h"

namespace kes {
namespace {

TEST(ChartLogicTest, BarLabelsLimitsAndAxis) {
    std::vector<std::pair<std::string, std::int32_t>> pairs;
    for (int i = 0; i < 45; ++i) pairs.emplace_back("a" + std::to_string(i), 45 - i);
    EXPECT_EQ(BarChartPoints(pairs, 30).size(), 30u);
    // A limit of -1 means no limit, so all 45 bars stay.
    EXPECT_EQ(BarChartPoints(pairs, -1).size(), 45u);

    const auto cut = BarChartPoints({{"abcdefghijklmnopqrs  vwxyz", 1}, {"short", 2}}, 30);
    // The first 20 characters are the 19 letters up to "s" and one space. Trimming drops that
    // space, which is why 19 letters stand before the dots.
    EXPECT_EQ(cut[0].Label, "abcdefghijklmnopqrs...");  // 20 characters, trimmed, then "..."
    EXPECT_EQ(cut[1].Label, "short");
    // Every bar keeps a label of its own: texts equal after the cut, and links without text.
    const auto same = BarChartPoints(
        {{"abcdefghijklmnopqrs  one", 5}, {"", 4}, {"abcdefghijklmnopqrs  two", 3}, {"  ", 2}, {"x", 1}}, 30,
        "(no text)");
    std::vector<std::string> labels;
    for (const auto& p : same) labels.push_back(p.Label);
    EXPECT_EQ(labels, (std::vector<std::string>{"abcdefghijklmnopqrs...", "(no text)",
                                                "abcdefghijklmnopqrs... (2)", "(no text) (2)", "x"}));

    struct Case {
        std::int32_t largest, max;
        bool unit;
    } cases[] = {{7, 8, true}, {25, 28, false}, {9, 10, true}, {10, 11, false}, {0, 0, true}};
    // The expected maximum is the largest value plus a tenth, rounded: 25 gives 27.5 and so 28. In
    // the last case the other bar's 1 is the larger value, hence the lift from 0 to 1. Unit steps
    // end at 10.
    for (const auto& c : cases) {
        const TBarAxis a = BarChartAxis({{"x", 1}, {"y", c.largest}});
        EXPECT_EQ(a.Max, std::max(c.max, 1)) << c.largest;
        EXPECT_EQ(a.UnitStep, c.unit) << c.largest;
    }
}

TEST(ChartLogicTest, TickStepsAreRound) {
    // The steps are 1, 2 or 5 times a power of ten and leave three or four whole steps in the
    // range: 4261 / 1000 is about 4.3, 60 / 20 is 3. A range of 0 still gives 1, never a step of
    // zero.
    EXPECT_DOUBLE_EQ(NiceTickInterval(4261), 1000);
    EXPECT_DOUBLE_EQ(NiceTickInterval(60), 20);
    EXPECT_DOUBLE_EQ(NiceTickInterval(2129), 500);
    EXPECT_DOUBLE_EQ(NiceTickInterval(3), 1);
    EXPECT_DOUBLE_EQ(NiceTickInterval(0), 1);
}

TEST(ChartLogicTest, LoadTimeBarsFallIntoOneSeriesEach) {
    TSpeedChartData d;
    // The first number is the time in tenths of a second, the second the count: 12 is labelled
    // "1.2". Times without an entry, such as 5 to 11, get no bar.
    d.Add(1, 4);
    d.Add(2, 3);
    d.Add(3, 1);
    d.Add(4, 2);
    d.Add(12, 1);
    const auto bars = SpeedChartBars(d);
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_EQ(bars[0].Label, "<0.1");
    EXPECT_EQ(bars[1].Label, "0.2");
    EXPECT_EQ(bars[4].Label, "1.2");
    const int series[] = {0, 1, 1, 2, 2};  // 0.2 s is average, 0.4 s slow
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bars[static_cast<std::size_t>(i)].Series, series[i]) << i;
    EXPECT_EQ(bars[1].Count, 3);
}

TEST(ChartLogicTest, RelinkAxesLeaveRoomAboveTheLargestPoint) {
    TRelinkChartData d;
    d.Pages[0] = 100;
    d.Links[9] = 40;
    // Each axis has its own maximum, a tenth above its largest point, wherever that point lies.
    // Empty data gives 0.
    const TRelinkAxes a = RelinkChartAxes(d);
    EXPECT_DOUBLE_EQ(a.PagesMax, 110);
    EXPECT_DOUBLE_EQ(a.LinksMax, 44);
    EXPECT_DOUBLE_EQ(RelinkChartAxes(TRelinkChartData{}).PagesMax, 0);
}

}  // namespace
}  // namespace kes
