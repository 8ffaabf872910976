/*
 * Flows layout items left to right into rows as wide as the space given, starting a new row when
 * the next item does not fit. One routine, doLayout, does both the measuring and the placing:
 * heightForWidth runs it dry to learn the height a width needs, and setGeometry runs it to move
 * the items, so the two cannot disagree. The item list is owned here, and changes to it invalidate
 * the layout so that Qt asks for sizes again.
 */
#include "ui/main/flow_layout.h"

#include <QSpacerItem>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace kes {

namespace {

bool IsStretch(QLayoutItem* item) {
    auto* s = item->spacerItem();
    return s && (s->expandingDirections() & Qt::Horizontal);
}

}  // namespace

TFlowLayout::TFlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {}

// QLayout leaves its items to the subclass. Deleting a widget's item does not delete the widget,
// which belongs to its parent.
TFlowLayout::~TFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addStretch() {
    addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void TFlowLayout::addSpacing(int width) {
    addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

// The widget is reparented before its item is listed. An index past the end appends, and a
// negative one inserts at the front.
void TFlowLayout::insertWidget(int index, QWidget* widget) {
    addChildWidget(widget);
    items_.insert(std::clamp<qsizetype>(index, 0, items_.size()), new QWidgetItem(widget));
    invalidate();
}

void TFlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int TFlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* TFlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// The caller owns the item returned; null past the end is what lets loops over the layout stop.
QLayoutItem* TFlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations TFlowLayout::expandingDirections() const {
    return {};
}

bool TFlowLayout::hasHeightForWidth() const {
    return true;
}

int TFlowLayout::heightForWidth(int width) const {
    return doLayout(QRect(0, 0, width, 0), true);
}

QSize TFlowLayout::minimumSize() const {
    // The widest single item: everything else wraps.
    QSize size;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty() && !IsStretch(item)) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
    // One row of everything.
    int width = 0, height = 0, shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty() || IsStretch(item)) continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    return {width + std::max(0, shown - 1) * hSpacing_ + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int TFlowLayout::doLayout(const QRect& rect, bool testOnly) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct TPlaced {
        QLayoutItem* item;
        QSize size;
        int x;
    };
    std::vector<std::vector<TPlaced>> rows(1);
    int x = 0;
    for (QLayoutItem* item : items_) {
        // Hidden widgets count as empty and leave no gap; a stretch also reports itself empty, so
        // it is let through explicitly.
        if (item->isEmpty() && !IsStretch(item)) continue;
        const QSize size =
            IsStretch(item) ? QSize(0, 0) : item->sizeHint().boundedTo(QSize(area.width(), 10000));
        // The first item of a row never wraps, however narrow the area. With width 100 and spacing
        // 4, items of 60 and 40 need 104, so the second wraps.
        if (!rows.back().empty() && x + size.width() > area.width()) {
            rows.emplace_back();
            x = 0;
        }
        // A row starts with no stretch: it has nothing to its left to push against.
        if (rows.back().empty() && IsStretch(item)) continue;
        rows.back().push_back({item, size, x});
        x += size.width() + (size.width() > 0 ? hSpacing_ : 0);
    }
    int y = area.y();
    for (auto& row : rows) {
        if (row.empty()) continue;
        int height = 0, end = 0;
        for (const auto& p : row) {
            height = std::max(height, p.size.height());
            end = std::max(end, p.x + p.size.width());
        }
        // The free room of the row goes to its first stretch.
        const int room = std::max(0, area.width() - end);
        // For width 300, spacing 4 and a stretch between items of 60 and 80, the row ends at 144
        // and room is 156, so the second item moves from 64 to 220 and ends at 300.
        int shift = 0;
        for (auto& p : row) {
            if (IsStretch(p.item) && shift == 0) shift = room;
            if (!testOnly && !IsStretch(p.item))
                p.item->setGeometry(
                    QRect(QPoint(area.x() + p.x + shift, y + (height - p.size.height()) / 2), p.size));
        }
        y += height + vSpacing_;
    }
    // Each row added a gap below itself, so the last one is taken back: two rows of 20 with
    // spacing 2 and no margins give 42.
    return std::max(0, y - vSpacing_ - rect.y()) + contentsMargins().bottom();
}

}  // namespace kes
