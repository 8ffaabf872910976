#include "ui/main/pages_grid.h"

#include <QHeaderView>

#include "model/page_field.h"

namespace kes {

TPagesGrid::TPagesGrid(TFilteredPageList& store, QWidget* parent)
    : QTreeView(parent), model_(new TPagesGridModel(store, this)) {
    setObjectName("lsPages");
    setModel(model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    // The model sorts through the page store; the header only shows the mark.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(true);
    header()->setTextElideMode(Qt::ElideRight);
    connect(header(), &QHeaderView::sectionClicked, model_, &TPagesGridModel::HeaderClick);
    connect(model_, &TPagesGridModel::SortMarkChanged, this, &TPagesGrid::ShowSortMark);
}

void TPagesGrid::ShowSortMark(int column, Qt::SortOrder order) {
    header()->setSortIndicatorShown(column >= 0);
    if (column >= 0) header()->setSortIndicator(column, order);
}

void TPagesGrid::FillPagesHeader(const TPageFieldList* fields) {
    model_->SetFields(fields);
    if (!fields) return;
    QHeaderView* h = header();
    for (int i = 0; i < fields->Count(); ++i) {
        const TPageField& f = fields->Item(i);
        h->setSectionHidden(i, !f.Visible());
        // Never narrower than the caption, so no header is cut on both sides.
        if (f.Width() > 0) h->resizeSection(i, std::max(f.Width(), h->sectionSizeHint(i)));
    }
    // Visual order by the fields' positions.
    std::vector<int> order;
    for (int i = 0; i < fields->Count(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return fields->Item(a).ColPos() < fields->Item(b).ColPos(); });
    for (int v = 0; v < static_cast<int>(order.size()); ++v)
        h->moveSection(h->visualIndex(order[static_cast<std::size_t>(v)]), v);
}

TURIItem* TPagesGrid::FocusedPage() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? model_->PageAt(i.row()) : nullptr;
}

bool TPagesGrid::SelectPage(std::int32_t pageID) {
    const int row = model_->RowOfPage(pageID);
    if (row < 0) return false;
    clearSelection();
    setCurrentIndex(model_->index(row, 0));
    scrollTo(model_->index(row, 0));
    return true;
}

}  // namespace kes
