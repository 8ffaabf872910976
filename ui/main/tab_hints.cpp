#include "ui/main/tab_hints.h"

#include <QEvent>
#include <QHelpEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>

namespace kes {

namespace {

// A child of the tab row: it goes with it.
class TTabCaptionHint : public QObject {
public:
    explicit TTabCaptionHint(QTabBar* bar) : QObject(bar), bar_(*bar) { bar->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &bar_ || event->type() != QEvent::ToolTip) return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const int tab = bar_.tabAt(help->pos());
        if (tab < 0 || !bar_.tabToolTip(tab).isEmpty()) return false;
        QToolTip::showText(help->globalPos(), bar_.tabText(tab).remove('&'), &bar_, bar_.tabRect(tab));
        return true;
    }

private:
    QTabBar& bar_;
};

}  // namespace

void CutTabCaptionsToFit(QTabWidget* tabs) {
    if (!tabs) return;
    tabs->setElideMode(Qt::ElideRight);
    tabs->setUsesScrollButtons(false);
    new TTabCaptionHint(tabs->tabBar());
}

}  // namespace kes
