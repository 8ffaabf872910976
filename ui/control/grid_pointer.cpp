/*
 * Maps the window's state to a pointer shape; both functions keep no state and only return the
 * choice.
 */
#include "ui/control/grid_pointer.h"

namespace kes {

std::optional<TGridPointer> PointerOverGrid(bool idle, bool held, std::optional<TFieldID> field) {
    // Checked before field, so running work outranks a missing column.
    if (!idle || held) return std::nullopt;
    if (!field) return TGridPointer::Arrow;
    return *field == fidQuestion ? TGridPointer::Hand : TGridPointer::Default;
}

TScreenPointer ScreenPointerFor(TWorkingStatus status) {
    switch (status) {
        case wsIdle:
            return TScreenPointer::Default;
        case wsAborting:
            return TScreenPointer::Hourglass;
        default:
            return TScreenPointer::Busy;
    }
}

}  // namespace kes
