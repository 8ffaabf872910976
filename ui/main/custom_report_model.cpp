#include "ui/main/custom_report_model.h"

#include "ui/control/pages_grid_rows.h"
#include "ui/main/cell_copy.h"
#include "ui/qt/lang_qt.h"

namespace kes {

void TCustomReportModel::Reload() {
    beginResetModel();
    sheet_ = std::make_unique<TCustomReportSheet>(report_);
    rows_ = static_cast<int>(sheet_->RowCount());
    endResetModel();
}

void TCustomReportModel::Clear() {
    beginResetModel();
    sheet_.reset();
    rows_ = 0;
    endResetModel();
}

QVariant TCustomReportModel::data(const QModelIndex& index, int role) const {
    if (!sheet_ || !index.isValid() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != kCopyTextRole))
        return {};
    sheet_->CellText(index.row(), index.column(), buffer_);
    // On screen a count is grouped; a copy takes the number.
    if (role != kCopyTextRole && IsGroupedCountField(sheet_->ColumnField(index.column())))
        GroupCountText(buffer_);
    return ToQt(buffer_);
}

QVariant TCustomReportModel::headerData(int section, Qt::Orientation o, int role) const {
    if (!sheet_ || o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return ToQt(sheet_->ColumnCaption(section));
}

}  // namespace kes
