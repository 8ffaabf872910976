#include "ui/main/grid_icons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace kes {

// Our own small pictures for the boolean and indexing columns.
QIcon GridIcon(TGridIcon kind) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == TGridIcon::Tick) {  // tick
        p.setPen(QPen(QColor(0x2E, 0x9E, 0x44), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    } else if (kind == TGridIcon::Cross) {  // cross
        p.setPen(QPen(QColor(0xC0, 0x00, 0x00), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else if (kind == TGridIcon::Browser) {  // a globe
        p.setPen(QPen(QColor(0x1F, 0x6F, 0xC5), 1.4));
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.drawEllipse(QPointF(8, 8), 2.6, 6);
        p.drawLine(QPointF(2, 8), QPointF(14, 8));
    } else if (kind == TGridIcon::Similar) {  // a question mark in a ring
        p.setPen(QPen(QColor(0x1F, 0x6F, 0xC5), 1.4));
        p.drawEllipse(QPointF(8, 8), 6.3, 6.3);
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    } else {  // skipped: a grey dash in a ring
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.6));
        p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
        p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
    }
    return QIcon(pm);
}

}  // namespace kes
