/*
 * Turns a row of either statistics tree into a TOverviewPick and hands that pick to the page
 * store. PickSEORow and PickCrawlRow answer a row out of range with an invalid pick, and both
 * store functions return at once on such a pick. The rules go in under the write lock, and
 * ApplyOverviewPick refilters once that lock is released.
 */
#include "ui/control/overview_pick.h"

#include <string_view>

#include "foundation/locked_object.h"
#include "model/fs_rules.h"
#include "model/page_store.h"
#include "ui/control/crawl_stats_rows.h"
#include "ui/control/result_tabs.h"

namespace kes {

TOverviewPick PickSEORow(const TSEOStatsTree& tree, int row) {
    TOverviewPick p;
    if (row < 0 || row >= tree.Count()) return p;
    const TSEOStatsRowDef& d = *tree.Row(row).Def;
    p.Valid = true;
    p.InfoTag = d.InfoTag;
    p.Tab = d.Tab;
    p.ColMo = d.ColMo;
    p.DupMode = d.DupMode;
    if (std::unique_ptr<TFSRule> f = MakeSEOFilter(d)) p.Filter = std::move(f);
    const std::string_view key = d.Key;
    // Just these two keys change the pages mode; a pick for another row keeps pmDefault.
    if (key == "nameCnChain") p.PagesMode = pmCanonicalChains;
    if (key == "nameRedirChain") p.PagesMode = pmRedirChain;
    return p;
}

TOverviewPick PickCrawlRow(const TCrawlStatsTree& tree, int row) {
    TOverviewPick p;
    if (row < 0 || row >= tree.RowCount()) return p;
    const TCrawlStatsTree::TNode& n = tree.Node(row);
    if (n.Removed) return p;
    p.Valid = true;
    p.Tab = n.Tab;
    p.Filter = n.Filter;
    return p;
}

namespace {

// The store keeps a copy of its filter; the copy shares the preset, which outlives the row.
class TPresetFilter : public IPageViewFilter {
public:
    explicit TPresetFilter(std::shared_ptr<const TFSRule> preset) : preset_(std::move(preset)) {}
    bool IsEmpty() const override { return !preset_; }
    bool Match(TURIItem& page, const TPageFieldList*) const override { return preset_->Match(page); }
    std::unique_ptr<IPageViewFilter> Clone() const override {
        return std::make_unique<TPresetFilter>(preset_);
    }

private:
    std::shared_ptr<const TFSRule> preset_;
};

}  // namespace

void SetOverviewPickRules(TFilteredPageList& store, const TOverviewPick& pick) {
    if (!pick.Valid) return;
    // One lock spans the filter, the tab mode and the duplicate mode, so a reader holding the
    // store's lock cannot see the new filter with the old modes.
    TWriteLock w(store);
    if (pick.Filter) {
        const TPresetFilter filter(pick.Filter);
        store.SetFilterRules(&filter);
    } else {
        store.SetFilterRules(nullptr);
    }
    store.FilterMode = TabFilterMode(pick.Tab);
    store.DupMode = pick.DupMode == dmNone ? dmAll : pick.DupMode;
}

void ApplyOverviewPick(TFilteredPageList& store, const TOverviewPick& pick) {
    if (!pick.Valid) return;
    SetOverviewPickRules(store, pick);
    store.Refilter();
}

}  // namespace kes
