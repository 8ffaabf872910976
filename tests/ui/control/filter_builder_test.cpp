/*
 * Checks the logic behind a filter builder: which fields it offers, which of them a rule selects,
 * and which conditions and value editor suit the rule's field. FilterConditionsFor derives the
 * choices from the rule and the mode, ApplyCondition writes a chosen one into the rule, and
 * ConditionIndex finds it again in the list. The tests reuse one rule and change its field, so
 * each list of conditions belongs to the field set just before it.
 */
#include "ui/control/filter_builder.h"

#include <gtest/gtest.h>

#include "model/page_field.h"

namespace kes {
namespace {

TEST(FilterBuilder, FieldEntriesByMode) {
    TPageFieldList list;
    list.Add({fidRowNumber, fidURL, fidTitle, fidURL, 0x30001 /* a date */, fidTitleLength, fidPageRank,
              fidIndexing, fidCode});
    auto ids = [](const std::vector<TFilterFieldEntry>& e) {
        std::vector<TFieldID> out;
        for (const auto& x : e) out.push_back(x.FieldID);
        return out;
    };
    // The row number, the second fidURL and the date column are left out; the rest keep the list's
    // order.
    const std::vector<TFieldID> columns = {fidURL, fidTitle, fidTitleLength, fidPageRank, fidCode};
    EXPECT_EQ(ids(FilterFieldEntries(&list, bmFields, false)), columns);
    // Indexing goes to the end, although the list has it before fidCode. A custom report leaves it
    // out even when the flag asks for it.
    auto withIndexing = columns;
    withIndexing.push_back(fidIndexing);
    EXPECT_EQ(ids(FilterFieldEntries(&list, bmFields, true)), withIndexing);
    EXPECT_EQ(ids(FilterFieldEntries(&list, bmCustomReport, true)), columns);
    EXPECT_EQ(ids(FilterFieldEntries(nullptr, bmCustomSearch, false)),
              std::vector<TFieldID>{kContentFieldID});
    EXPECT_STREQ(BuilderCaptionKey(bmCustomReport), "nameContentSearch");
    EXPECT_STREQ(BuilderCaptionKey(bmAppendIndexing), "fltBuilder");
}

TEST(FilterBuilder, RuleShowsItsFieldOrNone) {
    const std::vector<TFilterFieldEntry> entries = {{"URL", fidURL}, {"Title", fidTitle}};
    TFilterRule rule;
    EXPECT_EQ(FieldEntryIndex(entries, rule), 0);  // a new rule takes the first column
    rule.SetFieldID(fidTitle);
    EXPECT_EQ(FieldEntryIndex(entries, rule), 1);
    // A field that is not offered gives -1 and does not fall back to the first entry, so a caller
    // must test the index before using it.
    rule.SetFieldID(fidCode);
    EXPECT_EQ(FieldEntryIndex(entries, rule), -1);
    EXPECT_EQ(FieldEntryIndex({}, rule), -1);
}

TEST(FilterBuilder, ConditionsAndEditorsPerRuleType) {
    TFilterRule rule;
    rule.SetFieldID(fidTitle);
    EXPECT_EQ(FilterConditionsFor(rule, bmFields).Entries.size(), 3u);
    auto search = FilterConditionsFor(rule, bmCustomSearch);
    EXPECT_EQ(search.Entries.size(), 7u);
    EXPECT_EQ(search.Editor, TFilterValueEditor::Text);
    // The list was made before the mode changed: ConditionIndex reads the mode from the rule, so
    // the list still serves while the field stays the same.
    rule.SetStringMatchMode(flrStrEnds);
    EXPECT_EQ(search.Entries[ConditionIndex(search, rule)].Key, "fltEnds");

    rule.SetFieldID(fidCode);
    auto ints = FilterConditionsFor(rule, bmFields);
    EXPECT_EQ(ints.Editor, TFilterValueEditor::Spin);
    EXPECT_EQ(ints.Entries.back().Key, "NULL");
    ApplyCondition(rule, flrIntLess);
    EXPECT_EQ(rule.IntMatchMode(), flrIntLess);

    rule.SetFieldID(fidPageRank);
    auto reals = FilterConditionsFor(rule, bmFields);
    EXPECT_EQ(reals.Editor, TFilterValueEditor::Number);
    EXPECT_EQ(reals.Entries.size(), 5u);

    rule.SetFieldID(fidIndexing);
    auto idx = FilterConditionsFor(rule, bmFields);
    EXPECT_EQ(idx.Editor, TFilterValueEditor::None);
    // Here the condition is itself the value, which is why there is no editor.
    ApplyCondition(rule, ndxSkipped);
    EXPECT_EQ(idx.Entries[ConditionIndex(idx, rule)].Key, "nameSkipped");
}

TEST(FilterBuilder, PageRankStatusReopensSelected) {
    TFilterRule rule;
    rule.SetFieldID(fidPRStatus);
    auto c = FilterConditionsFor(rule, bmFields);
    EXPECT_EQ(c.Editor, TFilterValueEditor::None);
    // Starting from "less" shows that ApplyCondition resets the comparison to "equal". Otherwise
    // status 2 would be stored as "less than 2" and not be found as "Redirect".
    rule.SetIntMatchMode(flrIntLess);
    ApplyCondition(rule, 2);
    EXPECT_EQ(rule.IntValue(), 2);
    EXPECT_EQ(rule.IntMatchMode(), flrIntEqual);
    EXPECT_EQ(c.Entries[ConditionIndex(c, rule)].Key, "Redirect");
}

}  // namespace
}  // namespace kes
