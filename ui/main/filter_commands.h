#pragma once
// The filter panel above the pages grid: the quick filter (debounced, refiltered off the main
// thread), the filter builder and its clear button, the advanced-filter box, the duplicate
// modes, and the project search box when the projects panel has one.
namespace kes {

class IWindowHost;

void InstallFilterCommands(IWindowHost& w);

}  // namespace kes
