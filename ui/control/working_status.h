#pragma once
// The main window runs at most one long operation at a time; which one is the working status.
// Changing it has fixed effects on the window (status text, cursor, progress windows, the
// start/pause button); they are computed here as data so the window only applies them.
#include <cstdint>
#include <optional>
#include <string>

namespace kes {

enum TWorkingStatus : std::uint8_t {
    wsIdle,
    wsScaning,
    wsCheckingIndex,
    wsCalcPR,
    wsAborting,
    wsLoadingDB,
    wsExporting,
    wsCompressingDB,
    wsCheckingUniq,
    wsCheckingGooglePS,
    wsCheckingAnalytics,
    wsLoadingAnalytics,
};

// "wsIdle", "wsScaning", ...: for logs and test output.
const char* WorkingStatusName(TWorkingStatus s);

enum class TStatusCursor : std::uint8_t { Default, Busy };
enum class TTaskbarState : std::uint8_t { None, Normal };
// Which action the start/pause button carries.
enum class TStartPauseAction : std::uint8_t { Start, Pause };

// What the window knows when the status changes.
struct TWorkingStatusContext {
    bool projectInMemory = false;  // the current project lives in memory only
    bool closing = false;          // a close request waits for the work to end
};

// Everything a status change does to the window. Unset optionals leave that thing as it is.
struct TWorkingStatusEffects {
    bool endProgressFormMarquee = false;  // single-bar progress window leaves its endless mode
    bool hideProgressBar2 = false;        // two-bar progress window hidden
    bool stopStatusMarquee = false;       // status bar's running-work marquee off
    std::optional<double> progress;       // new progress fraction; -1 means none shown
    std::string statusTextKey;            // untranslated text of the first panel ("" = empty)
    std::optional<TStatusCursor> cursor;
    std::optional<TTaskbarState> taskbar;
    // Re-bind the start/pause button; the button then takes that action's Enabled.
    std::optional<TStartPauseAction> startPauseAction;
    std::optional<bool> startPauseEnabled;  // enable/disable the start/pause button
    bool repaintPagesGrid = false;
    bool startCloseTimer = false;  // a pending close may proceed
    bool updateControls = true;    // always: control states follow the status
};

// PageRank, uniqueness, PageSpeed or index check: an analysis of the open project runs.
bool IsAnalysisStatus(TWorkingStatus status);
// The updater, which ends the program, may start: the window is idle or loading a project.
inline bool UpdaterMayRun(TWorkingStatus status) {
    return status == wsIdle || status == wsLoadingDB;
}

// The effects of going from oldStatus to newStatus. Pure.
TWorkingStatusEffects WorkingStatusEffects(TWorkingStatus oldStatus, TWorkingStatus newStatus,
                                           const TWorkingStatusContext& ctx);

// The window's status value. Reading and writing it is main-thread only (asserted when a
// main loop is installed); background work reports its end to the main thread first.
class TWorkingStatusValue {
public:
    TWorkingStatus Get() const;
    bool IsIdle() const { return Get() == wsIdle; }
    // Stores the new status and returns what the window must do.
    TWorkingStatusEffects Set(TWorkingStatus value, const TWorkingStatusContext& ctx);

private:
    TWorkingStatus status_ = wsIdle;
};

}  // namespace kes
