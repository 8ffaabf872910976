#include "ui/control/working_status.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

TEST(WorkingStatus, IdleAfterStopRebindsStartAndClearsTheBusyCursor) {
    TWorkingStatusValue ws;
    TWorkingStatusContext ctx;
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
}  // namespace
}  // namespace kes
