/*
 * Draws image-only cells in two steps, the empty cell through the style and then the icon on top;
 * other cells go to the standard delegate unchanged.
 */
#include "ui/dialogs/cell_image.h"

#include <QApplication>
#include <QPainter>

namespace kes {

QRect CellImageRect(const QRect& cell, const QSize& image) {
    // A 16 wide image in a 100 wide cell starting at x 10 gets x 10 + 42 = 52.
    return QRect(cell.left() + (cell.width() - image.width()) / 2, cell.top(), image.width(), image.height());
}

void TCellImageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool imageOnly =
        (opt.features & QStyleOptionViewItem::HasDecoration) && !opt.icon.isNull() && opt.text.isEmpty();
    if (!imageOnly) {
        // Takes the untouched option, as the standard paint fills in its own copy.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QIcon icon = opt.icon;
    // Taken out of the option, or the style would draw the icon as well, at its usual place.
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    // The cell as any other (background, selection, focus), then its image.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    const QIcon::Mode mode = !(opt.state & QStyle::State_Enabled)   ? QIcon::Disabled
                             : (opt.state & QStyle::State_Selected) ? QIcon::Selected
                                                                    : QIcon::Normal;
    icon.paint(painter, CellImageRect(opt.rect, opt.decorationSize), Qt::AlignCenter, mode, QIcon::Off);
}

}  // namespace kes
