#pragma once
// The main window's commands of the settings, the site graph, database compression, the
// interface language and the About box.
namespace kes {

class TMainFormQuorvinKestrova;

void InstallSettingsCommands(TMainFormQuorvinKestrova& w);

}  // namespace kes
