#pragma once
// The one long operation the main window runs at a time.
#include <cstdint>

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

}  // namespace kes
