#include "ui/control/page_removal_job.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>

#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/anchors.h"
#include "model/link_graph.h"
#include "model/nodes_writer.h"
#include "model/project_counts.h"
#include "model/project_data.h"
#include "model/target_marks.h"
#include "model/uri_item.h"
#include "platform/main_loop.h"
#include "ui/control/link_graph_rebuild.h"

namespace kes {

namespace {

// A slice's runs: each about this part of its time.
constexpr int kRunsPerSlice = 8;
constexpr std::size_t kMaxRunPages = 1024;
constexpr std::uint64_t kMaxSliceWeight = std::uint64_t{1} << 24;

// A page's rows: its own (the page, its extracted values, its anchors) and a graph row for each
// link in or out of it, with a link table row for each link out.
std::uint32_t RemovalWeight(const TURIItem& page, bool linked) {
    constexpr std::uint32_t kOwnRows = 4;
    const TNodeBasic* node = linked ? page.GetNode() : nullptr;
    if (!node) return kOwnRows;
    std::uint64_t links = static_cast<std::uint64_t>(node->InLinks().Count());
    if (const auto* html = dynamic_cast<const TNodeInternal*>(node))
        links += 2 * static_cast<std::uint64_t>(html->OutLinks().Count());
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(kOwnRows + links, kMaxSliceWeight));
}

}  // namespace

TPageRemovalJob::TPageRemovalJob(TProjectData& data) : data_(data) {}

TPageRemovalJob::~TPageRemovalJob() {
    MainLoop::instance().removePosted(this);
    if (stepTimer_) MainLoop::instance().stopTimer(stepTimer_);
    // A rebuild still running empties the graph once it sees the stop; its end is dropped.
    rebuild_.Cancel();
    rebuild_.Join();
    if (running_) {
        if (ctx_.Nodes) ctx_.Nodes->DropRecordsOfRemovedNodes();
        if (told_) data_.TellPagesRemoved();
    }
}

bool TPageRemovalJob::Start(TKind kind, const TPageRemovalContext& ctx, std::vector<TURIItem*> pages,
                            TProgress progress, TDone done, TBackgroundStep::TWork record) {
    if (running_ || !ctx.Project || !ctx.Store) return false;
    std::unordered_set<TURIItem*> seen;
    std::erase_if(pages, [&](TURIItem* p) { return !p || !seen.insert(p).second; });
    if (pages.empty()) return false;
    kind_ = kind;
    ctx_ = ctx;
    pages_ = std::move(pages);
    next_ = 0;
    cancelled_ = false;
    removedLinked_ = false;
    removedIDs_.clear();
    result_ = {};
    progress_ = std::move(progress);
    done_ = std::move(done);
    running_ = true;
    yieldNext_ = false;
    told_ = false;
    runWeight_ = 1;
    nsPerWeight_ = 0;
    longestSlice_ = {};
    // What the removed pages were, read while they are there.
    ids_.clear();
    linked_.clear();
    weight_.clear();
    for (const TURIItem* p : pages_) {
        ids_.push_back(p->ID);
        const bool linked = p->GetPageType() == ptHTML || p->GetPageType() == ptRedirect;
        linked_.push_back(linked);
        weight_.push_back(RemovalWeight(*p, linked));
    }
    // Pages deleted for good leave their graph rows to the end, on the worker.
    goneLinked_.clear();
    ctx_.GraphRowsLater =
        kind == TKind::Delete && ctx_.Nodes && ctx_.Project->Mode() == pmRegular && !ctx_.Project->InMemory();
    // Pages crawled again come back under their IDs: the graph rows into them stay.
    ctx_.KeepIncomingGraphRows = kind == TKind::Rescan;
    // Each slice deletes its pages' graph rows by page: without the graph table's indexes (a
    // crawl leaves them to a build that the slices' writes keep interrupting) each slice would
    // read the table whole. They are made first, on the worker, after the record.
    const std::string nodes =
        ctx_.Project->InMemory() || !ctx_.Nodes ? std::string() : NodesTableName(ctx_.Project);
    if (!record && nodes.empty()) {
        MainLoop::instance().post([this] { Step(); }, this);
        return true;
    }
    TBase* base = ctx_.Base ? ctx_.Base : &GlobalBase();
    // Free: an earlier removal's worker ended before that removal finished.
    rebuild_.Run(
        [record = std::move(record), base, nodes] {
            if (record) record();
            if (nodes.empty()) return;
            // Without the indexes the slices are slower, not wrong.
            ErrorOfRunning([&] {
                TBaseLock lk(*base);
                if (!TableExists(nodes, *base)) return;
                for (const auto& [name, sql] : NodesTableIndexes(nodes)) base->ExecSQLChecked(sql);
            });
        },
        [this](const std::string& error) {
            if (error.empty()) {
                Step();
                return;
            }
            result_.Error = error;
            result_.Refused = true;
            Finish();
        });
    return true;
}

