#include "ui/control/page_breaks.h"

#include <algorithm>

namespace kes {

namespace {

// Sorted, and overlapping or touching-inside pieces joined, so that each gap between two
// pieces is a place where a page may end.
std::vector<TKeepSpan> JoinSpans(std::vector<TKeepSpan> spans) {
    std::erase_if(spans, [](const TKeepSpan& s) { return !(s.Bottom > s.Top); });
    std::sort(spans.begin(), spans.end(),
              [](const TKeepSpan& a, const TKeepSpan& b) { return a.Top < b.Top; });
    std::vector<TKeepSpan> joined;
    joined.reserve(spans.size());
    for (const TKeepSpan& s : spans) {
        if (!joined.empty() && s.Top < joined.back().Bottom)
            joined.back().Bottom = std::max(joined.back().Bottom, s.Bottom);
        else
            joined.push_back(s);
    }
    return joined;
}

}  // namespace

std::vector<TPageBand> BreakIntoPages(std::vector<TKeepSpan> spansValue, double contentHeight,
                                      double pageHeight) {
    const double height = std::max(contentHeight, 0.0);
    if (!(pageHeight > 0)) return {{0, height}};
    const std::vector<TKeepSpan> spans = JoinSpans(std::move(spansValue));
    std::vector<TPageBand> pages;
    std::size_t next = 0;  // the first piece that does not end above the current page's foot
    double top = 0;
    while (true) {
        const double limit = top + pageHeight;
        if (limit >= height) {
            pages.push_back({top, height - top});
            return pages;
        }
        while (next < spans.size() && spans[next].Bottom <= limit) ++next;
        double end = limit;
        // A piece across the foot starts the next page, unless it alone is taller than a page.
        if (next < spans.size() && spans[next].Top < limit && spans[next].Top > top) end = spans[next].Top;
        pages.push_back({top, end - top});
        top = end;
    }
}

}  // namespace kes
