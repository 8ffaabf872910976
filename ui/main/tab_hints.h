#pragma once
// A row of tabs that cuts long captions keeps them readable: pointing at a tab shows its whole
// caption, unless the tab has a hint of its own.
class QTabWidget;

namespace kes {

// Cuts the captions of `tabs` that do not fit instead of scrolling the row, so every tab stays one
// click away however narrow the panel, and shows a cut caption whole under the pointer.
void CutTabCaptionsToFit(QTabWidget* tabs);

}  // namespace kes
