#pragma once
// Everything the main window stands on, made and torn down in order: the loaded project's data
// (its owner), the desktop services the engine calls out to (URL opener, rule warnings), then
// the window. Destruction runs in reverse, and the project database is closed last.
#include <memory>

namespace kes {

class TProjectData;
class TMainFormQuorvinKestrova;
class IScrapRuleWarnings;

class TMainWindowHost {
public:
    // Creates the window, opens the database and lists the projects; show() is the caller's.
    TMainWindowHost();
    ~TMainWindowHost();
    TMainWindowHost(const TMainWindowHost&) = delete;
    TMainWindowHost& operator=(const TMainWindowHost&) = delete;

    TMainFormQuorvinKestrova& Window() { return *window_; }

private:
    std::unique_ptr<TProjectData> data_;
    std::unique_ptr<IScrapRuleWarnings> warnings_;
    std::unique_ptr<TMainFormQuorvinKestrova> window_;
};

// What the program's entry calls after QApplication, the settings and the MainLoop exist:
// the host with its window shown. Keep it alive for the run of the event loop.
std::unique_ptr<TMainWindowHost> CreateAndShowMainWindow();

}  // namespace kes
