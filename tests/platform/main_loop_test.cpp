/*
 * Checks a main loop that takes calls from other threads and runs them when its own thread pumps
 * it with processEvents or waitWhileProcessing. callAndWait holds the calling thread until its
 * call has run or the loop is shut down. Timers fire during the same pumping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/plain_main_loop.h"

using namespace std::chrono_literals;

namespace kes {

TEST(PlainMainLoop, RunsPostedCallsInOrderAcrossThreads) {
    PlainMainLoop loop;
    std::vector<int> seen;
    std::thread a([&] {
        for (int i = 0; i < 100; ++i) loop.post([&seen, i] { seen.push_back(i); });
    });
    // Joining first puts all hundred posts ahead of the 1000 below. The vector needs no lock, as
    // the calls run on this thread in processEvents.
    a.join();
    loop.post([&] { seen.push_back(1000); });
    loop.processEvents();
    ASSERT_EQ(seen.size(), 101u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(seen.back(), 1000);
}

TEST(PlainMainLoop, RemovePostedDropsOnlyThatOwnersCalls) {
    PlainMainLoop loop;
    int a = 0, b = 0;
    int ownerA, ownerB;
    loop.post([&] { ++a; }, &ownerA);
    loop.post([&] { ++b; }, &ownerB);
    loop.removePosted(&ownerA);
    loop.processEvents();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(PlainMainLoop, CallAndWaitInterleavesWithPostedCallsInOrder) {
    PlainMainLoop loop;
    std::vector<int> seen;
    std::atomic<bool> finished{false};
    std::thread t([&] {
        loop.post([&] { seen.push_back(1); });
        loop.callAndWait([&] { seen.push_back(2); });
        finished = true;
    });
    // Pumping has to come before the join: t sits in callAndWait until this thread runs its call,
    // so joining first would deadlock.
    EXPECT_TRUE(loop.waitWhileProcessing([&] { return finished.load(); }, 5s));
    t.join();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(PlainMainLoop, CallAndWaitOnMainThreadRunsAtOnce) {
    PlainMainLoop loop;
    int x = 0;
    // Queueing the call and waiting would never end here, because this thread is the one that
    // empties the queue.
    EXPECT_TRUE(loop.callAndWait([&] { x = 7; }));
    EXPECT_EQ(x, 7);
}

TEST(PlainMainLoop, ShutdownReleasesWaitingCallers) {
    auto loop = std::make_unique<PlainMainLoop>();
    std::atomic<int> result{-1};
    std::thread t([&] { result = loop->callAndWait([] {}) ? 1 : 0; });
    // Gives t time to enter callAndWait. Nothing pumps the loop, so only shutdown can release it,
    // with false.
    std::this_thread::sleep_for(20ms);
    loop->shutdown();
    t.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(PlainMainLoop, TimersFireAndStop) {
    PlainMainLoop loop;
    int ticks = 0, once = 0;
    TimerId periodic = loop.startTimer(1ms, [&] { ++ticks; });
    loop.startTimer(
        1ms, [&] { ++once; }, true);
    loop.waitWhileProcessing([&] { return ticks >= 3; }, 5s);
    loop.stopTimer(periodic);
    int frozen = ticks;
    loop.waitWhileProcessing([] { return false; }, 20ms);
    EXPECT_EQ(ticks, frozen);
    EXPECT_EQ(once, 1);
}

TEST(PlainMainLoop, NestedWaitIsRefused) {
    PlainMainLoop loop;
    bool inner = true;
    // The inner condition is already true, so a nested wait that was let through would return true
    // and leave inner set.
    loop.post([&] { inner = loop.waitWhileProcessing([] { return true; }, 10ms); });
    bool ran = false;
    loop.post([&] { ran = true; });
    loop.waitWhileProcessing([&] { return ran; }, 1s);
    EXPECT_FALSE(inner);
}

TEST(PlainMainLoop, WaitTimesOut) {
    PlainMainLoop loop;
    EXPECT_FALSE(loop.waitWhileProcessing([] { return false; }, 15ms));
}

}  // namespace kes
