/*
 * Gives the analytics tab its table, chart, buttons and site lookup as plain functions that keep
 * no state between calls. QmaColumns is the base for the rest: a column is known only by its
 * position there, and the cell texts, comparisons and figures switch on that same position
 * together with the mode. Figures pass from an item through Value, which QmaCellText formats and
 * QmaCompare orders. QmaChartFor needs the chart it returned before, since a service without data
 * keeps the earlier counts. QmaFindProjectSite builds its search key with QmaSiteKey and returns a
 * log line whether or not it finds a site.
 */
#include "ui/control/qma_frame_logic.h"

#include <cmath>
#include <cstdio>

#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/url_functions.h"
#include "model/page_store.h"
#include "model/text_lower.h"
#include "model/uri_item.h"

namespace kes {

// The position in this list is the column number used by Value, QmaCellText and QmaCompare.
// Inserting or moving a column here means changing their case labels too, or a header will stand
// over another column's figures.
std::vector<TQmaColumn> QmaColumns(TQmaMode mode) {
    using K = TQmaCellKind;
    using S = TQmaSort;
    // These two columns are common to every mode, so a service's own columns start at 2. A mode
    // outside the three services gets just these two.
    std::vector<TQmaColumn> cols = {{"№", 60, true, K::Text, S::None}, {"URL", 450, false, K::Text, S::Text}};
    switch (mode) {
        case qmaYNDWebmaster:
            cols.push_back({"nameIndexing", 90, false, K::Status, S::Status});
            cols.push_back({"Title", 400, false, K::Text, S::Text});
            break;
        case qmaYNDMetrika:
            cols.push_back({"nameVisits", 50, true, K::Number, S::Value});
            cols.push_back({"nameUsers", 50, true, K::Number, S::Value});
            cols.push_back({"nameBounceRate", 100, true, K::Number, S::RoundedDifference});
            cols.push_back({"nameDeepView", 90, true, K::Number, S::None});
            cols.push_back({"nameTimeOnPg", 100, true, K::Number, S::None});
            break;
        case qmaGGLSearchConsole:
            cols.push_back({"nameIndexing", 90, false, K::Status, S::Status});
            cols.push_back({"nameClicks", 50, true, K::Number, S::Value});
            cols.push_back({"nameImpr", 50, true, K::Number, S::Value});
            cols.push_back({"CTR", 50, true, K::Number, S::RoundedDifference});
            cols.push_back({"nameAvgPos", 90, true, K::Number, S::RoundedDifference});
            break;
        default:
            break;
    }
    return cols;
}

bool QmaColumnSorts(TQmaMode mode, int column) {
    const std::vector<TQmaColumn> cols = QmaColumns(mode);
    // The range test comes before the indexing, so a click outside the columns, including -1,
    // answers false.
    return column >= 0 && column < static_cast<int>(cols.size()) && cols[column].Sort != TQmaSort::None;
}

namespace {
// snprintf cuts the text to the buffer, so a huge value is shortened and cannot overrun it.
std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The numbers a column shows, for sorting.
double Value(const TQmaItem& item, TQmaMode mode, int column) {
    // The Has... test guards the read: an item without figures falls through to the 0 at the end
    // and sorts together with real zeros. QmaCellText keeps the two apart by the check status.
    if (mode == qmaYNDMetrika && item.HasYNDMetricaData()) {
        auto& m = const_cast<TQmaItem&>(item).YNDMetricaData();
        switch (column) {
            case 2:
                return m.Visits;
            case 3:
                return m.Users;
            case 4:
                return m.BounceRate;
            case 5:
                return m.PageDepth;
            case 6:
                return m.TimeOnPage;
        }
    }
    if (mode == qmaGGLSearchConsole && item.HasGSCMetricaKW()) {
        auto& g = const_cast<TQmaItem&>(item).GSCMetricaKW();
        switch (column) {
            case 3:
                return g.Clicks;
            case 4:
                return g.Impressions;
            case 5:
                return g.CTR;
            case 6:
                return g.AVGPosition;
        }
    }
    return 0;
}
}  // namespace

std::string QmaCellText(const TQmaItem& item, int row, TQmaMode mode, int column, const std::string& yesText,
                        const std::string& noText) {
    // The number comes from the view position and not from the item, so it stays 1, 2, 3 from the
    // top however the rows are sorted.
    if (column == 0) return std::to_string(row + 1);
    if (column == 1) return item.URL();
    const TQmaIndexStatus status = item.Status(mode);
    switch (mode) {
        case qmaYNDWebmaster:
            if (column == 2) return TQmaItem::IndexedText(status, yesText, noText);
            if (column == 3) return item.Title;
            break;
        case qmaYNDMetrika:
            if (status == qmaiNotChecked) return {};  // no figures before a check
            switch (column) {
                case 2:
                case 3:
                case 6:
                    // The cast drops any fraction and does not round: a time of 83.7 would show as
                    // 83.
                    return std::to_string(static_cast<long long>(Value(item, mode, column)));
                case 4:
                case 5:
                    return Fixed(Value(item, mode, column), 2);
            }
            break;
        case qmaGGLSearchConsole:
            // The status column is answered before the test for an unchecked item, so it shows its
            // text even when the figures beside it are blank.
            if (column == 2) return TQmaItem::IndexedText(status, yesText, noText);
            if (status == qmaiNotChecked) return {};
            switch (column) {
                case 3:
                case 4:
                    return std::to_string(static_cast<long long>(Value(item, mode, column)));
                case 5:
                    // The stored value is a fraction, so 0.256 becomes 25.6 and is shown as 26;
                    // the percent sign is not added.
                    return Fixed(Value(item, mode, column) * 100.0, 0);  // percent
                case 6:
                    return Fixed(Value(item, mode, column), 0);
            }
            break;
        default:
            break;
    }
    return {};
}

int QmaCompare(const TQmaItem& a, const TQmaItem& b, TQmaMode mode, int column) {
    const auto cols = QmaColumns(mode);
    if (column < 0 || column >= static_cast<int>(cols.size())) return 0;
    switch (cols[column].Sort) {
        case TQmaSort::None:
            return 0;
        case TQmaSort::Text: {
            // Just two columns sort as text: the URL at 1 and, in the Webmaster tab, the title. A
            // further text column would be compared by title until it gets a case here.
            const std::string x = column == 1 ? a.URL() : a.Title;
            const std::string y = column == 1 ? b.URL() : b.Title;
            // Both sides are lower-cased, so case does not affect the order; what remains is a
            // comparison by bytes, not by a language's alphabet.
            return Utf8Lower(x).compare(Utf8Lower(y));
        }
        case TQmaSort::Status:
            // The order of the rows follows the numeric values of the status enum, so renumbering
            // it changes this sort.
            return int(a.Status(mode)) - int(b.Status(mode));
        case TQmaSort::Value: {
            const double x = Value(a, mode, column), y = Value(b, mode, column);
            // Comparing instead of subtracting keeps small differences: 0.4 against 0.1 gives 1,
            // where a difference cast to int would give 0.
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case TQmaSort::RoundedDifference:
            return static_cast<int>(std::nearbyint(Value(a, mode, column) - Value(b, mode, column)));
    }
    return 0;
}

// Only the item's texts are lower-cased here. A filter passed with a capital letter would not
// match, so the caller has to lower it first.
bool QmaFilterMatches(const TQmaItem& item, TQmaMode mode, const std::string& lowerFilter) {
    if (lowerFilter.empty()) return true;
    if (Utf8Lower(item.URL()).find(lowerFilter) != std::string::npos) return true;
    return mode == qmaYNDWebmaster && Utf8Lower(item.Title).find(lowerFilter) != std::string::npos;
}

TQmaChart QmaChartFor(TQmaMode mode, const TQmaCheckStats& stats, const TQmaChart& previous) {
    // Starting from the previous chart keeps the old counts when there is no new data; on the
    // first call they are the defaults of TQmaChart.
    TQmaChart c = previous;
    if (stats.HasData) {
        c.Enabled = true;
        c.Indexed = stats.IndexedCount;
        c.NotIndexed = stats.NotIndexedCount;
    } else {
        c.Enabled = false;
    }
    c.TitleKey = mode == qmaYNDMetrika ? "nameVisits" : "nameIndexStatus";
    const int total = c.Indexed + c.NotIndexed;
    auto percent = [&](int v) {
        // The total is tested first because both counts may be 0. Multiplying by 100.0 makes the
        // division a floating one: 30 indexed and 90 not indexed give 25 and 75.
        return total > 0 ? static_cast<long long>(std::nearbyint(v * 100.0 / total)) : 0LL;
    };
    const bool metrika = mode == qmaYNDMetrika;
    // Shares only for what this service checked: the gray pie before a check (or after another
    // service's) is a placeholder, not a result.
    auto share = [&](int v) { return c.Enabled ? " (" + std::to_string(percent(v)) + "%)" : std::string(); };
    c.LegendIndexed = GetLangMsg(metrika ? "nameOkVisits" : "nameIndexed2") + share(c.Indexed);
    c.LegendNotIndexed = GetLangMsg(metrika ? "nameNoVisits" : "nameNotIndexed2") + share(c.NotIndexed);
    return c;
}

TQmaButtons QmaButtonsFor(TQmaMode mode, bool windowIdle, bool projectOpen, bool cancelled) {
    TQmaButtons b;
    b.Run = windowIdle && projectOpen;
    // A cancelled run that is still winding down has neither Run nor Stop: Run waits for the idle
    // window, and a second stop is not offered.
    b.Stop = !windowIdle && !cancelled;
    b.GetKeywords = windowIdle && projectOpen && IsQmaService(mode);
    b.GetURLsVisible = mode != qmaYNDMetrika;
    b.GetURLs = b.GetKeywords && b.GetURLsVisible;
    return b;
}

// Each service's host list is searched by a different form of the project URL: scheme and host
// without the closing slash, the bare host, or the URL as it stands.
std::string QmaSiteKey(TQmaMode mode, const std::string& projectURL) {
    switch (mode) {
        case qmaYNDWebmaster:
            return RemoveTrailingSlash(ExtractSchemeAndHost(projectURL));
        case qmaYNDMetrika:
            return ExtractHost(projectURL);
        default:
            return projectURL;
    }
}

TQmaFoundSite QmaFindProjectSite(TQmaMode mode, const std::string& projectURL, const TQmaHosts& hosts,
                                 const std::string& serviceName) {
    TQmaFoundSite r;
    const std::string key = QmaSiteKey(mode, projectURL);
    if (mode == qmaGGLSearchConsole) {
        // A domain property ("sc-domain:") is stored as the bare host: try both forms.
        std::string host = ExtractHost(projectURL);
        if (host.rfind("www.", 0) == 0) host.erase(0, 4);
        // The bare host is tried only when the full key finds nothing, so a site listed under the
        // project's URL wins over a domain property.
        r.Found = hosts.FindHostGGLSC(key, r.Site) || hosts.FindHostGGLSC(host, r.Site);
        if (r.Found) r.LogLine = "Host found. ID: " + r.Site.Host;
    } else {
        r.Found = hosts.FindHostYND(key, r.Site);
        if (r.Found) r.LogLine = "Host found. ID: " + r.Site.QmaHostDisplayID();
    }
    if (!r.Found) r.LogLine = QmaNoProjectHostText(serviceName, ExtractHost(projectURL));
    return r;
}

std::string QmaTabShortName(TQmaMode mode) {
    switch (mode) {
        case qmaYNDWebmaster:
            return "ywm";
        case qmaYNDMetrika:
            return "ym";
        case qmaGGLSearchConsole:
            return "gsc";
        default:
            return {};
    }
}

// Differs from QmaTabShortName for Metrika and Search Console, so the two functions cannot replace
// each other without changing export file names.
std::string QmaListShortName(TQmaMode mode) {
    switch (mode) {
        case qmaYNDWebmaster:
            return "ywm";
        case qmaYNDMetrika:
            return "yametrika";
        case qmaGGLSearchConsole:
            return "gwt";
        default:
            return {};
    }
}

const char* QmaTabCaptionKey(TQmaMode mode) {
    switch (mode) {
        case qmaYNDWebmaster:
            return "nameYNDWeb";
        case qmaYNDMetrika:
            return "nameYNDMetr";
        case qmaGGLSearchConsole:
            // This is the caption itself in the place of a key; GetLangMsg leaves a text it does
            // not list as written.
            return "Google Search Console";
        default:
            return "";
    }
}

std::vector<const TURIHTML*> LoadedAnalyticsPages(TFilteredPageList& store) {
    std::vector<const TURIHTML*> pages;
    // The read lock is held while the list is copied and released on return. The pointers are
    // borrowed: the pages still belong to the store.
    TReadLock r(store);
    for (TURIHTML* p : store.Items().HTMLInternalItems()) pages.push_back(p);
    return pages;
}

}  // namespace kes
