#pragma once
// The log list: the controller's entries, newest first. Rows are refreshed per tick, not per
// line, so a crawl that logs thousands of lines costs one reset every few hundred ms.
#include <QAbstractTableModel>
#include <QIcon>
#include <array>
#include <deque>

#include "foundation/log.h"

namespace kes {

class TLogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TLogListModel(const std::deque<TLogMessage>& log, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void MarkChanged() { dirty_ = true; }
    // The level's image: 0 information, 1 warning, 2 error, 3 a project added or crawled.
    static int ImageIndex(TMessageLvl lvl);
    // Applies pending changes; true when rows changed.
    bool Refresh();

private:
    const std::deque<TLogMessage>& log_;
    int rows_ = 0;
    bool dirty_ = false;
    std::array<QIcon, 4> images_;
};

}  // namespace kes
