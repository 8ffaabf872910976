/*
 * Lays out the fixed list of reports, decides what choosing one does, and reads a built report's
 * rows as a sheet. The tree is filled once in its constructor, and a row's number is its place in
 * nodes_, so parents, children and roots refer to each other by index. A chosen row goes through
 * its mode: the mode picks the action, the first order and the icon, while groups carry cstNone
 * and so lead to no action.
 */
#include "ui/control/custom_report_tree.h"

#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/page_store.h"
#include "model/uri_item.h"
#include "reports/custom_report_page_filter.h"

namespace kes {

// The order of the calls is the row numbering: the response group is row 4 with children 5 to 9,
// the links group is row 12 with children 13 to 15.
TCustomReportTree::TCustomReportTree(TTranslate translate) : translate_(std::move(translate)) {
    Add(-1, {.Key = "nameCstTabAllImages", .Mode = cstAllImages});
    Add(-1, {.Key = "nameCstTabAllExtLinks", .Mode = cstAllExternalLinks});
    Add(-1, {.Key = "nameCstAllIncoming", .Mode = cstAllIncomingLinks});
    Add(-1, {.Key = "nameCstAllOutcoming", .Mode = cstAllOutcomingLinks});
    const int codes = Add(-1, {.Key = "Response code"});
    Add(codes, {.Key = "nameTimeOut", .Prefix = "0 ", .Mode = cstNoResponce});
    Add(codes, {.Key = "nameSuccessResponce", .Prefix = "2xx ", .Mode = cstSuccessResponce});
    Add(codes, {.Key = "nameRedirResponce", .Prefix = "3xx ", .Mode = cstRedirResponce});
    Add(codes, {.Key = "nameClientErrResponce", .Prefix = "4xx ", .Mode = cstClientErrResponce});
    Add(codes, {.Key = "nameServerErrResponce", .Prefix = "5xx ", .Mode = cstServerErrResponce});
    Add(-1, {.Key = "nameTopExtDomains", .Mode = cstTopExternalDomains});
    Add(-1, {.Key = "nameTopAnchors", .Mode = cstTopAnchors});
    const int links = Add(-1, {.Key = "nameLinks"});
    Add(links, {.Key = "nameLotsOfOutlinks", .Suffix = " (>100)", .Mode = cstLotsOfOutLinks});
    // The 5 is plain text here; it has to change together with kLackOfInLinksLimit.
    Add(links, {.Key = "nameLackOfInlinks", .Suffix = " (<5)", .Mode = cstLackOfInLinks});
    Add(links, {.Key = "namePageSelfLink", .Mode = cstSelfLinks});
}

// The parent must already have been added, as its index is not checked. It is looked up after
// push_back, which may move the nodes, so no reference to it is held across the call.
int TCustomReportTree::Add(int parent, TNode n) {
    n.Parent = parent;
    const int row = static_cast<int>(nodes_.size());
    nodes_.push_back(std::move(n));
    (parent < 0 ? roots_ : nodes_[static_cast<std::size_t>(parent)].Children).push_back(row);
    return row;
}

std::string TCustomReportTree::Caption(int row) const {
    const TNode& n = Node(row);
    const std::string text = translate_ ? translate_(n.Key) : n.Key;
    // A prefix wins over a suffix: "2xx " gives "2xx (text)", and a suffix on the same node would
    // not show.
    if (!n.Prefix.empty()) return n.Prefix + "(" + text + ")";
    return text + n.Suffix;
}

TCustomReportMode TCustomReportTree::ModeOf(int row) const {
    return row >= 0 && row < RowCount() ? Node(row).Mode : cstNone;
}

int TCustomReportTree::RowOfMode(TCustomReportMode mode) const {
    for (int i = 0; i < RowCount(); ++i)
        if (mode != cstNone && Node(i).Mode == mode) return i;
    return -1;
}

int TCustomReportTree::ImageIndex(int row) const {
    if (row < 0 || row >= RowCount()) return -1;
    const TNode& n = Node(row);
    // Groups are told apart by their size alone: three children (links) give 1, any other number
    // (the five response classes) 4. Adding or removing a child can change a group's icon.
    if (!n.Children.empty()) return n.Children.size() == 3 ? 1 : 4;
    // By mode 1..14.
    static constexpr int kImages[] = {-1, 0, 1, 11, 12, 8, 6, 5, 7, 6, 6, 3, 2, 9, 10};
    const int m = n.Mode;
    return m >= 1 && m <= 14 ? kImages[m] : -1;
}

TCustomReportAction CustomReportAction(TCustomReportMode mode) {
    switch (mode) {
        case cstNone:
            return TCustomReportAction::None;
        case cstLotsOfOutLinks:
            return TCustomReportAction::LotsOfOutLinks;
        case cstLackOfInLinks:
            return TCustomReportAction::LackOfInLinks;
        default:
            // Relies on the order of the enum: a mode declared after cstSelfLinks does nothing
            // until this bound is moved.
            return mode <= cstSelfLinks ? TCustomReportAction::Build : TCustomReportAction::None;
    }
}

int CustomReportInitialSortColumn(TCustomReportMode mode) {
    // The domains by their link count, the anchors by their repeats.
    return mode == cstTopExternalDomains || mode == cstTopAnchors ? 1 : -1;
}

TViewOrder PageReportOrder(TCustomReportMode mode) {
    TViewOrder order;
    if (mode == cstLotsOfOutLinks) {
        order.Column = TSortColumn{static_cast<std::uint32_t>(fidExternalLinks), -1, -1};
        order.Inverted = true;
    } else if (mode == cstLackOfInLinks) {
        order.Column = TSortColumn{static_cast<std::uint32_t>(fidIncomingLinks), -1, -1};
    }
    return order;
}

// The columns are fixed here but the rows are read live, so a report built in another mode needs a
// new sheet. The report must outlive the sheet.
TCustomReportSheet::TCustomReportSheet(const TCustomReport& report)
    : report_(report), fields_(GetCustomReportFieldIDs(report.Mode)) {}

std::string TCustomReportSheet::ColumnCaption(int column) const {
    return TPageField::GetFieldData(ColumnField(column), -1, nullptr).Name;
}

TFieldID TCustomReportSheet::ColumnField(int column) const {
    return column >= 0 && column < ColumnCount()
               ? static_cast<TFieldID>(fields_[static_cast<std::size_t>(column)])
               : 0;
}

ISheetRows::TRowInfo TCustomReportSheet::Row(std::int64_t row) const {
    TRowInfo info;
    const TSourceTargetRec rec = report_.GetLinkRec(static_cast<int>(row));
    if (const TURIItem* p = rec.TargetPage) {
        info.PageType = p->GetPageType();
        info.Internal = p->IsInternal();
    }
    return info;
}

void TCustomReportSheet::CellText(std::int64_t row, int column, std::string& out) const {
    const TFieldID f = ColumnField(column);
    // The number is the place in the view, not a stored value: the first row shows 1 however the
    // rows are sorted or filtered.
    out = f == fidRowNumber ? std::to_string(row + 1) : report_.GetText(static_cast<int>(row), f);
}

void SetLoadedPageReportFilter(TFilteredPageList& store, TCustomReportMode mode, int limit,
                               const std::string& quickText) {
    // Any mode but cstLotsOfOutLinks is taken as the incoming-links report; limit counts only for
    // that one.
    const TCustomPageFilter filter(
        mode == cstLotsOfOutLinks ? LotsOfOutLinksPreset() : LackOfInLinksPreset(limit), quickText);
    SetCustomPageFilter(store, filter);
}

}  // namespace kes
