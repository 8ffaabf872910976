#include "foundation/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/main_loop.h"

namespace kes {

TThread::~TThread() {
    if (thread_.joinable()) {
        Terminate();
        WaitFor();
    }
    if (MainLoop::hasInstance()) MainLoop::instance().removePosted(this);
}

void TThread::Start() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

void TThread::NameThisThread(const char* name) {
    char cut[16] = {};
    std::strncpy(cut, name, sizeof cut - 1);
    pthread_setname_np(pthread_self(), cut);
}

void TThread::YieldCoresToOthers(int steps) {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0) return;
    // A refusal leaves the thread as it was: only the share of a busy machine depends on it.
    ::setpriority(PRIO_PROCESS, tid, std::min(now + steps, 19));
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        // A thread's own errors are its business; nothing may escape into std::terminate.
    }
    if (OnTerminate) {
        if (MainLoop::hasInstance())
            MainLoop::instance().post([this] { OnTerminate(this); }, this);
        else
            OnTerminate(this);
    }
    finished_.store(true, std::memory_order_release);
}

void TThread::WaitFor() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) return;
    if (MainLoop::hasInstance() && MainLoop::instance().isMainThread()) {
        auto& loop = MainLoop::instance();
        while (!Finished()) loop.processEvents(std::chrono::milliseconds(5));
    }
    thread_.join();
}

void TThread::Queue(std::function<void()> call) {
    if (MainLoop::hasInstance())
        MainLoop::instance().post(std::move(call), this);
    else
        call();
}

bool TThread::Synchronize(std::function<void()> call) {
    if (!MainLoop::hasInstance()) {
        call();
        return true;
    }
    return MainLoop::instance().callAndWait(std::move(call), this);
}

}  // namespace kes
