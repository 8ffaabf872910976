#include "ui/main/service_windows.h"

#include <QDialog>

namespace kes {

namespace {
TServiceWindowShower& Shower() {
    static TServiceWindowShower s;
    return s;
}
}  // namespace

void SetServiceWindowShower(TServiceWindowShower shower) {
    Shower() = std::move(shower);
}

int ShowServiceWindow(QDialog& window) {
    if (Shower()) return Shower()(window);
    return window.exec();
}

}  // namespace kes
