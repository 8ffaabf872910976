#pragma once
// Access keys for the menu bar and its menus (Alt+letter, letters within an open menu) in the
// current language, F10 to open the menu bar and Shift+F10 for the focused widget's menu, as Linux
// desktop programs have them.
class QMenu;
class QMenuBar;

namespace kes {

class IWindowHost;

// Once, after the window's parts and texts are in place.
void InstallMenuKeys(IWindowHost& w);
// The keys of the menu bar's titles and of every menu under it, again (after a language switch).
void PlaceMenuKeys(QMenuBar* bar);
// The keys of one menu's items and its submenus' (menus filled as they open get theirs then).
void PlaceMenuKeys(QMenu* menu);

}  // namespace kes
