/*
 * Checks how filter rules decide whether a page or a report row passes, from single comparisons up
 * to whole rule lists. Text folding and the bare match functions come first, then lists of rules
 * run against pages, and last the staged Match calls, which add the quick text and the preset
 * rule. Expected results mostly sit in tables of cases, each run on a fresh rule list so that no
 * rule leaks into the next case. Two pieces of state are shared by the whole process, the external
 * value source and the custom search rules, and the fixture resets both after each test.
 */
#include "model/filter_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/fs_rules.h"
#include "model/page_field.h"
#include "model/page_values.h"
#include "model/task_items.h"
#include "model/text_lower.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::ModelTest;

// Folding has to reach past ASCII, because the page tests below match Cyrillic text without regard
// to case. Input that is not valid UTF-8 comes back byte for byte, so a broken page text still
// gives something to compare.
TEST(TextLowerTest, Cases) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"ABC xyz", "abc xyz"},
                 {"ПРИВЕТ Мир", "привет мир"},
                 {"ÀÉÎÕÜ ÆØ", "àéîõü æø"},
                 {"ΑΒΓ", "αβγ"},
                 {"ŁÓDŹ", "łódź"},
                 {"\xFF\xFE bad", "\xFF\xFE bad"},  // not UTF-8: copied
                 {"", ""}};
    for (auto c : cases) EXPECT_EQ(Utf8Lower(c.in), c.out) << c.in;
}

// Each row gives the mode, then the text, then the pattern. An empty pattern is contained in
// nothing, begins nothing and ends nothing, so the negated mode is true for it. Exact match is the
// exception, as two empty strings are equal. The empty mode looks at the text alone and ignores
// the pattern, and the null mode is false here because a text was passed, even an empty one.
TEST(StringMatchTest, Operators) {
    struct {
        TFilterRuleStringMatch mode;
        const char *t, *p;
        bool match;
    } cases[] = {
        {flrStrContains, "hello world", "o w", true},
        {flrStrContains, "hello", "", false},
        {flrStrContains, "", "a", false},
        {flrStrNotContains, "hello", "", true},
        {flrStrNotContains, "", "a", true},
        {flrStrNotContains, "hello", "ell", false},
        {flrStrBegins, "hello", "he", true},
        {flrStrBegins, "hello", "", false},
        {flrStrBegins, "hello", "el", false},
        {flrStrEnds, "hello", "llo", true},
        {flrStrEnds, "lo", "hello", false},
        {flrStrEnds, "hello", "", false},
        {flrStrExactMatch, "abc", "abc", true},
        {flrStrExactMatch, "", "", true},
        {flrStrExactMatch, "abc", "ab", false},
        {flrStrEmpty, "", "x", true},
        {flrStrEmpty, "a", "", false},
        {flrStrNull, "", "", false},
    };
    for (auto c : cases)
        EXPECT_EQ(MatchString(c.mode, c.t, c.p), c.match)
            << int(c.mode) << " '" << c.t << "' '" << c.p << "'";
    // Equal operands pin the boundary: 5 against 5 passes "more or equal" but not "more". The null
    // mode is false for any number handed in, zero included.
    EXPECT_TRUE(MatchInt(flrIntMoreOrEqual, 5, 5));
    EXPECT_FALSE(MatchInt(flrIntMore, 5, 5));
    EXPECT_TRUE(MatchInt(flrIntLess, 4, 5));
    EXPECT_FALSE(MatchInt(flrIntNull, 0, 0));
    // NaN equals nothing, itself included, so an equality rule does not match it. The next line
    // uses 0.5 because a float holds it exactly, and widening it to double changes nothing.
    EXPECT_FALSE(MatchReal(flrIntEqual, std::nan(""), std::nan("")));
    EXPECT_TRUE(MatchReal(flrIntEqual, static_cast<double>(0.5f), static_cast<double>(0.5f)));
}

