#include "foundation/permit_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace kes
