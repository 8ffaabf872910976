#include "ui/control/detached_step.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/main_loop.h"
#include "ui/control/background_step.h"

namespace kes {

// Between a step and its thread.
struct TDetachedStep::TShared {
    std::atomic<bool> Stop{false};
    std::atomic<bool> Ended{false};
    std::atomic<bool> ReportPending{false};
};

// The owner's side of one run; main thread only. Its thread holds it weakly, so once the step
// has dropped it nothing the thread posts reaches the owner.
struct TDetachedStep::TRun {
    TDetachedStep* Step = nullptr;
    std::function<void()> OnReport;
    TFinished Finished;
};

namespace {

// Threads of cancelled runs, joined once they have ended.
class TKeeper {
public:
    ~TKeeper() { JoinAll(); }

    void Adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended) {
        std::lock_guard lock(mutex_);
        JoinEnded();
        threads_.push_back({std::move(thread), std::move(ended)});
        ++ever_;
    }
    std::size_t Ever() {
        std::lock_guard lock(mutex_);
        return ever_;
    }

    void JoinAll() {
        std::vector<TKept> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(threads_);
        }
        for (TKept& k : all)
            if (k.Thread.joinable()) k.Thread.join();
    }

    std::size_t Count() {
        std::lock_guard lock(mutex_);
        JoinEnded();
        return threads_.size();
    }

private:
    struct TKept {
        std::thread Thread;
        std::shared_ptr<const std::atomic<bool>> Ended;
    };
    // Under mutex_. A thread that has set its flag only has to return, so the join is short.
    void JoinEnded() {
        auto ended = std::stable_partition(threads_.begin(), threads_.end(),
                                           [](const TKept& k) { return !k.Ended->load(); });
        for (auto it = ended; it != threads_.end(); ++it)
            if (it->Thread.joinable()) it->Thread.join();
        threads_.erase(ended, threads_.end());
    }

    std::mutex mutex_;
    std::vector<TKept> threads_;
    std::size_t ever_ = 0;
};

TKeeper& Keeper() {
    static TKeeper keeper;
    return keeper;
}

}  // namespace

TDetachedStep::~TDetachedStep() {
    Cancel();
}

bool TDetachedStep::Run(TWork work, std::function<void()> onReport, TFinished finished) {
    if (busy_) return false;
    busy_ = true;
    ++generation_;
    shared_ = std::make_shared<TShared>();
    run_ = std::make_shared<TRun>(TRun{this, std::move(onReport), std::move(finished)});
    thread_ = std::thread([shared = shared_, run = std::weak_ptr<TRun>(run_), work = std::move(work)] {
        const TReport report = [&shared, &run] {
            if (shared->Stop || shared->ReportPending.exchange(true)) return;
            MainLoop::instance().post(
                [shared, run] {
                    // Cleared before the handler reads, so news arriving meanwhile posts anew.
                    shared->ReportPending = false;
                    if (auto r = run.lock(); r && r->OnReport) r->OnReport();
                },
                shared.get());
        };
        const std::string error = ErrorOfRunning([&] { work(shared->Stop, report); });
        MainLoop::instance().post(
            [run, error] {
                const auto r = run.lock();
                if (!r) return;  // cancelled; the keeper joins the thread
                TDetachedStep& step = *r->Step;
                if (step.thread_.joinable()) step.thread_.join();
                step.busy_ = false;
                step.run_.reset();
                step.shared_.reset();
                if (r->Finished) r->Finished(error);
            },
            shared.get());
        shared->Ended = true;
    });
    return true;
}

void TDetachedStep::Cancel() {
    if (!busy_) return;
    shared_->Stop = true;
    if (MainLoop::hasInstance()) MainLoop::instance().removePosted(shared_.get());
    Keeper().Adopt(std::move(thread_), std::shared_ptr<const std::atomic<bool>>(shared_, &shared_->Ended));
    run_.reset();
    shared_.reset();
    busy_ = false;
    ++generation_;
}

void TDetachedStep::JoinAbandoned() {
    Keeper().JoinAll();
}

std::size_t TDetachedStep::AbandonedCount() {
    return Keeper().Count();
}

std::size_t TDetachedStep::AbandonedEver() {
    return Keeper().Ever();
}

}  // namespace kes
