#pragma once
// The UI thread's call queue, timers and waits, behind one interface so that the engine
// never depends on Qt. The GUI installs a Qt-backed loop; tests and headless tools use
// PlainMainLoop.
//
// Contract:
//  - post(): queue a call for the main thread and return at once. Calls run in post order,
//    together with callAndWait() calls, whenever the main thread processes its queue. One
//    pass runs only the calls queued before it began, so a thread that posts without pause
//    cannot starve timers or the window's own events.
//  - A call that throws is reported (setTaskErrorHandler; stderr by default) and the loop goes
//    on; a callAndWait() whose call threw returns false.
//  - A call posted with an owner tag is dropped by removePosted(owner) if it has not run yet;
//    owners remove their calls before they are destroyed.
//  - callAndWait(): run a call on the main thread and block until it has run. On the main
//    thread it runs at once. If the loop is shutting down it runs nothing and returns false.
//  - Timers fire on the main thread while it processes events. They are started and stopped
//    on the main thread only (checked: another thread aborts the program).
//  - waitWhileProcessing(): on the main thread, keep running queued calls and timers until a
//    predicate holds or a time-out passes. Nested waits are refused (returns false at once)
//    so a handler that runs inside a wait cannot start another one. A wait takes no user
//    input: clicks and keys wait until it is over.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>

namespace kes {

using TimerId = std::uint64_t;

class MainLoop {
public:
    using Task = std::function<void()>;
    virtual ~MainLoop() = default;

    virtual void post(Task task, const void* owner = nullptr) = 0;
    virtual void removePosted(const void* owner) = 0;
    virtual bool callAndWait(Task task, const void* owner = nullptr) = 0;
    virtual bool isMainThread() const = 0;

    virtual TimerId startTimer(std::chrono::milliseconds interval, Task task, bool singleShot = false) = 0;
    virtual void stopTimer(TimerId id) = 0;

    // Runs what is due now (queued calls, due timers) once, waiting at most maxWait for
    // something to arrive. Main thread only.
    virtual void processEvents(std::chrono::milliseconds maxWait = std::chrono::milliseconds(0)) = 0;

    // Returns true when done() became true, false on time-out or when refused as nested.
    bool waitWhileProcessing(const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    bool isWaiting() const { return waitDepth_ > 0; }

    // The process-wide loop. Set once at start-up (GUI or tests) before threads start.
    static MainLoop& instance();
    static void setInstance(MainLoop* loop);
    static bool hasInstance();

    // Where the message of a throwing call goes; nullptr restores the default (stderr).
    using TaskErrorHandler = std::function<void(const std::string& what)>;
    static void setTaskErrorHandler(TaskErrorHandler handler);
    // Told of every call and timer task run on the main thread, with how long it took: lets a
    // profiling tool name the work behind a stall. nullptr (the default) costs nothing.
    using TaskObserver = void (*)(const std::type_info& task, std::chrono::steady_clock::duration took);
    static void setTaskObserver(TaskObserver observer);

protected:
    // Runs task; returns false (after reporting it) when it threw.
    static bool runGuarded(const Task& task);
    // Aborts with a message unless called on the main thread.
    void requireMainThread(const char* what) const;

private:
    int waitDepth_ = 0;
};

}  // namespace kes
