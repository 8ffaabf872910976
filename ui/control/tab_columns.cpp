/*
 * Picks the columns and the page filter for a result tab, installs them in the page store, and
 * renders a page's field as cell text. BuildTabColumns returns either the tab's stored list or the
 * caller's scratch list refilled for the chosen statistic. The two Apply functions run it under
 * the store's write lock and leave the store pointing at the result, so that list has to live
 * until it is replaced or ReleaseStoreColumns detaches it. ApplyTabColumnsToStore goes first,
 * since it sets up the heading counting whose result ApplyHeadingColumnsToStore turns into
 * columns.
 */
#include "ui/control/tab_columns.h"

#include <algorithm>

#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/scrap_rules.h"
#include "foundation/scraping_engine.h"
#include "model/page_store.h"
#include "model/page_values.h"
#include "model/page_view_rules.h"
#include "model/uri_item.h"
#include "ui/control/result_tabs.h"

namespace kes {
namespace {

// Both tables are indexed by heading level 0 to 5 and must stay in step, because AddHeadingPairs
// takes the text and the length field from the same position.
constexpr TFieldID kHeadingText[6] = {0x11000C, 0x11000D, 0x11000E, 0x11000F, 0x110010, 0x110011};
constexpr TFieldID kHeadingLength[6] = {0x5000C, 0x5000D, 0x5000E, 0x5000F, 0x50010, 0x50011};

// Columns of every occurrence of a heading level: at least one when the view is empty.
int Occurrences(const TTabColumnsContext& c, int level) {
    // Zero differs from a negative count: a view whose pages lack this level gets no column for
    // it, while -1 still gives one.
    const int n = c.headingCounts[static_cast<std::size_t>(level)];
    return n < 0 ? 1 : n;
}

void AddHeadingPairs(TPageFieldList& l, const TTabColumnsContext& c, int level, bool withLength) {
    for (int k = 0; k < Occurrences(c, level); ++k) {
        // The occurrence number becomes the field index, so a count of 2 with lengths gives text
        // 0, length 0, text 1, length 1.
        l.Add(kHeadingText[level], k);
        if (withLength) l.Add(kHeadingLength[level], k);
    }
}

void FillHeadings(TPageFieldList& l, const TTabColumnsContext& c) {
    l.Add({fidRowNumber, fidURL});
    if (c.modifier == cmH1) {
        l.Add({fidH1Meta, fidH1Length});
    } else if (c.modifier == cmTitleH1) {
        l.Add({fidTitleMeta, fidTitleLength, fidH1Meta, fidH1Length});
    } else {
        // With counts 1, 2, 0, 0, 0, 0 this adds six columns after the row number and URL.
        for (int level = 0; level < 6; ++level) AddHeadingPairs(l, c, level, true);
    }
}

void FillDuplicates(TPageFieldList& l, const TTabColumnsContext& c) {
    switch (c.dupMode) {
        case dmHTML:
            l.Add({fidRowNumber, fidURL, fidCode, fidHTMLHash, fidSize, fidWordsCount});
            break;
        case dmTitle:
            l.Add({fidRowNumber, fidURL, fidCode, fidTitleMeta, fidTitleLength});
            break;
        case dmDescription:
            l.Add({fidRowNumber, fidURL, fidCode, fidDescriptionMeta, fidDescriptionLength});
            break;
        case dmH1:
            l.Add({fidRowNumber, fidURL, fidCode});
            // A forced level shows only its texts; a level outside 0 to 5 falls back to the first
            // level with lengths.
            if (c.forcedHIndex >= 0 && c.forcedHIndex < 6)
                AddHeadingPairs(l, c, c.forcedHIndex, false);
            else
                AddHeadingPairs(l, c, 0, true);
            break;
        default:
            // Reached for both dmNone and dmAll. The literal id is kHeadingText[1], the second
            // level's text.
            l.Add({fidRowNumber, fidURL, fidCode, fidTitleMeta, fidDescriptionMeta, fidKeywordsMeta,
                   fidH1Meta, 0x11000D, fidHTMLHash, fidSize, fidWordsCount});
            break;
    }
}

}  // namespace

// For the dashboard, analytics or a tab without a stored list, fields stays null and the filter
// mode keeps its default.
TTabColumns BuildTabColumns(const TPageFieldListSet& set, const TTabColumnsContext& c,
                            TPageFieldList& scratch) {
    TTabColumns r;
    if (c.tab == tabDashboard || c.tab == tabAnalytics) return r;
    TPageFieldList* stored = set.GetPageFieldList(static_cast<std::uint8_t>(c.tab));
    if (!stored) return r;
    r.fields = stored;
    r.filterMode = static_cast<TPageListFilterMode>(stored->FilterMode());
    // Refilling clears the scratch list in place, so nothing else may be reading it at that
    // moment. The stored list's filter mode is carried over and the stored list itself is not
    // touched.
    auto build = [&] {
        scratch.Clear();
        scratch.SetTabIndex(static_cast<std::uint8_t>(c.tab));
        scratch.SetFilterMode(stored->FilterMode());
        r.fields = &scratch;
        r.built = true;
    };
    switch (c.tab) {
        case tabAllLinks:
            if (c.modifier == cmRedirChain) {
                build();
                scratch.Add(
                    {fidRowNumber, fidURL, fidURLLength, fidHTTPS, fidCode, fidStatus, fidRedirectURL});
            }
            break;
        case tabInternal:
            if (c.modifier == cmTextHTMLRatio) {
                build();
                scratch.Add({fidRowNumber, fidURL, fidContentType, fidCharsCount, fidSize, fidTextHTMLRatio});
            }
            break;
        case tabHeadings:
            build();
            FillHeadings(scratch, c);
            scratch.Update();
            break;
        case tabDuplicates:
            build();
            FillDuplicates(scratch, c);
            scratch.Update();
            break;
        case tabIndexing:
        case tabScraping:
            // Overrides only the returned mode; the stored list keeps its own.
            r.filterMode = c.linksSet ? fmHTML : fmInternalHTML;
            break;
        case tabPageSpeed:
            r.filterMode = fmPageSpeed;
            break;
        case tabCustomFilters: {
            build();
            // The vector is held in a local because the span only points into it.
            const std::vector<std::int32_t> ids = GetCustomReportFieldIDs(c.reportMode);
            scratch.Add(std::span<const TFieldID>(ids.data(), ids.size()));
            break;
        }
        default:
            break;
    }
    return r;
}

namespace {

// Takes no lock itself: the caller must already hold one on the store, as both callers do. An
// empty view returns kNoHeadingCounts.
THeadingCounts ViewHeadingMaxCounts(const TFilteredPageList& store) {
    THeadingCounts counts = kNoHeadingCounts;
    const auto& view = store.View();
    for (int i = 0; i < view.Count(); ++i) AddPageHeadingCounts(counts, view.Items(i));
    return counts;
}

}  // namespace

THeadingCounts HeadingMaxCounts(TFilteredPageList& store) {
    TReadLock lock(store);
    return ViewHeadingMaxCounts(store);
}

TPageFieldList* ApplyTabColumnsToStore(TFilteredPageList& store, const TPageFieldListSet& set,
                                       const TTabColumnsContext& c, TPageFieldList& scratch) {
    TTabColumns r;
    {
        TWriteLock w(store);
        // Only the store sees dmAll here; BuildTabColumns still gets dmNone and picks the general
        // duplicate columns.
        store.DupMode = c.dupMode == dmNone && c.tab == tabDuplicates ? dmAll : c.dupMode;
        store.DupesHIndex = c.dupMode != dmNone ? c.forcedHIndex : -1;
        store.CountViewHeadings(c.tab == tabHeadings || c.tab == tabDuplicates);
        // The scratch list is rebuilt only while no worker can read it.
        store.PageFields = nullptr;
        r = BuildTabColumns(set, c, scratch);
        store.FilterMode = r.filterMode;
        store.PageFields = r.fields;
    }
    // Runs after the write lock is released, which is why r is declared outside the locked block.
    if (c.userRules) ApplyFilterRulesToStore(PageStoreFilterRules(), store, r.fields);
    return r.fields;
}

// The context is taken by value because its heading counts are replaced here. The store's filter
// and duplicate modes are left as they were.
TPageFieldList* ApplyHeadingColumnsToStore(TFilteredPageList& store, const TPageFieldListSet& set,
                                           TTabColumnsContext c, TPageFieldList& scratch) {
    TWriteLock w(store);
    // Counted with the refilter that brought the rows; a view that lost pages since is counted here.
    const auto& counted = store.ViewHeadingCounts();
    c.headingCounts = counted ? *counted : ViewHeadingMaxCounts(store);
    store.PageFields = nullptr;
    TPageFieldList* fields = BuildTabColumns(set, c, scratch).fields;
    store.PageFields = fields;
    return fields;
}

void ReleaseStoreColumns(TFilteredPageList& store, const TPageFieldList* fields) {
    TWriteLock w(store);
    // The comparison protects a list installed since then: only the caller's own list is detached.
    if (store.PageFields == fields) store.PageFields = nullptr;
}

// With null rules the old result columns are still removed and none are added.
void BuildScraperPageFields(TPageFieldList& list, const TScrapRuleSet* rules,
                            const std::vector<int>& maxima) {
    // The other columns keep their places and layout; only the result columns are rebuilt.
    std::vector<std::unique_ptr<TPageField>> keep;
    // Walking backwards and inserting at the front keeps the original order. Copies are needed
    // because the list is cleared before the columns go back in.
    for (int i = list.Count() - 1; i >= 0; --i) {
        const TPageField& f = list.Item(i);
        if (f.FieldID() == fidScrapResult) continue;
        auto copy = std::make_unique<TPageField>(f);
        keep.insert(keep.begin(), std::move(copy));
    }
    list.Clear();
    for (auto& f : keep) {
        TPageField* n = list.Add(f->FieldID(), f->FieldIndex());
        *n = *f;
    }
    if (!rules) return;
    auto add = [&](int rule, int result) {
        TPageField* f = list.Add(fidScrapResult, -1);
        // Result numbers are zero-based inside and one-based in the heading, so result 1 of a rule
        // reads "#2". GetPageCellText later uses the two stored indexes to find the rule and its
        // first result.
        f->SetName((*rules)[rule].Name() + " #" + std::to_string(result + 1));
        f->SetWidth(80);
        f->SetIntIndex(rule);
        f->SetIntIndex2(result);
        f->SetColPos(list.Count() - 1);
    };
    for (int i = 0; i < rules->Count(); ++i) {
        if (maxima.empty()) {
            add(i, 0);
        } else if (i < static_cast<int>(maxima.size())) {
            // With maxima 2, 0 and three rules, the first rule gets two columns and the others
            // none, the third having no entry.
            for (int n = 0; n < maxima[static_cast<std::size_t>(i)]; ++n) add(i, n);
        }
    }
}

bool ReportRowsArePages(TCustomReportMode mode) {
    return mode == cstLotsOfOutLinks || mode == cstLackOfInLinks;
}

int PagesRowCount(TPagesMode mode, const TRowCountInput& in) {
    switch (mode) {
        case pmCanonicalChains:
            return in.canonicalChains;
        case pmRedirChain:
            return in.redirectRows;
        case pmCustomReport:
            // Reports that list pages take their rows from the view; the others have their own
            // count.
            return ReportRowsArePages(in.reportMode) ? in.viewCount : in.reportCount;
        case pmScraping:
            return in.scrapingResults ? in.viewCount : 0;
        case pmDefault:
        case pmPageSpeed:
        default:
            return in.viewCount;
    }
}

void GetPageCellText(const TURIItem& page, const TPageField& field, int row, std::string& out) {
    out.clear();
    if (!field.Visible()) return;
    if (field.FieldID() == fidRowNumber) {
        IntToTextInto(row + 1, out);
        return;
    }
    // Only fields with this flag get the translated placeholders for empty or missing text.
    const bool meta = HasMetaDisplayFlag(field.FieldID());
    TFieldStatus st = vlNA;
    try {
        st = GetPropertyAsString(page, field, out, true);
    } catch (...) {
        // A damaged record shows an empty cell rather than breaking the paint or an export.
        st = vlNA;
    }
    if (st == vlExists) {
        if (meta && out.empty()) out = GetLangMsg("fltEmpty");
        // A rule cut on the page says so beside its first value, as a failed one gives its
        // reason there; the value itself stays as exports and filters read it.
        if (field.FieldID() == fidScrapResult && field.IntIndex2() == 0 &&
            ScrapRuleCutOnPage(page, field.IntIndex()))
            out = ScrapRuleCutCellText(out);
        return;
    }
    // Drops text that may have been written before an exception or along with another status.
    out.clear();
    // Only pages that carry meta texts can lack one; a second or later heading is no lack.
    if (meta && field.FieldIndex() <= 0 && page.GetPageType() == ptHTML && page.IsInternal200())
        out = GetLangMsg("fltNULL");
}

}  // namespace kes