class FilterTest : public ModelTest {
protected:
    // Both settings outlive a single test. CountingSource below is a local object of its test, so
    // a pointer left installed would refer to a destroyed object when the next test reads a value.
    void TearDown() override {
        SetExternalPageValues(nullptr);
        CustomSearchRules().Clear();
        ModelTest::TearDown();
    }
    // A null title leaves the title unset, which is not the same as an empty one: null rules match
    // the unset title, while text rules find no value to compare.
    std::unique_ptr<TURIHTML> Page(const char* title) {
        auto p = std::make_unique<TURIHTML>("https://example.com/page");
        p->Code = 200;
        if (title) {
            TStringWithTrigger t;
            t.SetValue(title);
            p->SetMetaStringLocked(stIndexTitle, t);
        }
        return p;
    }
    // The list owns the rule and the returned reference points into it, so a caller can go on
    // changing the rule after it was added. Setting the field also picks the rule type, as
    // TypeInference shows.
    static TFilterRule& Rule(TFilterRules& rules, TFieldID id, TFilterRuleStringMatch m,
                             const char* pattern) {
        TFilterRule& r = *rules.Add();
        r.SetFieldID(id);
        r.SetStringMatchMode(m);
        r.SetStringPattern(pattern);
        return r;
    }
    static TFilterRule& IntRule(TFilterRules& rules, TFieldID id, TFilterRuleNumericMatch m, int v) {
        TFilterRule& r = *rules.Add();
        r.SetFieldID(id);
        r.SetIntMatchMode(m);
        r.SetIntValue(v);
        return r;
    }
};

// Setting a field chooses the comparison type from the kind of value the field holds. Lengths and
// pixel widths compare as integers, page rank as a real number, and indexing has a type of its
// own.
TEST_F(FilterTest, TypeInference) {
    struct {
        TFieldID id;
        TFilterRuleType type;
    } cases[] = {{fidTitle, frmString},     {fidTitleMeta, frmString}, {fidCode, frmInt},
                 {fidURLLength, frmInt},    {fidTitlePixels, frmInt},  {fidPageRank, frmSingle},
                 {fidIndexing, frmIndexing}};
    for (auto c : cases) {
        TFilterRule r;
        r.SetFieldID(c.id);
        EXPECT_EQ(r.FilterRuleType(), c.type) << std::hex << c.id;
    }
    TFilterRule r;
    r.SetFieldID(fidCode);
    r.SetFieldID(fidLastCheck);  // date: the type stays
    EXPECT_EQ(r.FilterRuleType(), frmInt);
    // The content search field infers no type either, so the integer type left by fidCode survives
    // a second change of field.
    r.SetFieldID(fidContentSearch);
    EXPECT_EQ(r.FilterRuleType(), frmInt);
}

// A missing value differs from an empty one. On the page without a title and on the image, the
// null mode matches while the other modes fail, even "not contains" and "empty". Patterns and page
// text are both compared without case, so "/PAGE" matches a URL ending in "/page".
TEST_F(FilterTest, TextRulesOnPages) {
    auto page = Page("Cheap Flights to Москва");
    auto bare = Page(nullptr);
    TURIImage img("https://example.com/a.png");
    struct Case {
        TFieldID id;
        TFilterRuleStringMatch mode;
        const char* pattern;
        const TURIItem* page;
        bool match;
    } cases[] = {
        {fidTitle, flrStrContains, "FLIGHTS", page.get(), true},
        {fidTitle, flrStrContains, "МОСКВА", page.get(), true},
        {fidTitle, flrStrExactMatch, "cheap flights to москва", page.get(), true},
        {fidTitle, flrStrBegins, "cheap", page.get(), true},
        {fidTitle, flrStrEnds, "Москва", page.get(), true},
        {fidTitle, flrStrNotContains, "", page.get(), true},
        {fidTitle, flrStrContains, "", page.get(), false},
        {fidTitle, flrStrNull, "", page.get(), false},
        {fidTitle, flrStrNull, "", bare.get(), true},
        {fidTitle, flrStrNotContains, "x", bare.get(), false},
        {fidTitle, flrStrContains, "a", &img, false},
        {fidTitle, flrStrEmpty, "", &img, false},
        {fidTitle, flrStrNull, "", &img, true},
        {fidURL, flrStrEnds, "/PAGE", page.get(), true},
        {fidContentSearch, flrStrContains, "a", page.get(), false},
    };
    for (const auto& c : cases) {
        TFilterRules rules;
        Rule(rules, c.id, c.mode, c.pattern);
        EXPECT_EQ(rules.RulesMatch(*c.page), c.match)
            << std::hex << c.id << " " << int(c.mode) << " " << c.pattern;
    }
}

