/*
 * Takes a worker pool through whole runs on a test main loop, then checks the helpers that space
 * events and measure time. Gated workers wait for a shared flag, report their items to the pool
 * and end; the pool's done handler normally fires while the loop is served, so a test opens the
 * gate and then waits by pumping the loop. The workers are created by the pool and read their
 * settings from static members, which the fixture resets before each of its tests. Speed, shaper
 * and clock are tested by direct calls with chosen values.
 */
#include "foundation/processing_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/event_shaper.h"
#include "foundation/precise_clock.h"
#include "support/test_main_loop.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Workers wait for the gate, process `items` items, then end (with an error when asked).
struct Gate {
    std::atomic<bool> open{false};
};

class GatedWorker : public TProcessingThread {
public:
    static inline Gate* gate = nullptr;
    // Set these before Start: running workers read them without a lock.
    static inline int items = 1;
    static inline bool failOdd = false;
    std::atomic<bool> prepared{false};

    void PrepareProject() override { prepared = true; }

protected:
    // Termination also ends the wait, so a worker told to stop does not hang on a closed gate; it
    // still counts its items before leaving.
    void Execute() override {
        while (gate && !gate->open.load() && !Terminated()) std::this_thread::sleep_for(1ms);
        for (int i = 0; i < items; ++i) {
            // Begin and End must stay paired, or the pool would still report items in process
            // after the run.
            Pool->BeginItemProcess();
            Pool->IncItemsProcessed();
            Pool->EndItemProcess();
        }
        if (failOdd && Number % 2 == 1) LastError = "worker " + std::to_string(Number) + " failed";
    }
};

// Ends only when told to, which makes a run that cannot finish by itself.
class LoopingWorker : public TProcessingThread {
protected:
    void Execute() override {
        while (!Terminated()) std::this_thread::sleep_for(1ms);
    }
};

struct PoolFixture : ::testing::Test {
    // Fixture members outlive the test body, so a pool declared in a test is destroyed before the
    // loop and gate its workers use.
    test::ScopedMainLoop loop;
    Gate gate;
    void SetUp() override {
        GatedWorker::gate = &gate;
        GatedWorker::items = 1;
        GatedWorker::failOdd = false;
    }
    bool waitFor(const std::function<bool()>& done) { return loop.loop().waitWhileProcessing(done, 10s); }
};

TEST_F(PoolFixture, FirstWorkerRunsAloneThenTheOthersStartTogether) {
    TProcessingPool pool(ProcessingThreadClassOf<GatedWorker>());
    // The checks right after Start rely on this lead: for 50 ms only worker 0 may run, so workers
    // 1 and 2 must still be unstarted.
    pool.FirstThreadLead = 50ms;
    pool.AddThreads(0);
    EXPECT_EQ(pool.ActiveThreadsCount(), 0);
    pool.AddThreads(3);
    ASSERT_EQ(pool.ActiveThreadsCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.GetActiveThread(i)->Number, i);
    EXPECT_THROW(pool.GetActiveThread(3), std::out_of_range);

    int done = 0;
    pool.OnDone = [&](TProcessingPool*) { ++done; };
    pool.Start();
    EXPECT_TRUE(pool.IsWorking());
    EXPECT_TRUE(pool.GetActiveThread(0)->Started());
    // Already true when Start returns, so preparation is not left to a later pass of the loop.
    EXPECT_TRUE(static_cast<GatedWorker*>(pool.GetActiveThread(0))->prepared.load());
    EXPECT_FALSE(pool.GetActiveThread(1)->Started());
    EXPECT_FALSE(pool.GetActiveThread(2)->Started());
    ASSERT_TRUE(
        waitFor([&] { return pool.GetActiveThread(1)->Started() && pool.GetActiveThread(2)->Started(); }));

    gate.open = true;
    ASSERT_TRUE(waitFor([&] { return done > 0; }));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(pool.IsWorking());
    EXPECT_EQ(pool.ItemsProcessed(), 3);
    EXPECT_FALSE(pool.IsItemsInProcess());
}

// A resumed run counts on from what it had done; the first worker, which runs as the pool
// starts, adds its items to that count rather than having them overwritten by it.
TEST_F(PoolFixture, AResumedRunCountsOnFromWhatItHadDone) {
    TProcessingPool pool(ProcessingThreadClassOf<GatedWorker>());
    pool.FirstThreadLead = 50ms;
    pool.AddThreads(2);
    int done = 0;
    pool.OnDone = [&](TProcessingPool*) { ++done; };
    GatedWorker::items = 2;
    gate.open = true;  // the first worker processes its items at once
    // 40 done before plus 2 workers with 2 items each gives 44. If the starting count were stored
    // after the first worker had run, its 2 items would be lost and the result would be 42.
    pool.Start(40);
    ASSERT_TRUE(waitFor([&] { return done > 0; }));
    EXPECT_EQ(pool.ItemsProcessed(), 44);
}

