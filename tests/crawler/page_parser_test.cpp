/*
 * Runs TPageParser against a local fixture server and checks the record, the link list and the
 * parser's own state after a Parse. A test registers routes on the server, then fetches through
 * the fixture, which builds one parser on first use and keeps it for the rest of the test.
 * Extraction comes first, then malformed markup, redirects, transfer failures, the limit on
 * parallel fetches and the video lookup. The plain TEST cases at the end call URL, date, refresh,
 * digest and decoding functions directly, without the fixture.
 */
#include "crawler/page_parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "crawler/page_text.h"
#include "foundation/config.h"
#include "foundation/content_type.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "support/fixture_server.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

// Builds an answer for cases that need another status, type or a delay. The delay keeps a request
// open, which the time-out and parallel-fetch tests depend on.
test::FixtureResponse Response(int status, std::string body,
                               std::string contentType = "text/html; charset=utf-8",
                               std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    test::FixtureResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    r.delay = delay;
    return r;
}

// Holds the server, model, settings, parser and link list that one test works with. The parser
// keeps raw pointers into the model and to the link list, so both have to outlive its use.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        TPageModel::Options o;
        o.startMetaDataPusher = false;
        model_ = std::make_unique<TProjectData>(o);
        // The domain decides what counts as internal. Pages are asked for under site.test, so they
        // belong to the project until a test sets another domain, as ExternalRedirects does.
        model_->SetCurrentProjectDomain("site.test", false);
        model_->ProjectRootURL = "http://site.test/";
        SetCurrentProjectMode(pmRegular);
        cfg_ = std::make_shared<TConfig>();
        // Five hops are enough for the three-step loop below to end by itself; tests about the
        // limit set a smaller value before they fetch.
        cfg_->SetMaxRedirects(5);
    }
    void TearDown() override {
        // The parser goes first because its ProjectRootURL points at a member of the model.
        parser_.reset();
        model_.reset();
    }

    // Created on first use, so a test can change cfg_ before the parser exists. Later calls return
    // the same object, which is why Parser().Title and the other results can be read after a
    // fetch.
    TPageParser& Parser() {
        if (!parser_) {
            parser_ = std::make_unique<TPageParser>(cookNone, "", cfg_);
            parser_->SetProjectURL("http://site.test/", pmRegular);
            parser_->ProjectRootURL = &model_->ProjectRootURL;
            parser_->Links = &links_;
        }
        return *parser_;
    }
    // Empties the link list before parsing, so indexes such as links_[4] refer to this page's
    // links. Tests that call Parse directly clear the list themselves where they need to.
    std::unique_ptr<TURIItem> Get(const std::string& path, const std::string& host = "site.test") {
        links_.Clear();
        return Parser().Parse(srv_.siteUrl(path, host));
    }
    // Serves the page at path and parses it; the record stays alive in page_.
    TURIHTML& Page(const std::string& html, const std::string& path = "/p",
                   const std::string& ct = "text/html; charset=utf-8") {
        srv_.page(path, html, ct);
        item_ = Get(path);
        // A fatal assertion cannot be used in a function that returns a value, so a wrong record
        // type is reported with EXPECT and a shared empty page is returned. The test then goes on
        // to fail its checks instead of reading through a null pointer.
        auto* page = dynamic_cast<TURIHTML*>(item_.get());
        EXPECT_NE(page, nullptr) << html;
        static TURIHTML empty;
        return page ? *page : empty;
    }
    // Keeps the order of the list, so callers can compare whole vectors and not just the set of
    // URLs.
    std::vector<std::string> LinkURLs(TLinkType type) const {
        std::vector<std::string> r;
        for (const auto& l : links_.Items())
            if (l.LinkType == type) r.push_back(l.URL);
        return r;
    }

    test::FixtureServer srv_;
    std::unique_ptr<TProjectData> model_;
    std::shared_ptr<TConfig> cfg_;
    std::unique_ptr<TPageParser> parser_;
    TParsedLinkList links_;
    // Owns the latest record. A reference from Page() or a pointer cast from item_ ends with the
    // next assignment, so it must be taken again after another fetch.
    std::unique_ptr<TURIItem> item_;
};

// ---------------------------------------------------------------- extraction

struct TBitCase {
    const char* Name;
    const char* Html;
    // Bits that have to be set. A bit that is in neither Set nor Clear is not checked: the "svg
    // title only" page also lacks a description, but its case says nothing about that.
    std::uint64_t Set;
    std::uint64_t Clear;
};

class ExtractionBits : public ParserTest, public ::testing::WithParamInterface<TBitCase> {};

TEST_P(ExtractionBits, IssueBitsOfThePage) {
    const TBitCase& c = GetParam();
    TURIHTML& p = Page(c.Html);
    // Walks the 64 bits one by one, so a failure names the exact bit and not the whole mask. The
    // shift pushes the last bit out and leaves 0, which ends the loop.
    for (std::uint64_t bit = 1; bit; bit <<= 1) {
        if (c.Set & bit) {
            EXPECT_TRUE(p.IsSetOnPageErrorFlag(bit)) << c.Name << " bit " << std::hex << bit;
        }
        if (c.Clear & bit) {
            EXPECT_FALSE(p.IsSetOnPageErrorFlag(bit)) << c.Name << " bit " << std::hex << bit;
        }
    }
}

