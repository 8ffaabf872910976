#include "ui/control/page_removal_job.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <unordered_set>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/anchors.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "platform/main_loop.h"
#include "ui/control/link_graph_rebuild.h"

namespace kes {

TPageRemovalJob::TPageRemovalJob(TProjectData& data) : data_(data) {}

TPageRemovalJob::~TPageRemovalJob() {
    MainLoop::instance().removePosted(this);
    // A rebuild still running empties the graph once it sees the stop; its end is dropped.
    rebuild_.Cancel();
    rebuild_.Join();
    if (running_) data_.TellPagesRemoved();
}

bool TPageRemovalJob::Start(TKind kind, const TPageRemovalContext& ctx, std::vector<TURIItem*> pages,
                            TProgress progress, TDone done) {
    if (running_ || !ctx.Project || !ctx.Store) return false;
    std::unordered_set<TURIItem*> seen;
    std::erase_if(pages, [&](TURIItem* p) { return !p || !seen.insert(p).second; });
    if (pages.empty()) return false;
    ctx_ = ctx;
    pages_ = std::move(pages);
    next_ = 0;
    cancelled_ = false;
    removedLinked_ = false;
    result_ = {};
    progress_ = std::move(progress);
    done_ = std::move(done);
    running_ = true;
    sliceSize_ = 1;
    if (kind == TKind::Rescan) {
        // Once, before any page goes: every holder drops what points at these pages.
        data_.TellPagesGoing(pages_);
        PagesOut();
        Finish();
    } else {
        MainLoop::instance().post([this] { Step(); }, this);
    }
    return true;
}

void TPageRemovalJob::PagesOut() {
    // A rescan takes every page out at once, each with its graph update, before the crawl.
    try {
        result_.Removed = RemoveRescanPages(ctx_, pages_);
    } catch (const std::exception& e) {
        result_.Error = e.what();
    }
    next_ = pages_.size();
}

void TPageRemovalJob::Step() {
    if (!cancelled_ && next_ < pages_.size()) {
        // Only this slice's pages are told going: a Cancel before the next slice leaves the
        // others in every holder as they were.
        const std::size_t end = std::min(pages_.size(), next_ + sliceSize_);
        data_.TellPagesGoing(std::vector<TURIItem*>(pages_.begin() + static_cast<std::ptrdiff_t>(next_),
                                                    pages_.begin() + static_cast<std::ptrdiff_t>(end)));
        const auto began = std::chrono::steady_clock::now();
        try {
            while (next_ < end) {
                TURIItem* p = pages_[next_];
                const auto type = p->GetPageType();
                DeletePage(ctx_, p, false);
                ++next_;
                ++result_.Removed;
                if (type == ptHTML || type == ptRedirect) removedLinked_ = true;
            }
        } catch (const std::exception& e) {
            // The page the database refused stays whole; the rest are left too.
            result_.Error = e.what();
            next_ = pages_.size();
        }
        // The next slice as large as fits the time a slice may take.
        const auto took = std::chrono::steady_clock::now() - began;
        const auto slice = std::chrono::milliseconds(SliceMs);
        if (SliceMs <= 0)
            sliceSize_ = 1;
        else if (took * 2 < slice)
            sliceSize_ = std::min<std::size_t>(sliceSize_ * 2, 4096);
        else if (took > slice)
            sliceSize_ = std::max<std::size_t>(sliceSize_ / 2, 1);
    }
    if (progress_) progress_(static_cast<int>(next_), static_cast<int>(pages_.size()));
    if (next_ < pages_.size() && !cancelled_) {
        MainLoop::instance().post([this] { Step(); }, this);
        return;
    }
    result_.Cancelled = cancelled_;
    TProject& project = *ctx_.Project;
    // Whatever the project's scan mode reads (none once a crawl has ended), a site's graph is made
    // again: the pages that hung on a removed one are hung on the links that remain.
    const bool rebuild = removedLinked_ && ctx_.Nodes && project.Mode() == pmRegular;
    // The anchor statistics lost the removed pages' anchors: their table follows.
    const bool anchors =
        removedLinked_ && project.Mode() == pmRegular && !project.InMemory() && data_.ProjectAnchors;
    if (!rebuild && !anchors) {
        Finish();
        return;
    }
    // The graph is made again from the pages left, and the statistics written, off the main thread.
    const TLinkGraphSources graph = rebuild ? TLinkGraphSources{ctx_.Nodes, ctx_.Store} : TLinkGraphSources{};
    TBase* base = ctx_.Base ? ctx_.Base : &GlobalBase();
    std::vector<std::pair<std::string, std::int32_t>> counts;
    if (anchors) {
        counts = data_.ProjectAnchors->CountsLocked();
        project.Metrics.AnchorsCount = static_cast<std::int32_t>(counts.size());
    }
    rebuild_.Run(
        [graph, rebuild, anchors, counts = std::move(counts), &project, base] {
            if (rebuild) RebuildLoadedLinkGraph(graph);
            if (anchors) TAnchors::WriteRows(project, counts, *base);
        },
        [this, rebuild](const std::string& error) {
            if (!error.empty() && result_.Error.empty()) result_.Error = error;
            result_.GraphRebuilt = rebuild && error.empty();
            Finish();
        });
}

void TPageRemovalJob::Finish() {
    running_ = false;
    pages_.clear();
    data_.TellPagesRemoved();
    // The handler may destroy the job: nothing is touched after it.
    TDone done = std::move(done_);
    progress_ = nullptr;
    if (done) done(result_);
}

}  // namespace kes
