// The audit report: rows, shades and counts, the score in integers, well-formed pages in which
// every inserted text is escaped, and pictures that are real PNG files.
#include "reports/stats_report.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>

#include "foundation/language.h"
#include "foundation/project.h"
#include "reports/stats_report_text.h"
#include "support/test_paths.h"

namespace kes {
namespace {

// A page that inserts this text raw fails to parse at the bare ampersand, and one that escapes
// only the ampersand gains a script element. Both kinds of quotes are there as well.
const std::string kNasty = "<script>alert('x')</script> & \"q\"";

// Parses the page as XML (stricter than HTML: every element closed, every entity known) and
// answers an XPath string expression.
class XmlPage {
public:
    // Malformed input leaves doc_ null, which Ok() reports. The parser is barred from the network
    // and prints no messages of its own, so the caller's assertion is the only sign of a bad page.
    explicit XmlPage(const std::string& html) {
        doc_ = xmlReadMemory(html.data(), static_cast<int>(html.size()), "report.html", "UTF-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    ~XmlPage() {
        if (doc_) xmlFreeDoc(doc_);
    }
    bool Ok() const { return doc_ != nullptr; }
    // Whatever the expression yields is turned into text, so a count comes back as "8" and not as
    // a number. An expression that cannot be evaluated gives the same empty string as one that
    // matches nothing.
    std::string Eval(const std::string& expr) const {
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        // XPath 1.0 matches an unprefixed name only against elements in no namespace, so the XHTML
        // elements must be written h:tr, h:td and so on, and the prefix has to be registered
        // before evaluating.
        xmlXPathRegisterNs(ctx, BAD_CAST "h", BAD_CAST "http://www.w3.org/1999/xhtml");
        xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx);
        std::string out;
        if (r) {
            // The cast allocates a new string, which is released with xmlFree() once it has been
            // copied into out.
            xmlChar* s = xmlXPathCastToString(r);
            out = reinterpret_cast<const char*>(s);
            xmlFree(s);
            xmlXPathFreeObject(r);
        }
        xmlXPathFreeContext(ctx);
        return out;
    }

private:
    xmlDocPtr doc_ = nullptr;
};

class StatsReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ampersand in the host makes even the site's own name a text that needs escaping.
        project_.SetURL("https://www.a&b.example/");
        project_.Metrics.PagesHTMLPagesDone = 10;
        project_.Metrics.PagesDone = 12;
        project_.Metrics.PagesTotalPushed = 20;
        report_.Clear();
        report_.Project = &project_;
        report_.Links = 345;
        report_.Date = "2026-12-13";
    }
    // Declared before report_, which holds a pointer to it: members are destroyed in reverse
    // order, so the project outlives the report.
    TProject project_;
    TStatsReport report_;
};

TEST_F(StatsReportTest, ScoreIsComputedInIntegers) {
    struct Case {
        std::vector<std::pair<int, int>> rows;  // kind, weight
        std::string score;
    };
    // The expected scores follow 1 - (weights of the problem rows) / (5 x number of rows). Four
    // rows of kind 3 and one of kind 0 with weight 5 give 1 - 5/25, hence 80; the weights of the
    // kind 3 rows take nothing off. With no rows at all the score is 0, not 100.
    const std::vector<Case> cases = {
        {{}, "0/100"},
        {{{3, 3}, {3, 3}, {3, 3}, {3, 3}}, "100/100"},
        {{{3, 3}, {3, 3}, {3, 3}, {3, 3}, {0, 5}}, "80/100"},
        // 1 - 11/20 = 0.45, which in double precision is 44.999... percent.
        {{{0, 5}, {1, 3}, {1, 3}, {3, 3}}, "45/100"},
        // A row of no kind still counts as a row: 1 - 5/10.
        {{{0, 5}, {-1, 0}}, "50/100"},
    };
    for (const Case& c : cases) {
        report_.Clear();
        for (auto [kind, weight] : c.rows) report_.AddRow("r", kind, 1, weight);
        EXPECT_EQ(report_.ScoreText(), c.score);
    }
    // With no HTML pages done the score is "N/A" and not "0/100", while the numeric rate is 0. The
    // row itself is still stored, which is why DataRowCount() gives 1.
    project_.Metrics.PagesHTMLPagesDone = 0;
    report_.Clear();
    report_.AddRow("r", 0, 7, 5);
    EXPECT_EQ(report_.ScoreText(), "N/A");
    EXPECT_EQ(report_.RowsOfKind(0), 0);  // without crawled pages rows count nowhere
    EXPECT_EQ(report_.DataRowCount(), 1);
    EXPECT_EQ(report_.SuccessRate(), 0);
}

