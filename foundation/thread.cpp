#include "foundation/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include "platform/main_loop.h"

namespace kes {

namespace {
std::atomic<std::uint64_t> g_liveJoinFaults{0};
}

// One Synchronize call: the worker waits on it; the main thread runs it, or it is given up.
struct TThread::TSyncCall {
    std::mutex M;
    std::condition_variable Cv;
    std::function<void()> Call;
    bool Done = false;
    bool Ran = false;

    void Finish(bool ran) {
        std::lock_guard g(M);
        if (Done) return;
        Done = true;
        Ran = ran;
        Cv.notify_all();
    }
};

namespace {
// Travels in the posted call: when the loop drops the call unrun (shut down, or its owner's
// calls removed), the last copy going away releases the waiting thread.
struct TSyncTicket {
    std::function<void()> Release;
    ~TSyncTicket() {
        if (Release) Release();
    }
};
}  // namespace

std::uint64_t TThread::LiveJoinFaults() {
    return g_liveJoinFaults.load();
}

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
    executed_.store(true, std::memory_order_release);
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
        if (!Terminated() && !executed_.load(std::memory_order_acquire)) {
            // The window would hang until the thread is done of its own accord.
            g_liveJoinFaults.fetch_add(1);
            std::fprintf(stderr, "kestrova: the main thread joins a running thread not asked to stop\n");
            assert(!"the main thread joins a running thread not asked to stop");
        }
        GiveUpSynchronize();
    }
    thread_.join();
}

void TThread::GiveUpSynchronize() {
    std::shared_ptr<TSyncCall> pending;
    {
        std::lock_guard g(syncMutex_);
        joining_ = true;
        pending = pendingSync_.lock();
    }
    if (pending) pending->Finish(false);
}

void TThread::Queue(std::function<void()> call) {
    if (MainLoop::hasInstance())
        MainLoop::instance().post(std::move(call), this);
    else
        call();
}

bool TThread::Synchronize(std::function<void()> call) {
    if (!MainLoop::hasInstance() || MainLoop::instance().isMainThread()) {
        call();
        return true;
    }
    auto sync = std::make_shared<TSyncCall>();
    sync->Call = std::move(call);
    {
        // Checked and noted under one lock, so a join that starts now finds the call to give up.
        std::lock_guard g(syncMutex_);
        if (joining_) return false;
        pendingSync_ = sync;
    }
    std::weak_ptr<TSyncCall> weak = sync;
    auto ticket = std::make_shared<TSyncTicket>();
    ticket->Release = [weak] {
        if (auto s = weak.lock()) s->Finish(false);
    };
    MainLoop::instance().post(
        [weak, ticket = std::move(ticket)] {
            auto s = weak.lock();
            if (!s) return;
            {
                std::lock_guard g(s->M);
                if (s->Done) return;  // given up: the thread no longer waits for it
            }
            // A call that throws is reported by the loop; the ticket then tells the thread that
            // it did not run.
            s->Call();
            s->Finish(true);
        },
        this);
    std::unique_lock l(sync->M);
    sync->Cv.wait(l, [&] { return sync->Done; });
    return sync->Ran;
}

}  // namespace kes