// A page may have several headings of one level, and a positive rule passes when one of them
// matches. "Not contains" needs all of them to lack the pattern: "heading" fails here because of
// the second H1, although the first does not have it.
TEST_F(FilterTest, HeadingRulesMatchThePagesHeadings) {
    auto page = Page("t");
    page->SetHString(0, "Welcome Home");
    // A second call for the same level adds a heading and keeps the first. The level index starts
    // at zero, so index 2 below is an H3.
    page->SetHString(0, "Second Heading Here");
    page->SetHString(2, "Deals");
    auto none = Page("t");
    struct Case {
        TFieldID id;
        TFilterRuleStringMatch mode;
        const char* pattern;
        const TURIHTML* page;
        bool match;
    } cases[] = {
        {fidH1, flrStrContains, "welcome", page.get(), true},
        {fidH1, flrStrContains, "second", page.get(), true},  // any H1 of the page
        {fidH1Meta, flrStrExactMatch, "welcome home", page.get(), true},
        {fidH1, flrStrNotContains, "heading", page.get(), false},
        {fidH1, flrStrNotContains, "absent", page.get(), true},
        {fidH1, flrStrNull, "", page.get(), false},
        {fidH1, flrStrNull, "", none.get(), true},
        {fidH1, flrStrContains, "w", none.get(), false},
        {fidH3, flrStrBegins, "DEAL", page.get(), true},
        {fidH2, flrStrNull, "", page.get(), true},
    };
    for (const auto& c : cases) {
        TFilterRules rules;
        Rule(rules, c.id, c.mode, c.pattern);
        EXPECT_EQ(rules.RulesMatch(*c.page), c.match)
            << std::hex << c.id << " " << int(c.mode) << " " << c.pattern;
    }
    // Lengths follow the same rule of any heading. The H1 texts have 12 and 19 characters, so
    // "equal 12" and "more than 15" both pass, but "more than 19" does not. Adding 1 to the H1
    // length ID gives H2, which this page lacks, and adding 2 gives H3, where "Deals" has 5
    // characters and is less than 6.
    struct IntCase {
        TFieldID id;
        TFilterRuleNumericMatch mode;
        int v;
        bool match;
    } ints[] = {
        {fidH1Length, flrIntEqual, 12, true},
        {fidH1Length, flrIntMore, 15, true},  // the second H1 has 19 characters
        {fidH1Length, flrIntMore, 19, false},
        {fidH1Length, flrIntNull, 0, false},
        {fidH1Length + 1, flrIntNull, 0, true},
        {fidH1Length + 2, flrIntLess, 6, true},
    };
    for (const auto& c : ints) {
        TFilterRules rules;
        IntRule(rules, c.id, c.mode, c.v);
        EXPECT_EQ(rules.RulesMatch(*page), c.match) << std::hex << c.id << " " << int(c.mode) << " " << c.v;
    }
}

