/*
 * Draws two report charts off screen with QPainter and returns each as the bytes of a PNG in a
 * string. Both follow the same path: fill a white image of fixed size, paint on it, end the
 * painter, then encode the image in memory, so no file or widget is involved. Calls share no
 * changing state; the one static is a constant colour table.
 */
#include "ui/dialogs/stats_report_painter_qt.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace kes {

namespace {

std::string ToPNG(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

}  // namespace

std::string TQtReportPainter::GaugePNG(double rate) {
    // NaN and both infinities become 0, so even positive infinity shows an empty gauge; finite
    // rates are clamped, 1.3 to 1.
    rate = std::clamp(std::isfinite(rate) ? rate : 0.0, 0.0, 1.0);
    QImage img(253, 160, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The hub at the bottom centre; 0% on the left, 100% on the right.
    const QPointF hub(img.width() / 2 - 6, img.height() - 35 - 2);
    const double outer = 100, band = 26;
    // A pen paints half its width to each side of its path, so the arc is inset by 13: a radius of
    // 87 with a 26 wide pen covers 74 to 100.
    const QRectF arc(hub.x() - outer + band / 2, hub.y() - outer + band / 2, 2 * outer - band,
                     2 * outer - band);
    struct Band {
        double from, to;
        QColor colour;
    };
    const Band bands[] = {{0, 0.4, QColor(0xE0, 0x40, 0x3A)},
                          {0.4, 0.7, QColor(0xF2, 0xC2, 0x30)},
                          {0.7, 1.0, QColor(0x6D, 0xBE, 0x45)}};
    for (const Band& b : bands) {
        QPen pen(b.colour, band, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        // Qt's angles: sixteenths of a degree, counter-clockwise from three o'clock.
        const int start = static_cast<int>((180 - b.to * 180) * 16);
        // The arc begins at the band's high end and runs back to its low end: 0 to 0.4 starts at
        // 108 degrees and spans 72, ending at 180, the left.
        const int span = static_cast<int>((b.to - b.from) * 180 * 16);
        p.drawArc(arc, start, span);
    }
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(QColor(0x4E, 0x4E, 0x4E));
    for (int pct = 0; pct <= 100; pct += 25) {
        const double a = std::numbers::pi * (1 - pct / 100.0);
        const QPointF at(hub.x() + std::cos(a) * (outer + 12), hub.y() - std::sin(a) * (outer + 12));
        const QString text = QString::number(pct) + QLatin1Char('%');
        QRectF box(at.x() - 18, at.y() - 8, 36, 16);
        p.drawText(box, Qt::AlignCenter, text);
    }
    // The needle: one closed figure, rotated clockwise by rate * 180 + 90 degrees from pointing
    // down, so 0 points at 0%, 0.5 straight up and 1 at 100%.
    p.translate(hub);
    p.rotate(rate * 180 + 90);
    // The tip reaches radius 87, the middle of the coloured band.
    const double len = outer - band / 2;
    QPolygonF needle(
        {{-2, 0}, {-2, len - 10}, {-6, len - 10}, {0, len}, {6, len - 10}, {2, len - 10}, {2, 0}});
    p.setPen(QPen(QColor(0xFF808080u), 1));
    p.setBrush(QColor(0xFF808080u));
    p.drawPolygon(needle);
    p.drawEllipse(QPointF(0, 0), 6, 6);
    p.end();
    return ToPNG(img);
}

std::string TQtReportPainter::PiePNG(const TPieSlices& slices) {
    static const QColor kColours[4] = {QColor(0xFF, 0x00, 0x00), QColor(0x92, 0xD0, 0x50),
                                       QColor(0x53, 0x8E, 0xD5), QColor(0xFF, 0xC0, 0x00)};
    QImage img(400, 250, QImage::Format_ARGB32);
    img.fill(Qt::white);
    double total = 0;
    // Negative values count as 0 here and in the loop below, so shares still add up to the full
    // circle.
    for (std::int32_t v : slices) total += std::max(0, v);
    // Nothing to share out gives a blank white image and avoids dividing by zero below.
    if (total <= 0) return ToPNG(img);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(200 - 110, 125 - 110, 220, 220);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    double start = 90;  // degrees, counter-clockwise from three o'clock; slices run clockwise
    for (int i = 0; i < 4; ++i) {
        const double v = std::max(0, slices[static_cast<std::size_t>(i)]);
        // A skipped slice leaves its colour unused, so the others keep theirs.
        if (v <= 0) continue;
        const double span = v / total * 360;
        p.setPen(Qt::NoPen);
        p.setBrush(kColours[i]);
        // Positive spans run counter-clockwise, so each pie is drawn from its clockwise end: a
        // first slice of 25% goes from 0 to 90 degrees, the top right quarter.
        p.drawPie(box, static_cast<int>(std::lround((start - span) * 16)),
                  static_cast<int>(std::lround(span * 16)));
        // Slices under 5% get no label. Percentages are rounded one by one, so three equal slices
        // read 33% each, 99 in all.
        if (span >= 18) {
            const double mid = (start - span / 2) * std::numbers::pi / 180;
            const QPointF at(200 + std::cos(mid) * 70, 125 - std::sin(mid) * 70);
            p.setPen(Qt::white);
            p.drawText(QRectF(at.x() - 24, at.y() - 9, 48, 18), Qt::AlignCenter,
                       QString::number(static_cast<int>(v / total * 100 + 0.5)) + QLatin1Char('%'));
        }
        start -= span;
    }
    p.end();
    return ToPNG(img);
}

}  // namespace kes
