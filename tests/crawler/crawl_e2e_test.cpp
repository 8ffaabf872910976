// Whole crawls of small fixture sites through the crawl session, as the main window runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crawler/crawl_session.h"
#include "crawler/queue_manager.h"
#include "crawler/thread_pool.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "model/link_rows.h"
#include "model/link_targets.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/held_answer.h"
#include "tests/crawler/crawl_e2e_fixture.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using test::CrawlE2E;

// A small site: home -> a, b; a -> b, c; b -> a; c -> 404; a blocked path; one external link.
void SmallSite(test::FixtureServer& s) {
    s.page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    s.page("/", R"(<html><head><title>Home</title></head><body><a href="/a">A</a> <a href="/b">B</a>
        <a href="/private/x">P</a> <a href="http://other.example/">ext</a></body></html>)");
    s.page("/a",
           R"(<html><head><title>A</title></head><body><a href="/b">B</a><a href="/c">C</a></body></html>)");
    s.page("/b", R"(<html><head><title>B</title></head><body><a href="/a">A</a></body></html>)");
    s.page("/c", R"(<html><head><title>C</title></head><body><a href="/gone">gone</a></body></html>)");
    s.route("/gone", {.status = 404, .body = "<html><body>no</body></html>"});
}

// A home page linking 40 pages that link nowhere.
void HomeWithFortyPages(test::FixtureServer& s) {
    std::string home = "<html><body>";
    for (int i = 0; i < 40; ++i) {
        home += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
        s.page("/p" + std::to_string(i), "<html><head><title>p</title></head><body>x</body></html>");
    }
    s.page("/", home + "</body></html>");
}

TEST_F(CrawlE2E, SiteCrawlStoresPagesLinksRobotsAndCounts) {
    SmallSite(srv_);
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    EXPECT_TRUE(started_);
    TURIItem* a = Page(srv_.siteUrl("/a"));
    TURIItem* gone = Page(srv_.siteUrl("/gone"));
    TURIItem* priv = Page(srv_.siteUrl("/private/x"));
    ASSERT_NE(a, nullptr) << log_ << ProjectData().PageStore.Count();
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->Code, 404);
    // Disallowed: recorded without a fetch.
    ASSERT_NE(priv, nullptr);
    EXPECT_TRUE(priv->IsSetOptionFlag(optRobotsBlocked));
    EXPECT_EQ(srv_.hits("/private/x"), 0);
    // Each page fetched once.
    EXPECT_EQ(srv_.hits("/a"), 1);
    EXPECT_EQ(srv_.hits("/b"), 1);
    // /a is linked from home and from /b; its click depth is 1.
    auto* ah = dynamic_cast<TURIHTML*>(a);
    ASSERT_NE(ah, nullptr);
    EXPECT_EQ(ah->MinClickDepth(), 1);
    // Linked from home and from /b, whatever the order the workers met them in.
    EXPECT_EQ(ah->IncomingIntLinks(), 2);
    EXPECT_EQ(dynamic_cast<TURIHTML*>(Page(srv_.siteUrl("/b")))->IncomingIntLinks(), 2);
    EXPECT_EQ(dynamic_cast<TURIHTML*>(Page(srv_.siteUrl("/c")))->MinClickDepth(), 2);
    // Everything reached the tables; the external link is stored but not followed.
    EXPECT_EQ(Rows(PagesTable()), ProjectData().PageStore.Count());
    EXPECT_GE(Rows(LinksTable()), 7);
    // The external page is recorded (IncludeExternal is on) but nothing behind it is followed.
    // No saved queue is left behind by a finished crawl.
    EXPECT_EQ(Rows("saved_queue2"), 0);
}

