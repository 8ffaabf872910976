/*
 * Presents the controller's log as a three-column table of time, title and message, one row for
 * each entry. The log is held by reference and can change between refreshes, so notice and effect
 * are kept apart: MarkChanged only sets a flag, and Refresh later copies the log's size into rows_
 * inside a model reset. Views therefore see a row count that moves only at a reset, while data
 * reads the live entries.
 */
#include "ui/main/log_list_model.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QStyle>

#include "ui/qt/lang_qt.h"

namespace kes {

TLogListModel::TLogListModel(const std::deque<TLogMessage>& log, QObject* parent)
    : QAbstractTableModel(parent), log_(log) {
    QStyle* s = QApplication::style();
    // The order is that of ImageIndex, whose result indexes this array directly.
    images_ = {QIcon::fromTheme("dialog-information", s->standardIcon(QStyle::SP_MessageBoxInformation)),
               QIcon::fromTheme("dialog-warning", s->standardIcon(QStyle::SP_MessageBoxWarning)),
               QIcon::fromTheme("dialog-error", s->standardIcon(QStyle::SP_MessageBoxCritical)),
               QIcon::fromTheme("folder", s->standardIcon(QStyle::SP_DirIcon))};
}

int TLogListModel::ImageIndex(TMessageLvl lvl) {
    switch (lvl) {
        case Lvl_Info:
            return 0;
        case Lvl_Warning:
            return 1;
        case Lvl_Error:
            return 2;
        case Lvl_Project_Add:
        case Lvl_Project_Scan:
            return 3;
    }
    // A level without a picture gives -1, which data turns into an empty variant.
    return -1;
}

int TLogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TLogListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant TLogListModel::data(const QModelIndex& index, int role) const {
    // rows_ dates from the last Refresh, so the log may by now be shorter than the view believes;
    // such a row reads as empty.
    if (!index.isValid() || index.row() >= static_cast<int>(log_.size())) return {};
    const TLogMessage& m = log_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case 0: {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(m.Time().time_since_epoch());
                // The milliseconds since the epoch come out in local time.
                return QDateTime::fromMSecsSinceEpoch(ms.count()).toString("HH:mm:ss");
            }
            case 1:
                return ToQt(m.Title);
            default:
                return ToQt(m.Msg);
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        const int i = ImageIndex(m.Lvl);
        return i >= 0 ? QVariant(images_[static_cast<std::size_t>(i)]) : QVariant();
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
