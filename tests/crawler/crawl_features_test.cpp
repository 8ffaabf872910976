// Crawls of fixture sites for what the worker adds to a page beyond fetching it: the graph
// nodes of a redirect chain's middle hops, scraping results and the user agent of links-set
// checks.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "crawl_e2e_fixture.h"
#include "crawler/crawl_session.h"
#include "crawler/page_text.h"
#include "crawler/scraping_hook.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/scraping_engine.h"
#include "foundation/user_agents.h"
#include "html/xquery_engine.h"
#include "model/link_graph.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

class CrawlFeatures : public test::CrawlE2E {
protected:
    void SetUp() override {
        CrawlE2E::SetUp();
        cfg_->SetThreadCount(3);
        cfg_->CheckFileRobots = false;  // robots.txt has its own tests
    }
    bool Crawl(const std::string& url, TProjectMode mode = pmRegular) {
        projectMode_ = mode;
        return CrawlE2E::Crawl(url);
    }
};

// A page with its x-default alternate and its canonical in the head.
std::string HeadPage(const std::string& xDefault, const std::string& canonical = {}) {
    std::string head;
    if (!xDefault.empty())
        head += "<link rel=\"alternate\" hreflang=\"x-default\" href=\"" + xDefault + "\">";
    if (!canonical.empty()) head += "<link rel=\"canonical\" href=\"" + canonical + "\">";
    return "<html><head><title>T</title>" + head + "</head><body>text</body></html>";
}

// An x-default alternate that does not answer 200 marks every page naming it, and each target
// is asked once in a crawl however many pages name it.
TEST_F(CrawlFeatures, XDefaultAlternatesAreCheckedOncePerTarget) {
    srv_.page("/", R"(<html><body><a href="/en">en</a><a href="/de">de</a><a href="/fr">fr</a>
        <a href="/it">it</a><a href="/self">self</a></body></html>)");
    srv_.page("/en", HeadPage("/gone"));
    srv_.page("/de", HeadPage("/gone#top"));
    srv_.page("/fr", HeadPage("/ok"));
    srv_.page("/it", HeadPage("/moved"));
    srv_.page("/self", HeadPage("/self"));
    srv_.route("/gone", {.status = 404, .body = "no"});
    srv_.page("/ok", HeadPage(""));
    srv_.redirect("/moved", "/ok", 301);
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));

    const std::pair<const char*, bool> expected[] = {{"/en", true}, {"/de", true},    {"/fr", false},
                                                     {"/it", true}, {"/self", false}, {"/", false}};
    int marked = 0;
    for (const auto& [path, bad] : expected) {
        TURIHTML* h = Html(srv_.siteUrl(path));
        ASSERT_NE(h, nullptr) << path << log_;
        EXPECT_EQ(h->IsSetOnPageErrorFlag(issue::XDefaultNot200), bad) << path;
        // The stored row keeps the mark.
        const auto stored = static_cast<std::uint64_t>(std::stoull(PageCell(h, "ext_state")));
        EXPECT_EQ((stored & issue::XDefaultNot200) != 0, bad) << path;
        marked += bad;
    }
    EXPECT_EQ(srv_.hits("/gone"), 1);
    EXPECT_EQ(srv_.hits("/ok"), 1);
    EXPECT_EQ(srv_.hits("/moved"), 1);
    EXPECT_EQ(srv_.hits("/self"), 1);  // a page naming itself is not asked again
    EXPECT_EQ(ProjectData().CurrentStats().Localisation().GetValue(2), marked);
}

