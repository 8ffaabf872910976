#include "ui/control/custom_report_view.h"

#include <span>
#include <vector>

namespace kes {

void TCustomReportView::TakeColumns() {
    if (fieldsMode_ == report_.Mode && fields_.Count() > 0) return;
    fields_.Clear();
    const std::vector<std::int32_t> ids = GetCustomReportFieldIDs(report_.Mode);
    fields_.Add(std::span<const TFieldID>(ids.data(), ids.size()));
    fields_.Update();
    fieldsMode_ = report_.Mode;
}

void TCustomReportView::Built(int sortColumn, bool descending) {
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
    if (sortColumn_ >= 0) report_.Sort(sortColumn_);
}

bool TCustomReportView::SortByColumn(int column) {
    // Column 0 is the row number; the report sorts its own three columns.
    if (column < 1 || report_.Count() == 0) return false;
    report_.SortInverted = column - 1 == sortColumn_ ? !report_.SortInverted : false;
    sortColumn_ = column - 1;
    report_.Sort(sortColumn_);
    return true;
}

}  // namespace kes
