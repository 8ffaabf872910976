/*
 * Widens the pages grid's status column to the longest text among the rows on show. Model changes,
 * scrolling and viewport resizes ask for this through Post, which gathers them into one delayed
 * Fit. The column is not narrowed here, and once the user has sized it, it is left alone.
 */
#include "ui/main/status_column_fit.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "model/field_ids.h"
#include "ui/main/pages_grid.h"

namespace kes {

namespace {
// Rows read at most per fit: those on show are a few dozen.
constexpr int kMostRowsRead = 200;
}  // namespace

TStatusColumnFit::TStatusColumnFit(TPagesGrid* grid) : QObject(grid), grid_(*grid) {
    QAbstractItemModel* m = &grid->Model();
    connect(m, &QAbstractItemModel::modelReset, this, [this] { Post(); });
    connect(m, &QAbstractItemModel::layoutChanged, this, [this] { Post(); });
    connect(m, &QAbstractItemModel::rowsInserted, this, [this] { Post(); });
    connect(m, &QAbstractItemModel::dataChanged, this, [this] { Post(); });
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Post(); });
    // A width the user drags or double-clicks to stays his.
    connect(grid->header(), &QHeaderView::sectionResized, this, [this](int logical) {
        // A pressed mouse button tells the user's drag from a resize made by code. fitting_ rules
        // out Fit's own resize, which may come while a button is held for scrolling.
        if (!fitting_ && logical == StatusColumn() && QApplication::mouseButtons() != Qt::NoButton)
            userSized_ = true;
    });
    grid->viewport()->installEventFilter(this);
}

bool TStatusColumnFit::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) Post();
    return false;
}

void TStatusColumnFit::Post() {
    if (posted_ || userSized_) return;
    posted_ = true;
    // The zero timer fires once control is back in the event loop, so a burst of signals costs one
    // fit.
    QTimer::singleShot(0, this, [this] {
        posted_ = false;
        Fit();
    });
}

int TStatusColumnFit::StatusColumn() const {
    const TPagesGridModel& m = grid_.Model();
    for (int c = 0; c < m.columnCount(); ++c)
        if (const TPageField* f = m.FieldAt(c); f && BaseFieldID(f->FieldID()) == fidStatus) return c;
    return -1;
}

void TStatusColumnFit::Fit() {
    const int column = StatusColumn();
    QHeaderView* header = grid_.header();
    if (userSized_ || column < 0 || header->isSectionHidden(column) || !grid_.isVisible()) return;
    const int rows = grid_.model()->rowCount();
    if (rows == 0) return;
    const int first = std::max(0, grid_.rowAt(0));
    int last = grid_.rowAt(grid_.viewport()->height() - 1);
    // rowAt gives -1 when the rows end above the viewport's bottom edge; the last row is then on
    // show.
    if (last < 0) last = rows - 1;
    last = std::min(last, first + kMostRowsRead - 1);
    const QFontMetrics metrics(grid_.font());
    int widest = 0;
    for (int r = first; r <= last; ++r)
        widest =
            std::max(widest, metrics.horizontalAdvance(grid_.model()->index(r, column).data().toString()));
    // The cell's own margins beside its text.
    const int margins =
        2 * (grid_.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid_) + 1) + 4;
    // Half the viewport is the limit: a text of 90 with margins of 10 wants 100, but a viewport of
    // 160 allows 80.
    const int wanted = std::min(widest + margins, grid_.viewport()->width() / 2);
    // Growing only keeps the column from jumping back and forth while the user scrolls.
    if (wanted <= header->sectionSize(column)) return;
    fitting_ = true;
    header->resizeSection(column, wanted);
    fitting_ = false;
}

}  // namespace kes
