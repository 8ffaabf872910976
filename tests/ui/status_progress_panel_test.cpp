// The status bar's progress panel in the window: it moves while the database is compressed,
// shows the share done with the cancel hint where Escape stops the work, and the window shows
// the hourglass while a crawl is being stopped. The bar's texts stay whole on a small screen.
#include "ui/main/status_progress_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QStringList>

#include "foundation/language.h"
#include "support/main_window_fixture.h"
#include "support/quiet_boxes.h"
#include "ui/main/window_translation.h"

namespace kes {
namespace {

using SilentBoxes = test::QuietBoxes;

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

// What is wrong with the status bar as it stands: a shown text narrower than it needs or past
// the bar's end, a text left out that the tooltip does not give, a progress panel too narrow
// for its percentage.
QStringList StatusBarFaults(TMainFormQuorvinKestrova& w, bool expectProgress) {
    QStringList faults;
    auto* bar = w.findChild<QWidget*>("StatusBar");
    auto* progress = w.findChild<TStatusProgressPanel*>("StatusPanel8");
    if (!bar || !progress) return {"no status bar"};
    auto rightEdge = [&](QWidget* panel) { return panel->mapTo(bar, QPoint(panel->width(), 0)).x(); };
    for (int i = 0; i < TMainController::kStatusPanels - 1; ++i) {
        auto* l = w.findChild<QLabel*>(QString("StatusPanel%1").arg(i));
        if (!l) return {"no panel " + QString::number(i)};
        if (l->isVisible()) {
            if (l->width() < l->sizeHint().width())
                faults << QString("cut: \"%1\" %2 of %3 px")
                              .arg(l->text())
                              .arg(l->width())
                              .arg(l->sizeHint().width());
            if (rightEdge(l) > bar->width()) faults << QString("past the end: \"%1\"").arg(l->text());
        } else if (!l->text().isEmpty() && !l->parentWidget()->toolTip().contains(l->text())) {
            faults << QString("left out without a tooltip: \"%1\"").arg(l->text());
        }
    }
    if (progress->isVisible() != expectProgress)
        faults << "progress panel shown: " + QString::number(progress->isVisible());
    if (expectProgress) {
        if (progress->width() < progress->fontMetrics().horizontalAdvance("100%") + 8)
            faults << QString("progress panel %1 px").arg(progress->width());
        if (rightEdge(progress) > bar->width()) faults << "progress panel past the end";
    }
    return faults;
}

// A long crawl's counts in both languages, at a small laptop's width and a common one: every text
// reads whole beside the progress panel, and at the common width none is left out.
TEST_F(StatusProgressPanelTest, TextsStayWholeBesideTheProgressOnASmallScreen) {
    auto& w = NewWindow();
    TMainController& c = w.Controller();
    ASSERT_TRUE(test::WaitFor([&] { return c.IsIdle() && !c.Busy(); }, 10000));
    c.JobCounters = [](TStatusInputs& in) {
        if (in.status == wsIdle) {  // a paused crawl's stored and queued pages
            in.storedPages = 123456;
            in.queuedLeft = 111111;
        }
        if (in.status != wsScaning) return;
        in.hasPool = true;
        in.poolElapsedSec = 3725;
        in.poolActiveThreads = 10;
        in.poolProgress = 0.42;
        in.pagesDone = 123456;
        in.pagesQueued = 234567;
        in.totalLinks = 345678;
        in.hasProject = true;
        in.projectAvgSpeed = 125.36;
        in.projectsDone = 0;
        in.projectsQueued = 1;
    };
    for (const char* language : {"ru", "en"}) {
        ASSERT_TRUE(SetLanguage(language) || CurrentLanguage() == language);
        ApplyTranslate(w);
        for (int width : {1024, 1366}) {
            w.resize(width, 768);
            for (TWorkingStatus status : {wsScaning, wsIdle}) {
                c.SetWorkingStatus(status);
                c.RefreshStatusPanels();
                QStringList faults;
                test::WaitFor([&] { return (faults = StatusBarFaults(w, status != wsIdle)).isEmpty(); },
                              3000);
                const std::string where = std::string(language) + "-" + std::to_string(width) +
                                          (status == wsIdle ? "-idle" : "-crawling");
                ASSERT_EQ(w.width(), width) << where;
                EXPECT_TRUE(faults.isEmpty()) << where << ": " << faults.join("; ").toStdString();
                test::Shot(w, QString::fromStdString("status-bar-" + where));
                if (width >= 1366) {
                    for (int i = 0; i < TMainController::kStatusPanels - 1; ++i)
                        EXPECT_TRUE(w.findChild<QLabel*>(QString("StatusPanel%1").arg(i))->isVisible())
                            << where << " " << i;
                }
            }
        }
    }
    c.JobCounters = nullptr;
}

}  // namespace
}  // namespace kes
