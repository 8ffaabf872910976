#pragma once
// The mouse pointer over the pages grid: a hand over the "?" column (a click there opens the
// page's similar pages), an arrow right of the last column, the usual pointer elsewhere; and
// the busy pointer the grid keeps once the mouse has left it while work runs.
#include <optional>

#include "model/field_ids.h"

namespace kes {

enum class TGridPointer { Default, Arrow, Hand, Busy };

// A move over the grid's rows. field: the field of the column under the pointer, none when no
// column is there. held: a key (Shift, Ctrl, Alt) or a mouse button is down. No value: the
// pointer stays as it is (while work runs, or a key or button is held).
std::optional<TGridPointer> PointerOverGrid(bool idle, bool held, std::optional<TFieldID> field);

// The mouse leaves the grid.
TGridPointer PointerLeavingGrid(bool idle);

}  // namespace kes
