#pragma once
// Clicks a user makes on a grid's header and on a tab row, sent as the window system sends them:
// at the section's or the tab's place on screen, after bringing it into sight the way a user
// would (the grid's scroll bar, the tab row's scroll buttons).
#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>

namespace kes::test {

// The second click of a left double click on a widget, ended by its release as the desktop sends
// it. The toolkit's widget double click sends the double-click event alone and keeps its button
// held in the test's mouse state: every later move of the process's tests would then drag, and
// no widget would hear the pointer come or go.
inline void DoubleClick(QWidget* w, QPoint at) {
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// A left click in the middle of a header section (a logical column).
inline void ClickHeaderSection(QAbstractItemView* view, QHeaderView* h, int logical) {
    const auto inSight = [&] {
        const int x = h->sectionViewportPosition(logical);
        return x >= 0 && x + h->sectionSize(logical) <= h->viewport()->width();
    };
    if (!inSight() && h->orientation() == Qt::Horizontal)
        view->horizontalScrollBar()->setValue(h->sectionPosition(logical));
    const QPoint at(h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

// A left click on the tab of this index; the row's scroll buttons bring it in first.
inline void ClickTabAt(QTabBar* bar, int index) {
    bar->ensurePolished();
    QToolButton* left = nullptr;
    QToolButton* right = nullptr;
    for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (b->arrowType() == Qt::LeftArrow) left = b;
        if (b->arrowType() == Qt::RightArrow) right = b;
    }
    // The room the tabs have: the row less the visible scroll buttons.
    const auto room = [&] {
        int from = 0, to = bar->width();
        for (QToolButton* b : {left, right}) {
            if (!b || !b->isVisible()) continue;
            if (b->x() > bar->width() / 2)
                to = std::min(to, b->x());
            else
                from = std::max(from, b->geometry().right() + 1);
        }
        return QRect(from, 0, to - from, bar->height());
    };
    for (int step = 0; step < bar->count() && !room().contains(bar->tabRect(index)); ++step) {
        QToolButton* b = bar->tabRect(index).left() < room().left() ? left : right;
        if (!b || !b->isVisible() || !b->isEnabled()) break;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// The tab that shows this result-tab ID (the tab's data), clicked.
inline bool ClickTabOfID(QTabBar* bar, int id) {
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabData(i).toInt() == id) {
            ClickTabAt(bar, i);
            return bar->currentIndex() == i;
        }
    return false;
}

}  // namespace kes::test
