// The program's start-up and exit without its window: a stand-in window, the temporary folder
// in use, then a normal exit after the given milliseconds (argument 1), lingering the second
// argument's milliseconds after the event loop, as a closing crawl is saved. Prints "first" or
// "second", and "closing" once the loop has ended when it lingers.
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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
    const int rc = objects.Exec();
    if (const int lingerMs = argc > 2 ? std::atoi(argv[2]) : 0; lingerMs > 0) {
        std::puts("closing");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
    }
    return rc;
}
