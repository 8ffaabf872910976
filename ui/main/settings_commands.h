#pragma once
// The main window's commands of the settings and database compression.
namespace kes {

class IWindowHost;

void InstallSettingsCommands(IWindowHost& w);

}  // namespace kes
