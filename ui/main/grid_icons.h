#pragma once
// The small pictures of grid cells (tick, cross, skipped), drawn for this program.
#include <QIcon>

namespace kes {

// Browser: a globe (open the page elsewhere); Similar: a "?" in a ring (how alike the pages are).
// PageAnswered / PageOther: the row pictures of the pages grid's first column, a sheet with a
// green mark for a page that answered (or was plainly redirected), with a red one for the rest.
enum class TGridIcon { Tick, Cross, Skipped, Browser, Similar, PageAnswered, PageOther };
QIcon GridIcon(TGridIcon kind);

}  // namespace kes
