#pragma once
// MainLoop without a GUI: the thread that creates it is the main thread. Used by tests,
// benchmarks and the headless crawl driver.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/main_loop.h"

namespace kes {

class PlainMainLoop : public MainLoop {
public:
    PlainMainLoop();
    ~PlainMainLoop() override;

    void post(Task task, const void* owner = nullptr) override;
    void removePosted(const void* owner) override;
    bool callAndWait(Task task, const void* owner = nullptr) override;
    bool isMainThread() const override;
    TimerId startTimer(std::chrono::milliseconds interval, Task task, bool singleShot = false) override;
    void stopTimer(TimerId id) override;
    void processEvents(std::chrono::milliseconds maxWait = std::chrono::milliseconds(0)) override;

    // Runs the loop until quit() is called.
    void run();
    void quit();
    // Stop accepting synchronous calls (they return false) and wake their callers.
    void shutdown();
    // Calls posted and not run yet: lets a test see a worker's call waiting for the loop.
    std::size_t postedCount() const;

private:
    struct SyncState {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool ran = false;
        void finish(bool didRun);
    };
    struct Item {
        Task task;
        const void* owner = nullptr;
        std::uint64_t seq = 0;
        std::shared_ptr<SyncState> sync;  // set for callAndWait
    };
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::chrono::milliseconds interval;
        Task task;
        bool singleShot;
    };
    bool runDueTimers();

    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
    std::uint64_t nextSeq_ = 1;
    bool quit_ = false;
    bool shutdown_ = false;
};

}  // namespace kes
