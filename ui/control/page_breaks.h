#pragma once
// Cuts a document laid out in one tall piece into pages. The caller names the pieces that a
// break must not cut (a line, a table row, a caption with the row under it); each page then
// ends at the top of the piece that would not fit, or at the page height where the page falls
// in a gap or a single piece is taller than a page. One pass over the pieces, however many
// pages: the document is laid out once and never again.
#include <vector>

namespace kes {

// A piece that must stay on one page, from Top down to Bottom (Bottom excluded).
struct TKeepSpan {
    double Top = 0;
    double Bottom = 0;
};

// One page: the part of the document from Top, Height high.
struct TPageBand {
    double Top = 0;
    double Height = 0;
};

// contentHeight is the document's height, pageHeight the most a page holds. spans may
// overlap (they are joined) and come in any order. There is always at least one page.
std::vector<TPageBand> BreakIntoPages(std::vector<TKeepSpan> spans, double contentHeight, double pageHeight);

}  // namespace kes
