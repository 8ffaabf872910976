#include "ui/qt/qt_main_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <utility>

namespace kes {

struct QtMainLoop::Call {
    Task task;
    const void* owner;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
    bool sync = false;
    std::uint64_t seq = 0;
    void finish(bool didRun) {
        std::lock_guard l(m);
        ran = didRun;
        done = true;
        cv.notify_all();
    }
};

QtMainLoop::QtMainLoop(QObject* parent) : QObject(parent) {}

QtMainLoop::~QtMainLoop() {
    shutdown();
}

void QtMainLoop::post(Task task, const void* owner) {
    auto call = std::make_shared<Call>();
    call->task = std::move(task);
    call->owner = owner;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (shutdown_) return;
        call->seq = nextSeq_++;
        queue_.push_back(call);
        first = !std::exchange(scheduled_, true);
    }
    if (first) schedule();
}

void QtMainLoop::schedule() {
    QMetaObject::invokeMethod(
        this, [this] { runQueued(); }, Qt::QueuedConnection);
}

void QtMainLoop::removePosted(const void* owner) {
    if (!owner) return;
    std::vector<std::shared_ptr<Call>> removed;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(queue_, [&](const std::shared_ptr<Call>& c) {
            if (c->owner != owner) return false;
            removed.push_back(c);
            return true;
        });
    }
    for (auto& c : removed) c->finish(false);
}

void QtMainLoop::runQueued() {
    if (runPass()) schedule();
}

bool QtMainLoop::runPass(int* ran) {
    // One call at a time, so a call that destroys an owner removes that owner's later calls.
    // Only what was queued before this pass runs now; the rest waits for the next pass.
    std::uint64_t limit;
    {
        std::lock_guard lock(mutex_);
        limit = nextSeq_;
    }
    for (;;) {
        std::shared_ptr<Call> c;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                scheduled_ = false;
                return false;
            }
            if (queue_.front()->seq >= limit) return true;
            c = queue_.front();
            queue_.pop_front();
        }
        c->finish(runGuarded(c->task));
        if (ran) ++*ran;
    }
}

bool QtMainLoop::callAndWait(Task task, const void* owner) {
    if (isMainThread()) {
        task();
        return true;
    }
    auto call = std::make_shared<Call>();
    call->task = std::move(task);
    call->owner = owner;
    call->sync = true;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (shutdown_) return false;
        call->seq = nextSeq_++;
        queue_.push_back(call);
        first = !std::exchange(scheduled_, true);
    }
    if (first) schedule();
    std::unique_lock l(call->m);
    call->cv.wait(l, [&] { return call->done; });
    return call->ran;
}

bool QtMainLoop::isMainThread() const {
    return QThread::currentThread() == thread();
}

TimerId QtMainLoop::startTimer(std::chrono::milliseconds interval, Task task, bool singleShot) {
    requireMainThread("MainLoop::startTimer");
    auto* timer = new QTimer(this);
    timer->setInterval(int(interval.count()));
    timer->setSingleShot(singleShot);
    TimerId id = nextTimer_++;
    timers_[id] = timer;
    connect(timer, &QTimer::timeout, this, [this, id, task = std::move(task), singleShot] {
        if (singleShot) {
            auto it = timers_.find(id);
            if (it != timers_.end()) {
                it->second->deleteLater();
                timers_.erase(it);
            }
        }
        runGuarded(task);
    });
    timer->start();
    return id;
}

void QtMainLoop::stopTimer(TimerId id) {
    requireMainThread("MainLoop::stopTimer");
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

void QtMainLoop::processEvents(std::chrono::milliseconds maxWait) {
    // Waits on the main thread take no user input, so a click cannot re-enter the work that
    // is being waited for; the input is delivered once the wait is over.
    // Queued calls run here too: a wait inside a queued call must still see the calls of the
    // worker it waits for.
    int ran = 0;
    runPass(&ran);
    constexpr auto flags = QEventLoop::ExcludeUserInputEvents;
    // Calls that ran may have ended the wait: let the caller look before sleeping.
    if (maxWait.count() <= 0 || ran > 0) {
        QCoreApplication::processEvents(flags);
        return;
    }
    // Sleep until an event arrives or maxWait passes.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(int(std::min<std::int64_t>(maxWait.count(), INT32_MAX)));
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

void QtMainLoop::shutdown() {
    std::deque<std::shared_ptr<Call>> pending;
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        pending.swap(queue_);
    }
    for (auto& c : pending) c->finish(false);
}

}  // namespace kes
