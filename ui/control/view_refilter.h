#pragma once
// Refiltering and resorting the page store's view off the main thread: a worker reads which pages
// pass and puts them in order under the store's read lock, and the main thread puts the result
// into the view in one pass and tells the grid. A request while one runs stops the running pass
// and is run once it has ended; a result whose request was overtaken, or that was computed
// before a page was removed, is dropped.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/page_view_rules.h"
#include "ui/control/background_step.h"
#include "ui/control/pages_grid_rows.h"

namespace kes {

class TViewRefilter {
public:
    // How the view changed when a result is in.
    enum class TChange { Refiltered, Reordered };
    // done: main thread, after the view changed (Refiltered: the grid takes the whole view
    // again; Reordered: the same pages in another order).
    TViewRefilter(TFilteredPageList& store, std::function<void(TChange)> done);
    ~TViewRefilter();

    // Main thread. Refilters with the view's order (or the order asked by a pending Resort).
    // then: run once the view holds the result (after done), also when a later request overtook
    // this one.
    void Request(std::function<void()> then = {});
    // Puts the shown pages in the order of column (none: arrival order) without refiltering.
    void Resort(const TViewOrder& order, std::function<void()> then = {});
    // Changes what the view test reads (filter rules, modes, columns): a running pass stops
    // first, since it reads them, and what it was asked for runs again after the change, with a
    // refilter when refilter is set.
    void ChangeRules(const std::function<void()>& change, bool refilter = true,
                     std::function<void()> then = {});
    // The order the next pass puts the view in (call within a ChangeRules change, so the
    // refilter it starts takes it).
    void WantOrder(const TViewOrder& order) { orderWanted_ = order; }
    // Pages are about to be removed: a running pass stops (it holds the store's read lock the
    // removal waits for, and its result could not land) and runs again after; a result computed
    // before is dropped.
    void Invalidate();
    // A pass runs.
    bool Running() const { return step_.Busy(); }
    // In done: the landed result's pages in the view's order and their rows (empty after the
    // first call).
    TLandedRows TakeLanded() { return std::move(landed_); }
    // Stops a running worker, waits for it and drops its result and any request still to run
    // (before the rules change, shutdown, tests).
    void Cancel();
    // Tests: runs on the worker as a pass begins, under the store's read lock, with the pass's
    // stop flag.
    std::function<void(const std::atomic<bool>& stop)> PassHook;

private:
    // A pass's result on its way into the view.
    struct TLanding {
        std::shared_ptr<TFilteredView> Result;
        std::shared_ptr<std::vector<std::int32_t>> Rows;
        unsigned Generation = 0;
        bool Refilter = false;
        std::optional<TViewOrder> Order;
    };
    void Start();
    void Overtake();
    void Land(const TLanding& landing);

    TFilteredPageList& store_;
    std::function<void(TChange)> done_;
    TBackgroundStep step_;
    std::shared_ptr<std::atomic<bool>> stop_;
    unsigned generation_ = 0;
    bool pending_ = false;
    bool refilterWanted_ = false;
    std::optional<TViewOrder> orderWanted_;
    bool runRefilter_ = false;  // what the running pass was asked for
    std::optional<TViewOrder> runOrder_;
    std::vector<std::function<void()>> thens_;
    TLandedRows landed_;
};

}  // namespace kes
