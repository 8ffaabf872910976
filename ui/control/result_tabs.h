#pragma once
// The result tabs of the main window: which tabs exist, their names and export file names,
// which are shown (kept in the settings as "0;1;2;..."), each tab's default columns and the
// tab changes the tab row makes (hiding, wheel switching).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/page_store.h"
#include "ui/control/window_types.h"

namespace kes {

class TPageFieldListSet;

inline constexpr int kResultTabCount = 24;

class TTabInfo {
public:
    TTabInfo(std::uint8_t id, bool visible) : Visible(visible), ID(id) {}
    bool Visible = true;
    std::uint8_t ID = 0;
    std::string Name() const { return GetTabName(ID); }
    std::string FileName() const;
    // Translated where the tab's name is a message key; empty outside 0..23.
    static std::string GetTabName(int id);
};

class TTabsList {
public:
    // All 24 tabs, shown, in the tab row's order (Analytics before Dashboard).
    void InitTabs();
    void Clear() { items_.clear(); }
    void Add(std::uint8_t id, bool visible = true) {
        items_.push_back(std::make_unique<TTabInfo>(id, visible));
    }

    int Count() const { return static_cast<int>(items_.size()); }
    TTabInfo& Item(int i) const { return *items_[static_cast<std::size_t>(i)]; }
    TTabInfo* GetTabInfo(int id) const;
    bool IsVisible(int id) const;
    void ShowTab(int id);
    void HideTab(int id);
    int VisibleCount() const;
    // The shown tabs' IDs in list order joined with ";"; empty when none is shown.
    std::string GetVisibleColumnsAsString() const;
    // An empty text changes nothing; otherwise exactly the tabs named in it are shown
    // (parts that are not whole numbers are ignored).
    void UpdateVisibility(const std::string& text);
    // The shown tabs' IDs in list order (the tab row).
    std::vector<int> VisibleIDs() const;

private:
    std::vector<std::unique_ptr<TTabInfo>> items_;
};

// The filter mode of a tab's column list.
TPageListFilterMode TabFilterMode(int id);
// The file-name text of a tab (empty outside the table).
std::string TabFileName(int id);
// Clears the set and adds every tab's default column list (tabs 0-18, 20, 19, 21).
void InitPageFieldLists(TPageFieldListSet& set);

// The tab row's position after the wheel turned: down (-1) goes to the previous tab, up (+1)
// to the next, both wrapping round. -1 when there is no tab.
int WheelTabIndex(int current, int count, int direction);
// The position to select after the tab at `removed` was taken out of a row now `count` long:
// the new first when it was the first, the new last when it was the last, else the one before.
int IndexAfterHiding(int removed, int count);
// The working statuses in which the tab row refuses a change (aborting, loading, compressing).
bool TabChangeRefused(int workingStatus);

}  // namespace kes
