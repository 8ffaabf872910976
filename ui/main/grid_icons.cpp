#include "ui/main/grid_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/dialogs/main_images.h"

namespace kes {

namespace {

// A sheet of paper with a folded corner and lines of text, and a round mark at its foot: green
// for a page that answered, red for one that did not (or answered otherwise). 16 x 16 units.
void DrawPageRow(QPainter& p, bool answered) {
    const QColor outline(0x5A, 0x6A, 0x80);
    const QColor lines(0xA8, 0xB4, 0xC4);
    const QColor mark = answered ? QColor(0x2E, 0x9E, 0x44) : QColor(0xD0, 0x30, 0x30);
    QPainterPath sheet;
    sheet.moveTo(2.5, 1.5);
    sheet.lineTo(9.5, 1.5);
    sheet.lineTo(12.5, 4.5);
    sheet.lineTo(12.5, 14.5);
    sheet.lineTo(2.5, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
    p.setPen(QPen(lines, 1));
    for (double y : {6.5, 8.5, 10.5}) p.drawLine(QPointF(4.5, y), QPointF(y < 10 ? 10.5 : 7.5, y));
    // The mark, set off from the sheet by a white ring.
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(mark);
    p.drawEllipse(QPointF(11.5, 11.5), 3.6, 3.6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (answered)
        p.drawPolyline(QPolygonF({QPointF(9.9, 11.6), QPointF(11.1, 12.8), QPointF(13.2, 10.3)}));
    else
        p.drawLine(QPointF(10.2, 11.5), QPointF(12.8, 11.5));
}

QIcon PageRowIcon(bool answered) {
    return DrawnIcon([answered](QPainter& p) { DrawPageRow(p, answered); });
}

}  // namespace

// The cell marks are places of the main image list, so a tick is one picture everywhere.
QIcon GridIcon(TGridIcon kind) {
    switch (kind) {
        case TGridIcon::Tick:
            return MainImage(image::Tick);
        case TGridIcon::Cross:
            return MainImage(image::NotIndexed);
        case TGridIcon::Skipped:
            return MainImage(image::Skipped);
        case TGridIcon::Browser:
            return MainImage(image::Browser);
        case TGridIcon::Similar:
            return MainImage(image::Similar);
        case TGridIcon::PageAnswered:
            return PageRowIcon(true);
        case TGridIcon::PageOther:
            return PageRowIcon(false);
    }
    return {};
}

}  // namespace kes