TEST_F(StatsReportTest, RowsShowTheirCountInTheirColumnWithAlternatingShades) {
    // Kinds 0, 1 and 2 put their count in cells 2, 3 and 4 of the row. The counts 7, 3, 4 and 9
    // all differ, so a value in the wrong row or column is noticed.
    report_.AddRow("before", 2, 7, 1);
    report_.AddSection("Images");
    report_.AddRow("broken", 0, 3, 5);
    report_.AddRow("no alt", 1, 4, 3);
    report_.AddRow("fine", 3, 9, 3);
    const std::string html = report_.GenerateHTMLReport(rpmScreen);
    XmlPage page(html);
    ASSERT_TRUE(page.Ok());
    // Finds a row by the exact text of its first cell. The name is pasted between single quotes,
    // so it must not contain an apostrophe itself.
    auto cls = [&](const std::string& name, const std::string& cell) {
        return page.Eval("string(//h:tr[h:td[1]='" + name + "']/h:td[" + cell + "]/@class)");
    };
    auto txt = [&](const std::string& name, const std::string& cell) {
        return page.Eval("string(//h:tr[h:td[1]='" + name + "']/h:td[" + cell + "])");
    };
    EXPECT_EQ(cls("before", "1"), "cell_name cell_nc2");  // before any section: shade 2
    EXPECT_EQ(txt("before", "4"), "7");
    // A section starts the shades again at 1, so its three rows run 1, 2, 1 whatever came before
    // it.
    EXPECT_EQ(cls("broken", "1"), "cell_name cell_nc1");
    EXPECT_EQ(txt("broken", "2"), "3");
    EXPECT_EQ(cls("no alt", "1"), "cell_name cell_nc2");
    EXPECT_EQ(txt("no alt", "3"), "4");
    EXPECT_EQ(cls("fine", "1"), "cell_name cell_nc1");
    // A row of kind 3 shows zeros and not its 9. Joining the three cells also catches an empty
    // one, which would make the string shorter.
    EXPECT_EQ(txt("fine", "2") + txt("fine", "3") + txt("fine", "4"), "000");
    EXPECT_EQ(page.Eval("count(//h:tr[h:td[1]='fine']/h:td[5]/h:img)"), "0");
    EXPECT_EQ(page.Eval("count(//h:tr[h:td[1]='broken']/h:td[5]/h:img)"), "1");
    // Severity cells count rows; the all-errors line sums the problem rows' values.
    EXPECT_NE(page.Eval("string(//h:td[@class='tdsum sumerror'])").find("1"), std::string::npos);
    // 7 + 3 + 4 = 14; the 9 of the "fine" row is left out. The label is matched by its message
    // key, as this test loads no language files.
    EXPECT_EQ(page.Eval("string(//h:tr[contains(h:td[1], 'nameAllErrors')]/h:td[2])"), "14");
    EXPECT_EQ(page.Eval("count(//h:img[starts-with(@src, 'data:image/png;base64,')])"), "8");
    EXPECT_EQ(html.find("<link"), std::string::npos);  // nothing loaded from outside
}

TEST_F(StatsReportTest, EveryPageIsWellFormedAndEscapesInsertedTexts) {
    report_.AddSection(kNasty);
    report_.AddRow(kNasty, 0, 1, 5);
    report_.WhiteLabel = {kNasty, kNasty, kNasty, kNasty};
    report_.Logo = report_.DefaultLogoPNG();
    report_.UpdateLogo();
    // The order matters to the checks after the loop, which pick the report, the front page and
    // the footer by the indexes 0, 1 and 4.
    const std::string pages[] = {
        report_.GenerateHTMLReport(rpmPDF),       report_.GenerateHTMLReportFrontPage(kNasty),
        report_.GenerateHTMLReportLastPage(),     report_.GenerateHTMLReportHeader(),
        report_.GenerateHTMLReportFooter(3, 5),   report_.GenerateHTMLReport(rpmView),
        report_.GenerateHTMLReport(rpmViewNarrow)};
    for (const std::string& html : pages) {
        XmlPage page(html);
        ASSERT_TRUE(page.Ok()) << html.substr(0, 400);
        EXPECT_EQ(page.Eval("count(//h:script)"), "0");
        // Parsing decodes entities once, so the original text is found whole only if it was
        // escaped exactly once; escaping twice would leave entity names in the text.
        EXPECT_NE(page.Eval("string(/)").find(kNasty), std::string::npos);
    }
    EXPECT_NE(XmlPage(pages[0]).Eval("string(/)").find("a&b.example"), std::string::npos);
    EXPECT_NE(XmlPage(pages[4]).Eval("string(/)").find("3/5"), std::string::npos);
    EXPECT_EQ(XmlPage(pages[1]).Eval("count(//h:img[@width='400'])"), "1");
}

