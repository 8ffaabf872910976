#pragma once
// A manual-reset event: Set wakes every waiter and stays set until Reset. Setting a set event
// or resetting a reset one takes no lock: the queue does both for every link.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kes {

class TLightweightEvent {
public:
    void SetEvent() {
        if (set_.load()) return;
        std::lock_guard g(m_);
        set_ = true;
        cv_.notify_all();
    }
    void ResetEvent() {
        if (!set_.load()) return;
        std::lock_guard g(m_);
        set_ = false;
    }
    bool IsSet() const { return set_.load(); }
    // True when the event was set within the time-out.
    bool WaitFor(std::chrono::milliseconds timeout) {
        if (set_.load()) return true;
        std::unique_lock g(m_);
        return cv_.wait_for(g, timeout, [this] { return set_.load(); });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    // Written under m_, so a waiter cannot miss a set between its test and its wait.
    std::atomic<bool> set_{false};
};

}  // namespace kes
