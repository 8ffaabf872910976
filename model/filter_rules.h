#pragma once
// User filters: conditions on one field each (TFilterRule), joined by OR or AND, plus the
// quick filter text and a preset stage (TFilterRules). The same object filters pages of the
// page store and the rows of the custom reports; CustomSearchRules() holds the content-search
// conditions the page parser applies during a crawl.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/field_ids.h"
#include "model/uri_item.h"

namespace kes {

class TPageField;
class TPageFieldList;
class TFSRule;
struct TSelfLink;
struct TSourceTargetRec;
struct TTEDRec;
class TCustomSearchMatch;

enum TFilterRuleType : std::uint8_t { frmString, frmInt, frmIndexing, frmSingle };
enum TFilterRuleStringMatch : std::uint8_t {
    flrStrContains,
    flrStrNotContains,
    flrStrBegins,
    flrStrEnds,
    flrStrExactMatch,
    flrStrNull,
    flrStrEmpty
};
enum TFilterRuleNumericMatch : std::uint8_t {
    flrIntEqual,
    flrIntMoreOrEqual,
    flrIntMore,
    flrIntLessOrEqual,
    flrIntLess,
    flrIntNull
};
enum TFilterRulesCompareMode : std::uint8_t { cmpOR, cmpAND };
enum TFilterRulesMode : std::uint8_t { fltQuick, fltRules, fltSimple };

// A set of TFilterRulesMode values.
class TFilterRulesModeSet {
public:
    constexpr TFilterRulesModeSet() = default;
    constexpr TFilterRulesModeSet(std::initializer_list<TFilterRulesMode> modes) {
        for (auto m : modes) bits_ |= Bit(m);
    }
    constexpr bool Has(TFilterRulesMode m) const { return bits_ & Bit(m); }
    constexpr void Include(TFilterRulesMode m) { bits_ |= Bit(m); }
    constexpr void Exclude(TFilterRulesMode m) { bits_ &= static_cast<std::uint8_t>(~Bit(m)); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const TFilterRulesModeSet&) const = default;

private:
    static constexpr std::uint8_t Bit(TFilterRulesMode m) { return static_cast<std::uint8_t>(1u << m); }
    std::uint8_t bits_ = 0;
};

// Text operator on lower-case text t and lower-case pattern p (for present values).
bool MatchString(TFilterRuleStringMatch mode, std::string_view t, std::string_view p);
// Number operator on a present value v and the rule's value w.
bool MatchInt(TFilterRuleNumericMatch mode, std::int64_t v, std::int64_t w);
bool MatchReal(TFilterRuleNumericMatch mode, double v, double w);

class TFilterRule {
public:
    TFilterRule();
    ~TFilterRule();
    TFilterRule(const TFilterRule&) = delete;
    TFilterRule& operator=(const TFilterRule&) = delete;

    TFieldID FieldID() const;
    // Sets the field and infers the rule type from it.
    void SetFieldID(TFieldID v);
    const TPageField& PageField() const { return *pf_; }
    TFilterRuleType FilterRuleType() const { return type_; }
    void SetFilterRuleType(TFilterRuleType t) { type_ = t; }
    const std::string& StringPattern() const { return pattern_; }
    const std::string& StringPatternLowerCased() const { return patternLower_; }
    void SetStringPattern(std::string_view v);
    TFilterRuleStringMatch StringMatchMode() const { return strMode_; }
    void SetStringMatchMode(TFilterRuleStringMatch m) { strMode_ = m; }
    std::int32_t IntValue() const { return intValue_; }
    void SetIntValue(std::int32_t v) { intValue_ = v; }
    TFilterRuleNumericMatch IntMatchMode() const { return intMode_; }
    void SetIntMatchMode(TFilterRuleNumericMatch m) { intMode_ = m; }
    float SingleValue() const { return singleValue_; }
    void SetSingleValue(float v) { singleValue_ = v; }
    TFilterRuleNumericMatch SingleMatchMode() const { return singleMode_; }
    void SetSingleMatchMode(TFilterRuleNumericMatch m) { singleMode_ = m; }
    TPageIndexing Indexing() const { return indexing_; }
    void SetIndexing(TPageIndexing v) { indexing_ = v; }

