// Whole crawls of small fixture sites: what robots.txt, redirects, the crawl's scope settings,
// page directives, charsets and compression do to what is fetched, stored and written.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/held_answer.h"
#include "tests/crawler/crawl_e2e_fixture.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using test::CrawlE2E;

std::string Doc(const std::string& title, const std::string& body, const std::string& head = {}) {
    return "<html><head><title>" + title + "</title>" + head + "</head><body>" + body + "</body></html>";
}
// A literal with the NUL bytes it holds.
template <std::size_t N>
std::string Bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}
std::string A(const std::string& href, const std::string& attrs = {}) {
    return "<a href=\"" + href + "\"" + attrs + ">" + href + "</a> ";
}

TEST_F(CrawlE2E, RobotsDisallowAllowAndCleanParamDecideWhatIsFetched) {
    srv_.page("/robots.txt",
              "User-agent: *\nDisallow: /private\nAllow: /private/open\nClean-param: ref /some/\n",
              "text/plain");
    srv_.page("/",
              Doc("Home", A("/private/x") + A("/private/open") + A("/some/page?ref=1") + A("/other?ref=1")));
    for (const char* p : {"/private/x", "/private/open", "/some/page", "/other"}) srv_.page(p, Doc(p, "x"));
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    EXPECT_TRUE(started_);
    EXPECT_FALSE(session_->Project()->IsMissingOREmptyRobots);
    // Blocked by a rule: recorded with the deciding line, never fetched, written to the table.
    for (const char* blocked : {"/private/x", "/some/page?ref=1"}) {
        TURIItem* p = Page(srv_.siteUrl(blocked));
        ASSERT_NE(p, nullptr) << blocked;
        EXPECT_TRUE(p->IsSetOptionFlag(optRobotsBlocked)) << blocked;
        EXPECT_GE(p->RobotsMatchLine, 0) << blocked;
        EXPECT_EQ(PageCell(p, "rbt_ln"), std::to_string(p->RobotsMatchLine)) << blocked;
    }
    EXPECT_EQ(srv_.hits("/private/x"), 0);
    EXPECT_EQ(srv_.hits("/some/page"), 0);
    // The longer Allow wins; Clean-param acts only under its path.
    ASSERT_NE(Page(srv_.siteUrl("/private/open")), nullptr);
    EXPECT_EQ(Page(srv_.siteUrl("/private/open"))->Code, 200);
    ASSERT_NE(Page(srv_.siteUrl("/other?ref=1")), nullptr);
    EXPECT_EQ(srv_.hits("/other"), 1);
}

