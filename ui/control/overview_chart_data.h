#pragma once
// The chart under the statistics trees: the children of a chosen section row as pie slices or
// columns, each with its caption, count and colour, and the rule that hides the legend when
// the chart is too narrow to hold it beside the plot.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/control/stats_tree_rows.h"

namespace kes {

enum TChartType : std::uint8_t { chColumn, chPie };

struct TChartPoint {
    int Row = -1;  // the tree row behind the point
    std::string Label;
    std::int32_t Value = 0;
    std::optional<std::uint32_t> RGB;  // none: the series' own colour
};

struct TOverviewChartData {
    int Root = -1;  // the section row shown; -1: no chart
    std::string Title;
    TChartType Type = chPie;
    std::vector<TChartPoint> Points;
    // The point of a tree row; -1 when the row is not in the chart.
    int PointOfRow(int row) const;
};

// The chart for a chosen row: a row without children stands for its section; a row without
// either gives no chart. typeOf tells the section's chart type (a pie when unset).
TOverviewChartData BuildOverviewChartData(const IStatsTreeRows& rows, int chosen,
                                          const std::function<TChartType(int)>& typeOf = {});
// Refreshes the point values from the tree (the section's children may have changed in
// number: then false, and the chart must be built again).
bool UpdateOverviewChartValues(TOverviewChartData& chart, const IStatsTreeRows& rows);

// Whether the chart draws its points: a pie of nothing (every count 0, an empty or a deleted
// project) draws no slices rather than a pie of stale or meaningless shares.
bool OverviewChartDrawsPoints(const TOverviewChartData& chart);

// The legend fits when narrower than (width - height) / 2 - 5.
bool ChartLegendFits(int legendWidth, int chartWidth, int chartHeight);

// Chart type of a crawl statistics section by its key.
TChartType CrawlSectionChartType(const std::string& key);

}  // namespace kes
