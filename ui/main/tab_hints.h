#pragma once
// A row of tabs that cuts long captions keeps them readable: pointing at a tab shows its whole
// caption, unless the tab has a hint of its own.
#include <QTabWidget>

namespace kes {

// A tab widget whose row, when too narrow for its captions, gives the short ones their room and
// shares the rest evenly among the long ones (each cut to its share), instead of cutting one to a
// stub beside another left long.
class TEvenTabWidget : public QTabWidget {
public:
    explicit TEvenTabWidget(QWidget* parent = nullptr);
};

// Cuts the captions of `tabs` that do not fit instead of scrolling the row, so every tab stays one
// click away however narrow the panel, and shows a cut caption whole under the pointer.
void CutTabCaptionsToFit(QTabWidget* tabs);

}  // namespace kes
