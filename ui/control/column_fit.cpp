#include "ui/control/column_fit.h"

#include <algorithm>
#include <cstddef>

namespace kes {

std::vector<int> ColumnFitRows(int rowCount, int top, int bottom, int precision) {
    std::vector<int> rows;
    if (rowCount <= 0) return rows;
    top = std::clamp(top, 0, rowCount - 1);
    bottom = std::clamp(bottom, top, rowCount - 1);
    int row = top;
    for (; row <= bottom; ++row) {
        rows.push_back(row);
        if (static_cast<int>(rows.size()) == precision) break;
    }
    if (precision == 0) return rows;
    const int want = precision < 0 ? rowCount : std::min(precision, rowCount);
    int up = top;
    int down = std::min(row, bottom);
    // Below first, then above, in turn; the other way once one end is reached.
    while (static_cast<int>(rows.size()) < want && (up > 0 || down < rowCount - 1)) {
        if ((rows.size() % 2 == 1 && up > 0) || down == rowCount - 1)
            rows.push_back(--up);
        else
            rows.push_back(++down);
    }
    return rows;
}

std::vector<int> WidestTextRows(const std::vector<int>& rows, const std::vector<int>& widths, int count) {
    std::vector<std::size_t> order(std::min(rows.size(), widths.size()));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t keep = std::min(order.size(), static_cast<std::size_t>(std::max(0, count)));
    std::partial_sort(
        order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
        [&](std::size_t a, std::size_t b) { return widths[a] != widths[b] ? widths[a] > widths[b] : a < b; });
    std::vector<int> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(rows[order[i]]);
    return out;
}

std::vector<int> RoomForTheLastColumn(std::vector<int> widths, int lastNeed, int available, int minWidth) {
    const std::size_t n = widths.size();
    if (n < 3 || available <= 0) return widths;
    int taken = lastNeed;
    for (std::size_t i = 0; i + 1 < n; ++i) taken += widths[i];
    int lacking = taken - available;
    // The widest give room down to the next widest, then together with it, and so on.
    while (lacking > 0) {
        int widest = minWidth;
        for (std::size_t i = 1; i + 1 < n; ++i) widest = std::max(widest, widths[i]);
        if (widest <= minWidth) break;
        int next = minWidth;
        std::vector<std::size_t> at;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (widths[i] == widest)
                at.push_back(i);
            else
                next = std::max(next, widths[i]);
        }
        const int count = static_cast<int>(at.size());
        const int room = (widest - next) * count;
        if (room < lacking) {
            for (std::size_t i : at) widths[i] = next;
            lacking -= room;
            continue;
        }
        for (int k = 0; k < count; ++k)
            widths[at[static_cast<std::size_t>(k)]] -= lacking / count + (k < lacking % count ? 1 : 0);
        lacking = 0;
    }
    return widths;
}

std::vector<int> TheRestToTheLastText(std::vector<int> widths, int available, bool lastIsText) {
    if (widths.size() < 2 || available <= 0 || !lastIsText) return widths;
    int taken = 0;
    for (const int w : widths) taken += w;
    if (taken < available) widths.back() += available - taken;
    return widths;
}

std::vector<int> RoomForTheMark(std::vector<int> widths, const std::vector<int>& least, int marked, int need,
                                int available) {
    const int n = static_cast<int>(widths.size());
    if (marked < 0 || marked >= n || least.size() != widths.size()) return widths;
    auto at = [](std::vector<int>& v, int i) -> int& { return v[static_cast<std::size_t>(i)]; };
    if (at(widths, marked) >= need) return widths;
    at(widths, marked) = need;
    if (available <= 0) return widths;
    int excess = -available;
    for (const int w : widths) excess += w;
    // The widest of [from, to) that can still give, -1 for none.
    auto widestGiving = [&](int from, int to) {
        int widest = -1;
        for (int i = std::max(from, 1); i < to; ++i)
            if (i != marked && at(widths, i) > least[static_cast<std::size_t>(i)] &&
                (widest < 0 || at(widths, i) > at(widths, widest)))
                widest = i;
        return widest;
    };
    while (excess > 0) {
        int giver = widestGiving(marked + 1, n);
        if (giver < 0) giver = widestGiving(1, marked);
        if (giver < 0) break;
        const int give = std::min(excess, at(widths, giver) - least[static_cast<std::size_t>(giver)]);
        at(widths, giver) -= give;
        excess -= give;
    }
    return widths;
}

}  // namespace kes
