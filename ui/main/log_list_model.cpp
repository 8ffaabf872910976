#include "ui/main/log_list_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

#include "ui/qt/lang_qt.h"

namespace kes {

TLogListModel::TLogListModel(const std::deque<TLogMessage>& log, QObject* parent)
    : QAbstractTableModel(parent), log_(log) {}

int TLogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TLogListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant TLogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(log_.size())) return {};
    const TLogMessage& m = log_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case 0: {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(m.Time().time_since_epoch());
                return QDateTime::fromMSecsSinceEpoch(ms.count()).toString("HH:mm:ss");
            }
            case 1:
                return ToQt(m.Title);
            default:
                return ToQt(m.Msg);
        }
    }
    if (role == Qt::ForegroundRole) {
        if (m.Lvl == Lvl_Error) return QBrush(QColor(0xC0, 0x00, 0x00));
        if (m.Lvl == Lvl_Warning) return QBrush(QColor(0x9C, 0x65, 0x00));
    }
    return {};
}

QVariant TLogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* names[] = {"Time", "Title", "Message"};
    return LangText(names[section]);
}

bool TLogListModel::Refresh() {
    if (!dirty_) return false;
    dirty_ = false;
    beginResetModel();
    rows_ = static_cast<int>(log_.size());
    endResetModel();
    return true;
}

}  // namespace kes
