#pragma once
// Lists whose header click turns the direction round every time, whichever column is clicked:
// the rows' direction before the click decides the new one. Other lists keep the toolkit's rule
// (a new column sorts ascending, the sorted column turns round).
class QHeaderView;

namespace kes {

// From now on a click on any section sorts the other way from the order the rows are in. The
// header's model must keep header data (item widgets' models do).
void FlipSortOnEveryClick(QHeaderView* header);

}  // namespace kes
