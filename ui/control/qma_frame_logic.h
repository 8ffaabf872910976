#pragma once
// The web-analytics tab's rules, without widgets: the columns of each service's tab, cell
// texts and sort order, the quick filter, the pie chart's values and legend, the buttons'
// states and finding the project's site in the connected account.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/qma_data.h"

namespace kes {

enum class TQmaCellKind : std::uint8_t { Text = 1, Number = 2, Status = 3 };
enum class TQmaSort : std::uint8_t { None, Text, Value, Status, RoundedDifference };

struct TQmaColumn {
    const char* Header;  // a language key when it begins with "name"
    int Width;
    bool Right;
    TQmaCellKind Kind;
    TQmaSort Sort;
};
std::vector<TQmaColumn> QmaColumns(TQmaMode mode);
// Whether a click on the column's header sorts the rows ("№" and some counts keep their order).
bool QmaColumnSorts(TQmaMode mode, int column);

// row: the row's position in the view (the "№" column shows row + 1).
std::string QmaCellText(const TQmaItem& item, int row, TQmaMode mode, int column, const std::string& yesText,
                        const std::string& noText);
// < 0, 0, > 0 as a sort comparison of two rows in that column.
int QmaCompare(const TQmaItem& a, const TQmaItem& b, TQmaMode mode, int column);
// lowerFilter: the quick filter, lower-cased; empty takes every row. The Webmaster tab also
// looks in the title.
bool QmaFilterMatches(const TQmaItem& item, TQmaMode mode, const std::string& lowerFilter);

struct TQmaChart {
    bool Enabled = false;  // coloured: real counts
    int Indexed = 20, NotIndexed = 80;
    std::string TitleKey;                         // "nameVisits" or "nameIndexStatus"
    std::string LegendIndexed, LegendNotIndexed;  // texts, with their percentages when enabled
    // The two slices drawn: the counts, or without a check of this service one plain disc, so
    // the pie claims no share nobody measured.
    int PieIndexed() const { return Enabled ? Indexed : 0; }
    int PieNotIndexed() const { return Enabled ? NotIndexed : 1; }
};
// The chart after a tick: counts of the service when it has data, else the last values in gray.
TQmaChart QmaChartFor(TQmaMode mode, const TQmaCheckStats& stats, const TQmaChart& previous);

struct TQmaButtons {
    bool Run = false, Stop = false, GetKeywords = false, GetURLs = false, GetURLsVisible = true;
};
TQmaButtons QmaButtonsFor(TQmaMode mode, bool windowIdle, bool projectOpen, bool cancelled);

// The key the project's site is looked up by, per service.
std::string QmaSiteKey(TQmaMode mode, const std::string& projectURL);

struct TQmaFoundSite {
    bool Found = false;
    TQmaHostRec Site;
    std::string LogLine;  // "Host found. ID: ..." or the error text
};
// Looks the project's site up in the service's host list.
TQmaFoundSite QmaFindProjectSite(TQmaMode mode, const std::string& projectURL, const TQmaHosts& hosts,
                                 const std::string& serviceName);

// The tab's short name in the file names of the tab's own export: "ywm", "ym", "gsc".
std::string QmaTabShortName(TQmaMode mode);
// The short name in the file names of the services' whole lists: "ywm", "yametrika", "gwt".
std::string QmaListShortName(TQmaMode mode);
// The language key of a service's caption (its tab in the analytics tab and in the settings).
const char* QmaTabCaptionKey(TQmaMode mode);

class TURIHTML;
class TFilteredPageList;
// The pages the analytics check: the store's internal HTML pages.
std::vector<const TURIHTML*> LoadedAnalyticsPages(TFilteredPageList& store);

}  // namespace kes
