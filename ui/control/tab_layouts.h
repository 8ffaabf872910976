#pragma once
// The result tabs' saved layout: every tab's columns, and beside them the order each tab's grid
// was sorted in and the filter builder's last conditions, so a restart shows the grid as it was
// left. Layouts saved before these were kept load as they always did.
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "model/filter_rules.h"
#include "model/page_field.h"
#include "model/page_view_rules.h"

namespace kes {

// The view's order as a layout keeps it: {"id", "int_index", "int_index2", "inverted"}; id 0
// is the arrival order.
nlohmann::json ViewOrderToJSON(const TViewOrder& order);
// Null when the member is absent or not an order (the view keeps its own).
std::optional<TViewOrder> ViewOrderFromJSON(const nlohmann::json& js);

// The user's conditions: {"and", "rules": [{"field", "type", "text", "text_match", "int",
// "int_match", "real", "real_match", "indexing"}]}.
nlohmann::json FilterRulesToJSON(const TFilterRules& rules);
// Replaces the conditions and the joining mode of rules (not its quick filter or stages).
// False, leaving rules alone, when js holds no condition list; a condition with a damaged
// member is skipped.
bool FilterRulesFromJSON(const nlohmann::json& js, TFilterRules& rules);

class TTabLayoutSet : public TPageFieldListSet {
public:
    // What the view holds now, for a save: the builder's conditions with the tab they were
    // built on (null rules: none to keep).
    struct TViewState {
        const TFilterRules* Rules = nullptr;
        int RulesTab = -1;
    };
    std::function<TViewState()> ReadViewState;
    // A load found the builder's conditions.
    std::function<void(const TFilterRules& rules, int rulesTab)> RestoreViewState;

    // The order the user sorted a tab's grid in; null: the arrival order.
    const TViewOrder* Order(int tab) const;
    // The arrival order (no column) forgets the tab's order.
    void SetOrder(int tab, const TViewOrder& order);

    nlohmann::json SaveToJSON() const override;
    void LoadFromJSON(const nlohmann::json& js) override;

private:
    std::map<int, TViewOrder> orders_;
};

}  // namespace kes