// Page() serves these at /p, which is what makes "url=/p" a refresh to itself and "/p#top" a self
// link. A refresh without a URL still counts as MetaRefresh. A title inside svg is not the page's
// title, a blank h1 counts as none, and TitleIsH1 is raised by a match with the second h1 as well
// as the first.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractionBits,
    ::testing::Values(
        TBitCase{"complete", "<title>Title</title><meta name=description content=d><h1>Head</h1>", 0,
                 issue::NoTitle | issue::NoDescription | issue::NoH1 | issue::MultiTitle | issue::MultiH1 |
                     issue::TitleIsH1 | issue::MultiCanonical | issue::MetaRefresh},
        TBitCase{"empty page", "", issue::NoTitle | issue::NoDescription | issue::NoH1, issue::MultiTitle},
        TBitCase{"two titles", "<title>A</title><title>B</title>", issue::MultiTitle, issue::NoTitle},
        TBitCase{"svg title only", "<svg><title>icon</title></svg>", issue::NoTitle, issue::MultiTitle},
        TBitCase{"two descriptions", "<meta name=description content=a><meta name=DESCRIPTION content=b>",
                 issue::MultiDescription, issue::NoDescription},
        TBitCase{"blank h1", "<h1>  \n </h1>", issue::NoH1, issue::MultiH1},
        TBitCase{"two h1", "<h1>a</h1><h1>b</h1>", issue::MultiH1, issue::NoH1},
        TBitCase{"title is h1", "<title>Same</title><h1>Other</h1><h1>Same</h1>", issue::TitleIsH1, 0},
        TBitCase{"one canonical", "<link rel=canonical href=/c>", issue::HasCanonical, issue::MultiCanonical},
        TBitCase{"two canonicals", "<link rel=canonical href=/c><link rel=canonical href=/d>",
                 issue::MultiCanonical, 0},
        TBitCase{"refresh to self", "<meta http-equiv=refresh content=\"0; url=/p\">", 0, issue::MetaRefresh},
        TBitCase{"refresh elsewhere", "<meta http-equiv=Refresh content=\"0; URL=/q\">", issue::MetaRefresh,
                 0},
        TBitCase{"refresh without url", "<meta http-equiv=refresh content=\"30\">", issue::MetaRefresh, 0},
        TBitCase{"empty base", "<head><base href=\"\"></head>", issue::BadBaseHref, 0},
        TBitCase{"bad base", "<head><base href=\"ftp://x/\"></head>", issue::BadBaseHref, 0},
        TBitCase{"self link", "<a href=/p#top>top</a>", issue::SelfLink, 0},
        TBitCase{"hreflang", "<link rel=alternate hreflang=de href=/de>",
                 issue::HasHrefLang | issue::HrefLangOther, 0}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "svg title only" becomes
        // "svg_title_only". The cast to unsigned char is needed because isalnum is undefined for
        // negative values.
        std::string n = info.param.Name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST_F(ParserTest, TitleDescriptionHeadingsAndCounts) {
    TURIHTML& p = Page(
        "<html><head><title> My  title </title><meta name=description content=' Desc '>"
        "<meta name=keywords content='k1,k2'><meta name=robots content='noindex'></head>"
        "<body><h1>Main <b>head</b></h1><h2>Sub</h2><h2>Two <a href=/x>in link</a></h2>"
        "<p>one, two; three!</p><textarea>t &amp; u</textarea></body></html>");
    // Blanks are trimmed at both ends of the title, but the double blank inside it stays.
    EXPECT_EQ(Parser().Title.Value(), "My  title");
    EXPECT_EQ(Parser().MetaDescription.Value(), "Desc");
    // The keywords live in a separate record reached by a pointer, so it is checked with ASSERT
    // before it is read.
    ASSERT_NE(p.RareData(), nullptr);
    EXPECT_EQ(p.RareData()->KeyWords.Value(), "k1,k2");
    EXPECT_EQ(p.MetaRobotsText(), "noindex");
    // Index 0 holds the h1 texts and index 1 the h2 texts. Text inside nested tags is joined into
    // the heading, so the link's words are part of the second h2.
    EXPECT_EQ(Parser().HArray()[0], std::vector<std::string>{"Main head"});
    EXPECT_EQ(Parser().HArray()[1], (std::vector<std::string>{"Sub", "Two in link"}));
    // Main head Sub Two in link one two three t & u -> anchor text counted once
    EXPECT_EQ(p.WordCount, 12);
    // Each piece of text between tags is counted without its outer blanks: Main, head, Sub, Two,
    // "in link", "one, two; three!" and the textarea's "t & u", which makes 42. The reference
    // &amp; counts as the one character it stands for, and the title adds nothing.
    EXPECT_EQ(p.CharCount, 4 + 4 + 3 + 3 + 7 + 16 + 5);
    EXPECT_EQ(Parser().Charset(), "utf-8");
}

// Long texts are counted in blocks: words and code points that cross block edges, runs of
// delimiters and multi-byte characters must count as in a plain walk.
TEST_F(ParserTest, WordAndCharCountsOfLongTexts) {
    // The texts cover, in turn, mixed delimiters, characters of two to four bytes, one-letter
    // words with runs of punctuation, a single long word without any delimiter, and long runs of
    // blanks.
    const std::string texts[] = {
        "abcdefghijklmno pqrstuvwxyz.abcdefghijklmnop,qrstuvwxyzabcdef;ghi!jkl?mno\tpqr\rs\nt\fu",
        "\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc "
        "caf\xc3\xa9 \xe2\x82\xac\xe2\x82\xac\xf0\x9f\x98\x80 x",
        "a b c d e f g h i j k l m n o p q r s t u v w x y z .,;!? .,;!? .,;!? end",
        "wordwordwordwordwordwordwordwordwordwordwordwordwordword",
        "               x               y               z               w",
    };
    for (const std::string& t : texts) {
        TURIHTML& p = Page("<p>" + t + "</p>");
        int codePoints = 0;
        // Counts the bytes that start a UTF-8 character: continuation bytes have 10 as their top
        // bits. For the euro sign, e2 counts while 82 and ac do not, so three bytes give one.
        for (char c : t) codePoints += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // The page's text is trimmed before counting.
        const std::size_t b = t.find_first_not_of(" \t\r\n\f"), e = t.find_last_not_of(" \t\r\n\f");
        // Takes off b leading blanks and size - 1 - e trailing ones. Blanks are one byte each, so
        // bytes and characters agree here. In the last text b is the length of the first run and
        // nothing is taken off the end.
        const int trimmed = codePoints - static_cast<int>(b) - static_cast<int>(t.size() - 1 - e);
        EXPECT_EQ(p.WordCount, CountDelimitedWords(t, kPageWordDelimiters)) << t;
        EXPECT_EQ(p.CharCount, trimmed) << t;
    }
}

TEST_F(ParserTest, LinksInTheirOrderWithAnchorsAndAttributes) {
    Page(
        "<head><link rel=stylesheet href='/s.css#x'><link rel=canonical href='/p'>"
        "<link rel=next href='/p?page=2'><link rel=icon href='/fav.ico'></head>"
        "<body><iframe src='/frame'></iframe><script src='/inline.js'></script>"
        "<a href='/b' title=tb>B <img src='/in-link.png' alt=al> text</a>"
        "<a href='http://other.test/x' rel='NoFollow' title=te>ext</a>"
        "<a href='/b'>B  <img src='/in-link.png'> text</a><a href='/b'>other anchor</a>"
        "<a href='mailto:x@site.test'>m</a><a href='tel:1'>t</a><a href='javascript:void(0)'>j</a>"
        "<a name=top>named</a><img src='data:image/png;base64,AA'><img src='/pic.jpg' alt=p>"
        "<noscript><img src='/hidden.gif'></noscript></body>");
    std::vector<std::pair<std::string, TLinkType>> got;
    for (const auto& l : links_.Items()) got.emplace_back(l.URL, l.LinkType);
    // The list is grouped, not in document order: head links, frames and anchors come first, then
    // images, then scripts, so the icon from the head stands after the anchors. A repeat with the
    // same target and anchor text is dropped, while /b with another anchor is kept. The mailto,
    // tel, javascript and data URLs, the anchor without href and the image inside noscript give no
    // link, and the stylesheet loses its fragment.
    std::vector<std::pair<std::string, TLinkType>> want = {{"http://site.test/s.css", ltStylesheet},
                                                           {"http://site.test/p", ltLink},
                                                           {"http://site.test/p?page=2", ltPrevNext},
                                                           {"http://site.test/frame", ltLink},
                                                           {"http://site.test/b", ltLink},
                                                           {"http://other.test/x", ltLink},
                                                           {"http://site.test/b", ltLink},
                                                           {"http://site.test/fav.ico", ltImage},
                                                           {"http://site.test/in-link.png", ltImage},
                                                           {"http://site.test/pic.jpg", ltImage},
                                                           {"http://site.test/inline.js", ltScript}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(links_[1].IsCanonical);
    // The image between the words leaves a single blank, so the first and third anchors read the
    // same and count as duplicates.
    EXPECT_EQ(links_[4].Anchor, "B text");
    EXPECT_TRUE(links_[5].IsNoFollow);
    EXPECT_EQ(links_[5].Title, "te");
    EXPECT_EQ(links_[6].Anchor, "other anchor");
    // The same image appears twice, first with an alt text and then without; the entry keeps the
    // text of the first.
    EXPECT_EQ(links_[8].Alt, "al");
    EXPECT_TRUE(links_[8].IsInImgSrc);
    // The icon has the image type too, but it comes from a link element in the head, and these
    // flags tell the two apart.
    EXPECT_FALSE(links_[7].IsInImgSrc);
    EXPECT_TRUE(links_[7].IsLinkFromHEAD);
    EXPECT_EQ(item_->Code, 200);
    auto* p = static_cast<TURIHTML*>(item_.get());
    EXPECT_EQ(p->NextURL(), "http://site.test/p?page=2");
    // Unlike the link list, RawAnchors keeps the repeated "B text". The link to other.test adds
    // nothing to it.
    EXPECT_EQ(Parser().RawAnchors, (std::vector<std::string>{"B text", "B text", "other anchor"}));
}

// A colon after the first '/', '?' or '#' belongs to the path, query or fragment (wiki
// categories, index anchors, times in queries), not to a scheme: such links are kept.
TEST_F(ParserTest, ColonsAfterThePathStartAreNoScheme) {
    // The first five must survive. In the last three the colon comes before any '/', '?' or '#',
    // so it does mark a scheme, and none of those schemes is followed. The page is served at /dir/
    // to show that the relative links are still resolved against the directory.
    Page(
        "<a href='wiki/Category:Foo'>1</a><a href='set.html#index-0-command:add'>2</a>"
        "<a href='/q?t=10:30'>3</a><a href='/a/b:c'>4</a><a href='HTTPS://other.test/x:y'>5</a>"
        "<a href='mailto:x@site.test'>m</a><a href='ftp://site.test/f'>f</a><a href='urn:isbn:1'>u</a>",
        "/dir/");
    std::vector<std::string> got;
    for (const auto& l : links_.Items()) got.push_back(l.URL);
    const std::vector<std::string> want = {
        "http://site.test/dir/wiki/Category:Foo", "http://site.test/dir/set.html#index-0-command:add",
        "http://site.test/q?t=10:30", "http://site.test/a/b:c", "https://other.test/x:y"};
    EXPECT_EQ(got, want);
}

TEST_F(ParserTest, ImagesSwitchedOffAndFragmentOnRoot) {
    // Set before the first Parser() call. With images off, the img gives no entry, and the
    // fragment link is the single one left.
    cfg_->IncludeImages = false;
    Page("<a href='#frag'>f</a><img src='/a.png'>", "/");
    ASSERT_EQ(links_.Count(), 1);
    EXPECT_EQ(links_[0].URL, "http://site.test/#frag");
}

// Browsers trim blanks and control characters around a URL attribute and drop tabs and line
// breaks inside it; a blank before an absolute href must not turn it into a relative one.
TEST_F(ParserTest, BlanksAndControlsAroundURLAttributesAreTrimmed) {
    Page(
        "<head><link rel=stylesheet href=' \t/s.css\n'></head><body>"
        "<a href=' http://other.test/x '>1</a><a href='\x01\x1fhttps://other.test/y\x7f'>2</a>"
        "<a href='\n\t/b\r\n'>3</a><a href='/c\td'>4</a><a href=' javascript:x()'>j</a>"
        "<img src=' /i.png '><script src='\t/j.js '></script></body>");
    std::vector<std::string> got;
    for (const auto& l : links_.Items()) got.push_back(l.URL);
    // Presence is checked, not position, because the link ending in 0x7f may or may not be in the
    // list. The tab inside "/c\td" vanishes, which gives /cd.
    const std::vector<std::string> want = {"http://site.test/s.css", "http://other.test/x",
                                           "http://site.test/b",     "http://site.test/cd",
                                           "http://site.test/i.png", "http://site.test/j.js"};
    // 0x7f is no blank: the link that ends with it is kept as written, or dropped, never mangled.
    for (const auto& w : want) EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w;
    for (const auto& g : got) EXPECT_EQ(g.find(' '), std::string::npos) << g;
    // The blank before "javascript:" must go before the scheme is tested, or the link would be
    // taken for a relative path.
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [](const std::string& u) { return u.find("javascript") != std::string::npos; }),
              0);
}

