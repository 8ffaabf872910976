/*
 * Turns two per-page numbers, incoming internal links and load time, into chart points. The
 * overloads that take the page store copy one number per page under the read lock, release it, and
 * pass the plain vector to the overload that calculates, so the arithmetic needs no lock. The
 * relinking path fills a table of (share, count) records, sorts it with SortPercents and then
 * queries GetValue, which relies on that order. The load-time path counts pages in an ordered map
 * and merges neighbouring keys when there are too many.
 */
#include "analysis/chart_data.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/locked_object.h"
#include "model/page_store.h"
#include "model/uri_item.h"

namespace kes {

int TPercetValueList::IndexOfValue(float value) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Value == value) return static_cast<int>(i);
    return -1;
}

// Ascending shares are a precondition of GetValue, so call this after the last Add and before the
// first query.
void TPercetValueList::SortPercents() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TRl& a, const TRl& b) { return a.PagesPercents < b.PagesPercents; });
}

// With records (0.25, 10), (0.5, 4), (1.0, 1) and high 0.3, the first share above is 0.5, so the
// result is 10 + 0.05 * (4 - 10) / 0.25 = 8.8, rounded up to 9.
std::int32_t TPercetValueList::GetValue(double, double high) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const TRl& r = items_[i];
        if (static_cast<double>(r.PagesPercents) <= high) continue;
        if (i == 0) return static_cast<std::int32_t>(std::ceil(static_cast<double>(r.Value)));
        const TRl& p = items_[i - 1];
        // The divisor is above zero: the predecessor was passed over because its share is at most
        // high, while this record's share is greater.
        const double v = static_cast<double>(p.Value) +
                         (high - p.PagesPercents) * (static_cast<double>(r.Value) - p.Value) /
                             (static_cast<double>(r.PagesPercents) - p.PagesPercents);
        return static_cast<std::int32_t>(std::ceil(v));
    }
    return 0;
}

// Counts 1, 1, 4, 10 give the records (1.0, 1), (0.5, 4), (0.25, 10). The 90% point interpolates
// to 1.6, so Links holds 2 and Pages holds 2, the pages with two links or more.
TRelinkChartData BuildRelinkChartData(const std::vector<std::int32_t>& incomingCounts) {
    TRelinkChartData out;
    if (incomingCounts.empty()) return out;
    std::vector<std::int32_t> values = incomingCounts;
    std::sort(values.begin(), values.end());
    const auto total = static_cast<double>(values.size());
    // Pages whose count is v or more: a binary search in the sorted counts.
    auto atLeast = [&](std::int64_t v) {
        return static_cast<std::int32_t>(values.end() - std::lower_bound(values.begin(), values.end(), v));
    };
    TPercetValueList percents;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Equal counts are adjacent after the sort, so a distinct count gets a single record.
        if (i > 0 && values[i] == values[i - 1]) continue;
        percents.Add(static_cast<float>(atLeast(values[i]) / total), static_cast<float>(values[i]));
    }
    // Records were added by rising count, which means falling share; the sort turns them round for
    // GetValue.
    percents.SortPercents();
    for (int f = 9; f >= 1; --f) {
        const std::int32_t v = percents.GetValue(0, f / 10.0);
        out.Pages[static_cast<std::size_t>(9 - f)] = atLeast(v);
        out.Links[static_cast<std::size_t>(9 - f)] = v;
    }
    // Any share is above 0, so this returns the first record's value, the highest count of all.
    const std::int32_t top = percents.GetValue(0, 0);
    out.Pages[9] = atLeast(top);
    out.Links[9] = top;
    return out;
}

TRelinkChartData BuildRelinkChartData(TFilteredPageList& store) {
    std::vector<std::int32_t> counts;
    {
        TReadLock lock(store);
        for (TURIHTML* h : store.Items().HTMLInternalItems()) counts.push_back(h->IncomingIntLinks());
    }
    return BuildRelinkChartData(counts);
}

int TSpeedChartData::IndexOfValue(std::int32_t value) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Value == value) return static_cast<int>(i);
    return -1;
}

void TSpeedChartData::SortValues() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TValRec& a, const TValRec& b) { return a.Value < b.Value; });
}

TSpeedChartData BuildSpeedChartData(const std::vector<std::int32_t>& loadTimesMs) {
    std::map<std::int32_t, std::int32_t> perTenth;
    for (std::int32_t ms : loadTimesMs) {
        // In the default rounding mode halves go to the even neighbour: 250 ms becomes 2 tenths,
        // 350 ms becomes 4. The next line lifts 0 to 1.
        auto t = static_cast<std::int32_t>(std::nearbyint(ms / 100.0));
        ++perTenth[std::max<std::int32_t>(t, 1)];
    }
    TSpeedChartData out;
    if (perTenth.size() < 10) {
        for (const auto& [v, c] : perTenth) out.Add(v, c);
        return out;
    }
    const std::int32_t lo = perTenth.begin()->first;
    const std::int32_t hi = perTenth.rbegin()->first;
    // For keys 1 to 24 the step is 2.3 rounded to 2: the points are 1 by itself, then 3, 5 and so
    // on up to 25.
    const auto step = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::nearbyint((hi - lo) / 10.0)));
    out.Add(lo, perTenth.begin()->second);
    for (std::int64_t b = lo; b <= hi;) {
        const std::int64_t u = b + step;
        std::int32_t count = 0;
        // upper_bound leaves out b itself, which the previous point has counted; the bucket covers
        // b + 1 to u.
        for (auto it = perTenth.upper_bound(static_cast<std::int32_t>(b));
             it != perTenth.end() && it->first <= u; ++it)
            count += it->second;
        out.Add(static_cast<std::int32_t>(u), count);
        b = u;
    }
    return out;
}

TSpeedChartData BuildSpeedChartData(TFilteredPageList& store) {
    std::vector<std::int32_t> times;
    {
        TReadLock lock(store);
        for (TURIHTML* h : store.Items().HTMLItems()) times.push_back(h->TimeLoad);
    }
    return BuildSpeedChartData(times);
}

int SpeedChartSeries(std::int32_t tenths) {
    return tenths <= 1 ? 0 : tenths <= 3 ? 1 : 2;
}

}  // namespace kes
