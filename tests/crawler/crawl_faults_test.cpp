// Whole crawls that once went wrong on real sites and hostile servers: shared lists under
// several workers, what a killed crawl leaves behind, one row per URL, link counts whatever
// the timing.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "foundation/proxy.h"
#include "model/anchors.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/uri_item.h"
#include "tests/crawler/crawl_e2e_fixture.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using test::CrawlE2E;

std::string Doc(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}
std::string A(const std::string& href) {
    return "<a href=\"" + href + "\">" + href + "</a> ";
}
std::string P(int i) {
    return "/p" + std::to_string(i);
}

// Every page links to itself once (its place in a menu) and on to the next two.
void SelfLinkingSite(test::FixtureServer& s, int n) {
    std::string home;
    for (int i = 0; i < 10; ++i) home += A(P(i));
    s.page("/", Doc("Home", home));
    for (int i = 0; i < n; ++i)
        s.page(P(i), Doc("Page " + std::to_string(i), A(P(i)) + A(P((i + 1) % n)) + A(P((i + 2) % n))));
}

TEST_F(CrawlE2E, WorkersAppendSelfLinksWithoutLosingOrCorruptingAny) {
    constexpr int kPages = 300;
    SelfLinkingSite(srv_, kPages);
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    ASSERT_EQ(ProjectData().PageStore.Count(), kPages + 1) << log_;
    const TSelfLinks& self = *ProjectData().ProjectSelfLinks;
    ASSERT_EQ(self.Count(), kPages);
    std::set<std::int32_t> pages;
    for (const TSelfLink& l : self.Items()) {
        ASSERT_NE(l.HTMLPage, nullptr);
        EXPECT_EQ(l.LinkTo, "");  // the page's own URL, kept relative to it
        pages.insert(l.HTMLPage->ID);
    }
    EXPECT_EQ(pages.size(), static_cast<std::size_t>(kPages));
}

// Starting the same project again: the entries of the last crawl pointed at pages the store
// has freed, so they were saved with stray page IDs and counted twice.
TEST_F(CrawlE2E, ANewCrawlStartsSelfLinksAndAnchorsFromNothing) {
    constexpr int kPages = 40;
    SelfLinkingSite(srv_, kPages);
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    const TAnchorRec* first = ProjectData().ProjectAnchors->Find(P(0));
    ASSERT_NE(first, nullptr);
    const std::int32_t anchorCount = first->Count;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"), false, false));
    ASSERT_EQ(ProjectData().PageStore.Count(), kPages + 1) << log_;

    std::set<const TURIItem*> stored;
    for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i)
        stored.insert(ProjectData().PageStore.Items()[i]);
    const TSelfLinks& self = *ProjectData().ProjectSelfLinks;
    EXPECT_EQ(self.Count(), kPages);
    for (const TSelfLink& l : self.Items()) EXPECT_TRUE(stored.contains(l.HTMLPage));
    ASSERT_NE(ProjectData().ProjectAnchors->Find(P(0)), nullptr);
    EXPECT_EQ(ProjectData().ProjectAnchors->Find(P(0))->Count, anchorCount);
}

// A proxy that cannot be reached is named in the log, and the site was never asked.
TEST_F(CrawlE2E, AProxyThatFailedIsNamedAndNotTakenForTheSite) {
    srv_.page("/", Doc("Home", "x"));
    cfg_->CheckFileRobots = false;
    cfg_->UseProxy = true;
    TProxy& dead = cfg_->ProxyList.Add();
    dead.SetHost("127.0.0.1");
    dead.SetPort(1);
    Crawl(srv_.siteUrl("/"));
    // The proxy's failure is not the site's answer: the log names the proxy and no page is
    // stored with it.
    EXPECT_NE(log_.find("127.0.0.1:1"), std::string::npos) << log_;
    TURIItem* home = Page(srv_.siteUrl("/"));
    EXPECT_TRUE(home == nullptr || home->Code != 0) << log_;
    EXPECT_EQ(srv_.totalHits(), 0);
}

