#pragma once
// The result views' filters as the filter panel changes them: the quick-filter text and the
// user's rule list in the two rule sets (the page tabs' and the custom report's), the filter
// builder's memory of the tab it was last opened on, and the duplicate modes.
#include <string>
#include <string_view>

#include "model/filter_rules.h"
#include "model/page_store.h"

namespace kes {

class TViewFilters {
public:
    TViewFilters(TFilterRules& pageRules, TFilterRules& reportRules)
        : pages_(pageRules), report_(reportRules) {}

    // ApplyQuickFilter: the trimmed text becomes the quick filter of both sets, or an empty
    // (or blank) text switches the quick stage off, keeping the stored text. False (nothing
    // changed) without a project.
    bool ApplyQuickFilter(bool hasProject, std::string_view text);
    bool QuickActive() const;

    // The builder's rules accepted: copied into one set, whose rule stage is switched on.
    void SetUserRules(bool customReport, const TFilterRules& rules);
    // btnClearFilter: both sets lose the rule stage; the quick filter stays.
    void ClearUserRules();
    bool PageRulesActive() const;
    bool ReportRulesActive() const;
    // ResetPagesMode: both sets lose the quick and rule stages.
    void ResetStages();
    // The duplicates menu: the quick stage of the page rules goes.
    void DropPageQuickStage() { Exclude(pages_, fltQuick); }

    // The builder opens on the page rules; opened on another tab than last time, they start
    // empty. Call before showing it; Shown after it closed.
    void PrepareBuilder(int activeTab);
    void BuilderShown(int activeTab) { lastBuilderTab_ = activeTab; }
    int LastBuilderTab() const { return lastBuilderTab_; }

    TFilterRules& PageRules() { return pages_; }
    TFilterRules& ReportRules() { return report_; }

private:
    static void Exclude(TFilterRules& r, TFilterRulesMode m);

    TFilterRules& pages_;
    TFilterRules& report_;
    int lastBuilderTab_ = -1;
};

// The duplicate mode of a "Duplicates" menu item's tag (any other tag: all).
TPageDupMode DupModeOfTag(int tag);

}  // namespace kes
