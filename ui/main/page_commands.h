#pragma once
// The commands on the pages of the current project: the pages grid's context menu, deleting and
// rescanning pages, opening a page or its robots.txt in the browser, copying cells, and the URL
// imports (clipboard, text file, sitemap) into a new links set or the current project.
namespace kes {

class IWindowHost;

void InstallPageCommands(IWindowHost& w);

}  // namespace kes