// A proxy of a type the program does not know (a settings file edited by hand) stops the crawl
// with a reason naming it; no request goes to the site without it.
TEST_F(CrawlE2E, AProxyOfAnUnknownTypeSendsNothingAroundIt) {
    srv_.page("/", Doc("Home", A("/a")));
    srv_.page("/a", Doc("A", "x"));
    cfg_->CheckFileRobots = false;
    cfg_->UseProxy = true;
    TProxy& odd = cfg_->ProxyList.Add();
    odd.SetHost("127.0.0.1");
    odd.SetPort(srv_.port());
    odd.SetProxyType(3);
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"))) << log_;
    EXPECT_NE(log_.find("The proxy server 127.0.0.1:" + std::to_string(srv_.port()) +
                        " has a type the program does not know (3)"),
              std::string::npos)
        << log_;
    EXPECT_EQ(srv_.totalHits(), 0);
}

// A proxy that answers a tunnel to a host it cannot reach (502) is alive: that link is the
// host's failure, the proxy is not named as failed and the crawl goes on to the end.
TEST_F(CrawlE2E, AProxysRefusalOfOneHostIsThatHostsFailure) {
    srv_.page("/", Doc("Home", A("/a") + "<a href=\"https://dead.invalid/\">x</a>" +
                                   "<a href=\"https://gone.invalid/y\">y</a>" + A("/b")));
    srv_.page("/a", Doc("A", A("/b") + A("/c")));
    srv_.page("/b", Doc("B", A("/c")));
    srv_.page("/c", Doc("C", "x"));
    test::ForwardProxyStub proxy(srv_.port());
    cfg_->CheckFileRobots = false;
    cfg_->SetThreadCount(1);  // the refusals come before the site's last pages
    cfg_->UseProxy = true;
    TProxy& p = cfg_->ProxyList.Add();
    p.SetHost("127.0.0.1");
    p.SetPort(proxy.port());
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"))) << log_;
    EXPECT_EQ(log_.find("127.0.0.1:" + std::to_string(proxy.port())), std::string::npos) << log_;
    for (const char* path : {"/a", "/b", "/c"}) EXPECT_NE(Page(srv_.siteUrl(path)), nullptr) << path << log_;
    TURIItem* dead = Page("https://dead.invalid/");
    ASSERT_NE(dead, nullptr) << log_;
    EXPECT_EQ(dead->Code, 0);
    EXPECT_NE(dead->Status().find("502"), std::string::npos) << dead->Status();
}

// A proxy that closes the connection, without a word, for the requests to one outside host
// (a name it cannot resolve) still carries the site: asked again for a page it carried, it
// answers, so those links are that host's failure and the crawl goes on to the end.
TEST_F(CrawlE2E, AProxyThatDropsOneHostsRequestsIsNotTakenForDead) {
    srv_.page("/", Doc("Home", A("/a") + "<a href=\"http://dropped.example/\">x</a>" +
                                   "<a href=\"https://dropped.example/y\">y</a>" + A("/b")));
    srv_.page("/a", Doc("A", A("/b") + A("/c")));
    srv_.page("/b", Doc("B", A("/c")));
    srv_.page("/c", Doc("C", "x"));
    test::ForwardProxyStub proxy(srv_.port());
    proxy.dropFor("dropped.example");
    cfg_->CheckFileRobots = false;
    cfg_->SetThreadCount(1);  // the dropped requests come before the site's last pages
    cfg_->UseProxy = true;
    TProxy& p = cfg_->ProxyList.Add();
    p.SetHost("127.0.0.1");
    p.SetPort(proxy.port());
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"))) << log_;
    EXPECT_EQ(log_.find("127.0.0.1:" + std::to_string(proxy.port())), std::string::npos) << log_;
    EXPECT_EQ(log_.find(GetLangMsg("nameProxiesLost")), std::string::npos) << log_;
    EXPECT_FALSE(session_->Project()->IsPaused());
    for (const char* path : {"/a", "/b", "/c"}) EXPECT_NE(Page(srv_.siteUrl(path)), nullptr) << path << log_;
    for (const char* url : {"http://dropped.example/", "https://dropped.example/y"}) {
        TURIItem* dropped = Page(url);
        ASSERT_NE(dropped, nullptr) << url << log_;
        EXPECT_EQ(dropped->Code, 0) << url;
        EXPECT_FALSE(dropped->Status().empty()) << url;
    }
}

