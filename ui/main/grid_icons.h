#pragma once
// The small pictures of grid cells (tick, cross, skipped), drawn for this program.
#include <QIcon>

namespace kes {

// Browser: a globe (open the page elsewhere); Similar: a "?" in a ring (how alike the pages are).
enum class TGridIcon { Tick, Cross, Skipped, Browser, Similar };
QIcon GridIcon(TGridIcon kind);

}  // namespace kes
