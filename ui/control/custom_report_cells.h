#pragma once
// What the cells of the custom report grid lsCustomReport drive: the focused cell picks what the
// page details frame shows, and a double-click on a cell opens its address in the browser.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/field_ids.h"

namespace kes {

class TCustomReport;
class TFilteredPageList;
class TURIItem;

enum class TReportDetailsKind : std::uint8_t {
    None,       // the frame is emptied
    Page,       // one page of the project
    Anchor,     // the links with one anchor text
    ExtDomain,  // the links to one external domain
};

struct TReportDetails {
    TReportDetailsKind Kind = TReportDetailsKind::None;
    std::int32_t PageID = -1;  // Page
    std::string Text;          // Anchor, ExtDomain
    bool operator==(const TReportDetails&) const = default;
};

// The page the crawl kept at a web address a grid shows (its '#' part aside); null for any
// other text or an address the crawl did not keep. Takes the store's read lock.
TURIItem* ProjectPageAt(TFilteredPageList& store, std::string_view url);

// What the details show for view row `row` of the built report with the focus in the column of
// `field`: in Top external domains the row's domain, in Top anchors the row's anchor, in the
// other reports the page whose address the focused cell shows (none: a cell of no kept page).
TReportDetails CustomReportCellDetails(const TCustomReport& report, int row, TFieldID field,
                                       TFilteredPageList& store);

// What a double-click on a report cell opens: the web address a URL, Source, Destination or
// Link-to cell shows, a domain cell's domain as an https address; empty for any other cell.
std::string CustomReportCellOpenURL(TFieldID field, std::string_view cellText);

}  // namespace kes
