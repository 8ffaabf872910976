#pragma once
// Removing chosen pages of the open project, for Delete URL and for the pages a rescan crawls
// again. The owner of the data tells its readers of the pages before they go and once after the
// removal has ended, so every holder of page records lets go of them before the next paint.
// A deletion goes in slices of posted calls on the main thread, each bounded by its time (not
// by a guess of its pages' cost): a slice removes runs of pages, each run's pages told just
// before they go. A Cancel is seen between slices, and the pages it leaves were never told
// going, so every holder keeps what it has of them. The window's views, which read the store on the main
// thread, never meet a page half removed.
// A deletion that took linked pages out of a site's project then rebuilds the link graph on a
// worker, every page left hung on the skeleton of the links that remain.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/page_removal.h"
#include "platform/main_loop.h"
#include "ui/control/background_step.h"

namespace kes {

class TProjectData;
class TURIItem;

class TPageRemovalJob {
public:
    enum class TKind {
        Delete,  // the graph rebuilt from the pages left at the end
        Rescan,  // the graph updated as each page goes, for the crawl that brings them back
    };
    struct TResult {
        int Removed = 0;
        bool Cancelled = false;
        bool GraphRebuilt = false;
        // The record went unstored (Error says why): no page was touched.
        bool Refused = false;
        std::string Error;  // the first error (a page the database refused stays whole)
    };
    // Main thread: pages done of the total, after each slice.
    using TProgress = std::function<void(int done, int total)>;
    // Main thread, once, after the readers were told the removal ended. May destroy the job.
    using TDone = std::function<void(const TResult&)>;

    explicit TPageRemovalJob(TProjectData& data);
    // Ends a running removal where it is (the readers are told it ended); no done call.
    ~TPageRemovalJob();
    TPageRemovalJob(const TPageRemovalJob&) = delete;
    TPageRemovalJob& operator=(const TPageRemovalJob&) = delete;

    // Refused (false) while one runs, without a project or without pages. Repeated and null
    // pages are left out. record, when given, runs on a worker before the first page goes (the
    // press never waits for the database); what it throws ends the removal with Refused.
    bool Start(TKind kind, const TPageRemovalContext& ctx, std::vector<TURIItem*> pages, TProgress progress,
               TDone done, TBackgroundStep::TWork record = {});
    // The pages not yet removed stay; the graph is still made consistent.
    void Cancel() { cancelled_ = true; }
    bool Running() const { return running_; }
    // The kind of the running (or last) removal, and whether its Cancel was asked.
    TKind Kind() const { return kind_; }
    bool CancelAsked() const { return running_ && cancelled_; }
    // About how long one slice may run before it lets the main loop serve the window (0: a page
    // a slice).
    int SliceMs = 40;
    // The clock the slices are measured by (tests give their own).
    std::function<std::chrono::steady_clock::time_point()> Now = [] {
        return std::chrono::steady_clock::now();
    };
    // The longest slice of the last removal, from its first page told going to its last gone.
    std::chrono::nanoseconds LongestSlice() const { return longestSlice_; }

private:
    void Step();
    // Tells the pages from next_ to end going and removes them, in one unit of the database.
    void RemoveRun(std::size_t end);
    void ScheduleStep();
    void Finish();

    TProjectData& data_;
    TKind kind_ = TKind::Delete;
    TPageRemovalContext ctx_;
    std::vector<TURIItem*> pages_;
    std::vector<std::int32_t> ids_;  // of pages_, read before they go
    std::vector<bool> linked_;       // of pages_: an HTML page or a redirect
    // Of pages_: about what its removal costs (its rows: the page's own and those of its links),
    // so that a run of pages with many links costs what one of images costs.
    std::vector<std::uint32_t> weight_;
    std::size_t next_ = 0;
    std::uint64_t runWeight_ = 1;  // weight of the next run, fitted to its share of SliceMs
    double nsPerWeight_ = 0;       // what a unit of weight took, of the runs so far
    std::chrono::nanoseconds longestSlice_{};
    bool yieldNext_ = false;  // the last slice took half of SliceMs or more
    TimerId stepTimer_ = 0;   // the next slice's, while it waits for one
    bool running_ = false;
    bool told_ = false;  // readers were told of pages going: they hear the removal ended
    bool cancelled_ = false;
    bool removedLinked_ = false;
    std::unordered_set<std::int32_t> removedIDs_;  // Delete URL's pages, whose dependents let go
    std::vector<std::int32_t> goneLinked_;         // the pages whose graph rows go at the end
    TResult result_;
    TProgress progress_;
    TDone done_;
    TBackgroundStep rebuild_;
};

}  // namespace kes
