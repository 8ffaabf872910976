// The status bar's progress panel in the window: it moves while the database is compressed,
// shows the share done with the cancel hint where Escape stops the work, and the window shows
// the hourglass while a crawl is being stopped.
#include "ui/main/status_progress_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

#include "support/main_window_fixture.h"

namespace kes {
namespace {

class SilentBoxes : public TMessageBoxes {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return false; }
    void Show(QWidget*, const QString&, const QString&, Icon) override {}
};

class StatusProgressPanelTest : public test::MainWindowFixture {
protected:
    StatusProgressPanelTest() : MainWindowFixture(&boxes_) {}
    SilentBoxes boxes_;
};

TEST_F(StatusProgressPanelTest, MovesWithoutATotalAndSaysWhereEscapeCancels) {
    auto& w = NewWindow();
    auto* panel = w.findChild<TStatusProgressPanel*>("StatusPanel8");
    ASSERT_NE(panel, nullptr);
    TMainController& c = w.Controller();
    ASSERT_TRUE(test::WaitFor([&] { return c.IsIdle() && !c.Busy(); }, 10000));
    EXPECT_FALSE(panel->isVisible());

    c.SetWorkingStatus(wsCompressingDB);
    c.StartProgressMarquee(false);
    ASSERT_TRUE(test::WaitFor([&] { return panel->LastPaint().kind == TProgressPanelPaint::Marquee; }, 5000));
    EXPECT_TRUE(panel->isVisible());
    const int first = panel->LastPaint().fillLeft;
    EXPECT_TRUE(test::WaitFor([&] { return panel->LastPaint().fillLeft != first; }, 5000)) << "it moves";
    EXPECT_EQ(panel->LastPaint().text, "");
    test::Shot(w, "progress-compressing");
    c.SetWorkingStatus(wsIdle);
    EXPECT_FALSE(panel->isVisible());

    c.SetWorkingStatus(wsCheckingUniq);
    c.SetProgress(0.42);
    ASSERT_TRUE(test::WaitFor([&] { return panel->LastPaint().kind == TProgressPanelPaint::Bar; }, 5000));
    EXPECT_EQ(panel->LastPaint().text, "42% (Esc - Cancel)");
    EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance("42% (Esc - Cancel)"));
    test::Shot(w, "progress-esc");
    c.SetWorkingStatus(wsIdle);

    // Stopping a crawl: the hourglass until the status moves on.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    c.SetWorkingStatus(wsAborting);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    c.SetWorkingStatus(wsIdle);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace kes
