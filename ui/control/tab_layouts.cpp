/*
 * Turns view orders and filter rules into JSON and back, and adds both to the layout that the base
 * class saves. Saving asks ReadViewState for the current conditions; loading collects the orders
 * in orders_ and hands the conditions to RestoreViewState, so a callback has to be set before the
 * call it serves. Reading is lenient: a damaged order or condition is dropped and the rest still
 * loads.
 */
#include "ui/control/tab_layouts.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace kes {

namespace {

using nlohmann::json;

// A whole number member within [lo, hi], or nothing.
std::optional<std::int64_t> IntIn(const json& o, const char* key, std::int64_t lo, std::int64_t hi) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return std::nullopt;
    // An unsigned value above INT64_MAX would turn negative in the conversion below:
    // 18446744073709551615 would come out as -1, which the filter's tab range accepts. The cast
    // needs hi to be non-negative.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(hi))
        return std::nullopt;
    const std::int64_t v = it->get<std::int64_t>();
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

}  // namespace

json ViewOrderToJSON(const TViewOrder& order) {
    const TSortColumn c = order.Column.value_or(TSortColumn{});
    return {{"id", c.FieldID},
            {"int_index", c.IntIndex},
            {"int_index2", c.IntIndex2},
            {"inverted", order.Inverted}};
}

std::optional<TViewOrder> ViewOrderFromJSON(const json& js) {
    if (!js.is_object()) return std::nullopt;
    const auto id = IntIn(js, "id", 0, 0xFFFFFFFFLL);
    if (!id) return std::nullopt;
    TViewOrder o;
    // Id 0 still yields an order, one without a column, which is different from the nullopt for
    // damaged input.
    if (*id != 0) {
        TSortColumn c;
        c.FieldID = static_cast<std::uint32_t>(*id);
        c.IntIndex = static_cast<std::int32_t>(IntIn(js, "int_index", INT32_MIN, INT32_MAX).value_or(0));
        c.IntIndex2 = static_cast<std::int32_t>(IntIn(js, "int_index2", INT32_MIN, INT32_MAX).value_or(0));
        o.Column = c;
    }
    if (auto inv = js.find("inverted"); inv != js.end() && inv->is_boolean()) o.Inverted = inv->get<bool>();
    return o;
}

// Enumerators are stored as plain numbers, so renumbering one changes the meaning of layouts
// already saved.
json FilterRulesToJSON(const TFilterRules& rules) {
    json list = json::array();
    for (int i = 0; i < rules.Count(); ++i) {
        const TFilterRule& r = rules[i];
        list.push_back({{"field", r.FieldID()},
                        {"type", static_cast<int>(r.FilterRuleType())},
                        {"text", r.StringPattern()},
                        {"text_match", static_cast<int>(r.StringMatchMode())},
                        {"int", r.IntValue()},
                        {"int_match", static_cast<int>(r.IntMatchMode())},
                        {"real", r.SingleValue()},
                        {"real_match", static_cast<int>(r.SingleMatchMode())},
                        {"indexing", static_cast<int>(r.Indexing())}});
    }
    return {{"and", rules.CompareMode() == cmpAND}, {"rules", std::move(list)}};
}

