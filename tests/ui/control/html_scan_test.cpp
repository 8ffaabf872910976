/*
 * Checks ScanHtmlLine, which splits one line of HTML into coloured spans and updates a state
 * telling the next line what is still open. Lines must therefore be scanned from top to bottom
 * with the same state variable, starting from 0. The Spans helper turns the result into readable
 * text, so the table can list each line's expected pieces. Plain text, blanks and the '=' between
 * attribute and value produce no span.
 */
#include "ui/control/html_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kes {
namespace {

// A line's spans written as "kind:text" for reading the table.
std::vector<std::string> Spans(std::u16string_view line, THtmlScanState& state) {
    // Indexed by the numeric value of THtmlToken, so the order must match the enum, and a new kind
    // needs its name here or the lookup reads past the end.
    static const char* names[] = {"tag", "attr", "value", "comment", "decl", "entity"};
    std::vector<std::string> out;
    for (const THtmlSpan& s : ScanHtmlLine(line, state)) {
        const std::u16string_view text =
            line.substr(static_cast<std::size_t>(s.Start), static_cast<std::size_t>(s.Length));
        // Narrows each UTF-16 unit to a char, which keeps the text intact only for ASCII, as all
        // lines in these tests are.
        out.push_back(std::string(names[static_cast<int>(s.Kind)]) + ":" +
                      std::string(text.begin(), text.end()));
    }
    return out;
}

using L = std::vector<std::string>;

// Pages as they come, line by line: every line starts in the state the one before it ended in.
TEST(HtmlScan, LinesAndTheStateBetweenThem) {
    struct Case {
        const char* name;
        std::vector<std::u16string> lines;
        std::vector<L> want;
    };
    // In the case of a value over lines, the first line ends inside the quotes, so the second
    // begins with the value's rest, b". The tag is still open after that, which is why class on
    // the third line is an attribute and not text. In the script case "</scrip" lacks a letter and
    // ends nothing; </SCRIPT> does.
    const Case cases[] = {
        {"tag with attributes",
         {u"<a href=\"/x?a=1&b=2\" class='c' hidden data-n=5>go &amp; see</a>"},
         {{"tag:<a", "attr:href", "value:\"/x?a=1&b=2\"", "attr:class", "value:'c'", "attr:hidden",
           "attr:data-n", "value:5", "tag:>", "entity:&amp;", "tag:</a", "tag:>"}}},
        {"a '>' inside a quoted value ends nothing; an unquoted one ends at '>'",
         {u"<img alt=\"a > b\" src=x/y.png/><br/>"},
         {{"tag:<img", "attr:alt", "value:\"a > b\"", "attr:src", "value:x/y.png/", "tag:>", "tag:<br",
           "tag:/>"}}},
        {"comment over lines, then markup",
         {u"<p>a<!-- one", u"two <b>not a tag</b>", u"three --><i>"},
         {{"tag:<p", "tag:>", "comment:<!-- one"},
          {"comment:two <b>not a tag</b>"},
          {"comment:three -->", "tag:<i", "tag:>"}}},
        {"declaration and processing instruction",
         {u"<!DOCTYPE html><?xml version=\"1.0\"?>"},
         {{"decl:<!DOCTYPE html>", "decl:<?xml version=\"1.0\"?>"}}},
        {"a tag's attributes over lines, a value over lines",
         {u"<div id=\"a", u"b\"", u"  class=c>"},
         {{"tag:<div", "attr:id", "value:\"a"}, {"value:b\""}, {"attr:class", "value:c", "tag:>"}}},
        {"script content is no markup, to its closing tag in any case",
         {u"<script type=module>if (a<b && c>d) x = '<p>';", u"y(\"</scrip\")</SCRIPT><b>"},
         {{"tag:<script", "attr:type", "value:module", "tag:>"},
          {"tag:</SCRIPT", "tag:>", "tag:<b", "tag:>"}}},
        {"style content too; a closing script tag opens nothing",
         {u"<style>a>b{}</style></script>x < y"},
         {{"tag:<style", "tag:>", "tag:</style", "tag:>", "tag:</script", "tag:>"}}},
        {"text that only looks like markup",
         {u"1 < 2 & 3 <= 4 &#169; &#x; < p>"},
         {{"entity:&#169;", "entity:&#x;"}}},
        {"a tag left open by a new one",
         {u"<a href=x <b>"},
         {{"tag:<a", "attr:href", "value:x", "tag:<b", "tag:>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, then carried through its lines, so an open comment or tag in one
        // case cannot colour the next.
        THtmlScanState state = 0;
        // The loop indexes both vectors with the same i, so unequal sizes must stop the test here.
        ASSERT_EQ(c.lines.size(), c.want.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Spans(c.lines[i], state), c.want[i]) << i;
    }
}

// A state that is none of the scanner's own (an editor's -1 for "unknown") reads as plain text.
TEST(HtmlScan, ForeignStateStartsAsText) {
    // Any value the scanner does not use itself will do. After the closed tag the state is 0, so
    // the foreign value is replaced and not handed on to the next line.
    THtmlScanState state = 0x7777;
    EXPECT_EQ(Spans(u"<b>", state), (L{"tag:<b", "tag:>"}));
    EXPECT_EQ(state, 0);
}

}  // namespace
}  // namespace kes