// robots.txt answers that are no rules at all: the crawl runs as without a file.
TEST_F(CrawlE2E, MissingOrBrokenRobotsLetTheCrawlRun) {
    struct Case {
        const char* name;
        test::FixtureResponse robots;
        bool runs;
    };
    const std::string garbage = Bytes("\xff\xfe\x00\x01Disallow\x00: /\x80\x81\r\r\n\xc3");
    const std::vector<Case> cases = {
        {"404", {.status = 404, .body = "nothing here"}, true},
        {"500", {.status = 500, .body = "oops"}, true},
        {"binary garbage", {.contentType = "text/plain", .body = garbage}, true},
        {"empty", {.contentType = "text/plain", .body = ""}, true},
        // A transfer that breaks off is a fetch failure: no crawl on rules half read.
        {"cut short",
         {.contentType = "text/plain", .body = "User-agent: *\nDisallow: /a\n", .truncateAt = 10},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        srv_.route("/robots.txt", c.robots);
        srv_.page("/", Doc("Home", A("/a")));
        srv_.page("/a", Doc("A", "x"));
        srv_.resetCounters();
        ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
        EXPECT_EQ(started_, c.runs) << log_;
        if (c.runs) {
            EXPECT_TRUE(session_->Project()->IsMissingOREmptyRobots);
            EXPECT_EQ(srv_.hits("/a"), 1);
            EXPECT_NE(Page(srv_.siteUrl("/a")), nullptr);
        } else {
            // The start page is recorded with the error, and the log says what happened.
            ASSERT_EQ(ProjectData().PageStore.Count(), 1);
            EXPECT_NE(ProjectData().PageStore.Items()[0]->Status().find("Robots.txt"), std::string::npos);
            EXPECT_EQ(Rows(PagesTable()), 1);
            EXPECT_NE(log_.find("could not be loaded"), std::string::npos) << log_;
            EXPECT_EQ(log_.find("forbidden to index"), std::string::npos) << log_;
        }
        log_.clear();
    }
}

TEST_F(CrawlE2E, RedirectLoopsHopLimitAndCrossHostTargets) {
    cfg_->CheckFileRobots = false;
    cfg_->SetMaxRedirects(3);
    const std::string other = srv_.url("/landing");  // 127.0.0.1:<port>: another host
    srv_.page("/", Doc("Home", A("/loop1") + A("/h1") + A("/away")));
    srv_.redirect("/loop1", "/loop2", 302);
    srv_.redirect("/loop2", "/loop1", 302);
    for (int i = 1; i < 8; ++i) srv_.redirect("/h" + std::to_string(i), "/h" + std::to_string(i + 1), 301);
    srv_.page("/h8", Doc("H8", "end"));
    srv_.redirect("/away", other, 301);
    srv_.page("/landing", Doc("Landing", A("/beyond")));
    srv_.page("/beyond", Doc("Beyond", "x"));
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));

    auto* loop = dynamic_cast<TURIRedirect*>(Page(srv_.siteUrl("/loop1")));
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsSetOnPageErrorFlag(issue::RedirLoop));
    EXPECT_LE(srv_.hits("/loop1"), 3);

    auto* hops = dynamic_cast<TURIRedirect*>(Page(srv_.siteUrl("/h1")));
    ASSERT_NE(hops, nullptr);
    EXPECT_TRUE(hops->IsSetOnPageErrorFlag(issue::RedirTooMany));
    EXPECT_EQ(srv_.hits("/h8"), 0);  // the chain is not followed past the limit

    auto* away = dynamic_cast<TURIRedirect*>(Page(srv_.siteUrl("/away")));
    ASSERT_NE(away, nullptr);
    EXPECT_TRUE(away->IsSetOnPageErrorFlag(issue::RedirExternal));
    // The external target is recorded, but nothing behind it is followed.
    TURIItem* landing = Page(other);
    ASSERT_NE(landing, nullptr) << log_;
    EXPECT_FALSE(landing->IsInternal());
    EXPECT_EQ(srv_.hits("/beyond"), 0);
}

// One site, crawled with different scope settings.
TEST_F(CrawlE2E, ScopeSettingsDecideWhatIsFollowed) {
    const std::string ext = srv_.url("/ext");
    srv_.page("/", Doc("Home", A("/one/two/three") + A("/keep/a") + A("/skip/a") +
                                   A("/nf", " rel=\"nofollow\"") + A("http://sub.site.test/s") + A(ext)));
    for (const char* p : {"/one/two/three", "/keep/a", "/skip/a", "/nf"}) srv_.page(p, Doc(p, "x"));
    srv_.page("/s", Doc("Sub", "x"), "text/html; charset=utf-8", "sub.site.test");
    srv_.page("/ext", Doc("Ext", A("/ext-child")));
    srv_.page("/ext-child", Doc("Ext child", "x"));
    cfg_->CheckFileRobots = false;

    struct Case {
        const char* name;
        std::function<void(TConfig&)> set;
        std::vector<std::string> fetched, notFetched;
    };
    const std::vector<Case> cases = {
        {"defaults",
         [](TConfig&) {},
         {"/one/two/three", "/keep/a", "/skip/a", "/ext"},
         {"/nf", "/s", "/ext-child"}},
        {"max level 2", [](TConfig& c) { c.SetMaxLevel(2); }, {"/keep/a"}, {"/one/two/three"}},
        {"include", [](TConfig& c) { c.Include.Add("/keep"); }, {"/keep/a"}, {"/skip/a", "/one/two/three"}},
        {"exclude", [](TConfig& c) { c.Exclude.Add("/skip"); }, {"/keep/a"}, {"/skip/a"}},
        {"nofollow ignored", [](TConfig& c) { c.CheckRelNoFollow = false; }, {"/nf"}, {}},
        {"subdomains internal", [](TConfig& c) { c.SubdomainsAsInternal = true; }, {"/s"}, {}},
        {"no external", [](TConfig& c) { c.IncludeExternal = false; }, {"/keep/a"}, {"/ext"}},
    };
    const auto base = std::make_shared<TConfig>(*cfg_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfg_ = std::make_shared<TConfig>(*base);
        c.set(*cfg_);
        srv_.resetCounters();
        ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
        for (const auto& p : c.fetched) EXPECT_EQ(srv_.hits(p), 1) << p;
        for (const auto& p : c.notFetched) EXPECT_EQ(srv_.hits(p), 0) << p;
    }
    // With the defaults the external page is stored as external; the link to it is in the links table.
    cfg_ = std::make_shared<TConfig>(*base);
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    TURIItem* e = Page(ext);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->IsInternal());
    EXPECT_EQ(Rows(PagesTable(), "id=" + std::to_string(e->ID)), 1);
    EXPECT_GE(Rows(LinksTable(), "internal=0"), 1);
}

