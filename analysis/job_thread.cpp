/*
 * Waits out a fixed steady-clock deadline, polling the caller's stop callback between naps.
 */
#include "analysis/job_thread.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace kes {

bool InterruptibleSleep(int ms, const std::function<bool()>& stop) {
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(std::max(ms, 0));
    for (;;) {
        // Tested before the deadline, so a pending stop returns false even when ms is zero or
        // negative.
        if (stop && stop()) return false;
        const auto now = steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, milliseconds(20)));
    }
}

}  // namespace kes
