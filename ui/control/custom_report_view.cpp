/*
 * Keeps a report's columns, filter and order in step. Grid columns and the report's own sort
 * columns are numbered differently, so clicks are mapped one way and the header mark is mapped
 * back. The view and the report share state: the direction lives in the report, the sort column
 * here, and the report points at this view's field list while it filters.
 */
#include "ui/control/custom_report_view.h"

#include <span>
#include <vector>

#include "model/field_ids.h"
#include "ui/control/pages_grid_rows.h"

namespace kes {

namespace {

// Both ranges rely on the order of the enum: a mode inserted inside one gains the destination and
// code sorts.
bool PagePairMode(TCustomReportMode mode) {
    return (mode >= cstAllImages && mode <= cstAllOutcomingLinks) ||
           (mode >= cstNoResponce && mode <= cstServerErrResponce);
}

}  // namespace

bool IsNumberReportField(TFieldID field) {
    return IsGroupedCountField(field) || BaseFieldID(field) == fidCode;
}

bool IsAddressReportField(TFieldID field) {
    switch (BaseFieldID(field)) {
        case fidURL:
        case fidSource:
        case fidDestination:
        case fidLinkTo:
        case fidDomain:
            return true;
        default:
            return false;
    }
}

int CustomReportSortColumn(TCustomReportMode mode, TFieldID field) {
    // The two page reports show pages: the pages grid sorts them.
    if (mode == cstNone || mode == cstLotsOfOutLinks || mode == cstLackOfInLinks) return -1;
    // Self links sort by their three texts: the page, the link's target and its anchor.
    if (mode == cstSelfLinks)
        return field == fidURL ? 0 : field == fidLinkTo ? 1 : field == fidAnchor ? 2 : -1;
    switch (field) {
        case fidURL:
        case fidSource:
        case fidDomain:
        case fidAnchor:
            return 0;
        case fidDestination:
            return PagePairMode(mode) ? 1 : -1;
        case fidLinksToDomain:
        case fidRep:
            return 1;
        case fidCode:
            return PagePairMode(mode) ? 2 : -1;
        default:
            return -1;
    }
}

// The inverse of CustomReportSortColumn, found by trying each column of the mode; the first match
// wins.
int CustomReportMarkColumn(TCustomReportMode mode, int sortColumn) {
    if (sortColumn < 0) return -1;
    const std::vector<std::int32_t> ids = GetCustomReportFieldIDs(mode);
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (CustomReportSortColumn(mode, static_cast<TFieldID>(ids[i])) == sortColumn)
            return static_cast<int>(i);
    return -1;
}

void TCustomReportView::TakeColumns() {
    // The count test matters at the start, when both modes may be cstNone and the list has not
    // been filled yet.
    if (fieldsMode_ == report_.Mode && fields_.Count() > 0) return;
    fields_.Clear();
    const std::vector<std::int32_t> ids = GetCustomReportFieldIDs(report_.Mode);
    fields_.Add(std::span<const TFieldID>(ids.data(), ids.size()));
    fields_.Update();
    fieldsMode_ = report_.Mode;
}

void TCustomReportView::Built(int sortColumn, bool descending) {
    // Column and direction are set first because Refilter sorts by them.
    sortColumn_ = sortColumn;
    report_.SortInverted = descending;
    Refilter();
}

void TCustomReportView::BeginBuild(int sortColumn, bool descending) {
    sortColumn_ = sortColumn;
    report_.SortInverted = descending;
    TakeColumns();
    report_.PageFields = &fields_;
}

void TCustomReportView::Refilter() {
    TakeColumns();
    report_.PageFields = &fields_;
    report_.Refilter();
    // The order is applied again after each filtering; with -1 the rows stay as the filter leaves
    // them.
    if (sortColumn_ >= 0) report_.Sort(sortColumn_);
}

// With domains sorted by count descending, a click on the count column makes them ascending, and a
// click on the domain column then sorts by domain, still ascending.
bool TCustomReportView::SortByColumn(int column) {
    TakeColumns();
    if (column < 0 || column >= fields_.Count()) return false;
    const int sortColumn = CustomReportSortColumn(report_.Mode, fields_.Item(column).FieldID());
    if (sortColumn < 0) return false;
    // The same column again turns the order round; another keeps the direction the rows are in.
    if (sortColumn == sortColumn_) report_.SortInverted = !report_.SortInverted;
    sortColumn_ = sortColumn;
    report_.Sort(sortColumn_);
    return true;
}

TCustomReportView::TSortMark TCustomReportView::SortMark() const {
    const int column = CustomReportMarkColumn(report_.Mode, sortColumn_);
    if (column < 0) return {};
    return {column, report_.SortInverted};
}

}  // namespace kes
