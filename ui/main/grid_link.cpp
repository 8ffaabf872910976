#include "ui/main/grid_link.h"

#include <QAbstractItemView>
#include <QTabWidget>

#include "model/crawl_lists.h"
#include "ui/main/main_window.h"
#include "ui/main/pages_grid.h"

namespace kes {

void ShowResultTab(TMainFormQuorvinKestrova& w, int tab) {
    auto* tabs = w.findChild<QTabWidget*>("pcResults");
    if (!tabs) return;
    for (int i = 0; i < tabs->count(); ++i) {
        const QVariant id = tabs->widget(i)->property("TabID");
        if (id.isValid() && id.toInt() == tab) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
    if (QWidget* grid = w.findChild<QWidget*>("lsPages")) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(grid)) {
                tabs->setCurrentIndex(i);
                return;
            }
    }
}

void SetGridPagesMode(TMainFormQuorvinKestrova& w, TPagesMode mode) {
    if (auto* grid = w.findChild<TPagesGrid*>("lsPages")) grid->Model().SetPagesMode(mode);
}

TURIItem* FocusedGridPage(TMainFormQuorvinKestrova& w) {
    if (!HasCrawlLists()) return nullptr;
    if (auto* grid = w.findChild<TPagesGrid*>("lsPages")) return grid->FocusedPage();
    // The plain list lists the store's items in order.
    auto* view = w.findChild<QAbstractItemView*>("lsPages");
    if (!view || !view->currentIndex().isValid()) return nullptr;
    const int row = view->currentIndex().row();
    TFilteredPageList& store = PageStore();
    return row < store.Items().Count() ? store.Items()[row] : nullptr;
}

}  // namespace kes
