#pragma once
// The pointer of the whole screen while the window's work runs. It holds at most one entry on
// the application's pointer stack, changes it in place, and gives it back when the work ends or
// the holder goes: the pointers others push for a moment (a dialog's own check) stay balanced.
#include <Qt>
#include <optional>

#include "ui/control/grid_pointer.h"

namespace kes {

class TWorkPointer {
public:
    TWorkPointer() = default;
    TWorkPointer(const TWorkPointer&) = delete;
    TWorkPointer& operator=(const TWorkPointer&) = delete;
    ~TWorkPointer() { Show(TScreenPointer::Default); }

    void Show(TScreenPointer pointer);

private:
    std::optional<Qt::CursorShape> shown_;
};

}  // namespace kes
