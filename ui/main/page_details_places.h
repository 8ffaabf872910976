#pragma once
// Where the page details frame sits: below the grid of the results page on show. The window has
// one frame; the pages grid has it from the start, and a part gives a grid of a results page of
// its own (the custom reports' grid) the same place below it. The frame moves with the page
// shown, keeping the height the user gave it, and says on arrival what it shows there.
#include <functional>

class QWidget;

namespace kes {

class IWindowHost;
class TFramePageInfo;

// Puts the frame below the pages grid and has it follow the grid's focused page.
TFramePageInfo* InstallPageDetails(IWindowHost& w);

// Gives `grid` (a grid, or a panel holding one), a widget in a layout of a page of the results,
// the frame below it. Each time the
// frame arrives below it (its page shown), `arrived` sets what the frame shows. Nothing without
// the frame installed.
void PlacePageDetailsBelow(IWindowHost& w, QWidget* grid, std::function<void(TFramePageInfo&)> arrived);

// The frame when it sits below `grid` (what the grid drives), else null.
TFramePageInfo* PageDetailsBelow(IWindowHost& w, const QWidget* grid);

}  // namespace kes