// An x-default target robots.txt keeps out is stored unfetched (its row's code is no answer),
// also when a link of the site leads to it: the page naming it keeps the answer the check got,
// in memory and in its row, whatever the crawl's end makes of the marks.
TEST_F(CrawlFeatures, AnXDefaultTheSiteKeepsOutKeepsTheAnswerItsCheckGot) {
    cfg_->CheckFileRobots = true;
    srv_.page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    srv_.page("/", R"(<html><body><a href="/en">en</a><a href="/de">de</a>
        <a href="/private/ok">ok</a><a href="/private/gone">gone</a></body></html>)");
    srv_.page("/en", HeadPage("/private/ok"));
    srv_.page("/de", HeadPage("/private/gone"));
    srv_.page("/private/ok", HeadPage(""));
    srv_.route("/private/gone", {.status = 404, .body = "no"});
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));

    for (const char* blocked : {"/private/ok", "/private/gone"}) {
        const TURIItem* row = Page(srv_.siteUrl(blocked));
        ASSERT_NE(row, nullptr) << blocked << log_;
        EXPECT_TRUE(row->IsSetOptionFlag(optRobotsBlocked)) << blocked;
    }
    for (const auto& [path, bad] : {std::pair{"/en", false}, std::pair{"/de", true}}) {
        TURIHTML* h = Html(srv_.siteUrl(path));
        ASSERT_NE(h, nullptr) << path << log_;
        EXPECT_EQ(h->IsSetOnPageErrorFlag(issue::XDefaultNot200), bad) << path;
        const auto stored = static_cast<std::uint64_t>(std::stoull(PageCell(h, "ext_state")));
        EXPECT_EQ((stored & issue::XDefaultNot200) != 0, bad) << path;
    }
    EXPECT_EQ(ProjectData().CurrentStats().Localisation().GetValue(2), 1);
}

// The page naming an x-default target takes the mark the check of the target gives, whether or
// not a link of the site also leads there: the target's own row, fetched with another answer or
// with none, never overrules the check (a body cut short answers a GET with no code while HEAD
// answers 200; a server refusing HEAD answers GET with 200).
TEST_F(CrawlFeatures, AnXDefaultMarkIsTheSameWhetherTheTargetIsLinkedOrNot) {
    const auto getFails = [](const test::FixtureRequest& r) {
        if (r.method == "HEAD") return test::FixtureResponse{.body = ""};
        return test::FixtureResponse{.body = std::string(500, 'x'), .truncateAt = 0};
    };
    const auto headRefused = [](const test::FixtureRequest& r) {
        if (r.method == "HEAD") return test::FixtureResponse{.status = 405, .body = ""};
        return test::FixtureResponse{.body = HeadPage("")};
    };
    struct Case {
        std::string page, target;
        bool linked;
        int targetCode;  // the linked target's row
        bool marked;
    };
    const Case cases[] = {
        {"/a1", "/get-fails/linked", true, 0, false},
        {"/a2", "/get-fails/alone", false, 0, false},
        {"/b1", "/head-refused/linked", true, 200, true},
        {"/b2", "/head-refused/alone", false, 200, true},
    };
    std::string home;
    for (const Case& c : cases) {
        home += "<a href=\"" + c.page + "\">page</a>";
        if (c.linked) home += "<a href=\"" + c.target + "\">target</a>";
        srv_.page(c.page, HeadPage(c.target));
        if (c.target.starts_with("/get-fails"))
            srv_.handler(c.target, getFails);
        else
            srv_.handler(c.target, headRefused);
    }
    srv_.page("/", "<html><body>" + home + "</body></html>");
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));

    int marked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page + " naming " + c.target);
        const TURIItem* target = Page(srv_.siteUrl(c.target));
        ASSERT_EQ(target != nullptr, c.linked) << log_;
        if (target) {
            ASSERT_EQ(target->Code, c.targetCode);
        }
        TURIHTML* h = Html(srv_.siteUrl(c.page));
        ASSERT_NE(h, nullptr) << log_;
        EXPECT_EQ(h->IsSetOnPageErrorFlag(issue::XDefaultNot200), c.marked);
        const auto stored = static_cast<std::uint64_t>(std::stoull(PageCell(h, "ext_state")));
        EXPECT_EQ((stored & issue::XDefaultNot200) != 0, c.marked);
        marked += c.marked;
    }
    EXPECT_EQ(ProjectData().CurrentStats().Localisation().GetValue(2), marked);
}

