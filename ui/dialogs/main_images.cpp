/*
 * Draws small vector pictures with QPainter and packs them into icons of several sizes. Draw holds
 * the shapes, in coordinates of a 16 x 16 square; Render makes one transparent pixmap, scales the
 * painter so that the square fills it, and runs a drawing function. MainImage calls this once per
 * size and keeps the finished icon in a cache, while DrawnIcon does the same for a caller's own
 * function, without a cache. ConnectingPicture sets up its own painter but shares the same helpers
 * and units.
 */
#include "ui/dialogs/main_images.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <map>
#include <numbers>

namespace kes {

namespace {

const QColor kBlue(0x1F, 0x6F, 0xC5);
const QColor kGreen(0x2E, 0x9E, 0x44);
const QColor kDark(0x3A, 0x4A, 0x60);
const QColor kOrange(0xFF, 0x80, 0x40);
const QColor kRed(0xC0, 0x00, 0x00);
const QColor kGray(0x80, 0x80, 0x80);
const QColor kTeal(0x14, 0x91, 0x8A);
const QColor kPurple(0x7A, 0x4F, 0xB5);

QPen Pen(const QColor& c, double width) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A line with a filled head at its end.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, double width = 1.4) {
    p.setPen(Pen(c, width));
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    // The shaft stops 2.2 units short of the tip, where the head begins, so its round end does not
    // blunt the point. From (1.5, 5) to (14.5, 5) the angle is 0, the shaft ends at (12.3, 5) and
    // the head's back corners lie at y 6.8 and 3.2.
    const QPointF back = to - QPointF(std::cos(a), std::sin(a)) * 2.2;
    p.drawLine(from, back);
    const QPointF side(-std::sin(a) * 1.8, std::cos(a) * 1.8);
    p.setBrush(c);
    p.setPen(Pen(c, 0.6));
    p.drawPolygon(QPolygonF({to, back + side, back - side}));
    // The brush is cleared again, or the next ellipse or rectangle drawn by the caller would be
    // filled with the arrow's colour.
    p.setBrush(Qt::NoBrush);
}

void Globe(QPainter& p, QPointF c, double r, const QColor& colour) {
    // The line width follows the radius, so a small globe does not clog: radius 6 gives 1.4,
    // radius 5 about 1.17.
    p.setPen(Pen(colour, 1.4 * r / 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    // The narrow ellipse is the meridian and the line below it the equator; both touch the outer
    // circle.
    p.drawEllipse(c, r * 0.43, r);
    p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
}

void Page(QPainter& p, const QRectF& r) {
    p.setPen(Pen(kDark, 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setBrush(Qt::NoBrush);
}

// Draws picture index on a 16 x 16 square; false for a place that holds no picture.
bool Draw(QPainter& p, int index) {
    // Pen, brush and font carry over from one call to the next within a picture, so the order of
    // the steps in each case matters. Later shapes cover earlier ones.
    switch (index) {
        case image::Tick:
            p.setPen(Pen(kGreen, 2.4));
            p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
            return true;
        case image::NotIndexed:
            p.setPen(Pen(kRed, 2.2));
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
            return true;
        case image::Skipped:
            p.setPen(Pen(kGray, 1.6));
            p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
            p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
            return true;
        case image::Browser:
            Globe(p, QPointF(8, 8), 6, kBlue);
            return true;
        case image::Similar: {
            p.setPen(Pen(kBlue, 1.4));
            p.drawEllipse(QPointF(8, 8), 6.3, 6.3);
            QFont f = p.font();
            // A pixel size is scaled by the painter like any other length, so the sign keeps its
            // proportion to the ring at every icon size.
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
            return true;
        }
        case image::ExportWorkbook:  // a sheet with a header row and a grid
            Page(p, QRectF(2, 2, 12, 12));
            p.fillRect(QRectF(2, 2, 12, 3.5), kGreen);
            p.setPen(Pen(kGreen, 0.9));
            p.drawLine(QPointF(6.5, 5.5), QPointF(6.5, 14));
            p.drawLine(QPointF(2, 8.5), QPointF(14, 8.5));
            p.drawLine(QPointF(2, 11.3), QPointF(14, 11.3));
            // The frame is drawn once more in green, because the header band and the grid lines
            // have run over the dark one from Page.
            p.setPen(Pen(kGreen, 1));
            p.drawRect(QRectF(2, 2, 12, 12));
            return true;
        case image::SpeedChart:  // a gauge
            p.setPen(Pen(QColor(27, 185, 87), 1.8));
            // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. The
            // arc runs from -20 over the top to 200 degrees and leaves the lower 140 degrees open.
            p.drawArc(QRectF(2, 3, 12, 12), -20 * 16, 220 * 16);
            p.setPen(Pen(kDark, 1.5));
            p.drawLine(QPointF(8, 9), QPointF(11.5, 5.2));
            p.setBrush(kDark);
            p.drawEllipse(QPointF(8, 9), 1.2, 1.2);
            return true;
        case image::SiteGraph: {  // a node and its links
            const QPointF c(8, 8);
            const QPointF around[] = {{2.8, 3}, {13.2, 3}, {2.8, 13}, {13.2, 13}, {8, 1.8}};
            p.setPen(Pen(kGray, 1));
            // The links come first, so that the discs drawn after them hide the line ends.
            for (const QPointF& q : around) p.drawLine(c, q);
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            for (const QPointF& q : around) p.drawEllipse(q, 1.6, 1.6);
            p.setBrush(kOrange);
            p.drawEllipse(c, 2.4, 2.4);
            return true;
        }
        case image::TopExtDomains:  // a globe with a link leaving it
            Globe(p, QPointF(6.5, 9.5), 5, kBlue);
            Arrow(p, QPointF(9, 7), QPointF(15, 1), kOrange);
            return true;
        case image::RelinkChart:  // pages as bars, links as a line
            p.setPen(Qt::NoPen);
            p.setBrush(kOrange);
            // The three bars share one base line at y 14.5: 8 + 6.5, 10 + 4.5 and 12 + 2.5.
            p.drawRect(QRectF(1.5, 8, 3, 6.5));
            p.drawRect(QRectF(6.5, 10, 3, 4.5));
            p.drawRect(QRectF(11.5, 12, 3, 2.5));
            p.setPen(Pen(QColor(68, 102, 163), 1.5));
            // Without this the polyline's pen would still be right, but the orange brush would
            // stay set for whatever closed shape is added after it.
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(3, 3), QPointF(8, 5), QPointF(13, 9)}));
            return true;
        case image::LoadTimeChart:  // a stopwatch
            p.setPen(Pen(kDark, 1.4));
            p.drawEllipse(QPointF(8, 9.2), 5.6, 5.6);
            // fillRect takes its own colour and leaves pen and brush as they are.
            p.fillRect(QRectF(6.8, 1.2, 2.4, 1.8), kDark);
            p.setPen(Pen(kRed, 1.5));
            p.drawLine(QPointF(8, 9.2), QPointF(8, 5.4));
            p.drawLine(QPointF(8, 9.2), QPointF(10.8, 9.2));
            return true;
        case image::WebArchive:  // an archive box
            p.setPen(Pen(QColor(0x7A, 0x52, 0x24), 1));
            p.setBrush(QColor(0xD9, 0xA8, 0x62));
            p.drawRect(QRectF(2.5, 5.5, 11, 8.5));
            p.setBrush(QColor(0xB8, 0x80, 0x3A));
            p.drawRect(QRectF(1.5, 2.5, 13, 3));
            p.setPen(Pen(QColor(0x5A, 0x3A, 0x14), 1.4));
            p.drawLine(QPointF(6, 8.5), QPointF(10, 8.5));
            return true;
        case image::CMSChecker:  // a site's page laid out in blocks
            Page(p, QRectF(1.5, 2.5, 13, 11));
            p.fillRect(QRectF(1.5, 2.5, 13, 2.5), kDark);
            // One tall block on the left and two low ones on the right share the same top and
            // bottom: 6.5 + 5.5 and 9.8 + 2.2 both give 12.
            p.fillRect(QRectF(3, 6.5, 3.2, 5.5), kBlue);
            p.fillRect(QRectF(7.3, 6.5, 5.7, 2.2), QColor(0xB0, 0xB8, 0xC4));
            p.fillRect(QRectF(7.3, 9.8, 5.7, 2.2), QColor(0xB0, 0xB8, 0xC4));
            return true;
        case image::ServerReply:  // a request out, a reply back
            Arrow(p, QPointF(1.5, 5), QPointF(14.5, 5), kBlue, 1.6);
            Arrow(p, QPointF(14.5, 11), QPointF(1.5, 11), kGreen, 1.6);
            return true;
        case image::Subdomains:  // a host and the hosts under it
            p.setPen(Pen(kGray, 1));
            p.drawLine(QPointF(8, 5), QPointF(8, 8));
            p.drawLine(QPointF(4, 8), QPointF(12, 8));
            p.drawLine(QPointF(4, 8), QPointF(4, 11));
            p.drawLine(QPointF(12, 8), QPointF(12, 11));
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(5, 1.5, 6, 3.5), 1, 1);
            p.setBrush(kTeal);
            p.drawRoundedRect(QRectF(1, 11, 6, 3.5), 1, 1);
            p.drawRoundedRect(QRectF(9, 11, 6, 3.5), 1, 1);
            return true;
        case image::KeywordDensity:  // a text with one word marked
            Page(p, QRectF(2.5, 1.5, 11, 13));
            // The mark lies under the text lines: it covers y 6.3 to 8.7, and the line at 7.5 is
            // drawn across it afterwards.
            p.fillRect(QRectF(4.3, 6.3, 4.4, 2.4), QColor(0xFF, 0xC4, 0x00));
            p.setPen(Pen(kGray, 1));
            for (double y : {4.5, 7.5, 10.5, 12.8}) p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
            return true;
        case image::TextRelevance:  // a text under a magnifier
            Page(p, QRectF(1.5, 1.5, 9.5, 12));
            p.setPen(Pen(kGray, 1));
            for (double y : {4.5, 7.0, 9.5}) p.drawLine(QPointF(3.3, y), QPointF(9, y));
            p.setPen(Pen(kBlue, 1.5));
            // The lens is white but partly transparent, alpha 200 of 255, so the page beneath it
            // stays faintly visible.
            p.setBrush(QColor(255, 255, 255, 200));
            p.drawEllipse(QPointF(10.5, 10.5), 3, 3);
            p.setPen(Pen(kBlue, 2));
            p.drawLine(QPointF(12.7, 12.7), QPointF(15, 15));
            return true;
        case image::WhoisSite:  // an identity card
            p.setPen(Pen(kBlue, 1));
            p.setBrush(QColor(0xE3, 0xEE, 0xFA));
            p.drawRoundedRect(QRectF(1, 3, 14, 10), 1.5, 1.5);
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawEllipse(QPointF(5, 6.8), 1.6, 1.6);
            p.drawRoundedRect(QRectF(2.8, 9, 4.4, 2.4), 1, 1);
            p.setPen(Pen(kDark, 0.9));
            p.drawLine(QPointF(9, 6), QPointF(13, 6));
            p.drawLine(QPointF(9, 8.5), QPointF(13, 8.5));
            p.drawLine(QPointF(9, 11), QPointF(12, 11));
            return true;
        case image::TrafficSite:  // visits rising
            p.setPen(Pen(kDark, 1));
            p.drawPolyline(QPolygonF({QPointF(2, 2), QPointF(2, 14), QPointF(14.5, 14)}));
            p.setPen(Pen(kTeal, 1.7));
            p.drawPolyline(
                QPolygonF({QPointF(3.5, 12), QPointF(6.5, 8.5), QPointF(9, 10), QPointF(13.5, 3.5)}));
            return true;
        case image::BacklinkSite:  // a chain link
            // The painter is moved and turned so that both rings can be given as level rectangles
            // round the origin. The transform is not undone: each painter serves one picture at
            // one size.
            p.translate(8, 8);
            p.rotate(-45);
            p.setPen(Pen(kPurple, 1.6));
            // The rings span -7 to 1.2 and -1.2 to 7, so they overlap by 2.4 units in the middle
            // and read as joined.
            p.drawRoundedRect(QRectF(-7, -2.3, 8.2, 4.6), 2.3, 2.3);
            p.drawRoundedRect(QRectF(-1.2, -2.3, 8.2, 4.6), 2.3, 2.3);
            return true;
        case image::KeywordSite:  // a target
            p.setPen(Pen(kRed, 1.3));
            p.drawEllipse(QPointF(8, 8), 6.2, 6.2);
            p.drawEllipse(QPointF(8, 8), 3.6, 3.6);
            // The brush is set only now; set earlier, it would fill both rings and hide the
            // target.
            p.setBrush(kRed);
            p.drawEllipse(QPointF(8, 8), 1.2, 1.2);
            return true;
        case image::LinkIndexSite:  // a link coming into a page
            Page(p, QRectF(6.5, 1.5, 8, 13));
            p.setPen(Pen(kGray, 1));
            // The lines at 4.5 and 11.5 leave the middle of the page free for the arrow at y 8.
            for (double y : {4.5, 11.5}) p.drawLine(QPointF(8.5, y), QPointF(12.5, y));
            Arrow(p, QPointF(0.5, 8), QPointF(11.5, 8), kGreen, 1.6);
            return true;
        case image::TopAnchors:  // an anchor
            p.setPen(Pen(kDark, 1.5));
            p.drawEllipse(QPointF(8, 2.8), 1.5, 1.5);
            p.drawLine(QPointF(8, 4.3), QPointF(8, 14.2));
            p.drawLine(QPointF(5, 6.8), QPointF(11, 6.8));
            // From 200 degrees the arc sweeps 140 counter-clockwise through the lowest point to
            // 340, which gives the curved arms at the foot of the shank.
            p.drawArc(QRectF(2.5, 6, 11, 8.4), 200 * 16, 140 * 16);
            return true;
        case image::AnchorsByLength:  // texts of different lengths
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(4, 126, 216));
            p.drawRect(QRectF(1.5, 2, 13, 2.4));
            p.drawRect(QRectF(1.5, 5.6, 8, 2.4));
            p.drawRect(QRectF(1.5, 9.2, 4.5, 2.4));
            p.drawRect(QRectF(1.5, 12.8, 10.5, 2.4));
            return true;
        case image::CompressDatabase: {  // a database pressed from above and below
            p.setPen(Pen(kDark, 1));
            p.setBrush(QColor(0x9C, 0xC3, 0xEA));
            QPainterPath body;
            body.moveTo(3.5, 6);
            body.lineTo(3.5, 10.5);
            // The arc starts at the left end of its ellipse, (3.5, 10.5), where the line before it
            // stopped, and sweeps through the bottom to (12.5, 10.5). The path's top stays open,
            // and the lid ellipse, centred at y 6, covers that edge.
            body.arcTo(QRectF(3.5, 9.2, 9, 2.6), 180, 180);
            body.lineTo(12.5, 6);
            p.drawPath(body);
            p.setBrush(QColor(0xCF, 0xE2, 0xF5));
            p.drawEllipse(QRectF(3.5, 4.7, 9, 2.6));
            Arrow(p, QPointF(8, 0.4), QPointF(8, 4), kOrange, 1.3);
            Arrow(p, QPointF(8, 15.6), QPointF(8, 12.2), kOrange, 1.3);
            return true;
        }
        case image::Language: {  // two letters of two alphabets
            // A fresh default font is used here, not the painter's current one, with the size
            // given in units of the square.
            QFont f;
            f.setPixelSize(7);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(0.8, 1.5, 9, 8.5), 1.5, 1.5);
            p.setBrush(kOrange);
            p.drawRoundedRect(QRectF(6.2, 6.5, 9, 8.5), 1.5, 1.5);
            p.setPen(Qt::white);
            p.drawText(QRectF(0.8, 1.5, 9, 8.5), Qt::AlignCenter, QStringLiteral("A"));
            p.drawText(QRectF(6.2, 6.5, 9, 8.5), Qt::AlignCenter, QString(QChar(0x042F)));
            return true;
        }
        default:
            return false;
    }
}

