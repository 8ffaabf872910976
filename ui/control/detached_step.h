#pragma once
// Long work whose thread may outlive the window that started it (a network check, a download).
// The window starts the work and gets its reports and its end as posted calls on the main
// thread, tagged with the run's generation. Cancel() and the destructor never wait: they set the
// work's stop flag, drop every call the run still posts, and hand its thread to a process-wide
// keeper that joins it once it has ended. So the work owns everything it touches (values and
// shared objects, never the window) and never waits for the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kes {

class TDetachedStep {
public:
    // Worker thread: tells the main thread that there is news; calls between two main-thread
    // passes are merged into one, so the report handler reads everything gathered by then.
    using TReport = std::function<void()>;
    using TWork = std::function<void(const std::atomic<bool>& stop, const TReport& report)>;
    using TFinished = std::function<void(const std::string& error)>;

    TDetachedStep() = default;
    ~TDetachedStep();
    TDetachedStep(const TDetachedStep&) = delete;
    TDetachedStep& operator=(const TDetachedStep&) = delete;

    // Main thread. onReport runs there for each (merged) report, finished once the work has
    // returned, with the text of an exception it let out. Refused (false) while a run goes on.
    bool Run(TWork work, std::function<void()> onReport, TFinished finished);
    bool Busy() const { return busy_; }
    // Main thread, never waits: asks the work to stop and drops what it still posts.
    void Cancel();
    // Moves on with each Run and Cancel.
    unsigned Generation() const { return generation_; }

    // Joins the threads of cancelled runs; those still working were asked to stop and are
    // waited for. For the end of the program (before the main loop goes) and of tests.
    static void JoinAbandoned();
    // How many abandoned threads have not been joined yet.
    static std::size_t AbandonedCount();
    // How many threads have been abandoned since the program started (a thread that ends right
    // after its owner went is counted here even once it has been joined).
    static std::size_t AbandonedEver();

private:
    struct TRun;
    struct TShared;

    std::thread thread_;
    std::shared_ptr<TShared> shared_;
    std::shared_ptr<TRun> run_;
    unsigned generation_ = 0;
    bool busy_ = false;
};

// Items a worker hands over, shared by the work and its owner: the work pushes and reports, the
// owner's report handler takes what has gathered.
template <class T>
class TWorkInbox {
public:
    void Push(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    std::vector<T> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(items_, {});
    }

private:
    std::mutex mutex_;
    std::vector<T> items_;
};

}  // namespace kes
