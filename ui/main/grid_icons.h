#pragma once
// The small pictures of grid cells (tick, cross, skipped), drawn for this program.
#include <QIcon>

namespace kes {

enum class TGridIcon { Tick, Cross, Skipped };
QIcon GridIcon(TGridIcon kind);

}  // namespace kes
