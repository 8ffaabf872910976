/*
 * Runs queued destroy calls one after another on a single background thread, which the first Add
 * starts. Add returns a ticket, the running count added_, and Run counts completed calls in
 * finished_, so a ticket is done once finished_ reaches it. One mutex guards the queue, both
 * counters and stop_, and it is released while a call runs.
 */
#include "foundation/disposer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/main_loop.h"

namespace kes {

namespace {

class TDisposer {
public:
    ~TDisposer() {
        {
            std::lock_guard g(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // Run returns only on an empty queue, so this join waits until the calls still queued have
        // run.
        if (thread_.joinable()) thread_.join();
    }

    std::uint64_t Add(std::function<void()> destroy) {
        std::lock_guard g(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        queue_.push_back(std::move(destroy));
        wake_.notify_all();
        return ++added_;
    }

    void WaitFor(std::uint64_t ticket) {
        std::unique_lock g(mutex_);
        // A call running on the disposer's own thread is not counted yet: during the third call
        // finished_ is 2, and waiting there for ticket 3 would never end.
        if (std::this_thread::get_id() == thread_.get_id()) return;
        done_.wait(g, [&] { return finished_ >= ticket; });
    }

    std::uint64_t Added() {
        std::lock_guard g(mutex_);
        return added_;
    }

private:
    void Run() {
        std::unique_lock g(mutex_);
        for (;;) {
            wake_.wait(g, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything handed over is gone
            std::function<void()> destroy = std::move(queue_.front());
            queue_.pop_front();
            g.unlock();
            try {
                destroy();
            } catch (...) {
                // A destructor that throws loses only its own object.
            }
            // Destroys the captures before the call is counted and while the mutex is free, so
            // WaitFor covers them too and their destructors may call Add.
            destroy = nullptr;
            g.lock();
            ++finished_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::function<void()>> queue_;
    std::uint64_t added_ = 0, finished_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

TDisposer& Disposer() {
    static TDisposer d;
    return d;
}

}  // namespace

void DisposeApart(std::function<void()> destroy) {
    if (destroy) Disposer().Add(std::move(destroy));
}

void PostToMainLoop(std::function<void()> call) {
    // Without a main loop the call runs at once, on the caller's thread.
    if (MainLoop::hasInstance())
        MainLoop::instance().post(std::move(call));
    else
        call();
}

void WaitForDisposals() {
    TDisposer& d = Disposer();
    d.WaitFor(d.Added());
}

void AfterDisposals(std::function<void()> then, const void* owner) {
    // A marker in the queue: when the disposer reaches it, all before it is gone.
    Disposer().Add([then = std::move(then), owner]() mutable {
        if (MainLoop::hasInstance()) MainLoop::instance().post(std::move(then), owner);
    });
}

}  // namespace kes