// The smallest size comes first and also serves as the test whether a place holds a picture.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64};

// False when draw drew nothing.
QPixmap Render(int size, const std::function<bool(QPainter&)>& draw) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // At size 48 one unit becomes three pixels; at 24 it is one and a half, and antialiasing
    // smooths the edges that fall between pixels.
    p.scale(size / 16.0, size / 16.0);
    // A null pixmap is the sign for "no picture", told apart from a valid one that is merely
    // transparent.
    if (!draw(p)) return {};
    return pm;
}

}  // namespace

QIcon MainImage(int index) {
    // The cache is filled on demand and has no lock. Pixmaps belong to the GUI thread in any case,
    // so this is to be called there, once the application object exists.
    static std::map<int, QIcon> cache;
    if (auto it = cache.find(index); it != cache.end()) return it->second;
    QIcon icon;
    for (int size : kIconSizes) {
        QPixmap pm = Render(size, [index](QPainter& p) { return Draw(p, index); });
        // A place without a picture fails at the first size, so the loop ends with the icon still
        // null.
        if (pm.isNull()) break;
        icon.addPixmap(pm);
    }
    // Null icons are cached as well, so asking again for an empty place does not try to draw it
    // again.
    cache.emplace(index, icon);
    return icon;
}

QIcon DrawnIcon(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    // The caller's function runs five times, once per size, each time on a new painter. It should
    // draw the same thing on every call and must not count on settings left by the previous one.
    for (int size : kIconSizes)
        icon.addPixmap(Render(size, [&draw](QPainter& p) {
            // The function returns nothing, so its picture is always taken as drawn, even when it
            // is blank.
            draw(p);
            return true;
        }));
    return icon;
}

