#pragma once
// The info panel under the grid: the log list's copy command, the "Info" tab that shows the
// description of a chosen statistics row, and the "News" tab with the maker's news.
class QString;

namespace kes {

class IWindowHost;

void InstallLogPanel(IWindowHost& w);

// Shows the issue description of an information tag in the "Info" tab and makes that tab
// current; an unknown or empty tag leaves the panel as it is. False when nothing was shown.
bool ShowErrorDescription(IWindowHost& w, const QString& infoTag);
// The info tab's default page again when the grid turns to pages no description speaks of.
void ClearErrorDescription(IWindowHost& w);
// The info tab's default page (at start and after a language switch).
void ShowInfoPage(IWindowHost& w);

}  // namespace kes