// A canonical that robots.txt disallows marks the page; allowed, external and self canonicals
// do not, nor does any canonical when robots.txt is not applied.
TEST_F(CrawlFeatures, CanonicalBlockedByRobotsIsMarked) {
    srv_.page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    srv_.page("/", R"(<html><body><a href="/a">a</a><a href="/b">b</a><a href="/c">c</a>
        <a href="/d">d</a></body></html>)");
    srv_.page("/a", HeadPage("", "/private/a"));
    srv_.page("/b", HeadPage("", "/b"));
    srv_.page("/c", HeadPage("", "/public"));
    srv_.page("/d", HeadPage("", "http://127.0.0.1:1/private/d"));
    srv_.page("/public", HeadPage(""));
    for (bool robots : {true, false}) {
        SCOPED_TRACE(robots ? "robots applied" : "robots off");
        cfg_->CheckFileRobots = robots;
        ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
        for (const char* path : {"/a", "/b", "/c", "/d"}) {
            TURIHTML* h = Html(srv_.siteUrl(path));
            ASSERT_NE(h, nullptr) << path << log_;
            const bool blocked = robots && std::string(path) == "/a";
            EXPECT_EQ(h->IsSetOnPageErrorFlag(issue::CanonicalRobots), blocked) << path;
            const auto stored = static_cast<std::uint64_t>(std::stoull(PageCell(h, "ext_state")));
            EXPECT_EQ((stored & issue::CanonicalRobots) != 0, blocked) << path;
        }
        EXPECT_EQ(ProjectData().CanonicalStats->Redirects().GetValue(9), robots ? 1 : 0);
    }
}

TEST_F(CrawlFeatures, MultiHopRedirectGetsANodePerMiddleHop) {
    srv_.page("/", R"(<html><body><a href="/r1">go</a> <a href="/r9">short</a></body></html>)");
    srv_.redirect("/r1", "/r2", 301);
    srv_.redirect("/r2", "/r3", 302);
    srv_.redirect("/r3", "/final", 307);
    srv_.redirect("/r9", "/final9", 301);
    srv_.page("/final", "<html><body>end</body></html>");
    srv_.page("/final9", "<html><body>end</body></html>");
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));

    auto* r1 = dynamic_cast<TURIRedirect*>(Page(srv_.siteUrl("/r1")));
    auto* r9 = dynamic_cast<TURIRedirect*>(Page(srv_.siteUrl("/r9")));
    TURIItem* fin = Page(srv_.siteUrl("/final"));
    ASSERT_NE(r1, nullptr) << log_;
    ASSERT_NE(r9, nullptr);
    ASSERT_NE(fin, nullptr);
    ASSERT_EQ(r1->RedirectCount(), 3);

    // The record's own node heads the chain; one node for /r2 and one for /r3 follow it.
    TNodesList& graph = ProjectData().ProjectNodesList;
    std::vector<TNodeRedirect*> chain;
    for (TNodeRedirect* n : graph.RedirectNodes())
        if (n->URIItem() == r1) chain.push_back(n);
    ASSERT_EQ(chain.size(), 3u);
    TNodeBasic* head = r1->GetNode();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(static_cast<TNodeRedirect*>(head)->ChainRedirectIndex(), -1);
    EXPECT_EQ(graph.BinaryFindNode(r1->ID), head);  // the middle hops do not take its ID
    TNodeRedirect* hop = static_cast<TNodeRedirect*>(head);
    std::vector<std::string> targets;
    for (int i = 0; i < 3 && hop; ++i) {
        TNodeBasic* next = hop->OutLink().LinkedNode();
        targets.push_back(
            next ? next->URIItem()->GetURL() + "#" +
                       std::to_string(dynamic_cast<TNodeRedirect*>(next)
                                          ? dynamic_cast<TNodeRedirect*>(next)->ChainRedirectIndex()
                                          : 99)
                 : "");
        EXPECT_TRUE(hop->OutLink().GetIsSkeleton());
        hop = dynamic_cast<TNodeRedirect*>(next);
    }
    // head -> hop 0 (/r2) -> hop 1 (/r3) -> the final page's node.
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], r1->GetURL() + "#0");
    EXPECT_EQ(targets[1], r1->GetURL() + "#1");
    EXPECT_EQ(targets[2], fin->GetURL() + "#99");
    // A single hop adds no middle node.
    int r9Nodes = 0;
    for (TNodeRedirect* n : graph.RedirectNodes()) r9Nodes += n->URIItem() == r9;
    EXPECT_EQ(r9Nodes, 1);
}

