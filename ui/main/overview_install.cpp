#include "ui/main/overview_install.h"

#include <QApplication>
#include <QStyle>
#include <QToolButton>

#include "ui/main/custom_reports.h"
#include "ui/main/dashboard.h"
#include "ui/main/log_panel.h"
#include "ui/main/overview_panel.h"
#include "ui/main/window_host.h"

namespace kes {

namespace {

// The in-memory crawl button shows by its picture whether it is down.
void InstallMemoryModeGlyph(IWindowHost& w) {
    QToolButton* btn = w.Widgets().btnMemoryMode;
    const QIcon up = btn->icon();
    const QIcon down =
        QIcon::fromTheme("media-record", QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton));
    QObject::connect(btn, &QToolButton::toggled, btn,
                     [btn, up, down](bool on) { btn->setIcon(on ? down : up); });
}

}  // namespace

void InstallOverview(IWindowHost& w) {
    InstallLogPanel(w);  // first: the trees show issue descriptions in its info tab
    InstallOverviewPanel(w);
    InstallCustomReports(w);
    InstallDashboard(w);
    InstallMemoryModeGlyph(w);
}

}  // namespace kes
