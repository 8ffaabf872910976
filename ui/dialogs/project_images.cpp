/*
 * Chooses the icons for projects and project groups. A project's image index selects a status mark
 * or an entry in the list of encoded site images, with a default picture when that entry cannot be
 * used. Group folders are painted by code and kept for reuse.
 */
#include "ui/dialogs/project_images.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QStyle>

#include "foundation/project.h"
#include "ui/dialogs/main_images.h"

namespace kes {

namespace {
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

const QColor kFolderEdge(0xB0, 0x7A, 0x12);
const QColor kFolderBack(0xE9, 0xB5, 0x3C);
const QColor kFolderFront(0xFA, 0xD2, 0x6A);

// A folder on a 16 x 16 square: its back with the tab, and the front closed over it or, open,
// tipped forward with a sheet showing behind it.
void DrawFolder(QPainter& p, bool open) {
    // Coordinates are in units of the 16 by 16 square, so the painter must already be scaled to
    // it.
    p.setPen(QPen(kFolderEdge, 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath back;
    back.moveTo(1.5, 13.5);
    back.lineTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.closeSubpath();
    p.setBrush(kFolderBack);
    p.drawPath(back);
    if (open) {
        p.setBrush(Qt::white);
        // Painting order matters: the sheet covers the back, then the front covers the sheet. The
        // sheet starts at 6.2 and the front at 7.5, leaving a strip 1.3 units high in view.
        p.drawRect(QRectF(3.5, 6.2, 9.5, 6));
        p.setBrush(kFolderFront);
        p.drawPolygon(
            QPolygonF({QPointF(1.5, 13.5), QPointF(4, 7.5), QPointF(15.3, 7.5), QPointF(12.8, 13.5)}));
    } else {
        p.setBrush(kFolderFront);
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
    }
}

QIcon DrawnFolder(bool open) {
    return DrawnIcon([open](QPainter& p) { DrawFolder(p, open); });
}
}  // namespace

QIcon ProjectImage(const TProjectList& projects, const TProject& project) {
    const int i = project.ImageIndex();
    // Indexes 2 and 1 are status marks and are tested before the list, so entries in those slots
    // are never drawn.
    if (i == 2) return ThemeIcon("media-playback-pause", QStyle::SP_MediaPause);
    if (i == 1) return ThemeIcon("view-refresh", QStyle::SP_BrowserReload);
    const auto& images = projects.ImageList();
    QPixmap pm;
    if (i >= 0 && i < static_cast<int>(images.size()) && !images[static_cast<std::size_t>(i)].empty())
        pm.loadFromData(images[static_cast<std::size_t>(i)].data(),
                        static_cast<uint>(images[static_cast<std::size_t>(i)].size()));
    // A negative index, one past the end, an empty entry and data that Qt cannot decode all leave
    // the pixmap null and give the default picture.
    return pm.isNull() ? ThemeIcon("applications-internet", QStyle::SP_DriveNetIcon) : QIcon(pm);
}

QIcon GroupImage(bool open) {
    // Both icons are built on the first call, not at program start, when no QApplication exists
    // yet.
    static const QIcon closedIcon = DrawnFolder(false);
    static const QIcon openIcon = DrawnFolder(true);
    return open ? openIcon : closedIcon;
}

}  // namespace kes