TEST_F(FilterTest, NumberIndexingAndRealRules) {
    auto page = Page("Title");
    page->WordCount = 250;
    page->PageRank = 0.25f;
    page->SetIndexing(ndxIndexed);
    // A plain item has no word count. The count is treated as absent and not as zero, so "less
    // than 1000" fails and the null mode matches. Its status code is still readable.
    TURIItem other("https://example.com/file.zip");
    other.Code = 404;
    auto measured = Page("Measured");
    measured->Uniq = 40;  // page stays at -1: not checked, or too short to measure
    struct Case {
        TFieldID id;
        TFilterRuleNumericMatch mode;
        int v;
        const TURIItem* page;
        bool match;
    } cases[] = {
        {fidWordsCount, flrIntMoreOrEqual, 250, page.get(), true},
        {fidWordsCount, flrIntMore, 250, page.get(), false},
        {fidWordsCount, flrIntNull, 0, &other, true},
        {fidWordsCount, flrIntLess, 1000, &other, false},
        {fidCode, flrIntEqual, 404, &other, true},
        {fidTitleLength, flrIntEqual, 5, page.get(), true},
        {fidLevel, flrIntNull, 0, page.get(), true},  // never reached: not applicable
        {fidUniq, flrIntLess, 50, measured.get(), true},
        {fidUniq, flrIntLess, 50, page.get(), false},  // not measured is no low uniqueness
        {fidUniq, flrIntNull, 0, page.get(), true},
    };
    for (const auto& c : cases) {
        TFilterRules rules;
        IntRule(rules, c.id, c.mode, c.v);
        EXPECT_EQ(rules.RulesMatch(*c.page), c.match) << std::hex << c.id;
    }
    TFilterRules rules;
    TFilterRule& r = *rules.Add();
    r.SetFieldID(fidIndexing);
    r.SetIndexing(ndxIndexed);
    EXPECT_TRUE(rules.RulesMatch(*page));
    EXPECT_FALSE(rules.RulesMatch(other));
    // The same rule is pointed at another field, which also switches its type, so the
    // single-precision setters now decide the result. With 0.25 on both sides, "equal" passes and
    // "less" fails.
    r.SetFieldID(fidPageRank);
    r.SetSingleMatchMode(flrIntEqual);
    r.SetSingleValue(0.25f);
    EXPECT_TRUE(rules.RulesMatch(*page));
    r.SetSingleMatchMode(flrIntLess);
    EXPECT_FALSE(rules.RulesMatch(*page));
}

// Counts how often a rule reads the robots.txt lines, to see the walk stop.
struct CountingSource : IExternalPageValues {
    // Mutable because the counted method is const in the interface it overrides.
    mutable int reads = 0;
    // Line numbers index this list directly: entry 0 is a blank placeholder, so RobotsMatchLine 1
    // finds "Disallow: /page".
    std::vector<std::string> lines{"", "Disallow: /page"};
    TFieldStatus PageSpeed(const TURIHTML&, TFieldID, std::string&, bool) const override { return vlNA; }
    const std::vector<std::string>* NumberedRobotsLines() const override {
        ++reads;
        return &lines;
    }
};

// The second rule is true whenever it is evaluated, so the result alone cannot always tell whether
// it ran. The read counter does: it stays at 0 when the first rule already settles the outcome.
TEST_F(FilterTest, CompareModesShortCircuit) {
    CountingSource src;
    SetExternalPageValues(&src);
    auto page = Page("alpha");
    page->RobotsMatchLine = 1;
    struct Case {
        const char* first;
        TFilterRulesCompareMode mode;
        bool result;
        int secondReads;
    } cases[] = {
        {"beta", cmpOR, true, 1},    // false OR true
        {"beta", cmpAND, false, 0},  // false AND ...: second not evaluated
        {"alpha", cmpOR, true, 0},   // true OR ...: second not evaluated
        {"alpha", cmpAND, true, 1},
    };
    for (const auto& c : cases) {
        TFilterRules rules;
        Rule(rules, fidTitle, flrStrContains, c.first);
        Rule(rules, fidMatchedRobotsLine, flrStrContains, "disallow");
        rules.SetCompareMode(c.mode);
        // All cases share one source, so the count must restart before each match.
        src.reads = 0;
        EXPECT_EQ(rules.RulesMatch(*page), c.result) << c.first << " " << int(c.mode);
        EXPECT_EQ(src.reads, c.secondReads) << c.first << " " << int(c.mode);
    }
    // An emptied rule list lets every page through the rules stage.
    TFilterRules empty;
    empty.SetFilterMode({fltRules});
    TPageFieldList cols;
    EXPECT_TRUE(empty.Match(*page, cols));
}

