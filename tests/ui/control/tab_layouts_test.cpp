// The saved tab layout with the view's order and the builder's conditions beside the columns.
#include "ui/control/tab_layouts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/field_ids.h"

namespace kes {
namespace {

using nlohmann::json;

// A set with one tab of three columns that records what a load restores.
struct Layouts {
    Layouts() {
        set.AddPageFieldList(7, 0, {fidRowNumber, fidURL, fidCode});
        set.RestoreViewState = [this](const std::optional<TViewOrder>& o, const TFilterRules* r, int tab) {
            ++restored;
            order = o;
            if (r) rules.Assign(*r);
            rulesTab = tab;
        };
    }
    TTabLayoutSet set;
    int restored = 0;
    std::optional<TViewOrder> order;
    TFilterRules rules;
    int rulesTab = -2;
};

TEST(TabLayouts, OrderAndConditionsGoRoundWithTheColumns) {
    TFilterRules built;
    built.SetCompareMode(cmpAND);
    TFilterRule* text = built.Add();
    text->SetFieldID(fidTitleMeta);
    text->SetStringMatchMode(flrStrBegins);
    text->SetStringPattern("Страница");
    TFilterRule* code = built.Add();
    code->SetFieldID(fidCode);
    code->SetIntMatchMode(flrIntMoreOrEqual);
    code->SetIntValue(400);
    TFilterRule* rank = built.Add();
    rank->SetFieldID(fidPageRank);
    rank->SetSingleMatchMode(flrIntLess);
    rank->SetSingleValue(0.25f);

    Layouts saved;
    saved.set.GetPageFieldList(7)->Item(2).SetWidth(333);
    saved.set.ReadViewState = [&built] {
        TTabLayoutSet::TViewState s;
        s.Order = TViewOrder{TSortColumn{static_cast<std::uint32_t>(fidTitleMeta), 2, 3}, true};
        s.Rules = &built;
        s.RulesTab = 7;
        return s;
    };
    const json js = json::parse(saved.set.SaveToJSON().dump());

    Layouts loaded;
    loaded.set.LoadFromJSON(js);
    EXPECT_EQ(loaded.set.GetPageFieldList(7)->Item(2).Width(), 333);
    ASSERT_EQ(loaded.restored, 1);
    ASSERT_TRUE(loaded.order && loaded.order->Column);
    EXPECT_EQ(loaded.order->Column->FieldID, static_cast<std::uint32_t>(fidTitleMeta));
    EXPECT_EQ(loaded.order->Column->IntIndex, 2);
    EXPECT_EQ(loaded.order->Column->IntIndex2, 3);
    EXPECT_TRUE(loaded.order->Inverted);
    EXPECT_EQ(loaded.rulesTab, 7);
    ASSERT_EQ(loaded.rules.Count(), 3);
    EXPECT_EQ(loaded.rules.CompareMode(), cmpAND);
    EXPECT_EQ(loaded.rules[0].FieldID(), fidTitleMeta);
    EXPECT_EQ(loaded.rules[0].FilterRuleType(), frmString);
    EXPECT_EQ(loaded.rules[0].StringMatchMode(), flrStrBegins);
    EXPECT_EQ(loaded.rules[0].StringPattern(), "Страница");
    EXPECT_EQ(loaded.rules[1].FilterRuleType(), frmInt);
    EXPECT_EQ(loaded.rules[1].IntMatchMode(), flrIntMoreOrEqual);
    EXPECT_EQ(loaded.rules[1].IntValue(), 400);
    EXPECT_EQ(loaded.rules[2].FilterRuleType(), frmSingle);
    EXPECT_EQ(loaded.rules[2].SingleMatchMode(), flrIntLess);
    EXPECT_FLOAT_EQ(loaded.rules[2].SingleValue(), 0.25f);
}

TEST(TabLayouts, OlderAndDamagedLayoutsStillLoad) {
    // Saved before the order and conditions were kept: the columns load, nothing is restored.
    Layouts older;
    json js = older.set.SaveToJSON();
    js["tab1"]["col2"]["width"] = 250;
    older.set.LoadFromJSON(js);
    EXPECT_EQ(older.set.GetPageFieldList(7)->Item(1).Width(), 250);
    EXPECT_EQ(older.restored, 0);

    // Damaged members: a sort that is no order is dropped, a broken condition is skipped and
    // the good one kept; the columns load all the same.
    Layouts damaged;
    js["sort"] = {{"id", "title"}};
    js["filter"] = {{"and", "yes"},
                    {"tab", 999},
                    {"rules", json::array({json{{"field", fidURL}, {"type", 9}},
                                           json{{"field", fidURL},
                                                {"type", 0},
                                                {"text", "x"},
                                                {"text_match", 0},
                                                {"int", 0},
                                                {"int_match", 0},
                                                {"real", 0},
                                                {"real_match", 0},
                                                {"indexing", 0}},
                                           "junk"})}};
    damaged.set.LoadFromJSON(js);
    EXPECT_EQ(damaged.set.GetPageFieldList(7)->Item(1).Width(), 250);
    ASSERT_EQ(damaged.restored, 1);
    EXPECT_FALSE(damaged.order);
    EXPECT_EQ(damaged.rulesTab, -1);
    ASSERT_EQ(damaged.rules.Count(), 1);
    EXPECT_EQ(damaged.rules.CompareMode(), cmpOR);
    EXPECT_EQ(damaged.rules[0].StringPattern(), "x");

    // The arrival order is an order too: a grid left unsorted stays unsorted.
    Layouts unsorted;
    js.erase("filter");
    js["sort"] = ViewOrderToJSON(TViewOrder{});
    unsorted.set.LoadFromJSON(js);
    ASSERT_TRUE(unsorted.order);
    EXPECT_FALSE(unsorted.order->Column);
}

}  // namespace
}  // namespace kes
