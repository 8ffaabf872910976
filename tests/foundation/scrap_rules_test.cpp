/*
 * Checks how scraping rules are kept in named sets, validated by query type, and saved to and
 * loaded from a JSON file. The set tests build TScrapRulesSets in memory; the checks send their
 * warnings to a RecordingWarnings that the test then reads; the file tests write to a temporary
 * folder and compare what comes back. The warning receiver and the XQuery runtime are
 * process-wide, so a test that sets one resets it before it ends, or later tests would run with
 * it.
 */
#include "foundation/scrap_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "html/xquery_engine.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

struct Warning {
    std::string text, caption;
};

// Keeps the warnings in the order they were raised, so a test can count them as well as read them.
// Checks get it by pointer, so it has to outlive them.
class RecordingWarnings : public IScrapRuleWarnings {
public:
    std::vector<Warning> shown;
    void ShowRuleWarning(const std::string& text, const std::string& caption) override {
        shown.push_back({text, caption});
    }
};

std::string ReadFile(const std::filesystem::path& p) {
    // Binary mode keeps the bytes as they are on disk, which the exact comparisons below need. A
    // file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces what the file held. The stream closes on return, so a load that follows sees the whole
// text.
void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

TEST(ScrapRulesSets, ActiveSetByNameOrFirst) {
    TScrapRulesSets sets;
    EXPECT_EQ(sets.ActiveRuleSet(), nullptr);
    sets.AddRulesSet("Prices");
    sets.AddRulesSet("Titles");
    // Lookup by name ignores case but not blanks: "prices" finds the first set, while "Prices "
    // with its trailing blank finds none.
    EXPECT_EQ(sets.GetNdxByName("prices"), 0);
    EXPECT_EQ(sets.GetByName("TITLES"), &sets[1]);
    EXPECT_EQ(sets.GetByName("Prices "), nullptr);

    // No name: the first set becomes active and its name is remembered.
    ASSERT_EQ(sets.ActiveRuleSet(), &sets[0]);
    EXPECT_EQ(sets.ActiveRuleSetName(), "Prices");
    sets.SetActiveRuleSetName("titles");
    EXPECT_EQ(sets.ActiveRuleSet(), &sets[1]);
    // The fallback to the first set is for an empty name only; a name that matches no set leaves
    // no active set.
    sets.SetActiveRuleSetName("Gone");
    EXPECT_EQ(sets.ActiveRuleSet(), nullptr);
}

TEST(ScrapRulesSets, AssignAndCloneMakeDeepCopies) {
    TScrapRulesSets sets;
    auto& s = sets.AddRulesSet("A");
    s.Add(TScrapRule("r1", qtCssPath, "a", "href", etOuterHTML));
    sets.SetActiveRuleSetName("A");
    TScrapRulesSets copy;
    // The set already there must go: after the assignment the count is 1, not 2.
    copy.AddRulesSet("old");
    copy.AssignFrom(sets);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.ActiveRuleSetName(), "A");
    copy[0][0].SetQuery("changed");
    EXPECT_EQ(sets[0][0].Query(), "a");
    TScrapRulesSets assigned;
    assigned = sets;  // copies are deep too
    EXPECT_TRUE(assigned == sets);
    assigned[0][0].SetName("other");
    EXPECT_FALSE(assigned == sets);
    EXPECT_EQ(sets[0][0].Name(), "r1");
    auto clone = s.Clone();
    EXPECT_EQ(clone->Name(), "A");
    EXPECT_EQ((*clone)[0].Attribute(), "href");
    EXPECT_EQ((*clone)[0].ExtractType(), etOuterHTML);
}

TEST(ScrapRulesSets, CheckStopsAtTheFirstBadRuleWithItsWarning) {
    RecordingWarnings box;
    TScrapRuleSet set("S");
    set.Add(TScrapRule("ok", qtXPath, "//h1"));
    // A query of blanks alone counts as empty, so it gets the empty-query text rather than the one
    // for an invalid query.
    set.Add(TScrapRule("blank", qtCssPath, "   "));
    set.Add(TScrapRule("bad", qtRegEx, "(unbalanced"));
    EXPECT_FALSE(set.CheckRulesValid(true, &box));
    ASSERT_EQ(box.shown.size(), 1u);  // the third rule is not examined
    EXPECT_EQ(box.shown[0].text, "nameQueryEmpty2");
    EXPECT_NE(box.shown[0].caption.find("nameRuleError"), std::string::npos);

    // With the blank rule gone, the unbalanced expression moves to index 1 and is now the first
    // bad rule the check meets.
    set.Delete(1);
    box.shown.clear();
    EXPECT_FALSE(set.CheckRulesValid(true, &box));
    ASSERT_EQ(box.shown.size(), 1u);
    // The message, then what the engine found wrong.
    EXPECT_EQ(box.shown[0].text.rfind("nameInvalidQuery2\n", 0), 0u) << box.shown[0].text;
    EXPECT_NE(box.shown[0].text.find("invalid regular expression"), std::string::npos);

    // Without messages nothing is shown; the process-wide receiver is used when none is given.
    box.shown.clear();
    EXPECT_FALSE(set.CheckRulesValid(false, &box));
    EXPECT_TRUE(box.shown.empty());
    SetScrapRuleWarnings(&box);
    TScrapRulesSets sets;
    sets.AddRulesSet("empty is fine");
    sets.AddRulesSet("S").AssignFrom(set);
    // No receiver is passed, so the warning goes to the registered box. The set without rules
    // passes silently, and the copy of S adds the single warning.
    EXPECT_FALSE(sets.CheckRulesValid(true));
    EXPECT_EQ(box.shown.size(), 1u);
    // The box is a local, so the registered pointer must be cleared before the test returns.
    SetScrapRuleWarnings(nullptr);

    set.Delete(1);
    EXPECT_TRUE(set.CheckRulesValid(true, &box));
}