TEST_F(CrawlFeatures, ActiveRuleSetRunsOnHTMLPagesWith200) {
    InstallScrapingHandler();
    ProjectData().ScrapingReport.Clear();
    srv_.page("/", R"(<html><body><h1>Welcome</h1><a href="/p">p</a><a href="/missing">m</a></body></html>)");
    srv_.page("/p", R"(<html><body><h1>Product</h1><span class="price">12.50</span></body></html>)");
    srv_.route("/missing", {.status = 404, .body = "<html><body><h1>Gone</h1></body></html>"});
    cfg_->UseScrapRules = true;
    TScrapRuleSet& set = cfg_->ScrapRulesSets.AddRulesSet("shop");
    set.Add(TScrapRule("heading", qtXPath, "//h1"));
    set.Add(TScrapRule("price", qtCssPath, "span.price"));
    cfg_->ScrapRulesSets.SetActiveRuleSetName("shop");
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));

    auto result = [&](const std::string& path, int rule) -> std::string {
        auto* h = dynamic_cast<TURIHTML*>(Page(srv_.siteUrl(path)));
        if (!h || !h->RareData() || h->RareData()->ScraperDataIndex < 0) return "<none>";
        auto info = ProjectData().ScrapingReport.Get(h->RareData()->ScraperDataIndex);
        return info ? info->GetResultText(rule) : "<none>";
    };
    EXPECT_EQ(result("/", 0), "Welcome") << log_;
    EXPECT_EQ(result("/p", 0), "Product");
    EXPECT_EQ(result("/p", 1), "12.50");
    EXPECT_EQ(result("/missing", 0), "<none>");  // code 404: not scraped
    EXPECT_EQ(ProjectData().ScrapingReport.Count(), 2);
    SetScrapDataHandler(nullptr);
}

// XPath 3.1 and XQuery rules run on every page of a crawl; a page whose query outlives its
// time limit records the error and the crawl goes on.
TEST_F(CrawlFeatures, NewerLanguageRulesScrapEveryPage) {
    InstallScrapingHandler();
    ProjectData().ScrapingReport.Clear();
    SetXQueryTimeLimit(5s);
    srv_.page("/", R"(<html><body><h1>Welcome</h1><a href="/p">p</a><a href="/slow">s</a></body></html>)");
    srv_.page("/p", R"(<html><body><h1>Product</h1><ul><li class="c">Tea</li><li>Milk</li></ul>
        <a href="/x?id=1" class="buy">buy</a></body></html>)");
    srv_.page("/slow", R"(<html><body><h1>Slow</h1><div id="runaway"></div></body></html>)");
    cfg_->UseScrapRules = true;
    TScrapRuleSet& set = cfg_->ScrapRulesSets.AddRulesSet("new");
    set.Add(
        TScrapRule("items", qtXQuery,
                   "declare function local:up($s) { upper-case($s) }; "
                   "if (//div[@id='runaway']) then count(for $a in 1 to 100000, $b in 1 to 100000 return 1) "
                   "else string-join(for $li in //li order by $li return local:up($li), '+')"));
    set.Add(TScrapRule("buy", qtXPath, "//a[tokenize(@class, ' ') = 'buy'] ! .", "href"));
    set.Add(TScrapRule("heading", qtXPath, "//h1", "", etOuterHTML));
    cfg_->ScrapRulesSets.SetActiveRuleSetName("new");
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    SetXQueryTimeLimit(10s);

    auto info = [&](const std::string& path) -> std::shared_ptr<const TURLScrapingTaskInfo> {
        auto* h = dynamic_cast<TURIHTML*>(Page(srv_.siteUrl(path)));
        if (!h || !h->RareData() || h->RareData()->ScraperDataIndex < 0) return nullptr;
        return ProjectData().ScrapingReport.Get(h->RareData()->ScraperDataIndex);
    };
    auto p = info("/p");
    ASSERT_TRUE(p) << log_;
    EXPECT_EQ(p->GetResultText(0), "MILK+TEA");
    EXPECT_EQ(p->GetResultText(1), "/x?id=1");
    EXPECT_EQ(p->GetResultText(2), "<h1>Product</h1>");
    auto home = info("/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->ErrorCode, 0) << home->ErrorMessage;
    EXPECT_EQ(home->GetResultText(2), "<h1>Welcome</h1>");
    auto slow = info("/slow");
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->ErrorCode, -1);
    EXPECT_EQ(slow->TaskResult, trSearchError);
    EXPECT_NE(slow->ErrorMessage.find("time limit"), std::string::npos) << slow->ErrorMessage;
    SetScrapDataHandler(nullptr);
}

