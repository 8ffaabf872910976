#pragma once
// Lists the toolkit sorts on a header click follow the program's rule: a click on the column the
// rows are sorted by turns the order round, a click on another keeps the direction.
class QHeaderView;

namespace kes {

// Watches the header's clicks from now on (the header owns the watcher).
void KeepSortDirection(QHeaderView* header);

}  // namespace kes
