/*
 * Answers two questions about one cell of a built report: what the details frame shows and which
 * address opens. The first goes by the report's mode, then by the row or the cell's text, looked
 * up in the page store; the second needs only the column and its text. Nothing is kept between
 * calls.
 */
#include "ui/control/custom_report_cells.h"

#include <utility>

#include "model/hashed_url.h"
#include "model/page_store.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "ui/control/page_actions.h"

namespace kes {

TURIItem* ProjectPageAt(TFilteredPageList& store, std::string_view url) {
    if (!IsBrowserURL(url)) return nullptr;
    // A link's '#' part names a place in the page, not another page.
    url = url.substr(0, url.find('#'));
    return store.FindInItemsLocked(THashedURL::CompressURL(url));
}

TReportDetails CustomReportCellDetails(const TCustomReport& report, int row, TFieldID field,
                                       TFilteredPageList& store) {
    TReportDetails d;
    if (row < 0 || row >= report.Count()) return d;
    switch (report.Mode) {
        case cstTopExternalDomains:
            // An empty domain leaves the kind None, so the frame is emptied.
            d.Text = report.GetTEDReportRec(row).Domain;
            if (!d.Text.empty()) d.Kind = TReportDetailsKind::ExtDomain;
            return d;
        case cstTopAnchors: {
            // The anchor itself: the row of links without a text shows the no-anchor caption.
            std::pair<std::string, std::int32_t> anchor;
            if (!report.GetTopAnchordRec(row, anchor)) return d;
            d.Kind = TReportDetailsKind::Anchor;
            d.Text = std::move(anchor.first);
            return d;
        }
        default:
            break;
    }
    // The text is the focused column's, so two cells of one row can lead to two different pages.
    if (const TURIItem* page = ProjectPageAt(store, report.GetText(row, static_cast<std::int32_t>(field)))) {
        d.Kind = TReportDetailsKind::Page;
        d.PageID = page->ID;
    }
    return d;
}

std::string CustomReportCellOpenURL(TFieldID field, std::string_view cellText) {
    if (field == fidDomain) {
        // Only a bare host passes: example.com gets the https prefix, example.com:8080 opens
        // nothing because of its colon.
        if (cellText.empty() || cellText.find_first_of("/ :?#@") != std::string_view::npos) return {};
        return "https://" + std::string(cellText);
    }
    if (field != fidURL && field != fidSource && field != fidDestination && field != fidLinkTo) return {};
    return IsBrowserURL(cellText) ? std::string(cellText) : std::string();
}

}  // namespace kes
