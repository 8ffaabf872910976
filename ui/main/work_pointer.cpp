/*
 * Switches the application's override cursor between none, wait and busy, remembering its own
 * entry in shown_.
 */
#include "ui/main/work_pointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace kes {

void TWorkPointer::Show(TScreenPointer pointer) {
    if (pointer == TScreenPointer::Default) {
        // Without this check a repeated Default would pop an entry pushed by someone else.
        if (shown_) QGuiApplication::restoreOverrideCursor();
        shown_.reset();
        return;
    }
    const Qt::CursorShape shape = pointer == TScreenPointer::Hourglass ? Qt::WaitCursor : Qt::BusyCursor;
    if (!shown_)
        QGuiApplication::setOverrideCursor(QCursor(shape));
    else if (*shown_ != shape)
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    shown_ = shape;
}

}  // namespace kes