// A crawl killed at any moment leaves what the last committed batch wrote: that must be a
// project marked not saved whose rows refer only to vocabulary texts that are stored.
TEST_F(CrawlE2E, ACrawlKilledMidwayLeavesAReadableProjectMarkedNotSaved) {
    constexpr int kPages = 150;
    std::string home;
    for (int i = 0; i < kPages; ++i) {
        home += A(P(i));
        // Texts of their own in every vocabulary, so each batch adds some.
        test::FixtureResponse r{.contentType = "text/html; charset=x-cs" + std::to_string(i),
                                .body = Doc("P", "x"),
                                .headers = {{"Server", "srv" + std::to_string(i)}},
                                .delay = 10ms};
        if (i % 3 == 0) r.status = 404 + i % 50;
        srv_.route(P(i), r);
    }
    srv_.page("/", Doc("Home", home));
    cfg_->CheckFileRobots = false;
    cfg_->SetThreadCount(2);
    const auto copy = dir_.path() / "killed.db3";
    bool copied = false;
    std::string wrtDuring;
    eachTick_ = [&] {
        if (copied || !session_ || !session_->Project()) return;
        TBaseLock lk(base_);
        if (!TableExists(PagesTable(), base_) || Rows(PagesTable()) < 30) return;
        // What kill -9 would leave: the file as of the last commit.
        base_.ExecSQLChecked("VACUUM INTO '" + copy.string() + "'");
        wrtDuring = Cell("SELECT wrt FROM projects WHERE id=" + std::to_string(session_->Project()->ID));
        copied = true;
    };
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    ASSERT_TRUE(copied) << "the crawl ended before 30 rows were written";
    EXPECT_EQ(wrtDuring, "1");
    EXPECT_EQ(Cell("SELECT wrt FROM projects WHERE id=" + std::to_string(session_->Project()->ID)), "2");

    TBase killed;
    killed.Open(copy, false);
    const std::string id = std::to_string(session_->Project()->ID);
    const std::string pages = "pg" + id;
    EXPECT_GE(TableRecordCount(pages, {}, killed), 30);
    for (const char* v : {"status", "content", "server"}) {
        SCOPED_TRACE(v);
        const std::string table = v + id;
        ASSERT_TRUE(TableExists(table, killed));
        const std::string column = std::string(v) == "content" ? "content_type_id" : std::string(v) + "_id";
        EXPECT_GT(TableRecordCount(table, {}, killed), 0);
        EXPECT_EQ(
            TableRecordCount(pages, column + ">=0 AND " + column + " NOT IN (SELECT ndx FROM " + table + ")",
                             killed),
            0);
    }
}

