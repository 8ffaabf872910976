/*
 * Turns a change of the working status into a record of what the window has to do, without
 * touching the window itself. TWorkingStatusValue::Set stores the new status and hands the old
 * one, the new one and the caller's context to WorkingStatusEffects. That fills the record by the
 * new status first, then adds what depends on the old status or the context. The stored value has
 * no lock; Get and Set check the calling thread instead.
 */
#include "ui/control/working_status.h"

#include <cstdio>
#include <cstdlib>

#include "platform/main_loop.h"

namespace kes {

const char* WorkingStatusName(TWorkingStatus s) {
    switch (s) {
        case wsIdle:
            return "wsIdle";
        case wsScaning:
            return "wsScaning";
        case wsCheckingIndex:
            return "wsCheckingIndex";
        case wsCalcPR:
            return "wsCalcPR";
        case wsAborting:
            return "wsAborting";
        case wsLoadingDB:
            return "wsLoadingDB";
        case wsExporting:
            return "wsExporting";
        case wsCompressingDB:
            return "wsCompressingDB";
        case wsCheckingUniq:
            return "wsCheckingUniq";
        case wsCheckingGooglePS:
            return "wsCheckingGooglePS";
        case wsCheckingAnalytics:
            return "wsCheckingAnalytics";
        case wsLoadingAnalytics:
            return "wsLoadingAnalytics";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns its name
    // above.
    return "?";
}

bool IsAnalysisStatus(TWorkingStatus status) {
    return status == wsCalcPR || status == wsCheckingUniq || status == wsCheckingGooglePS ||
           status == wsCheckingIndex;
}

TWorkingStatusEffects WorkingStatusEffects(TWorkingStatus oldStatus, TWorkingStatus newStatus,
                                           const TWorkingStatusContext& ctx) {
    TWorkingStatusEffects e;
    switch (newStatus) {
        case wsIdle:
            e.endProgressFormMarquee = true;
            e.hideProgressBar2 = true;
            e.stopStatusMarquee = true;
            e.progress = 0;
            e.statusTextKey = "Idle";
            e.cursor = TStatusCursor::Default;
            e.taskbar = TTaskbarState::None;
            // Whatever ran (a stopped crawl ends through aborting), the button starts work again.
            e.startPauseAction = TStartPauseAction::Start;
            e.repaintPagesGrid = true;
            break;
        case wsScaning:
        case wsCheckingIndex:
            e.taskbar = TTaskbarState::Normal;
            e.statusTextKey = "In progress";
            // The button turns to Pause only when work starts from idle on a project that is not
            // held in memory; going from wsAborting to wsScaning, for example, leaves its action
            // as it is.
            if (oldStatus == wsIdle && !ctx.projectInMemory) e.startPauseAction = TStartPauseAction::Pause;
            break;
        case wsAborting:
            e.cursor = TStatusCursor::Busy;
            e.statusTextKey = "Stopping";
            break;
        case wsCheckingUniq:
        case wsCheckingGooglePS:
            e.taskbar = TTaskbarState::Normal;
            e.statusTextKey = "In progress";
            // The way back is wsIdle, which sets startPauseAction and not this field: re-binding
            // gives the button that action's own enabled state.
            e.startPauseEnabled = false;
            break;
        case wsCheckingAnalytics:
        case wsLoadingAnalytics:
            e.startPauseEnabled = false;
            e.stopStatusMarquee = true;
            e.progress = -1;
            e.taskbar = TTaskbarState::None;
            e.statusTextKey = "In progress";
            break;
        case wsCalcPR:
        case wsLoadingDB:
        case wsExporting:
        case wsCompressingDB:
            // No effects of their own, but statusTextKey is not optional: it stays "", which
            // empties the first panel.
            break;
    }
    // The busy cursor belongs to aborting: leaving it for any status gives the cursor back.
    if (oldStatus == wsAborting && newStatus != wsAborting && !e.cursor) e.cursor = TStatusCursor::Default;
    e.startCloseTimer = ctx.closing;
    e.updateControls = true;
    return e;
}

namespace {
// Always on: a status read or written by a worker would race with every control's state.
void assertMainThread() {
    // Without a main loop there is no main thread to compare with, so the check passes.
    if (!MainLoop::hasInstance() || MainLoop::instance().isMainThread()) return;
    std::fprintf(stderr, "kestrova: working status used off the main thread\n");
    std::abort();
}
}  // namespace

TWorkingStatus TWorkingStatusValue::Get() const {
    assertMainThread();
    return status_;
}

TWorkingStatusEffects TWorkingStatusValue::Set(TWorkingStatus value, const TWorkingStatusContext& ctx) {
    assertMainThread();
    // Kept before the overwrite because the effects depend on both ends: wsAborting to wsScaning
    // gives the default cursor back, wsIdle to wsScaning leaves the cursor alone.
    TWorkingStatus old = status_;
    status_ = value;
    return WorkingStatusEffects(old, value, ctx);
}

}  // namespace kes
