#pragma once
// The mouse pointer over the pages grid: a hand over the "?" column (a click there opens the
// page's similar pages), an arrow right of the last column, the usual pointer elsewhere; and the
// pointer of the whole screen, which shows whether work runs wherever the mouse is.
#include <optional>

#include "model/field_ids.h"
#include "ui/control/working_status.h"

namespace kes {

enum class TGridPointer { Default, Arrow, Hand };

// A move over the grid's rows. field: the field of the column under the pointer, none when no
// column is there. held: a key (Shift, Ctrl, Alt) or a mouse button is down. No value: the
// pointer stays as it is (while work runs, or a key or button is held).
std::optional<TGridPointer> PointerOverGrid(bool idle, bool held, std::optional<TFieldID> field);

// The screen's pointer: the usual one while idle, the hourglass while work is being stopped,
// the busy pointer (the window still takes clicks) while any other work runs.
enum class TScreenPointer { Default, Busy, Hourglass };
TScreenPointer ScreenPointerFor(TWorkingStatus status);

}  // namespace kes
