/*
 * Turns a filter rule into the choices a builder window shows, and a choice back into the rule.
 * FilterFieldEntries and FieldEntryIndex deal with the column; FilterConditionsFor lists the
 * comparisons for the rule's type, ConditionIndex finds the current one and ApplyCondition stores
 * a new one. The last three switch on the same rule type and must agree on what an entry's Value
 * means for it.
 */
#include "ui/control/filter_builder.h"

#include <algorithm>

#include "foundation/lang_msg.h"
#include "model/page_field.h"

namespace kes {

namespace {

// Marks the one integer field whose entries are values to match instead of comparison operators.
// The three condition functions below each branch on it.
bool IsPRStatus(const TFilterRule& rule) {
    return BaseFieldID(rule.FieldID()) == fidPRStatus;
}

const std::vector<TConditionEntry>& NumericEntries(bool withNull) {
    static const std::vector<TConditionEntry> full = {{"=", flrIntEqual}, {">=", flrIntMoreOrEqual},
                                                      {">", flrIntMore},  {"<=", flrIntLessOrEqual},
                                                      {"<", flrIntLess},  {"NULL", flrIntNull}};
    // Drops the last entry of full, so NULL has to stay last there. It also has to be declared
    // after full, which it copies from.
    static const std::vector<TConditionEntry> noNull(full.begin(), full.end() - 1);
    return withNull ? full : noNull;
}

}  // namespace

const char* BuilderCaptionKey(TBuilderMode mode) {
    switch (mode) {
        case bmFields:
            return "nameDataFiltration";
        case bmCustomSearch:
        case bmCustomReport:
            return "nameContentSearch";
        case bmAppendIndexing:
            break;
    }
    return "fltBuilder";
}

std::vector<TFilterFieldEntry> FilterFieldEntries(const TPageFieldList* list, TBuilderMode mode,
                                                  bool addIndexingField) {
    std::vector<TFilterFieldEntry> out;
    auto has = [&](TFieldID id) {
        // Compares whole ids, so the text and the length of one column count as two entries, while
        // a repeated id keeps its first caption.
        return std::ranges::any_of(out, [&](const TFilterFieldEntry& e) { return e.FieldID == id; });
    };
    // Without a list, only the extra entries added at the end can appear.
    if (list) {
        for (int i = 0; i < list->Count(); ++i) {
            const TPageField& f = list->Item(i);
            const TFieldID id = f.FieldID();
            const TFieldID type = FieldType(id);
            if (type != ftText && type != ftInt && type != ftLength && type != ftReal && type != ftPixels)
                continue;
            // Indexing is left out even when the list has it, so the line for field mode below can
            // add it without a duplicate.
            if (BaseFieldID(id) == fidRowNumber || BaseFieldID(id) == fidIndexing || has(id)) continue;
            out.push_back({f.Name(), id});
        }
    }
    if (mode == bmCustomSearch) out.push_back({GetLangMsg("Content"), kContentFieldID});
    if (mode == bmFields && addIndexingField) out.push_back({TPageField(fidIndexing).GetName(), fidIndexing});
    return out;
}

int FieldEntryIndex(const std::vector<TFilterFieldEntry>& entries, const TFilterRule& rule) {
    // Tested before the new-rule case, since index 0 would point at nothing in an empty list.
    if (entries.empty()) return -1;
    if (rule.FieldID() <= 0) return 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].FieldID == rule.FieldID()) return static_cast<int>(i);
    return -1;
}

TFilterConditions FilterConditionsFor(const TFilterRule& rule, TBuilderMode mode) {
    TFilterConditions c;
    switch (rule.FilterRuleType()) {
        case frmString:
            c.Entries = {{"fltIncludes", flrStrContains},
                         {"ftlNotIncludes", flrStrNotContains},
                         {"fltExact", flrStrExactMatch}};
            // Content search offers seven text comparisons, the other modes only the first three.
            if (mode == bmCustomSearch)
                c.Entries.insert(c.Entries.end(), {{"fltBegins", flrStrBegins},
                                                   {"fltEnds", flrStrEnds},
                                                   {"fltEmpty", flrStrEmpty},
                                                   {"fltNULL", flrStrNull}});
            c.Editor = TFilterValueEditor::Text;
            break;
        case frmInt:
            if (IsPRStatus(rule)) {
                // Editor stays None here, because the chosen entry is itself the value and nothing
                // is left to type.
                c.Entries = {{"OK", 0}, {"nameHanging", 1}, {"Redirect", 2}, {"nameNoLinks", 3}};
            } else {
                c.Entries = NumericEntries(true);
                c.Editor = TFilterValueEditor::Spin;
            }
            break;
        case frmIndexing:
            c.Entries = {{"N/A", ndxNA},
                         {"nameIndexed", ndxIndexed},
                         {"nameNotIndexed", ndxNotIndexed},
                         {"nameSkipped", ndxSkipped}};
            break;
        case frmSingle:
            c.Entries = NumericEntries(false);
            c.Editor = TFilterValueEditor::Number;
            break;
    }
    return c;
}

int ConditionIndex(const TFilterConditions& conditions, const TFilterRule& rule) {
    int current = 0;
    switch (rule.FilterRuleType()) {
        case frmString:
            current = rule.StringMatchMode();
            break;
        case frmInt:
            current = IsPRStatus(rule) ? rule.IntValue() : rule.IntMatchMode();
            break;
        case frmIndexing:
            current = rule.Indexing();
            break;
        case frmSingle:
            current = rule.SingleMatchMode();
            break;
    }
    // A rule may hold a comparison its mode does not offer: flrStrBegins outside content search
    // matches none of the three entries, so index 0 is returned and the rule stays unchanged.
    // Index 0 also comes back for an empty list, so callers cannot take it as proof of an entry.
    for (std::size_t i = 0; i < conditions.Entries.size(); ++i)
        if (conditions.Entries[i].Value == current) return static_cast<int>(i);
    return 0;
}

// The value is cast unchecked, so it must come from the entries FilterConditionsFor gave for this
// same rule; the same number means something else for another rule type.
void ApplyCondition(TFilterRule& rule, int value) {
    switch (rule.FilterRuleType()) {
        case frmString:
            rule.SetStringMatchMode(static_cast<TFilterRuleStringMatch>(value));
            break;
        case frmInt:
            if (IsPRStatus(rule)) {
                rule.SetIntValue(value);
                // Forces equality, since a comparison left from earlier, such as flrIntMore, would
                // otherwise apply to the status. Choosing "Redirect" thus stores 2 and matches
                // exactly 2.
                rule.SetIntMatchMode(flrIntEqual);
            } else {
                rule.SetIntMatchMode(static_cast<TFilterRuleNumericMatch>(value));
            }
            break;
        case frmIndexing:
            rule.SetIndexing(static_cast<TPageIndexing>(value));
            break;
        case frmSingle:
            rule.SetSingleMatchMode(static_cast<TFilterRuleNumericMatch>(value));
            break;
    }
}

}  // namespace kes
