#pragma once
// The 2-second update pass while a crawl or check runs: which views to refresh, and whether
// the crawl must be stopped for low memory or for its time limit.
#include <cstdint>

#include "foundation/project.h"
#include "ui/control/working_status.h"

namespace kes {

// Below this much free memory a running crawl is stopped (its pages so far are kept).
inline constexpr std::uint64_t kLowMemoryLimit = 200ull * 1024 * 1024;

bool IsLowMemory(std::uint64_t freeBytes);

enum class TCrawlStopReason : std::uint8_t { None, LowMemory, TimeLimit };

struct TUpdatePassInput {
    bool hasProject = false;
    TWorkingStatus status = wsIdle;
    bool hasPool = false;
    TProjectMode projectMode = pmNone;
    TScanMode scanMode = smNone;
    std::int64_t maxScanTimeHours = 0;      // 0: no limit
    std::int64_t poolElapsedSec = 0;        // whole seconds the crawl has run
    std::uint64_t freeMemory = UINT64_MAX;  // GetFreeMemory() of the platform probe
};

struct TUpdatePassPlan {
    bool storeCrawlCounts = false;   // project's page count and average speed from the store/pool
    bool disableStartPause = false;  // a crawl status without a pool
    bool repaintProjects = false;
    bool refreshPages = false;
    bool refreshStatus = false;
    bool updateH1DupCount = false;
    bool updateRightPanel = false;
    bool repaintPagesGrid = false;
    TCrawlStopReason stop = TCrawlStopReason::None;
};

// Pure: what one tick does. The memory probe is read by the caller only while crawling.
TUpdatePassPlan PlanUpdatePass(const TUpdatePassInput& in);

// Log texts (untranslated keys) of the two stops.
const char* CrawlStopLogKey(TCrawlStopReason reason);

}  // namespace kes