TEST_F(CrawlE2E, XRobotsTagAndMetaRobotsKeepPagesOutOrStopFollowing) {
    cfg_->CheckFileRobots = false;
    srv_.page("/", Doc("Home", A("/x-noindex") + A("/x-none") + A("/m-noindex") + A("/m-nofollow")));
    srv_.route("/x-noindex",
               {.body = Doc("XN", A("/from-x-noindex")), .headers = {{"X-Robots-Tag", "noindex"}}});
    srv_.route("/x-none", {.body = Doc("XNone", A("/from-x-none")), .headers = {{"X-Robots-Tag", "none"}}});
    srv_.page("/m-noindex", Doc("MN", A("/from-m-noindex"), "<meta name=\"robots\" content=\"noindex\">"));
    srv_.page("/m-nofollow", Doc("MF", A("/from-m-nofollow"), "<meta name=\"robots\" content=\"nofollow\">"));
    for (const char* p : {"/from-x-noindex", "/from-x-none", "/from-m-noindex", "/from-m-nofollow"})
        srv_.page(p, Doc(p, "x"));
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    // noindex: not stored, not written; its links are still followed.
    for (const char* p : {"/x-noindex", "/x-none", "/m-noindex"}) {
        EXPECT_EQ(Page(srv_.siteUrl(p)), nullptr) << p;
        EXPECT_EQ(srv_.hits(p), 1) << p;
    }
    EXPECT_EQ(srv_.hits("/from-x-noindex"), 1);
    EXPECT_EQ(srv_.hits("/from-m-noindex"), 1);
    // none and nofollow: not followed; a nofollow page is stored.
    EXPECT_EQ(srv_.hits("/from-x-none"), 0);
    EXPECT_EQ(srv_.hits("/from-m-nofollow"), 0);
    ASSERT_NE(Page(srv_.siteUrl("/m-nofollow")), nullptr);
    EXPECT_EQ(Rows(PagesTable()), ProjectData().PageStore.Count());

    // With the directives switched off every page is stored and followed.
    cfg_->CheckXRobots = false;
    cfg_->CheckMetaRobots = false;
    srv_.resetCounters();
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    for (const char* p : {"/x-noindex", "/x-none", "/m-noindex", "/m-nofollow"})
        EXPECT_NE(Page(srv_.siteUrl(p)), nullptr) << p;
    EXPECT_EQ(srv_.hits("/from-x-none"), 1);
    EXPECT_EQ(srv_.hits("/from-m-nofollow"), 1);
}

