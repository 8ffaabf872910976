#pragma once
// The main window's domain tools (for the selected sites and for the focused page), the
// program website item, the news links, and the version check: silent at start-up, with an
// answer when the user asks for it.
namespace kes {

class IWindowHost;

void InstallToolCommands(IWindowHost& w);

}  // namespace kes
