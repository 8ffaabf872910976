/*
 * Runs work on a thread and hands its end back through a call posted to the main loop. The main
 * thread's methods and that posted call share the running step, the busy flag and the generation
 * without a lock, so the worker itself touches only its own copies of the two flags.
 */
#include "ui/control/background_step.h"

#include <algorithm>
#include <exception>

#include "platform/main_loop.h"

namespace kes {

std::string ErrorOfRunning(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        const std::string error = e.what();
        // Empty means success to the callers, so an exception with an empty text still has to
        // yield words.
        return error.empty() ? "Unknown error" : error;
    } catch (...) {
        return "Unknown error";
    }
    return {};
}

TBackgroundStep::~TBackgroundStep() {
    // Every flag is set before the first join, so the threads wind down side by side and not one
    // after another.
    for (TRunning& r : cancelled_)
        if (r.Stop) *r.Stop = true;
    if (running_.Stop) *running_.Stop = true;
    for (TRunning& r : cancelled_)
        if (r.Thread.joinable()) r.Thread.join();
    Join();
}

void TBackgroundStep::Join() {
    if (running_.Thread.joinable()) running_.Thread.join();
    // Removed only after the join: the thread posts near its end, and a call posted after the
    // removal would reach a destroyed object.
    if (MainLoop::hasInstance()) MainLoop::instance().removePosted(this);
    busy_ = false;
}

void TBackgroundStep::Cancel() {
    if (!busy_) return;
    *running_.Stop = true;
    ++generation_;
    cancelled_.push_back(std::move(running_));
    running_ = {};
    busy_ = false;
}

void TBackgroundStep::JoinEndedCancelled() {
    // Threads still at work move to the front and stay; the ended tail is joined, which takes next
    // to no time.
    auto ended = std::stable_partition(cancelled_.begin(), cancelled_.end(),
                                       [](const TRunning& r) { return !r.Ended->load(); });
    for (auto it = ended; it != cancelled_.end(); ++it)
        if (it->Thread.joinable()) it->Thread.join();
    cancelled_.erase(ended, cancelled_.end());
}

bool TBackgroundStep::Run(TWork work, TFinished finished) {
    return Run(TStoppableWork([work = std::move(work)](const std::atomic<bool>&) { work(); }),
               std::move(finished));
}

bool TBackgroundStep::Run(TStoppableWork work, TFinished finished) {
    if (busy_) return false;
    // Assigning to a std::thread that is still joinable terminates the program.
    if (running_.Thread.joinable()) running_.Thread.join();
    JoinEndedCancelled();
    busy_ = true;
    const unsigned generation = ++generation_;
    running_.Stop = std::make_shared<std::atomic<bool>>(false);
    running_.Ended = std::make_shared<std::atomic<bool>>(false);
    running_.Thread = std::thread([this, generation, stop = running_.Stop, ended = running_.Ended,
                                   work = std::move(work), finished = std::move(finished)]() mutable {
        const std::string error = ErrorOfRunning([&] { work(*stop); });
        MainLoop::instance().post(
            [this, generation, finished = std::move(finished), error] {
                // A run numbered 1 and then cancelled leaves the generation at 2, so its call
                // stops here.
                if (generation != generation_) return;  // cancelled; joined later
                if (running_.Thread.joinable()) running_.Thread.join();
                // Cleared before the finished call, which may therefore start the next run itself.
                busy_ = false;
                if (finished) finished(error);
            },
            this);
        *ended = true;
    });
    return true;
}

}  // namespace kes
