/*
 * Checks how a change of working status turns into effects on the window: text, taskbar, progress,
 * cursor and the start/pause button. WorkingStatusEffects works from the old status, new status
 * and context passed to it, so each call stands alone. TWorkingStatusValue keeps the current
 * status between calls to Set, so there the order of calls matters.
 */
#include "ui/control/working_status.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_main_loop.h"

namespace kes {
namespace {

TEST(WorkingStatus, TextTaskbarAndButtonPerStatus) {
    struct Case {
        TWorkingStatus status;
        const char* text;
        // An empty optional is an expected result, not a skipped check: the wsAborting row demands
        // that no taskbar state is given at all.
        std::optional<TTaskbarState> taskbar;
        std::optional<bool> startPauseEnabled;
    };
    const Case cases[] = {
        {wsScaning, "In progress", TTaskbarState::Normal, {}},
        {wsCheckingIndex, "In progress", TTaskbarState::Normal, {}},
        {wsCheckingUniq, "In progress", TTaskbarState::Normal, false},
        {wsCheckingGooglePS, "In progress", TTaskbarState::Normal, false},
        {wsCheckingAnalytics, "In progress", TTaskbarState::None, false},
        {wsLoadingAnalytics, "In progress", TTaskbarState::None, false},
        {wsAborting, "Stopping", {}, {}},
        {wsExporting, "", {}, {}},
        {wsCalcPR, "", {}, {}},
        {wsLoadingDB, "", {}, {}},
        {wsCompressingDB, "", {}, {}},
        {wsIdle, "Idle", TTaskbarState::None, {}},
    };
    for (const Case& c : cases) {
        // The old status is wsIdle for each row, so the last row goes from idle to idle and must
        // still give its text and taskbar state.
        TWorkingStatusEffects e = WorkingStatusEffects(wsIdle, c.status, {});
        EXPECT_EQ(e.statusTextKey, c.text) << WorkingStatusName(c.status);
        EXPECT_EQ(e.taskbar, c.taskbar) << WorkingStatusName(c.status);
        EXPECT_EQ(e.startPauseEnabled, c.startPauseEnabled) << WorkingStatusName(c.status);
        EXPECT_TRUE(e.updateControls);
    }
    TWorkingStatusEffects analytics = WorkingStatusEffects(wsIdle, wsCheckingAnalytics, {});
    EXPECT_EQ(analytics.progress, -1);
    EXPECT_TRUE(analytics.stopStatusMarquee);
    TWorkingStatusEffects idle = WorkingStatusEffects(wsExporting, wsIdle, {});
    EXPECT_TRUE(idle.endProgressFormMarquee && idle.hideProgressBar2 && idle.stopStatusMarquee);
    EXPECT_EQ(idle.progress, 0);
    EXPECT_TRUE(idle.repaintPagesGrid);
}

TEST(WorkingStatus, PauseOnlyForAStoredProjectStartedFromIdle) {
    EXPECT_EQ(WorkingStatusEffects(wsIdle, wsScaning, {}).startPauseAction, TStartPauseAction::Pause);
    // An optional is false only when empty, so these two checks demand no action at all; Start
    // would fail them as well as Pause.
    EXPECT_FALSE(WorkingStatusEffects(wsIdle, wsScaning, {.projectInMemory = true}).startPauseAction);
    EXPECT_FALSE(WorkingStatusEffects(wsLoadingDB, wsScaning, {}).startPauseAction);
}

TEST(WorkingStatus, IdleAfterStopRebindsStartAndClearsTheBusyCursor) {
    TWorkingStatusValue ws;
    TWorkingStatusContext ctx;
    // Pause is given on leaving idle, so this step also relies on a new value starting out idle.
    auto e = ws.Set(wsScaning, ctx);
    ASSERT_EQ(e.startPauseAction, TStartPauseAction::Pause);
    e = ws.Set(wsAborting, ctx);
    EXPECT_EQ(e.cursor, TStatusCursor::Busy);
    EXPECT_EQ(e.statusTextKey, "Stopping");
    e = ws.Set(wsIdle, ctx);
    EXPECT_EQ(e.startPauseAction, TStartPauseAction::Start);
    EXPECT_EQ(e.cursor, TStatusCursor::Default);
    EXPECT_EQ(e.statusTextKey, "Idle");
    EXPECT_TRUE(ws.IsIdle());
}

TEST(WorkingStatus, LeavingAbortingForAnotherStatusGivesTheCursorBack) {
    EXPECT_EQ(WorkingStatusEffects(wsAborting, wsLoadingDB, {}).cursor, TStatusCursor::Default);
    EXPECT_FALSE(WorkingStatusEffects(wsScaning, wsLoadingDB, {}).cursor);
}

TEST(WorkingStatus, EveryChangeLetsAPendingCloseProceed) {
    EXPECT_TRUE(WorkingStatusEffects(wsScaning, wsIdle, {.closing = true}).startCloseTimer);
    EXPECT_FALSE(WorkingStatusEffects(wsScaning, wsIdle, {}).startCloseTimer);
}

TEST(WorkingStatusDeathTest, IsMainThreadOnly) {
    // In this style the child process runs the test binary again up to the death statement instead
    // of only forking, which matters because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::ScopedMainLoop loop;
    TWorkingStatusValue ws;
    EXPECT_DEATH(std::thread([&] { ws.Set(wsScaning, {}); }).join(), "main thread");
}

}  // namespace
}  // namespace kes
