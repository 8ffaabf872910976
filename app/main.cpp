#include <QApplication>

#include "platform/qt/qt_main_loop.h"
#include "ui/main/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrova");
    kes::QtMainLoop loop;
    kes::MainLoop::setInstance(&loop);
    int rc;
    {
        kes::TMainFormQuorvinKestrova window;
        window.show();
        rc = app.exec();
    }
    loop.shutdown();
    kes::MainLoop::setInstance(nullptr);
    return rc;
}
