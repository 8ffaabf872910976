/*
 * Passes closures from other threads to the main loop through one mutex-guarded vector.
 */
#include "ui/control/main_thread_calls.h"

#include "platform/main_loop.h"

namespace kes {

TMainThreadCalls::~TMainThreadCalls() {
    if (MainLoop::hasInstance()) MainLoop::instance().removePosted(this);
}

void TMainThreadCalls::Post(TCall call) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = calls_.empty();
        calls_.push_back(std::move(call));
    }
    if (first) MainLoop::instance().post([this] { Drain(); }, this);
}

void TMainThreadCalls::Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void TMainThreadCalls::Drain() {
    std::vector<TCall> calls;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so the calls run without the lock: a call that itself used Post would
        // otherwise block on mutex_.
        calls.swap(calls_);
    }
    for (TCall& c : calls) c();
}

}  // namespace kes