TEST_F(ParserTest, HrefLangAlternates) {
    TURIHTML& p = Page(
        "<link rel=alternate hreflang=x-default href=/en><link rel=alternate hreflang=de href=/de>"
        "<link rel=alternate hreflang=fr href=/fr><link rel=alternate media=handheld href=/m>");
    // The x-default entry is not counted as a language and gives no link; its code and URL go to
    // the rare data instead. That leaves de and fr.
    EXPECT_EQ(p.AltLngCount, 2);
    EXPECT_EQ(LinkURLs(ltAlternate),
              (std::vector<std::string>{"http://site.test/de", "http://site.test/fr"}));
    EXPECT_EQ(links_[0].Hreflang, "de");
    ASSERT_NE(p.RareData(), nullptr);
    EXPECT_EQ(p.RareData()->HrefLang, "x-default");
    EXPECT_EQ(p.RareData()->HrefLangURL, "http://site.test/en");
    EXPECT_EQ(p.RareData()->AlternateMedia.Value(), "handheld");
    // The address of the media alternate is kept as written in the page, unlike the hreflang URLs,
    // which are resolved to absolute ones.
    EXPECT_EQ(p.AlternateMediaURL(), "/m");
}

TEST_F(ParserTest, BaseHrefResolvesRelativeLinks) {
    Page("<head><base href='http://site.test/dir/'></head><a href='x.html'>x</a><a href='?q=1'>q</a>");
    std::vector<std::string> want = {"http://site.test/dir/x.html", "http://site.test/dir/?q=1"};
    EXPECT_EQ(LinkURLs(ltLink), want);
    EXPECT_EQ(static_cast<TURIHTML*>(item_.get())->BaseHref(), "http://site.test/dir/");
}

