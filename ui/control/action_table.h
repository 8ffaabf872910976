#pragma once
// The main window's commands in one table: each action's objectName, caption and hint keys,
// icon, shortcut and place in the menu bar. The window builds its actions and menus from it,
// the translation reads its keys from it, and the parts only connect handlers to the actions.
#include <string_view>
#include <vector>

namespace kes {

enum class TActionKind { Action, Menu, Separator };

struct TActionSpec {
    TActionKind kind = TActionKind::Action;
    const char* name = "";  // objectName; empty for a separator
    // The objectName of the menu it sits in: "MainMenu" for a top-level menu; empty for an
    // action that is not in the menu bar (context menus and buttons put it where they like).
    const char* menu = "";
    const char* captionKey = "";     // key in the language files
    const char* captionSuffix = "";  // what the caption carries after its text ("..." and the like)
    const char* hintKey = "";        // empty: no hint of its own; the same key as the caption: both
    const char* icon = "";           // freedesktop theme name
    const char* shortcut = "";       // portable key sequence
};

// Every entry in menu order: the items of one menu are in the order they are shown.
const std::vector<TActionSpec>& ActionTable();

// The entry of a name, or null.
const TActionSpec* FindActionSpec(std::string_view name);

// The entries sitting in one menu, in order.
std::vector<const TActionSpec*> MenuItems(std::string_view menu);

}  // namespace kes
