#pragma once
// How the overview parts reach the pages grid, which another part of the window owns: its
// pages mode, the result tab that shows it, and its focused page. Each tolerates a grid that
// is not (yet) the full pages grid.
#include "model/page_store.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/control/window_types.h"

namespace kes {

class IWindowHost;
class TURIItem;

// Makes the result tab current (showing it when hidden), with its columns adjusted, and a
// duplicate mode or a chain view applied when given.
void ShowResultTab(IWindowHost& w, int tab, TColumnsModificator modifier = cmDefault,
                   TPageDupMode dupMode = dmNone, TPagesMode chainMode = pmDefault);
// The grid's pages mode, when the grid has one.
void SetGridPagesMode(IWindowHost& w, TPagesMode mode);
// The page behind the grid's focused row; null when none. The caller holds the page store's
// read lock while it uses the page.
TURIItem* FocusedGridPage(IWindowHost& w);

}  // namespace kes
