#include "ui/main/custom_report_model.h"

#include "model/field_ids.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/main/cell_copy.h"
#include "ui/main/grid_icons.h"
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
    if (!sheet_ || !index.isValid()) return {};
    const TFieldID field = sheet_->ColumnField(index.column());
    // A nofollow self link shows the tick, as the pages grid marks its yes-or-no columns; its
    // copy and its export keep the "+".
    const bool mark = field == fidNoFollow;
    switch (role) {
        case Qt::DecorationRole:
            if (!mark) return {};
            sheet_->CellText(index.row(), index.column(), buffer_);
            if (buffer_.empty()) return {};
            if (tick_.isNull()) tick_ = GridIcon(TGridIcon::Tick);
            return tick_;
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            if (mark) return {};
            break;
        case kCopyTextRole:
            break;
        default:
            return {};
    }
    sheet_->CellText(index.row(), index.column(), buffer_);
    // On screen a count is grouped; a copy takes the number.
    if (role != kCopyTextRole && IsGroupedCountField(field)) GroupCountText(buffer_);
    return ToQt(buffer_);
}

QVariant TCustomReportModel::headerData(int section, Qt::Orientation o, int role) const {
    if (!sheet_ || o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return ToQt(sheet_->ColumnCaption(section));
}

}  // namespace kes
