#pragma once
// Cells that hold only an image (a tick, the "?" of the similar pages, an indexing state): the
// image sits in the middle of the cell's width, at its top, as a mark of the whole column reads
// best. A cell with a text keeps its image before the text.
#include <QStyledItemDelegate>

namespace kes {

class TCellImageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Where an image of that size goes in an image-only cell: horizontally centred, at the top.
QRect CellImageRect(const QRect& cell, const QSize& image);

}  // namespace kes