// A link's "#fragment" names a place in a page, not another page: whatever the record (error,
// image, external, HTML), the URL is stored and fetched once, without it.
TEST_F(CrawlE2E, FragmentsNeverMakeASecondRowOrFetch) {
    const std::string ext = srv_.url("/ext");  // another host
    srv_.page("/", Doc("Home", A("/gone#top") + A("/pic.png#x") + A(ext + "#f") + A("/html#h") + A("/d1")));
    srv_.route("/d1", {.body = Doc("D1", A("/d2")), .delay = 200ms});
    srv_.page("/d2", Doc("D2", A("/gone") + A("/pic.png") + A(ext) + A("/html") + A("/gone#other")));
    srv_.route("/gone", {.status = 404, .body = "no"});
    srv_.route("/pic.png", {.contentType = "image/png", .body = "\x89PNG...."});
    srv_.page("/ext", Doc("Ext", "x"));
    srv_.page("/html", Doc("Html", "x"));
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    for (const char* path : {"/gone", "/pic.png", "/ext", "/html"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(srv_.hits(path), 1);
    }
    for (const std::string& url :
         {srv_.siteUrl("/gone"), srv_.siteUrl("/pic.png"), ext, srv_.siteUrl("/html")})
        EXPECT_NE(Page(url), nullptr) << url;
    for (int i = 0; i < ProjectData().PageStore.Count(); ++i)
        EXPECT_EQ(ProjectData().PageStore.Items()[i]->GetURL().find('#'), std::string::npos)
            << ProjectData().PageStore.Items()[i]->GetURL();
    EXPECT_EQ(Rows(PagesTable(), "url LIKE '%#%'"), 0);
    EXPECT_EQ(Rows(PagesTable()), ProjectData().PageStore.Count());
}

// Links to one URL from many pages meet in one queue pass however the workers are timed:
// each linking page counts and each edge reaches the link graph and its table.
TEST_F(CrawlE2E, EveryLinkingPageCountsAndKeepsItsEdge) {
    constexpr int kPages = 300;
    std::string home;
    for (int i = 0; i < kPages; ++i) {
        home += A(P(i));
        srv_.page(P(i), Doc("P", A("/") + A("/hub")));
    }
    srv_.page("/", Doc("Home", home));
    srv_.route("/hub", {.body = Doc("Hub", "x"), .delay = 300ms});
    cfg_->CheckFileRobots = false;
    cfg_->SetThreadCount(8);
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    for (const char* path : {"/", "/hub"}) {
        SCOPED_TRACE(path);
        TURIHTML* page = Html(srv_.siteUrl(path));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->IncomingIntLinks(), kPages);
        EXPECT_EQ(PageCell(page, "int_inc_lnks"), std::to_string(kPages));
        ASSERT_NE(page->GetNode(), nullptr);
        const std::string id = std::to_string(page->ID);
        EXPECT_EQ(Cell("SELECT count(DISTINCT page_id) FROM nd" + std::to_string(session_->Project()->ID) +
                       " WHERE inout_id=" + id + " AND page_id<>" + id),
                  std::to_string(kPages));
    }
}

// A batch whose transaction the database ends (a full disk, an interrupt; here a trigger that
// rolls back) loses nothing it could write: the batch is rolled back as a whole and written
// again page by page; only the page the database refuses is left out, marked unsaved, and
// the log says so. No transaction is left open.
TEST_F(CrawlE2E, ABatchTheDatabaseRollsBackIsWrittenAgainPageByPage) {
    std::string home;
    for (int i = 0; i < 20; ++i) {
        home += A(P(i));
        srv_.page(P(i), Doc("P", "x"));
    }
    srv_.page("/", Doc("Home", home + A("/boom")));
    srv_.page("/boom", Doc("Boom", "x"));
    cfg_->CheckFileRobots = false;
    bool armed = false;
    eachTick_ = [&] {
        if (armed || !session_ || !session_->Project()) return;
        armed = true;
        base_.ExecSQLChecked("CREATE TRIGGER boom BEFORE INSERT ON " + PagesTable() +
                             " WHEN NEW.url LIKE '%/boom' BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");
    };
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    ASSERT_TRUE(armed);
    EXPECT_FALSE(base_.InTransaction());
    EXPECT_EQ(ProjectData().PageStore.Count(), 22);
    EXPECT_EQ(Rows(PagesTable()), 21);
    for (int i = 0; i < ProjectData().PageStore.Count(); ++i) {
        TURIItem* p = ProjectData().PageStore.Items()[i];
        const bool boom = p->GetURL().ends_with("/boom");
        EXPECT_EQ(p->SavedToDB(), !boom) << p->GetURL();
        EXPECT_EQ(Rows(PagesTable(), "id=" + std::to_string(p->ID)), boom ? 0 : 1) << p->GetURL();
    }
    EXPECT_NE(log_.find("rolled back"), std::string::npos) << log_;
    EXPECT_NE(log_.find("/boom"), std::string::npos) << log_;
    // The links of the written pages are there, and every graph link of the rolled back batch.
    EXPECT_GE(Rows(LinksTable()), 21);
    EXPECT_GE(session_->Project()->Metrics.NodesListCount, 21);
    EXPECT_EQ(Rows("nd" + std::to_string(session_->Project()->ID)),
              session_->Project()->Metrics.NodesListCount);
}