TEST_F(PoolFixture, DoneComesOnceWhenManyWorkersEndAtTheSameMoment) {
    // Whether the ends really collide depends on timing, so the test repeats the run with a fresh
    // pool.
    for (int round = 0; round < 5; ++round) {
        TProcessingPool pool(ProcessingThreadClassOf<GatedWorker>());
        pool.FirstThreadLead = 0ms;
        pool.AddThreads(16);
        int done = 0;
        pool.OnDone = [&](TProcessingPool* p) {
            EXPECT_TRUE(p->IsWorking());  // still working while the handler runs
            ++done;
        };
        // The previous round left the gate open; it has to be closed before Start, or the workers
        // would end one by one as they start.
        gate.open = false;
        pool.Start();
        ASSERT_TRUE(waitFor([&] {
            for (int i = 0; i < pool.ActiveThreadsCount(); ++i)
                if (!pool.GetActiveThread(i)->Started()) return false;
            return true;
        }));
        gate.open = true;  // all end together
        ASSERT_TRUE(waitFor([&] { return done > 0; }));
        // Gives a surplus done call the chance to arrive before the count is checked.
        loop.loop().processEvents(20ms);
        pool.ThreadTerminated(nullptr);  // a late call without a worker raises nothing more
        EXPECT_EQ(done, 1);
        EXPECT_EQ(pool.ItemsProcessed(), 16);
    }
}

TEST_F(PoolFixture, DoneHandlerMayDestroyThePool) {
    auto pool = std::make_unique<TProcessingPool>(ProcessingThreadClassOf<GatedWorker>());
    pool->FirstThreadLead = 0ms;
    pool->AddThreads(4);
    bool done = false;
    pool->OnDone = [&](TProcessingPool*) {
        // The pool dies inside its own callback, so it must not touch its members after the
        // handler returns.
        pool.reset();
        done = true;
    };
    gate.open = true;
    pool->Start();
    ASSERT_TRUE(waitFor([&] { return done; }));
    loop.loop().processEvents(20ms);  // the ended workers are joined and freed from the loop
    EXPECT_EQ(pool, nullptr);
}

TEST_F(PoolFixture, WorkerErrorsBecomeOneErrorLineEach) {
    GatedWorker::failOdd = true;
    gate.open = true;
    TProcessingPool pool(ProcessingThreadClassOf<GatedWorker>());
    pool.FirstThreadLead = 0ms;
    std::vector<std::string> errors;
    int other = 0;
    pool.OnLogMessage = [&](TMessageLvl lvl, const std::string&, const std::string& msg) {
        if (lvl == Lvl_Error)
            errors.push_back(msg);
        else
            ++other;
    };
    pool.AddThreads(4);
    bool done = false;
    pool.OnDone = [&](TProcessingPool*) { done = true; };
    pool.Start();
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Workers end in no fixed order, so the messages are sorted before comparing.
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{"worker 1 failed", "worker 3 failed"}));
    EXPECT_EQ(other, 0);
}

TEST_F(PoolFixture, WithoutWorkersOnlyACallWithoutSenderEndsTheRun) {
    TProcessingPool pool(ProcessingThreadClassOf<GatedWorker>());
    int done = 0;
    pool.OnDone = [&](TProcessingPool*) { ++done; };
    pool.SetItemsProcessed(7);
    pool.Start();
    EXPECT_TRUE(pool.IsWorking());
    // Start without an argument begins at 0, so the 7 set before it is discarded.
    EXPECT_EQ(pool.ItemsProcessed(), 0);
    // No worker means no end notice: serving the loop leaves the run open until the call with a
    // null sender closes it.
    loop.loop().processEvents(10ms);
    EXPECT_EQ(done, 0);
    pool.ThreadTerminated(nullptr);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(pool.IsWorking());
}

TEST_F(PoolFixture, StopEndsLoopingWorkersAndDestroyJoinsRunningOnes) {
    {
        TProcessingPool pool(ProcessingThreadClassOf<LoopingWorker>());
        pool.FirstThreadLead = 0ms;
        pool.AddThreads(3);
        bool done = false;
        pool.OnDone = [&](TProcessingPool*) { done = true; };
        pool.Start();
        loop.loop().processEvents(5ms);
        // Stop does not replace the end of the run; done still arrives through the loop, so the
        // test has to keep serving it.
        pool.Stop();
        ASSERT_TRUE(waitFor([&] { return done; }));
    }
    {
        // Destroyed mid-run, some workers not even started yet: no hang, no done.
        TProcessingPool pool(ProcessingThreadClassOf<LoopingWorker>());
        // Long enough that workers 1 and 2 are still unstarted when the pool is destroyed.
        pool.FirstThreadLead = 10s;
        pool.AddThreads(3);
        bool done = false;
        pool.OnDone = [&](TProcessingPool*) { done = true; };
        pool.Start();
        loop.loop().processEvents(5ms);
        EXPECT_FALSE(done);
    }
    // Runs whatever is still queued after the pool is gone; none of it may reach the destroyed
    // pool.
    loop.loop().processEvents(10ms);
}

