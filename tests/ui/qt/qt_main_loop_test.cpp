/*
 * Drives the Qt loop on its own through ordered delivery, removal by owner, and timers. Each test
 * first makes sure the shared application exists, then builds a local loop on its own thread and
 * pumps it there, while worker threads only post or block in callAndWait. Results are therefore
 * collected in plain locals, and atomics carry only what a worker reports back.
 */
#include "ui/qt/qt_main_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>
#include <vector>

#include "support/qt_test_app.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

QCoreApplication& app() {
    return test::QtTestApp();
}

TEST(QtMainLoop, PostedAndSynchronousCallsRunInOrderOnTheGuiThread) {
    app();
    QtMainLoop loop;
    std::vector<int> seen;
    std::atomic<bool> done{false};
    bool onMain = true;
    std::thread t([&] {
        loop.post([&] { seen.push_back(1); });
        loop.callAndWait([&] {
            onMain = onMain && loop.isMainThread();
            seen.push_back(2);
        });
        loop.post([&] { seen.push_back(3); });
        done = true;
    });
    ASSERT_TRUE(loop.waitWhileProcessing([&] { return done.load() && seen.size() == 3; }, 5s));
    t.join();
    EXPECT_TRUE(onMain);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(QtMainLoop, RemovedCallsNeverRunAndReleaseWaiters) {
    app();
    QtMainLoop loop;
    int owner = 0;
    int ran = 0;
    loop.post([&] { ++ran; }, &owner);
    loop.removePosted(&owner);
    loop.processEvents(10ms);
    EXPECT_EQ(ran, 0);

    std::atomic<int> result{-1};
    std::thread t([&] { result = loop.callAndWait([&] { ++ran; }, &owner) ? 1 : 0; });
    // Removal comes before the check, so each round can release a call queued during the sleep;
    // the loop ends once the worker has stored its result.
    while (true) {
        std::this_thread::sleep_for(5ms);
        loop.removePosted(&owner);
        if (result.load() != -1) break;
    }
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(ran, 0);
}

TEST(QtMainLoop, TimersFire) {
    app();
    QtMainLoop loop;
    int ticks = 0;
    TimerId id = loop.startTimer(1ms, [&] { ++ticks; });
    EXPECT_TRUE(loop.waitWhileProcessing([&] { return ticks >= 3; }, 5s));
    loop.stopTimer(id);
    int once = 0;
    loop.startTimer(
        1ms, [&] { ++once; }, true);
    // The predicate is never true, so this pumps for the full 30 ms, long enough for a repeating 1
    // ms timer to push once past 1.
    loop.waitWhileProcessing([] { return false; }, 30ms);
    EXPECT_EQ(once, 1);
}

}  // namespace
}  // namespace kes
