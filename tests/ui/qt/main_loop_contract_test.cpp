// One contract for both main loops: the plain one of tests and tools, and the Qt one of the
// program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/plain_main_loop.h"
#include "support/qt_test_app.h"
#include "ui/qt/qt_main_loop.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Each test gets a fresh loop, built on the thread that runs the test and treated as its main
// thread. No other thread pumps it, so queued calls and timers run only while the test is inside
// waitWhileProcessing or processEvents.
template <typename Loop>
class MainLoopContract : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application has to exist before a QtMainLoop is built; the plain loop goes
        // through the same set-up because the fixture is shared.
        test::QtTestApp();
        loop_ = std::make_unique<Loop>();
    }
    void TearDown() override {
        loop_->shutdown();
        // The handler is static, so it outlives the loop. One test installs a lambda that refers
        // to its own local vector, and later tests must not call into it.
        MainLoop::setTaskErrorHandler(nullptr);
    }
    Loop& loop() { return *loop_; }

private:
    std::unique_ptr<Loop> loop_;
};

using Loops = ::testing::Types<PlainMainLoop, QtMainLoop>;
TYPED_TEST_SUITE(MainLoopContract, Loops);

TYPED_TEST(MainLoopContract, PostedAndSynchronousCallsRunInOrderOnTheMainThread) {
    auto& loop = this->loop();
    std::vector<int> seen;
    std::atomic<bool> done{false};
    bool onMain = true;
    std::thread t([&] {
        // i is copied because the call may run after the counter has moved on.
        for (int i = 0; i < 50; ++i) loop.post([&, i] { seen.push_back(i); });
        // This blocks the worker until the call has run, so 50 must land after 0 to 49 and before
        // 51, which is posted only once the wait is over.
        loop.callAndWait([&] {
            onMain = onMain && loop.isMainThread();
            seen.push_back(50);
        });
        loop.post([&] { seen.push_back(51); });
        done = true;
    });
    // done alone is not enough: the worker sets it while 51 may still be queued. The size is 50
    // posts + 1 synchronous call + 1 post = 52. seen needs no lock, as the loop's calls and this
    // predicate touch it on the main thread.
    ASSERT_TRUE(loop.waitWhileProcessing([&] { return done.load() && seen.size() == 52; }, 5s));
    t.join();
    EXPECT_TRUE(onMain);
    for (int i = 0; i < 52; ++i) EXPECT_EQ(seen[i], i);
}

TYPED_TEST(MainLoopContract, RemovedCallsNeverRunAndReleaseWaiters) {
    auto& loop = this->loop();
    int owner = 0, other = 0;
    int ran = 0, otherRan = 0;
    loop.post([&] { ++ran; }, &owner);
    loop.post([&] { ++otherRan; }, &other);
    loop.removePosted(&owner);
    // The second call is the marker: it was queued later, so once it has run, the first would have
    // run too had it not been removed.
    loop.waitWhileProcessing([&] { return otherRan == 1; }, 2s);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(otherRan, 1);

    std::atomic<int> result{-1};
    std::thread t([&] { result = loop.callAndWait([&] { ++ran; }, &owner) ? 1 : 0; });
    // The worker may not have queued its call at the first removal, so removal repeats until the
    // waiter is released. Nothing pumps the loop here, so the call cannot run; callAndWait returns
    // false and result goes from -1 to 0.
    while (result.load() == -1) {
        std::this_thread::sleep_for(2ms);
        loop.removePosted(&owner);
    }
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(ran, 0);
}

TYPED_TEST(MainLoopContract, TimersFireUntilStoppedAndSingleShotsOnce) {
    auto& loop = this->loop();
    int ticks = 0, once = 0;
    TimerId periodic = loop.startTimer(1ms, [&] { ++ticks; });
    loop.startTimer(
        1ms, [&] { ++once; }, true);
    EXPECT_TRUE(loop.waitWhileProcessing([&] { return ticks >= 3; }, 5s));
    loop.stopTimer(periodic);
    const int frozen = ticks;
    // A timer started after the stop fires; the stopped one, due as often, does not.
    bool later = false;
    loop.startTimer(
        1ms, [&] { later = true; }, true);
    EXPECT_TRUE(loop.waitWhileProcessing([&] { return later; }, 5s));
    EXPECT_EQ(ticks, frozen);
    // Checked last, after two further waits, so that a single shot that repeated would have had
    // time to count again.
    EXPECT_EQ(once, 1);
}

