#pragma once
// The benchmarks' stopwatch.
#include <chrono>

using clk = std::chrono::steady_clock;

// Seconds since a.
inline double Secs(clk::time_point a) {
    return std::chrono::duration<double>(clk::now() - a).count();
}
