/*
 * Turns counted data into the labels, values and axis ranges a chart draws, without touching a
 * widget. The bar axis is derived from finished points, so a limit on the bars also limits its
 * range. Load-time and relinking data is built from the page store first, and the result is what
 * the bar and axis functions take. Nothing is kept between calls.
 */
#include "ui/control/chart_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "analysis/chart_data.h"
#include "foundation/number_format.h"
#include "foundation/text_helpers.h"
#include "model/page_store.h"

namespace kes {

std::vector<TBarPoint> BarChartPoints(const std::vector<std::pair<std::string, std::int32_t>>& pairs,
                                      int limit, const std::string& emptyLabel) {
    std::vector<TBarPoint> points;
    const std::size_t n = limit < 0 ? pairs.size() : std::min(pairs.size(), static_cast<std::size_t>(limit));
    points.reserve(n);
    std::set<std::string> taken;
    for (std::size_t i = 0; i < n; ++i) {
        std::string label = TruncateText(pairs[i].first, 20);
        if (label.find_first_not_of(" \t\r\n") == std::string::npos) label = emptyLabel;
        const std::string base = label;
        // The number is added to the uncut base, so suffixes don't pile up: three equal texts give
        // "a", "a (2)", "a (3)". A suffixed label that is itself taken moves on to the next
        // number.
        for (int k = 2; !taken.insert(label).second; ++k) label = base + " (" + std::to_string(k) + ")";
        points.push_back({std::move(label), pairs[i].second});
    }
    return points;
}

TBarAxis BarChartAxis(const std::vector<TBarPoint>& points) {
    std::int32_t m = 0;
    for (const auto& p : points) m = std::max(m, p.Value);
    TBarAxis a;
    // nearbyint rounds halves to even under the default rounding mode: 27.5 gives 28, 8.8 gives 9.
    a.Max = static_cast<std::int32_t>(std::nearbyint(m * 1.1));
    a.UnitStep = m < 10;
    return a;
}

// The fifth of max is rounded up to the next round step: 80 gives 16 and so 20, 37 gives 7.4 and
// so 10. The result is at least 1, since the charts count whole things; this also covers a max of
// 0 or below, which has no logarithm.
double NiceTickInterval(double max) {
    if (max <= 0) return 1;
    const double raw = max / 5;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * p) return std::max(1.0, m * p);
    return std::max(1.0, 10 * p);
}

std::vector<TSpeedBar> SpeedChartBars(const TSpeedChartData& data) {
    std::vector<TSpeedBar> bars;
    for (int i = 0; i < data.Count(); ++i) {
        const TValRec& r = data[i];
        char buf[32];
        // The bucket values are tenths of a second: 5 reads "0.5" and 10 reads "1".
        std::snprintf(buf, sizeof buf, "%g", r.Value / 10.0);
        std::string label = buf;
        if (i == 0) label = "<" + label;
        bars.push_back({label, SpeedChartSeries(r.Value), r.Count});
    }
    return bars;
}

TRelinkAxes RelinkChartAxes(const TRelinkChartData& data) {
    TRelinkAxes a;
    for (std::int32_t v : data.Pages) a.PagesMax = std::max(a.PagesMax, static_cast<double>(v));
    for (std::int32_t v : data.Links) a.LinksMax = std::max(a.LinksMax, static_cast<double>(v));
    a.PagesMax *= 1.1;
    a.LinksMax *= 1.1;
    return a;
}

std::string SpeedChartSpeedText(double urisPerSecond) {
    return FormatFixed(urisPerSecond, 2, CurrentNumberFormat());
}

TRelinkChartData LoadedRelinkChartData(TFilteredPageList& store) {
    return BuildRelinkChartData(store);
}

TSpeedChartData LoadedSpeedChartData(TFilteredPageList& store) {
    return BuildSpeedChartData(store);
}

}  // namespace kes
