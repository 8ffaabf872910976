#pragma once
// Widget tests save what a window looks like when KESTROVA_SCREENSHOTS names a folder, so a
// developer can look at it.
#include <QDir>
#include <QString>
#include <QWidget>
#include <cstdlib>

namespace kes::test {

inline void SaveScreenshot(QWidget& widget, const QString& name) {
    const char* dir = std::getenv("KESTROVA_SCREENSHOTS");
    if (!dir || !*dir) return;
    QDir().mkpath(QString::fromUtf8(dir));
    widget.grab().save(QDir(QString::fromUtf8(dir)).filePath(name + ".png"));
}

}  // namespace kes::test
