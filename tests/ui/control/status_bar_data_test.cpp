/*
 * Tests how the status bar gets its contents. RefreshStatusData picks figures from a snapshot of
 * the program's state, according to the working status, and puts them into TStatusBarData, which
 * formats each numbered panel and remembers which panels changed. ProgressPanelPaint separately
 * works out what the progress panel draws. One TStatusBarData can live through several jobs, so
 * several tests check that nothing from an earlier job shows through.
 */
#include "ui/control/status_bar_data.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

// The translator returns each key unchanged, so the expected texts below are the keys themselves
// and no language file is needed.
TStatusBarData english() {
    TStatusBarData d(NumberFormatOf("en"));
    d.Translate([](std::string_view key) { return std::string(key); });
    return d;
}

TEST(StatusBarData, PanelsShowGroupedCountsRemainingAndTimes) {
    TStatusBarData d = english();
    d.SetTotalLinks(1234567);
    // Fewer pages queued than done: 10 - 12 would be -2, and the panel shows 0.
    d.SetPagesQueued(10);
    d.SetPagesDone(12);
    EXPECT_EQ(d.PanelText(1), "Total links: 1,234,567");
    EXPECT_EQ(d.PanelText(2), "Processed: 12");
    EXPECT_EQ(d.PanelText(3), "Remain: 0");  // never below zero

    d.SetPagesQueued(112);
    d.SetAVGSpeed(2.5);  // 100 remaining at 2.5 pages per second
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The hours are written here but left out of
    // the 40 seconds beside them.
    d.SetElapsedTime(3725);
    EXPECT_EQ(d.PanelText(4), "TimeElapsed: 01:02:05 / TimeLeft: 00:40");
    EXPECT_EQ(d.PanelText(6), "Speed: 2.50 URI/sec");
    // Without a speed there is nothing to divide the remaining pages by, so the time left is blank
    // rather than zero.
    d.SetAVGSpeed(0);
    EXPECT_EQ(d.PanelText(4), "TimeElapsed: 01:02:05 / TimeLeft: ");

    d.SetThreads(8);
    EXPECT_EQ(d.PanelText(5), "Threads: 8");
    EXPECT_EQ(d.PanelText(7), "Projects processed: 0");  // no batch
    d.SetProjectsProcessed(2);
    d.SetProjectsQueued(5);
    EXPECT_EQ(d.PanelText(7), "Projects processed: 2/5");
    // A negative speed means none is known. The panel goes blank because the average was set to 0
    // above; with an average present it would show that instead.
    d.SetSpeed(-1);
    EXPECT_EQ(d.PanelText(6), "Speed: ");
}

// Russian groups thousands with a space and writes a decimal comma.
TEST(StatusBarData, NumbersAreWrittenAsTheLanguageWritesThem) {
    TStatusBarData d(NumberFormatOf("ru"));
    d.Translate([](std::string_view key) { return std::string(key); });
    d.SetTotalLinks(2179);
    d.SetPagesQueued(1234567);
    d.SetPagesDone(0);
    d.SetAVGSpeed(2.5);
    EXPECT_EQ(d.PanelText(1), "Total links: 2 179");
    EXPECT_EQ(d.PanelText(3), "Remain: 1 234 567");
    EXPECT_EQ(d.PanelText(6), "Speed: 2,50 URI/sec");
}

TEST(StatusBarData, TheSpeedPanelShowsTheAverageWhenOneIsGiven) {
    TStatusBarData d = english();
    d.SetSpeed(-1);  // a check without its own speed
    d.SetAVGSpeed(12.345);
    EXPECT_EQ(d.PanelText(6), "Speed: 12.35 URI/sec");
}

