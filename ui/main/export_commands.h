#pragma once
// The main window's export commands: the project workbook (one project or several selected
// ones, through the export dialog), the CSV of the current tab, the filter panel's export
// button, the custom-report CSVs, the cookie export, the sitemaps and the mind maps.
//
// Every export writes on a worker thread under the page store's read lock while the window
// stays responsive (status wsExporting, so no crawl or project switch starts meanwhile); its
// end is posted back to the UI thread, which logs it.
//
// The window tells the commands which result tab and grid mode are showing through two
// dynamic properties, "ActiveTab" (tab ID) and "PagesMode" (TPagesMode); without them the
// tab is taken from the visible page (all links, dashboard or analytics) and the mode is the
// plain page view.
class QWidget;

namespace kes {

class IWindowHost;

void InstallExportCommands(IWindowHost& w);

}  // namespace kes
