// The program's start-up and exit without its window: a stand-in window, the temporary folder
// in use, then a normal exit after the given milliseconds. Prints "first" or "second".
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_objects.h"
#include "foundation/app_settings.h"

int main(int argc, char** argv) {
    kes::TAppObjects objects(argc, argv);
    if (objects.IsSecondInstance()) {
        std::puts("second");
        return 0;
    }
    std::filesystem::create_directories(kes::TempFile());
    std::ofstream(std::filesystem::path(kes::TempFile()) / "part") << "data";
    std::puts("first");
    std::fflush(stdout);
    QWidget window;
    window.show();
    objects.WindowReady();
    QTimer::singleShot(argc > 1 ? std::atoi(argv[1]) : 1000, [] { QCoreApplication::quit(); });
    return objects.Exec();
}