// Many pages linking to one another while several workers fetch them: every link meets its
// target waiting, in hand or stored at some moment, and must count once all the same.
TEST_F(CrawlE2E, DenseSiteCountsEachLinkingPageOnceWhateverTheTiming) {
    constexpr int kPages = 80;
    auto path = [](int i) { return i == 0 ? std::string("/") : "/p" + std::to_string(i); };
    std::vector<std::set<int>> linksTo(kPages);
    for (int i = 0; i < kPages; ++i) {
        std::string body = "<html><head><title>P" + std::to_string(i) + "</title></head><body>";
        for (int k = 1; k <= 12; ++k) {
            const int j = (i * 7 + k * k * 13) % kPages;
            body += "<a href=\"" + path(j) + "\">x</a> ";
            if (j != i) linksTo[static_cast<std::size_t>(i)].insert(j);
        }
        body += "<img src=\"/img" + std::to_string(i) + ".png\"></body></html>";
        // A little latency keeps several pages in hand at once.
        srv_.route(path(i), {.body = body, .delay = std::chrono::milliseconds(i % 3)});
        srv_.route("/img" + std::to_string(i) + ".png", {.contentType = "image/png", .body = "png"});
    }
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    for (int t = 0; t < kPages; ++t) {
        int expected = 0;
        for (int i = 0; i < kPages; ++i) expected += linksTo[static_cast<std::size_t>(i)].count(t) ? 1 : 0;
        if (expected == 0) continue;  // not reached
        TURIHTML* page = Html(srv_.siteUrl(path(t)));
        ASSERT_NE(page, nullptr) << path(t);
        EXPECT_EQ(srv_.hits(path(t)), 1) << path(t);
        EXPECT_EQ(page->IncomingIntLinks(), expected) << path(t);
    }
}

