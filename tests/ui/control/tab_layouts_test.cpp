// The saved tab layout with each tab's order and the builder's conditions beside the columns.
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
        set.AddPageFieldList(11, 0, {fidRowNumber, fidURL, fidImgAlt});
        set.RestoreViewState = [this](const TFilterRules& r, int tab) {
            ++restored;
            rules.Assign(r);
            rulesTab = tab;
        };
    }
    TTabLayoutSet set;
    int restored = 0;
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
    // Each tab its own order; the arrival order is no order to keep.
    saved.set.SetOrder(7, TViewOrder{TSortColumn{static_cast<std::uint32_t>(fidTitleMeta), 2, 3}, true});
    saved.set.SetOrder(11, TViewOrder{TSortColumn{static_cast<std::uint32_t>(fidImgAlt), 0, 0}, false});
    saved.set.SetOrder(0, TViewOrder{TSortColumn{static_cast<std::uint32_t>(fidURL), 0, 0}, false});
    saved.set.SetOrder(0, TViewOrder{});
    saved.set.ReadViewState = [&built] {
        TTabLayoutSet::TViewState s;
        s.Rules = &built;
        s.RulesTab = 7;
        return s;
    };
    const json js = json::parse(saved.set.SaveToJSON().dump());

    Layouts loaded;
    loaded.set.LoadFromJSON(js);
    EXPECT_EQ(loaded.set.GetPageFieldList(7)->Item(2).Width(), 333);
    ASSERT_EQ(loaded.restored, 1);
    const TViewOrder* title = loaded.set.Order(7);
    ASSERT_TRUE(title && title->Column);
    EXPECT_EQ(title->Column->FieldID, static_cast<std::uint32_t>(fidTitleMeta));
    EXPECT_EQ(title->Column->IntIndex, 2);
    EXPECT_EQ(title->Column->IntIndex2, 3);
    EXPECT_TRUE(title->Inverted);
    const TViewOrder* alt = loaded.set.Order(11);
    ASSERT_TRUE(alt && alt->Column);
    EXPECT_EQ(alt->Column->FieldID, static_cast<std::uint32_t>(fidImgAlt));
    EXPECT_FALSE(alt->Inverted);
    EXPECT_EQ(loaded.set.Order(0), nullptr);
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

    // Damaged members: a sort that is no order or names no tab is dropped, a broken condition
    // is skipped and the good one kept; the columns load all the same.
    Layouts damaged;
    js["sorts"] = json::array(
        {json{{"id", "title"}, {"tab", 7}}, json{{"id", fidURL}}, json{{"tab", 300}, {"id", fidURL}}, 5});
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
    EXPECT_EQ(damaged.set.Order(7), nullptr);
    EXPECT_EQ(damaged.rulesTab, -1);
    ASSERT_EQ(damaged.rules.Count(), 1);
    EXPECT_EQ(damaged.rules.CompareMode(), cmpOR);
    EXPECT_EQ(damaged.rules[0].StringPattern(), "x");

    // The one order kept before each tab had its own named no tab: no tab takes it (the tab
    // sorted by an image's alt text is no order for all links).
    Layouts older2;
    js.erase("filter");
    js.erase("sorts");
    js["sort"] = ViewOrderToJSON(TViewOrder{TSortColumn{static_cast<std::uint32_t>(fidImgAlt), 0, 0}, false});
    older2.set.LoadFromJSON(js);
    EXPECT_EQ(older2.set.Order(0), nullptr);
    EXPECT_EQ(older2.set.Order(11), nullptr);
}

}  // namespace
}  // namespace kes
