#pragma once
// TEventShaper: spaces events (requests) at least Interval microseconds apart.
//
// Threads share one shaper: under its monitor (Lock/Unlock, or std::lock_guard on the
// shaper) a thread asks Ready() and, when it is true, takes its next item and calls
// Reset(). TryTake() does both in one step. The last-event time is atomic as well, so a
// stray Ready() outside the monitor is merely early, never a data race.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kes {

class TEventShaper {
public:
    // intervalMs in milliseconds; negative means no spacing.
    explicit TEventShaper(std::int32_t intervalMs);

    std::int64_t Interval() const { return interval_; }  // microseconds
    // True when at least Interval has passed since the last Reset (always true at first).
    bool Ready() const;
    void Reset();
    // Ready() and, when it is true, Reset(), under the monitor.
    bool TryTake();
    // Milliseconds until Ready() (0 when it is), at least 1 while it is not.
    std::int64_t MsUntilReady() const;

    void Lock() { monitor_.lock(); }
    void Unlock() { monitor_.unlock(); }
    // BasicLockable, for std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::int64_t interval_;
    std::atomic<std::int64_t> lastEvent_{0};
    std::mutex monitor_;
};

}  // namespace kes