// Rules that call functions only the newer engine has extract their values in a crawl on
// the pages that have such elements; a rule that fails on a page keeps its reason beside the
// other rules' values, in memory and in the stored row.
TEST_F(CrawlFeatures, EachRuleKeepsItsOwnResultOrReason) {
    InstallScrapingHandler();
    ProjectData().ScrapingReport.Clear();
    srv_.page("/", R"(<html><body><h1>Home</h1><a href="/book">b</a></body></html>)");
    srv_.page("/book", R"(<html><body><h1>Book</h1><h2>Chapter 1</h2><h2>Index</h2>
        <img src="a.gif"><img src="cover.png"><span class="TAG">novel</span><span class="x">y</span>
        <p id="n">seven</p></body></html>)");
    cfg_->UseScrapRules = true;
    TScrapRuleSet& set = cfg_->ScrapRulesSets.AddRulesSet("book");
    set.Add(TScrapRule("heading", qtXPath, "//h1"));
    set.Add(TScrapRule("chapter", qtXPath, "//h2[matches(., '^Chapter')]"));
    set.Add(TScrapRule("cover", qtXPath, "string(//img[ends-with(@src, '.png')]/@src)"));
    set.Add(TScrapRule("tag", qtXPath, "//span[lower-case(@class) = 'tag']"));
    set.Add(TScrapRule("number", qtXPath, "xs:integer(//p[@id='n'])"));  // fails where there is such a p
    set.Add(TScrapRule("last", qtCssPath, "h1"));
    cfg_->ScrapRulesSets.SetActiveRuleSetName("book");
    ASSERT_TRUE(cfg_->ScrapRulesSets.CheckRulesValid(false));
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));

    auto info = [&](const std::string& path) -> std::shared_ptr<const TURLScrapingTaskInfo> {
        auto* h = dynamic_cast<TURIHTML*>(Page(srv_.siteUrl(path)));
        if (!h || !h->RareData() || h->RareData()->ScraperDataIndex < 0) return nullptr;
        return ProjectData().ScrapingReport.Get(h->RareData()->ScraperDataIndex);
    };
    auto book = info("/book");
    ASSERT_TRUE(book) << log_;
    EXPECT_EQ(book->GetResultText(0), "Book");
    EXPECT_EQ(book->GetResultText(1), "Chapter 1") << book->RuleError(1);
    EXPECT_EQ(book->GetResultText(2), "cover.png") << book->RuleError(2);
    EXPECT_EQ(book->GetResultText(3), "novel") << book->RuleError(3);
    EXPECT_EQ(book->GetResultText(4), "");
    EXPECT_NE(book->RuleError(4).find("FORG0001"), std::string::npos) << book->RuleError(4);
    EXPECT_EQ(book->GetResultText(5), "Book");
    EXPECT_EQ(book->ErrorCode, -1);
    auto home = info("/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->ErrorCode, 0) << home->ErrorMessage;
    EXPECT_EQ(home->GetResultText(5), "Home");

    // The stored row keeps every rule, the failed one with its reason.
    const std::string row = Cell("SELECT scrap FROM extracted" + std::to_string(session_->Project()->ID) +
                                 " WHERE page_id=" + std::to_string(Page(srv_.siteUrl("/book"))->ID));
    auto js = nlohmann::json::parse(row, nullptr, false);
    ASSERT_TRUE(js.is_object()) << row;
    ASSERT_EQ(js["rules"].size(), 6u) << row;
    EXPECT_EQ(js["rules"][1]["values"], nlohmann::json::array({"Chapter 1"})) << row;
    EXPECT_EQ(js["rules"][5]["values"], nlohmann::json::array({"Book"})) << row;
    EXPECT_NE(js["rules"][4]["error"].get<std::string>().find("FORG0001"), std::string::npos) << row;
    EXPECT_FALSE(js["rules"][3].contains("error")) << row;
    SetScrapDataHandler(nullptr);
}