// A database that refuses every page row (a full disk) gives one log line per kind of failure
// with its count, not a line per page.
TEST_F(CrawlE2E, PagesTheDatabaseRefusesAreCountedInOneLinePerKind) {
    constexpr int kRefused = 25;
    std::string home;
    for (int i = 0; i < kRefused; ++i) {
        home += A("/full" + std::to_string(i));
        srv_.page("/full" + std::to_string(i), Doc("F", "x"));
    }
    srv_.page("/", Doc("Home", home));
    cfg_->CheckFileRobots = false;
    bool armed = false;
    eachTick_ = [&] {
        if (armed || !session_ || !session_->Project()) return;
        armed = true;
        base_.ExecSQLChecked(
            "CREATE TRIGGER full BEFORE INSERT ON " + PagesTable() +
            " WHEN NEW.url LIKE '%/full%' BEGIN SELECT RAISE(ROLLBACK, 'disk is full'); END");
    };
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    ASSERT_TRUE(armed);
    EXPECT_EQ(Rows(PagesTable(), "url LIKE '%/full%'"), 0);
    std::vector<std::string> lines;
    std::istringstream in(log_);
    for (std::string l; std::getline(in, l);)
        if (l.find("disk is full") != std::string::npos) lines.push_back(l);
    ASSERT_FALSE(lines.empty()) << log_;
    EXPECT_LE(lines.size(), 2u) << log_;  // the first rolled back batch, then the count
    EXPECT_NE(lines.back().find(std::to_string(kRefused) + " pages could not be written"), std::string::npos)
        << lines.back();
}

// Escapes of reserved characters are part of the URL: "/p%3Fq.html" is a file named "p?q.html",
// not "/p" with a query. Each is requested as the link wrote it.
TEST_F(CrawlE2E, EscapedReservedCharactersAreRequestedAsWritten) {
    // The fixture server decodes the path it is asked for.
    srv_.page("/", Doc("Home", A("/p%3Fq.html") + A("/h%23x.html") + A("/z%2500a") + A("/d%2Fe")));
    for (const char* decoded : {"/p?q.html", "/h#x.html", "/z%00a", "/d/e"})
        srv_.page(decoded, Doc("ok", "x"));
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    for (const char* link : {"/p%3Fq.html", "/h%23x.html", "/z%2500a", "/d%2Fe"}) {
        SCOPED_TRACE(link);
        TURIItem* p = Page(srv_.siteUrl(link));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Code, 200);
    }
    for (const char* wrong : {"/p", "/h", "/d"}) EXPECT_EQ(srv_.hits(wrong), 0) << wrong;
}

