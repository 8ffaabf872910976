/*
 * Feeds a two-column table with the properties of one page. Filling turns the page into finished
 * rows at once and resets the model, so later repaints read those rows and not the page. What a
 * cell answers depends on the role asked for: the screen gets one joined line, the hint keeps the
 * line breaks, and copying gets the full value.
 */
#include "ui/main/page_data_model.h"

#include <QColor>

#include "ui/control/pages_grid_rows.h"
#include "ui/main/cell_copy.h"
#include "ui/main/grid_icons.h"
#include "ui/qt/lang_qt.h"

namespace kes {

TPageDataModel::TPageDataModel(QObject* parent)
    : QAbstractTableModel(parent), tick_(GridIcon(TGridIcon::Tick)) {}

void TPageDataModel::FillPageDataList(const TURIItem* page) {
    beginResetModel();
    rows_.clear();
    // Captions are translated here and stored in the rows, so a change of language reaches them
    // only at the next fill; headerData translates on each call.
    if (page) rows_ = PageDataRows(*page, [](const std::string& k) { return LangText(k).toStdString(); });
    endResetModel();
}

void TPageDataModel::SetRows(std::vector<TPageDataRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int TPageDataModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TPageDataModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TPageDataModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const TPageDataRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            if (index.column() == 0) return role == Qt::DisplayRole ? ToQt(r.Caption) : QVariant();
            // A yes/no row has no text in the second column: the tick comes from DecorationRole,
            // and a "no" stays blank.
            if (r.IsBool) return {};
            if (role == Qt::DisplayRole) {
                // Several headings on one line; the hint shows them one per line.
                std::string line;
                // A value of two headings, "A\nB", is shown as "A | B".
                for (char c : r.Value) line += c == '\n' ? std::string(" | ") : std::string(1, c);
                FitCellText(line);
                return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
            }
            return QString::fromUtf8(r.Value.data(), static_cast<qsizetype>(r.Value.size()));
        case kCopyTextRole:
            // The whole value, not the line the cell has room for.
            if (index.column() == 0 || r.IsBool) return {};
            // CopyValue, when the row has one, wins over the displayed value.
            return ToQt(r.CopyValue.empty() ? r.Value : r.CopyValue);
        case Qt::DecorationRole:
            return index.column() == 1 && r.IsBool && r.BoolValue ? QVariant(tick_) : QVariant();
        case Qt::BackgroundRole:
            // Indexes 2, 5, 8 and so on are tinted.
            return (index.row() + 1) % 3 == 0 ? QVariant(QColor::fromRgb(gridcolour::Band)) : QVariant();
        default:
            return {};
    }
}

QVariant TPageDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? LangText("Parameter") : LangText("Value");
}

}  // namespace kes
