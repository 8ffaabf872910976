#pragma once
// The two bases of every batch job: TProcessingThread, a worker, and TProcessingPool, which
// creates the workers, starts them, counts items, measures speed and raises OnDone once
// when the last worker has ended.
//
// The pool lives on the main thread and needs a MainLoop: worker ends, the speed timer and
// the delayed start of the other workers all arrive through it. The pool owns its workers
// and joins them; a worker never frees itself. Workers that have ended are destroyed by a
// call posted to the main loop, so no worker object disappears while its own end handler
// is still running.
//
// OnDone may destroy the pool (the crawl's done handler does); after the handler returns the
// pool touches nothing of itself. Destroying the pool while workers still run stops them and
// waits for them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/event_shaper.h"
#include "foundation/log.h"
#include "platform/main_loop.h"

namespace kes {

class TProject;
class TProcessingPool;

class TProcessingThread : public TThreadWithLog {
public:
    TProcessingPool* Pool = nullptr;  // set by the pool, not owned
    TProject* Project = nullptr;      // not owned; read-only for the worker
    std::int16_t Number = 0;          // index in the active list when it was added
    // Set by the worker before its Execute returns because of an error; read on the main
    // thread after it has ended.
    std::string LastError;

    // On the main thread just before the worker starts, with Project set.
    virtual void PrepareProject() {}
};

// Creates a worker of the pool's class.
using TProcessingThreadClass = std::function<std::unique_ptr<TProcessingThread>()>;

template <class T>
TProcessingThreadClass ProcessingThreadClassOf() {
    return [] { return std::make_unique<T>(); };
}

class TProcessingPool : public TClassWithLog {
public:
    // requestDelayMs: the request delay of the settings at creation; a shaper spaces the
    // workers' requests only when it is above 0.
    explicit TProcessingPool(TProcessingThreadClass threadClass, std::int32_t requestDelayMs = 0);
    ~TProcessingPool() override;
    TProcessingPool(const TProcessingPool&) = delete;
    TProcessingPool& operator=(const TProcessingPool&) = delete;

    virtual void AddThreads(int count);
    virtual TProcessingThread* AddThread();
    virtual void DoDone();

    // processedBefore: what a resumed run has already done. It is counted in before any worker
    // runs, so a worker's first items are never overwritten.
    void Start(std::int32_t processedBefore = 0);
    // Asks every active worker to end, last to first; does not wait.
    void Stop();

    // Items taken. A worker that tracks its items in process begins one before it counts it
    // taken, and ends it once done.
    void IncItemsProcessed() { itemsProcessed_.fetch_add(1); }
    // An item handed back unprocessed (it waits to be taken again).
    void DecItemsProcessed() { itemsProcessed_.fetch_sub(1); }
    void BeginItemProcess() { itemsInProcess_.fetch_add(1); }
    void EndItemProcess() { itemsInProcess_.fetch_sub(1); }
    bool IsItemsInProcess() const { return itemsInProcess_.load(std::memory_order_relaxed) > 0; }
    std::int32_t ItemsProcessed() const { return itemsProcessed_.load(std::memory_order_relaxed); }
    // Items taken and done with: those still in a worker's hands (a page being fetched) are not.
    // Taken is read first, so an item between its two counts is never counted done.
    std::int32_t ItemsFinished() const {
        const std::int32_t taken = itemsProcessed_.load();
        return std::max(0, taken - itemsInProcess_.load());
    }
    void SetItemsProcessed(std::int32_t value) { itemsProcessed_.store(value, std::memory_order_relaxed); }

    // The active list's re-entrant monitor; hold it while walking the list.
    void LockActiveThreads() { activeMonitor_.lock(); }
    void UnLockActiveThreads() { activeMonitor_.unlock(); }
    int ActiveThreadsCount() const;
    // Throws std::out_of_range for an index outside the list.
    TProcessingThread* GetActiveThread(int index) const;

    std::uint32_t ElapsedTime() const;  // ms since Start, wrapping
    std::uint32_t ElapsedTimeSec() const;

    // The end handler of every worker; also called with nullptr by a pool that ends a job
    // without starting workers. Main thread.
    void ThreadTerminated(TProcessingThread* sender);

    // Main-thread state.
    bool IsWorking() const { return isWorking_; }
    double Speed() const { return speed_; }
    bool IsUseShaper() const { return shaper_ != nullptr; }
    TEventShaper* Shaper() const { return shaper_.get(); }

    std::function<void(TProcessingPool*)> OnDone;
    TProject* Project = nullptr;
    // How long the first worker runs alone before the others start.
    std::chrono::milliseconds FirstThreadLead{2000};
    static constexpr std::chrono::milliseconds kSpeedInterval{2000};

    // One speed measurement at the given tick; the speed timer calls it with the current tick.
    void SpeedTimerTick(std::uint32_t nowTick);

protected:
    // Asks every worker to end and joins them (for derived destructors, which must stop the
    // workers before the objects the workers use go away).
    void JoinWorkers();
    // Sets Project, prepares and starts one worker.
    void StartThread(TProcessingThread* thread);

private:
    struct Liveness {
        TProcessingPool* pool;
    };

    TProcessingThreadClass threadClass_;
    std::unique_ptr<TEventShaper> shaper_;
    std::shared_ptr<Liveness> alive_;

    mutable std::recursive_mutex activeMonitor_;
    std::vector<std::unique_ptr<TProcessingThread>> active_;

    std::atomic<std::int32_t> itemsProcessed_{0};
    std::atomic<std::int32_t> itemsInProcess_{0};

    bool isWorking_ = false;
    bool doneRaised_ = false;
    double speed_ = 0.0;
    std::uint32_t startTick_ = 0;
    std::uint32_t speedIntervalStart_ = 0;
    std::int32_t prevTickItems_ = 0;
    TimerId speedTimer_ = 0;
    TimerId leadTimer_ = 0;
};

}  // namespace kes