// Without Java a rule beyond XPath 1.0 cannot be checked; it is kept and passes, so that the
// settings save and a crawl starts with the other rules.
TEST(ScrapRulesSets, WithoutTheJavaRuntimeNewerRulesPassTheCheck) {
    // A path that does not exist makes Java unavailable even on a machine that has it.
    SetXQueryRuntime({.Java = "/nonexistent/bin/java"});
    RecordingWarnings box;
    TScrapRuleSet set("S");
    set.Add(TScrapRule("links", qtXPath, "//a/@href"));
    set.Add(TScrapRule("flwor", qtXQuery, "for $a in //a return string($a)"));
    const bool passes = set.CheckRulesValid(true, &box);
    // Whether a rule is skipped depends on the runtime in force at the call, so both answers are
    // taken before the reset and asserted after it.
    const bool skipped = ScrapRuleSkippedForJava(set[1]) && !ScrapRuleSkippedForJava(set[0]);
    SetXQueryRuntime({});
    EXPECT_TRUE(passes);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_TRUE(skipped);
    EXPECT_FALSE(ScrapRuleSkippedForJava(set[1]));
}

TEST(ScrapRules, ValidityByQueryType) {
    struct Case {
        TScrapQueryType type;
        const char* query;
        bool valid;
    };
    // Templates fail here even when well formed, since they have their own check below, which
    // accepts the same text. A rule of type qtDefault fails whatever its query.
    const Case cases[] = {
        {qtXPath, "//a/@href", true},
        {qtXPath, "//a[", false},
        {qtXQuery, "//title", true},
        {qtXQuery, "for $x in //a return $x", true},
        {qtXQuery, "for $x in //a retrun $x", false},
        {qtXPath, "//a ! string(@href)", true},
        {qtCssPath, "div.price > span", true},
        {qtCssPath, "div >", false},
        {qtRegEx, "price\\s*(\\d+)", true},
        {qtRegEx, "(unbalanced", false},
        {qtTemplate, "<p>{x}</p>", false},
        {qtDefault, "//a", false},
        {qtXPath, "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsScrapQueryValid(c.query, c.type), c.valid) << c.query;
    EXPECT_TRUE(IsScrapTemplateValid("<p>{x}</p>"));
    EXPECT_FALSE(IsScrapTemplateValid(""));
    EXPECT_FALSE(IsScrapTemplateValid("<p>{x}"));
}

TEST(ScrapRulesFile, WriteAndReadGiveTheSameSets) {
    test::TempDir dir;
    auto file = dir.file("ScrapingRules.json");
    TScrapRulesSets sets;
    auto& a = sets.AddRulesSet("Цены");
    a.Add(TScrapRule("price", qtCssPath, "span.price", "data-value", etInnerHTML));
    a.Add(TScrapRule("say \"hi\"", qtRegEx, "total:\\s*\\d+", "", etAnyPart));
    sets.AddRulesSet("Empty");
    sets.SetActiveRuleSetName("Цены");
    std::string err;
    ASSERT_TRUE(SaveScrapRulesFile(sets, file, &err)) << err;

    std::string text = ReadFile(file);
    EXPECT_EQ(text.find('\n'), std::string::npos);    // compact
    // The bytes are read as unsigned because a signed char would make those from 0x80 up negative,
    // and they would pass the comparison.
    for (unsigned char c : text) ASSERT_LT(c, 0x80);  // non-ASCII as \u escapes
    auto js = nlohmann::json::parse(text);
    EXPECT_EQ(js["active_name"], "Цены");
    // Query types are stored as numbers, qtCssPath as 2, so renumbering the enumeration would
    // change the meaning of files already saved.
    EXPECT_EQ(js["templates"][0]["rules"][0]["qtype"], 2);
    EXPECT_EQ(js["templates"][0]["rules"][0]["attr"], "data-value");

    TScrapRulesSets back;
    // Loading replaces the sets, so this one must not appear among the two read back.
    back.AddRulesSet("stale");
    ASSERT_TRUE(LoadScrapRulesFile(back, file, &err)) << err;
    ASSERT_EQ(back.Count(), 2);
    EXPECT_TRUE(back == sets);
    EXPECT_EQ(back.ActiveRuleSetName(), "Цены");
    ASSERT_EQ(back[0].Count(), 2);
    const TScrapRule& r = back[0][1];
    EXPECT_EQ(r.Name(), "say \"hi\"");
    EXPECT_EQ(r.QueryType(), qtRegEx);
    EXPECT_EQ(r.Query(), "total:\\s*\\d+");
    EXPECT_EQ(r.ExtractType(), etAnyPart);
    EXPECT_EQ(back[1].Count(), 0);
}

TEST(ScrapRulesFile, OddContentReadsSafely) {
    test::TempDir dir;
    auto file = dir.file("ScrapingRules.json");
    TScrapRulesSets sets;
    EXPECT_TRUE(LoadScrapRulesFile(sets, file));  // missing: no sets, no error
    EXPECT_EQ(sets.Count(), 0);

    // Mistyped members read as empty/0; numbers outside the enumerations as qtDefault/etUnknown;
    // elements that are not objects are skipped; an active name without sets is dropped.
    WriteFile(file,
              R"({"active_name":"X","templates":[7,{"name":"S","rules":[{"name":1,"qtype":"2","query":"//a",
        "etype":99},"junk",{"qtype":42}]},{"name":"T"}]})");
    ASSERT_TRUE(LoadScrapRulesFile(sets, file));
    // The 7 is skipped, leaving S and T; T counts although it has no rules member. Within S the
    // string "junk" is skipped, so the object after it becomes rule 1.
    ASSERT_EQ(sets.Count(), 2);
    ASSERT_EQ(sets[0].Count(), 2);
    EXPECT_EQ(sets[0][0].Name(), "");
    // The string "2" is not converted to a number: it reads as 0, which is qtXPath, and not as 2,
    // which would be qtCssPath.
    EXPECT_EQ(sets[0][0].QueryType(), qtXPath);
    EXPECT_EQ(sets[0][0].ExtractType(), etUnknown);
    EXPECT_EQ(sets[0][1].QueryType(), qtDefault);
    EXPECT_EQ(sets.ActiveRuleSet(), nullptr);  // "X" names no set

    WriteFile(file, R"({"active_name":"X","templates":[]})");
    ASSERT_TRUE(LoadScrapRulesFile(sets, file));
    EXPECT_EQ(sets.ActiveRuleSetName(), "");
}