TEST_F(FilterTest, StagesAndQuickFilter) {
    auto page = Page("Summer Sale");
    page->WordCount = 42;
    TPageFieldList cols;
    cols.Add({fidURL, fidTitle, fidWordsCount});
    // The title column is hidden on purpose, to show that the quick filter on a page still
    // searches it.
    cols[1].SetVisible(false);

    TFilterRules f;
    EXPECT_EQ(f.FilterMode(), TFilterRulesModeSet{fltQuick});
    EXPECT_FALSE(f.Match(*page, cols));  // empty quick text passes nothing
    f.SetQuickFilter("SALE");
    EXPECT_TRUE(f.Match(*page, cols));  // found in a hidden column
    f.SetQuickFilter("42");
    EXPECT_TRUE(f.Match(*page, cols));
    f.SetQuickFilter("winter");
    EXPECT_FALSE(f.Match(*page, cols));

    TFSRuleBlockAll block;
    f.SetFilterMode({fltSimple});
    EXPECT_TRUE(f.Match(*page, cols));  // nil preset passes
    f.SetFilterSimpleRule(&block);
    EXPECT_FALSE(f.Match(*page, cols));
    TFSInternalHTML200 html;
    f.SetFilterSimpleRule(&html);
    // With two stages switched on, both must pass. The title has no "winter", so the rules stage
    // rejects the page whatever the preset says. An empty set of modes, tried next, lets nothing
    // through.
    f.SetFilterMode({fltSimple, fltRules});
    Rule(f, fidTitle, flrStrContains, "winter");
    EXPECT_FALSE(f.Match(*page, cols));
    f.SetFilterMode({});
    EXPECT_FALSE(f.Match(*page, cols));

    // Assign copies rules and compare mode only.
    TFilterRules store;
    // The target gets its own quick text and preset first, so that the checks after Assign can
    // tell kept values from copied ones.
    store.SetQuickFilter("keep");
    store.SetFilterSimpleRule(&block);
    f.SetCompareMode(cmpAND);
    // An integer on a text rule plays no part in matching, but it must be copied too, since a rule
    // is carried over whole and not just the values its type uses.
    f.Item(0).SetIntValue(7);
    store.Assign(f);
    EXPECT_EQ(store.QuickFilter(), "keep");
    EXPECT_EQ(store.FilterSimpleRule(), &block);
    EXPECT_EQ(store.CompareMode(), cmpAND);
    ASSERT_EQ(store.Count(), 1);
    EXPECT_EQ(store.Item(0).FieldID(), fidTitle);
    EXPECT_EQ(store.Item(0).StringPatternLowerCased(), "winter");
    EXPECT_EQ(store.Item(0).IntValue(), 7);
    // Rules are removed by address, and a null pointer is accepted and leaves the list as it is.
    store.Remove(&store.Item(0));
    store.Remove(nullptr);
    EXPECT_EQ(store.Count(), 0);
}

