#include "ui/control/page_view_control.h"

#include <memory>

#include "foundation/locked_object.h"
#include "model/crawl_lists.h"
#include "model/page_view_rules.h"
#include "reports/custom_report.h"

namespace kes {

TPageViewControl::TPageViewControl(std::function<void(TViewRefilter::TChange)> done)
    : filters_(PageStoreFilterRules(), GlobalCustomReport().FilterRules()),
      refilter_(PageStore(), std::move(done)) {}

TPageViewControl::~TPageViewControl() {
    prepare_.Cancel();
    refilter_.Cancel();
    if (HasCrawlLists()) ApplyFilterRulesToStore(filters_.PageRules(), PageStore(), nullptr);
}

TTabLayoutSet::TViewState TPageViewControl::ViewState() {
    TTabLayoutSet::TViewState s;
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
    if (!HasCrawlLists()) return;
    refilter_.ChangeRules(
        [this, columns] { ApplyFilterRulesToStore(filters_.PageRules(), PageStore(), columns); });
}

void TPageViewControl::ApplyRules(const TPageFieldList* columns) {
    if (!HasCrawlLists()) return;
    // The rules change only between passes: a worker may be reading them.
    refilter_.ChangeRules(
        [this, columns] { ApplyFilterRulesToStore(filters_.PageRules(), PageStore(), columns); }, false);
}

void TPageViewControl::ChangeView(const std::function<void()>& change, std::function<void()> then) {
    if (!HasCrawlLists()) {
        change();
        if (then) then();
        return;
    }
    refilter_.ChangeRules(change, true, std::move(then));
}

void TPageViewControl::ChangeViewAfter(TPreparedViewChange prepare, std::function<void()> then,
                                       std::function<void(const std::string&)> failed) {
    if (!HasCrawlLists()) {
        if (then) then();
        return;
    }
    // A newer change makes the running one's of no use; both write the same flags.
    prepare_.Cancel();
    auto change = std::make_shared<std::function<void()>>();
    prepare_.Run(
        [change, prepare = std::move(prepare)] {
            TReadLock r(PageStore());
            *change = prepare();
        },
        [this, change, then = std::move(then), failed = std::move(failed)](const std::string& error) mutable {
            if (!error.empty() && failed) failed(error);
            ChangeView(*change ? *change : std::function<void()>([] {}), std::move(then));
        });
}

void TPageViewControl::Resort(const TViewOrder& order) {
    if (HasCrawlLists()) refilter_.Resort(order);
}

const TPageFieldList* TPageViewControl::StoreColumns() {
    return HasCrawlLists() ? PageStore().PageFields : nullptr;
}

}  // namespace kes