// An image keeps the alt and title of the element that led to it, stored and counted.
TEST_F(CrawlE2E, ImagesKeepTheAltAndTitleOfTheirElement) {
    srv_.page("/", R"(<html><head><title>Home</title></head><body>
        <img src="/named.png" alt="Our logo" title="The logo"><img src="/bare.png"></body></html>)");
    for (const char* img : {"/named.png", "/bare.png"})
        srv_.route(img, {.contentType = "image/png", .body = "png"});
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    auto* named = dynamic_cast<TURIImage*>(Page(srv_.siteUrl("/named.png")));
    auto* bare = dynamic_cast<TURIImage*>(Page(srv_.siteUrl("/bare.png")));
    ASSERT_NE(named, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(named->ImgAlt.str(), "Our logo");
    EXPECT_EQ(named->ImgTitle.str(), "The logo");
    EXPECT_EQ(bare->ImgAlt.str(), "");
    EXPECT_EQ(PageCell(named, "img_alt"), "Our logo");
    EXPECT_EQ(PageCell(named, "img_title"), "The logo");
    // Only the bare image lacks an alt and a title.
    TStats& stats = *ProjectData().PlainStats;
    EXPECT_EQ(stats.ImagesStats().Total(), 2);
    EXPECT_EQ(stats.ImagesStats().GetValue(1), 1);
    EXPECT_EQ(stats.ImagesStats().GetValue(2), 1);
}

// A canonical link is no incoming link of the page it names, whether it met the page in the queue
// or stored.
TEST_F(CrawlE2E, CanonicalLinksNeverCountAsIncoming) {
    srv_.page("/", R"(<html><head><title>Home</title><link rel="canonical" href="/a"></head>
        <body><a href="/a">A</a> <a href="/b">B</a></body></html>)");
    srv_.page("/a", R"(<html><head><title>A</title></head><body>a</body></html>)");
    // Fetched after /a is stored: its canonical link finds the page stored.
    srv_.page("/b",
              R"(<html><head><title>B</title><link rel="canonical" href="/a"></head><body>b</body></html>)");
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    TURIHTML* a = Html(srv_.siteUrl("/a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IncomingIntLinks(), 1);
    EXPECT_EQ(PageCell(a, "int_inc_lnks"), "1");
}

TEST_F(CrawlE2E, PageLimitIsExactAndStopsFetching) {
    HomeWithFortyPages(srv_);
    cfg_->SetMaxSitePageCrawlCount(5);
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    EXPECT_EQ(session_->Project()->Metrics.PagesHTMLPagesDone.load(), 5);
    EXPECT_EQ(ProjectData().PageStore.Count(), 5);
    EXPECT_EQ(Rows(PagesTable()), 5);
    // Workers stop fetching at the limit instead of draining the queue.
    EXPECT_LT(srv_.totalHits(), 20);
    // The user is told once how many links the limit kept out: 41 URLs found, 5 stored.
    const std::string said = "36 links were not followed: the page limit (5) was reached";
    EXPECT_NE(log_.find(said), std::string::npos) << log_;
    EXPECT_EQ(log_.find(said), log_.rfind(said)) << log_;
}

// A request delay spaces the fetches by that delay: a worker turned away by it tries again
// when the delay has passed, not after an idle worker's seconds (which made a 20 ms delay crawl
// this site for well over the fixture's patience).
TEST_F(CrawlE2E, ARequestDelayKeepsItsPace) {
    HomeWithFortyPages(srv_);
    cfg_->SetRequestDelay(20);
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"))) << log_;
    EXPECT_EQ(ProjectData().PageStore.Count(), 41);
    EXPECT_EQ(srv_.hits("/p39"), 1);
}

TEST_F(CrawlE2E, DepthLimitTellsHowManyLinksWereNotFollowed) {
    // Two deep URLs, one of them linked from two pages: each is counted once.
    srv_.page("/", "<html><body><a href=/a/>a</a><a href=/a/b/x1>1</a><a href=/a/b/x2>2</a></body></html>");
    srv_.page("/a/", "<html><body><a href=/a/b/x1>1</a><a href=/c>c</a></body></html>");
    srv_.page("/c", "<html><body>c</body></html>");
    cfg_->SetMaxLevel(1);
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    EXPECT_EQ(srv_.hits("/a/b/x1"), 0);
    EXPECT_EQ(srv_.hits("/c"), 1);
    const std::string said = "2 links were not followed: deeper than the folder depth limit (1)";
    EXPECT_NE(log_.find(said), std::string::npos) << log_;
    EXPECT_EQ(log_.find(said), log_.rfind(said)) << log_;
    EXPECT_EQ(log_.find("page limit"), std::string::npos) << log_;
}

TEST_F(CrawlE2E, StartPageForbiddenByRobotsEndsWithOneRow) {
    srv_.page("/robots.txt", "User-agent: *\nDisallow: /\n", "text/plain");
    srv_.page("/", "<html><body><a href=/a>a</a></body></html>");
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    EXPECT_FALSE(started_);
    EXPECT_EQ(srv_.hits("/"), 0);
    EXPECT_EQ(Rows(PagesTable()), 1);
    EXPECT_NE(log_.find("forbidden to index by robots.txt"), std::string::npos) << log_;
}

TEST_F(CrawlE2E, UnreachableRobotsIsReportedAsAFetchFailure) {
    ASSERT_TRUE(Crawl("http://127.0.0.1:1/"));
    EXPECT_FALSE(started_);
    EXPECT_EQ(log_.find("forbidden to index"), std::string::npos) << log_;
    EXPECT_NE(log_.find("could not be loaded"), std::string::npos) << log_;
}

TEST_F(CrawlE2E, RedirectChainIsRecordedHopByHop) {
    cfg_->CheckFileRobots = false;
    srv_.page("/", "<html><body><a href=\"/r1\">r</a></body></html>");
    srv_.redirect("/r1", "/r2", 301);
    srv_.redirect("/r2", "/r3", 307);
    srv_.redirect("/r3", "/final", 308);
    srv_.page("/final", "<html><head><title>F</title></head><body>ok</body></html>");
    srv_.redirect("/loop1", "/loop2", 302);
    srv_.redirect("/loop2", "/loop1", 302);
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    auto* r = dynamic_cast<TURIRedirect*>(Page(srv_.siteUrl("/r1")));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->RedirectCount(), 3);
    ASSERT_NE(Page(srv_.siteUrl("/final")), nullptr);
    EXPECT_EQ(Page(srv_.siteUrl("/final"))->Code, 200);
}

TEST_F(CrawlE2E, InMemoryProjectWritesNothing) {
    SmallSite(srv_);
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"), true));
    EXPECT_GT(ProjectData().PageStore.Count(), 4);
    EXPECT_FALSE(TableExists("pg0", base_));
    EXPECT_FALSE(TableExists("projects", base_) && Rows("projects") > 0);
    EXPECT_GT(ProjectData().InMemoryLinkList->Count(), 0);
}

TEST_F(CrawlE2E, PauseSavesTheQueueAndResumeFinishesTheCrawl) {
    cfg_->CheckFileRobots = false;
    // A few pages are answered, the rest only once the pause has been asked for.
    test::HeldAnswer hold(5);
    std::string home = "<html><body>";
    for (int i = 0; i < 30; ++i) {
        home += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
        srv_.handler("/p" + std::to_string(i), hold.Handler({.body = "<html><body>x</body></html>"}));
    }
    srv_.page("/", home + "</body></html>");
    OpenSession(srv_.siteUrl("/"));
    ASSERT_TRUE(StartCrawl(1));
    ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return StoredCount() >= 3; }, test::kCrawlEndBound));
    session_->Pause();
    hold.Release();
    ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_; }, test::kCrawlEndBound));
    const auto storedAtPause = ProjectData().PageStore.Count();
    EXPECT_LT(storedAtPause, 31);
    EXPECT_EQ(Rows("saved_queue2"), 1);
    ASSERT_TRUE(session_->Project()->IsPaused());
    // Resume: the queue is read back (and kept until the crawl ends), every page gets crawled.
    ASSERT_TRUE(StartCrawl(2));
    EXPECT_EQ(Rows("saved_queue2"), 1);
    ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_; }, test::kCrawlEndBound));
    EXPECT_EQ(ProjectData().PageStore.Count(), 31) << log_;
    EXPECT_EQ(Rows("saved_queue2"), 0);
    // Every page fetched once over both runs.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(srv_.hits("/p" + std::to_string(i)), 1) << i;
}

