/*
 * Switches the quick-filter and rule stages of two rule sets, which belong to the caller and are
 * shared by reference. Switching a stage off leaves its text or conditions stored, so the active
 * tests ask for both the stage and some content.
 */
#include "ui/control/view_filters.h"

namespace kes {

namespace {

std::string_view TrimBlanks(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

void TViewFilters::Exclude(TFilterRules& r, TFilterRulesMode m) {
    // Read, changed and set back, so the other stages keep their state.
    auto mode = r.FilterMode();
    mode.Exclude(m);
    r.SetFilterMode(mode);
}

bool TViewFilters::ApplyQuickFilter(bool hasProject, std::string_view text) {
    if (!hasProject) return false;
    const std::string_view t = TrimBlanks(text);
    if (!t.empty()) {
        pages_.SetQuickFilter(t);
        report_.SetQuickFilter(t);
    } else {
        Exclude(pages_, fltQuick);
        Exclude(report_, fltQuick);
    }
    return true;
}

bool TViewFilters::QuickActive() const {
    return pages_.FilterMode().Has(fltQuick) && !pages_.QuickFilter().empty();
}

void TViewFilters::SetUserRules(bool customReport, const TFilterRules& rules) {
    TFilterRules& target = customReport ? report_ : pages_;
    target.Assign(rules);
    // Read after Assign, so the stage is added to whatever mode the copy leaves in the set.
    auto mode = target.FilterMode();
    mode.Include(fltRules);
    target.SetFilterMode(mode);
}

void TViewFilters::ClearUserRules() {
    Exclude(pages_, fltRules);
    Exclude(report_, fltRules);
}

bool TViewFilters::PageRulesActive() const {
    return pages_.FilterMode().Has(fltRules) && pages_.Count() > 0;
}

bool TViewFilters::ReportRulesActive() const {
    return report_.FilterMode().Has(fltRules) && report_.Count() > 0;
}

void TViewFilters::ResetStages() {
    for (TFilterRules* r : {&pages_, &report_}) {
        Exclude(*r, fltQuick);
        Exclude(*r, fltRules);
    }
}

void TViewFilters::PrepareBuilder(int activeTab) {
    // The remembered tab changes only in BuilderShown; without that call after the builder closes,
    // the next opening compares with an old tab.
    if (lastBuilderTab_ != activeTab) pages_.Clear();
}

TPageDupMode DupModeOfTag(int tag) {
    switch (tag) {
        case 1:
            return dmHTML;
        case 2:
            return dmTitle;
        case 3:
            return dmDescription;
        case 5:
            return dmH1;
        // Tag 4 has no case of its own and gets dmAll like unknown tags.
        default:
            return dmAll;
    }
}

}  // namespace kes
