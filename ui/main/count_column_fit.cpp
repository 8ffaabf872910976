/*
 * Sizes column 1 of a tree view and lets column 0 stretch over what remains. Resize, show, font
 * and language events and the model's and tree's signals all lead to Post, which folds a burst of
 * them into one Fit on a later event loop turn. The view needs its model before construction, as
 * the signals are connected to that model once.
 */
#include "ui/main/count_column_fit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "ui/control/column_fit.h"

namespace kes {

TCountColumnFit::TCountColumnFit(QTreeView* view) : QObject(view), view_(*view) {
    QHeaderView* h = view->header();
    // A stretched last section would take its width from the header and override the one Fit sets.
    h->setStretchLastSection(false);
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    h->setSectionResizeMode(1, QHeaderView::Fixed);
    h->setTextElideMode(Qt::ElideRight);  // a cut caption keeps its start
    h->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    QAbstractItemModel* m = view->model();
    connect(m, &QAbstractItemModel::modelReset, this, &TCountColumnFit::Post);
    connect(m, &QAbstractItemModel::layoutChanged, this, &TCountColumnFit::Post);
    connect(m, &QAbstractItemModel::rowsInserted, this, &TCountColumnFit::Post);
    connect(m, &QAbstractItemModel::rowsRemoved, this, &TCountColumnFit::Post);
    connect(m, &QAbstractItemModel::dataChanged, this, &TCountColumnFit::Post);
    connect(m, &QAbstractItemModel::headerDataChanged, this, &TCountColumnFit::Post);
    connect(view, &QTreeView::expanded, this, &TCountColumnFit::Post);
    connect(view, &QTreeView::collapsed, this, &TCountColumnFit::Post);
}

bool TCountColumnFit::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
        case QEvent::LanguageChange:
            Post();
            break;
        default:
            break;
    }
    // Events are only observed: returning true would keep them from the header and viewport.
    return false;
}

void TCountColumnFit::Post() {
    if (posted_) return;
    posted_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before fitting, so a change arising during Fit can post another.
        posted_ = false;
        Fit();
    });
}

void TCountColumnFit::Fit() {
    QHeaderView* h = view_.header();
    // A hidden view is skipped; its Show event posts the fit again.
    if (!view_.model() || h->count() < 2 || !view_.isVisible()) return;
    // (Public as the item view's: the tree's own adds each row's indentation to the names.)
    const QAbstractItemView& rows = view_;
    // With no rows the hint is -1, so the caption's width counts: max(-1, 80) gives 80.
    const int names = std::max(rows.sizeHintForColumn(0), h->sectionSizeHint(0));
    const int width =
        CountColumnWidth(names, rows.sizeHintForColumn(1), h->sectionSizeHint(1), view_.viewport()->width());
    if (h->sectionSize(1) != width) h->resizeSection(1, width);
}

}  // namespace kes
