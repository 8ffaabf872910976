#pragma once
// Fitting a grid's column to its texts without measuring every one: the rows read are those
// the toolkit's own fit reads, and of them only the ones whose texts look widest (by the sum of
// their characters' widths) are measured: measuring shapes each text on the window thread.
#include <vector>

namespace kes {

// The rows a column's fit reads, in the order read: those on show (top..bottom), then the rows
// below and above them in turn, precision rows in all (0: only those on show; below 0: all).
std::vector<int> ColumnFitRows(int rowCount, int top, int bottom, int precision);

// Of rows (with the estimated width of each one's text, in the same order), the count with the
// widest texts, widest first; of equal widths the one read first.
std::vector<int> WidestTextRows(const std::vector<int>& rows, const std::vector<int>& widths, int count);

// A column of a report grid as its fit sees it.
struct TReportFitColumn {
    int content = 0;       // its texts (or its images) whole, as measured
    int caption = 0;       // its caption whole; the marked column's with the sort mark
    bool text = false;     // texts, which may be cut to give room; a number (a count, a code) stays whole
    bool address = false;  // texts that tell the rows apart (addresses, domains): the last to be cut
};

// Widths of a report grid's columns (the first a row number) in available pixels. Columns get
// room by what they hold: each takes its texts whole and at least its caption, the row number at
// least rowNumberWidth, and a text in the last column its texts up to a third of the grid. What
// overflows the grid comes off in turn, the widest first: the other texts (anchors, titles)
// before the last down to minText; such a text in the last column down to its caption; the
// addresses down to minText; the other texts down to their captions; the addresses down to
// theirs; the row number down to its digits. Room left over goes to a text in the last column;
// a number there stays beside the text before it. Only a grid narrower than the captions
// overflows. Not laid out yet (available <= 0): every column as it wants.
std::vector<int> FitReportColumnWidths(const std::vector<TReportFitColumn>& columns, int available,
                                       int rowNumberWidth, int minText);

// The width of a count column beside a column of names that takes the rest of available pixels:
// its caption whole while the widest name still shows whole beside it, else narrower, down to its
// numbers, so the caption is what is cut and not the names. Not laid out yet (available <= 0): its
// caption and numbers whole.
int CountColumnWidth(int names, int numbers, int caption, int available);

// Widths of a grid's columns (in the order shown) once the marked one is widened to need, its
// caption with the sort mark: what no longer fits in available pixels comes off the widest
// column to its right, so the columns up to it stay where they are, and what they cannot give
// off the widest before it, which keeps the marked column's right edge where it was; each gives
// down to its least width. The first (a row number) never gives. Unchanged when the marked
// column is wide enough or the grid is not laid out (available <= 0).
std::vector<int> RoomForTheMark(std::vector<int> widths, const std::vector<int>& least, int marked, int need,
                                int available);

// Widths of a row of tabs in room pixels, each wanting its caption whole: all as they want when
// they fit; otherwise each narrower than an even share keeps its width and the others share what
// is left evenly, so no one caption is cut to a stub while another stays long. Never below 1.
std::vector<int> EvenTabWidths(const std::vector<int>& wanted, int room);

}  // namespace kes
