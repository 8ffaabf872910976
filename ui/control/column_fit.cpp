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

}  // namespace kes
