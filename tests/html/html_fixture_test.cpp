// Whole fixture pages through the charset layer and the tokenizer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/html_charset.h"
#include "html/html_tokenizer.h"
#include "support/test_paths.h"

namespace kes {
namespace {

std::string ReadFixture(const char* name) {
    std::ifstream f(test::TestDataDir() + "/html/" + name, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// What a page walk collects: title pieces, trimmed texts, and chosen attributes.
struct TSummary {
    std::vector<std::string> Titles;
    std::vector<std::string> Texts;
    std::vector<std::string> Attrs;  // "tag.attr=value"
    std::vector<std::string> Unknown;
};

TSummary Summarise(std::string_view html) {
    TSummary s;
    THtmlTokenizer t(html);
    std::string v;
    while (t.Next()) {
        switch (t.Kind()) {
            case THtmlTokenKind::tkTitleText:
                s.Titles.emplace_back(t.Text());
                break;
            case THtmlTokenKind::tkText: {
                std::string_view x = t.Text();
                while (!x.empty() && std::isspace(static_cast<unsigned char>(x.front()))) x.remove_prefix(1);
                while (!x.empty() && std::isspace(static_cast<unsigned char>(x.back()))) x.remove_suffix(1);
                if (!x.empty()) s.Texts.emplace_back(x);
                break;
            }
            case THtmlTokenKind::tkStartTag:
            case THtmlTokenKind::tkEmptyTag:
            case THtmlTokenKind::tkEndTag:
                if (!t.IsKnownElement()) s.Unknown.emplace_back(t.Name());
                for (const char* a : {"href", "src", "content", "alt", "hreflang"})
                    if (t.GetAttribute(a, v)) s.Attrs.push_back(std::string(t.Name()) + "." + a + "=" + v);
                break;
            default:
                break;
        }
    }
    return s;
}

using TList = std::vector<std::string>;

TEST(HtmlFixtures, BasicPage) {
    const std::string html = ReadFixture("basic.html");
    ASSERT_FALSE(html.empty());
    const TSummary s = Summarise(html);
    EXPECT_EQ(s.Titles, (TList{"Basic page & title", "icon"}));  // the second is inside svg
    EXPECT_EQ(s.Unknown, (TList{"svg", "svg"}));
    EXPECT_EQ(s.Texts, (TList{"Main", "heading", "Text with a", "link", "inside", ".", "a < b"}));
    EXPECT_EQ(s.Attrs,
              (TList{"meta.content=A short \"description\"", "link.href=https://example.test/basic",
                     "link.href=/de/basic", "link.hreflang=de", "base.href=https://example.test/",
                     "a.href=/next?x=1&y=2", "img.src=/logo.png", "img.alt=Logo", "img.src=/pixel.gif"}));
}

TEST(HtmlFixtures, MalformedPageIsReadLikeBrowsers) {
    const TSummary s = Summarise(ReadFixture("malformed.html"));
    EXPECT_EQ(s.Titles, TList{"T"});
    // The unclosed quote swallows everything up to the next double quote; "</scr ipt>" is an
    // end tag of an unknown element; the cut-off IMG at the end is dropped.
    EXPECT_EQ(s.Texts, (TList{"\"); }"}));
    EXPECT_EQ(s.Unknown, (TList{"scr"}));
    EXPECT_TRUE(s.Attrs.empty());
}

TEST(HtmlFixtures, Windows1251PageFromItsMetaCharset) {
    const std::string raw = ReadFixture("cp1251.html");
    std::string storage;
    TPageCharset used;
    const std::string_view text = DecodeHtmlBody("text/html", raw, storage, &used);
    EXPECT_EQ(used.Name, "windows-1251");
    EXPECT_EQ(used.Source, TCharsetSource::csMeta);
    const TSummary s = Summarise(text);
    EXPECT_EQ(s.Titles, TList{"Привет"});
    EXPECT_EQ(s.Texts, (TList{"Мир", "\xEF\xBF\xBDя"}));  // the NUL byte becomes U+FFFD
}

TEST(HtmlFixtures, ScriptsAndStylesAreRawText) {
    const TSummary s = Summarise(ReadFixture("scripts.html"));
    EXPECT_EQ(s.Texts, TList{"After scripts"});
    // "<script .../>" does not close: the style and the next script are its contents.
    EXPECT_EQ(s.Attrs, (TList{"script.src=/js/a.js", "script.src=/js/b.js", "script.src=lib.js?v=3"}));
}

}  // namespace
}  // namespace kes
