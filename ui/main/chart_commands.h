#pragma once
// The chart commands of the main window: download speed per project, relinking, load times,
// top anchors, top external domains and anchors by length.
namespace kes {

class IWindowHost;

void InstallChartCommands(IWindowHost& w);

}  // namespace kes
