#pragma once
// The analytics tab (tsAnalytics): the web-analytics frame over the open project's internal
// HTML pages, with the window as its host (idle state, working status, project, settings).
namespace kes {

class IWindowHost;
class TfrmQma;

void InstallAnalyticsTab(IWindowHost& w);
// The frame of a window the tab was installed in (null otherwise).
TfrmQma* AnalyticsFrameOf(IWindowHost& w);

}  // namespace kes
