// The page parser's tokenizer, the source editor's folds and its colours read the contents of
// script, style, textarea and title alike: not markup, up to their own end tag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/html_tokenizer.h"
#include "ui/control/html_folds.h"
#include "ui/control/html_scan.h"

namespace kes {
namespace {

struct Case {
    const char* name;
    std::string html;
    std::string contents;  // the element's contents, the first place the text holds them
    std::vector<THtmlFold> folds;
};

const Case kCases[] = {
    {"a script closed by \"/>\" runs to its end tag",
     "<script src=\"a.js\"/>\n<div>\n</div>\n</script>\n<p>\n</p>\n",
     "\n<div>\n</div>\n",
     {{0, 3}, {4, 5}}},
    {"style, its end tag in capitals with a blank",
     "<style>\np > a {}\n<b>\n</STYLE >\n<i>\n</i>\n",
     "\np > a {}\n<b>\n",
     {{0, 3}, {4, 5}}},
    {"textarea: tags are text, references count",
     "<textarea rows=2>\n<div> &amp; x\n</textarea>\n",
     "\n<div> &amp; x\n",
     {{0, 2}}},
    {"a self-closed title hides a comment", "<title/>\n<!-- x\n-->\n</title>\n", "\n<!-- x\n-->\n", {{0, 3}}},
    {"a longer name ends nothing",
     "<script>\nx = \"</scripts>\";\n<div>\n</div>\n</script>\n",
     "\nx = \"</scripts>\";\n<div>\n</div>\n",
     {{0, 4}}},
    {"another element's end tag ends nothing", "<style>\n</script>\n</style>\n", "\n</script>\n", {{0, 2}}},
    {"never ended: the rest of the page",
     "<p>\n</p><script>\n<div>\n</div>\n",
     "\n<div>\n</div>\n",
     {{0, 1}}},
};

std::vector<std::u16string> Lines(const std::string& text) {
    std::vector<std::u16string> lines(1);
    for (const char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char16_t>(c);
    }
    return lines;
}

TEST(HtmlRawText, TheTokenizerTheFoldsAndTheColoursAgree) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = c.html.find(c.contents);
        ASSERT_NE(from, std::string::npos);
        const std::size_t to = from + c.contents.size();

        // The tokenizer: the contents come as one piece, and no tag, comment or other piece
        // begins inside them.
        THtmlTokenizer reader(c.html);
        reader.SetShowAll(true);
        bool whole = false;
        while (reader.Next()) {
            if (reader.Offset() == from && reader.Source() == c.contents) whole = true;
            EXPECT_FALSE(reader.Offset() > from && reader.Offset() < to) << reader.Source();
        }
        EXPECT_TRUE(whole);

        EXPECT_EQ(FindHtmlFolds(c.html), c.folds);

        // The colours, line by line: inside the contents at most a character reference, and the
        // end tag after them coloured as a tag.
        THtmlScanState state = 0;
        std::size_t lineStart = 0;
        bool endTag = to == c.html.size();
        for (const std::u16string& line : Lines(c.html)) {
            for (const THtmlSpan& s : ScanHtmlLine(line, state)) {
                const std::size_t at = lineStart + static_cast<std::size_t>(s.Start);
                if (at >= from && at < to) {
                    EXPECT_EQ(s.Kind, THtmlToken::Entity)
                        << c.html.substr(at, static_cast<std::size_t>(s.Length));
                }
                if (at == to) endTag = s.Kind == THtmlToken::Tag && c.html.compare(at, 2, "</") == 0;
            }
            lineStart += line.size() + 1;
        }
        EXPECT_TRUE(endTag);
    }
}

}  // namespace
}  // namespace kes
