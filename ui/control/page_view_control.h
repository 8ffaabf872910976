#pragma once
// The loaded pages' view as the window's filter and page commands change it: the two rule sets,
// handing the page rules to the store, and the off-thread refilter and resort of its view.
// Every change of what the view test reads goes through here, so a running pass never reads
// rules while they change.
#include <functional>
#include <string>

#include "model/page_field.h"
#include "ui/control/tab_layouts.h"
#include "ui/control/view_filters.h"
#include "ui/control/view_refilter.h"

namespace kes {

// Work that reads the pages on a worker, under the store's read lock, and returns the change
// the main thread then makes to what the view test reads (a recount of the statistics).
using TPreparedViewChange = std::function<std::function<void()>()>;

class TPageViewControl {
public:
    // store: the loaded pages the view shows; reportRules: the custom report's rule set, which
    // the quick filter and the builder also fill. done: main thread, after the view took a
    // result (as TViewRefilter's).
    TPageViewControl(TFilteredPageList& store, TFilterRules& reportRules,
                     std::function<void(TViewRefilter::TChange)> done);
    // Stops a running pass; the store keeps the rules without columns (they may be ours).
    ~TPageViewControl();

    TViewFilters& Filters() { return filters_; }
    // Hands the page rules to the store (columns: what the quick filter searches) and refilters
    // on a worker.
    void Refilter(const TPageFieldList* columns);
    // Only hands the rules to the store (pages still to come are filtered as they arrive).
    void ApplyRules(const TPageFieldList* columns);
    // Changes what the view test reads and refilters on a worker; then runs once the view
    // holds the result.
    void ChangeView(const std::function<void()>& change, std::function<void()> then = {});
    // The same when the change needs a pass over the pages first: prepare runs on a worker, its
    // change on the main thread, then the view is filtered again. A newer call drops the
    // running one's change. failed: main thread, with the text of what prepare threw (the view
    // is filtered again all the same).
    void ChangeViewAfter(TPreparedViewChange prepare, std::function<void()> then = {},
                         std::function<void(const std::string&)> failed = {});
    // The shown pages put in another order on a worker.
    void Resort(const TViewOrder& order);
    void Invalidate() { refilter_.Invalidate(); }
    bool Running() const { return prepare_.Busy() || refilter_.Running(); }
    void Cancel() {
        prepare_.Cancel();
        refilter_.Cancel();
    }
    // In done: the pages of the result that landed, in the view's order, with their rows.
    TLandedRows TakeLanded() { return refilter_.TakeLanded(); }

    // The builder's last conditions, as a saved layout keeps them.
    TTabLayoutSet::TViewState ViewState();
    // A saved layout's conditions come back to the builder (they filter again once the user
    // switches them on).
    void RestoreViewState(const TFilterRules& rules, int rulesTab);
    // The order the next refilter puts the view in (a tab's own, at a tab change).
    void WantOrder(const TViewOrder& order) { refilter_.WantOrder(order); }

    // The columns the store's view test reads (null: none).
    const TPageFieldList* StoreColumns() const;
    TFilteredPageList& Store() const { return store_; }

private:
    TFilteredPageList& store_;
    TViewFilters filters_;
    TViewRefilter refilter_;
    TBackgroundStep prepare_;
};

}  // namespace kes
