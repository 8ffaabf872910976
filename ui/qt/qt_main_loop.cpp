#include "ui/qt/qt_main_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <condition_variable>

namespace kes {

struct QtMainLoop::Call {
    Task task;
    const void* owner;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
    bool sync = false;
};

QtMainLoop::QtMainLoop(QObject* parent) : QObject(parent) {}

QtMainLoop::~QtMainLoop() {
    shutdown();
}

void QtMainLoop::post(Task task, const void* owner) {
    auto call = std::make_shared<Call>();
    call->task = std::move(task);
    call->owner = owner;
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (shutdown_) return;
        queue_.push_back(call);
        if (!scheduled_) {
            scheduled_ = true;
            schedule = true;
        }
    }
    if (schedule)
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
    for (auto& c : removed) {
        std::lock_guard l(c->m);
        c->done = true;
        c->cv.notify_all();
    }
}

void QtMainLoop::runQueued() {
    // One call at a time, so a call that destroys an owner removes that owner's later calls.
    for (;;) {
        std::shared_ptr<Call> c;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                scheduled_ = false;
                return;
            }
            c = queue_.front();
            queue_.pop_front();
        }
        c->task();
        std::lock_guard l(c->m);
        c->ran = true;
        c->done = true;
        c->cv.notify_all();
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
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (shutdown_) return false;
        queue_.push_back(call);
        if (!scheduled_) {
            scheduled_ = true;
            schedule = true;
        }
    }
    if (schedule)
        QMetaObject::invokeMethod(
            this, [this] { runQueued(); }, Qt::QueuedConnection);
    std::unique_lock l(call->m);
    call->cv.wait(l, [&] { return call->done; });
    return call->ran;
}

bool QtMainLoop::isMainThread() const {
    return QThread::currentThread() == thread();
}

TimerId QtMainLoop::startTimer(std::chrono::milliseconds interval, Task task, bool singleShot) {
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
        task();
    });
    timer->start();
    return id;
}

void QtMainLoop::stopTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

void QtMainLoop::processEvents(std::chrono::milliseconds maxWait) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, int(maxWait.count()));
    if (maxWait.count() > 0) {
        // processEvents does not sleep when nothing is pending; give the time back briefly.
        bool empty;
        {
            std::lock_guard lock(mutex_);
            empty = queue_.empty();
        }
        if (empty) QThread::msleep(std::min<long>(maxWait.count(), 5));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void QtMainLoop::shutdown() {
    std::deque<std::shared_ptr<Call>> pending;
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        pending.swap(queue_);
    }
    for (auto& c : pending) {
        std::lock_guard l(c->m);
        c->done = true;
        c->cv.notify_all();
    }
}

}  // namespace kes