// A page cannot steer a rule outside itself: addresses it names are neither read nor fetched.
TEST_F(CrawlFeatures, RulesReadNothingButThePage) {
    InstallScrapingHandler();
    ProjectData().ScrapingReport.Clear();
    const std::string secret = dir_.file("secret.txt").string();
    std::ofstream(secret) << "top secret";
    srv_.page("/", "<html><body><a href=\"file://" + secret + "\">f</a><a href=\"" + srv_.siteUrl("/target") +
                       "\">t</a></body></html>");
    srv_.page("/target", "<html><body><p>target</p></body></html>");
    cfg_->UseScrapRules = true;
    TScrapRuleSet& set = cfg_->ScrapRulesSets.AddRulesSet("out");
    set.Add(TScrapRule("files", qtXQuery, "for $h in //a/@href return unparsed-text(string($h))"));
    set.Add(TScrapRule("docs", qtXPath, "//a/@href ! doc(string(.))//p"));
    set.Add(TScrapRule("links", qtXPath, "count(//a) ! string()"));
    cfg_->ScrapRulesSets.SetActiveRuleSetName("out");
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    auto* h = dynamic_cast<TURIHTML*>(Page(srv_.siteUrl("/")));
    ASSERT_TRUE(h && h->RareData() && h->RareData()->ScraperDataIndex >= 0) << log_;
    auto info = ProjectData().ScrapingReport.Get(h->RareData()->ScraperDataIndex);
    for (int rule : {0, 1}) {
        EXPECT_EQ(info->GetResultText(rule), "") << rule;
        EXPECT_NE(info->RuleError(rule).find("sees only the page"), std::string::npos)
            << info->RuleError(rule);
    }
    EXPECT_EQ(info->GetResultText(2), "2");
    // The crawl itself fetched /target (a link); the rule did not add a fetch of its own.
    EXPECT_LE(srv_.hits("/target"), 1);
    SetScrapDataHandler(nullptr);
}

// Without Java the crawl runs the other rules and says once which it skipped and why; at its
// end each rule that failed on pages is logged once with the count and the first reason.
TEST_F(CrawlFeatures, WithoutJavaTheOtherRulesRunAndTheSkippedOnesAreNamed) {
    SetXQueryRuntime({.Java = "/nonexistent/bin/java"});
    InstallScrapingHandler();
    ProjectData().ScrapingReport.Clear();
    srv_.page("/", R"(<html><body><h1>Home</h1><a href="/p">p</a><a href="/q">q</a></body></html>)");
    srv_.page("/p", R"(<html><body><h1>P</h1></body></html>)");
    srv_.page("/q", R"(<html><body><h1>Q</h1></body></html>)");
    cfg_->UseScrapRules = true;
    TScrapRuleSet& set = cfg_->ScrapRulesSets.AddRulesSet("mixed");
    set.Add(TScrapRule("chapter", qtXPath, "//h2[matches(., '^Chapter')]"));
    set.Add(TScrapRule("heading", qtXPath, "//h1"));
    set.Add(TScrapRule("odd", qtRegEx, "(a+)+$"));                     // fails on no page
    set.Add(TScrapRule("number", qtXPath, "//h1 div //h1[name(1)]"));  // fails on every page
    cfg_->ScrapRulesSets.SetActiveRuleSetName("mixed");
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    SetXQueryRuntime({});
    auto* h = dynamic_cast<TURIHTML*>(Page(srv_.siteUrl("/p")));
    ASSERT_TRUE(h && h->RareData() && h->RareData()->ScraperDataIndex >= 0) << log_;
    auto info = ProjectData().ScrapingReport.Get(h->RareData()->ScraperDataIndex);
    EXPECT_EQ(info->GetResultText(1), "P");
    EXPECT_EQ(info->RulesResult.GetByRuleNum(0), nullptr);
    auto count = [&](const std::string& part) {
        int n = 0;
        for (size_t at = log_.find(part); at != std::string::npos; at = log_.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\"chapter\" is skipped"), 1) << log_;
    EXPECT_EQ(count("libsaxonhe-java"), 1) << log_;
    EXPECT_EQ(count("\"number\" failed on 3 pages"), 1) << log_;
    EXPECT_EQ(count("\"odd\" failed"), 0) << log_;
    SetScrapDataHandler(nullptr);
}

