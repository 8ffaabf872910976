#pragma once
// What choosing a row of the SEO or crawl statistics tree does: the issue description to show,
// the preset filter and duplicate mode the pages grid takes, the result tab that shows them and
// the pages mode (canonical and redirect chains have views of their own).
#include <cstdint>
#include <memory>
#include <string>

#include "model/page_store.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/control/window_types.h"

namespace kes {

class TCrawlStatsTree;
class TFSRule;

struct TOverviewPick {
    bool Valid = false;  // false: a row that does nothing (no row, or past the end)
    std::string InfoTag;
    TPagesMode PagesMode = pmDefault;
    // The preset the view shows; null shows the tab's pages (or its duplicate groups).
    std::shared_ptr<const TFSRule> Filter;
    TPageDupMode DupMode = dmNone;
    int Tab = tabAllLinks;
    TColumnsModificator ColMo = cmDefault;
};

TOverviewPick PickSEORow(const TSEOStatsTree& tree, int row);
TOverviewPick PickCrawlRow(const TCrawlStatsTree& tree, int row);

// Gives the page store the row's view test: the tab's mode, the duplicate mode (the tab's own
// when the row has none) and the preset as the only filter, under the write lock. The window
// then refilters off the main thread.
void SetOverviewPickRules(TFilteredPageList& store, const TOverviewPick& pick);
// The same, then filters the view again at once.
void ApplyOverviewPick(TFilteredPageList& store, const TOverviewPick& pick);

}  // namespace kes