bool FilterRulesFromJSON(const json& js, TFilterRules& rules) {
    if (!js.is_object()) return false;
    auto list = js.find("rules");
    if (list == js.end() || !list->is_array()) return false;
    // Cleared only after the shape of js is checked, so a false return leaves the old conditions
    // in place.
    rules.Clear();
    auto all = js.find("and");
    rules.SetCompareMode(all != js.end() && all->is_boolean() && all->get<bool>() ? cmpAND : cmpOR);
    for (const json& item : *list) {
        if (!item.is_object()) continue;
        const auto field = IntIn(item, "field", INT32_MIN, INT32_MAX);
        // Each enum range runs from its first to its last accepted enumerator; a number outside it
        // drops the condition, so a new enumerator beyond the end needs the bound moved too.
        const auto type = IntIn(item, "type", frmString, frmSingle);
        const auto textMatch = IntIn(item, "text_match", flrStrContains, flrStrEmpty);
        const auto intValue = IntIn(item, "int", INT32_MIN, INT32_MAX);
        const auto intMatch = IntIn(item, "int_match", flrIntEqual, flrIntNull);
        const auto realMatch = IntIn(item, "real_match", flrIntEqual, flrIntNull);
        const auto indexing = IntIn(item, "indexing", ndxNA, ndxSkippedError);
        auto text = item.find("text");
        auto real = item.find("real");
        if (!field || !type || !textMatch || !intValue || !intMatch || !realMatch || !indexing ||
            text == item.end() || !text->is_string() || real == item.end() || !real->is_number() ||
            !std::isfinite(real->get<double>()))
            continue;
        TFilterRule* r = rules.Add();
        r->SetFieldID(static_cast<TFieldID>(*field));
        r->SetFilterRuleType(static_cast<TFilterRuleType>(*type));
        r->SetStringPattern(text->get<std::string>());
        r->SetStringMatchMode(static_cast<TFilterRuleStringMatch>(*textMatch));
        r->SetIntValue(static_cast<std::int32_t>(*intValue));
        r->SetIntMatchMode(static_cast<TFilterRuleNumericMatch>(*intMatch));
        r->SetSingleValue(static_cast<float>(real->get<double>()));
        r->SetSingleMatchMode(static_cast<TFilterRuleNumericMatch>(*realMatch));
        r->SetIndexing(static_cast<TPageIndexing>(*indexing));
    }
    return true;
}

// The pointer leads into orders_ and is good until that tab's order is erased or a layout is
// loaded.
const TViewOrder* TTabLayoutSet::Order(int tab) const {
    auto it = orders_.find(tab);
    return it == orders_.end() ? nullptr : &it->second;
}

// Orders without a column are not stored, so null from Order stands for the arrival order and a
// save lists sorted tabs only.
void TTabLayoutSet::SetOrder(int tab, const TViewOrder& order) {
    if (order.Column)
        orders_[tab] = order;
    else
        orders_.erase(tab);
}

json TTabLayoutSet::SaveToJSON() const {
    json js = TPageFieldListSet::SaveToJSON();
    json sorts = json::array();
    for (const auto& [tab, order] : orders_) {
        json o = ViewOrderToJSON(order);
        o["tab"] = tab;
        sorts.push_back(std::move(o));
    }
    if (!sorts.empty()) js["sorts"] = std::move(sorts);
    if (!ReadViewState) return js;
    const TViewState s = ReadViewState();
    if (s.Rules) {
        json f = FilterRulesToJSON(*s.Rules);
        f["tab"] = s.RulesTab;
        js["filter"] = std::move(f);
    }
    return js;
}

void TTabLayoutSet::LoadFromJSON(const json& js) {
    TPageFieldListSet::LoadFromJSON(js);
    // Done before the object check, so a layout that is no object also forgets the earlier orders.
    orders_.clear();
    if (!js.is_object()) return;
    // One order per tab. An order kept before the tabs had their own ("sort") named no tab:
    // it is left, rather than given to a tab it was not made on.
    if (auto it = js.find("sorts"); it != js.end() && it->is_array())
        for (const json& item : *it) {
            const auto tab = item.is_object() ? IntIn(item, "tab", 0, 255) : std::nullopt;
            const auto order = ViewOrderFromJSON(item);
            // For a tab listed twice the later entry wins, and a later id 0 erases the earlier
            // one.
            if (tab && order) SetOrder(static_cast<int>(*tab), *order);
        }
    if (!RestoreViewState) return;
    TFilterRules rules;
    // An empty rule list also counts as found and is handed on. The tab falls back to -1 when it
    // is missing or outside -1 to 255. The rules are a local object, so the callback must copy
    // what it keeps.
    if (auto it = js.find("filter"); it != js.end() && FilterRulesFromJSON(*it, rules))
        RestoreViewState(rules, static_cast<int>(IntIn(*it, "tab", -1, 255).value_or(-1)));
}

}  // namespace kes