// A worker that posts without pause must not stall the window's timers: each pass runs only
// what was queued before it began.
TYPED_TEST(MainLoopContract, AFloodOfPostsDoesNotStarveATimer) {
    auto& loop = this->loop();
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0}, ran{0};
    std::thread flooder([&] {
        while (!stop.load()) {
            // Bounds the backlog: at a difference of 200 one more is posted, so at most 201 calls
            // are outstanding, just over 4 ms of work at 20 us each.
            if (posted.load() - ran.load() > 200) {
                std::this_thread::yield();
                continue;
            }
            ++posted;
            loop.post([&] {
                // Slower than the poster, so the queue never runs dry.
                auto until = std::chrono::steady_clock::now() + 20us;
                while (std::chrono::steady_clock::now() < until) {
                }
                ++ran;
            });
        }
    });
    int ticks = 0;
    const TimerId timer = loop.startTimer(10ms, [&] { ++ticks; });
    // The flood goes on until the timer has ticked as often; a starved timer never gets there.
    const bool ticked = loop.waitWhileProcessing([&] { return ticks >= 15; }, 60s);
    const int ticksDuringFlood = ticks;
    stop = true;
    // Only after the join is posted final. The drain below then empties the queue while the
    // counters that its calls refer to still exist.
    flooder.join();
    loop.stopTimer(timer);
    loop.waitWhileProcessing([&] { return ran.load() == posted.load(); }, 10s);
    EXPECT_TRUE(ticked) << ticksDuringFlood << " ticks; posted " << posted.load();
    EXPECT_EQ(ran.load(), posted.load());
}

TYPED_TEST(MainLoopContract, AThrowingCallIsReportedAndTheLoopGoesOn) {
    auto& loop = this->loop();
    std::vector<std::string> errors;
    MainLoop::setTaskErrorHandler([&](const std::string& what) { errors.push_back(what); });
    bool after = false;
    loop.post([] { throw std::runtime_error("posted call failed"); });
    loop.post([&] { after = true; });
    EXPECT_TRUE(loop.waitWhileProcessing([&] { return after; }, 2s));

    std::atomic<int> result{-1};
    // The exception goes to the handler and not to the worker, which just sees callAndWait return
    // false, stored as 0.
    std::thread t(
        [&] { result = loop.callAndWait([] { throw std::runtime_error("sync call failed"); }) ? 1 : 0; });
    EXPECT_TRUE(loop.waitWhileProcessing([&] { return result.load() != -1; }, 2s));
    t.join();
    EXPECT_EQ(result.load(), 0);

    int ticks = 0;
    TimerId timer = loop.startTimer(1ms, [&] {
        // Only the first tick throws, so reaching 3 shows that a failing timer stays scheduled.
        if (++ticks == 1) throw std::logic_error("timer failed");
    });
    EXPECT_TRUE(loop.waitWhileProcessing([&] { return ticks >= 3; }, 2s));
    loop.stopTimer(timer);

    bool later = false;
    std::thread([&] { loop.post([&] { later = true; }); }).join();
    EXPECT_TRUE(loop.waitWhileProcessing([&] { return later; }, 2s));
    // Comparing the whole list also proves that each failure was reported once, in the order it
    // happened.
    EXPECT_EQ(errors, (std::vector<std::string>{"posted call failed", "sync call failed", "timer failed"}));
}

TYPED_TEST(MainLoopContract, AWaitInsideAQueuedCallStillRunsTheWorkersCalls) {
    auto& loop = this->loop();
    bool innerDone = false;
    loop.post([&] {
        std::atomic<bool> workerDone{false};
        std::thread worker([&] {
            loop.callAndWait([] {});
            workerDone = true;
        });
        // The worker's callAndWait can finish only if this wait runs newly queued calls while the
        // outer one is still executing; otherwise it times out and innerDone stays false.
        innerDone = loop.waitWhileProcessing([&] { return workerDone.load(); }, 5s);
        worker.join();
    });
    // Not itself inside a wait: the queued call's wait is the only one.
    for (int i = 0; i < 100 && !innerDone; ++i) loop.processEvents(10ms);
    EXPECT_TRUE(innerDone);
}

TYPED_TEST(MainLoopContract, NestedWaitsAreRefusedAndWaitsTimeOut) {
    auto& loop = this->loop();
    bool inner = true, ran = false;
    // The predicate is already true, so false can only mean refusal, not a timeout. inner starts
    // as true so that a call that never ran would fail the test as well.
    loop.post([&] { inner = loop.waitWhileProcessing([] { return true; }, 10ms); });
    loop.post([&] { ran = true; });
    EXPECT_TRUE(loop.waitWhileProcessing([&] { return ran; }, 2s));
    EXPECT_FALSE(inner);
    EXPECT_FALSE(loop.waitWhileProcessing([] { return false; }, 15ms));
}

TYPED_TEST(MainLoopContract, TimersOffTheMainThreadAbort) {
    // The threadsafe style runs the death test in a freshly started process, instead of continuing
    // in a fork of one that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto& loop = this->loop();
    EXPECT_DEATH(std::thread([&] { loop.startTimer(1ms, [] {}); }).join(), "off the main thread");
}

}  // namespace
}  // namespace kes
