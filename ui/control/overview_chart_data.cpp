/*
 * Turns one section of a rows tree into chart points and later refreshes their values in place.
 * Points follow the order of ChildrenOf, and the refresh relies on this, comparing rows position
 * by position. A false result calls for a rebuild.
 */
#include "ui/control/overview_chart_data.h"

namespace kes {

int TOverviewChartData::PointOfRow(int row) const {
    for (std::size_t i = 0; i < Points.size(); ++i)
        if (Points[i].Row == row) return static_cast<int>(i);
    return -1;
}

TOverviewChartData BuildOverviewChartData(const IStatsTreeRows& rows, int chosen,
                                          const std::function<TChartType(int)>& typeOf) {
    TOverviewChartData c;
    if (chosen < 0 || chosen >= rows.RowCount()) return c;
    int root = chosen;
    // A childless row is replaced by its parent; a negative parent ends in the empty chart below.
    if (rows.ChildrenOf(root).empty()) root = rows.ParentOf(root);
    if (root < 0 || rows.ChildrenOf(root).empty()) return c;
    c.Root = root;
    c.Title = rows.Caption(root);
    c.Type = typeOf ? typeOf(root) : chPie;
    for (int child : rows.ChildrenOf(root)) {
        TChartPoint p;
        p.Row = child;
        p.Label = rows.Caption(child);
        p.Value = rows.Value(child).value_or(0);
        p.RGB = rows.Colour(child);
        c.Points.push_back(std::move(p));
    }
    return c;
}

bool UpdateOverviewChartValues(TOverviewChartData& chart, const IStatsTreeRows& rows) {
    if (chart.Root < 0) return true;
    if (chart.Root >= rows.RowCount()) return false;
    const std::vector<int>& children = rows.ChildrenOf(chart.Root);
    if (children.size() != chart.Points.size()) return false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Reordered or replaced children also force a rebuild; points before the mismatch have
        // already been updated.
        if (chart.Points[i].Row != children[i]) return false;
        chart.Points[i].Value = rows.Value(children[i]).value_or(0);
    }
    return true;
}

bool OverviewChartDrawsPoints(const TOverviewChartData& chart) {
    if (chart.Root < 0 || chart.Points.empty()) return false;
    // Columns are drawn even when all values are 0.
    if (chart.Type != chPie) return true;
    for (const TChartPoint& p : chart.Points)
        if (p.Value > 0) return true;
    return false;
}

bool ChartLegendFits(int legendWidth, int chartWidth, int chartHeight) {
    // At 800 by 400 the limit is 195, so a legend 194 wide fits and one 195 wide does not.
    return legendWidth < (chartWidth - chartHeight) / 2 - 5;
}

TChartType CrawlSectionChartType(const std::string& key) {
    return key == "Protocol" || key == "Meta Directives" || key == "Levels" ? chColumn : chPie;
}

}  // namespace kes
