// Throughput of the crawl's shared "seen URL" set: AddLocked and read-locked IsInList from
// several threads at once, as workers use it. Prints operations per second.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/locked_object.h"

// Repeats a fixed per-thread workload with 1, 2, 4 and 8 threads, each round on a fresh set, so
// the printed rates show how contention scales.
int main() {
    using clock = std::chrono::steady_clock;
    constexpr int kOpsPerThread = 200000;
    for (int threads : {1, 2, 4, 8}) {
        kes::TUniqStringListHashed set;
        std::vector<std::thread> pool;
        auto start = clock::now();
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                std::string url = "https://example.test/page/";
                for (int i = 0; i < kOpsPerThread; ++i) {
                    // 7 shares no factor with 100000, so a thread meets every key twice in 200000
                    // steps. Its adds reach only keys equal to t modulo 4: 25000 keys, twice each.
                    std::string u = url + std::to_string((i * 7 + t) % 100000);
                    if (i % 4 == 0) {
                        set.AddLocked(u);
                    } else {
                        set.BeginRead();
                        // The volatile store keeps the compiler from discarding the result.
                        volatile bool in = set.IsInList(u);
                        (void)in;
                        set.EndRead();
                    }
                }
            });
        }
        // Joined before the clock is read and before the set, captured by reference, is destroyed.
        for (auto& th : pool) th.join();
        double secs = std::chrono::duration<double>(clock::now() - start).count();
        std::printf("threads=%d  ops=%d  %.2f Mops/s  (25%% AddLocked, 75%% read-locked IsInList)\n", threads,
                    threads * kOpsPerThread, threads * kOpsPerThread / secs / 1e6);
    }
}
