/*
 * Reads the monotonic clock as a nanosecond count and converts differences to rounded
 * microseconds. A frequency of 0 marks the clock as unavailable, and the other counter functions
 * test it before they read or convert. The tick count is separate and comes from steady_clock.
 */
#include "foundation/precise_clock.h"

#include <time.h>

#include <chrono>
#include <cmath>

namespace kes {

namespace {

std::int64_t frequency() {
    static const std::int64_t freq = [] {
        // The call only probes that the clock exists; its resolution is not used, since a timespec
        // counts nanoseconds whatever the resolution.
        timespec res{};
        return ::clock_getres(CLOCK_MONOTONIC, &res) == 0 ? std::int64_t{1000000000} : std::int64_t{0};
    }();
    return freq;
}

std::int64_t toMicroseconds(std::int64_t counts, std::int64_t freq) {
    // Exact for the nanosecond counter; the general form rounds to nearest.
    if (freq == 1000000000) return (counts + 500) / 1000;
    return std::llround(static_cast<long double>(counts) * 1000000.0L / static_cast<long double>(freq));
}

}  // namespace

void InitPreciseTimer() {
    (void)frequency();
}

bool IsPreciseTimerAvailable() {
    return frequency() > 0;
}

std::int64_t PreciseFrequency() {
    return frequency();
}

std::int64_t ReadPreciseCounter() {
    if (frequency() == 0) return 0;
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t GetPreciseTime() {
    const auto freq = frequency();
    const auto c = ReadPreciseCounter();
    return freq == 0 || c == 0 ? 0 : toMicroseconds(c, freq);
}

std::int64_t PreciseElapsed(std::int64_t start, std::int64_t stop) {
    const auto freq = frequency();
    if (freq == 0 || stop < start) return -1;
    return toMicroseconds(stop - start, freq);
}

std::int64_t PreciseElapsedSince(std::int64_t start) {
    // 0 is what a failed counter read returns, so such a start yields -1 rather than a huge
    // interval.
    if (start <= 0) return -1;
    const auto now = ReadPreciseCounter();
    if (now == 0) return -1;
    return PreciseElapsed(start, now);
}

std::uint32_t GetTickCount32() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The cast keeps the count modulo 2^32: from 4294967290 to 10 the unsigned difference is 16.
    return static_cast<std::uint32_t>(ms.count());
}

}  // namespace kes
