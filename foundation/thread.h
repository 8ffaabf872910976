#pragma once
// A thread object in the style the engine's components expect: created, started, asked to
// terminate, waited for and destroyed by its owner. It never frees itself.
//
// Calls it posts to the main thread are tagged with the object, and the destructor removes
// the ones not yet run, so none can touch a destroyed thread. OnTerminate runs on the main
// thread after Execute has returned, queued behind everything the thread posted before.
//
// Owners call Terminate() and WaitFor() before destroying a running thread; the destructor
// does it too as a last resort, but by then the derived part is already gone.
//
// The main thread never turns its loop while it joins: a join there is a plain join of a thread
// already asked to stop (or already ended), and a thread that waits in Synchronize is released
// (the call returns false) once the main thread starts joining it, so the two cannot wait for
// each other. Joining a running thread not asked to stop is a fault of the caller (reported).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kes {

class TThread {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { terminated_.store(true, std::memory_order_release); }
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    bool Started() const { return started_; }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Joins the thread. On the main thread the thread must have been asked to stop (Terminate)
    // or have ended; its pending Synchronize call is given up first. Never runs the main loop.
    void WaitFor();

    // How often the main thread started to join a running thread not asked to stop (debug
    // builds abort instead); each case is also written to stderr.
    static std::uint64_t LiveJoinFaults();

    std::function<void(TThread*)> OnTerminate;

protected:
    virtual void Execute() = 0;
    // Queue a call to the main thread bound to this object.
    void Queue(std::function<void()> call);
    // Run a call on the main thread and wait for it; false (without running it) when the loop
    // no longer runs calls or the main thread is joining this thread.
    bool Synchronize(std::function<void()> call);
    // Names the calling thread for profilers, debuggers and per-thread CPU figures (at most 15
    // characters are kept).
    static void NameThisThread(const char* name);
    // Makes the calling thread give way to the others of the process when cores are short (a
    // higher nice value, which needs no privilege); nothing changes while cores are free.
    static void YieldCoresToOthers(int steps);

private:
    struct TSyncCall;
    void Run();
    void GiveUpSynchronize();

    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> executed_{false};  // Execute has returned (the end notice may be on its way)
    std::mutex syncMutex_;
    bool joining_ = false;                  // under syncMutex_
    std::weak_ptr<TSyncCall> pendingSync_;  // under syncMutex_
};

}  // namespace kes
