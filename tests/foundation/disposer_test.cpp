// Teardown handed over by the main thread: done elsewhere, in order, and told back.
#include "foundation/disposer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/test_main_loop.h"

namespace kes {
namespace {

// Records the thread and the order of its destruction; may be held up until released.
struct TSlowToGo {
    TSlowToGo(std::vector<int>* o, std::mutex* mu, int i, std::shared_future<void> r,
              std::thread::id* on = nullptr)
        : order(o), m(mu), id(i), release(std::move(r)), destroyedOn(on) {}
    TSlowToGo(const TSlowToGo&) = delete;
    std::vector<int>* order;
    std::mutex* m;
    int id;
    std::shared_future<void> release;
    std::thread::id* destroyedOn = nullptr;
    ~TSlowToGo() {
        release.wait();
        std::lock_guard g(*m);
        order->push_back(id);
        if (destroyedOn) *destroyedOn = std::this_thread::get_id();
    }
};

TEST(Disposer, DestroysApartInOrderAndTellsTheMainLoopAfterwards) {
    test::ScopedMainLoop loop;
    std::vector<int> order;
    std::mutex m;
    std::promise<void> gate;
    const std::shared_future<void> release = gate.get_future().share();
    std::promise<void> open;
    open.set_value();
    std::thread::id destroyedOn;

    // The first one waits (as a destructor waiting for the database lock would); the caller
    // does not.
    DisposeApart(std::make_unique<TSlowToGo>(&order, &m, 1, release, &destroyedOn));
    DisposeApart(std::make_unique<TSlowToGo>(&order, &m, 2, open.get_future().share()));
    bool told = false;
    AfterDisposals([&] { told = true; });
    for (int i = 0; i < 20; ++i) loop.loop().processEvents(std::chrono::milliseconds(5));
    EXPECT_FALSE(told);
    {
        std::lock_guard g(m);
        EXPECT_TRUE(order.empty());
    }

    gate.set_value();
    WaitForDisposals();
    {
        std::lock_guard g(m);
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
    }
    EXPECT_NE(destroyedOn, std::this_thread::get_id());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!told && std::chrono::steady_clock::now() < until)
        loop.loop().processEvents(std::chrono::milliseconds(5));
    EXPECT_TRUE(told);
}

// Handed over is handed over: the caller keeps no share of the object, so it is never the last
// owner, also when the disposer's thread reaches the object before the call has returned.
TEST(Disposer, AnObjectHandedOverIsNeverDestroyedByTheCaller) {
    struct TNoted {
        std::atomic<int>* onCaller;
        std::thread::id caller;
        ~TNoted() {
            if (std::this_thread::get_id() == caller) ++*onCaller;
        }
    };
    std::atomic<int> onCaller{0};
    // The disposer is kept running, so it takes each object as soon as it is queued.
    for (int i = 0; i < 20000; ++i) {
        DisposeApart([] {});
        DisposeApart(std::unique_ptr<TNoted>(new TNoted{&onCaller, std::this_thread::get_id()}));
    }
    WaitForDisposals();
    EXPECT_EQ(onCaller.load(), 0);
}

// A destructor that itself waits for what was handed over before (a pool waiting for its
// threads) does not wait for itself.
TEST(Disposer, WaitingFromTheDisposersOwnThreadReturns) {
    std::atomic<bool> done{false};
    DisposeApart([&] {
        WaitForDisposals();
        done = true;
    });
    WaitForDisposals();
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace kes
