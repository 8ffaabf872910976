#include "ui/main/tab_hints.h"

#include <QEvent>
#include <QHelpEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <algorithm>
#include <vector>

#include "ui/control/column_fit.h"

namespace kes {

namespace {

class TEvenTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override {
        QSize hint = QTabBar::tabSizeHint(index);
        // The room is the tab widget's: the row's own width follows what its tabs ask for.
        const QWidget* owner = parentWidget();
        const int room = owner ? owner->width() : width();
        if (room <= 0 || elideMode() == Qt::ElideNone) return hint;
        std::vector<int> wanted;
        for (int i = 0; i < count(); ++i) wanted.push_back(QTabBar::tabSizeHint(i).width());
        hint.setWidth(EvenTabWidths(wanted, room)[static_cast<std::size_t>(index)]);
        return hint;
    }
    // The least a tab may take follows no width of the row: a least grown with a wide window
    // would keep the panel from narrowing when the window does.
    QSize minimumTabSizeHint(int index) const override {
        QSize least = QTabBar::minimumTabSizeHint(index);
        least.setWidth(std::min(least.width(), tabSizeHint(index).width()));
        return least;
    }
};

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

TEvenTabWidget::TEvenTabWidget(QWidget* parent) : QTabWidget(parent) {
    setTabBar(new TEvenTabBar(this));
}

void CutTabCaptionsToFit(QTabWidget* tabs) {
    if (!tabs) return;
    tabs->setElideMode(Qt::ElideRight);
    tabs->setUsesScrollButtons(false);
    new TTabCaptionHint(tabs->tabBar());
}

}  // namespace kes
