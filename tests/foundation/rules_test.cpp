/*
 * Checks the small rule and lookup types that settings are built from: include and exclude
 * patterns, custom request headers, the user agent table, the index checker choice and its queue.
 * They share a pattern of tolerating bad input, where an unusable entry is dropped or a lookup
 * gives an empty string, null or -1. For the patterns, editing and compiling are separate steps,
 * and matching uses the last compiled set.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/app_settings.h"
#include "foundation/custom_headers.h"
#include "foundation/include_exclude.h"
#include "foundation/index_checker_types.h"
#include "foundation/language.h"
#include "foundation/user_agents.h"

namespace kes {
namespace {

TEST(IncludeExclude, LinesAreTrimmedAndBlankOnesDropped) {
    TConfigIncludeExclude r;
    r.Add("  /blog/  ");
    r.Add("   ");
    r.Add("");
    EXPECT_EQ(r.Count(), 1);
    EXPECT_EQ(r.GetItem(0), "/blog/");
    // An index past the end or below zero gives an empty string and does not throw.
    EXPECT_EQ(r.GetItem(1), "");
    EXPECT_EQ(r.GetItem(-1), "");
    r.Assign(std::vector<std::string>{" a ", "", "b"});
    EXPECT_EQ(r.Items(), (std::vector<std::string>{"a", "b"}));
    // Loading replaces the earlier items, trims like Add does, and skips the number and the blank
    // string.
    r.LoadFromJSON(nlohmann::json::parse(R"([" x ", 5, "", "y"])"));
    EXPECT_EQ(r.Items(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(r.SaveToJSON(), nlohmann::json::parse(R"(["x","y"])"));
}

TEST(IncludeExclude, CompiledRulesMatchCaseInsensitivelyAnywhere) {
    TConfigIncludeExclude r;
    r.Add("\\.pdf$");
    r.Add("/каталог/");
    r.CreateRegExRules();
    EXPECT_TRUE(r.Matches("http://a.example/doc/FILE.PDF"));
    EXPECT_TRUE(r.Matches("http://a.example/КАТАЛОГ/x"));
    // The dollar sign ties the pattern to the end of the URL, so a query after .pdf prevents the
    // match.
    EXPECT_FALSE(r.Matches("http://a.example/doc.pdf?x=1"));
    EXPECT_FALSE(r.Matches("http://a.example/\xFF\xFE"));  // invalid UTF-8 is no match, no crash
}

// Assign copies only the pattern texts. Until CreateRegExRules runs again the old set of one rule
// still decides, so code that changes the patterns has to recompile before matching.
TEST(IncludeExclude, AssignKeepsCompiledRulesUntilRecompiled) {
    TConfigIncludeExclude a, b;
    a.Add("one");
    a.CreateRegExRules();
    b.Add("two");
    b.Add("three");
    a.Assign(b);
    EXPECT_EQ(a.RegExRuleCount(), 1u);
    EXPECT_TRUE(a.Matches("/one"));
    a.CreateRegExRules();
    EXPECT_EQ(a.RegExRuleCount(), 2u);
    EXPECT_FALSE(a.Matches("/one"));
}

// The failing pattern is named in the error list and does not stop the ones after it from being
// compiled.
TEST(IncludeExclude, BadPatternIsReportedAndSkipped) {
    TConfigIncludeExclude r;
    r.Add("([unclosed");
    r.Add("good");
    r.CreateRegExRules();
    EXPECT_EQ(r.RegExRuleCount(), 1u);
    ASSERT_EQ(r.RegExErrors().size(), 1u);
    EXPECT_NE(r.RegExErrors()[0].find("([unclosed"), std::string::npos);
    EXPECT_TRUE(r.Matches("/GOOD"));
}

TEST(CustomHeaders, FindUpdateAndLines) {
    TCustomHeaders h;
    EXPECT_TRUE(h.Headers().empty());
    EXPECT_EQ(h.Add("Accept", "text/html"), 0);
    EXPECT_EQ(h.Find("accept"), -1);
    EXPECT_EQ(h.Find("Accept"), 0);
    EXPECT_EQ(h.Headers(), std::vector<std::string>{"Accept: text/html"});
    // Index -1, which Find returns for a name it lacks, is ignored, while 1 is past the single
    // entry and throws. Find itself is case-sensitive.
    h.Update(-1, "x", "y");
    EXPECT_THROW(h.Update(1, "x", "y"), std::out_of_range);
    h.Update(0, "N", "V");
    EXPECT_EQ(h.Headers(), std::vector<std::string>{"N: V"});
    EXPECT_STREQ(kCustomHeaderNames[3], "Accept-Encoding");
    EXPECT_STREQ(kCustomHeaderNames.back(), "Warning");
}

TEST(CustomHeaders, UnsafeHeadersAreNeverSent) {
    TCustomHeaders h;
    h.Add("X-Ok", "a b");
    h.Add("", "v");                          // would send ": v"
    h.Add("X-A", "1\r\nX-Injected: 2");      // would add a header
    h.Add("Bad Name", "v");                  // not a token
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "a".
    h.Add("X-Nul", std::string("a\0b", 3));  // NUL cuts the line short
    EXPECT_EQ(h.Headers(), std::vector<std::string>{"X-Ok: a b"});
    EXPECT_TRUE(IsHeaderToken("Accept-Encoding"));
    EXPECT_TRUE(IsHeaderToken("x!#$%&'*+.^_`|~9"));
    EXPECT_FALSE(IsHeaderToken("A:B"));
    EXPECT_FALSE(IsHeaderToken("\xd0\x96"));
    // A misspelled name is mapped to the spelling in the table; a name it does not know comes back
    // unchanged.
    EXPECT_EQ(CurrentHeaderName("Accept-Encodind"), "Accept-Encoding");
    EXPECT_EQ(CurrentHeaderName("X-Custom"), "X-Custom");
}

TEST(UserAgents, TableRows) {
    // The four-part version is cut to its first two parts, and rfind with position 0 tests that
    // the agent starts with the given text.
    EXPECT_EQ(UserAgentString(0, GetShortVersion("4.0.0.529")).rfind("Kestrovabot/4.0; +https://", 0), 0u);
    EXPECT_EQ(UserAgentString(0, "4.0").back(), '/');
    EXPECT_EQ(UserAgentName(15), "Microsoft Edge");
    EXPECT_EQ(UserAgentRobotsToken(7), "Slurp");
    EXPECT_EQ(UserAgentString(16), "");
    EXPECT_EQ(UserAgentName(-1), "");
}

// Sites know the crawler by one string, whatever language its user reads.
TEST(UserAgents, TheCrawlersOwnAgentIsOneStringInEveryLanguage) {
    // The language is process-wide state, so it is reset before the comparison and later tests do
    // not inherit it.
    SetLanguage("ru");
    const std::string russian = UserAgentString(0, "4.0");
    SetLanguage("en");
    const std::string english = UserAgentString(0, "4.0");
    ResetLanguageState();
    EXPECT_EQ(russian, english);
}

TEST(IndexChecker, SettingsChoiceAndCopy) {
    TIndexCheckerSettings s;
    ASSERT_EQ(s.Items().size(), 4u);
    EXPECT_EQ(s.Items()[0].GetAlias(), "yd_xmlriver");
    EXPECT_EQ(s.Items()[3].GetConfigKey(), "GlXMLStock");
    EXPECT_EQ(s.CurrentChecker(), nullptr);
    EXPECT_FALSE(s.TrySetCurrentChecker(""));
    // Aliases are matched by exact case, and a refused alias leaves the present choice as it was.
    EXPECT_FALSE(s.TrySetCurrentChecker("YD_XMLRIVER"));
    s.Items()[2].XMLLink = "https://stock/?key=1";
    EXPECT_TRUE(s.TrySetCurrentChecker("yd_xmlstock"));
    EXPECT_FALSE(s.TrySetCurrentChecker("nope"));
    EXPECT_EQ(s.CurrentXMLLink(), "https://stock/?key=1");
    TIndexCheckerSettings copy;
    copy.AssignFrom(s);
    EXPECT_EQ(copy.CurrentXMLLink(), "https://stock/?key=1");
    // Clearing removes the links but keeps the chosen checker. The copy still has its link, so it
    // shares no data with the source.
    s.ClearLinks();
    EXPECT_EQ(s.CurrentChecker()->GetAlias(), "yd_xmlstock");
    EXPECT_EQ(s.CurrentXMLLink(), "");
    EXPECT_EQ(copy.CurrentXMLLink(), "https://stock/?key=1");
    EXPECT_EQ((TIndexCheckerData{idxYandex, {}}).Caption(), "");
}

TEST(IndexChecker, MetricCodes) {
    // Known column IDs map to fixed codes. The gap at 0x20051, the first ID after 0x2005d and zero
    // all give -1.
    const std::pair<int, int> cases[] = {{0x20050, 1},    {0x20052, 770}, {0x20053, 771}, {0x20054, 772},
                                         {0x20055, 773},  {0x20056, 774}, {0x20058, 520}, {0x2005d, 525},
                                         {0x60057, 1031}, {0x20051, -1},  {0x2005e, -1},  {0, -1}};
    for (auto [id, code] : cases) EXPECT_EQ(MetricCodeOfColumn(id), code) << std::hex << id;
}

TEST(IndexChecker, QueueIsFirstInFirstOut) {
    TIndexCheckQueue q;
    // These made-up addresses are only compared and must not be dereferenced; the test relies on
    // the queue just passing pointers through.
    auto* a = reinterpret_cast<TURIHTML*>(0x10);
    auto* b = reinterpret_cast<TURIHTML*>(0x20);
    q.Enqueue(a);
    q.Enqueue(b);
    EXPECT_EQ(q.Count(), 2u);
    TURIHTML* out = nullptr;
    ASSERT_TRUE(q.TryDequeue(out));
    EXPECT_EQ(out, a);
    // One pointer is still queued here, so the failed dequeue shows that Clear dropped it.
    q.Clear();
    EXPECT_FALSE(q.TryDequeue(out));
}

}  // namespace
}  // namespace kes
