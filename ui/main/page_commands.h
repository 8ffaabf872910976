#pragma once
// The commands on the pages of the current project: the pages grid's context menu, deleting and
// rescanning pages, opening a page or its robots.txt in the browser, copying cells, and the URL
// imports (clipboard, text file, sitemap) into a new links set or the current project.
class QAbstractItemView;

namespace kes {

class IWindowHost;

void InstallPageCommands(IWindowHost& w);
// Puts the page menu and Ctrl+C on a grid (the pages grid, or the table standing in for it).
void InstallPagesMenu(IWindowHost& w, QAbstractItemView* grid);

}  // namespace kes
