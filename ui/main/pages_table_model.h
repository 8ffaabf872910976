#pragma once
// A plain list of the open project's pages (number, URL, code, type) until the full pages grid
// takes its place. Rows grow in batches on refresh; a cell reads its page under the store's
// read lock.
#include <QAbstractTableModel>

namespace kes {

class TPagesTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Takes the store's current count: appended rows are inserted, a smaller count resets.
    void Refresh();

private:
    int rows_ = 0;
};

}  // namespace kes
