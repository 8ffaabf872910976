/*
 * Checks the decisions of PlanUpdatePass as plain values, with no window, project or running crawl
 * behind them. Each test takes the input from crawling(), changes a few fields and reads the stop
 * reason or refresh flags of the returned plan.
 */
#include "ui/control/update_pass.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

// Baseline of a regular full scan with 8 GiB free, far above the low-memory limit, so a test
// changes only what it is about.
TUpdatePassInput crawling() {
    TUpdatePassInput in;
    in.hasProject = true;
    in.status = wsScaning;
    in.hasPool = true;
    in.projectMode = pmRegular;
    in.scanMode = smFullScan;
    in.freeMemory = 8ull << 30;
    return in;
}

TEST(UpdatePass, LowMemoryStopsTheCrawlAtTwoHundredMebibytes) {
    TUpdatePassInput in = crawling();
    // The limit itself still lets the crawl go on; one less stops it.
    in.freeMemory = kLowMemoryLimit;
    EXPECT_EQ(PlanUpdatePass(in).stop, TCrawlStopReason::None);
    in.freeMemory = kLowMemoryLimit - 1;
    EXPECT_EQ(PlanUpdatePass(in).stop, TCrawlStopReason::LowMemory);
    in.projectMode = pmLinksSet;  // whatever the project
    EXPECT_EQ(PlanUpdatePass(in).stop, TCrawlStopReason::LowMemory);
    // Memory is still below the limit here, so the status alone lifts the stop.
    in.status = wsCheckingIndex;  // only crawls are stopped
    EXPECT_EQ(PlanUpdatePass(in).stop, TCrawlStopReason::None);
}

TEST(UpdatePass, TheTimeLimitStopsOnlyFullAndAppendingCrawlsOfSites) {
    struct Case {
        std::int64_t hours, elapsed;
        TProjectMode mode;
        TScanMode scan;
        bool stop;
    };
    // One hour is 3600 seconds: 3599 goes on, 3600 stops. Zero hours means no limit, even after
    // 1000000 seconds.
    const Case cases[] = {
        {0, 1000000, pmRegular, smFullScan, false}, {1, 3599, pmRegular, smFullScan, false},
        {1, 3600, pmRegular, smFullScan, true},     {1, 3600, pmRegular, smAppendLinks, true},
        {1, 3600, pmLinksSet, smFullScan, false},   {1, 3600, pmRegular, smUpdatePages, false},
    };
    for (const Case& c : cases) {
        TUpdatePassInput in = crawling();
        in.maxScanTimeHours = c.hours;
        in.poolElapsedSec = c.elapsed;
        in.projectMode = c.mode;
        in.scanMode = c.scan;
        EXPECT_EQ(PlanUpdatePass(in).stop == TCrawlStopReason::TimeLimit, c.stop)
            << c.hours << " " << c.elapsed;
    }
}

TEST(UpdatePass, WhatEachStatusRefreshes) {
    TUpdatePassInput in = crawling();
    // Stays false for the PageRank and export statuses below, which reuse this input.
    in.hasPool = false;
    TUpdatePassPlan p = PlanUpdatePass(in);
    EXPECT_TRUE(p.refreshStatus && p.updateH1DupCount && p.updateRightPanel && p.storeCrawlCounts);
    EXPECT_TRUE(p.disableStartPause);
    in.status = wsCalcPR;
    p = PlanUpdatePass(in);
    EXPECT_TRUE(p.refreshPages && p.refreshStatus && p.repaintPagesGrid);
    EXPECT_FALSE(p.updateRightPanel);
    in.status = wsExporting;
    p = PlanUpdatePass(in);
    EXPECT_FALSE(p.refreshPages || p.refreshStatus);
    in = crawling();
    in.hasProject = false;
    p = PlanUpdatePass(in);
    EXPECT_FALSE(p.refreshStatus);
}

}  // namespace
}  // namespace kes