TEST_F(CrawlE2E, ExtractedDataCountsAndDepthsReachTheTables) {
    cfg_->CheckFileRobots = false;
    // home -> a, b; a -> b, c; b -> a, c; c -> d. Titles of b and c are the same.
    srv_.page("/", Doc("Home", A("/a", " title=\"to a\"") + A("/b")));
    srv_.page("/a", Doc("Page A", A("/b") + A("/c")) + "<h1>Heading A</h1>");
    srv_.page("/b", Doc("Same", A("/a") + A("/c")));
    srv_.page("/c", Doc("Same", A("/d")));
    srv_.page("/d", Doc("D", "<meta name=\"description\" content=\"About d\">x"));
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"), false));

    struct Want {
        const char* path;
        int depth, incoming;
    };
    for (const Want& w : std::vector<Want>{{"/a", 1, 2}, {"/b", 1, 2}, {"/c", 2, 2}, {"/d", 3, 1}}) {
        TURIHTML* h = Html(srv_.siteUrl(w.path));
        ASSERT_NE(h, nullptr) << w.path;
        EXPECT_EQ(h->MinClickDepth(), w.depth) << w.path;
        EXPECT_EQ(h->IncomingIntLinks(), w.incoming) << w.path;
        // The final counts are in the table too, not only the ones at the time of writing.
        EXPECT_EQ(PageCell(h, "cd"), std::to_string(w.depth)) << w.path;
        EXPECT_EQ(PageCell(h, "int_inc_lnks"), std::to_string(w.incoming)) << w.path;
    }
    EXPECT_EQ(PageCell(Page(srv_.siteUrl("/a")), "title"), "Page A");
    EXPECT_EQ(PageCell(Page(srv_.siteUrl("/a")), "h1"), "Heading A");
    // Duplicate titles are known.
    EXPECT_TRUE(Html(srv_.siteUrl("/b"))->GetMetaHaveDupesLocked(stIndexTitle));
    EXPECT_FALSE(Html(srv_.siteUrl("/a"))->GetMetaHaveDupesLocked(stIndexTitle));
    // Links rows: from the home page, with their anchors and titles.
    const std::string homeId = std::to_string(Page(srv_.siteUrl("/"))->ID);
    EXPECT_EQ(Rows(LinksTable(), "url_from_id=" + homeId), 2);
    EXPECT_EQ(Cell("SELECT title FROM " + LinksTable() + " WHERE url_from_id=" + homeId + " AND text='/a'"),
              "to a");
}

TEST_F(CrawlE2E, CharsetsAndCompressedBodiesAreDecoded) {
    cfg_->CheckFileRobots = false;
    // "Привет" in windows-1251, once declared in the header and once only in a meta tag.
    const std::string privet("\xcf\xf0\xe8\xe2\xe5\xf2");
    srv_.page("/", Doc("Home", A("/cp-header") + A("/cp-meta")));
    srv_.page("/cp-header", Doc(privet, "x"), "text/html; charset=windows-1251");
    srv_.page("/cp-meta", Doc(privet, "x", "<meta charset=\"windows-1251\">"), "text/html");
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    for (const char* p : {"/cp-header", "/cp-meta"}) {
        ASSERT_NE(Html(srv_.siteUrl(p)), nullptr) << p;
        EXPECT_EQ(Html(srv_.siteUrl(p))->Title(), "Привет") << p;
        EXPECT_EQ(PageCell(Page(srv_.siteUrl(p)), "title"), "Привет") << p;
    }
}