// A hundred workers: never more than 20 fetches at once, every page fetched once, and the
// workers above the 20 that sleep leave when the crawl is paused or ends instead of holding it.
TEST_F(CrawlE2E, HundredWorkersKeepTwentyFetchesInFlightAndEndOnPauseAndFinish) {
    cfg_->CheckFileRobots = false;
    constexpr int kPages = 120;
    // Past the first pages the answers wait until the pause: the fetches pile up to the limit.
    test::HeldAnswer hold(40);
    std::string home = "<html><body>";
    for (int i = 0; i < kPages; ++i) {
        home += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
        srv_.handler("/p" + std::to_string(i), hold.Handler({.body = "<html><body>x</body></html>"}));
    }
    srv_.page("/", home + "</body></html>");
    OpenSession(srv_.siteUrl("/"), false, 10ms);
    ASSERT_TRUE(StartCrawl(100));
    ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return StoredCount() >= 30 && srv_.inFlight() >= 10; },
                                                 test::kCrawlEndBound));
    session_->Pause();
    hold.Release();
    ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_; }, test::kCrawlEndBound));
    EXPECT_LT(ProjectData().PageStore.Count(), kPages + 1);

    ASSERT_TRUE(StartCrawl(100));
    ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_; }, test::kCrawlEndBound));
    EXPECT_EQ(ProjectData().PageStore.Count(), kPages + 1);
    for (int i = 0; i < kPages; ++i) EXPECT_EQ(srv_.hits("/p" + std::to_string(i)), 1) << i;
    EXPECT_LE(srv_.maxInFlight(), 20);
    EXPECT_GE(srv_.maxInFlight(), 10);
}

// One worker fetches the links of one page in the order they were queued: a page's HTML links
// are queued latest first, so the last link of the page is fetched first.
TEST_F(CrawlE2E, LinksOfAPageAreFetchedInTheOrderTheyWereQueued) {
    cfg_->CheckFileRobots = false;
    std::string home = "<html><body>";
    std::vector<std::string> expected{"/"};
    for (int i : {5, 1, 9, 3, 7}) expected.push_back("/p" + std::to_string(i));
    for (int i : {7, 3, 9, 1, 5}) {
        const std::string path = "/p" + std::to_string(i);
        home += "<a href=\"" + path + "\">p</a>";
        srv_.page(path, "<html><body>leaf</body></html>");
    }
    srv_.page("/", home + "</body></html>");
    OpenSession(srv_.siteUrl("/"));
    ASSERT_TRUE(StartCrawl(1));
    ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_; }, test::kCrawlEndBound));
    std::vector<std::string> fetched;
    for (const auto& r : srv_.requests()) fetched.push_back(r.path);
    EXPECT_EQ(fetched, expected);
}