// Report rows are not pages, so each kind has its own Match overload that maps field IDs to the
// row's values. A field the row lacks makes the rule fail.
TEST_F(FilterTest, ReportRows) {
    TPageFieldList anchorCols;
    anchorCols.Add({fidAnchor, fidRep});
    TFilterRules f;
    f.SetFilterMode({fltRules});
    Rule(f, fidAnchor, flrStrContains, "buy");
    EXPECT_TRUE(f.Match("BUY Now", 3, anchorCols));
    // The one rule in the list is turned from a text rule into a number rule: the repeat count 3
    // passed to Match is more than 2.
    f.Item(0).SetFieldID(fidRep);
    f.Item(0).SetIntMatchMode(flrIntMore);
    f.Item(0).SetIntValue(2);
    EXPECT_TRUE(f.Match("x", 3, anchorCols));
    f.Item(0).SetFieldID(fidTitle);
    EXPECT_FALSE(f.Match("x", 3, anchorCols));  // a field the row does not carry

    TURIHTML src("https://example.com/src");
    TURIItem dst("https://example.com/dst");
    dst.Code = 404;
    // In a pair, fidURL and fidSource both match the source address, while fidCode reads the
    // target, the only one given 404 here.
    TSourceTargetRec pair{&src, &dst};
    TTEDRec dom{"Other.ORG", 12};
    // The link target is matched as the page address joined with the fragment, which is why
    // "src#top" is found. The nofollow flag reads as "+" in text.
    TSelfLink self{&src, "#top", "Back to TOP", true};
    struct Case {
        TFieldID id;
        bool text;
        const char* pattern;
        int v;
        int row;  // 0 pair, 1 domain, 2 self link
        bool match;
    } cases[] = {
        {fidSource, true, "/src", 0, 0, true},      {fidURL, true, "/src", 0, 0, true},
        {fidDestination, true, "/dst", 0, 0, true}, {fidCode, false, "", 404, 0, true},
        {fidDomain, true, "other.org", 0, 1, true}, {fidLinksToDomain, false, "", 12, 1, true},
        {fidAnchor, true, "top", 0, 2, true},       {fidLinkTo, true, "src#top", 0, 2, true},
        {fidNoFollow, true, "+", 0, 2, true},       {fidCode, false, "", 0, 2, false},
    };
    for (const auto& c : cases) {
        TFilterRules r;
        // A new list starts with the quick stage alone, and an empty quick text passes nothing, so
        // the rules stage has to be chosen explicitly.
        r.SetFilterMode({fltRules});
        if (c.text)
            Rule(r, c.id, flrStrContains, c.pattern).SetFilterRuleType(frmString);
        else
            IntRule(r, c.id, flrIntEqual, c.v);
        // Left empty on purpose: rules read the row itself, so they match without any column being
        // shown.
        TPageFieldList cols;
        bool got = c.row == 0 ? r.Match(pair, cols) : c.row == 1 ? r.Match(dom, cols) : r.Match(self, cols);
        EXPECT_EQ(got, c.match) << std::hex << c.id << " row " << c.row;
    }
    // The quick stage of report rows reads only visible columns.
    TPageFieldList cols;
    cols.Add({fidDomain, fidLinksToDomain});
    TFilterRules q;
    q.SetQuickFilter("other");
    EXPECT_TRUE(q.Match(dom, cols));
    // With the domain hidden only the count 12 is left to search, and it does not contain "other".
    cols[0].SetVisible(false);
    EXPECT_FALSE(q.Match(dom, cols));
    anchorCols[0].SetVisible(false);
    EXPECT_FALSE(q.Match("other", 1, anchorCols));
}

TEST_F(FilterTest, ContentSearchRulesAndColumn) {
    // This is the shared list and not a copy, so the rules added here are also the ones the page
    // column reads further down.
    TFilterRules& cs = CustomSearchRules();
    EXPECT_FALSE(cs.IsHaveContentFilter());
    for (const char* p : {"a", "b", "c"}) {
        TFilterRule& r = *cs.Add();
        r.SetFieldID(fidContentSearch);
        r.SetStringPattern(p);
    }
    EXPECT_TRUE(cs.IsHaveContentFilter());
    TCustomSearchMatch m;
    // A match holds positions in the rule list, so 0 and 2 stand for "a" and "c". A position past
    // the end, such as 7 with three rules, is skipped.
    m.assign({0, 2});
    EXPECT_EQ(cs.ColumnText(m), "a, c");
    m.assign({0, 7});
    EXPECT_EQ(cs.ColumnText(m), "a");
    auto page = Page("x");
    // The page owns its match record. The content column turns the stored positions 1 and 2 into
    // "b, c" through the shared rules, so the text depends on the rules' current order.
    page->Rare().MatchedCustomSearch = std::make_unique<TCustomSearchMatch>();
    page->Rare().MatchedCustomSearch->assign({1, 2});
    std::string v;
    EXPECT_EQ(GetPropertyAsString(*page, fidContent, -1, v, true), vlExists);
    EXPECT_EQ(v, "b, c");
    // Content rules are never true on a page here: the parser evaluates them.
    EXPECT_FALSE(cs.RulesMatch(*page));
}

}  // namespace
}  // namespace kes