// Credentials in the start URL log in to the site; they never reach the project's URL, its
// rows or the log. A redirect to a file: URL is an external target, stored as written and
// never fetched or counted internal.
TEST_F(CrawlE2E, StartURLCredentialsLogInAndStayOutOfLogAndRows) {
    std::string auth;
    srv_.handler("/", [&](const test::FixtureRequest& r) {
        auth = r.header("Authorization");
        return test::FixtureResponse{.body = Doc("Home", A("/f"))};
    });
    srv_.redirect("/f", "file:///etc/passwd", 302);
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl("http://us%40er:s3cr%3At@site.test/"));
    EXPECT_EQ(auth, "Basic " + test::Base64Encode("us@er:s3cr:t"));
    EXPECT_EQ(session_->Project()->URL(), "http://site.test/");
    EXPECT_NE(Page("http://site.test/"), nullptr);
    EXPECT_EQ(log_.find("s3cr"), std::string::npos) << log_;
    EXPECT_EQ(Rows(PagesTable(), "url LIKE '%s3cr%'"), 0);
    EXPECT_EQ(Cell("SELECT count(*) FROM projects WHERE url LIKE '%s3cr%'"), "0");

    auto* r = dynamic_cast<TURIRedirect*>(Page(srv_.siteUrl("/f")));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->LastRedirectURL(), "file:///etc/passwd");
    EXPECT_TRUE(r->IsSetOnPageErrorFlag(issue::RedirExternal));
    EXPECT_FALSE(r->IsSetOnPageErrorFlag(issue::RedirInternalTarget));
    for (int i = 0; i < ProjectData().PageStore.Count(); ++i)
        EXPECT_EQ(ProjectData().PageStore.Items()[i]->GetURL().find("file:"), std::string::npos)
            << ProjectData().PageStore.Items()[i]->GetURL();
    EXPECT_EQ(Rows(LinksTable(), "url_to LIKE '%file:%' AND internal=1"), 0);
}

// The page writer holds a page that names a canonical until that URL is stored: a canonical
// to an error page is flagged in the row; one whose target comes later is written unflagged
// once the target is in; nothing is left held at the end.
TEST_F(CrawlE2E, CanonicalHoldIsReleasedByItsTargetAndFlagsAnErrorTarget) {
    const auto Canon = [](const std::string& title, const std::string& target, const std::string& body) {
        return "<html><head><title>" + title + "</title><link rel=canonical href=\"http://site.test" +
               target + "\"></head><body>" + body + "</body></html>";
    };
    srv_.page("/", Doc("Home", A("/a") + A("/b") + A("/d1")));
    srv_.page("/a", Canon("A", "/gone", A("/gone")));
    srv_.page("/b", Canon("B", "/late", "x"));
    srv_.route("/gone", {.status = 404, .body = "no"});
    srv_.route("/d1", {.body = Doc("D1", A("/d2")), .delay = 300ms});
    srv_.route("/d2", {.body = Doc("D2", A("/late")), .delay = 300ms});
    srv_.page("/late", Doc("Late", "x"));
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    TURIHTML* a = Html(srv_.siteUrl("/a"));
    TURIHTML* b = Html(srv_.siteUrl("/b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->IsSetOnPageErrorFlag(issue::CanonicalTargetBad));
    EXPECT_TRUE(a->IsSetOnPageErrorFlag(issue::NonCanonical));
    EXPECT_FALSE(b->IsSetOnPageErrorFlag(issue::CanonicalTargetBad));
    // The rows carry what the check found.
    EXPECT_EQ(std::stoull(PageCell(a, "ext_state")) & issue::CanonicalTargetBad, issue::CanonicalTargetBad);
    EXPECT_EQ(std::stoull(PageCell(b, "ext_state")) & issue::CanonicalTargetBad, 0u);
    EXPECT_EQ(Rows(PagesTable()), ProjectData().PageStore.Count());
}

// Links to a page kept out by noindex are left out of the links table whether the linking
// page was crawled before the noindex page or after it.
TEST_F(CrawlE2E, LinksToANoindexPageDoNotDependOnCrawlOrder) {
    cfg_->CheckMetaRobots = true;
    cfg_->CheckFileRobots = false;
    srv_.page("/", Doc("Home", A("/ni") + A("/a")));
    srv_.page("/ni", "<html><head><title>NI</title><meta name=robots content=noindex></head><body>" +
                         A("/b") + "</body></html>");
    srv_.route("/a", {.body = Doc("A", A("/ni") + A("/b")), .delay = 300ms});
    srv_.page("/b", Doc("B", A("/ni")));
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    EXPECT_EQ(Page(srv_.siteUrl("/ni")), nullptr);  // not written
    EXPECT_NE(Page(srv_.siteUrl("/b")), nullptr);   // its links were still followed
    const std::string ni = THashedURL::CompressURL(srv_.siteUrl("/ni"));
    EXPECT_EQ(Rows(LinksTable(), "url_to='" + ni + "' OR url_to LIKE '" + ni + "#%'"), 0);
    EXPECT_EQ(Rows(LinksTable()), 2);  // home to /a, /a to /b
}

// Paths are case-sensitive: a page kept out by noindex at "/NI" hides nothing at "/ni", which
// is crawled, stored and linked to, while the links to "/NI" go, in both kinds of project.
TEST_F(CrawlE2E, NoindexPageHidesNoURLThatDiffersOnlyInCase) {
    cfg_->CheckMetaRobots = true;
    cfg_->CheckFileRobots = false;
    srv_.page("/", Doc("Home", A("/NI")));
    srv_.page("/NI", "<html><head><title>NI</title><meta name=robots content=noindex></head><body>" +
                         A("/ni") + A("/b") + "</body></html>");
    srv_.page("/b", Doc("B", A("/ni") + A("/NI")));
    srv_.page("/ni", Doc("ni", "x"));
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "database");
        srv_.resetCounters();
        ASSERT_TRUE(Crawl(srv_.siteUrl("/"), inMemory)) << log_;
        EXPECT_EQ(Page(srv_.siteUrl("/NI")), nullptr);
        ASSERT_NE(Page(srv_.siteUrl("/ni")), nullptr) << log_;
        EXPECT_EQ(srv_.hits("/ni"), 1);
        // The links of the home page and of /b to /NI are gone; /NI wrote none of its own.
        EXPECT_EQ(session_->Counts().Links, 1);  // /b to /ni
        if (!inMemory) {
            const std::string upper = THashedURL::CompressURL(srv_.siteUrl("/NI"));
            const std::string lower = THashedURL::CompressURL(srv_.siteUrl("/ni"));
            EXPECT_EQ(Rows(LinksTable(), "url_to='" + lower + "'"), 1);
            EXPECT_EQ(Rows(LinksTable(), "url_to='" + upper + "'"), 0);
        }
    }
}

