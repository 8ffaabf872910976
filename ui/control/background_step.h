#pragma once
// One piece of long work on an owned thread. Its end reaches the main thread as a posted call
// (never a nested message loop), carrying the error text of an exception the work let out.
// The thread is joined before the finished call runs; destroying the object joins a running
// thread and drops a finished call that has not run yet.
#include <functional>
#include <string>
#include <thread>

namespace kes {

class TBackgroundStep {
public:
    using TWork = std::function<void()>;
    using TFinished = std::function<void(const std::string& error)>;

    TBackgroundStep() = default;
    ~TBackgroundStep();
    TBackgroundStep(const TBackgroundStep&) = delete;
    TBackgroundStep& operator=(const TBackgroundStep&) = delete;

    // Main thread. Refused (false) while a step runs.
    bool Run(TWork work, TFinished finished);
    bool Busy() const { return busy_; }
    // Blocks until the running step's thread has ended (its finished call is dropped).
    void Join();

private:
    std::thread thread_;
    bool busy_ = false;
};

}  // namespace kes