TEST_F(ParserTest, XRobotsTagSetsOptions) {
    srv_.route("/xr", {.body = "<title>x</title>", .headers = {{"X-Robots-Tag", "noindex, nofollow"}}});
    item_ = Get("/xr");
    EXPECT_TRUE(item_->IsSetOptionFlag(optXRobotsNoIndex));
    EXPECT_TRUE(item_->IsSetOptionFlag(optXRobotsNoFollow));
    // The pair noindex and nofollow sets its two flags and does not raise the separate flag for
    // none.
    EXPECT_FALSE(item_->IsSetOptionFlag(optXRobotsNone));
}

TEST_F(ParserTest, CharsetFromHeaderElseMeta) {
    // "Привет" in windows-1251
    const std::string cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";
    // The header's charset is used when it is known. The second page names an unknown one in the
    // header, so the meta element decides.
    Page("<title>" + cp1251 + "</title>", "/ru", "text/html; charset=windows-1251");
    EXPECT_EQ(Parser().Title.Value(), "Привет");
    EXPECT_EQ(Parser().Charset(), "windows-1251");
    Page("<meta charset=windows-1251><title>" + cp1251 + "</title>", "/ru2",
         "text/html; charset=no-such-set");
    EXPECT_EQ(Parser().Title.Value(), "Привет");
    EXPECT_EQ(Parser().Charset(), "windows-1251");
}

