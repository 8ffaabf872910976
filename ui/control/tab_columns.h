#pragma once
// The columns a result tab shows. Most tabs show their stored column list as the user laid it
// out; some build theirs from the pages and the chosen statistic (redirect chains, text/HTML
// ratio, one column pair per heading, duplicates, custom reports, scraping rules). Built sets
// go into a scratch list, so choosing a statistic never overwrites the tab's stored layout.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/page_field.h"
#include "model/page_store.h"
#include "reports/custom_report.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/control/window_types.h"

namespace kes {

class TScrapRuleSet;
class TURIItem;

struct TTabColumnsContext {
    int tab = tabAllLinks;
    TColumnsModificator modifier = cmDefault;
    TPageDupMode dupMode = dmNone;   // the page store's
    std::int32_t forcedHIndex = -1;  // heading level forced for heading duplicates
    TCustomReportMode reportMode = cstNone;
    bool linksSet = false;  // the project is a list of URLs, not a site
    // The largest number of headings of each level (H1..H6) on a page of the view; -1: the
    // view is empty.
    std::array<int, 6> headingCounts{-1, -1, -1, -1, -1, -1};
    // The user changed the tab: the store's filter goes back to the user's rules (quick filter,
    // builder), dropping a statistics row's preset.
    bool userRules = false;
};

struct TTabColumns {
    TPageFieldList* fields = nullptr;  // the stored list or the scratch list; null: none
    TPageListFilterMode filterMode = fmAllLinks;
    bool built = false;  // the scratch list was filled
};

// The columns and page set of a tab. `scratch` receives the built sets.
TTabColumns BuildTabColumns(const TPageFieldListSet& set, const TTabColumnsContext& c,
                            TPageFieldList& scratch);

// The heading counts of the view's pages (under the store's read lock).
THeadingCounts HeadingMaxCounts(TFilteredPageList& store);

// What the page store's view test reads for a tab: its duplicate mode (the duplicates tab
// without a chosen kind shows the pages with any kind of duplicate), the forced heading level,
// and the tab's columns and page set, built into scratch. Taken under the store's write lock,
// as workers read the columns while they offer pages to the view. The columns given.
TPageFieldList* ApplyTabColumnsToStore(TFilteredPageList& store, const TPageFieldListSet& set,
                                       const TTabColumnsContext& c, TPageFieldList& scratch);
// The heading and duplicates tabs once their view is in: one column per heading the pages of
// the view carry, rebuilt into scratch and given to the store. The columns given.
TPageFieldList* ApplyHeadingColumnsToStore(TFilteredPageList& store, const TPageFieldListSet& set,
                                           TTabColumnsContext c, TPageFieldList& scratch);
// The store stops reading fields (their list is going).
void ReleaseStoreColumns(TFilteredPageList& store, const TPageFieldList* fields);

// Replaces the scraper result columns of the scraping tab's list by one column per result of
// each rule of the active set (`maxima`: the most results any page gave per rule; empty: none
// known yet, one column per rule).
void BuildScraperPageFields(TPageFieldList& list, const TScrapRuleSet* rules, const std::vector<int>& maxima);

// The grid's row count in a pages mode.
struct TRowCountInput {
    int viewCount = 0;
    int canonicalChains = 0;
    int redirectRows = 0;
    int reportCount = 0;
    TCustomReportMode reportMode = cstNone;
    bool scrapingResults = false;
};
int PagesRowCount(TPagesMode mode, const TRowCountInput& in);
// Custom-report modes whose rows are pages of the view.
bool ReportRowsArePages(TCustomReportMode mode);

// The text of a grid cell of a page: "№" gives row + 1; an empty meta text (title,
// description, keywords, headings) the translated "fltEmpty", and a missing one on an
// internal page answering 200 the translated "fltNULL".
void GetPageCellText(const TURIItem& page, const TPageField& field, int row, std::string& out);

}  // namespace kes
