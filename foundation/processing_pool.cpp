#include "foundation/processing_pool.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "foundation/disposer.h"
#include "foundation/precise_clock.h"

namespace kes {

TProcessingPool::TProcessingPool(TProcessingThreadClass threadClass, std::int32_t requestDelayMs)
    : threadClass_(std::move(threadClass)), alive_(std::make_shared<Liveness>(Liveness{this})) {
    if (requestDelayMs > 0) shaper_ = std::make_unique<TEventShaper>(requestDelayMs);
}

TProcessingPool::~TProcessingPool() {
    alive_->pool = nullptr;  // end handlers still queued now find no pool
    if (MainLoop::hasInstance()) {
        auto& loop = MainLoop::instance();
        if (speedTimer_) loop.stopTimer(speedTimer_);
        if (leadTimer_) loop.stopTimer(leadTimer_);
        loop.removePosted(this);
    }
    JoinWorkers();
}

void TProcessingPool::JoinWorkers() {
    Stop();
    // Each worker's destructor joins it and drops its queued calls (log lines, end handler).
    std::vector<std::unique_ptr<TProcessingThread>> left;
    {
        std::lock_guard lock(activeMonitor_);
        left.swap(active_);
    }
    for (auto& t : left) {
        t->Terminate();
        t->WaitFor();
    }
    left.clear();
}

void TProcessingPool::AddThreads(int count) {
    for (int i = 0; i < count; ++i) AddThread();
}

TProcessingThread* TProcessingPool::AddThread() {
    auto thread = threadClass_();
    if (!thread) throw std::logic_error("TProcessingPool: the thread class made no thread");
    thread->Pool = this;
    thread->Project = Project;
    thread->OnLogMessage = OnLogMessage;
    thread->OnTerminate = [alive = alive_](TThread* t) {
        if (alive->pool) alive->pool->ThreadTerminated(static_cast<TProcessingThread*>(t));
    };
    std::lock_guard lock(activeMonitor_);
    thread->Number = static_cast<std::int16_t>(active_.size());
    active_.push_back(std::move(thread));
    return active_.back().get();
}

void TProcessingPool::DoDone() {
    // A copy: the handler may destroy the pool, and with it OnDone, while it runs.
    if (auto handler = OnDone) handler(this);
}

void TProcessingPool::StartThread(TProcessingThread* thread) {
    thread->Project = Project;
    thread->PrepareProject();
    thread->Start();
}

void TProcessingPool::Start(std::int32_t processedBefore) {
    if (isWorking_) throw std::logic_error("TProcessingPool::Start while working");
    auto& loop = MainLoop::instance();
    startTick_ = GetTickCount32();
    prevTickItems_ = 0;
    SetItemsProcessed(processedBefore);
    isWorking_ = true;
    doneRaised_ = false;

    // The first worker runs alone for a while (it meets the site first); the others start
    // from a main-loop timer instead of a sleep, so the UI keeps running. They cannot end
    // before they start, so the pointers stay valid until the timer fires or the pool goes.
    std::vector<TProcessingThread*> rest;
    TProcessingThread* first = nullptr;
    {
        std::lock_guard lock(activeMonitor_);
        for (auto& t : active_) {
            if (t->Started()) continue;
            if (!first)
                first = t.get();
            else
                rest.push_back(t.get());
        }
    }
    if (first) StartThread(first);
    if (!rest.empty()) {
        if (leadTimer_) loop.stopTimer(leadTimer_);
        leadTimer_ = loop.startTimer(
            FirstThreadLead,
            [this, rest = std::move(rest)] {
                leadTimer_ = 0;
                for (auto* t : rest) StartThread(t);
            },
            true);
    }

    speedIntervalStart_ = GetTickCount32();
    if (!speedTimer_)
        speedTimer_ = loop.startTimer(kSpeedInterval, [this] { SpeedTimerTick(GetTickCount32()); });
}

void TProcessingPool::Stop() {
    std::lock_guard lock(activeMonitor_);
    for (auto it = active_.rbegin(); it != active_.rend(); ++it) (*it)->Terminate();
}

int TProcessingPool::ActiveThreadsCount() const {
    std::lock_guard lock(activeMonitor_);
    return static_cast<int>(active_.size());
}

TProcessingThread* TProcessingPool::GetActiveThread(int index) const {
    std::lock_guard lock(activeMonitor_);
    if (index < 0 || static_cast<std::size_t>(index) >= active_.size())
        throw std::out_of_range("TProcessingPool::GetActiveThread: index " + std::to_string(index));
    return active_[static_cast<std::size_t>(index)].get();
}

std::uint32_t TProcessingPool::ElapsedTime() const {
    return GetTickCount32() - startTick_;
}

std::uint32_t TProcessingPool::ElapsedTimeSec() const {
    return static_cast<std::uint32_t>(std::lround(ElapsedTime() / 1000.0));
}

void TProcessingPool::SpeedTimerTick(std::uint32_t nowTick) {
    const std::int32_t previous = prevTickItems_;
    const std::int32_t current = ItemsProcessed();
    prevTickItems_ = current;
    const std::uint32_t elapsed = nowTick - speedIntervalStart_;
    speedIntervalStart_ = nowTick;
    speed_ = elapsed == 0 ? 0.0 : static_cast<double>(current - previous) * 1000.0 / elapsed;
}

void TProcessingPool::ThreadTerminated(TProcessingThread* sender) {
    std::size_t left = 0;
    if (sender) {
        if (!sender->LastError.empty()) LogMessage(Lvl_Error, sender->LastError);
        std::unique_ptr<TProcessingThread> ended;
        {
            std::lock_guard lock(activeMonitor_);
            auto it =
                std::find_if(active_.begin(), active_.end(), [&](auto& p) { return p.get() == sender; });
            if (it != active_.end()) {
                ended = std::move(*it);
                active_.erase(it);
            }
            left = active_.size();
        }
        // This runs inside the worker's own end handler: it is joined and destroyed apart.
        DisposeAfterThisCall(std::move(ended));
    }
    // All end handlers run on the main thread one after another, so exactly one of them sees
    // the list empty; the flag also covers a call without a worker after the last one ended.
    if (left != 0 || doneRaised_) return;
    doneRaised_ = true;
    auto alive = alive_;
    DoDone();
    if (!alive->pool) return;  // the done handler destroyed the pool
    isWorking_ = false;
}

}  // namespace kes
