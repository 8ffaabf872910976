#include "crawler/page_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/test_paths.h"

namespace kes {
namespace {

using TList = std::vector<std::string>;

TEST(PageText, FindsScriptTagsInAnyCase) {
    const std::string s = "ab<SCRIPT>x</ScRiPt>";
    EXPECT_EQ(FindScriptOpen(s, 0), 2u);
    EXPECT_EQ(FindScriptOpen(s, 3), std::string::npos);
    EXPECT_EQ(FindScriptClose(s, 0), 11u);
    EXPECT_EQ(FindScriptOpen("<scrip", 0), std::string::npos);
    EXPECT_EQ(FindScriptClose("</script", 0), std::string::npos);
}

// Long bodies are searched in blocks: the tag is found at every offset from every start,
// after look-alikes, and not when it is cut off by the end.
TEST(PageText, FindsScriptOpenAtEveryOffset) {
    for (const std::string tag : {"<script>", "<SCRIPT src=a>", "<Script"}) {
        for (std::size_t pad = 0; pad < 40; ++pad) {
            const std::string s =
                std::string(pad, 'x') + "<span><s><Sx>" + tag + "</script>" + std::string(20, 'y');
            const std::size_t at = pad + 13;
            EXPECT_EQ(FindScriptOpen(s, 0), at) << tag << " " << pad;
            EXPECT_EQ(FindScriptOpen(s, at), at) << tag << " " << pad;
            EXPECT_EQ(FindScriptOpen(s, at + 1), std::string::npos) << tag << " " << pad;
            EXPECT_EQ(FindScriptOpen(std::string(pad + 20, 'x') + "<scrip", 0), std::string::npos) << pad;
        }
    }
}

TEST(PageText, RemoveTextRanges) {
    EXPECT_EQ(RemoveTextRanges("0123456789", {}), "0123456789");
    EXPECT_EQ(RemoveTextRanges("0123456789", {{0, 1}, {4, 5}, {9, 9}}), "23678");
}

struct TScriptCase {
    const char* Body;
    const char* Removed;
    TList Sources;
};

TEST(PageText, ScriptBlocksAreCutAndSourcesCollected) {
    const TScriptCase cases[] = {
        {"<p>one</p><script src=a.js></script><p>two</p>", "<p>one</p><p>two</p>", {"a.js"}},
        {"<script src=\"a.js\"/><p>x</p><script src='b.js'></script>", "<p>x</p>", {"a.js", "b.js"}},
        {"<script type=\"application/ld+json\" src=\"c.js\">{}</script>x", "x", {}},
        {"<script type=text/template src=c.js></script>x", "x", {}},
        {"<script>var a;</script>x", "x", {}},                  // no attributes: nothing collected
        {"<script data-src=a.js src =b.js></script>", "", {}},  // no blank before / '=' right after
        {"<script src=lib.js?v=2></script>", "", {"lib.js?v=2"}},
        {"<script\n\tsrc=\"multi.js\"></script>", "", {"multi.js"}},
        {"<script src=x.css></script>", "", {}},
        {"a<script>x<script src=d.js></script>", "a", {}},  // the inner tag is the first one's text
        // An element without its end tag stays, and the scan ends there.
        {"a<script src=e.js>never closed", "a<script src=e.js>never closed", {}},
        // A body ending exactly in the end tag still loses its script.
        {"a<script src=f.js></script>", "a", {"f.js"}},
        {"<p>no scripts here.</p>", "<p>no scripts here.</p>", {}},
    };
    for (const TScriptCase& c : cases) {
        EXPECT_EQ(RemoveScriptBlocks(c.Body), c.Removed) << c.Body;
        TList sources;
        EXPECT_EQ(ExtractScriptBlocks(c.Body, sources), c.Removed) << c.Body;
        EXPECT_EQ(sources, c.Sources) << c.Body;
        // The crawl's form reuses one buffer across pages: a longer page before must leave nothing.
        std::string storage = "left over from an earlier, longer page";
        TList cutSources;
        EXPECT_EQ(CutScriptBlocks(c.Body, storage, &cutSources), c.Removed) << c.Body;
        EXPECT_EQ(cutSources, c.Sources) << c.Body;
        EXPECT_EQ(CutScriptBlocks(c.Body, storage, nullptr), c.Removed) << c.Body;
    }
}

TEST(PageText, ScriptFixturePage) {
    std::ifstream f(test::TestDataDir() + "/html/scripts.html", std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(body.empty());
    TList sources;
    const std::string cut = ExtractScriptBlocks(body, sources);
    EXPECT_EQ(sources, (TList{"/js/a.js", "/js/b.js", "lib.js?v=3"}));
    EXPECT_EQ(cut.find("<script"), std::string::npos);
    EXPECT_EQ(cut.find("<SCRIPT"), std::string::npos);
    EXPECT_NE(cut.find("<style>p { color: red } </style>"), std::string::npos);
    EXPECT_NE(cut.find("<p>After scripts</p>"), std::string::npos);
}

TEST(PageText, WordCounts) {
    EXPECT_EQ(CountWords("  two  words "), 2);
    EXPECT_EQ(CountWords(""), 0);
    EXPECT_EQ(CountWords("line\nbreak"), 2);
    EXPECT_EQ(CountDelimitedWords("a.b;c", ".;,!? "), 3);
    EXPECT_EQ(CountDelimitedWords("Hello, world! Ünïcode", kPageWordDelimiters), 3);
    EXPECT_EQ(CountDelimitedWords("...", kPageWordDelimiters), 0);
}

TEST(PageText, ContentSearchJoinsRulesInOrder) {
    std::vector<std::uint8_t> matched;
    {
        TContentSearcher rules({{"A", false}, {"B", true}}, /*andMode=*/true);
        EXPECT_FALSE(rules.Match("xaxbx", matched));
        EXPECT_EQ(matched, std::vector<std::uint8_t>{0});
    }
    {
        // OR stops at the first rule that makes the result true.
        TContentSearcher rules({{"zz", false}, {"b", false}, {"c", false}}, false);
        EXPECT_TRUE(rules.Match("ABC", matched));
        EXPECT_EQ(matched, std::vector<std::uint8_t>{1});
    }
    {
        // Case folding is Unicode-aware; an empty pattern occurs nowhere.
        TContentSearcher rules({{"привет", false}, {"", true}}, true);
        EXPECT_TRUE(rules.Match("<p>ПРИВЕТ мир</p>", matched));
        EXPECT_EQ(matched, (std::vector<std::uint8_t>{0, 1}));
    }
    {
        TContentSearcher rules({{"a.b", false}}, false);  // literal: '.' is no wildcard
        EXPECT_FALSE(rules.Match("axb", matched));
        EXPECT_TRUE(rules.Match("A.B", matched));
    }
    TContentSearcher none;
    EXPECT_FALSE(CheckCustomSearch("anything", none, matched));
    EXPECT_TRUE(matched.empty());
    TContentSearcher bad({{"\xFF", false}}, false);  // invalid UTF-8 pattern never occurs
    EXPECT_FALSE(bad.Match("\xFF", matched));
}

TEST(PageText, ScrapDataCallsTheInstalledHandler) {
    const TScrapPageInput page{"http://127.0.0.1/", "<p>x</p>", "utf-8"};
    EXPECT_EQ(ScrapData(page), -1);
    SetScrapDataHandler(
        [](const TScrapPageInput& p) { return static_cast<int>(p.RawContentOriginal.size()); });
    EXPECT_EQ(ScrapData(page), 8);
    SetScrapDataHandler([](const TScrapPageInput&) -> int { throw std::runtime_error("rule failed"); });
    EXPECT_THROW(ScrapData(page), std::runtime_error);
    SetScrapDataHandler(nullptr);
    EXPECT_EQ(ScrapData(page), -1);
}

}  // namespace
}  // namespace kes
