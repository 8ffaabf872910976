/*
 * Filters and sorts a page list in step_, one pass at a time, and swaps the result into the store.
 * Requests collect in the wanted members; Start takes them over, and Land either installs the
 * result or, if generation_ has moved on, puts them back for the next pass. A request during a
 * pass raises its stop flag and sets pending_, which makes Land start again. Completion callbacks
 * wait in thens_ until a landing leaves no pass to run.
 */
#include "ui/control/view_refilter.h"

#include <utility>

#include "foundation/locked_object.h"

namespace kes {

TViewRefilter::TViewRefilter(TFilteredPageList& store, std::function<void(TChange)> done)
    : store_(store), done_(std::move(done)) {}

TViewRefilter::~TViewRefilter() {
    Cancel();
}

void TViewRefilter::Request(std::function<void()> then) {
    refilterWanted_ = true;
    if (then) thens_.push_back(std::move(then));
    Overtake();
}

void TViewRefilter::Resort(const TViewOrder& order, std::function<void()> then) {
    orderWanted_ = order;
    if (then) thens_.push_back(std::move(then));
    Overtake();
}

void TViewRefilter::Overtake() {
    ++generation_;
    if (step_.Busy()) {
        // The running pass is of no use now: it stops, and the newest request runs after it.
        if (stop_) stop_->store(true);
        pending_ = true;
        return;
    }
    Start();
}

void TViewRefilter::ChangeRules(const std::function<void()>& change, bool refilter,
                                std::function<void()> then) {
    if (step_.Busy()) {
        if (stop_) stop_->store(true);
        step_.Join();
        // The stopped pass worked with the old rules, so its job is wanted again; an order asked
        // for since then takes precedence over its own.
        if (runRefilter_) refilterWanted_ = true;
        if (runOrder_ && !orderWanted_) orderWanted_ = runOrder_;
    }
    change();
    ++generation_;
    if (refilter) refilterWanted_ = true;
    if (then) thens_.push_back(std::move(then));
    if (refilterWanted_ || orderWanted_) Start();
}

void TViewRefilter::Invalidate() {
    ++generation_;
    if (step_.Busy()) {
        if (stop_) stop_->store(true);
        refilterWanted_ = true;
        pending_ = true;
    }
}

void TViewRefilter::Cancel() {
    // The flag goes first so that Join need not wait for a full pass.
    if (stop_) stop_->store(true);
    step_.Join();
    pending_ = false;
    refilterWanted_ = false;
    orderWanted_.reset();
    thens_.clear();
}

void TViewRefilter::Start() {
    pending_ = false;
    const unsigned generation = generation_;
    // A pass for an order alone sorts the pages already shown and saves the filtering.
    const bool refilter = refilterWanted_ || !orderWanted_;
    const std::optional<TViewOrder> order = orderWanted_;
    refilterWanted_ = false;
    orderWanted_.reset();
    runRefilter_ = refilter;
    runOrder_ = order;
    // Each pass has its own flag, so a stop meant for the previous one cannot end it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    auto result = std::make_shared<TFilteredView>();
    auto rows = std::make_shared<std::vector<std::int32_t>>();
    step_.Run(
        [this, result, rows, refilter, order, stop] {
            TReadLock r(store_);
            if (PassHook) PassHook(*stop);
            *result = refilter ? FilteredPages(store_, stop.get()) : ShownPages(store_);
            if (!result->Cancelled)
                OrderPages(*result, order ? *order : CurrentViewOrder(store_), stop.get());
            if (!result->Cancelled) PrepareView(store_, *result);
            // The grid's page-ID map comes with the list (pages are read under the lock).
            if (!result->Cancelled) *rows = PageRowMap(result->Pages);
        },
        [this, result, rows, generation, refilter, order](const std::string&) {
            Land(TLanding{result, rows, generation, refilter, order});
        });
}

void TViewRefilter::Land(const TLanding& landing) {
    if (landing.Generation != generation_ || landing.Result->Cancelled) {
        // Overtaken: what it was asked for runs with the newer request.
        if (landing.Refilter) refilterWanted_ = true;
        if (landing.Order && !orderWanted_) orderWanted_ = landing.Order;
    } else {
        // The write lock below ends before done_ and Start run; the work that Start launches takes
        // the read lock on the same store.
        bool replaced;
        {
            TWriteLock w(store_);
            replaced = ReplaceView(store_, *landing.Result);
        }
        if (!replaced) {
            // Pages left the store meanwhile: the pass runs again on what is there now.
            refilterWanted_ = true;
            if (landing.Order) orderWanted_ = landing.Order;
            pending_ = true;
        } else if (done_) {
            // landed_ holds the result only during done_; a listener must take what it needs then.
            landed_.Pages = std::move(landing.Result->Pages);
            landed_.RowOfID = std::move(*landing.Rows);
            done_(landing.Refilter ? TChange::Refiltered : TChange::Reordered);
            landed_ = {};
        }
    }
    if (pending_) {
        Start();
        return;
    }
    // Moved out first, since a callback may call Request, which adds to thens_ while this loop
    // runs.
    auto thens = std::move(thens_);
    thens_.clear();
    for (auto& t : thens) t();
}

}  // namespace kes
