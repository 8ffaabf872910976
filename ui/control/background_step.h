#pragma once
// One piece of long work on an owned thread: the one way back from a worker for the windows.
// Its end reaches the main thread as a posted call (never a nested message loop), carrying the
// error text of an exception the work let out. Each run has a generation: Cancel() moves it on,
// so the running work's finished call is dropped, and asks the work to stop through its flag.
// The thread is joined before the finished call runs; a cancelled thread is joined once it has
// ended (at the next Run or on destruction), so the main thread never waits for it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kes {

// Runs work on the calling thread; the text of what it threw ("Unknown error" when it has none),
// or empty when it ended normally.
std::string ErrorOfRunning(const std::function<void()>& work);

class TBackgroundStep {
public:
    using TWork = std::function<void()>;
    // Work that checks stop between its steps and returns early once it is set.
    using TStoppableWork = std::function<void(const std::atomic<bool>& stop)>;
    using TFinished = std::function<void(const std::string& error)>;

    TBackgroundStep() = default;
    ~TBackgroundStep();
    TBackgroundStep(const TBackgroundStep&) = delete;
    TBackgroundStep& operator=(const TBackgroundStep&) = delete;

    // Main thread. Refused (false) while a step runs.
    bool Run(TWork work, TFinished finished);
    bool Run(TStoppableWork work, TFinished finished);
    bool Busy() const { return busy_; }
    // Main thread, never waits: sets the running work's stop flag and drops its finished call.
    void Cancel();
    // Moves on with each Run and Cancel.
    unsigned Generation() const { return generation_; }
    // Blocks until the running step's thread has ended (its finished call is dropped).
    void Join();

private:
    struct TRunning {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Stop;
        std::shared_ptr<std::atomic<bool>> Ended;
    };
    void JoinEndedCancelled();

    TRunning running_;
    std::vector<TRunning> cancelled_;
    unsigned generation_ = 0;
    bool busy_ = false;
};

}  // namespace kes
