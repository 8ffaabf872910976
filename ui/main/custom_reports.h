#pragma once
// The custom reports: the report list lsCustom in the right panel, the build of a report on a
// worker with a progress window, the report grid lsCustomReport with its CSV export, and the
// two page reports that narrow the pages grid instead.
namespace kes {

class IWindowHost;

void InstallCustomReports(IWindowHost& w);

}  // namespace kes
