#include "ui/dialogs/list_sorting.h"

#include <QAbstractItemModel>
#include <QHeaderView>

namespace kes {

void FlipSortOnEveryClick(QHeaderView* header) {
    if (!header) return;
    // The header starts a newly clicked section in the order its model gives for that section:
    // every section is given the order opposite to the rows' one, after every sort.
    const auto follow = [header](int, Qt::SortOrder order) {
        QAbstractItemModel* m = header->model();
        if (!m) return;
        const int next = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        const int n = header->orientation() == Qt::Horizontal ? m->columnCount() : m->rowCount();
        for (int s = 0; s < n; ++s)
            m->setHeaderData(s, header->orientation(), next, Qt::InitialSortOrderRole);
    };
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, header, follow);
    follow(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

}  // namespace kes