QPixmap ConnectingPicture() {
    constexpr int kSize = 49;
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // One unit is 49 / 16 = 3.0625 pixels here.
    p.scale(kSize / 16.0, kSize / 16.0);
    // The account's service (a globe) and two arrows turning round it.
    Globe(p, QPointF(8, 8), 3.8, kBlue);
    constexpr double r = 6.4;
    // Gives the point of the circle at an angle in degrees. The sine is subtracted because y grows
    // downwards on the screen: 90 degrees gives (8, 1.6), the top. This matches the direction in
    // which drawArc counts.
    auto at = [](double deg) {
        const double a = deg * std::numbers::pi / 180;
        return QPointF(8 + r * std::cos(a), 8 - r * std::sin(a));
    };
    // The two arrows are half a turn apart. The first arc covers 20 to 150 degrees and its head
    // points along the chord from 138 to 160, overlapping the arc's end; 40 degrees then stay free
    // before the second arc starts at 200.
    for (double start : {20.0, 200.0}) {
        p.setPen(Pen(kGreen, 1.1));
        p.drawArc(QRectF(8 - r, 8 - r, 2 * r, 2 * r), static_cast<int>(start * 16), 130 * 16);
        Arrow(p, at(start + 118), at(start + 140), kGreen, 1.1);
    }
    return pm;
}

}  // namespace kes