    void Assign(const TFilterRule& src);

    bool Match(const TURIItem& page) const;
    bool Match(std::string_view anchorText, std::int32_t count) const;  // anchor statistics pair
    bool Match(const TSelfLink& row) const;
    bool Match(const TSourceTargetRec& row) const;
    bool Match(const TTEDRec& row) const;

private:
    bool MatchText(std::string_view rawText) const;
    bool MatchHeadingText(const TURIHTML& page, int level) const;
    bool MatchHeadingLength(const TURIHTML& page, int level) const;

    std::unique_ptr<TPageField> pf_;
    TFilterRuleType type_ = frmString;
    float singleValue_ = 0;
    std::string pattern_;
    std::string patternLower_;
    std::int32_t intValue_ = 0;
    TPageIndexing indexing_ = ndxNA;
    TFilterRuleStringMatch strMode_ = flrStrContains;
    TFilterRuleNumericMatch intMode_ = flrIntEqual;
    TFilterRuleNumericMatch singleMode_ = flrIntEqual;
};

class TFilterRules {
public:
    TFilterRules();
    ~TFilterRules();
    TFilterRules(const TFilterRules&) = delete;
    TFilterRules& operator=(const TFilterRules&) = delete;

    TFilterRule* Add();
    void Remove(TFilterRule* rule);
    void Clear() { rules_.clear(); }
    int Count() const { return static_cast<int>(rules_.size()); }
    TFilterRule& Item(int i) const { return *rules_[static_cast<std::size_t>(i)]; }
    TFilterRule& operator[](int i) const { return Item(i); }

    TFilterRulesCompareMode CompareMode() const { return compareMode_; }
    void SetCompareMode(TFilterRulesCompareMode m) { compareMode_ = m; }
    const std::string& QuickFilter() const { return quick_; }
    // Stores the text and switches the quick stage on.
    void SetQuickFilter(std::string_view v);
    TFilterRulesModeSet FilterMode() const { return mode_; }
    void SetFilterMode(TFilterRulesModeSet m) { mode_ = m; }
    TFSRule* FilterSimpleRule() const { return simple_; }
    void SetFilterSimpleRule(TFSRule* r) { simple_ = r; }  // not owned
    bool IsHaveContentFilter() const { return GetIsHaveContentFilter(); }
    bool GetIsHaveContentFilter() const;

    // Copies the compare mode and the rules; the quick filter, modes and preset stay.
    void Assign(const TFilterRules& src);

    bool RulesMatch(const TURIItem& page) const;
    bool Match(const TURIItem& page, const TPageFieldList& columns) const;
    bool Match(std::string_view anchorText, std::int32_t count, const TPageFieldList& columns) const;
    bool Match(const TSelfLink& row, const TPageFieldList& columns) const;
    bool Match(const TSourceTargetRec& row, const TPageFieldList& columns) const;
    bool Match(const TTEDRec& row, const TPageFieldList& columns) const;

    // The patterns of the content-search rules a page matched, joined by ", ".
    std::string ColumnText(const TCustomSearchMatch& matches) const;

private:
    template <class Pred>
    bool RulesStage(Pred&& pred) const;
    template <class Row>
    bool RowMatch(const Row& row, const TPageFieldList& columns) const;

    std::string quick_;
    std::string quickLower_;
    std::vector<std::unique_ptr<TFilterRule>> rules_;
    TFilterRulesCompareMode compareMode_ = cmpOR;
    TFilterRulesModeSet mode_{fltQuick};
    TFSRule* simple_ = nullptr;
};

// The content-search conditions of the crawl; set before a crawl starts, read by the parser
// and the Content column.
TFilterRules& CustomSearchRules();

}  // namespace kes