// The summary writes its figures grouped as the rest of the window does, each with its word in the
// form the number takes in the user's language, and the issue counts grouped too.
TEST_F(StatsReportTest, SummaryFiguresAreGroupedWithWordsInTheirNumbersForm) {
    // A failed ASSERT returns from the test at once, so the language state is reset by a
    // destructor. Left loaded, it would change the labels that other tests look up by message key.
    struct Restore {
        ~Restore() { ResetLanguageState(); }
    } restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    project_.Metrics.PagesTotalPushed = 129940;
    project_.Metrics.PagesDone = 21;
    project_.Metrics.PagesHTMLPagesDone = 19825;
    // found comes from PagesTotalPushed, analyzed from PagesDone and pages from
    // PagesHTMLPagesDone. The count 21 separates the languages: English takes the plural, while
    // Russian takes the singular for a number ending in 1 but not in 11.
    struct Case {
        const char* lang;
        const char* found;
        const char* analyzed;
        const char* pages;
        const char* links;
        const char* broken;
    } cases[] = {
        {"en", "129,940 URLs", "21 URLs", "19,825 Pages", "1 link", "12,345"},
        {"ru", "129 940 URL-адресов", "21 URL-адрес", "19 825 Страниц", "1 ссылка", "12 345"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.lang);
        // Filled anew in the language on show, as the dashboard does.
        report_.Clear();
        report_.Project = &project_;
        report_.Links = 1;
        report_.AddRow("broken", 0, 12345, 5);
        XmlPage page(report_.GenerateHTMLReport(rpmPDF));
        ASSERT_TRUE(page.Ok());
        // XPath counts table rows from 1, and the figure stands in the second cell of its row.
        auto summary = [&](int row) {
            return page.Eval("string(//h:table[@class='sum_tbl']//h:tr[" + std::to_string(row) +
                             "]/h:td[2])");
        };
        EXPECT_EQ(summary(3), c.found) << c.lang;
        EXPECT_EQ(summary(4), c.analyzed) << c.lang;
        EXPECT_EQ(summary(5), c.pages) << c.lang;
        EXPECT_EQ(summary(6), c.links) << c.lang;
        EXPECT_EQ(summary(7), c.broken) << c.lang;
        EXPECT_EQ(page.Eval("string(//h:tr[h:td[1]='broken']/h:td[2])"), c.broken) << c.lang;
    }
}

TEST_F(StatsReportTest, TheSiteRowNamesThePortOfASiteOnItsOwnPort) {
    for (const auto& [url, shown] : {std::pair{"http://127.0.0.1:8081/", "127.0.0.1:8081"},
                                     std::pair{"https://www.site.test:443/", "site.test"}}) {
        project_.SetURL(url);
        XmlPage page(report_.GenerateHTMLReport(rpmPDF));
        ASSERT_TRUE(page.Ok());
        EXPECT_EQ(page.Eval("string(//h:tr[h:td[1]='URL:']/h:td[2])"), shown) << url;
    }
}

TEST_F(StatsReportTest, WithoutProjectNothingAndPicturesArePNG) {
    report_.Project = nullptr;
    EXPECT_EQ(report_.GenerateHTMLReport(rpmScreen), "");
    TPlainReportPainter p;
    // The pie with four zeros has no total to divide by, yet must still come out as a complete
    // picture.
    for (const std::string& png : {p.GaugePNG(0.5), p.PiePNG({1, 2, 3, 4}), p.PiePNG({0, 0, 0, 0}),
                                   p.IconPNG(TReportIcon::BigRed), p.LogoPNG()}) {
        // This has to stop the test first: for a string under 8 bytes, size() - 8 below would wrap
        // round and substr() would throw.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // A PNG ends with the IEND chunk, whose four type bytes are followed by a four-byte
        // checksum, so the name starts 8 bytes before the end.
        EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    }
}

TEST(StatsReportText, EscapeAndBase64) {
    // The control character is dropped, since XML 1.0 has no way to write it, not even as a
    // character reference.
    EXPECT_EQ(HtmlEscape("a<b>&\"'\x01"), "a&lt;b&gt;&amp;&quot;&#39;");
    EXPECT_EQ(Base64Encode(""), "");
    // One byte left over gives two padding signs, two bytes give one, and a length divisible by
    // three gives none.
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
}

}  // namespace
}  // namespace kes
