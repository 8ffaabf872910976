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

// Widths of a grid's columns whose last one takes the room the others leave in available pixels:
// when they leave it less than lastNeed, the widest of the others after the first (a row number)
// gives up room down to minWidth, then the next widest, until the last has what it needs or
// none can give more. Unchanged while the grid is not laid out (available <= 0).
std::vector<int> RoomForTheLastColumn(std::vector<int> widths, int lastNeed, int available, int minWidth);

// Widths of a grid's columns with the room they leave in available pixels given to the last
// column when it holds a text; a number there (a count, a response code) stays beside the text
// before it and the room is left empty, as any other column taking it would part a text from
// what follows it. Unchanged when nothing is left or the grid is not laid out.
std::vector<int> TheRestToTheLastText(std::vector<int> widths, int available, bool lastIsText);

// Widths of a grid's columns (in the order shown) once the marked one is widened to need, its
// caption with the sort mark: what no longer fits in available pixels comes off the widest
// column to its right, so the columns up to it stay where they are, and what they cannot give
// off the widest before it, which keeps the marked column's right edge where it was; each gives
// down to its least width. The first (a row number) never gives. Unchanged when the marked
// column is wide enough or the grid is not laid out (available <= 0).
std::vector<int> RoomForTheMark(std::vector<int> widths, const std::vector<int>& least, int marked, int need,
                                int available);

}  // namespace kes
