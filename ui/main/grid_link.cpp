/*
 * Passes requests from other window parts on to the result tabs and the pages grid, both reached
 * through the window host.
 */
#include "ui/main/grid_link.h"

#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_host.h"

namespace kes {

void ShowResultTab(IWindowHost& w, int tab, TColumnsModificator modifier, TPageDupMode dupMode,
                   TPagesMode chainMode) {
    TResultTabsView& tabs = w.ResultTabs();
    if (!tabs.Tabs().IsVisible(tab)) tabs.ShowTab(tab);
    // One argument that differs from its default is enough for ShowTabWith; otherwise the tab is
    // just selected.
    if (modifier != cmDefault || dupMode != dmNone || chainMode != pmDefault)
        tabs.ShowTabWith(tab, modifier, dupMode, -1, chainMode);
    else
        tabs.SelectPageTab(tab);
}

void SetGridPagesMode(IWindowHost& w, TPagesMode mode) {
    w.Widgets().lsPages->Model().SetPagesMode(mode);
}

TURIItem* FocusedGridPage(IWindowHost& w) {
    return w.Widgets().lsPages->FocusedPage();
}

}  // namespace kes
