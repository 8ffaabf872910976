#pragma once
// What the chart windows show, without widgets: bars with their labels and the axis ranges.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/chart_data.h"

namespace kes {

class TSpeedChartData;
struct TRelinkChartData;

struct TBarPoint {
    std::string Label;
    std::int32_t Value = 0;
};
// The bar-chart family: labels cut to 20 characters ("..." when longer); limit < 0 takes all.
// Every bar has a label of its own: an empty one (links without anchor text) shows `emptyLabel`,
// and a label that repeats an earlier one (two texts that differ after the cut) gets " (2)", " (3)",
// since the chart's category axis keeps one name once and would leave the second bar bare.
std::vector<TBarPoint> BarChartPoints(const std::vector<std::pair<std::string, std::int32_t>>& pairs,
                                      int limit, const std::string& emptyLabel = "-");

struct TBarAxis {
    std::int32_t Max = 0;   // the largest value x 1.1, rounded half to even
    bool UnitStep = false;  // the largest value is below 10: a tick per unit
};
TBarAxis BarChartAxis(const std::vector<TBarPoint>& points);
// A round step (1, 2 or 5 times a power of ten) giving about five ticks up to max.
double NiceTickInterval(double max);

// Load-time chart: one bar per bucket in exactly one of the three series (0 fast, 1 average,
// 2 slow); labels in seconds, the first one with "<" in front.
struct TSpeedBar {
    std::string Label;
    int Series = 0;
    std::int32_t Count = 0;
};
std::vector<TSpeedBar> SpeedChartBars(const TSpeedChartData& data);

// Relinking chart: the two axes run to 1.1 times their largest value.
struct TRelinkAxes {
    double PagesMax = 0, LinksMax = 0;
};
TRelinkAxes RelinkChartAxes(const TRelinkChartData& data);

// Project speed chart: the bar and list texts of a project.
std::string SpeedChartSpeedText(double urisPerSecond);

// The relink chart's incoming link counts and the speed chart's load times of the store's pages.
TRelinkChartData LoadedRelinkChartData(TFilteredPageList& store);
TSpeedChartData LoadedSpeedChartData(TFilteredPageList& store);

}  // namespace kes
