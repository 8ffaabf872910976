/*
 * Works out which rows to measure for a column's fit and how a row of columns or tabs shares the
 * pixels it has. It deals in row numbers and widths alone; the measuring lies with the caller,
 * between choosing the rows and using their widths. ColumnFitRows gives the candidates,
 * WidestTextRows cuts them down by estimated width, and the remaining functions are independent
 * ways to hand out room. No state is shared between them.
 */
#include "ui/control/column_fit.h"

#include <algorithm>
#include <cstddef>

namespace kes {

// With 100 rows, 10 to 12 on show and a precision of 6, the result is 10, 11, 12, 9, 13, 8.
// Whether a row above or below comes next depends on whether the count taken so far is odd. A
// range outside the grid is clamped into it first.
std::vector<int> ColumnFitRows(int rowCount, int top, int bottom, int precision) {
    std::vector<int> rows;
    if (rowCount <= 0) return rows;
    top = std::clamp(top, 0, rowCount - 1);
    bottom = std::clamp(bottom, top, rowCount - 1);
    int row = top;
    for (; row <= bottom; ++row) {
        rows.push_back(row);
        // A precision of 0 or below never equals the size here, so the rows on show are then taken
        // whole.
        if (static_cast<int>(rows.size()) == precision) break;
    }
    if (precision == 0) return rows;
    const int want = precision < 0 ? rowCount : std::min(precision, rowCount);
    int up = top;
    // When the loop above ran to its end, row is one past bottom and has to come back by one, or
    // the first row below would be skipped.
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
    // The shorter of the two lists sets the size, so an index in order is valid in both.
    std::vector<std::size_t> order(std::min(rows.size(), widths.size()));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t keep = std::min(order.size(), static_cast<std::size_t>(std::max(0, count)));
    // partial_sort doesn't keep equal elements in order; comparing the indexes on a tie is what
    // puts the row read first in front.
    std::partial_sort(
        order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
        [&](std::size_t a, std::size_t b) { return widths[a] != widths[b] ? widths[a] > widths[b] : a < b; });
    std::vector<int> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(rows[order[i]]);
    return out;
}

// Starts from the wanted widths and lets the calls to give below take off the overflow, in the
// order they stand. For 400 pixels and minText 80, take a row number of 40, a title of 300 and a
// last address column of 200, with short captions: the address is capped at 133, the sum is 473,
// and the title gives the 73 over, ending at 227.
std::vector<int> FitReportColumnWidths(const std::vector<TReportFitColumn>& columns, int available,
                                       int rowNumberWidth, int minText) {
    const int n = static_cast<int>(columns.size());
    std::vector<int> widths(columns.size());
    if (n == 0) return widths;
    const auto column = [&](int i) -> const TReportFitColumn& {
        return columns[static_cast<std::size_t>(i)];
    };
    const auto width = [&](int i) -> int& { return widths[static_cast<std::size_t>(i)]; };
    const auto whole = [&](int i) { return std::max(column(i).content, column(i).caption); };
    const int last = n - 1;
    const bool lastIsText = n > 1 && column(last).text;
    for (int i = 0; i < n; ++i) width(i) = whole(i);
    width(0) = std::max(width(0), rowNumberWidth);
    if (available <= 0) return widths;
    if (lastIsText)
        width(last) = std::max(column(last).caption, std::min(column(last).content, available / 3));
    int excess = -available;
    for (const int w : widths) excess += w;
    // Columns [from, to) give a pixel at a time, the widest first, each down to its floor.
    const auto give = [&](int from, int to, auto floor) {
        // Taking single pixels levels the columns: 100 and 90 with 12 to lose become 89 and 89.
        // Once excess reaches 0, the later calls change nothing.
        while (excess > 0) {
            int widest = -1;
            for (int i = from; i < to; ++i)
                if (width(i) > floor(i) && (widest < 0 || width(i) > width(widest))) widest = i;
            if (widest < 0) return;
            --width(widest);
            --excess;
        }
    };
    // Texts of one kind give, the others keep their width.
    const auto texts = [&](bool address, auto least) {
        // A column of the other kind gets its current width as its floor, which gives it nothing
        // to lose. The kind and the floor function are captured by copy, because the returned
        // lambda outlives these parameters.
        return [&, address, least](int i) {
            return column(i).text && column(i).address == address ? least(i) : width(i);
        };
    };
    // A text narrower than minText isn't widened to it: a whole width of 50 stays the floor when
    // minText is 80.
    const auto leastText = [&](int i) { return std::max(column(i).caption, std::min(whole(i), minText)); };
    const auto caption = [&](int i) { return column(i).caption; };
    give(1, last, texts(false, leastText));
    if (lastIsText && !column(last).address) give(last, n, caption);
    give(1, n, texts(true, leastText));
    give(1, last, texts(false, caption));
    give(1, n, texts(true, caption));
    give(0, 1, [&](int) { return whole(0); });
    // A negative excess is the free room, so subtracting it widens the column.
    if (excess < 0 && lastIsText) width(last) -= excess;
    return widths;
}

// With numbers of 30, a caption of 80 and 300 pixels, names of 100 leave the full 80, names of 250
// leave 50, and names of 290 still leave the 30 the numbers need.
int CountColumnWidth(int names, int numbers, int caption, int available) {
    const int whole = std::max(numbers, caption);
    if (available <= 0) return whole;
    return std::clamp(available - names, std::min(numbers, whole), whole);
}

// For widths 30, 100, 60, 120 in 310 pixels, widening the third to 90 makes 340; the fourth column
// gives the 30 over if its least width allows it. An index out of range or lists of unequal length
// return the widths as they came.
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
        // A giver hands over as much as it can at once. Each pass thus either clears the excess or
        // brings a column down to its least width, so the loop ends.
        const int give = std::min(excess, at(widths, giver) - least[static_cast<std::size_t>(giver)]);
        at(widths, giver) -= give;
        excess -= give;
    }
    return widths;
}

// Wanted widths 40, 100 and 200 in 240 pixels start with a share of 80. The 40 keeps its width,
// the share of the other two rises to 100, the 100 keeps its width too, and the last tab gets the
// remaining 100.
std::vector<int> EvenTabWidths(const std::vector<int>& wanted, int room) {
    std::vector<int> widths = wanted;
    long total = 0;
    for (int w : wanted) total += w;
    if (wanted.empty() || total <= room) return widths;
    // The narrow ones keep their width; the rest share what they leave, evenly.
    std::vector<bool> shared(wanted.size(), true);
    // At least one pixel per tab is shared out, even when room is smaller or negative.
    int left = std::max(room, static_cast<int>(wanted.size()));
    int sharing = static_cast<int>(wanted.size());
    // Each narrow tab that drops out can raise the share for the others, so the passes repeat
    // until none drops out.
    for (bool changed = true; changed && sharing > 0;) {
        changed = false;
        const int share = left / sharing;
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (shared[i] && wanted[i] <= share) {
                shared[i] = false;
                left -= wanted[i];
                --sharing;
                changed = true;
            }
    }
    if (sharing == 0) return widths;
    const int share = left / sharing;
    int extra = left - share * sharing;  // the odd pixels to the first of them
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (shared[i]) widths[i] = std::max(1, share + (extra-- > 0 ? 1 : 0));
    return widths;
}

}  // namespace kes
