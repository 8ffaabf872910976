/*
 * Holds the parts of the main loop that do not depend on its implementation: the process-wide
 * instance, the guarded running of tasks with error reports and timing, and the blocking wait. The
 * wait is built on the virtual processEvents, so it works with whichever loop is installed. The
 * instance and observer are atomics, and the error handler, a std::function, is guarded by a
 * mutex.
 */
#include "platform/main_loop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace kes {

namespace {
std::atomic<MainLoop*> g_instance{nullptr};
std::mutex g_errorMutex;
MainLoop::TaskErrorHandler g_errorHandler;
std::atomic<MainLoop::TaskObserver> g_taskObserver{nullptr};

void reportTaskError(const std::string& what) {
    MainLoop::TaskErrorHandler handler;
    {
        // The handler is copied under the lock and called outside it, so it may itself call
        // setTaskErrorHandler without deadlock.
        std::lock_guard lock(g_errorMutex);
        handler = g_errorHandler;
    }
    if (handler) {
        try {
            handler(what);
            return;
        } catch (...) {
            // The handler itself failed: the report goes to stderr below instead.
        }
    }
    std::fprintf(stderr, "kestrova: a call on the main thread failed: %s\n", what.c_str());
}
}  // namespace

void MainLoop::setTaskErrorHandler(TaskErrorHandler handler) {
    std::lock_guard lock(g_errorMutex);
    g_errorHandler = std::move(handler);
}

void MainLoop::setTaskObserver(TaskObserver observer) {
    g_taskObserver.store(observer, std::memory_order_release);
}

bool MainLoop::runGuarded(const Task& task) {
    const TaskObserver observer = g_taskObserver.load(std::memory_order_acquire);
    const auto start = observer ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    // Its destructor tells the observer whether the task returned or threw. It is declared before
    // the try block, so the measured time includes any error report. The observer must not throw,
    // since an exception leaving a destructor ends the program.
    struct Report {
        TaskObserver observer;
        const Task& task;
        std::chrono::steady_clock::time_point start;
        ~Report() {
            if (observer) observer(task.target_type(), std::chrono::steady_clock::now() - start);
        }
    } report{observer, task, start};
    try {
        task();
        return true;
    } catch (const std::exception& e) {
        reportTaskError(e.what());
    } catch (...) {
        reportTaskError("unknown exception");
    }
    return false;
}

void MainLoop::requireMainThread(const char* what) const {
    if (isMainThread()) return;
    std::fprintf(stderr, "kestrova: %s called off the main thread\n", what);
    std::abort();
}

MainLoop& MainLoop::instance() {
    MainLoop* loop = g_instance.load(std::memory_order_acquire);
    if (!loop) throw std::logic_error("no main loop installed");
    return *loop;
}

void MainLoop::setInstance(MainLoop* loop) {
    g_instance.store(loop, std::memory_order_release);
}

bool MainLoop::hasInstance() {
    return g_instance.load(std::memory_order_acquire) != nullptr;
}

bool MainLoop::waitWhileProcessing(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (waitDepth_ > 0) return false;
    ++waitDepth_;
    // Restores the depth even when done() or processEvents throws; otherwise later waits would be
    // refused as nested.
    struct Guard {
        int& d;
        ~Guard() { --d; }
    } guard{waitDepth_};
    const auto start = std::chrono::steady_clock::now();
    const bool unlimited = timeout == std::chrono::milliseconds::max();
    while (!done()) {
        // Short slices mean done() is checked again about every 10 ms even if nothing is posted,
        // as when another thread just sets a flag. With a 25 ms time-out and no events the slices
        // are about 10, 10 and 5 ms.
        auto slice = std::chrono::milliseconds(10);
        if (!unlimited) {
            auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start);
            // The last check catches a condition that came true since the loop test. A zero
            // time-out therefore processes no events and just returns what done() says.
            if (left <= std::chrono::milliseconds(0)) return done();
            if (left < slice) slice = left;
        }
        processEvents(slice);
    }
    return true;
}

}  // namespace kes
