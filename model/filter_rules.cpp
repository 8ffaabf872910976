/*
 * Decides whether a crawled page or a report row passes the user's filter. A rule pairs one field
 * with an operator and an operand, and its type selects which of the stored operands and operators
 * counts. For pages, the rule set runs up to three stages in order (preset, quick text, rules) and
 * stops at the first that fails; report rows and anchor pairs go through the last two. Text is
 * compared in lower case on both sides, with the pattern lowered once when it is set and each
 * value as it is tested. An absent value is settled before the operators run, so these see present
 * values only.
 */
#include "model/filter_rules.h"

#include <algorithm>

#include "model/compact_string.h"
#include "model/fs_rules.h"
#include "model/page_field.h"
#include "model/page_values.h"
#include "model/task_items.h"
#include "model/text_lower.h"

namespace kes {

// An empty pattern or an empty text never satisfies contains, begins or ends, and always satisfies
// "does not contain". Exact match has no such guard, so an empty pattern matches an empty text.
bool MatchString(TFilterRuleStringMatch mode, std::string_view t, std::string_view p) {
    switch (mode) {
        case flrStrContains:
            return !p.empty() && !t.empty() && t.find(p) != std::string_view::npos;
        case flrStrNotContains:
            return p.empty() || t.empty() || t.find(p) == std::string_view::npos;
        case flrStrBegins:
            return !p.empty() && !t.empty() && t.starts_with(p);
        case flrStrEnds:
            return !p.empty() && !t.empty() && t.size() >= p.size() && t.ends_with(p);
        case flrStrExactMatch:
            return t == p;
        case flrStrEmpty:
            return t.empty();
        default:
            return false;  // flrStrNull: never for a present value
    }
}

// Comparisons with a NaN are false, equality included.
template <typename T>
bool MatchNumber(TFilterRuleNumericMatch mode, T v, T w) {
    // The null operator falls to the default and gives false, because callers answer it themselves
    // before a present value gets here.
    switch (mode) {
        case flrIntEqual:
            return v == w;
        case flrIntMoreOrEqual:
            return v >= w;
        case flrIntMore:
            return v > w;
        case flrIntLessOrEqual:
            return v <= w;
        case flrIntLess:
            return v < w;
        default:
            return false;
    }
}

bool MatchInt(TFilterRuleNumericMatch mode, std::int64_t v, std::int64_t w) {
    return MatchNumber(mode, v, w);
}

bool MatchReal(TFilterRuleNumericMatch mode, double v, double w) {
    return MatchNumber(mode, v, w);
}

// ---- TFilterRule

TFilterRule::TFilterRule() : pf_(std::make_unique<TPageField>(0, -1)) {}
// Defined here, where TPageField is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
TFilterRule::~TFilterRule() = default;

TFieldID TFilterRule::FieldID() const {
    return pf_->FieldID();
}

void TFilterRule::SetFieldID(TFieldID v) {
    pf_->SetFieldID(v);
    // Indexing has a rule type of its own, so it is settled before the general mapping from field
    // type to rule type.
    if (BaseFieldID(v) == fidIndexing && v >= 0) {
        type_ = frmIndexing;
        return;
    }
    switch (FieldType(v)) {
        case ftText:
            type_ = frmString;
            break;
        case ftInt:
        case ftLength:
        case ftPixels:
            type_ = frmInt;
            break;
        case ftReal:
            type_ = frmSingle;
            break;
        // Any other field type leaves the rule type as it was.
        default:
            break;
    }
}

void TFilterRule::SetStringPattern(std::string_view v) {
    pattern_.assign(v);
    Utf8LowerInto(v, patternLower_);
}

void TFilterRule::Assign(const TFilterRule& src) {
    if (&src == this) return;
    type_ = src.type_;
    SetFieldID(src.FieldID());
    // SetFieldID has just inferred a type from the field; this puts back the source's type, which
    // may have been set separately through SetFilterRuleType.
    type_ = src.type_;
    SetStringPattern(src.pattern_);
    strMode_ = src.strMode_;
    intValue_ = src.intValue_;
    intMode_ = src.intMode_;
    singleValue_ = src.singleValue_;
    singleMode_ = src.singleMode_;
    indexing_ = src.indexing_;
}

bool TFilterRule::MatchText(std::string_view raw) const {
    // One buffer per thread, reused between calls so that testing many values does not allocate
    // each time.
    thread_local std::string lower;
    Utf8LowerInto(raw, lower);
    return MatchString(strMode_, lower, patternLower_);
}

// A heading rule tests the page's headings of that level: a positive operator matches when
// some heading does, "does not contain" when none contains the pattern, the null operator
// when the page has no heading of the level.
bool TFilterRule::MatchHeadingText(const TURIHTML& page, int level) const {
    const int n = HeadingEntryCount(page, level);
    // An index of 0 or more limits the rule to that one heading: the loop starts there and leaves
    // after one pass. A negative index tests them all. An index at or past n skips the loop, which
    // counts as no heading present.
    const int only = pf_->FieldIndex();
    bool anyPresent = false;
    for (int i = only >= 0 ? only : 0; i < n; ++i) {
        std::string_view t;
        if (HeadingEntry(page, level, i, t) == vlExists) {
            anyPresent = true;
            if (strMode_ == flrStrNotContains) {
                // One heading with the pattern settles "does not contain". With headings "Intro"
                // and "Price list" and the pattern "price", the second one returns false here,
                // while "contains" returns true on it.
                if (!MatchText(t)) return false;
            } else if (MatchText(t)) {
                return true;
            }
        }
        if (only >= 0) break;
    }
    // Without a present heading even "does not contain" fails; only the null operator matches.
    if (!anyPresent) return strMode_ == flrStrNull;
    return strMode_ == flrStrNotContains;
}

bool TFilterRule::MatchHeadingLength(const TURIHTML& page, int level) const {
    const int n = HeadingEntryCount(page, level);
    const int only = pf_->FieldIndex();
    bool anyPresent = false;
    for (int i = only >= 0 ? only : 0; i < n; ++i) {
        std::string_view t;
        if (HeadingEntry(page, level, i, t) == vlExists) {
            anyPresent = true;
            // The length comes from Utf8Length, not from the byte size, and one heading with a
            // fitting length is enough.
            if (MatchInt(intMode_, static_cast<std::int64_t>(Utf8Length(t)), intValue_)) return true;
        }
        if (only >= 0) break;
    }
    return !anyPresent && intMode_ == flrIntNull;
}

bool TFilterRule::Match(const TURIItem& page) const {
    const TFieldID id = FieldID();
    if (id < 0) return false;  // content search: the page parser evaluates it
    const TFieldID type = FieldType(id);
    const bool html = page.GetPageType() == ptHTML;
    switch (type_) {
        case frmString: {
            // The rule type can be set apart from the field, so a text rule on a non-text field
            // matches nothing. The whole-number case below guards itself the same way.
            if (type != ftText) return false;
            if (const int level = HeadingLevelOf(id); html && level >= 0)
                return MatchHeadingText(static_cast<const TURIHTML&>(page), level);
            thread_local std::string value;
            value.clear();
            // A page without the value passes only the null operator, so "does not contain"
            // rejects it too.
            if (GetPropertyAsString(page, *pf_, value, true) != vlExists) return strMode_ == flrStrNull;
            return MatchText(value);
        }
        case frmInt: {
            if (type != ftInt && type != ftLength && type != ftPixels) return false;
            if (const int level = HeadingLevelOf(id); html && type == ftLength && level >= 0)
                return MatchHeadingLength(static_cast<const TURIHTML&>(page), level);
            std::int32_t v = 0;
            if (GetIntProperty(page, *pf_, v) != vlExists) return intMode_ == flrIntNull;
            return MatchInt(intMode_, v, intValue_);
        }
        case frmIndexing:
            return html && static_cast<const TURIHTML&>(page).Indexing() == indexing_;
        case frmSingle:
            if (BaseFieldID(id) != fidPageRank) return false;
            // Pages other than HTML count as having no value here, so they pass the null operator
            // alone.
            if (!html) return singleMode_ == flrIntNull;
            return MatchReal(singleMode_, static_cast<double>(static_cast<const TURIHTML&>(page).PageRank),
                             static_cast<double>(singleValue_));
    }
    return false;
}

// Fields other than the anchor text and its count never match, and neither does a rule whose type
// does not fit the field.
bool TFilterRule::Match(std::string_view anchorText, std::int32_t count) const {
    const TFieldID id = BaseFieldID(FieldID());
    if (type_ == frmString && id == fidAnchor) return MatchText(anchorText);
    if (type_ == frmInt && id == fidRep) return MatchInt(intMode_, count, intValue_);
    return false;
}

bool TFilterRule::Match(const TSelfLink& row) const {
    if (type_ != frmString || FieldID() < 0) return false;
    return MatchText(row.GetStringByColumn(BaseFieldID(FieldID())));
}

bool TFilterRule::Match(const TSourceTargetRec& row) const {
    const TFieldID id = BaseFieldID(FieldID());
    if (type_ == frmString && (id == fidURL || id == fidSource || id == fidDestination))
        return MatchText(row.GetStringByColumn(id));
    // A row without a target page has no code to compare and fails under every operator, the null
    // one included.
    if (type_ == frmInt && id == fidCode)
        return row.TargetPage && MatchInt(intMode_, row.TargetPage->Code, intValue_);
    return false;
}

bool TFilterRule::Match(const TTEDRec& row) const {
    const TFieldID id = BaseFieldID(FieldID());
    if (type_ == frmString && id == fidDomain) return MatchText(row.Domain);
    if (type_ == frmInt && id == fidLinksToDomain) return MatchInt(intMode_, row.LinksCount, intValue_);
    return false;
}

// ---- TFilterRules

TFilterRules::TFilterRules() = default;
TFilterRules::~TFilterRules() = default;

// The set owns the rule. The returned pointer survives later additions, since the vector moves
// only the unique_ptrs, and ends with Remove, Clear or Assign on this set.
TFilterRule* TFilterRules::Add() {
    rules_.push_back(std::make_unique<TFilterRule>());
    return rules_.back().get();
}

// Finds the rule by address and destroys it; null or a rule of another set changes nothing.
void TFilterRules::Remove(TFilterRule* rule) {
    if (!rule) return;
    auto it = std::find_if(rules_.begin(), rules_.end(), [rule](const auto& r) { return r.get() == rule; });
    if (it != rules_.end()) rules_.erase(it);
}

void TFilterRules::SetQuickFilter(std::string_view v) {
    quick_.assign(v);
    Utf8LowerInto(v, quickLower_);
    mode_.Include(fltQuick);
}

bool TFilterRules::GetIsHaveContentFilter() const {
    return std::any_of(rules_.begin(), rules_.end(),
                       [](const auto& r) { return r->FieldID() == fidContentSearch; });
}

void TFilterRules::Assign(const TFilterRules& src) {
    // Without this check, Clear would destroy the rules about to be copied.
    if (&src == this) return;
    Clear();
    compareMode_ = src.compareMode_;
    for (const auto& r : src.rules_) Add()->Assign(*r);
}

template <class Pred>
bool TFilterRules::RulesStage(Pred&& pred) const {
    // No rules means no restriction, so the stage passes.
    if (rules_.empty()) return true;
    bool result = pred(*rules_.front());
    for (std::size_t i = 1; i < rules_.size(); ++i) {
        // The running result is already final when OR has seen a true or AND a false. For OR with
        // false, true, false, the second rule turns the result true and the third is never
        // evaluated.
        if (compareMode_ == cmpOR ? result : !result) break;
        result = pred(*rules_[i]);
    }
    return result;
}

bool TFilterRules::RulesMatch(const TURIItem& page) const {
    return RulesStage([&page](const TFilterRule& r) { return r.Match(page); });
}

bool TFilterRules::Match(const TURIItem& page, const TPageFieldList& columns) const {
    if (mode_.Empty()) return false;
    // The preset stage is skipped when it is on but no preset is set.
    if (mode_.Has(fltSimple) && simple_ && !simple_->Match(page)) return false;
    if (mode_.Has(fltQuick)) {
        // An empty quick text rejects every page while the quick stage is on, rather than letting
        // all through.
        if (quickLower_.empty()) return false;
        thread_local std::string value, lower;
        bool found = false;
        // The text must lie within a single column's value; the search stops at the first column
        // that holds it. Unlike the row version, this one does not check whether a column is
        // visible.
        for (int i = 0; i < columns.Count() && !found; ++i) {
            value.clear();
            if (GetPropertyAsString(page, columns[i], value, true) != vlExists) continue;
            Utf8LowerInto(value, lower);
            found = lower.find(quickLower_) != std::string::npos;
        }
        if (!found) return false;
    }
    if (mode_.Has(fltRules)) return RulesMatch(page);
    return true;
}

namespace {

// These overloads give RowMatch one call for all three row types.
std::string RowText(const TSelfLink& r, TFieldID id) {
    return r.GetStringByColumn(id);
}
std::string RowText(const TSourceTargetRec& r, TFieldID id) {
    return r.GetStringByColumn(id);
}
std::string RowText(const TTEDRec& r, TFieldID id) {
    return r.GetStringByColumn(id);
}

}  // namespace

template <class Row>
bool TFilterRules::RowMatch(const Row& row, const TPageFieldList& columns) const {
    // The preset tests pages only, so it plays no part here, and a row is rejected when neither
    // the quick nor the rules stage is on.
    if (!mode_.Has(fltQuick) && !mode_.Has(fltRules)) return false;
    if (mode_.Has(fltQuick)) {
        if (quickLower_.empty()) return false;
        thread_local std::string lower;
        bool found = false;
        for (int i = 0; i < columns.Count() && !found; ++i) {
            // Hidden columns are left out, so a row never passes on text the user cannot see.
            if (!columns[i].Visible()) continue;
            Utf8LowerInto(RowText(row, BaseFieldID(columns[i].FieldID())), lower);
            found = lower.find(quickLower_) != std::string::npos;
        }
        if (!found) return false;
    }
    if (mode_.Has(fltRules)) return RulesStage([&row](const TFilterRule& r) { return r.Match(row); });
    return true;
}

bool TFilterRules::Match(const TSelfLink& row, const TPageFieldList& columns) const {
    return RowMatch(row, columns);
}
bool TFilterRules::Match(const TSourceTargetRec& row, const TPageFieldList& columns) const {
    return RowMatch(row, columns);
}
bool TFilterRules::Match(const TTEDRec& row, const TPageFieldList& columns) const {
    return RowMatch(row, columns);
}

bool TFilterRules::Match(std::string_view anchorText, std::int32_t count,
                         const TPageFieldList& columns) const {
    if (!mode_.Has(fltQuick) && !mode_.Has(fltRules)) return false;
    if (mode_.Has(fltQuick)) {
        if (quickLower_.empty()) return false;
        // The quick text is looked up in the anchor text alone, and only while that column is
        // visible; the count is not searched.
        bool shown = false;
        for (int i = 0; i < columns.Count(); ++i)
            if (columns[i].Visible() && BaseFieldID(columns[i].FieldID()) == fidAnchor) shown = true;
        if (!shown) return false;
        thread_local std::string lower;
        Utf8LowerInto(anchorText, lower);
        if (lower.find(quickLower_) == std::string::npos) return false;
    }
    if (mode_.Has(fltRules))
        return RulesStage([&](const TFilterRule& r) { return r.Match(anchorText, count); });
    return true;
}

std::string TFilterRules::ColumnText(const TCustomSearchMatch& matches) const {
    std::string r;
    for (std::int8_t n : matches) {
        // Each entry is a position in the rule list. Item does not check its index, so negative
        // positions and those past the current rules are dropped first. Entries 0 and 1 with
        // patterns "price" and "stock" give "price, stock".
        if (n < 0 || n >= Count()) continue;
        const std::string& p = Item(n).StringPattern();
        if (!r.empty() && !p.empty()) {
            r += ", ";
            r += p;
        } else {
            r = p;
        }
    }
    return r;
}

TFilterRules& CustomSearchRules() {
    // Created on the first call and shared by the whole process. Nothing here locks the rules, so
    // they must not change while a parser reads them.
    static TFilterRules rules;
    return rules;
}

}  // namespace kes
