#pragma once
// The one QApplication of a widget test program, made on first use.
#include <QApplication>

namespace kes::test {

inline QApplication& QtTestApp() {
    static int argc = 1;
    static char name[] = "kestrova-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's input devices must not be torn down by exit handlers.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace kes::test
