/*
 * Checks FindHtmlFolds, which takes a page's text and returns the line ranges an editor can fold,
 * as first and last line counted from 0. The first test compares small pages with their exact
 * folds; the second feeds it broken and very deep input, where the folds must stay inside the
 * text. A fold spans at least two lines, and the folds come in the order of their first lines.
 */
#include "ui/control/html_folds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kes {
namespace {

using F = std::vector<THtmlFold>;

TEST(HtmlFolds, ElementsAndCommentsOverLines) {
    struct Case {
        const char* name;
        std::string html;
        F want;
    };
    const Case cases[] = {
        {"nested elements", "<div>\n  <p>\n    a\n  </p>\n</div>\n", {{0, 4}, {1, 3}}},
        {"start and end on one line fold nothing", "<p>a</p>\n<b>x</b>\n<div></div>", {}},
        {"a start tag over lines starts where its '<' is", "<a\n href=x>t\n</a>", {{0, 2}}},
        {"an end tag after its start tag's last line", "<a\n href=x>t</a>", {{0, 1}}},
        {"void elements and '/>' open nothing",
         "<div>\n<br>\n<img src=x>\n<input/>\n<svg/>\n</div>",
         {{0, 5}}},
        {"a self-closed div opens nothing, its end tag is stray", "<div/>\n</div>", {}},
        {"script contents are not markup",
         "<script>\nvar s = '<div>';\nif (a<b) f();\n</script>\n</div>",
         {{0, 3}}},
        {"style too, in any case", "<STYLE>\na > b {}\n</style>", {{0, 2}}},
        {"'/>' on script is ignored as browsers do", "<script src=a.js/>\nx\n</script>", {{0, 2}}},
        {"a comment over lines", "<!-- a\nb\n-->\n<!-- one line -->", {{0, 2}}},
        {"tags inside a comment are not markup", "<!--\n<div>\n-->\n</div>", {{0, 2}}},
        {"a comment never closed runs to the end", "<p>\n<!-- never\nends", {{1, 2}}},
        {"missing end tags: the list folds, its items do not", "<ul>\n<li>a\n<li>b\n</ul>", {{0, 3}}},
        {"stray end tags close nothing", "</div>\n<p>\n</span>\n</p>", {{1, 3}}},
        {"names in any case", "<DIV>\n</div>", {{0, 1}}},
        {"misnested: the outer end tag ends both", "<b>\n<i>\n</b>\n</i>", {{0, 2}}},
        {"of folds on one line the widest", "<html><body>\n<p>x</p>\n</body>\n</html>", {{0, 3}}},
        {"unknown and custom elements", "<my-widget>\n<g>\n</g>\n</my-widget>", {{0, 3}, {1, 2}}},
        {"an end tag sharing a line with the next start tag", "<div>\n</div><div>\n</div>", {{0, 1}, {1, 2}}},
        {"CR LF line ends", "<div>\r\n</div>\r\n", {{0, 1}}},
        {"a tag cut off by the end", "<div>\n<p class=\"x\n", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FindHtmlFolds(c.html), c.want) << c.name;
}

// Broken input ends, and whatever it finds lies inside the text.
TEST(HtmlFolds, MalformedInputEndsWithSoundFolds) {
    // Searching all open elements for every stray </span> would take 100000 times 100000 steps, so
    // this input also shows up a scan whose time grows with the square of the text.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div>\n";
    for (int i = 0; i < 100000; ++i) deep += "</span>\n";  // each closes nothing
    deep += "</div>\n";                                    // closes the innermost div only
    // The string with NUL bytes needs its length of 11 given, or it would end at the first of them
    // and be empty.
    const std::string inputs[] = {
        "<",
        "</",
        "<!--",
        "<!",
        "<?",
        "</>",
        "<<<>>>\n</<\n>",
        "<a b='\n",
        "<a\n b=\"c\">",
        std::string("\0\0<p>\n\0</p>", 11),
        "-->\n<!-->\n<!--->\n--!>",
        "<script>\n</scrip",
        deep,
    };
    for (const std::string& html : inputs) {
        const int lastLine = static_cast<int>(std::count(html.begin(), html.end(), '\n'));
        for (const THtmlFold& f : FindHtmlFolds(html)) {
            EXPECT_GE(f.FirstLine, 0);
            EXPECT_LT(f.FirstLine, f.LastLine);
            EXPECT_LE(f.LastLine, lastLine);
        }
    }
    EXPECT_EQ(FindHtmlFolds(deep), (F{{99999, 200000}}));
    // A long run of nesting, each properly closed.
    std::string nested;
    for (int i = 0; i < 50000; ++i) nested += "<section>\n";
    for (int i = 0; i < 50000; ++i) nested += "</section>\n";
    const F folds = FindHtmlFolds(nested);
    // Has to stop the test on a mismatch, since front and back of an empty vector are undefined.
    ASSERT_EQ(folds.size(), 50000u);
    EXPECT_EQ(folds.front(), (THtmlFold{0, 99999}));
    EXPECT_EQ(folds.back(), (THtmlFold{49999, 50000}));
}

}  // namespace
}  // namespace kes