std::string Gzip(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST_F(CrawlE2E, GzipBodyIsDecoded) {
    cfg_->CheckFileRobots = false;
    const std::string body = Gzip(Doc("Packed", std::string(20000, 'x')));
    test::RawFixtureServer raw(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Encoding: gzip\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    ASSERT_TRUE(Crawl(raw.url("/")));
    TURIHTML* h = Html(raw.url("/"));
    ASSERT_NE(h, nullptr) << log_;
    EXPECT_EQ(h->Code, 200);
    EXPECT_EQ(h->Title(), "Packed");
}

// A compression bomb: a small body that decodes far past any real page. The transfer stops
// at the cap and the page carries the error; nothing of it is kept.
TEST_F(CrawlE2E, CompressionBombStopsAtTheBodyCap) {
    cfg_->CheckFileRobots = false;
    cfg_->SetRequestTimeout(300);  // inflating 50 MB on a loaded machine must not end as a time-out
    const std::string body = Gzip(Doc("Bomb", std::string((64u << 20), ' ')));
    ASSERT_LT(body.size(), 1u << 20);
    test::RawFixtureServer raw(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Encoding: gzip\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    ASSERT_TRUE(Crawl(raw.url("/")));
    TURIItem* p = Page(raw.url("/"));
    ASSERT_NE(p, nullptr) << log_;
    EXPECT_EQ(p->Code, 0);
    EXPECT_NE(p->Status().find("larger than 50 MB"), std::string::npos) << p->Status();
}

// A robots.txt too large to read stops the crawl as one that cannot be read does, and the
// start page and the log say so in plain words, not in libcurl's.
TEST_F(CrawlE2E, RobotsTooLargeToReadIsToldInPlainWords) {
    // The robots file is fetched with the program's settings: room for inflating 51 MB.
    const int timeout = AppConfig().RequestTimeout();
    AppConfig().SetRequestTimeout(300);
    PublishConfigSnapshot();
    const std::string body = Gzip(std::string(51u << 20, '\n'));
    test::RawFixtureServer raw(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    OpenSession(raw.url("/"));
    // The crawl stops on it: the line is a warning, not an information.
    std::vector<std::pair<TMessageLvl, std::string>> lines;
    session_->OnLogMessage = [&](TMessageLvl lvl, const std::string&, const std::string& m) {
        lines.emplace_back(lvl, m);
        log_ += m + "\n";
    };
    const bool ended = Crawl(raw.url("/"), false, false);
    AppConfig().SetRequestTimeout(timeout);
    PublishConfigSnapshot();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(started_);
    ASSERT_EQ(ProjectData().PageStore.Count(), 1);
    EXPECT_EQ(ProjectData().PageStore.Items()[0]->Status(), "Robots.txt: robots.txt is larger than 50 MB");
    auto told = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
        return l.second.find("could not be loaded: robots.txt is larger than 50 MB") != std::string::npos;
    });
    ASSERT_NE(told, lines.end()) << log_;
    EXPECT_EQ(told->first, Lvl_Warning);
}

// A site on its own port, started from its bare root "http://127.0.0.1:<port>".
TEST_F(CrawlE2E, SiteOnItsOwnPortIsCrawledFromItsBareRoot) {
    cfg_->CheckFileRobots = false;
    srv_.page("/", Doc("Home", A("a") + A("/b") + A("/")));
    srv_.page("/a", Doc("PA", A("/")));
    srv_.page("/b", Doc("PB", "x"));
    std::string root = srv_.url("/");
    root.pop_back();
    ASSERT_TRUE(Crawl(root));
    ASSERT_NE(Html(root), nullptr);
    EXPECT_EQ(Html(root)->Title(), "Home");
    EXPECT_EQ(Html(srv_.url("/"))->Title(), "Home");  // one home page, with or without the slash
    EXPECT_EQ(srv_.hits("/"), 1);
    EXPECT_EQ(srv_.hits("/a"), 1);
    EXPECT_EQ(srv_.hits("/b"), 1);
    EXPECT_EQ(ProjectData().PageStore.Count(), 3);
}

// Servers that misbehave: every fault ends up recorded on its page, the rest of the site is
// crawled, and the crawl ends by itself.
TEST_F(CrawlE2E, BadServersAreRecordedAndTheCrawlEndsCleanly) {
    // Room for the pages that do answer (an 8 MB one among them) on a loaded machine.
    cfg_->SetRequestTimeout(20);
    cfg_->SetMaxRedirects(3);
    test::RawFixtureServer closes("");  // closes every connection without an answer
    test::RawFixtureServer garbage("HTTP/1.1 2x0 ???\r\nContent-Length: -5\r\n\r\n\x01\x02");
    srv_.page("/robots.txt", Bytes("User-agent: *\nDisallow: /never\n\x00\xff\xfe garbage\n"), "text/plain");
    srv_.page("/", Doc("Home", A("/ok") + A("/slow") + A("/hang") + A("/cut") + A("/endless/0") + A("/huge") +
                                   A("/bad-bytes") + A(closes.url("/x")) + A(garbage.url("/y"))));
    srv_.page("/ok", Doc("OK", "x"));
    // Neither answers before the server stops: only the request time limit ends them, so the
    // crawl ending at all shows that limit at work, however loaded the machine.
    srv_.route("/slow", {.body = Doc("Slow", "x"), .delay = 10min});
    srv_.route("/hang", {.body = Doc("Hang", "x"), .bodyDelay = 10min});
    srv_.route("/cut", {.body = Doc("Cut", std::string(5000, 'x')), .truncateAt = 100});
    srv_.handler("/endless/", [](const test::FixtureRequest&) { return test::FixtureResponse{}; });
    for (int i = 0; i < 12; ++i)
        srv_.redirect("/endless/" + std::to_string(i), "/endless/" + std::to_string(i + 1), 302);
    srv_.page("/huge", Doc("Huge", std::string(8 << 20, 'w')));
    srv_.page(
        "/bad-bytes",
        Bytes("<html><head><title>Bad \xff\xfe\x00 bytes</title></head><body>\xc3\x28 <a href=\"/ok\">ok</a>"
              "\xed\xa0\x80</body></html>"));
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    EXPECT_TRUE(started_);
    ASSERT_NE(Page(srv_.siteUrl("/ok")), nullptr);
    EXPECT_EQ(Page(srv_.siteUrl("/ok"))->Code, 200);
    EXPECT_EQ(srv_.hits("/never"), 0);
    // Fetch failures: no answer code, the reason in the status.
    for (const std::string& url : {srv_.siteUrl("/slow"), srv_.siteUrl("/hang"), srv_.siteUrl("/cut"),
                                   closes.url("/x"), garbage.url("/y")}) {
        TURIItem* p = Page(url);
        ASSERT_NE(p, nullptr) << url;
        EXPECT_EQ(p->Code, 0) << url;
        EXPECT_FALSE(p->Status().empty()) << url;
        EXPECT_EQ(Rows(PagesTable(), "id=" + std::to_string(p->ID)), 1) << url;
    }
    // A transfer that breaks off or gets no answer is a connection error in libcurl's words,
    // not a time-out; only the slow page timed out.
    EXPECT_EQ(Page(srv_.siteUrl("/cut"))->Status(), curl_easy_strerror(CURLE_PARTIAL_FILE));
    EXPECT_EQ(Page(closes.url("/x"))->Status(), curl_easy_strerror(CURLE_GOT_NOTHING));
    // In the user's words, never the message key (no language is loaded here: English).
    EXPECT_EQ(Page(srv_.siteUrl("/slow"))->Status(), "Time-out");
    auto* endless = dynamic_cast<TURIRedirect*>(Page(srv_.siteUrl("/endless/0")));
    ASSERT_NE(endless, nullptr);
    EXPECT_TRUE(endless->IsSetOnPageErrorFlag(issue::RedirTooMany));
    EXPECT_LE(srv_.hits("/endless/5"), 1);
    ASSERT_NE(Page(srv_.siteUrl("/huge")), nullptr);
    EXPECT_EQ(Page(srv_.siteUrl("/huge"))->Code, 200);
    ASSERT_NE(Html(srv_.siteUrl("/bad-bytes")), nullptr);
    EXPECT_EQ(Page(srv_.siteUrl("/bad-bytes"))->Code, 200);
    EXPECT_EQ(Rows(PagesTable()), ProjectData().PageStore.Count());
}

// robots.txt is fetched off the main thread: Start returns at once, the main loop keeps
// running, and a Stop while it loads ends the crawl without a worker.
TEST_F(CrawlE2E, StartDoesNotWaitForRobotsAndStopWhileLoadingEndsIt) {
    srv_.page("/", Doc("Home", A("/a")));
    srv_.page("/a", Doc("A", "x"));
    auto run = [&](bool stopAtOnce) {
        // robots.txt is answered once the loop has run its timers a while, or at the stop.
        test::HeldAnswer robots;
        srv_.handler("/robots.txt",
                     robots.Handler({.contentType = "text/plain", .body = "User-agent: *\nDisallow: /x\n"}));
        OpenSession(srv_.siteUrl("/"));
        done_ = false;
        session_->OnDone = [this] { done_ = true; };
        session_->PrepareCrawl(smFullScan, *cfg_);
        int ticks = 0;
        const TimerId timer = MainLoop::instance().startTimer(20ms, [&] {
            if (++ticks > 20) robots.Release();
        });
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(session_->Start(2, std::make_shared<TConfig>(*cfg_)));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
        EXPECT_TRUE(session_->Pool()->Preparing());
        if (stopAtOnce) {
            session_->Stop();
            robots.Release();
        }
        EXPECT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_; }, test::kCrawlEndBound));
        MainLoop::instance().stopTimer(timer);
        return ticks;
    };
    EXPECT_GT(run(false), 20);  // the loop ran timers during the second robots.txt took
    EXPECT_TRUE(session_->Ran());
    EXPECT_EQ(srv_.hits("/a"), 1);

    srv_.resetCounters();
    run(true);
    EXPECT_FALSE(session_->Ran());
    EXPECT_EQ(srv_.hits("/"), 0);
    EXPECT_EQ(srv_.hits("/a"), 0);
}

}  // namespace
}  // namespace kes
