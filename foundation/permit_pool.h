#pragma once
// A counting semaphore whose waiters sleep: nobody spins or yields while waiting
// (std::counting_semaphore spins and yields first, which costs dozens of waiting threads real
// CPU time). A release hands its permit straight to the thread that began waiting last and
// wakes only that one: its caches are the warmest, and the threads at the bottom of the stack
// stay asleep for as long as the others keep the permits busy.
//
// Close() ends every wait: waiters and later callers of acquire() get false and no permit.
#include <condition_variable>
#include <mutex>

namespace kes {

class TPermitPool {
public:
    explicit TPermitPool(int permits) : free_(permits) {}
    TPermitPool(const TPermitPool&) = delete;
    TPermitPool& operator=(const TPermitPool&) = delete;

    // True with a permit; false once the pool is closed.
    bool acquire() {
        std::unique_lock g(m_);
        if (closed_) return false;
        if (free_ > 0) {
            --free_;
            return true;
        }
        TWaiter self;
        self.next = top_;
        top_ = &self;
        ++waiting_;
        while (!self.granted && !closed_) self.cv.wait(g);
        return self.granted;  // not granted: closed, and Close() took it off the stack
    }
    void release() {
        std::lock_guard g(m_);
        if (TWaiter* w = top_) {
            top_ = w->next;
            --waiting_;
            w->granted = true;
            // Under the lock: once it is released the waiter may return and its node is gone.
            w->cv.notify_one();
            return;
        }
        ++free_;
    }
    void Close() {
        std::lock_guard g(m_);
        closed_ = true;
        for (TWaiter* w = top_; w; w = w->next) w->cv.notify_one();
        top_ = nullptr;
        waiting_ = 0;
    }
    int Available() const {
        std::lock_guard g(m_);
        return free_;
    }
    int Waiting() const {
        std::lock_guard g(m_);
        return waiting_;
    }

private:
    struct TWaiter {
        std::condition_variable cv;
        TWaiter* next = nullptr;
        bool granted = false;
    };

    mutable std::mutex m_;
    TWaiter* top_ = nullptr;  // the latest waiter; each points to the one before it
    int free_;
    int waiting_ = 0;
    bool closed_ = false;
};

// Holds one permit for its lifetime (or none, when the pool was closed: Held() tells).
class TPermit {
public:
    explicit TPermit(TPermitPool& pool) : pool_(pool), held_(pool_.acquire()) {}
    ~TPermit() {
        if (held_) pool_.release();
    }
    TPermit(const TPermit&) = delete;
    TPermit& operator=(const TPermit&) = delete;
    bool Held() const { return held_; }

private:
    TPermitPool& pool_;
    bool held_;
};

}  // namespace kes