// Pages whose query meets the time limit do not spoil the pages after them: every page's deep
// recursion gets the engine's own reason, and every page's plain rule its value. (One worker:
// the pages come one after another, each after the last one's stop.)
TEST_F(CrawlFeatures, QueriesAfterATimeLimitGetTheirOwnReasons) {
    crawlThreads_ = 1;
    InstallScrapingHandler();
    ProjectData().ScrapingReport.Clear();
    SetXQueryTimeLimit(5s);
    std::string links;
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/p" + std::to_string(i);
        links += "<a href=\"" + path + "\">" + path + "</a>";
        srv_.page(path, "<html><body><h1>Page " + std::to_string(i) + "</h1>" +
                            (i == 1 ? "<div id=\"runaway\"></div>" : "") + "</body></html>");
    }
    srv_.page("/", "<html><body><h1>Home</h1>" + links + "</body></html>");
    cfg_->UseScrapRules = true;
    TScrapRuleSet& set = cfg_->ScrapRulesSets.AddRulesSet("hard");
    set.Add(TScrapRule("runaway", qtXQuery,
                       "declare function local:f($x) { local:f($x + 1) }; "
                       "if (//div[@id='runaway']) then local:f(1) else 'calm'"));
    set.Add(TScrapRule("deep", qtXQuery, "declare function local:f($x) { 1 + local:f($x + 1) }; local:f(1)"));
    set.Add(TScrapRule("heading", qtXQuery, "//h1 ! upper-case(.)"));
    cfg_->ScrapRulesSets.SetActiveRuleSetName("hard");
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    SetXQueryTimeLimit(10s);
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/p" + std::to_string(i);
        auto* h = dynamic_cast<TURIHTML*>(Page(srv_.siteUrl(path)));
        ASSERT_TRUE(h && h->RareData() && h->RareData()->ScraperDataIndex >= 0) << path << log_;
        auto info = ProjectData().ScrapingReport.Get(h->RareData()->ScraperDataIndex);
        if (i == 1)
            EXPECT_NE(info->RuleError(0).find("time limit"), std::string::npos) << path << info->RuleError(0);
        else
            EXPECT_EQ(info->GetResultText(0), "calm") << path << info->RuleError(0);
        EXPECT_NE(info->RuleError(1).find("Too many nested function calls"), std::string::npos)
            << path << info->RuleError(1);
        EXPECT_EQ(info->GetResultText(2), "PAGE " + std::to_string(i)) << path << info->RuleError(2);
    }
    SetScrapDataHandler(nullptr);
}

// Rules that XPath 1.0 runs never start the Java engine.
TEST_F(CrawlFeatures, XPath1RulesStartNoJavaProcess) {
    StopXQueryEngine();
    const int starts = XQueryEngineStarts();
    InstallScrapingHandler();
    ProjectData().ScrapingReport.Clear();
    srv_.page("/", R"(<html><body><h1>Welcome</h1><a href="/p">p</a></body></html>)");
    srv_.page("/p", R"(<html><body><h1>Product</h1></body></html>)");
    cfg_->UseScrapRules = true;
    TScrapRuleSet& set = cfg_->ScrapRulesSets.AddRulesSet("old");
    set.Add(TScrapRule("heading", qtXPath, "//h1"));
    set.Add(TScrapRule("count", qtXQuery, "count(//a[@href])"));
    set.Add(TScrapRule("links", qtCssPath, "a", "href"));
    cfg_->ScrapRulesSets.SetActiveRuleSetName("old");
    ASSERT_TRUE(cfg_->ScrapRulesSets.CheckRulesValid(false));
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    EXPECT_EQ(ProjectData().ScrapingReport.Count(), 2) << log_;
    EXPECT_EQ(XQueryEngineStarts(), starts);
    EXPECT_EQ(XQueryEnginePid(), 0);
    SetScrapDataHandler(nullptr);
}

TEST_F(CrawlFeatures, ScrapingOffLeavesPagesAlone) {
    InstallScrapingHandler();
    ProjectData().ScrapingReport.Clear();
    srv_.page("/", R"(<html><body><h1>Welcome</h1></body></html>)");
    cfg_->UseScrapRules = false;
    cfg_->ScrapRulesSets.AddRulesSet("s").Add(TScrapRule("h", qtXPath, "//h1"));
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    EXPECT_EQ(ProjectData().ScrapingReport.Count(), 0);
    SetScrapDataHandler(nullptr);
}

TEST_F(CrawlFeatures, LinksSetCheckSendsTheImportFormsAgent) {
    srv_.page("/", R"(<html><body><a href="/a">a</a></body></html>)");
    SetImportUserAgentType(5);
    cfg_->UserAgentType = 1;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"), pmLinksSet));
    auto req = srv_.lastRequest("/");
    ASSERT_TRUE(req.has_value()) << log_;
    EXPECT_EQ(req->header("User-Agent"), TConfig::GetUserAgent(5));
    EXPECT_NE(TConfig::GetUserAgent(5), TConfig::GetUserAgent(1));
    SetImportUserAgentType(0);

    // A site crawl keeps the project's own agent.
    srv_.resetCounters();
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    req = srv_.lastRequest("/");
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(req->header("User-Agent"), cfg_->UserAgentForCurl(session_->Project()));
}

}  // namespace
}  // namespace kes
