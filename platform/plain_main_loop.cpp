/*
 * Runs queued calls and timers on the thread that created the loop. Other threads append numbered
 * items under one mutex and wake the loop through a condition variable; processEvents takes them
 * out one by one, runs them and then fires due timers. A synchronous caller blocks on a SyncState
 * of its own, which is finished when its call has run, was removed or was dropped by shutdown.
 * Tasks run and states are finished with the queue mutex released, so a task may post, remove
 * calls or change timers.
 */
#include "platform/plain_main_loop.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kes {

PlainMainLoop::PlainMainLoop() : mainThread_(std::this_thread::get_id()) {}

PlainMainLoop::~PlainMainLoop() {
    shutdown();
}

void PlainMainLoop::post(Task task, const void* owner) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Item{std::move(task), owner, nextSeq_++, nullptr});
    }
    cv_.notify_all();
}

std::size_t PlainMainLoop::postedCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void PlainMainLoop::removePosted(const void* owner) {
    // Null is the tag of calls posted without an owner, so it must not match them all.
    if (!owner) return;
    std::vector<std::shared_ptr<SyncState>> released;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(queue_, [&](const Item& i) {
            if (i.owner != owner) return false;
            if (i.sync) released.push_back(i.sync);
            return true;
        });
    }
    // Callers whose calls were removed would otherwise block for good. A call already taken from
    // the queue is not affected by the removal.
    for (auto& s : released) s->finish(false);
}

void PlainMainLoop::SyncState::finish(bool didRun) {
    std::lock_guard l(m);
    ran = didRun;
    done = true;
    cv.notify_all();
}

bool PlainMainLoop::callAndWait(Task task, const void* owner) {
    if (isMainThread()) {
        task();
        return true;
    }
    auto state = std::make_shared<SyncState>();
    {
        std::lock_guard lock(mutex_);
        // Tested under the same lock as the push: the call is either refused here or is in the
        // queue, where shutdown finds it and releases its caller.
        if (shutdown_) return false;
        queue_.push_back(Item{std::move(task), owner, nextSeq_++, state});
    }
    cv_.notify_all();
    std::unique_lock l(state->m);
    // The predicate covers a finish that comes before this wait starts, as well as spurious
    // wake-ups.
    state->cv.wait(l, [&] { return state->done; });
    return state->ran;
}

bool PlainMainLoop::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

TimerId PlainMainLoop::startTimer(std::chrono::milliseconds interval, Task task, bool singleShot) {
    requireMainThread("MainLoop::startTimer");
    std::lock_guard lock(mutex_);
    TimerId id = nextTimer_++;
    timers_[id] = Timer{std::chrono::steady_clock::now() + interval, interval, std::move(task), singleShot};
    cv_.notify_all();
    return id;
}

void PlainMainLoop::stopTimer(TimerId id) {
    requireMainThread("MainLoop::stopTimer");
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

bool PlainMainLoop::runDueTimers() {
    // Each timer fires at most once per pass; a periodic one is rescheduled from now.
    std::vector<TimerId> due;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, t] : timers_)
            if (t.due <= now) due.push_back(id);
    }
    // Only ids were collected, and each is looked up again, because a task may start or stop
    // timers while the lock is released.
    for (TimerId id : due) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            auto it = timers_.find(id);
            if (it == timers_.end()) continue;  // stopped by an earlier timer of this pass
            // A copy, so a timer that stops itself does not destroy the function that is running.
            task = it->second.task;
            // A one-shot timer is erased before its task runs. For a periodic one, missed ticks
            // are not made up: a 100 ms timer due at 1000 and served at 1250 is next due at 1350.
            // The 1 ms minimum keeps a zero interval from being due again at once.
            if (it->second.singleShot)
                timers_.erase(it);
            else
                it->second.due = now + std::max(it->second.interval, std::chrono::milliseconds(1));
        }
        runGuarded(task);
    }
    return !due.empty();
}

void PlainMainLoop::processEvents(std::chrono::milliseconds maxWait) {
    {
        std::unique_lock lock(mutex_);
        if (queue_.empty() && maxWait.count() > 0) {
            auto until = std::chrono::steady_clock::now() + maxWait;
            // Shortens the wait to the earliest timer: with maxWait 50 ms and a timer due in 20
            // ms, it sleeps 20 ms at most.
            for (auto& [id, t] : timers_)
                if (t.due < until) until = t.due;
            cv_.wait_until(lock, until, [&] { return !queue_.empty() || quit_; });
        }
    }
    // Run only what was queued before this pass started, so a call that posts again
    // cannot starve timers.
    std::uint64_t limit;
    {
        std::lock_guard lock(mutex_);
        // Sequence numbers rise in queue order, so if the next one is 8, this pass stops after
        // item 7.
        limit = nextSeq_;
    }
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            // The emptiness test is repeated for each item, because a task may process events
            // itself or remove calls and so empty the queue.
            if (queue_.empty() || queue_.front().seq >= limit) break;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        const bool ok = runGuarded(item.task);
        // Finished only after the task has run, so the waiting caller can rely on its effects;
        // false means that it threw.
        if (item.sync) item.sync->finish(ok);
    }
    runDueTimers();
}

void PlainMainLoop::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (quit_) {
                // Clearing the flag lets run() be called again. A quit() made before run() makes
                // it return at once.
                quit_ = false;
                return;
            }
        }
        processEvents(std::chrono::milliseconds(50));
    }
}

void PlainMainLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
}

void PlainMainLoop::shutdown() {
    std::deque<Item> dropped;
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        // Emptied under the lock that sets shutdown_, so no synchronous call can slip in between.
        // Plain posted calls are discarded without running, and a second shutdown, as from the
        // destructor, finds nothing left to release.
        dropped.swap(queue_);
    }
    cv_.notify_all();
    for (auto& i : dropped)
        if (i.sync) i.sync->finish(false);
}

}  // namespace kes
