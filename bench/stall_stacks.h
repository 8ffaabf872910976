#pragma once
// Samples the main thread's stack while the event loop stalls: a watcher thread signals the main
// thread every few milliseconds once no watchdog tick has come for a while, and prints each stack
// (raw frames; resolve with addr2line -f -C -e <binary> <offset>) when the stall ends. Shows where a
// blocked wait sits, which CPU profiles miss. Bench-only: KESTROVA_BENCH_STACKS=N samples stalls
// over N ms.
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kes {

class TStallStacks {
public:
    ~TStallStacks() { Stop(); }
    static TStallStacks& Instance() {
        static TStallStacks s;
        return s;
    }

    // From the main thread: starts watching it when KESTROVA_BENCH_STACKS is set.
    void Start() {
        const char* env = getenv("KESTROVA_BENCH_STACKS");
        if (!env || !*env || running_) return;
        thresholdMs_ = std::max(5, atoi(env));
        main_ = pthread_self();
        struct sigaction sa {};
        sa.sa_handler = &TStallStacks::OnSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPROF, &sa, nullptr);
        Tick();
        running_ = true;
        watcher_ = std::thread([this] { Watch(); });
    }
    void Stop() {
        if (!running_) return;
        running_ = false;
        watcher_.join();
    }
    // From the main thread: the event loop turned.
    void Tick() { lastTick_.store(Now(), std::memory_order_relaxed); }

private:
    static long long Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static void OnSignal(int) {
        auto& s = Instance();
        s.depth_ = backtrace(s.frames_, kFrames);
        s.taken_.store(true, std::memory_order_release);
    }
    void Watch() {
        long long sampledTick = -1;
        int samples = 0;
        while (running_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const long long tick = lastTick_.load(std::memory_order_relaxed);
            const long long stalled = Now() - tick;
            if (stalled < thresholdMs_) continue;
            if (tick != sampledTick) {
                sampledTick = tick;
                samples = 0;
            }
            if (samples >= 40) continue;
            ++samples;
            taken_.store(false);
            pthread_kill(main_, SIGPROF);
            for (int i = 0; i < 200 && !taken_.load(std::memory_order_acquire); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (!taken_.load()) continue;
            std::fprintf(stderr, "STACK stalled %lld ms (tick at %lld)\n", stalled, tick);
            backtrace_symbols_fd(frames_, depth_, 2);
            std::fprintf(stderr, "END STACK\n");
        }
    }

    static constexpr int kFrames = 64;
    void* frames_[kFrames]{};
    int depth_ = 0;
    std::atomic<bool> taken_{false};
    std::atomic<long long> lastTick_{0};
    std::atomic<bool> running_{false};
    int thresholdMs_ = 40;
    pthread_t main_{};
    std::thread watcher_;
};

}  // namespace kes
