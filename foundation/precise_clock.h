#pragma once
// The microsecond clock of request spacing and fetch timing, and the 32-bit millisecond tick
// count of the pools. The counter is CLOCK_MONOTONIC in nanoseconds, so it never jumps with
// the wall clock; every function yields 0 or -1 when the counter cannot be read.
#include <cstdint>

namespace kes {

// Reads the counter's frequency; later calls change nothing. Called at start-up, though
// the other functions also work without it.
void InitPreciseTimer();
bool IsPreciseTimerAvailable();
std::int64_t PreciseFrequency();  // counts per second, 0 when unavailable

std::int64_t ReadPreciseCounter();  // raw counter, 0 when unavailable
inline std::int64_t GetPreciseCounter() {
    return ReadPreciseCounter();
}
std::int64_t GetPreciseTime();  // microseconds, 0 when unavailable

// Microseconds from start to stop (counter values), rounded; -1 when stop < start or no counter.
std::int64_t PreciseElapsed(std::int64_t start, std::int64_t stop);
// Microseconds from start to now; -1 when start <= 0 or no counter.
std::int64_t PreciseElapsedSince(std::int64_t start);

// Milliseconds since an arbitrary start, wrapping after about 49.7 days; differences are
// taken in unsigned 32-bit arithmetic so they stay right across the wrap.
std::uint32_t GetTickCount32();

}  // namespace kes
