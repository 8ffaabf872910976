#pragma once
// The info panel under the grid: the log list's copy command and the "Info" tab that shows
// the description of a chosen statistics row.
class QString;

namespace kes {

class TMainFormQuorvinKestrova;

void InstallLogPanel(TMainFormQuorvinKestrova& w);

// Shows the issue description of an information tag in the "Info" tab and makes that tab
// current; an unknown or empty tag leaves the panel as it is. False when nothing was shown.
bool ShowErrorDescription(TMainFormQuorvinKestrova& w, const QString& infoTag);
// Empties the info tab when the grid turns to pages no description speaks of (a report).
void ClearErrorDescription(TMainFormQuorvinKestrova& w);

}  // namespace kes
