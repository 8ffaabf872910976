/*
 * Tests pages against a shared preset and then an optional quick text, and hands that filter to
 * the page store. The quick rules are derived from the text alone, so a copy needs just the preset
 * and the text.
 */
#include "reports/custom_report_page_filter.h"

#include "foundation/locked_object.h"
#include "model/filter_rules.h"
#include "model/fs_rules.h"
#include "model/page_field.h"

namespace kes {

TCustomPageFilter::TCustomPageFilter(std::shared_ptr<const TFSRule> preset, std::string_view quick)
    : preset_(std::move(preset)), quick_(quick) {
    if (!quick_.empty()) {
        quickRules_ = std::make_unique<TFilterRules>();
        quickRules_->SetQuickFilter(quick_);
        quickRules_->SetFilterMode({fltQuick});
    }
}

// Defined here because the header only forward-declares TFilterRules, and unique_ptr needs the
// complete type to delete it.
TCustomPageFilter::~TCustomPageFilter() = default;

bool TCustomPageFilter::Match(TURIItem& page, const TPageFieldList* fields) const {
    // Without a preset no page matches; without quick rules or without columns to search, the
    // preset alone decides.
    if (!preset_ || !preset_->Match(page)) return false;
    if (!quickRules_ || !fields) return true;
    return quickRules_->Match(page, *fields);
}

std::unique_ptr<IPageViewFilter> TCustomPageFilter::Clone() const {
    return std::make_unique<TCustomPageFilter>(preset_, quick_);
}

std::shared_ptr<const TFSRule> LotsOfOutLinksPreset() {
    return std::make_shared<TFSLotsOfOutLinks>();
}

std::shared_ptr<const TFSRule> LackOfInLinksPreset(int limit) {
    return std::make_shared<TFSCustomLackOfInLinks>(limit);
}

void SetCustomPageFilter(TFilteredPageList& store, const TCustomPageFilter& filter) {
    TWriteLock w(store);
    store.SetFilterRules(&filter);
    store.DupMode = dmNone;
}

void ApplyCustomPageFilter(TFilteredPageList& store, const TCustomPageFilter& filter) {
    TWriteLock w(store);
    SetCustomPageFilter(store, filter);
    store.Refilter();  // the lock is re-entrant: the view is rebuilt before anyone sees the new rules
}

}  // namespace kes
