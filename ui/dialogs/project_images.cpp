#include "ui/dialogs/project_images.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

#include "foundation/project.h"

namespace kes {

namespace {
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}
}  // namespace

QIcon ProjectImage(const TProjectList& projects, const TProject& project) {
    const int i = project.ImageIndex();
    if (i == 2) return ThemeIcon("media-playback-pause", QStyle::SP_MediaPause);
    if (i == 1) return ThemeIcon("view-refresh", QStyle::SP_BrowserReload);
    const auto& images = projects.ImageList();
    QPixmap pm;
    if (i >= 0 && i < static_cast<int>(images.size()) && !images[static_cast<std::size_t>(i)].empty())
        pm.loadFromData(images[static_cast<std::size_t>(i)].data(),
                        static_cast<uint>(images[static_cast<std::size_t>(i)].size()));
    return pm.isNull() ? ThemeIcon("applications-internet", QStyle::SP_DriveNetIcon) : QIcon(pm);
}

}  // namespace kes
