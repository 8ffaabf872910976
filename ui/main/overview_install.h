#pragma once
// The window's overview part: the right panel (statistics trees, chart, page data, site
// structure), the custom reports, the dashboard with the PDF export, and the log panel's
// issue descriptions.
namespace kes {

class IWindowHost;

void InstallOverview(IWindowHost& w);

}  // namespace kes
