#pragma once
// The analytics tab (tsAnalytics): the web-analytics frame over the open project's internal
// HTML pages, with the window as its host (idle state, working status, project, settings).
namespace kes {

class TMainFormQuorvinKestrova;
class TfrmQma;

void InstallAnalyticsTab(TMainFormQuorvinKestrova& w);
// The frame of a window the tab was installed in (null otherwise).
TfrmQma* AnalyticsFrameOf(TMainFormQuorvinKestrova& w);

}  // namespace kes
