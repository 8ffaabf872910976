#pragma once
// The pages grid's context menu: which of its commands are enabled and what their captions say
// each time it opens, decided from the page mode, the rows acted on and the focused page.
#include <string>

#include "ui/control/control_states.h"
#include "ui/control/window_types.h"
#include "ui/control/working_status.h"

namespace kes {

class TTreeSelection;

// What the menu reads of the window when it opens.
struct TPageMenuInput {
    bool hasProject = false;
    bool projectPaused = false;
    TWorkingStatus status = wsIdle;
    TPagesMode mode = pmDefault;
    bool selectionActive = false;  // the grid's cell selection is active
    int rowsWithSelectedCells = 0;
    bool rowFocused = false;   // a grid row is focused (any mode)
    bool pageFocused = false;  // the focused row shows a page record
    bool pageRobotsBlocked = false;
    bool pageInternal = false;
    bool pageHTML = false;
};

// The rows a page command acts on: the rows with selected cells while the cell selection is
// active, else 1 for a focused page (a focused row in the redirect-chain view), else 0.
int PageMenuRows(const TPageMenuInput& in);

struct TPageMenuStates {
    TControlStates items;  // by the commands' objectNames
    std::string rescanCaption, deleteCaption;
};

// PopupPagesPopup: captions and enabled states of the menu's commands.
TPageMenuStates PagesPopupStates(const TPageMenuInput& in);

// Which menu a right-click on the pages grid opens: the index checks on the Indexing tab, the
// PageRank calculation on the PageRank tab, the page commands on every other tab.
enum class TPagesGridPopup { Pages, Indexing, PageRank };
TPagesGridPopup PagesGridPopup(int activeTab);

// The selection part of the input, from a grid's cell selection.
void ReadSelection(const TTreeSelection* selection, TPageMenuInput& in);

}  // namespace kes