TEST(ProcessingPool, SpeedIsItemsPerSecondOverTheLastInterval) {
    test::ScopedMainLoop loop;
    TProcessingPool pool(ProcessingThreadClassOf<GatedWorker>());
    // The first tick sets the baseline. The next comes 2000 ms later, so 50 items give 25 per
    // second.
    pool.SpeedTimerTick(1000);
    for (int i = 0; i < 50; ++i) pool.IncItemsProcessed();
    pool.SpeedTimerTick(3000);
    EXPECT_DOUBLE_EQ(pool.Speed(), 25.0);
    pool.SpeedTimerTick(5000);
    EXPECT_DOUBLE_EQ(pool.Speed(), 0.0);
    pool.SpeedTimerTick(5000);  // no time passed
    EXPECT_DOUBLE_EQ(pool.Speed(), 0.0);
    // Across the 32-bit tick wrap.
    pool.SpeedTimerTick(0xFFFFFC18u);  // 1000 ms before the wrap
    for (int i = 0; i < 10; ++i) pool.IncItemsProcessed();
    // 1000 ms before the wrap and 1000 after it make 2000 ms, so 10 items give 5 per second. A
    // signed or widened difference would break this.
    pool.SpeedTimerTick(1000);
    EXPECT_DOUBLE_EQ(pool.Speed(), 5.0);
}

TEST(ProcessingPool, ShaperOnlyWithAPositiveDelay) {
    for (int delay : {0, -5})
        EXPECT_FALSE(TProcessingPool(ProcessingThreadClassOf<GatedWorker>(), delay).IsUseShaper());
    TProcessingPool pool(ProcessingThreadClassOf<GatedWorker>(), 250);
    ASSERT_TRUE(pool.IsUseShaper());
    // The delay is given in milliseconds, but Interval reports microseconds: 250 becomes 250000.
    EXPECT_EQ(pool.Shaper()->Interval(), 250000);
}

TEST(EventShaper, SpacesEventsByItsInterval) {
    // A negative interval is clamped to 0, so the shaper is ready again right after Reset.
    TEventShaper never(-5);
    EXPECT_EQ(never.Interval(), 0);
    never.Reset();
    EXPECT_TRUE(never.Ready());

    // A full minute, so that a slow test run cannot cross into the next interval.
    TEventShaper shaper(60000);
    EXPECT_TRUE(shaper.Ready());  // the first event is always due
    EXPECT_EQ(shaper.MsUntilReady(), 0);
    EXPECT_TRUE(shaper.TryTake());
    EXPECT_FALSE(shaper.Ready());
    EXPECT_FALSE(shaper.TryTake());
    // A worker turned away waits for the rest of the interval, not longer.
    EXPECT_GT(shaper.MsUntilReady(), 50000);
    EXPECT_LE(shaper.MsUntilReady(), 60000);
}

TEST(EventShaper, ConcurrentTakersGetOneEventPerInterval) {
    TEventShaper shaper(60000);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k) {
                // The lock has to span both Ready and Reset; otherwise two threads could each see
                // the event as due and both take it. TryTake does the two in one call.
                std::lock_guard lock(shaper);
                if (shaper.Ready()) {
                    shaper.Reset();
                    ++taken;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(taken.load(), 1);
}

TEST(PreciseClock, ElapsedTimesAndTheirFailures) {
    InitPreciseTimer();
    ASSERT_TRUE(IsPreciseTimerAvailable());
    const auto f = PreciseFrequency();
    struct Case {
        std::int64_t start, stop, micros;
    };
    // A stop before its start gives -1, and f counts are one second. The last two cases pin the
    // rounding: at a frequency of 1000000000, 1500 counts are 1.5 microseconds and give 2, while
    // 1499 give 1.
    for (auto c : {Case{100, 50, -1}, Case{0, 0, 0}, Case{0, f, 1000000}, Case{0, f / 1000000 * 3 / 2, 2},
                   Case{0, f / 1000000 * 3 / 2 - 1, 1}})
        EXPECT_EQ(PreciseElapsed(c.start, c.stop), c.micros) << c.start << ".." << c.stop;
    // Here a start of 0 or below counts as no start at all, although PreciseElapsed accepts 0.
    EXPECT_EQ(PreciseElapsedSince(0), -1);
    EXPECT_EQ(PreciseElapsedSince(-3), -1);
    const auto start = GetPreciseCounter();
    EXPECT_GT(start, 0);
    EXPECT_GE(PreciseElapsedSince(start), 0);
    EXPECT_GT(GetPreciseTime(), 0);
}

}  // namespace
}  // namespace kes
