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
#include <atomic>
#include <functional>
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
    // Joins the thread. On the main thread it keeps serving the main loop meanwhile, so a
    // thread that needs the main thread to finish cannot deadlock its owner.
    void WaitFor();

    std::function<void(TThread*)> OnTerminate;

protected:
    virtual void Execute() = 0;
    // Queue a call to the main thread bound to this object.
    void Queue(std::function<void()> call);
    // Run a call on the main thread and wait for it; false when the loop no longer runs calls.
    bool Synchronize(std::function<void()> call);
    // Names the calling thread for profilers, debuggers and per-thread CPU figures (at most 15
    // characters are kept).
    static void NameThisThread(const char* name);
    // Makes the calling thread give way to the others of the process when cores are short (a
    // higher nice value, which needs no privilege); nothing changes while cores are free.
    static void YieldCoresToOthers(int steps);

private:
    void Run();

    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace kes