TEST_F(ParserTest, NothingOfOnePageReachesTheNext) {
    Page("<title>First</title><meta name=description content=d><h1>H</h1><h2>x</h2>", "/one");
    ASSERT_TRUE(Parser().MD5Digest().has_value());
    // A copy is needed, as the parser's digest is replaced by the later pages.
    auto first = *Parser().MD5Digest();
    // A body without a content type is not parsed in this call; nothing of the first page stays.
    test::RawFixtureServer raw(
        "HTTP/1.1 200 OK\r\nContent-Length: 14\r\nConnection: close\r\n\r\n<p>second</p>\n");
    links_.Clear();
    item_ = Parser().Parse(raw.url("/two"));
    // The record is still an HTML page and the body's 14 bytes are counted, but title, digest and
    // headings must be empty. A leftover of the first page would show up in any of them.
    EXPECT_EQ(item_->GetPageType(), ptHTML);
    EXPECT_EQ(Parser().Title.Value(), "");
    EXPECT_FALSE(Parser().MD5Digest().has_value());
    for (const auto& h : Parser().HArray()) EXPECT_TRUE(h.empty());
    EXPECT_EQ(Parser().PageData().ContentLen, 14);
    // A normal page after the untyped one shows that the same parser works again and computes a
    // fresh digest.
    TURIHTML& third = Page("<h1>Third</h1>", "/three");
    EXPECT_TRUE(third.IsSetOnPageErrorFlag(issue::NoTitle));
    ASSERT_TRUE(Parser().MD5Digest().has_value());
    EXPECT_NE(*Parser().MD5Digest(), first);
}

TEST_F(ParserTest, XhtmlServedAsXmlIsParsed) {
    // The parameter after the semicolon does not matter for the type. Without this mapping the
    // page would not be read for its title and links.
    EXPECT_EQ(ContentTypeToPageType("application/xhtml+xml; charset=utf-8"), kPageTypeHTML);
    Page(
        "<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'><head><title>X</title></head>"
        "<body><a href='/y'>y</a></body></html>",
        "/x.xhtml", "application/xhtml+xml");
    EXPECT_EQ(Parser().Title.Value(), "X");
    EXPECT_EQ(LinkURLs(ltLink), std::vector<std::string>{"http://site.test/y"});
}

struct TMalformed {
    const char* Name;
    // A std::string, not a C string, because one case contains NUL bytes that would otherwise end
    // the text early.
    std::string Html;
    const char* Title;
    int Links;
};

class Malformed : public ParserTest, public ::testing::WithParamInterface<TMalformed> {};

// Broken markup must still give code 200 and a fixed title and number of ordinary links; issue
// bits are not checked.
TEST_P(Malformed, ReadLikeBrowsersWithoutFailing) {
    const TMalformed& c = GetParam();
    Page(c.Html);
    EXPECT_EQ(item_->Code, 200) << c.Name;
    EXPECT_EQ(Parser().Title.Value(), c.Title) << c.Name;
    EXPECT_EQ(LinkURLs(ltLink).size(), static_cast<std::size_t>(c.Links)) << c.Name;
}

