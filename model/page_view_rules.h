#pragma once
// The page store's filter rules as the view asks for them: the quick-filter text and the user's
// rule list of one TFilterRules set, each stage used only while switched on and not empty. The
// program keeps one such set for every page tab (PageStoreFilterRules).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/filter_rules.h"
#include "model/page_store.h"
#include "model/sort_order.h"

namespace kes {

class TPageViewRules : public IPageViewFilter {
public:
    // columnsWhenNone: what the quick filter searches when the store names no columns (not
    // owned; must outlive every copy).
    explicit TPageViewRules(const TFilterRules& rules, const TPageFieldList* columnsWhenNone = nullptr);
    bool IsEmpty() const override;
    bool Match(TURIItem& page, const TPageFieldList* fields) const override;
    std::unique_ptr<IPageViewFilter> Clone() const override;

private:
    TPageViewRules() = default;
    TFilterRules rules_;
    const TPageFieldList* columnsWhenNone_ = nullptr;
};

// The rule set of the page tabs (main thread).
TFilterRules& PageStoreFilterRules();
// Hands a copy of the rules to the store (caller holds no lock of it; taken for writing).
void ApplyFilterRulesToStore(TFilterRules& rules, TFilteredPageList& store,
                             const TPageFieldList* columnsWhenNone = nullptr);

// The order of the view: its sort column (none: arrival order) and direction.
struct TViewOrder {
    std::optional<TSortColumn> Column;
    bool Inverted = false;
};
// The view's order as it stands. Caller holds a lock of the store.
TViewOrder CurrentViewOrder(const TFilteredPageList& store);

// A refilter or resort computed apart from the view: the pages of the first ItemsSeen records of
// the store that pass the view test, in the order of Order.
struct TFilteredView {
    std::vector<TURIItem*> Pages;
    int ItemsSeen = 0;
    std::uint64_t Removals = 0;  // the store's RemovalCount when computed
    TViewOrder Order;
    bool Cancelled = false;  // the pass stopped early; the result is of no use
    // Pages as the view's own list, built on the worker (PrepareView), so the main thread only
    // swaps it in.
    TPageSequence Prepared;
    // The pages' largest heading counts, when the store counts them for its view.
    std::optional<THeadingCounts> HeadingCounts;
};
// The pages that pass the view test, in store order. cancel, when set, stops the pass early.
// Caller holds the read lock.
TFilteredView FilteredPages(const TFilteredPageList& store, const std::atomic<bool>* cancel = nullptr);
// The pages the view shows now, in its order. Caller holds the read lock.
TFilteredView ShownPages(const TFilteredPageList& store);
// Puts the pages into order as the view's own sorted insertion would, taking them in their
// present order, so a resort computed here and one the view made itself agree.
void OrderPages(TFilteredView& view, const TViewOrder& order, const std::atomic<bool>* cancel = nullptr);
// Builds Prepared from Pages, and counts their headings when the store asks for it. Caller
// holds the read lock.
void PrepareView(const TFilteredPageList& store, TFilteredView& view);
// Gives the store's view the order and pages of view in one pass and offers the records added
// since (a crawl may have gone on). False, leaving the view alone, when records left the store
// since the list was computed. Caller holds the write lock.
bool ReplaceView(TFilteredPageList& store, TFilteredView& view);

}  // namespace kes
