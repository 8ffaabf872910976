#include "ui/control/page_view_control.h"

#include <memory>

#include "foundation/locked_object.h"
#include "model/page_view_rules.h"
#include "model/project_data.h"
#include "reports/custom_report.h"

namespace kes {

TPageViewControl::TPageViewControl(std::function<void(TViewRefilter::TChange)> done)
    : filters_(PageStoreFilterRules(), GlobalCustomReport().FilterRules()),
      refilter_(ProjectData().PageStore, std::move(done)) {}

TPageViewControl::~TPageViewControl() {
    prepare_.Cancel();
    refilter_.Cancel();
    if (HasProjectData()) ApplyFilterRulesToStore(filters_.PageRules(), ProjectData().PageStore, nullptr);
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
    if (!HasProjectData()) return;
    refilter_.ChangeRules(
        [this, columns] { ApplyFilterRulesToStore(filters_.PageRules(), ProjectData().PageStore, columns); });
}

void TPageViewControl::ApplyRules(const TPageFieldList* columns) {
    if (!HasProjectData()) return;
    // The rules change only between passes: a worker may be reading them.
    refilter_.ChangeRules(
        [this, columns] { ApplyFilterRulesToStore(filters_.PageRules(), ProjectData().PageStore, columns); },
        false);
}

void TPageViewControl::ChangeView(const std::function<void()>& change, std::function<void()> then) {
    if (!HasProjectData()) {
        change();
        if (then) then();
        return;
    }
    refilter_.ChangeRules(change, true, std::move(then));
}

void TPageViewControl::ChangeViewAfter(TPreparedViewChange prepare, std::function<void()> then,
                                       std::function<void(const std::string&)> failed) {
    if (!HasProjectData()) {
        if (then) then();
        return;
    }
    // A newer change makes the running one's of no use; both write the same flags.
    prepare_.Cancel();
    auto change = std::make_shared<std::function<void()>>();
    prepare_.Run(
        [change, prepare = std::move(prepare)] {
            TReadLock r(ProjectData().PageStore);
            *change = prepare();
        },
        [this, change, then = std::move(then), failed = std::move(failed)](const std::string& error) mutable {
            if (!error.empty() && failed) failed(error);
            ChangeView(*change ? *change : std::function<void()>([] {}), std::move(then));
        });
}

void TPageViewControl::Resort(const TViewOrder& order) {
    if (HasProjectData()) refilter_.Resort(order);
}

const TPageFieldList* TPageViewControl::StoreColumns() {
    return HasProjectData() ? ProjectData().PageStore.PageFields : nullptr;
}

}  // namespace kes
