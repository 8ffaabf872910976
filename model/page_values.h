#pragma once
// Page values by field ID: what grids, exports, filters, sorting and reports read of a page
// record. Every answer carries a status (present, missing, not applicable) and writes its
// text into the caller's buffer, reusing its capacity: values are rendered per cell and per
// page while millions of pages are sorted and filtered.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/field_ids.h"
#include "model/field_status.h"

namespace kes {

class TPageField;
class TURIItem;
class TURIHTML;

// Values that the site analyses and the crawl engine own (page-speed metrics, the robots.txt
// lines of the project). Until a source is attached those fields answer vlNA. Scraping
// results come from the process-wide scraping report.
class IExternalPageValues {
public:
    virtual ~IExternalPageValues() = default;
    // Page-speed columns (score, metrics, resource sizes) as text; forDisplay as for
    // GetPropertyAsString (an export takes a size as a plain number).
    virtual TFieldStatus PageSpeed(const TURIHTML& page, TFieldID field, std::string& value,
                                   bool forDisplay) const = 0;
    // The numbered robots.txt lines RobotsMatchLine indexes; null when none are loaded.
    virtual const std::vector<std::string>* NumberedRobotsLines() const = 0;
};

// Attached by the program; not owned. Null detaches.
void SetExternalPageValues(const IExternalPageValues* source);
const IExternalPageValues* ExternalPageValues();

// Text of a field for a page. forDisplay is true for grid cells (only the indexing column
// differs). Value is left as passed where the answer says so (most vlNA answers).
TFieldStatus GetPropertyAsString(const TURIItem& page, const TPageField& pf, std::string& value,
                                 bool forDisplay);
TFieldStatus GetPropertyAsString(const TURIItem& page, TFieldID id, std::int32_t fieldIndex,
                                 std::string& value, bool forDisplay);
// Whether the page's values of that scraping rule were cut at what a rule keeps for a page.
bool ScrapRuleCutOnPage(const TURIItem& page, int rule);
// Whole-number value of a field (sorting, number and length filters).
TFieldStatus GetIntProperty(const TURIItem& page, const TPageField& pf, std::int32_t& value);
TFieldStatus GetIntProperty(const TURIItem& page, TFieldID id, std::int32_t fieldIndex, std::int32_t& value);

// Heading entries of an HTML page (level 0 = H1 .. 5 = H6) as the value table sees them:
// H1 entries are always present; an H2..H6 entry added empty is missing.
int HeadingEntryCount(const TURIHTML& page, int level);
TFieldStatus HeadingEntry(const TURIHTML& page, int level, int index, std::string_view& text);
// The largest number of headings of each level (H1..H6) on a page of a set of pages; -1 each
// while the set is empty.
using THeadingCounts = std::array<int, 6>;
inline constexpr THeadingCounts kNoHeadingCounts{-1, -1, -1, -1, -1, -1};
void AddPageHeadingCounts(THeadingCounts& counts, const TURIItem* page);

// ---- number and date formats

// The decimal separator the values use: the user's locale, read once. Tests and a locale
// change set it while nothing renders.
const std::string& ValueDecimalSeparator();
void SetValueDecimalSeparator(std::string_view sep);

// Milliseconds as seconds with three decimals: 1234 -> "1.234".
void MsToSecondsInto(std::int32_t ms, std::string& out);
// PageRank: rounded to 4 significant digits, shown with 6 decimals.
void PageRankToTextInto(double pr, std::string& out);
// A date-time value (days since 1899-12-30, wall-clock time) as text; the time part is left
// out at midnight.
void DateTimeToTextInto(double dateTime, std::string& out);
void IntToTextInto(std::int64_t v, std::string& out);

}  // namespace kes
