#pragma once
// How the overview parts reach the pages grid, which another part of the window owns: its
// pages mode, the result tab that shows it, and its focused page. Each tolerates a grid that
// is not (yet) the full pages grid.
#include "ui/control/window_types.h"

namespace kes {

class TMainFormQuorvinKestrova;
class TURIItem;

// Makes the result tab current: the page of pcResults whose "TabID" property is tab, else the
// page that holds lsPages.
void ShowResultTab(TMainFormQuorvinKestrova& w, int tab);
// The grid's pages mode, when the grid has one.
void SetGridPagesMode(TMainFormQuorvinKestrova& w, TPagesMode mode);
// The page behind the grid's focused row; null when none. The caller holds the page store's
// read lock while it uses the page.
TURIItem* FocusedGridPage(TMainFormQuorvinKestrova& w);

}  // namespace kes
