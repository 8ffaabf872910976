#pragma once
// The main window's site graph command (Tools > Site graph, and the graph button of the
// toolbar): the graph window over the current project's link graph.
namespace kes {

class IWindowHost;

void InstallSiteGraphCommands(IWindowHost& w);

}  // namespace kes
