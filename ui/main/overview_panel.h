#pragma once
// The right panel of the main window: the crawl and SEO statistics trees (refreshed on the
// idle pass; a row shows its pages in the grid and its issue description), the chart of the
// chosen section, the current page's data list and the site structure tree.
namespace kes {

class IWindowHost;

void InstallOverviewPanel(IWindowHost& w);

}  // namespace kes