TEST(ScrapRulesFile, BrokenFileIsReportedAndKept) {
    // The first text is JSON cut off midway; the second is valid JSON, but its top level is an
    // array instead of an object.
    for (const std::string& content :
         {std::string("{\"templates\": [ {\"name\": \"Mine\""), std::string("[1,2]")}) {
        // Each content gets its own folder, so the count of copies below covers one broken file
        // only.
        test::TempDir dir;
        auto file = dir.file("ScrapingRules.json");
        WriteFile(file, content);
        TScrapRulesSets sets;
        sets.AddRulesSet("old");
        std::string err;
        EXPECT_FALSE(LoadScrapRulesFile(sets, file, &err));
        // A failed load also drops the sets held before it.
        EXPECT_EQ(sets.Count(), 0);
        EXPECT_NE(err.find("ScrapingRules.json"), std::string::npos) << err;
        EXPECT_EQ(ReadFile(file), content);  // left as it was
        int copies = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) {
            // Only the start of the copy's name is fixed, so the copy is found by prefix, and the
            // error must quote its full name.
            if (e.path().filename().string().rfind("ScrapingRules.json.broken-", 0) == 0) {
                ++copies;
                EXPECT_EQ(ReadFile(e.path()), content);
                EXPECT_NE(err.find(e.path().filename().string()), std::string::npos);
            }
        }
        EXPECT_EQ(copies, 1);
        // Reading it again (the next start) finds the copy already made.
        std::string again;
        EXPECT_FALSE(LoadScrapRulesFile(sets, file, &again));
        // The error names the copy, so the same text means the second load points to the same one.
        EXPECT_EQ(again, err);
    }
}

TEST(ScrapRulesFile, SaveReportsAFolderItCannotWrite) {
    test::TempDir dir;
    // A regular file stands where the path needs a folder, so saving fails whatever rights the
    // user running the test has.
    WriteFile(dir.file("blocker"), "x");
    TScrapRulesSets sets;
    std::string err;
    EXPECT_FALSE(SaveScrapRulesFile(sets, dir.file("blocker") / "ScrapingRules.json", &err));
    EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace kes
