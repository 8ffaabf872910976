#include "ui/main/grid_link.h"

#include <QAbstractItemView>

#include "model/crawl_lists.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/main/main_window.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"

namespace kes {

void ShowResultTab(TMainFormQuorvinKestrova& w, int tab, TColumnsModificator modifier, TPageDupMode dupMode,
                   TPagesMode chainMode) {
    TResultTabsView& tabs = w.ResultTabs();
    if (!tabs.Tabs().IsVisible(tab)) tabs.ShowTab(tab);
    if (modifier != cmDefault || dupMode != dmNone || chainMode != pmDefault)
        tabs.ShowTabWith(tab, modifier, dupMode, -1, chainMode);
    else
        tabs.SelectPageTab(tab);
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
    return LoadedPageAtRow(row);
}

}  // namespace kes