TEST(StatusBarData, ClearForgetsQueuedPagesAndTheAverage) {
    TStatusBarData d = english();
    d.SetPagesQueued(500);
    d.SetPagesDone(100);
    d.SetAVGSpeed(4);
    d.SetProjectsQueued(3);
    d.Clear();
    EXPECT_EQ(d.PagesQueued(), 0);
    EXPECT_EQ(d.AVGSpeed(), 0);
    EXPECT_EQ(d.GetDoneRatio(), 0);
    // A new job that reports only its done count starts from nothing queued.
    d.SetPagesDone(5);
    // Had the 500 queued pages survived Clear, this would read 495.
    EXPECT_EQ(d.PanelText(3), "Remain: 0");
    EXPECT_EQ(d.PanelText(4), "TimeElapsed: 00:00 / TimeLeft: ");
    EXPECT_EQ(d.PanelText(7), "Projects processed: 0");
}

TEST(StatusBarData, UnchangedValuesLeavePanelsClean) {
    TStatusBarData d = english();
    d.SetPagesQueued(10);
    // Taking the dirty panels also resets them, so this call drops the marks left by the setup. In
    // the mask, bit n stands for panel n.
    d.TakeDirtyPanels();
    d.SetThreads(0);
    d.SetTotalLinks(0);
    EXPECT_EQ(d.TakeDirtyPanels(), 0u);
    d.SetPagesDone(3);
    const std::uint32_t dirty = d.TakeDirtyPanels();
    // One new done count changes both Processed and Remain. Bit 4 is in neither check, as the time
    // left also depends on the pages remaining.
    EXPECT_EQ(dirty & ((1u << 2) | (1u << 3)), (1u << 2) | (1u << 3));
    EXPECT_EQ(dirty & ((1u << 1) | (1u << 5) | (1u << 6) | (1u << 7)), 0u);
    d.SetStatusText("Idle");
    EXPECT_EQ(d.TakeDirtyPanels(), 1u);
}

TEST(StatusBarData, DoneRatio) {
    TStatusBarData d = english();
    // Nothing is queued yet, and the ratio is 0 instead of a division by zero.
    EXPECT_EQ(d.GetDoneRatio(), 0);
    d.SetPagesQueued(8);
    d.SetPagesDone(2);
    EXPECT_DOUBLE_EQ(d.GetDoneRatio(), 0.25);
}

TEST(ProgressPanel, BarMarqueeAndNothing) {
    TProgressPanelInput in;
    in.panelWidth = 200;
    in.status = wsScaning;
    in.progress = 0.42;
    TProgressPanelPaint p = ProgressPanelPaint(in);
    EXPECT_EQ(p.kind, TProgressPanelPaint::Bar);
    EXPECT_EQ(p.text, "42%");
    // 42% of the 200 pixel panel is 84.
    EXPECT_EQ(p.fillWidth, 84);

    in.progressFormVisible = true;
    EXPECT_EQ(ProgressPanelPaint(in).kind, TProgressPanelPaint::Nothing);
    in.progressFormVisible = false;
    in.status = wsIdle;
    EXPECT_EQ(ProgressPanelPaint(in).kind, TProgressPanelPaint::Nothing);

    // The status is still idle from the step above, so the marquee is drawn whatever the status.
    in.marquee = true;
    in.marqueeText = true;
    in.escText = "Esc - Cancel";
    in.step = 41;  // past the end: drawn there once, then starts over
    p = ProgressPanelPaint(in);
    EXPECT_EQ(p.kind, TProgressPanelPaint::Marquee);
    // Step 41 lies at 205, 5 pixels a step, which is beyond the 200 pixel panel; hence the next
    // step is 0.
    EXPECT_EQ(p.fillLeft, 205);
    EXPECT_EQ(p.fillWidth, 50);
    EXPECT_EQ(p.nextStep, 0);
    EXPECT_EQ(p.text, "Esc - Cancel");
}