// An open quote, comment or title swallows the rest of the page, so the links behind it do not
// count. A reference without a semicolon is decoded, one without digits stays as written, and a
// number beyond Unicode becomes U+FFFD, as do NUL and each invalid byte. sizeof minus 1 keeps the
// inner NULs and drops the final one. The expected text after \xbd is a separate literal because b
// is a hex digit and would extend the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Malformed,
    ::testing::Values(TMalformed{"unclosed_a", "<title>t</title><a href=/a>one<a href=/b>two", "t", 2},
                      TMalformed{"unclosed_quote", "<title>t</title><a href='/a>x</a><p>rest", "t", 0},
                      TMalformed{"stray_lt", "<title>a < b</title>1 < 2 <a href=/a>x</a>", "a < b", 1},
                      TMalformed{"broken_refs",
                                 "<title>&amp &#xZZ; &#99999999;</title><a href='/a?x=1&y'>x</a>",
                                 "& &#xZZ; \xef\xbf\xbd", 1},
                      TMalformed{"nul_bytes",
                                 std::string("<title>a\0b</title><a href=/\0a>x</a>",
                                             sizeof("<title>a\0b</title><a href=/\0a>x</a>") - 1),
                                 "a\xef\xbf\xbd"
                                 "b",
                                 1},
                      TMalformed{"invalid_utf8", "<title>\xff\xfe ok</title><a href=/a>\xc3</a>",
                                 "\xef\xbf\xbd\xef\xbf\xbd ok", 1},
                      TMalformed{"unclosed_title", "<title>never closed <a href=/a>x</a>",
                                 "never closed <a href=/a>x</a>", 0},
                      TMalformed{"unclosed_comment", "<title>t</title><!-- <a href=/a>x</a>", "t", 0},
                      TMalformed{"deep_nesting", std::string(20000, '<') + "<title>t</title>", "t", 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- fetch and redirects

TEST_F(ParserTest, RedirectToItselfStopsAtOnce) {
    srv_.redirect("/self", "/self", 301);
    item_ = Get("/self");
    auto* r = dynamic_cast<TURIRedirect*>(item_.get());
    ASSERT_NE(r, nullptr);
    // The hop is counted although its target is the page itself, which is not asked for a second
    // time.
    EXPECT_EQ(r->RedirectCount(), 1);
    EXPECT_TRUE(r->IsSetOnPageErrorFlag(issue::RedirInternalTarget));
    EXPECT_FALSE(r->IsSetOnPageErrorFlag(issue::RedirMultiHop));
    EXPECT_EQ(srv_.hits("/self"), 1);
    EXPECT_EQ(r->Code, 301);
}

TEST_F(ParserTest, RedirectLoopEndsWhenTheStartComesBack) {
    srv_.redirect("/a", "/b", 301);
    srv_.redirect("/b", "/c", 302);
    srv_.redirect("/c", "/a", 307);
    item_ = Get("/a");
    auto* r = dynamic_cast<TURIRedirect*>(item_.get());
    ASSERT_NE(r, nullptr);
    // The hops are /a to /b, /b to /c and /c to /a. The last target is recorded but not fetched,
    // so /a has one hit, and the limit of five is not reached.
    EXPECT_EQ(r->RedirectCount(), 3);
    EXPECT_TRUE(r->IsSetOnPageErrorFlag(issue::RedirMultiHop));
    EXPECT_FALSE(r->IsSetOnPageErrorFlag(issue::RedirTooMany));
    EXPECT_EQ(srv_.hits("/a"), 1);
    EXPECT_EQ(r->LastRedirectURL(), "http://site.test/a");
}

TEST_F(ParserTest, RedirectLimit) {
    cfg_->SetMaxRedirects(1);
    srv_.redirect("/r1", "/r2", 301);
    srv_.redirect("/r2", "/r3", 301);
    srv_.redirect("/r3", "/end", 301);
    item_ = Get("/r1");
    auto* r = dynamic_cast<TURIRedirect*>(item_.get());
    ASSERT_NE(r, nullptr);
    // With a limit of 1, /r2 is fetched and its target /r3 is still recorded, which makes two
    // hops. Following /r3 would exceed the limit, so it gets no request.
    EXPECT_EQ(r->RedirectCount(), 2);
    EXPECT_EQ(srv_.hits("/r3"), 0);
    EXPECT_TRUE(r->IsSetOnPageErrorFlag(issue::RedirTooMany));
    EXPECT_TRUE(r->IsSetOnPageErrorFlag(issue::RedirMultiHop));
}

TEST_F(ParserTest, RedirectWithoutLocationRepeatsUntilTheLimit) {
    cfg_->SetMaxRedirects(2);
    srv_.route("/noloc", Response(302, "moved"));
    item_ = Get("/noloc");
    auto* r = dynamic_cast<TURIRedirect*>(item_.get());
    ASSERT_NE(r, nullptr);
    // Without a target the same URL is asked for again: one request plus the two allowed by the
    // limit. No hop is recorded, yet the limit counts as exceeded.
    EXPECT_EQ(srv_.hits("/noloc"), 3);
    EXPECT_EQ(r->RedirectCount(), 0);
    EXPECT_TRUE(r->IsSetOnPageErrorFlag(issue::RedirTooMany));
}

TEST_F(ParserTest, ExternalRedirects) {
    srv_.redirect("/out", "http://elsewhere.test/x", 301);
    item_ = Get("/out");
    auto* r = dynamic_cast<TURIRedirect*>(item_.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->RedirectCount(), 1);
    EXPECT_TRUE(r->IsSetOnPageErrorFlag(issue::RedirExternal));
    // The single hit is /out itself: the target outside the project is noted and not requested.
    EXPECT_EQ(srv_.totalHits(), 1);

    // An external link that redirects: recorded, not followed.
    model_->SetCurrentProjectDomain("other.test", false);
    srv_.redirect("/ext", "/next", 301);
    item_ = Get("/ext");
    r = dynamic_cast<TURIRedirect*>(item_.get());
    ASSERT_NE(r, nullptr);
    // For a start outside the project the count stays 0, while the internal start above counted
    // its hop even though the target was not fetched.
    EXPECT_EQ(r->RedirectCount(), 0);
    EXPECT_EQ(srv_.hits("/next"), 0);
}

TEST_F(ParserTest, LinksSetRedirectsResolveAgainstTheAnsweringURL) {
    Parser().SetProjectURL("http://site.test/", pmLinksSet);
    srv_.redirect("/dir/a", "b", 302);
    srv_.page("/dir/b", "<title>b</title>");
    item_ = Get("/dir/a");
    auto* r = dynamic_cast<TURIRedirect*>(item_.get());
    ASSERT_NE(r, nullptr);
    // Resolved against /dir/a, which answered, and not against the project root, where "b" would
    // give /b.
    EXPECT_EQ(r->LastRedirectURL(), "http://site.test/dir/b");
}

TEST_F(ParserTest, TypesFromResponseAndURL) {
    srv_.route("/img/logo.png", Response(404, "<html>missing</html>"));
    item_ = Get("/img/logo.png");
    // The error answer says text/html, but the URL ends in .png, so the record stays an image and
    // keeps its 404. For /doc below the URL tells nothing and the response's type decides.
    EXPECT_EQ(item_->GetPageType(), ptImage);
    EXPECT_EQ(item_->Code, 404);
    EXPECT_TRUE(Parser().Aborted());

    srv_.route("/doc", Response(200, "%PDF-1.4", "application/pdf"));
    item_ = Get("/doc");
    EXPECT_EQ(item_->GetPageType(), ptDocument);
    EXPECT_EQ(Parser().PageData().ContentLen, 8);
}

TEST_F(ParserTest, TransferFailuresGiveCodeZero) {
    // A successful fetch first leaves a length of 5000 in the parser, so the 0 at the end proves
    // that a failed transfer resets it.
    Page(std::string(5000, 'x'), "/big");
    ASSERT_EQ(Parser().PageData().ContentLen, 5000);
    links_.Clear();
    item_ = Parser().Parse("http://127.0.0.1:1/page");
    // No HTTP status was received, since nothing is expected to listen on that port; 0 stands for
    // that.
    EXPECT_EQ(item_->Code, 0);
    EXPECT_NE(Parser().PageData().LastErrorMessage.find("Calling HTTPGet on: http://127.0.0.1:1/page"),
              std::string::npos);
    EXPECT_EQ(Parser().PageData().ContentLen, 0);
}

TEST_F(ParserTest, TimeOut) {
    // The answer is held for 4.5 seconds, well past the limit, so the request must end as a
    // time-out and not as a late success.
    cfg_->SetRequestTimeout(3);
    srv_.route("/slow", Response(200, "late", "text/html", 4500ms));
    item_ = Get("/slow");
    EXPECT_EQ(item_->Code, 0);
    EXPECT_TRUE(Parser().IsTimeout());
    EXPECT_EQ(Parser().PageData().LastErrorMessage, "Timeout: " + srv_.siteUrl("/slow"));
}

TEST_F(ParserTest, AtMostTwentyFetchesInFlight) {
    srv_.route("/wait", Response(200, "<p>x</p>", "text/html", 150ms));
    std::vector<std::thread> workers;
    std::atomic<int> done{0};
    for (int i = 0; i < 26; ++i)
        workers.emplace_back([&] {
            // Every thread has its own parser and link list; the settings and the atomic counter
            // are what they share. The threads are joined before the counter is read, as they
            // capture locals by reference.
            TPageParser p(cookNone, "", cfg_);
            p.SetProjectURL("http://site.test/", pmRegular);
            TParsedLinkList links;
            p.Links = &links;
            for (int k = 0; k < 2; ++k)
                if (p.Parse(srv_.siteUrl("/wait"))->Code == 200) ++done;
        });
    for (auto& t : workers) t.join();
    // 26 threads with two fetches each give 52, so waiting for a permit must not make a fetch
    // fail.
    EXPECT_EQ(done.load(), 52);
    EXPECT_LE(srv_.maxInFlight(), kFetchPermits);
    // Shows that requests did overlap; if they ran one after another, the upper bound would hold
    // without proving anything.
    EXPECT_GE(srv_.maxInFlight(), 2);
}

TEST_F(ParserTest, SinglePageCode) {
    srv_.route("/gone", Response(410, "x"));
    // Returns the HTTP status of one URL, or 0 when there is no answer at all.
    EXPECT_EQ(Parser().CheckSinglePageCode(srv_.siteUrl("/gone")), 410);
    EXPECT_EQ(Parser().CheckSinglePageCode("http://127.0.0.1:1/"), 0);
}

// Points the video lookup at the fixture server, so that the results depend on the handler below
// and not on the real service.
class VideoCheck : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        SetVideoServiceSettings(
            {.OEmbedURL = srv_.siteUrl("/oembed"), .WatchURL = "https://www.youtube.com/watch?v="});
    }
    void TearDown() override {
        // The settings are not part of the fixture and would outlast it, leaving later tests with
        // the address of a server that is gone.
        SetVideoServiceSettings({});
        ParserTest::TearDown();
    }
};

