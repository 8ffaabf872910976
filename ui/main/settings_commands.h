#pragma once
// The main window's commands of the settings and database compression.
namespace kes {

class TMainFormQuorvinKestrova;

void InstallSettingsCommands(TMainFormQuorvinKestrova& w);

}  // namespace kes