// An in-memory project keeps the same links: its links to noindex pages go too, so several
// workers give one count whatever order the pages come in, the count of the links table.
TEST_F(CrawlE2E, InMemoryLinksToNoindexPagesDoNotDependOnCrawlOrder) {
    cfg_->CheckMetaRobots = true;
    cfg_->CheckFileRobots = false;
    constexpr int kPages = 40;
    auto noindex = [](int i) { return i % 10 == 3; };
    std::string home;
    int expected = 0;
    for (int i = 0; i < kPages; ++i) {
        home += A(P(i));
        if (!noindex(i)) ++expected;  // the home page is stored before any noindex page is known
    }
    srv_.page("/", Doc("Home", home));
    for (int i = 0; i < kPages; ++i) {
        std::string body;
        for (int step : {1, 7, 13}) {
            body += A(P((i + step) % kPages));
            if (!noindex(i) && !noindex((i + step) % kPages)) ++expected;
        }
        const std::string head = noindex(i) ? "<meta name=robots content=noindex>" : "";
        srv_.route(P(i), {.body = "<html><head><title>P" + std::to_string(i) + "</title>" + head +
                                  "</head><body>" + body + "</body></html>",
                          .delay = std::chrono::milliseconds((i * 37) % 5 * 15)});
    }
    std::vector<std::int64_t> counts;
    for (bool inMemory : {true, true, false}) {
        ASSERT_TRUE(Crawl(srv_.siteUrl("/"), inMemory)) << log_;
        EXPECT_EQ(StoredCount(), kPages + 1 - kPages / 10);
        counts.push_back(session_->Counts().Links);
    }
    EXPECT_EQ(counts, (std::vector<std::int64_t>{expected, expected, expected}));
}

}  // namespace
}  // namespace kes
