/*
 * Turns the user's filter settings into the test the page store applies, and recomputes the view
 * apart from the store's own list. FilteredPages or ShownPages collects the pages, OrderPages
 * sorts them, PrepareView builds the list to swap in and ReplaceView installs it under the write
 * lock. The item and removal counts noted by the first step tie the others to it: records added
 * meanwhile are offered at the end, while a removal makes the result unusable, since its page
 * pointers may be gone.
 */
#include "model/page_view_rules.h"

#include "foundation/locked_object.h"
#include "model/page_field.h"
#include "model/uri_item.h"

namespace kes {

namespace {

// The constructor and Clone both copy through here, so the mode held is already cut down to stages
// with content and IsEmpty can go by it. With both stages on, a blank quick filter and two rules,
// just fltRules remains of the two.
void CopyRules(const TFilterRules& src, TFilterRules& dst) {
    dst.Assign(src);
    TFilterRulesModeSet mode = src.FilterMode();
    if (mode.Has(fltQuick) && !src.QuickFilter().empty()) dst.SetQuickFilter(src.QuickFilter());
    // A stage with nothing in it filters nothing out.
    if (src.QuickFilter().empty()) mode.Exclude(fltQuick);
    if (src.Count() == 0) mode.Exclude(fltRules);
    dst.SetFilterMode(mode);
    dst.SetFilterSimpleRule(src.FilterSimpleRule());
}

const TPageFieldList& NoColumns() {
    static const TPageFieldList list;
    return list;
}

}  // namespace

TPageViewRules::TPageViewRules(const TFilterRules& rules, const TPageFieldList* columnsWhenNone)
    : columnsWhenNone_(columnsWhenNone) {
    CopyRules(rules, rules_);
}

bool TPageViewRules::IsEmpty() const {
    const auto mode = rules_.FilterMode();
    return !mode.Has(fltQuick) && !mode.Has(fltRules) && !(mode.Has(fltSimple) && rules_.FilterSimpleRule());
}

bool TPageViewRules::Match(TURIItem& page, const TPageFieldList* fields) const {
    if (!fields) fields = columnsWhenNone_;
    return rules_.Match(page, fields ? *fields : NoColumns());
}

std::unique_ptr<IPageViewFilter> TPageViewRules::Clone() const {
    std::unique_ptr<TPageViewRules> c(new TPageViewRules());
    CopyRules(rules_, c->rules_);
    c->columnsWhenNone_ = columnsWhenNone_;
    return c;
}

TFilterRules& PageStoreFilterRules() {
    static TFilterRules rules;
    return rules;
}

void ApplyFilterRulesToStore(TFilterRules& rules, TFilteredPageList& store,
                             const TPageFieldList* columnsWhenNone) {
    // Built before the lock is taken, which keeps the write hold short. The store makes its own
    // copy, so this local may go out of scope.
    const TPageViewRules view(rules, columnsWhenNone);
    TWriteLock w(store);
    store.SetFilterRules(view.IsEmpty() ? nullptr : &view);
}

namespace {

constexpr int kCancelCheckEvery = 4096;

// Looks at the flag at 0, 4096, 8192 and so on, so a pass cancelled before it began stops at the
// first page. Relaxed order is enough, as no other data depends on the flag.
bool Stopped(const std::atomic<bool>* cancel, std::size_t i) {
    return cancel && i % kCancelCheckEvery == 0 && cancel->load(std::memory_order_relaxed);
}

}  // namespace

TViewOrder CurrentViewOrder(const TFilteredPageList& store) {
    TViewOrder o;
    if (const TSortColumn* c = store.View().SortField()) o.Column = *c;
    o.Inverted = store.View().SortInverted;
    return o;
}

TFilteredView FilteredPages(const TFilteredPageList& store, const std::atomic<bool>* cancel) {
    TFilteredView r;
    r.ItemsSeen = store.Items().Count();
    r.Removals = store.RemovalCount();
    for (int i = 0; i < r.ItemsSeen; ++i) {
        if (Stopped(cancel, static_cast<std::size_t>(i))) {
            r.Cancelled = true;
            return r;
        }
        TURIItem* p = store.Items()[i];
        try {
            if (store.PassesView(p)) r.Pages.push_back(p);
        } catch (const std::exception&) {
            // A page whose values cannot be read is left out of the view.
        }
    }
    return r;
}

TFilteredView ShownPages(const TFilteredPageList& store) {
    TFilteredView r;
    // Counts every record, not just the shown ones: the rest have had their turn with the filter,
    // and ReplaceView must offer only what came later.
    r.ItemsSeen = store.Items().Count();
    r.Removals = store.RemovalCount();
    r.Pages = store.View().ToVector();
    r.Order = CurrentViewOrder(store);
    return r;
}

void OrderPages(TFilteredView& view, const TViewOrder& order, const std::atomic<bool>* cancel) {
    view.Order = order;
    if (!order.Column) return;
    // The view's own insertion, run on a list of our own: ties keep the order they came in.
    TSortedSimplePagesList sorted;
    sorted.SetSortField(&*order.Column);
    sorted.SortInverted = order.Inverted;
    for (std::size_t i = 0; i < view.Pages.size(); ++i) {
        // A cancelled sort leaves Pages in its former order although Order already names the new
        // one; Cancelled tells the caller to drop it.
        if (Stopped(cancel, i)) {
            view.Cancelled = true;
            return;
        }
        sorted.Add(view.Pages[i]);
    }
    view.Pages = sorted.ToVector();
}

void PrepareView(const TFilteredPageList& store, TFilteredView& view) {
    view.Prepared.assign(view.Pages);
    if (!store.CountsViewHeadings()) return;
    THeadingCounts counts = kNoHeadingCounts;
    for (const TURIItem* p : view.Pages) AddPageHeadingCounts(counts, p);
    view.HeadingCounts = counts;
}

bool ReplaceView(TFilteredPageList& store, TFilteredView& view) {
    if (store.RemovalCount() != view.Removals) return false;
    TSortedSimplePagesList& shown = store.View();
    shown.SetSortField(view.Order.Column ? &*view.Order.Column : nullptr);
    shown.SortInverted = view.Order.Inverted;
    // An empty result, or one that did not go through PrepareView, is put in page by page instead.
    if (view.Prepared.size() == view.Pages.size() && !view.Pages.empty()) {
        // The old list goes back into the result, to be freed with it.
        shown.SwapList(view.Prepared);
    } else {
        shown.ClearList();
        // The pages come in the list's order already: each goes to the end.
        shown.RawAdd = true;
        for (TURIItem* p : view.Pages) shown.Add(p);
        shown.RawAdd = false;
    }
    // Pages offered below add to the counts.
    store.SetViewHeadingCounts(view.HeadingCounts);
    // Items keep insertion order and none has left, so the new ones are exactly those from
    // ItemsSeen on: with 1000 seen and 1003 now, records 1000 to 1002 are offered.
    for (int i = view.ItemsSeen; i < store.Items().Count(); ++i) {
        try {
            store.OfferToView(store.Items()[i]);
        } catch (const std::exception&) {
            // A page whose values cannot be read is left out of the view.
        }
    }
    return true;
}

}  // namespace kes