void TPageRemovalJob::RemoveRun(std::size_t end) {
    const std::span<TURIItem* const> run(pages_.data() + next_, end - next_);
    // Each run's pages are told going just before they go, in the same call: a view that reads
    // the store between slices takes only pages that stay until the next, and a Cancel before
    // the next slice leaves the others in every holder as they were.
    data_.TellPagesGoing({run.begin(), run.end()});
    told_ = true;
    try {
        // A run's pages go in one unit of the database, so a run costs one commit.
        const std::size_t gone = DeletePages(ctx_, run);
        for (std::size_t i = next_; i < next_ + gone; ++i) {
            if (linked_[i]) removedLinked_ = true;
            if (linked_[i] && ctx_.GraphRowsLater) goneLinked_.push_back(ids_[i]);
            if (kind_ == TKind::Delete) removedIDs_.insert(ids_[i]);
        }
        next_ += gone;
        result_.Removed += static_cast<int>(gone);
    } catch (const std::exception& e) {
        // The run the database refused stays whole; the rest are left too.
        result_.Error = e.what();
        next_ = pages_.size();
    }
}

void TPageRemovalJob::Step() {
    if (next_ < pages_.size() && !cancelled_) {
        // A slice is bounded by its time: it removes runs of pages, each about an eighth of the
        // slice's time at the cost the runs so far took, until the next would overrun the slice.
        // A run heavier than its pages' weight said makes the next ones lighter at once, so a
        // wrong guess costs one run, never the rest of the slice nor the next slices.
        const auto began = Now();
        const auto budget =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::milliseconds(SliceMs));
        const auto runTarget = budget / kRunsPerSlice;
        for (;;) {
            // As many pages as the run's weight holds, at least one.
            std::size_t end = next_ + 1;
            std::uint64_t used = weight_[next_];
            if (SliceMs > 0)
                for (;
                     end < pages_.size() && end - next_ < kMaxRunPages && used + weight_[end] <= runWeight_;)
                    used += weight_[end++];
            const auto runBegan = Now();
            RemoveRun(end);
            const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Now() - runBegan);
            if (SliceMs <= 0 || next_ >= pages_.size() || cancelled_) break;
            // The cost of a unit of weight: it rises at once with a run that took longer, and falls
            // by half at most a run.
            const double rate =
                static_cast<double>(took.count()) / static_cast<double>(std::max<std::uint64_t>(used, 1));
            nsPerWeight_ = std::max(rate, nsPerWeight_ / 2);
            const double fits = nsPerWeight_ > 0 ? static_cast<double>(runTarget.count()) / nsPerWeight_
                                                 : static_cast<double>(kMaxSliceWeight);
            // A run grows at most fourfold: a run too quick to measure says little of the next.
            runWeight_ = static_cast<std::uint64_t>(std::clamp(
                fits, 1.0, static_cast<double>(std::min<std::uint64_t>(used * 4, kMaxSliceWeight))));
            if (Now() - began + runTarget > budget) break;
        }
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Now() - began);
        longestSlice_ = std::max(longestSlice_, took);
        // A slice of half its time or more lets the window's input, paints and timers in before
        // the next: two such slices back to back would hold the window for a whole budget more.
        yieldNext_ = SliceMs > 0 && took * 2 >= budget;
    }
    if (progress_) progress_(static_cast<int>(next_), static_cast<int>(pages_.size()));
    if (next_ < pages_.size() && !cancelled_) {
        ScheduleStep();
        return;
    }
    result_.Cancelled = cancelled_;
    if (kind_ == TKind::Rescan) {
        // The crawl that brings the pages back makes the graph and the statistics whole, from a
        // graph that names none of the pages it brings. Pages a Stop (or an error) left were never
        // taken out, self links and all. The nodes that stay let go of the removed ones on the
        // worker: a page every page links is named in every page's out-links.
        if (!ctx_.Nodes || !ctx_.Nodes->HoldsRecordsOfRemovedNodes()) {
            Finish();
            return;
        }
        rebuild_.Run([nodes = ctx_.Nodes] { nodes->DropRecordsOfRemovedNodes(); },
                     [this](const std::string& error) {
                         if (!error.empty() && result_.Error.empty()) result_.Error = error;
                         Finish();
                     });
        return;
    }
    TProject& project = *ctx_.Project;
    // Whatever the project's scan mode reads (none once a crawl has ended), a site's graph is hung
    // again: the pages that hung on a removed one are hung on the links that remain.
    const bool rehang = removedLinked_ && ctx_.Nodes && project.Mode() == pmRegular;
    // The nodes that stay let go of the removed ones on the worker, hung again or not.
    const bool drop = ctx_.Nodes && ctx_.Nodes->HoldsRecordsOfRemovedNodes();
    // The anchor statistics lost the removed pages' anchors: their table follows. So does the
    // graph table's count, without its removed pages' rows.
    const bool stored = removedLinked_ && project.Mode() == pmRegular && !project.InMemory();
    const bool anchors = stored && data_.ProjectAnchors;
    const bool rows = !removedIDs_.empty() && project.Mode() == pmRegular && !project.InMemory();
    if (!rehang && !drop && !stored && removedIDs_.empty()) {
        Finish();
        return;
    }
    // The passes over the whole project run on the worker: the pages that named a deleted page as
    // their source, and those whose canonical link named one (they lose the mark its answer gave
    // them), are found there, under the store's read lock; the records take the change here once
    // it has ended, and their rows follow on the worker again.
    struct TEnd {
        std::vector<std::int32_t> Released;
        std::vector<TTargetMark> Marks;
        std::int32_t Anchors = -1;  // the anchor table's rows, once written
    };
    auto end = std::make_shared<TEnd>();
    TBase* base = ctx_.Base ? ctx_.Base : &GlobalBase();
    rebuild_.Run(
        [end, rehang, drop, stored, store = ctx_.Store, nodes = ctx_.Nodes, removed = removedIDs_,
         anchors = anchors ? data_.ProjectAnchors.get() : nullptr,
         includeExternal = AppConfig().IncludeExternal, &project, base, gone = std::move(goneLinked_),
         nodesTable = NodesTableName(&project)](const std::atomic<bool>& stop) {
            if (!removed.empty()) {
                TReadLock r(*store);
                end->Released = PagesSourcedBy(*store, removed);
                end->Marks = TargetMarksToChange(*store, includeExternal);
            }
            if (drop) nodes->DropRecordsOfRemovedNodes();
            if (rehang) {
                // The graph is the one the pages had, less the removed pages' nodes and links:
                // what is left of it is hung again, its depths the pages' (as a crawl's end
                // does), at a cost that follows the graph in memory, not its stored rows.
                SettleGraphDepths(*store, *nodes);
            }
            DeleteGraphRowsOfGonePages(nodesTable, gone, *base, stop);
            if (anchors) {
                const auto counts = anchors->CountsLocked();
                end->Anchors = static_cast<std::int32_t>(counts.size());
                TAnchors::WriteRows(project, counts, *base);
            }
            if (stored) CountGraphRows(project, *base);
        },
        [this, end, rehang, rows, base](const std::string& error) {
            if (!error.empty() && result_.Error.empty()) result_.Error = error;
            result_.GraphRebuilt = rehang && error.empty();
            TProject& project = *ctx_.Project;
            if (end->Anchors >= 0) project.Metrics.AnchorsCount = end->Anchors;
            ReleaseSources(*ctx_.Store, end->Released);
            ApplyTargetMarks(end->Marks);
            if (!rows) {
                Finish();
                return;
            }
            rebuild_.Run(
                [&project, base, removed = std::move(removedIDs_), released = std::move(end->Released),
                 marked = TargetMarkRows(end->Marks), pagesTable = project.DBPagesTableName()] {
                    WriteTargetMarkRows(marked, pagesTable, *base);
                    // Last: its error is the run's, after the rest was done.
                    WriteReleasedSources(project, removed, released, *base);
                },
                [this](const std::string& error) {
                    if (!error.empty() && result_.Error.empty()) result_.Error = error;
                    Finish();
                });
        });
}

void TPageRemovalJob::ScheduleStep() {
    // After a heavy slice the next waits for the window's input, paints and timers: a posted call
    // could follow at once.
    if (!yieldNext_) {
        MainLoop::instance().post([this] { Step(); }, this);
        return;
    }
    stepTimer_ = MainLoop::instance().startTimer(
        std::chrono::milliseconds(1),
        [this] {
            stepTimer_ = 0;
            Step();
        },
        true);
}

void TPageRemovalJob::Finish() {
    running_ = false;
    pages_.clear();
    ids_.clear();
    linked_.clear();
    weight_.clear();
    // A removal that took nothing out (its record refused) has nothing to tell.
    if (std::exchange(told_, false)) data_.TellPagesRemoved();
    // The handler may destroy the job: nothing is touched after it.
    TDone done = std::move(done_);
    progress_ = nullptr;
    if (done) done(result_);
}

}  // namespace kes
