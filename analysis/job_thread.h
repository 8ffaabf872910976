#pragma once
// Helpers the analysis jobs share for their background threads.
#include <functional>
#include <memory>

#include "platform/main_loop.h"

namespace kes {

// Inside a thread's end handler: hands the thread object to a posted call that destroys (and
// joins) it later, so the handler may go on to destroy the job that owned it.
template <class T>
void ReleaseAfterHandler(std::unique_ptr<T>& owner) {
    if (!owner) return;
    auto holder = std::make_shared<std::unique_ptr<T>>(std::move(owner));
    MainLoop::instance().post([holder] { holder->reset(); });
}

// Stops and joins a job's thread before the job goes away.
template <class T>
void StopAndJoin(std::unique_ptr<T>& owner) {
    if (!owner) return;
    owner->Terminate();
    owner->WaitFor();
    owner.reset();
}

// Sleeps up to ms milliseconds in short slices; returns false early when stop() turns true.
bool InterruptibleSleep(int ms, const std::function<bool()>& stop);

}  // namespace kes
