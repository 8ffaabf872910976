/*
 * Works out from a snapshot of the crawl what one tick has to refresh and whether the crawl must
 * stop; nothing is carried out here, the caller acts on the returned plan.
 */
#include "ui/control/update_pass.h"

namespace kes {

bool IsLowMemory(std::uint64_t freeBytes) {
    return freeBytes < kLowMemoryLimit;
}

TUpdatePassPlan PlanUpdatePass(const TUpdatePassInput& in) {
    TUpdatePassPlan p;
    if (!in.hasProject) return p;
    switch (in.status) {
        case wsScaning:
            p.storeCrawlCounts = true;
            p.disableStartPause = !in.hasPool;
            p.repaintProjects = p.refreshPages = p.refreshStatus = true;
            p.updateH1DupCount = p.updateRightPanel = true;
            // Low memory goes first and wins if the time is up too. The time limit holds for full
            // and append scans of regular projects that have a pool: 2 hours are reached at 7200
            // seconds, and 0 hours never stop.
            if (IsLowMemory(in.freeMemory)) {
                p.stop = TCrawlStopReason::LowMemory;
            } else if (in.hasPool && in.projectMode == pmRegular &&
                       (in.scanMode == smFullScan || in.scanMode == smAppendLinks) &&
                       in.maxScanTimeHours > 0 && in.poolElapsedSec >= in.maxScanTimeHours * 3600) {
                p.stop = TCrawlStopReason::TimeLimit;
            }
            break;
        case wsCheckingIndex:
        case wsCalcPR:
        case wsCheckingUniq:
        case wsCheckingGooglePS:
            p.refreshPages = p.refreshStatus = p.repaintPagesGrid = true;
            break;
        default:
            break;
    }
    return p;
}

const char* CrawlStopLogKey(TCrawlStopReason reason) {
    switch (reason) {
        case TCrawlStopReason::LowMemory:
            return "Scan has been stopped because of low memory";
        case TCrawlStopReason::TimeLimit:
            return "Scanning timeout";
        case TCrawlStopReason::None:
            break;
    }
    // None, or a value outside the enum, gives an empty text.
    return "";
}

}  // namespace kes
