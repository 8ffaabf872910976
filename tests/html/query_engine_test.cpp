/*
 * Runs CSS, XPath and template rules against HTML pages and compares the JSON answers with fixed
 * values. Valid rules mostly go through Query, which reports a failed run and parses the answer,
 * and Trimmed, which flattens it to strings for comparison. Refused rules are checked twice, by
 * the validity function and by a real run, so that the two cannot disagree. The last tests feed
 * damaged, very deep and very large pages to pin down where work is stopped or an answer is cut.
 * Documents are built inside the tests, so no page is shared between them.
 */
#include "html/query_engine.h"

#include <gtest/gtest.h>
#include <libexslt/exslt.h>
#include <libxml/xpathInternals.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "html/css_to_xpath.h"
#include "html/xpath1_functions.h"
#include "support/test_paths.h"

namespace kes {
namespace {

// Opened in binary so the page's bytes arrive unchanged. The stream is not checked: a file that
// cannot be opened gives an empty string, and the tests then fail on their expected values.
std::string Catalog() {
    std::ifstream in(test::TestDataDir() + "/scraping/catalog.html", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The answer as a JSON value; fails the test when the query did not run.
nlohmann::json Query(THtmlQueryDocument& doc, const std::string& q, TQueryKind kind,
                     TExtractKind ex = TExtractKind::TextContent, const std::string& attr = "") {
    // ProcessQuery takes the attribute name before the kind, while this helper takes it last so
    // that it can default to empty. An empty name means no attribute is asked for.
    TQueryAnswer a = ProcessQuery(doc, q, attr, kind, ex);
    EXPECT_TRUE(a.Ok) << q << ": " << a.Error;
    // A failed run gives JSON null, which iterates as empty. Trimmed then returns an empty list,
    // which could equal an expected {}; the EXPECT above is what makes such a case fail.
    return a.Ok ? nlohmann::json::parse(a.Json) : nlohmann::json();
}

// Flattens an answer for comparison: strings lose spaces, tabs and line breaks at both ends, and
// other values become their JSON text, so 3 becomes "3". The type is lost here, so tests about
// types compare the JSON itself.
std::vector<std::string> Trimmed(const nlohmann::json& arr) {
    std::vector<std::string> out;
    for (auto& v : arr) {
        std::string s = v.is_string() ? v.get<std::string>() : v.dump();
        size_t b = s.find_first_not_of(" \n\t"), e = s.find_last_not_of(" \n\t");
        // A blank string has no first non-blank character and would make substr throw, so it
        // becomes "". For " \nTeas ", b is 2 and e is 5, which gives substr(2, 4).
        out.push_back(b == std::string::npos ? "" : s.substr(b, e - b + 1));
    }
    return out;
}

using V = std::vector<std::string>;

TEST(QueryEngine, XPathExtractsTextOuterInnerAndAttribute) {
    THtmlQueryDocument doc(Catalog());
    EXPECT_EQ(Trimmed(Query(doc, "//li/a", TQueryKind::XPath)),
              (V{"Green tea", "Black tea", "Maté \"Yerba\""}));
    EXPECT_EQ(Trimmed(Query(doc, "//li[1]/a", TQueryKind::XPath, TExtractKind::OuterHTML)),
              (V{"<a href=\"/tea/green\">Green <b>tea</b></a>"}));
    EXPECT_EQ(Trimmed(Query(doc, "//li[1]/a", TQueryKind::XPath, TExtractKind::InnerHTML)),
              (V{"Green <b>tea</b>"}));
    // A non-empty attribute name takes the place of the text, and its case does not matter: HREF
    // finds href.
    EXPECT_EQ(Trimmed(Query(doc, "//li/a", TQueryKind::XPath, TExtractKind::TextContent, "HREF")),
              (V{"/tea/green", "/tea/black", "/tea/mate"}));
    // Elements without the attribute give nothing; attribute nodes give their value.
    EXPECT_EQ(Trimmed(Query(doc, "//li | //h1", TQueryKind::XPath, TExtractKind::TextContent, "data-sku")),
              (V{"T-1", "T-2", "T-3"}));
    EXPECT_EQ(Trimmed(Query(doc, "//meta[@name='description']/@content", TQueryKind::XPath)),
              (V{"Tea & coffee"}));
    // The whole document as the node found.
    EXPECT_EQ(Query(doc, "/", TQueryKind::XPath).size(), 1u);
}

// A scalar result comes as an array of one value. The comparison is made on JSON values, so 3 and
// 3.0 are equal but the string "3" is not.
TEST(QueryEngine, XPathScalarsAndExsltGiveTypedJsonValues) {
    THtmlQueryDocument doc(Catalog());
    EXPECT_EQ(Query(doc, "count(//li)", TQueryKind::XPath), nlohmann::json::parse("[3]"));
    // The prices 4.50, 3.20 and 6.00 add up to 13.7, a number without the page's trailing zero.
    EXPECT_EQ(Query(doc, "sum(//span[@class='price'])", TQueryKind::XPath), nlohmann::json::parse("[13.7]"));
    EXPECT_EQ(Query(doc, "boolean(//h1)", TQueryKind::XPath), nlohmann::json::parse("[true]"));
    EXPECT_EQ(Query(doc, "string(//title)", TQueryKind::XPath),
              nlohmann::json::parse("[\"Catalog — Kestrova test shop\"]"));
    EXPECT_EQ(Query(doc, "number('x')", TQueryKind::XPath), nlohmann::json::array());  // NaN gives nothing
    EXPECT_EQ(Query(doc, "math:max(//span[@class='price'])", TQueryKind::XPath),
              nlohmann::json::parse("[6]"));
    EXPECT_EQ(Query(doc, "str:concat(//li/@data-sku)", TQueryKind::XPath),
              nlohmann::json::parse(R"(["T-1T-2T-3"])"));
    // Three items carry two different class values, "item" and "item sale".
    EXPECT_EQ(Query(doc, "set:distinct(//li/@class)", TQueryKind::XPath).size(), 2u);
}

TEST(QueryEngine, QuotesAndUtf8AreCarriedThroughTheJsonText) {
    THtmlQueryDocument doc("<p>say \"hi\" \\ back</p><p>Привет, мир</p>");
    TQueryAnswer a = ProcessQuery(doc, "//p", "", TQueryKind::XPath, TExtractKind::TextContent);
    ASSERT_TRUE(a.Ok);
    EXPECT_NE(a.Json.find("Привет"), std::string::npos);  // UTF-8, not \u escapes
    EXPECT_EQ(nlohmann::json::parse(a.Json),
              nlohmann::json::parse(R"(["say \"hi\" \\ back","Привет, мир"])"));
}

// The engine is chosen from the query's text: a call to a function libxml2 and EXSLT lack, or
// a core function with an argument count XPath 1.0 does not allow, goes to the newer engine
// even though libxml2 compiles it and a page without the elements would run it.
TEST(QueryEngine, XPath1PathTakesOnlyFunctionsItHas) {
    // No document is needed, since the queries are not run: the context serves as the table of
    // known functions and prefixes. Just str and math are added to it, so the fn prefix stays
    // unknown.
    xmlXPathContextPtr ctx = xmlXPathNewContext(nullptr);
    ASSERT_TRUE(ctx);
    exsltStrXpathCtxtRegister(ctx, BAD_CAST "str");
    exsltMathXpathCtxtRegister(ctx, BAD_CAST "math");
    struct Case {
        const char* query;
        const char* unknown;  // null: runs on XPath 1.0
    };
    // Refused cases include wrong argument counts, such as round with two and substring with one.
    // Accepted cases hold things that merely look like calls: "matches(x)" inside a string,
    // elements named matches or lower-case, node tests such as text(), and operators before a
    // parenthesis. A space between a name and its parenthesis still makes a call.
    const Case cases[] = {
        {"//h2[matches(., '^Chapter')]", "matches()"},
        {"string(//img[ends-with(@src, '.png')]/@src)", "ends-with()"},
        {"//span[lower-case(@class) = 'tag']", "lower-case()"},
        {"//a[ string-join ( @x , ',' ) ]", "string-join()"},
        {"round(//p, 2)", "round()"},
        {"substring(//p)", "substring()"},
        {"fn:count(//a)", "fn:count()"},
        {"//a[contains(@href, 'x') and not(@rel)]", nullptr},
        {"count(//text()) div 2 * 3 mod 4", nullptr},
        {"//div[@class = 'a' or text() = 'matches(x)']", nullptr},
        {"//matches | //lower-case/child::node() | //processing-instruction('x')", nullptr},
        {"str:padding(3, '-')[math:max(//p)]", nullptr},
        {"str:tokenize(//p, ' ')", "str:tokenize()"},  // needs XSLT, not in plain XPath
        {"substring(//p, 1, 2) | //*[local-name() = concat('a', 'b', 'c')]", nullptr},
        {"//a[position() = last()]/ancestor-or-self::*[name()]", nullptr},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(XPathCallsKnown(c.query, ctx, &reason), c.unknown == nullptr)
            << c.query << " -> " << reason;
        if (c.unknown) {
            EXPECT_NE(reason.find(c.unknown), std::string::npos) << c.query << " -> " << reason;
        }
    }
    // Freed by hand; the loop uses EXPECT and not ASSERT, so a failing case does not return early
    // and skip this.
    xmlXPathFreeContext(ctx);
    // Two calls, concat and substring: the parenthesis and comma inside the quoted '(,)' do not
    // count. The outer call comes first, and the comma within substring is not one of its own,
    // which leaves concat three arguments.
    EXPECT_EQ(XPathFunctionCalls("concat(a, substring(b, 1), '(,)')").size(), 2u);
    EXPECT_EQ(XPathFunctionCalls("concat(a, substring(b, 1), '(,)')")[0].Arguments, 3);
}

TEST(QueryEngine, InvalidQueriesAreRefusedWithAReason) {
    struct Case {
        const char* query;
        TQueryKind kind;
        const char* reasonPart;
    };
    // The cases expecting an XPST code need the Java engine installed; without it the reason names
    // the missing packages instead.
    const Case cases[] = {
        {"", TQueryKind::XPath, "empty"},
        // Beyond XPath 1.0, the XPath 3.1 engine gives the reason.
        {"//div[", TQueryKind::XPath, "XPST0003"},
        {"nosuchfunction(//a)", TQueryKind::XPath, "XPST0017"},
        {"//a[@href=$x]", TQueryKind::XPath, "XPST0008"},
        {"div >", TQueryKind::CssPath, "CSS"},
        {"a::before", TQueryKind::CssPath, "pseudo-element"},
        {"*:first-of-type", TQueryKind::CssPath, "element name"},
        {"li:nth-child(x)", TQueryKind::CssPath, "nth-child"},
        {"svg|rect", TQueryKind::CssPath, "namespace"},
        {"a[href", TQueryKind::CssPath, "attribute"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(IsQueryValid(c.query, c.kind, &reason)) << c.query;
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << c.query << " -> " << reason;
        THtmlQueryDocument doc("<a href='x'>x</a>");
        EXPECT_FALSE(ProcessQuery(doc, c.query, "", c.kind, TExtractKind::TextContent).Ok) << c.query;
    }
    EXPECT_TRUE(IsQueryValid("//a/@href", TQueryKind::XPath));
    // A rule of the XQuery kind may be written as a plain path.
    EXPECT_TRUE(IsQueryValid("//li[position() < 3]/a", TQueryKind::XQuery));
    EXPECT_TRUE(IsQueryValid("ul.items > li:nth-child(2n+1) a[href^='/tea']", TQueryKind::CssPath));
}

TEST(QueryEngine, CssSelectorsLevel3) {
    THtmlQueryDocument doc(Catalog());
    struct Case {
        const char* css;
        V want;
    };
    // Worked cases: -n+2 gives 2 and 1 for n = 0 and 1, so the first two items match; 2n+1 gives 1
    // and 3, the same as odd. An expected {""} means an element was found without text, while {}
    // means nothing matched. a:hover is accepted but matches nothing, as a stored page has no
    // pointer over it. LI and A show that element names ignore case.
    const Case cases[] = {
        {"h1", {"Teas"}},
        {"#top", {"Teas"}},
        {"LI.sale > A", {"Black tea"}},
        {".items.main .price", {"4.50", "3.20", "6.00"}},
        {"li:first-child a, li:last-child a", {"Green tea", "Maté \"Yerba\""}},
        {"li:nth-child(2n+1) .price", {"4.50", "6.00"}},
        {"li:nth-child(odd) .price", {"4.50", "6.00"}},
        {"li:nth-child(-n+2) .price", {"4.50", "3.20"}},
        {"li:nth-last-child(1) .price", {"6.00"}},
        {"li:nth-of-type(2) a", {"Black tea"}},
        {"li:not(.sale) > a", {"Green tea", "Maté \"Yerba\""}},
        {"li + li .price", {"3.20", "6.00"}},
        {"h1 ~ p", {"Price: 12 EUR incl. tax", "Ships in 2 daysFree over 30"}},
        {"a[href$='mate']", {"Maté \"Yerba\""}},
        {"a[href*=\"black\"]", {"Black tea"}},
        {"li[data-sku|='T'] b", {"tea"}},
        {"ul[class~=main] > li:only-of-type", {}},
        {"html:root > head > title", {"Catalog — Kestrova test shop"}},
        {"div:empty", {""}},
        {"input:disabled, input:checked", {"", ""}},
        {":lang(en) h1", {"Teas"}},
        {"a:hover", {}},
        {"li[data-sku='T-2'] a", {"Black tea"}},
        {"p:first-of-type", {"Price: 12 EUR incl. tax"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Trimmed(Query(doc, c.css, TQueryKind::CssPath)), c.want) << c.css;
    EXPECT_EQ(Trimmed(Query(doc, "li > a", TQueryKind::CssPath, TExtractKind::TextContent, "href")),
              (V{"/tea/green", "/tea/black", "/tea/mate"}));
    EXPECT_EQ(Trimmed(Query(doc, "li.sale", TQueryKind::CssPath, TExtractKind::InnerHTML)),
              (V{"<a href=\"/tea/black\">Black tea</a> <span class=\"price\">3.20</span>"}));
}

// XPath 1.0 strings have no escape character, so the quote is picked by what the text holds. Text
// with both kinds has to be split at the single quote and joined by concat.
TEST(QueryEngine, XPathLiteralQuotesAnyText) {
    EXPECT_EQ(XPathLiteral("a"), "'a'");
    EXPECT_EQ(XPathLiteral("it's"), "\"it's\"");
    EXPECT_EQ(XPathLiteral("a'b\"c"), "concat('a',\"'\",'b\"c')");
    // The parser turns &quot; into a double quote, so the attribute holds a'b"c. The selector
    // writes that quote with a CSS backslash, which must be undone before the XPath literal is
    // built.
    THtmlQueryDocument doc("<p title=\"a'b&quot;c\">x</p>");
    EXPECT_EQ(Trimmed(Query(doc, "p[title=\"a'b\\\"c\"]", TQueryKind::CssPath)), (V{"x"}));
}

TEST(QueryEngine, TemplatesTakeRecordsInOrder) {
    THtmlQueryDocument doc(Catalog());
    // Bound to the catalog page; the table further down therefore calls ProcessTemplate itself.
    auto run = [&](const std::string& t, TExtractKind ex = TExtractKind::TextContent) {
        TQueryAnswer a = ProcessTemplate(doc, t, ex);
        EXPECT_TRUE(a.Ok) << t << ": " << a.Error;
        return a.Ok ? Trimmed(nlohmann::json::parse(a.Json)) : V{};
    };
    // Values come as one flat list without their names: three records of three fields give nine
    // strings. The template's class "item" also fits the "item sale" entry, since extra classes on
    // the page do no harm.
    EXPECT_EQ(run("<li class=\"item\"><a href=\"{link}\">{name}</a><span class=price>{price}</span></li>"),
              (V{"/tea/green", "Green tea", "4.50", "/tea/black", "Black tea", "3.20", "/tea/mate",
                 "Maté \"Yerba\"", "6.00"}));
    // Literal attribute values filter; classes compare as a set.
    EXPECT_EQ(run("<li class='sale item'><span>{p}</span></li>"), (V{"3.20"}));
    // Literal text inside an attribute is stripped, so T-1 gives "1". The other two items have no
    // b element and give nothing at all, not a partial record. The b sits inside the link, so a
    // template's child may match deeper than a direct child.
    EXPECT_EQ(run("<li data-sku=\"T-{n}\"><b>{b}</b></li>"), (V{"1", "tea"}));
    // Text around a placeholder.
    EXPECT_EQ(run("<p>Price: {amount} EUR</p>"), (V{"12"}));
    // Sibling records: h1 then the list's first link.
    EXPECT_EQ(run("<h1>{title}</h1><a>{first}</a>"), (V{"Teas", "Green tea"}));
    EXPECT_EQ(run("<li class=sale>{x}</li>", TExtractKind::InnerHTML),
              (V{"<a href=\"/tea/black\">Black tea</a> <span class=\"price\">3.20</span>"}));
    EXPECT_EQ(run("<h1>{x}</h1>", TExtractKind::OuterHTML), (V{"<h1 id=\"top\">Teas</h1>"}));
    // Table rows: the header row has no cells of the template's kind and is passed over.
    THtmlQueryDocument table(
        "<table><tr><th>Name</th><th>Price</th></tr><tr><td>A</td><td>1</td></tr>"
        "<tr><td>B</td><td>2</td></tr></table>");
    TQueryAnswer rows =
        ProcessTemplate(table, "<tr><td>{name}</td><td>{price}</td></tr>", TExtractKind::TextContent);
    ASSERT_TRUE(rows.Ok) << rows.Error;
    EXPECT_EQ(Trimmed(nlohmann::json::parse(rows.Json)), (V{"A", "1", "B", "2"}));
    // Nothing matches: an empty array, not an error.
    EXPECT_EQ(run("<table><td>{x}</td></table>"), V{});
    // Text after the placeholder must match too: "Price: 12 EUR incl. tax" fits EUR above, with
    // the rest ignored, but not USD.
    EXPECT_EQ(run("<p>Price: {amount} USD</p>"), V{});
}

TEST(QueryEngine, InvalidTemplatesAreRefusedWithAReason) {
    // Each pair is a template and a part of the reason expected for it. Two adjacent placeholders
    // are refused because nothing would tell where the first value ends.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty"},
        {"plain text {x}", "outside an element"},
        {"<div>{x}", "not closed"},
        {"<div><span>{x}</div></span>", "closes"},
        {"<div>no placeholder</div>", "no {placeholder}"},
        {"<div>{}</div>", "without a name"},
        {"<div>{a}{b}</div>", "text between"},
        {"<div>{x</div>", "not closed with '}'"},
        {"<div>x}</div>", "'}' without '{'"},
        {"<div class=\"a>{x}</div>", "not closed"},
    };
    for (auto& [t, part] : cases) {
        std::string reason;
        EXPECT_FALSE(IsTemplateValid(t, &reason)) << t;
        EXPECT_NE(reason.find(part), std::string::npos) << t << " -> " << reason;
        // The page has a div, so a refusal comes from the template and not from a page without a
        // match.
        THtmlQueryDocument doc("<div>x</div>");
        EXPECT_FALSE(ProcessTemplate(doc, t, TExtractKind::TextContent).Ok) << t;
    }
    // img and br need no closing tag.
    EXPECT_TRUE(IsTemplateValid("<div><img src=\"{src}\"><br/><p>{x}</p></div>"));
}

TEST(QueryEngine, BrokenPagesNeverCrash) {
    // The binary page starts with a zero byte, so it needs an explicit length: built from the
    // pointer alone it would be empty. Change the length together with the literal.
    const std::string pages[] = {
        "",
        "<div><p>unclosed <b>bold <i>both</div> tail",
        std::string("\x00\xff\xfe<p>bin\x01ary</p>\x80", 18),
        "<<<>>></ ><a href=>x</a><!-- open comment",
        "<table><tr><td>a<td>b</table></tr>",
    };
    for (const auto& html : pages) {
        THtmlQueryDocument doc(html);
        // Just Ok is checked, because what is found depends on how the parser repairs the page.
        // Finding nothing, as on the empty page, is still a success.
        EXPECT_TRUE(ProcessQuery(doc, "//td | //p | //a", "", TQueryKind::XPath, TExtractKind::OuterHTML).Ok);
        EXPECT_TRUE(ProcessQuery(doc, "td, p", "", TQueryKind::CssPath, TExtractKind::InnerHTML).Ok);
        EXPECT_TRUE(ProcessTemplate(doc, "<td>{x}</td>", TExtractKind::TextContent).Ok);
    }
    THtmlQueryDocument doc("<table><tr><td>a<td>b</table>");
    EXPECT_EQ(Trimmed(Query(doc, "//td", TQueryKind::XPath)), (V{"a", "b"}));
}

TEST(QueryEngine, HeavyWorkStopsWithinBounds) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    deep += "x";
    THtmlQueryDocument deepDoc(deep);
    // Read only to the parser's depth: a query says so instead of answering from part of it.
    TQueryAnswer d = ProcessQuery(deepDoc, "//div", "", TQueryKind::XPath, TExtractKind::OuterHTML);
    EXPECT_FALSE(d.Ok);
    EXPECT_NE(d.Error.find("nested more than 255 levels"), std::string::npos) << d.Error;
    // A template does not refuse the page cut at the parser's depth, as a query does.
    EXPECT_TRUE(ProcessTemplate(deepDoc, "<div>{x}</div>", TExtractKind::InnerHTML).Ok);

    std::string chains;
    // 250 levels stay below the parser's 255, so the page is read whole. Looking for a span below
    // every div visits 249 + 248 + ... + 0 = 31,125 elements in a chain, over six million in 200
    // chains.
    for (int c = 0; c < 200; ++c) {
        for (int i = 0; i < 250; ++i) chains += "<div>";
        for (int i = 0; i < 250; ++i) chains += "</div>";
    }
    THtmlQueryDocument chainDoc(chains);
    // A template whose inner part never matches walks every subtree: it stops on its budget.
    TQueryAnswer t = ProcessTemplate(chainDoc, "<div><span>{x}</span></div>", TExtractKind::TextContent);
    EXPECT_FALSE(t.Ok);
    EXPECT_NE(t.Error.find("stopped"), std::string::npos);

    // Outer HTML of every element of a nested page repeats the page: the answer is cut at
    // 64 MB, the value that crosses it kept up to the bound, and says so.
    std::string nested;
    // Each level adds 11 bytes of tags around 300,000 characters, so the 250 values would need
    // about 75 MB. The bound of 67,108,864 bytes is crossed at about the 223rd value, hence the
    // range of 200 to 250 below.
    for (int i = 0; i < 250; ++i) nested += "<div>";
    nested += std::string(300000, 'x');
    THtmlQueryDocument nestedDoc(nested);
    TQueryAnswer big = ProcessQuery(nestedDoc, "//div", "", TQueryKind::XPath, TExtractKind::OuterHTML);
    ASSERT_TRUE(big.Ok) << big.Error;
    EXPECT_TRUE(big.Cut);
    {
        const auto values = nlohmann::json::parse(big.Json);
        size_t bytes = 0;
        // Sizes are taken after parsing, so the bound is on the values' own bytes and not on the
        // JSON text with its quotes and commas.
        for (const auto& v : values) bytes += v.get_ref<const std::string&>().size();
        EXPECT_EQ(bytes, size_t{64} << 20);
        EXPECT_GT(values.size(), 200u);
        EXPECT_LT(values.size(), 250u);
        // In document order: the outermost element first.
        EXPECT_EQ(values[0].get<std::string>().rfind("<div>", 0), 0u);
        EXPECT_GT(values[0].get<std::string>().size(), values[1].get<std::string>().size());
    }
    // A single value of about 300 KB from the same page is not cut: the mark belongs to the
    // answer, not to the document.
    TQueryAnswer one = ProcessQuery(nestedDoc, "(//div)[1]", "", TQueryKind::XPath, TExtractKind::OuterHTML);
    EXPECT_TRUE(one.Ok);
    EXPECT_FALSE(one.Cut);

    std::string wide = "<ul>";
    for (int i = 0; i < 20000; ++i) wide += "<li>x</li>";
    THtmlQueryDocument wideDoc(wide);
    // The predicate counts the whole page again for each of over 20,000 elements, at least 400
    // million visits. It has to end in an error with a reason; the wording is left open.
    TQueryAnswer q = ProcessQuery(wideDoc, "//*[count(//*) > count(preceding::*)]", "", TQueryKind::XPath,
                                  TExtractKind::TextContent);
    EXPECT_FALSE(q.Ok);
    EXPECT_FALSE(q.Error.empty());
}

}  // namespace
}  // namespace kes
