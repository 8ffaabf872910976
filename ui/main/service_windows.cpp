/*
 * Runs modal dialogs through one replaceable function: while it is set, both ways of opening call
 * it synchronously; otherwise Qt's own exec() or open() runs.
 */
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

void OpenServiceWindow(QDialog* window, std::function<void(int result)> done) {
    if (Shower()) {
        const int result = Shower()(*window);
        delete window;
        if (done) done(result);
        return;
    }
    // The window is still emitting finished here, so it is freed by deleteLater and not by delete.
    QObject::connect(window, &QDialog::finished, window, [window, done = std::move(done)](int result) {
        window->deleteLater();
        if (done) done(result);
    });
    window->open();
}

}  // namespace kes
