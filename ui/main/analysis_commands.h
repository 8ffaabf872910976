#pragma once
// The main window's analysis commands: PageRank, text uniqueness, PageSpeed and index checks,
// started from the filter panel's buttons and the index-check menu, stopped by Stop, Escape
// or closing the window, with their progress in the status bar.
namespace kes {

class TAnalysisJobs;
class IWindowHost;

void InstallAnalysisCommands(IWindowHost& w);
// The jobs of a window the commands were installed in (null otherwise).
TAnalysisJobs* AnalysisJobsOf(IWindowHost& w);

}  // namespace kes
