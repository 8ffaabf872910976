#pragma once
// The program's process-wide objects, made in one order and torn down in the reverse one:
// the application object, the single-instance guard, the settings, the HTTP library, the
// engine's hooks and the main loop. The window is made by its own host on top of these.
// Leaving removes the temporary folder ("~tmp" in the data folder). A termination request
// (SIGTERM, SIGINT, SIGHUP: a logout, Ctrl+C) closes the windows as the user would, so the
// same clean-up runs.
#include <memory>

#include "ui/qt/single_instance.h"

class QApplication;

namespace kes {

class QtMainLoop;

class TAppObjects {
public:
    // Makes the application object and takes the single-instance lock. When another instance
    // runs, it has been asked to show its window and IsSecondInstance() is true: nothing else
    // is made and the program should end.
    TAppObjects(int& argc, char** argv);
    ~TAppObjects();
    TAppObjects(const TAppObjects&) = delete;
    TAppObjects& operator=(const TAppObjects&) = delete;

    bool IsSecondInstance() const { return second_; }
    // The window exists: show requests of later starts raise it from now on.
    void WindowReady();
    int Exec();

    TSingleInstance& SingleInstance() { return *instance_; }

private:
    struct TTempFolderCleanup {
        ~TTempFolderCleanup();
    };
    struct TEngine {
        TEngine();
        ~TEngine();
    };
    class TTerminationWatch;
    // Declared in the order they are made; members are destroyed in reverse.
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<TSingleInstance> instance_;
    bool second_ = false;
    std::unique_ptr<TTempFolderCleanup> cleanup_;
    std::unique_ptr<TEngine> engine_;
    std::unique_ptr<QtMainLoop> loop_;
    std::unique_ptr<TTerminationWatch> termination_;
};

// Removes the temporary file or folder; a missing one is no error. Returns false when it stays.
bool RemoveTempFolder();

}  // namespace kes
