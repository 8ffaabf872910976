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

}  // namespace kes