// Whatever ran last, idle shows no speed and no time left.
TEST(RefreshStatusData, IdleLeavesNoSpeedOrTimeLeftBehind) {
    for (TWorkingStatus before : {wsScaning, wsCheckingIndex, wsCheckingGooglePS}) {
        TStatusBarData d = english();
        TStatusInputs in;
        in.status = before;
        in.hasProject = true;
        in.projectAvgSpeed = 5180;
        in.pagesQueued = 20000;
        in.indexChecker = {.exists = true, .total = 20000, .done = 10};
        in.pageSpeedChecker = {.exists = true, .total = 20000, .done = 10, .speed = 3};
        RefreshStatusData(in, d);
        // Makes sure the job did put a speed in the panel; otherwise the idle check below would
        // pass without proving anything.
        ASSERT_NE(d.PanelText(6), "Speed: ") << WorkingStatusName(before);
        TStatusInputs idle;
        idle.storedPages = 20000;
        RefreshStatusData(idle, d);
        EXPECT_EQ(d.PanelText(6), "Speed: ") << WorkingStatusName(before);
        EXPECT_TRUE(d.PanelText(4).ends_with("TimeLeft: ")) << d.PanelText(4);
    }
}

// Cleared for a project opened or a page removed, idle shows the open project's stored crawl time.
TEST(RefreshStatusData, IdleShowsTheStoredCrawlTimeAfterAClear) {
    TStatusBarData d = english();
    d.Clear();
    TStatusInputs idle;
    idle.storedPages = 12;
    // 125 seconds read as 02:05.
    idle.projectElapsedSec = 125;
    RefreshStatusData(idle, d);
    EXPECT_TRUE(d.PanelText(4).starts_with("TimeElapsed: 02:05 / ")) << d.PanelText(4);
}

TEST(RefreshStatusData, CrawlCountsGoToThePanels) {
    TStatusBarData d = english();
    TStatusInputs in;
    in.status = wsScaning;
    in.hasPool = true;
    in.poolElapsedSec = 61;
    in.poolActiveThreads = 4;
    in.poolProgress = 0.5;
    in.pagesDone = 50;
    in.pagesQueued = 100;
    in.hasProject = true;
    in.projectAvgSpeed = 5;
    in.projectsDone = 1;
    in.projectsQueued = 2;
    TStatusRefresh r = RefreshStatusData(in, d);
    EXPECT_EQ(r.progress, 0.5);
    EXPECT_EQ(r.projectElapsedSec, 61);
    EXPECT_EQ(d.PanelText(3), "Remain: 50");
    // The pool's 61 seconds give 01:01, and the 50 pages left at 5 per second give 10 seconds.
    EXPECT_EQ(d.PanelText(4), "TimeElapsed: 01:01 / TimeLeft: 00:10");
    EXPECT_EQ(d.PanelText(6), "Speed: 5.00 URI/sec");
    EXPECT_EQ(d.PanelText(7), "Projects processed: 1/2");

    TStatusInputs uniq;
    uniq.status = wsCheckingUniq;
    uniq.uniqChecker = {.exists = true, .done = 30, .activeThreads = 2, .speed = 3, .elapsedSec = 10};
    // This check has no total of its own here, so the rows in the view serve as one: 30 of 120 is
    // 0.25, with 90 remaining.
    uniq.viewRowCount = 120;
    r = RefreshStatusData(uniq, d);
    EXPECT_EQ(r.progress, 0.25);
    // Only the crawl above hands back an elapsed time for the project; this check leaves it unset.
    EXPECT_FALSE(r.projectElapsedSec);
    EXPECT_EQ(d.PanelText(3), "Remain: 90");

    TStatusInputs pr;
    pr.status = wsCalcPR;
    // No progress value at all, which differs from a progress of 0, until the calculation supplies
    // one.
    EXPECT_FALSE(RefreshStatusData(pr, d).progress);
    pr.pageRankProgress = 0.7;
    EXPECT_EQ(RefreshStatusData(pr, d).progress, 0.7);
}

}  // namespace
}  // namespace kes
