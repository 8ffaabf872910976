#include "foundation/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/plain_main_loop.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Counts what reaches it: calls posted, and passes of the loop (a join must make none).
class WatchedLoop : public PlainMainLoop {
public:
    void post(Task task, const void* owner = nullptr) override {
        PlainMainLoop::post(std::move(task), owner);
        ++posted;
    }
    void processEvents(std::chrono::milliseconds maxWait) override {
        ++passes;
        PlainMainLoop::processEvents(maxWait);
    }
    std::atomic<int> posted{0};
    std::atomic<int> passes{0};
};

class ScopedWatchedLoop {
public:
    ScopedWatchedLoop() { MainLoop::setInstance(&loop); }
    ~ScopedWatchedLoop() {
        loop.shutdown();
        MainLoop::setInstance(nullptr);
    }
    WatchedLoop loop;
};

// Asks the main thread for a call, again and again while the call runs, until refused.
class SyncingThread : public TThread {
public:
    std::atomic<int> ranOnMain{0};
    std::atomic<int> asked{0};
    std::atomic<bool> lastAnswer{true};
    bool once = false;

protected:
    void Execute() override {
        do {
            ++asked;
            lastAnswer = Synchronize([this] { ++ranOnMain; });
        } while (lastAnswer && !once && !Terminated());
    }
};

void WaitUntil(const std::function<bool()>& done) {
    while (!done()) std::this_thread::sleep_for(1ms);
}

TEST(Thread, MainThreadJoinReleasesAThreadWaitingForTheMainThread) {
    ScopedWatchedLoop scoped;
    SyncingThread t;
    t.Start();
    // The thread waits for the main thread, which is busy elsewhere and then joins it.
    WaitUntil([&] { return scoped.loop.posted > 0; });
    const std::uint64_t faults = TThread::LiveJoinFaults();
    t.Terminate();
    t.WaitFor();
    EXPECT_EQ(scoped.loop.passes, 0) << "the join turned the main loop";
    EXPECT_FALSE(t.lastAnswer);
    EXPECT_EQ(t.ranOnMain, 0);
    EXPECT_EQ(t.asked, 1);
    EXPECT_EQ(TThread::LiveJoinFaults(), faults);
    // The call given up never runs later.
    scoped.loop.processEvents(0ms);
    EXPECT_EQ(t.ranOnMain, 0);
}

TEST(Thread, SynchronizeRunsOnTheMainThreadOrIsReleasedWhenTheCallIsDropped) {
    {
        ScopedWatchedLoop scoped;
        SyncingThread t;
        t.once = true;
        t.Start();
        ASSERT_TRUE(scoped.loop.waitWhileProcessing([&] { return t.Finished(); }, 10s));
        EXPECT_TRUE(t.lastAnswer);
        EXPECT_EQ(t.ranOnMain, 1);
        t.WaitFor();
    }
    // A loop shutting down, and a removal of the thread's calls, drop the call unrun: the
    // thread is told so and ends.
    for (bool shutdown : {true, false}) {
        ScopedWatchedLoop scoped;
        SyncingThread t;
        t.Start();
        WaitUntil([&] { return scoped.loop.posted > 0; });
        if (shutdown)
            scoped.loop.shutdown();
        else
            scoped.loop.removePosted(&t);
        WaitUntil([&] { return t.Finished(); });
        t.WaitFor();
        EXPECT_FALSE(t.lastAnswer) << shutdown;
        EXPECT_EQ(t.ranOnMain, 0) << shutdown;
    }
}

class GatedThread : public TThread {
public:
    std::atomic<bool> gate{false};

protected:
    void Execute() override {
        WaitUntil([&] { return gate.load() || Terminated(); });
    }
};

TEST(Thread, MainThreadJoiningARunningThreadNotAskedToStopIsAFault) {
#ifndef NDEBUG
    GTEST_SKIP() << "debug builds abort on the fault";
#endif
    ScopedWatchedLoop scoped;
    {
        // Asked to stop, or ended by itself: a plain join.
        GatedThread stopped;
        stopped.Start();
        stopped.Terminate();
        GatedThread ended;
        ended.gate = true;
        ended.Start();
        WaitUntil([&] { return ended.Finished(); });
        const std::uint64_t before = TThread::LiveJoinFaults();
        stopped.WaitFor();
        ended.WaitFor();
        EXPECT_EQ(TThread::LiveJoinFaults(), before);
    }
    GatedThread live;
    live.Start();
    const std::uint64_t before = TThread::LiveJoinFaults();
    // Let the thread end once the fault is on record, so the join returns.
    std::thread opener([&] {
        WaitUntil([&] { return TThread::LiveJoinFaults() != before; });
        live.gate = true;
    });
    live.WaitFor();
    opener.join();
    EXPECT_EQ(TThread::LiveJoinFaults(), before + 1);
    EXPECT_EQ(scoped.loop.passes, 0);
}

}  // namespace
}  // namespace kes