TEST_F(VideoCheck, FoundMissingAndFailed) {
    // Answers by the video ID in the query: one ID is found, one is missing, and any other makes
    // the service itself fail with 500.
    srv_.handler("/oembed", [](const test::FixtureRequest& r) {
        test::FixtureResponse a;
        if (r.query.find("dQw4w9WgXcQ") != std::string::npos) {
            a.contentType = "application/json";
            a.body = "{\"title\":\"x\"}";
        } else if (r.query.find("AAAAAAAAAAA") != std::string::npos) {
            a.status = 404;
            a.body = "Not Found";
        } else {
            a.status = 500;
            a.body = "error";
        }
        return a;
    });
    item_ = Get("/watch?v=dQw4w9WgXcQ", "www.site.test");  // not a video host: an ordinary page
    EXPECT_NE(item_->GetPageType(), ptVideo);

    links_.Clear();
    item_ = Parser().Parse("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    // v points into item_, so it is cast again after each Parse, which replaces the record.
    auto* v = dynamic_cast<TURIVideo*>(item_.get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Code, 200) << Parser().PageData().LastErrorMessage << " " << Parser().PageData().Code;
    EXPECT_FALSE(v->IsSetOnPageErrorFlag(issue::VideoNotFound));

    item_ = Parser().Parse("https://www.youtube.com/watch?v=AAAAAAAAAAA");
    v = dynamic_cast<TURIVideo*>(item_.get());
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsSetOnPageErrorFlag(issue::VideoNotFound));
    EXPECT_NE(item_->Code, 200);

    // The service failing is no proof of the video.
    item_ = Parser().Parse("https://www.youtube.com/embed/BBBBBBBBBBB");
    v = dynamic_cast<TURIVideo*>(item_.get());
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsSetOnPageErrorFlag(issue::VideoNotFound));
    EXPECT_NE(item_->Code, 200);
    // The lookup address now refuses connections. The ID that was found earlier is reported as not
    // found, so its former answer is not reused.
    SetVideoServiceSettings({.OEmbedURL = "http://127.0.0.1:1/oembed"});
    item_ = Parser().Parse("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    v = dynamic_cast<TURIVideo*>(item_.get());
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsSetOnPageErrorFlag(issue::VideoNotFound));
}

// ---------------------------------------------------------------- unit functions

