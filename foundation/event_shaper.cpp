/*
 * Compares the time since the last Reset with a fixed interval in microseconds.
 */
#include "foundation/event_shaper.h"

#include <cstdlib>

#include "foundation/precise_clock.h"

namespace kes {

TEventShaper::TEventShaper(std::int32_t intervalMs)
    : interval_(intervalMs < 0 ? 0 : static_cast<std::int64_t>(intervalMs) * 1000) {}

bool TEventShaper::Ready() const {
    return std::llabs(GetPreciseTime() - lastEvent_.load(std::memory_order_acquire)) >= interval_;
}

std::int64_t TEventShaper::MsUntilReady() const {
    const std::int64_t passed = std::llabs(GetPreciseTime() - lastEvent_.load(std::memory_order_acquire));
    if (passed >= interval_) return 0;
    // Rounds up so that a caller does not wake early: 1999 microseconds left give 2, and 1 left
    // gives 1.
    return (interval_ - passed + 999) / 1000;
}

void TEventShaper::Reset() {
    lastEvent_.store(GetPreciseTime(), std::memory_order_release);
}

bool TEventShaper::TryTake() {
    // The monitor is not recursive, so a thread that already holds it through Lock must not call
    // this.
    std::lock_guard lock(monitor_);
    if (!Ready()) return false;
    Reset();
    return true;
}

}  // namespace kes
