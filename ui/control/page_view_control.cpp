/*
 * Turns each filter, order or statistics change of the page view into a callback that refilter_
 * runs and follows with a pass over the store. A change that must first read the pages takes one
 * step more: prepare_ computes it on a worker, and its completion feeds the result into
 * ChangeView. Both steps work on the one store and the rules in filters_, so teardown stops them
 * before it touches either.
 */
#include "ui/control/page_view_control.h"

#include <memory>

#include "foundation/locked_object.h"
#include "model/filter_rules.h"
#include "model/page_store.h"
#include "model/page_view_rules.h"

namespace kes {

TPageViewControl::TPageViewControl(TFilteredPageList& store, TFilterRules& reportRules,
                                   std::function<void(TViewRefilter::TChange)> done)
    : store_(store), filters_(PageStoreFilterRules(), reportRules), refilter_(store, std::move(done)) {}

TPageViewControl::~TPageViewControl() {
    // Stopped before refilter_, because its completion calls ChangeView and would start another
    // pass.
    prepare_.Cancel();
    refilter_.Cancel();
    ApplyFilterRulesToStore(filters_.PageRules(), store_, nullptr);
}

TTabLayoutSet::TViewState TPageViewControl::ViewState() {
    TTabLayoutSet::TViewState s;
    // With no conditions, Rules and RulesTab keep their defaults; otherwise Rules points into this
    // object and must not outlive it.
    if (filters_.PageRules().Count() > 0) {
        s.Rules = &filters_.PageRules();
        s.RulesTab = filters_.LastBuilderTab();
    }
    return s;
}

void TPageViewControl::RestoreViewState(const TFilterRules& rules, int rulesTab) {
    filters_.PageRules().Assign(rules);
    filters_.BuilderShown(rulesTab);
}

void TPageViewControl::Refilter(const TPageFieldList* columns) {
    // Only the pointer is captured, so the column list must still exist when the change runs.
    refilter_.ChangeRules(
        [this, columns] { ApplyFilterRulesToStore(filters_.PageRules(), store_, columns); });
}

void TPageViewControl::ApplyRules(const TPageFieldList* columns) {
    // The rules change only between passes: a worker may be reading them.
    refilter_.ChangeRules([this, columns] { ApplyFilterRulesToStore(filters_.PageRules(), store_, columns); },
                          false);
}

void TPageViewControl::ChangeView(const std::function<void()>& change, std::function<void()> then) {
    refilter_.ChangeRules(change, true, std::move(then));
}

void TPageViewControl::ChangeViewAfter(TPreparedViewChange prepare, std::function<void()> then,
                                       std::function<void(const std::string&)> failed) {
    // A newer change makes the running one's of no use; both write the same flags.
    prepare_.Cancel();
    // Shared by both callbacks, which outlive this call: the worker fills it, the completion reads
    // it.
    auto change = std::make_shared<std::function<void()>>();
    prepare_.Run(
        [change, prepare = std::move(prepare), &store = store_] {
            TReadLock r(store);
            *change = prepare();
        },
        [this, change, then = std::move(then), failed = std::move(failed)](const std::string& error) mutable {
            if (!error.empty() && failed) failed(error);
            // If prepare threw, the slot is still empty; a no-op takes its place.
            ChangeView(*change ? *change : std::function<void()>([] {}), std::move(then));
        });
}

void TPageViewControl::Resort(const TViewOrder& order) {
    refilter_.Resort(order);
}

const TPageFieldList* TPageViewControl::StoreColumns() const {
    return store_.PageFields;
}

}  // namespace kes
