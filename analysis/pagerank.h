#pragma once
// Internal PageRank over the project's link graph, a fixed number of iterations:
//   classic:  PR(A) = 0.15     + 0.85 x sum(PR(T) / C(T))   start value 1
//   extended: PR(A) = 0.15 / N + 0.85 x sum(PR(T) / C(T))   start value 1 / N
// over the links that count (neither nofollow nor canonical) from internal HTML pages; a
// redirecting page passes its own value to its target, a non-canonical page hands its new
// value to its canonical target as well (when canonicals are respected). The values end up
// on every node (PR) and HTML page (PageRank) and, for a project kept in the database, in
// the pr and pr_state columns of its pages table, in one transaction under the database lock.
//
// The graph's links are copied once into flat arrays, so an iteration is a pass over plain
// numbers: no handle look-up and no allocation per link.
//
// A window starts it with Start(), may Stop() it (it ends after the current iteration and
// saves what it has), reads Progress() from a timer, gets OnUpdateCallback after the start
// values and after every iteration, and OnDone when the thread has ended (both on the main
// thread through the MainLoop). Run() does the same work on the calling thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/log.h"

namespace kes {

class TBase;
class TNodesList;
class TProject;
class TSimplePagesList;

class TPageRankCalculator : public TClassWithLog {
public:
    TPageRankCalculator();
    ~TPageRankCalculator() override;
    TPageRankCalculator(const TPageRankCalculator&) = delete;
    TPageRankCalculator& operator=(const TPageRankCalculator&) = delete;

    // Set before Start/Run. The graph and the pages are read and written without their locks:
    // nothing else may change them meanwhile (the window runs it only while idle).
    TNodesList* NodesList = nullptr;
    const TSimplePagesList* PageView = nullptr;  // HTML pages reset to 0 first (every page of the project)
    int MaxIterations = 15;
    TProject* Project = nullptr;  // decides whether and where the values are saved
    int PRFormula = 0;            // above 0: the extended formula
    bool CheckRelCanonical = true;
    TBase* Base = nullptr;  // the project database; GlobalBase() when null

    // Main thread: after the start values and after every iteration.
    std::function<void()> OnUpdateCallback;
    // Main thread: once the run (and the save) has ended. May destroy the calculator.
    std::function<void(TPageRankCalculator*)> OnDone;

    void Start();
    void Stop();
    bool Running() const { return running_; }
    double Progress() const { return progress_.load(std::memory_order_relaxed); }
    int IterationsDone() const { return iterations_.load(std::memory_order_relaxed); }
    bool Saved() const { return saved_.load(); }
    // Set when the save failed (rows written before the error stay committed).
    bool DBError() const { return dbError_.load(); }
    std::string LastError() const;

    // The whole run on the calling thread. stop: asked between iterations; notify: how the
    // update callback is delivered (called directly when empty).
    void Run(const std::function<bool()>& stop = {}, const std::function<void()>& notify = {});

private:
    class TThreadImpl;
    void Save();
    void SetError(const std::string& e);

    std::unique_ptr<TThreadImpl> thread_;
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::atomic<double> progress_{0};
    std::atomic<int> iterations_{0};
    std::atomic<bool> saved_{false};
    std::atomic<bool> dbError_{false};
    mutable std::mutex errorMutex_;
    std::string lastError_;
};

}  // namespace kes