TEST(PageTypes, FromURL) {
    // Case does not matter, and .HTML and .pdf are recognised in front of a query. A stylesheet is
    // matched at the very end of the URL: with "?v=1" it gives 0, and "getcss" gives 4 even
    // without a dot.
    struct {
        const char* URL;
        int Type;
    } cases[] = {{"http://s.test/a/style.css?v=1", 0}, {"http://s.test/a/style.css", 4},
                 {"http://s.test/page.HTML?x=1", 1},   {"http://s.test/logo.PNG", 2},
                 {"http://s.test/v.webm", 7},          {"http://s.test/f.pdf?dl", 6},
                 {"http://s.test/app.js", 3},          {"http://s.test/dir/", 0},
                 {"http://s.test/getcss", 4}};
    for (const auto& c : cases) EXPECT_EQ(URLToPageType(c.URL), c.Type) << c.URL;
}

TEST(PageTypes, InternetDates) {
    const double d = ParseInternetDate("Sun, 06 Nov 1994 08:49:37 GMT");
    // The value is a count of days with the time as its fraction: 08:49:37 is 31777 seconds, and
    // 31777 / 86400 is about 0.36779. The next two lines give the same moment in the other date
    // forms used in HTTP; the year 94 is read as 1994.
    EXPECT_NEAR(d, 34644.36779, 1e-5);
    EXPECT_DOUBLE_EQ(ParseInternetDate("Sunday, 06-Nov-94 08:49:37 GMT"), d);
    EXPECT_DOUBLE_EQ(ParseInternetDate("Sun Nov  6 08:49:37 1994"), d);
    // Text that is no date gives 0 and does not throw.
    EXPECT_EQ(ParseInternetDate("yesterday"), 0);
    EXPECT_EQ(ParseInternetDate(""), 0);
}

TEST(PageTypes, RefreshURL) {
    // Blanks around the equals sign are allowed, and a semicolon or a comma ends the URL. A quoted
    // URL gives an empty result, as does a value with just the delay.
    EXPECT_EQ(TPageParser::ExtractRefreshURL("5; url = /next ; x"), "/next");
    EXPECT_EQ(TPageParser::ExtractRefreshURL("0;URL='http://a.test/b'"), "");
    EXPECT_EQ(TPageParser::ExtractRefreshURL("0;URL=http://a.test/b,c"), "http://a.test/b");
    EXPECT_EQ(TPageParser::ExtractRefreshURL("10"), "");
}

TEST(PageTypes, Md5) {
    EXPECT_EQ(MD5Hex(MD5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5Hex(MD5Digest("The quick brown fox jumps over the lazy dog")),
              "9e107d9d372bb6826bd81d3542a419d6");
    // 1000 bytes fill 15 blocks of 64 and leave 40 bytes for the last one.
    EXPECT_EQ(MD5Hex(MD5Digest(std::string(1000, 'a'))), "cabe45dcc9ae5b66ba86600cca6b8ba8");
}

TEST(PageContent, DecodedWithCrLf) {
    test::FixtureServer srv;
    srv.page("/t", "a\n\xcf\xf0\xe8\r\nb", "text/html; charset=windows-1251");
    TCURLHTTP c;
    c.HTTPGet(srv.siteUrl("/t"));
    // The text is converted to UTF-8, a lone line feed and a CR LF pair both become CR LF, and the
    // last line gets an ending it did not have.
    EXPECT_EQ(DecodePageContent(c), "a\r\nПри\r\nb\r\n");
    // After this call the general fetch helper returns the same decoded text. The hooks are
    // cleared at the end so that they do not stay active for other tests.
    InstallPageParserHooks();
    EXPECT_EQ(HTTPGetFollowRedirects(srv.siteUrl("/t"), false, ""), "a\r\nПри\r\nb\r\n");
    SetHTTPHelperHooks({});
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

// A site on its own port, its root asked for with and without the final slash: relative and
// root-relative links resolve against "/" either way.
TEST_F(ParserTest, RootOnAPortResolvesLinksWithOrWithoutSlash) {
    // The server's real address is used here instead of site.test, so the project's domain and
    // root URL have to be set to match it.
    const std::string root = "http://127.0.0.1:" + std::to_string(srv_.port());
    // The site is its host and its own port.
    model_->SetCurrentProjectDomain("127.0.0.1:" + std::to_string(srv_.port()), false);
    model_->ProjectRootURL = root + "/";
    srv_.page("/",
              "<html><head><title>Home</title></head><body><a href=\"a\">a</a><a href=\"/b\">b</a>"
              "<a href=\"./c?x=1\">c</a><a href=\"?q=1\">q</a></body></html>");
    for (const std::string& url : {root, root + "/"}) {
        SCOPED_TRACE(url);
        // Made by hand because Parser() would set site.test as the project, and made anew so that
        // the second form of the root starts without state from the first.
        parser_ = std::make_unique<TPageParser>(cookNone, "", cfg_);
        parser_->SetProjectURL(root + "/", pmRegular);
        parser_->ProjectRootURL = &model_->ProjectRootURL;
        parser_->Links = &links_;
        links_.Clear();
        item_ = parser_->Parse(url);
        auto* page = dynamic_cast<TURIHTML*>(item_.get());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Code, 200);
        EXPECT_EQ(parser_->Title.Value(), "Home");
        // Without its final slash the root has an empty path; the links must still get one, as in
        // "/?q=1" and not "?q=1" directly behind the port.
        EXPECT_EQ(LinkURLs(ltLink),
                  (std::vector<std::string>{root + "/a", root + "/b", root + "/c?x=1", root + "/?q=1"}));
    }
}

}  // namespace
}  // namespace kes
