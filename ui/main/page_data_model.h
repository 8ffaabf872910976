#pragma once
// The page data list lsPageData: the current page's main properties, two columns ("Parameter",
// "Value"), yes/no rows as a tick, every third row banded.
#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

#include "ui/control/page_data_rows.h"

namespace kes {

class TPageDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPageDataModel(QObject* parent = nullptr);
    // Refills the list from a page (null: empties it). The page is read now, not kept.
    void FillPageDataList(const TURIItem* page);
    void SetRows(std::vector<TPageDataRow> rows);
    const std::vector<TPageDataRow>& Rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<TPageDataRow> rows_;
    QIcon tick_;
};

}  // namespace kes
