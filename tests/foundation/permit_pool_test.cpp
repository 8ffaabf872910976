#include "foundation/permit_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kes {
namespace {

// Many more threads than permits: never more holders than permits, everybody gets through,
// and the pool ends as it began.
TEST(PermitPoolTest, BoundsHoldersAndLetsEveryoneThrough) {
    constexpr int kPermits = 4, kThreads = 40, kRounds = 200;
    TPermitPool pool(kPermits);
    std::atomic<int> holders{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                TPermit p(pool);
                ASSERT_TRUE(p.Held());
                const int now = holders.fetch_add(1) + 1;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                if (r % 16 == 0) std::this_thread::yield();
                holders.fetch_sub(1);
                done.fetch_add(1);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(most.load(), kPermits);
    EXPECT_EQ(done.load(), kThreads * kRounds);
    EXPECT_EQ(pool.Available(), kPermits);
    EXPECT_EQ(pool.Waiting(), 0);
}

// A waiter sleeps until a permit is released and then takes exactly that one.
TEST(PermitPoolTest, ReleaseHandsThePermitToOneWaiter) {
    TPermitPool pool(1);
    pool.acquire();
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            pool.acquire();
            through.fetch_add(1);
        });
    while (pool.Waiting() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(through.load(), 0);
    pool.release();
    while (through.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(through.load(), 1);
    EXPECT_EQ(pool.Waiting(), 2);
    pool.release();
    pool.release();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(through.load(), 3);
    EXPECT_EQ(pool.Available(), 0);
}

// The thread that began waiting last gets the next permit, so the threads at the bottom of the
// stack stay asleep while the others keep the permits busy.
TEST(PermitPoolTest, ReleaseWakesTheLatestWaiterFirst) {
    TPermitPool pool(1);
    ASSERT_TRUE(pool.acquire());
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            ASSERT_TRUE(pool.acquire());
            {
                std::lock_guard g(m);
                order.push_back(i);
            }
            pool.release();
        });
        while (pool.Waiting() < i + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pool.release();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(pool.Available(), 1);
}

// Close lets every sleeper go without a permit, refuses later callers, and a permit released
// afterwards goes back to the pool instead of to a waiter that has left.
TEST(PermitPoolTest, CloseEndsEveryWait) {
    TPermitPool pool(1);
    ASSERT_TRUE(pool.acquire());
    std::atomic<int> refused{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            TPermit p(pool);
            if (!p.Held()) refused.fetch_add(1);
        });
    while (pool.Waiting() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.Close();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(refused.load(), 4);
    EXPECT_EQ(pool.Waiting(), 0);
    EXPECT_FALSE(pool.acquire());
    pool.release();
    EXPECT_EQ(pool.Available(), 1);
}

}  // namespace
}  // namespace kes
