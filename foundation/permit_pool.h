#pragma once
// A counting semaphore whose waiters sleep: a release wakes exactly one of them, and nobody
// spins or yields while waiting (std::counting_semaphore spins and yields first, which costs
// dozens of waiting threads real CPU time).
#include <condition_variable>
#include <mutex>

namespace kes {

class TPermitPool {
public:
    explicit TPermitPool(int permits) : free_(permits) {}
    TPermitPool(const TPermitPool&) = delete;
    TPermitPool& operator=(const TPermitPool&) = delete;

    void acquire() {
        std::unique_lock g(m_);
        if (free_ == 0) {
            ++waiting_;
            cv_.wait(g, [this] { return free_ > 0; });
            --waiting_;
        }
        --free_;
    }
    void release() {
        bool wake = false;
        {
            std::lock_guard g(m_);
            ++free_;
            wake = waiting_ > 0;
        }
        if (wake) cv_.notify_one();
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
    mutable std::mutex m_;
    std::condition_variable cv_;
    int free_;
    int waiting_ = 0;
};

// Holds one permit for its lifetime.
class TPermit {
public:
    explicit TPermit(TPermitPool& pool) : pool_(pool) { pool_.acquire(); }
    ~TPermit() { pool_.release(); }
    TPermit(const TPermit&) = delete;
    TPermit& operator=(const TPermit&) = delete;

private:
    TPermitPool& pool_;
};

}  // namespace kes
