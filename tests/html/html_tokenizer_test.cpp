/*
 * Pins down how HTML text is split into tags, texts, raw contents, comments and other pieces, for
 * well-formed and for broken pages. Most tests turn the whole sequence of pieces into one line
 * with Dump and compare it with a table row, so order, kind, names and decoded values are checked
 * together. The rest drive the reader step by step: attribute look-up, element recognition,
 * reading ahead and saved positions. The last one joins the raw sources of all pieces and expects
 * the input back.
 */
#include "html/html_tokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace kes {
namespace {

// Writes each piece as KIND:name[attr=value,...] or KIND:text, separated by '|'.
std::string Dump(std::string_view html, bool showAll = false) {
    // The reader works on the caller's buffer, which therefore has to live until the loop is done.
    THtmlTokenizer t(html);
    t.SetShowAll(showAll);
    std::string out;
    std::string value;
    while (t.Next()) {
        if (!out.empty()) out += '|';
        switch (t.Kind()) {
            case THtmlTokenKind::tkStartTag:
                out += "S:";
                break;
            case THtmlTokenKind::tkEndTag:
                out += "E:";
                break;
            case THtmlTokenKind::tkEmptyTag:
                out += "Z:";
                break;
            case THtmlTokenKind::tkText:
                out += "T:";
                break;
            case THtmlTokenKind::tkRawText:
                out += "R:";
                break;
            case THtmlTokenKind::tkTitleText:
                out += "TT:";
                break;
            case THtmlTokenKind::tkComment:
                out += "C:";
                break;
            case THtmlTokenKind::tkDoctype:
                out += "D:";
                break;
            case THtmlTokenKind::tkProcessingInstruction:
                out += "P:";
                break;
        }
        if (t.IsTag()) {
            out += t.Name();
            if (!t.Attributes().empty()) {
                out += '[';
                bool first = true;
                for (const THtmlAttribute& a : t.Attributes()) {
                    if (!first) out += ',';
                    first = false;
                    out += a.Name;
                    // Tells "disabled", which has no value, from "value=''", which has an empty
                    // one and is printed as "value=".
                    if (a.HasValue) {
                        // The value is looked up by name, not taken from the entry at hand, so a
                        // repeated name prints its first value twice: "a=1 a=2" becomes "a=1,a=1".
                        t.GetAttribute(a.Name, value);
                        out += '=';
                        out += value;
                    }
                }
                out += ']';
            }
        } else {
            out += t.Text();
        }
    }
    return out;
}

struct TCase {
    const char* Html;
    const char* Expected;
};

// Tag names come out in lower case, while attribute names keep their spelling. A slash makes an
// empty tag only right before ">", so "<p / >" is a plain start tag. Attributes of an end tag are
// dropped, and a "=" where a name should begin becomes part of that name.
TEST(HtmlTokenizer, TokenizesTagsAttributesAndText) {
    const TCase cases[] = {
        {"<P Class=x>Hi</P>", "S:p[Class=x]|T:Hi|E:p"},
        {"<br/><img src='a.png' alt=\"A b\"/>", "Z:br|Z:img[src=a.png,alt=A b]"},
        {"<input disabled value=''>", "S:input[disabled,value=]"},
        {"<a href=x/y.html>t</a>", "S:a[href=x/y.html]|T:t|E:a"},  // '/' inside an unquoted value
        {"<a href = \"x\" >", "S:a[href=x]"},
        {"<div a=1 a=2>", "S:div[a=1,a=1]"},               // look-up gives the first of a repeated name
        {"<a href=\"x\"title=y>", "S:a[href=x,title=y]"},  // no blank after a quoted value
        {"<a =b>", "S:a[=b]"},
        {"<p / >", "S:p"},
        {"</p class=x>", "E:p"},
        {"<a href='x>y'>", "S:a[href=x>y]"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Dump(c.Html), c.Expected) << c.Html;
}

// A "<" opens a tag only when a letter follows. At the end of the input a lone "<" or "</"
// therefore stays text, but once a name has begun the unfinished tag is dropped whole. A dropped
// "</>" still divides the text around it into two pieces.
TEST(HtmlTokenizer, MalformedInputIsReadLikeBrowsers) {
    const TCase cases[] = {
        {"a < b and c<1", "T:a < b and c<1"},  // stray '<' stays text
        {"x</>y", "T:x|T:y"},                  // "</>" is dropped
        {"x</ y>z", "T:x|T:z"},                // bogus comment, hidden
        {"<p>text<a href='x", "S:p|T:text"},   // unclosed quote: the tag is dropped
        {"<p>text<a href=x", "S:p|T:text"},    // unclosed tag at the end
        {"<p>t<", "S:p|T:t<"},
        {"<p>t</", "S:p|T:t</"},
        {"<!--x", ""},  // unclosed comment
        {"<", "T:<"},
        {"&", "T:&"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Dump(c.Html), c.Expected) << c.Html;
    // A NUL inside a name (built with its length, as the literal holds a NUL).
    const std::string withNul("<p\0q>a\0b", 8);
    // Kept as an array so that sizeof counts past the NUL inside; the - 1 takes off the
    // terminator. The NUL stays as it is in the tag name but becomes U+FFFD in text. The literal
    // is split before "b", which would otherwise be read as a further hex digit.
    static const char kExpected[] =
        "S:p\0q|T:a\xEF\xBF\xBD"
        "b";
    EXPECT_EQ(Dump(withNul), std::string(kExpected, sizeof kExpected - 1));
}

// Script and style contents come out undecoded as raw text; in title and textarea references are
// decoded but tags are not recognised. Only an end tag of the same name closes them, so
// "</scriptx>" is content. An empty title still gives an empty piece, and "<title/>" opens the
// title in spite of its slash.
TEST(HtmlTokenizer, RawTextElementsAndTitle) {
    const TCase cases[] = {
        {"<script>if (a<b) x='</p>';</script>x", "S:script|R:if (a<b) x='</p>';|E:script|T:x"},
        {"<style>p{}</STYLE >", "S:style|R:p{}|E:style"},
        {"<textarea>&lt;b&gt;</textarea>", "S:textarea|T:<b>|E:textarea"},
        {"<title>A &amp; <b>B</b></title>", "S:title|TT:A & <b>B</b>|E:title"},
        {"<title></title><title>x</title>", "S:title|TT:|E:title|S:title|TT:x|E:title"},
        {"<title/>x</title>", "Z:title|TT:x|E:title"},
        {"<title>no end", "S:title|TT:no end"},
        {"<script></scriptx></script>", "S:script|R:</scriptx>|E:script"},
        {"<script>a</script", "S:script|R:a</script"},
        {"<svg><title>t</title></svg>", "S:svg|S:title|TT:t|E:title|E:svg"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Dump(c.Html), c.Expected) << c.Html;
}

TEST(HtmlTokenizer, ShowAllGivesCommentsDoctypeAndInstructions) {
    // Outside showAll just the "a" is left. "<!-->" is already a complete empty comment, which is
    // why "a" after it is text, and "--!>" closes a comment like "-->". A CDATA section is read as
    // a comment that keeps its brackets.
    const char* html = "<!DOCTYPE html><?xml v?><!--c--><![CDATA[x]]><!----><!-->a<!--x--!>";
    EXPECT_EQ(Dump(html), "T:a");
    EXPECT_EQ(Dump(html, true), "D: html|P:xml v|C:c|C:[CDATA[x]]|C:|C:|T:a|C:x");
}

// Zero, surrogates and numbers above 0x10FFFF give U+FFFD; 99999999999 does not fit in 32 bits and
// must not wrap round to a valid character. Without a semicolon the longest known name wins:
// "&notit;" gives the not sign followed by "it;", while "&notin;" is a name of its own. A
// reference with no digits or an unknown name stays as written.
TEST(HtmlTokenizer, DecodesCharacterReferences) {
    const TCase cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;&nbsp;", "&<>\"'\xC2\xA0"},
        {"&#65;&#x42;&#X43;&#x1F600;", "ABC\xF0\x9F\x98\x80"},
        {"&#0;&#xD800;&#x110000;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#x80;&#150;", "\xE2\x82\xAC\xE2\x80\x93"},  // C1 numbers mean windows-1252
        {"&#;&#x;&bogus;&", "&#;&#x;&bogus;&"},
        {"&amp &copy2 &notit; &notin;",
         "& \xC2\xA9"
         "2 \xC2\xACit; \xE2\x88\x89"},
        {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8"},  // two code points
        {"&#65", "A"},
    };
    for (const TCase& c : cases) EXPECT_EQ(DecodeHtmlText(c.Html), c.Expected) << c.Html;
}

// Long texts are scanned in blocks: a reference or a NUL byte at any offset is still decoded.
TEST(HtmlTokenizer, DecodesReferencesAtEveryOffset) {
    // The 20 bytes behind the reference keep the scan going after it, so a block loop that resumes
    // at the wrong place would show. The third check has nothing to decode and must return the
    // text unchanged.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        const std::string before(pad, 'x'), after(20, 'y');
        EXPECT_EQ(DecodeHtmlText(before + "&amp;" + after), before + "&" + after) << pad;
        EXPECT_EQ(DecodeHtmlText(before + std::string(1, '\0') + after), before + "\xEF\xBF\xBD" + after)
            << pad;
        EXPECT_EQ(DecodeHtmlText(before + after), before + after) << pad;
    }
}

TEST(HtmlTokenizer, AttributeLookupIsCaseInsensitiveAndTellsMissingFromEmpty) {
    THtmlTokenizer t("<A HREF=\"/x?a=1&amp=2&copy=3&lt;\" Title='' data-x>");
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.Name(), "a");
    EXPECT_EQ(t.Element(), THtmlElement::heA);
    // A leftover value shows that each look-up overwrites v. A missing attribute clears it as
    // well, so only the return value tells missing from empty.
    std::string v = "stale";
    EXPECT_TRUE(t.GetAttribute("href", v));
    EXPECT_EQ(v, "/x?a=1&amp=2&copy=3<");  // legacy references before '=' stay in attributes
    EXPECT_TRUE(t.GetAttribute("TITLE", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(t.GetAttribute("data-x", v));
    EXPECT_EQ(v, "");
    EXPECT_FALSE(t.GetAttribute("alt", v));
    EXPECT_EQ(v, "");
    EXPECT_FALSE(t.HasAttribute("alt"));
}

// An element outside the known set still has its name; only the flag and the element value say
// that it is unknown. End tags are recognised in the same way as start tags.
TEST(HtmlTokenizer, KnownElementFlag) {
    THtmlTokenizer t("<DIV><svg><my-widget><H3></h3>");
    ASSERT_TRUE(t.Next());
    EXPECT_TRUE(t.IsKnownElement());
    EXPECT_EQ(t.Element(), THtmlElement::heDiv);
    ASSERT_TRUE(t.Next());
    EXPECT_FALSE(t.IsKnownElement());
    EXPECT_EQ(t.Name(), "svg");
    ASSERT_TRUE(t.Next());
    EXPECT_FALSE(t.IsKnownElement());
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.Element(), THtmlElement::heH3);
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.Kind(), THtmlTokenKind::tkEndTag);
    EXPECT_EQ(t.Element(), THtmlElement::heH3);
    EXPECT_EQ(HtmlElementByName("xmp"), THtmlElement::heXmp);
    EXPECT_EQ(HtmlElementByName("zzz"), THtmlElement::heUnknown);
}

TEST(HtmlTokenizer, ReadAheadLeavesTheReaderWhereItWas) {
    const std::string html = "<p><a href=x>one <b>two</b></a> after<title>t</title>";
    THtmlTokenizer reader(html);
    ASSERT_TRUE(reader.Next());
    ASSERT_TRUE(reader.Next());
    ASSERT_EQ(reader.Name(), "a");

    // An empty reader that takes over buffer and position from another one. It starts behind the A
    // tag, so the loop collects link text up to the closing tag, "one " and "two", without the B
    // tags between them.
    THtmlTokenizer ahead;
    ahead.ContinueFrom(reader);
    std::string anchor;
    while (ahead.Next() &&
           !(ahead.Kind() == THtmlTokenKind::tkEndTag && ahead.Element() == THtmlElement::heA))
        if (ahead.Kind() == THtmlTokenKind::tkText) anchor += ahead.Text();
    EXPECT_EQ(anchor, "one two");

    // The reader still stands on the A tag and goes on after it.
    EXPECT_EQ(reader.Attribute("href"), "x");
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.Text(), "one ");

