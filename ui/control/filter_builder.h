#pragma once
// The filter builder's choices: which columns a condition may name, which comparisons each
// kind of column offers and what choosing one writes into the rule.
#include <string>
#include <vector>

#include "model/field_ids.h"
#include "model/filter_rules.h"

namespace kes {

class TPageFieldList;

enum TBuilderMode { bmFields, bmCustomSearch, bmCustomReport, bmAppendIndexing };

// The page text, offered only to content search.
constexpr TFieldID kContentFieldID = 9999;

// Language key of the window caption.
const char* BuilderCaptionKey(TBuilderMode mode);

struct TFilterFieldEntry {
    std::string Caption;
    TFieldID FieldID = 0;
};
// Text, integer, length, float and pixel columns of the list in list order (without the row
// number and indexing columns, each field once); "Content" in content search; the indexing
// column when asked for in field mode.
std::vector<TFilterFieldEntry> FilterFieldEntries(const TPageFieldList* list, TBuilderMode mode,
                                                  bool addIndexingField);
// The entry a rule shows: the first for a new rule, -1 when its column is not offered.
int FieldEntryIndex(const std::vector<TFilterFieldEntry>& entries, const TFilterRule& rule);

enum class TFilterValueEditor { None, Text, Spin, Number };

struct TConditionEntry {
    std::string Key;  // shown through the language lookup
    int Value = 0;
};
struct TFilterConditions {
    std::vector<TConditionEntry> Entries;
    TFilterValueEditor Editor = TFilterValueEditor::None;
};
TFilterConditions FilterConditionsFor(const TFilterRule& rule, TBuilderMode mode);
// The entry whose value is the rule's current one; the first when none is.
int ConditionIndex(const TFilterConditions& conditions, const TFilterRule& rule);
// Writes a chosen entry's value into the rule.
void ApplyCondition(TFilterRule& rule, int value);

}  // namespace kes