TEST_F(CrawlE2E, StopAbortsSlowTransfersPromptly) {
    cfg_->CheckFileRobots = false;
    std::string home = "<html><body>";
    for (int i = 0; i < 8; ++i) {
        home += "<a href=\"/slow" + std::to_string(i) + "\">s</a>";
        srv_.route("/slow" + std::to_string(i), {.body = "<html><body>x</body></html>", .bodyDelay = 10s});
    }
    srv_.page("/", home + "</body></html>");
    OpenSession(srv_.siteUrl("/"), false, 10ms);
    ASSERT_TRUE(StartCrawl(4));
    loop_.loop().waitWhileProcessing([&] { return srv_.inFlight() >= 2; }, test::kCrawlEndBound);
    const auto t0 = std::chrono::steady_clock::now();
    session_->Stop();
    ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_; }, test::kCrawlEndBound));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    // Aborted fetches are not stored as pages.
    EXPECT_EQ(Page(srv_.siteUrl("/slow0")), nullptr);
}

// The crawl writes its links without the index on their targets and its graph links without
// theirs; the links to each page read the same from the rows kept in memory, through the index
// built afterwards, and after a reopen, and the graph table keeps its rows.
TEST_F(CrawlE2E, LinksToEachPageReadTheSameBeforeAndAfterTheTargetIndex) {
    SmallSite(srv_);
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    const std::int64_t id = session_->Project()->ID;
    const std::vector<std::string> paths{"/", "/a", "/b", "/c"};
    auto read = [&] {
        std::vector<std::vector<std::string>> all;
        for (const std::string& path : paths) {
            TLinkList links;
            LoadIncomingLinksFromDB(links, id, *Page(srv_.siteUrl(path)), 0, {}, base_);
            std::vector<std::string> anchors;
            for (TLink* l : links.Items()) anchors.push_back(l->Anchor);
            std::sort(anchors.begin(), anchors.end());
            all.push_back(anchors);
        }
        return all;
    };
    CancelLinkTargetIndexBuild();
    if (!HasLinkTargetIndex(LinksTable(), base_)) {
        ASSERT_NE(LinkTargetRows(id), nullptr);
        EXPECT_EQ(read(), (std::vector<std::vector<std::string>>{{}, {"A", "A"}, {"B", "B"}, {"C"}}));
    }
    const auto kept = read();
    auto graph = [&] {
        std::vector<std::string> rows;
        TFastQuery q("SELECT page_id, inout_id, state FROM " + GetNodesTableName(id) + " ORDER BY page_id",
                     base_);
        for (q.Open(); !q.Eof(); q.Next())
            rows.push_back(q.AsText(0) + ">" + q.AsText(1) + ":" + q.AsText(2));
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto graphRows = graph();
    EXPECT_FALSE(graphRows.empty());
    StartLinkTargetIndexBuild(base_, id);
    ASSERT_TRUE(WaitLinkTargetIndexBuild());
    EXPECT_TRUE(HasCrawlIndexes(id, base_));
    EXPECT_EQ(LinkTargetRows(id), nullptr);
    EXPECT_EQ(read(), kept);
    EXPECT_EQ(graph(), graphRows);
    const std::int64_t rows = Rows(LinksTable());
    base_.Close();
    base_.Open(dir_.path() / "crawl.db3", false);
    EXPECT_TRUE(HasLinkTargetIndex(LinksTable(), base_));
    EXPECT_EQ(Rows(LinksTable()), rows);
    EXPECT_EQ(read(), kept);
}

}  // namespace
}  // namespace kes