    // Saved positions, also inside a raw-text element, re-read the same pieces.
    THtmlTokenizer t(html);
    // Stops on the title start tag, just before its contents.
    while (t.Next() && t.Element() != THtmlElement::heTitle) {
    }
    // The position has to carry more than an offset: the next piece is title text only because the
    // reader knows it is inside a title. Restoring the offset alone would give ordinary text.
    const auto pos = t.SavePosition();
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.Kind(), THtmlTokenKind::tkTitleText);
    t.RestorePosition(pos);
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.Kind(), THtmlTokenKind::tkTitleText);
    EXPECT_EQ(t.Text(), "t");

    // Going back to the start must also leave the title state, or the first P tag would be read as
    // contents.
    t.Rewind();
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.Name(), "p");
}

TEST(HtmlTokenizer, SourcesOfAllPiecesRebuildTheBuffer) {
    const std::string html =
        "<!doctype html><html><head><title>x</title><!-- c --></head><body a=b>t &amp; u<br/>"
        "<script>1<2</script><? pi ?></body></html>";
    THtmlTokenizer t(html);
    // Needed here: comments, the doctype and the instruction would otherwise be skipped and leave
    // holes. Source gives the bytes as written, so "&amp;" comes back undecoded.
    t.SetShowAll(true);
    std::string rebuilt;
    while (t.Next()) rebuilt += t.Source();
    EXPECT_EQ(rebuilt, html);
}

}  // namespace
}  // namespace kes
