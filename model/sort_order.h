#pragma once
// The order of sorted page lists: GoesAfter(P, Q) answers whether a new page P belongs after
// a page Q already in the list, for the column the list is sorted by.
//
// Every column's comparison is a consistent order (a total preorder on pages), so binary
// insertion and sorting always agree: pages fall into groups (for example "not HTML" before
// "HTML" for an HTML-only column), and within a group either keys are compared or, for pages
// without a key, the newest page goes first.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class TURIItem;
class TURIHTML;

// The column a list is sorted by: its field ID and, for the scraping column, the rule number
// and result index.
struct TSortColumn {
    std::uint32_t FieldID = 0;
    std::int32_t IntIndex = 0;
    std::int32_t IntIndex2 = 0;
};

enum TMetricaValStatus : std::uint8_t { mvsNA, mvsError, mvsInt, mvsFloat, mvsString };
struct TMetricValue {
    TMetricaValStatus Status = mvsNA;
    std::int64_t IntValue = 0;
    double FloatValue = 0;
    std::string StrValue;
};

// Values that other parts of the program own: the loaded robots text and PageSpeed reports.
// Set once at start-up (before threads use them); unset ones give empty values.
struct TSortSources {
    std::function<const std::vector<std::string>*()> NumberedRobotsLines;
    std::function<int(std::uint32_t fieldID)> MetricCodeOfColumn;
    // False when the page has no value for the metric.
    std::function<bool(const TURIHTML&, int metricCode, TMetricValue&)> PageMetric;
};
TSortSources& SortSources();

// True when P belongs after Q in a list sorted by col (reversed by inverted).
bool GoesAfter(const TSortColumn& col, bool inverted, const TURIItem& P, const TURIItem& Q);
// Whether col names a column with a defined order; other columns keep arrival order.
bool IsSortableField(std::uint32_t fieldID);

// Ordinal comparison after mapping a..z to upper case; <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
// Natural order: case-insensitive, runs of digits compared by their numeric value
// ("page2" before "page10"); <0, 0, >0. A total order on texts.
int NaturalCompare(std::string_view a, std::string_view b);

}  // namespace kes
