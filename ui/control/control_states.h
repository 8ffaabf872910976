#pragma once
// Which controls, actions and menu items of the main window are enabled, visible or checked,
// derived in one place from the window's state. Controls are keyed by their objectName; a
// state left unset keeps what the control has. The rules apply in a fixed order and a later
// rule about the same control wins.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/project.h"
#include "ui/control/window_types.h"
#include "ui/control/working_status.h"

namespace kes {

struct TControlState {
    std::optional<bool> enabled;
    std::optional<bool> visible;
    std::optional<bool> checked;
    bool operator==(const TControlState&) const = default;
};

struct TControlStates {
    std::map<std::string, TControlState> controls;
    // Set when every action not named in controls takes this Enabled, except the always-enabled
    // ones (AlwaysEnabledActions()); named controls still follow their own entry.
    std::optional<bool> allActionsEnabled;
    // The filter panel above the grid.
    bool filterPanelVisible = true;

    // Convenience for callers and tests: the state of one name, or an empty state.
    TControlState Of(const std::string& objectName) const;
};

// What UpdateControls reads of the window.
struct TMainWindowState {
    bool dbReady = false;   // the project database is open
    bool inMemory = false;  // the memory-mode button is down
    TWorkingStatus status = wsIdle;
    bool disableAll = false;  // a long step runs on the main thread; idle-only controls off
    bool hasProject = false;  // a project is current
    TProjectMode projectMode = pmNone;
    bool projectPaused = false;
    std::int64_t projectPageCount = 0;
    std::int64_t projectCutPages = 0;  // pages a cut off rescan lost, offered for a rescan
    std::int64_t projectCount = 0;     // projects in the list
    int activeTab = tabAllLinks;
    TPagesMode pagesMode = pmDefault;
    bool hasPageFields = false;  // the active tab has a column list
    std::int64_t pageStoreCount = 0;
    std::int64_t gridRowCount = 0;       // rows the pages grid shows now
    bool pageStoreUserRules = false;     // user filter rules active in the page store
    bool customReportUserRules = false;  // ... or in the custom report
    std::int64_t customReportRows = 0;   // rows of a built report the Reports tab shows
    bool hasLinkGraph = true;
    std::int64_t structureNodeCount = 0;
    bool dashboardHasTitle = false;   // the dashboard viewer holds a titled document
    std::string urlText;              // text of the URL field
    bool indexProviderSet = false;    // an index-check provider address is configured
    bool projectInMemory = false;     // the current project was crawled in memory only
    bool pauseEnabled = false;        // the running crawl can be paused now
    bool updateCheckRunning = false;  // a check for a newer version is under way
};

// The full map for the window's state (the state without a database when dbReady is false).
TControlStates UpdateControlsStates(const TMainWindowState& s);
// The state without a database.
TControlStates NoDBStateControls();
// The index-check actions (into states).
void UpdatePopUpIndexingMenu(bool state, const TMainWindowState& s, TControlStates& states);

// Actions that stay enabled whatever happens (settings, about, exit, updates, language, forum,
// documentation).
const std::vector<std::string>& AlwaysEnabledActions();

}  // namespace kes
