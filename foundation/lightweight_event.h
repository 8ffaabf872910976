#pragma once
// A manual-reset event: Set wakes every waiter and stays set until Reset.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kes {

class TLightweightEvent {
public:
    void SetEvent() {
        std::lock_guard g(m_);
        set_ = true;
        cv_.notify_all();
    }
    void ResetEvent() {
        std::lock_guard g(m_);
        set_ = false;
    }
    bool IsSet() const {
        std::lock_guard g(m_);
        return set_;
    }
    // True when the event was set within the time-out.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock g(m_);
        return cv_.wait_for(g, timeout, [this] { return set_; });
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace kes
