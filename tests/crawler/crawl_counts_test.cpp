// Incoming-link counts and click depths do not depend on the order pages were crawled in, and
// a crawl paused and resumed (in one run, or across restarts) stores every table and counter
// as a whole one does. A page's click depth is the fewest clicks from the start page and its
// incoming links count every page whose links the crawl follows, noindex pages among them, in
// a crawl into the database and in memory alike.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crawler/crawl_shared.h"
#include "foundation/progress.h"
#include "foundation/projects_table.h"
#include "model/anchors.h"
#include "model/links.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/stored_vocabulary.h"
#include "model/uri_item.h"
#include "reports/stats_report.h"
#include "support/held_answer.h"
#include "tests/crawler/branchy_site.h"
#include "tests/crawler/crawl_e2e_fixture.h"
#include "tests/crawler/stored_tables.h"
#include "ui/control/link_graph_rebuild.h"
#include "ui/control/project_tables.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using test::CrawlE2E;

class CrawlCounts : public CrawlE2E {
protected:
    void SetUp() override {
        CrawlE2E::SetUp();
        cfg_->CheckFileRobots = false;
    }
    bool WaitDone() {
        return loop_.loop().waitWhileProcessing([&] { return done_; }, test::kCrawlEndBound);
    }
    // The page records as the window shows them, by the URL the table keeps.
    test::PageCounts RecordCounts() {
        test::PageCounts out;
        TReadLock r(ProjectData().PageStore);
        for (int i = 0; i < ProjectData().PageStore.Count(); ++i) {
            TURIItem* p = ProjectData().PageStore.Items()[i];
            auto* c = dynamic_cast<TURIItemIncCounter*>(p);
            out[std::string(p->CompressedURL())] = {p->Code, c ? c->IncomingIntLinks() : 0,
                                                    c ? c->MinClickDepth() : -1};
        }
        return out;
    }
    // The project's counters as stored with it.
    std::map<std::string, std::int64_t> StoredCounters(const std::string& url) {
        TProjectList projects;
        TConfig stored;
        LoadProjects(projects, stored, base_);
        const TProject* p = projects.FindByURL(url);
        if (!p) return {};
        const auto& m = p->Metrics;
        return {{"Nodes", m.NodesListCount.load()},         {"SelfLinks", m.SelfLinksCount.load()},
                {"Anchors", m.AnchorsCount.load()},         {"Pages", m.PagesCount.load()},
                {"HTMLPages", m.PagesHTMLPagesDone.load()}, {"Done", m.PagesDone.load()}};
    }
    // Everything a crawl leaves: the tables and the project's counters.
    test::StoredTables Stored(const std::string& url) {
        test::StoredTables t = test::ReadStoredTables(base_, session_->Project()->ID);
        for (const auto& [k, v] : StoredCounters(url)) t["counters"].insert(k + "=" + std::to_string(v));
        return t;
    }
    // The program ends and starts again: memory is empty, and the paused project is opened as
    // the window opens it (its tables read, its link graph built).
    void Restart(const std::string& url, bool paused = true) {
        session_.reset();
        for (int i = 0; i < 5; ++i) loop_.loop().processEvents(5ms);
        lists_ = nullptr;
        model_.reset();
        CrawlShared().NoIndexPages.Clear();
        TPageModel::Options o;
        o.startMetaDataPusher = false;
        model_ = std::make_unique<TProjectData>(o);
        lists_ = model_.get();
        // The project is read through the program's one database, as the window reads it.
        const auto file = dir_.path() / "crawl.db3";
        base_.Close();
        TBase& db = GlobalBase();
        db.Open(file, false);
        {
            TProjectList projects;
            TConfig stored;
            LoadProjects(projects, stored, db);
            TProject* project = projects.FindByURL(url);
            ASSERT_NE(project, nullptr);
            ASSERT_EQ(project->IsPaused(), paused);
            ProjectData().SetCurrentProjectDomain(project->SiteKey(), false);
            ProjectData().PagesTableName = PagesTableNameByID(static_cast<std::uint32_t>(project->ID));
            SetVocabulariesProject(ProjectData(), project);
            ProjectData().ProjectNodesList.SetProject(project);
            if (ProjectData().ProjectAnchors) ProjectData().ProjectAnchors->Project = project;
            if (ProjectData().ProjectSelfLinks) ProjectData().ProjectSelfLinks->Project = project;
            TProgress2Model progress;
            const std::atomic<bool> cancelled{false};
            const TLoadResult r = LoadProjectTables(ProjectData(), *project, db, cancelled, progress);
            EXPECT_TRUE(r.DBError.empty() && r.OtherError.empty()) << r.DBError << r.OtherError;
            RebuildLoadedLinkGraph(LoadedLinkGraphSources(ProjectData()));
            ProjectData().ProjectNodesList.SetProject(nullptr);
        }
        db.Close();
        base_.Open(file, false);
        OpenSession(url);
        ASSERT_EQ(session_->Project()->IsPaused(), paused);
    }
    // Starts (or resumes) a crawl and pauses it once pauseAt pages are stored (0: no pause).
    // hold: let go once the pause has been asked for.
    bool CrawlPausing(int pauseAt, int threads = 2, test::HeldAnswer* hold = nullptr) {
        if (!StartCrawl(threads)) return false;
        bool paused = false;
        const bool ended = loop_.loop().waitWhileProcessing(
            [&] {
                // As the window's status bar does, from the start (a resume still reading its
                // queue among it).
                if (TThreadPool* pool = session_->Pool(); pool && !done_) pool->Progress();
                if (pauseAt > 0 && !paused && !done_ && StoredCount() >= pauseAt) {
                    paused = true;
                    session_->Pause();
                    if (hold) hold->Release();
                }
                return done_;
            },
            test::kCrawlEndBound);
        // The end as the window completes it: the anchors, self links and project saved.
        if (ended && !session_->Project()->InMemory()) {
            TProgress2Model progress;
            CompleteCrawlAtOnce(ProjectData(), *session_->Project(), base_, progress,
                                [this](const std::string& step, const std::string& error) {
                                    ADD_FAILURE() << step << ": " << error;
                                });
        }
        return ended && (pauseAt == 0 || paused);
    }
    // What the status bar shows as left of a paused crawl: its queue as saved.
    void ExpectRemainIsTheSavedQueue() {
        const auto& m = session_->Project()->Metrics;
        EXPECT_EQ(std::to_string(m.PagesTotalPushed.load() - m.PagesDone.load()),
                  Cell("SELECT links_count FROM saved_queue2 WHERE project_id=" +
                       std::to_string(session_->Project()->ID)));
    }
    test::SiteGate gate_;
};

// Sections of pages that link on, with images (each its own alt and title), a redirect, a
// missing page, a canonical, and two noindex pages whose links are followed: "/hub" (linked from
// home and from the b pages) leads to the h pages, "/hub2" and a missing page, which nothing
// else links; "/hub2" (only from "/hub") leads to the deep pages. Each page answers after delay.
struct HubSite {
    // path -> its links (paths); the noindex pages; the missing pages.
    std::map<std::string, std::vector<std::string>> links;
    std::set<std::string> noIndex{"/hub", "/hub2"}, missing{"/missing-h", "/missing-a"};
    std::map<std::string, std::string> redirects{{"/moved", "/b0"}};

    // With a hold, the pages are answered through it (the images and the missing pages at once).
    HubSite(test::FixtureServer& srv, std::chrono::milliseconds delay,
            const test::HeldAnswer* hold = nullptr) {
        auto a = [](int i) { return "/a" + std::to_string(i); };
        auto b = [](int i) { return "/b" + std::to_string(i); };
        auto h = [](int i) { return "/h" + std::to_string(i); };
        links["/"] = {"/hub"};
        for (int i = 0; i < 10; ++i) links["/"].push_back(a(i));
        for (int i = 0; i < 10; ++i) {
            links[a(i)] = {"/", a((i + 1) % 10), b(i)};
            if (i == 5) links[a(i)].push_back("/moved");
            if (i == 7) links[a(i)].push_back("/missing-a");
            links[b(i)] = {a(i), "/hub", b((i + 3) % 10)};
            links[h(i)] = {"/", h((i + 1) % 10), "/deep" + std::to_string(i % 2)};
        }
        links["/hub"] = {"/hub2", "/missing-h"};
        for (int i = 0; i < 10; ++i) links["/hub"].push_back(h(i));
        links["/hub2"] = {"/deep0", "/deep1", a(3)};
        links["/deep0"] = {"/"};
        links["/deep1"] = {"/", "/deep0"};
        for (const auto& [path, out] : links) {
            std::string head = "<title>T" + path + "</title>";
            if (noIndex.contains(path)) head += "<meta name=\"robots\" content=\"noindex\">";
            if (path == "/b4") head += "<link rel=\"canonical\" href=\"/b5\">";
            std::string body;
            for (const auto& l : out) body += "<a href=\"" + l + "\">to " + l + "</a> ";
            if (path.starts_with("/a"))
                body += "<img src=\"/img" + path.substr(2) + ".png\" alt=\"alt of " + path + "\" title=\"t" +
                        path + "\">";
            test::Serve(
                srv, path,
                {.body = "<html><head>" + head + "</head><body>" + body + "</body></html>", .delay = delay},
                hold);
        }
        for (int i = 0; i < 10; ++i)
            srv.route("/img" + std::to_string(i) + ".png", {.contentType = "image/png", .body = "png"});
        for (const auto& m : missing) srv.route(m, {.status = 404, .body = "<html><body>no</body></html>"});
        for (const auto& [from, to] : redirects) srv.redirect(from, to);
    }

    // path -> (incoming links, click depth) of every stored HTML page and redirect, by a
    // breadth-first walk of the links above: every page whose links are followed (code 200,
    // noindex or not, and the redirect) counts once for each page it links to.
    std::map<std::string, std::pair<int, int>> Expected() const {
        std::map<std::string, std::vector<std::string>> out = links;
        for (const auto& [from, to] : redirects) out[from] = {to};
        std::map<std::string, int> depth{{"/", 0}}, incoming;
        std::deque<std::string> todo{"/"};
        while (!todo.empty()) {
            const std::string p = todo.front();
            todo.pop_front();
            for (const auto& t : out[p])
                if (!depth.contains(t)) {
                    depth[t] = depth[p] + 1;
                    todo.push_back(t);
                }
        }
        for (const auto& [from, to] : out) {
            std::set<std::string> once(to.begin(), to.end());
            for (const auto& t : once)
                // "/b4" names "/b5" as canonical: that link does not count for "/b5".
                if (!(from == "/b4" && t == "/b5")) ++incoming[t];
        }
        std::map<std::string, std::pair<int, int>> r;
        for (const auto& [p, d] : depth)
            if (!noIndex.contains(p) && !p.starts_with("/img")) r[p] = {incoming[p], d};
        return r;
    }
};

TEST_F(CrawlCounts, PausedAndResumedCrawlStoresTheSameCountsAsAWholeOne) {
    test::BranchySite(srv_, gate_);
    OpenSession(srv_.siteUrl("/"));
    ASSERT_TRUE(StartCrawl(2));
    ASSERT_TRUE(WaitDone()) << log_;
    const test::PageCounts whole = test::StoredCounts(PagesTable(), base_);
    ASSERT_GT(whole.size(), 60u);
    const test::StoredTables wholeTables = Stored(srv_.siteUrl("/"));
    // Home: 5 sections, 40 items, 10 gated pages; a section: home and its 8 items; a redirect:
    // the item that links it, two clicks below its section.
    auto key = [&](const std::string& path) {
        return std::string(Page(srv_.siteUrl(path))->CompressedURL());
    };
    EXPECT_EQ(whole.at(key("/")), std::make_tuple(200, 55, 0));
    EXPECT_EQ(whole.at(key("/s0/")), std::make_tuple(200, 9, 1));
    EXPECT_EQ(whole.at(key("/moved0")), std::make_tuple(301, 1, 3));
    EXPECT_EQ(RecordCounts(), whole);

    // The same crawl again, paused while "/gate" holds one worker: what the other one stored
    // by then and what was still queued come together only after the resume.
    gate_.Close();
    ASSERT_TRUE(StartCrawl(2));
    ASSERT_TRUE(
        loop_.loop().waitWhileProcessing([&] { return done_ || StoredCount() >= 20; }, test::kCrawlEndBound));
    session_->Pause();
    gate_.Open();
    ASSERT_TRUE(WaitDone()) << log_;
    ASSERT_TRUE(session_->Project()->IsPaused());
    ASSERT_LT(StoredCount(), static_cast<int>(whole.size()));
    ASSERT_TRUE(StartCrawl(2));
    ASSERT_TRUE(WaitDone()) << log_;
    EXPECT_FALSE(session_->Project()->IsPaused());
    EXPECT_EQ(test::StoredCounts(PagesTable(), base_), whole);
    // The window reads the records: they show what the table holds.
    EXPECT_EQ(RecordCounts(), whole);
    // And every other table and counter is the whole crawl's too.
    const test::StoredTables resumed = Stored(srv_.siteUrl("/"));
    EXPECT_TRUE(resumed == wholeTables) << test::TablesDifference(resumed, wholeTables);
}

// A crawl paused twice, the program ended and started again after each pause, stores every
// table and counter an uninterrupted crawl of the site stores: pages with every column (image
// alts and titles among them), links, graph links, self links, anchors, vocabularies, counters.
TEST_F(CrawlCounts, CrawlPausedTwiceAcrossRestartsStoresWhatAWholeOneStores) {
    HubSite site(srv_, 0ms);
    const std::string url = srv_.siteUrl("/");
    OpenSession(url);
    ASSERT_TRUE(CrawlPausing(0)) << log_;
    const test::StoredTables whole = Stored(url);
    ASSERT_GT(whole.at("pg").size(), 40u);
    ASSERT_GT(whole.at("nd").size(), 50u);

    // Each paused run finds the crawl under way: a few pages are answered, then it waits.
    test::HeldAnswer first(10), second(20);
    HubSite(srv_, 0ms, &first);
    ASSERT_TRUE(CrawlPausing(8, 2, &first)) << log_;
    ASSERT_TRUE(session_->Project()->IsPaused());
    ExpectRemainIsTheSavedQueue();
    Restart(url);
    ExpectRemainIsTheSavedQueue();
    HubSite(srv_, 0ms, &second);
    ASSERT_TRUE(CrawlPausing(25, 2, &second)) << log_;
    ASSERT_TRUE(session_->Project()->IsPaused());
    ExpectRemainIsTheSavedQueue();
    Restart(url);
    ASSERT_TRUE(CrawlPausing(0)) << log_;
    EXPECT_FALSE(session_->Project()->IsPaused());
    const test::StoredTables resumed = Stored(url);
    EXPECT_TRUE(resumed == whole) << test::TablesDifference(resumed, whole);
}

class ClickDepth : public CrawlCounts, public ::testing::WithParamInterface<bool> {};

// Home links "/p" (slow) and "/c1"; the other worker walks /c1 -> /c2 -> /kid -> /gk while "/p"
// loads, so "/kid" and "/gk" are stored deep before the shorter way through "/p" turns up.
TEST_P(ClickDepth, IsTheFewestClicksFromTheStartPage) {
    const bool inMemory = GetParam();
    auto page = [](std::string links) { return "<html><body>" + links + "</body></html>"; };
    srv_.page("/", page("<a href=\"/p\">p</a><a href=\"/c1\">c</a>"));
    srv_.route("/p", {.body = page("<a href=\"/kid\">k</a>"), .delay = 1s});
    srv_.page("/c1", page("<a href=\"/c2\">c</a>"));
    srv_.page("/c2", page("<a href=\"/kid\">k</a>"));
    srv_.page("/kid", page("<a href=\"/gk\">g</a><a href=\"/\">h</a>"));
    srv_.page("/gk", page("<a href=\"/kid\">k</a>"));
    OpenSession(srv_.siteUrl("/"), inMemory, 10ms);
    ASSERT_TRUE(StartCrawl(2));
    ASSERT_TRUE(WaitDone()) << log_;
    // path -> (depth, incoming links)
    const std::map<std::string, std::pair<int, int>> expected{
        {"/", {0, 1}}, {"/p", {1, 1}}, {"/c1", {1, 1}}, {"/c2", {2, 1}}, {"/kid", {2, 3}}, {"/gk", {3, 1}},
    };
    for (const auto& [path, want] : expected) {
        auto* h = Html(srv_.siteUrl(path));
        ASSERT_NE(h, nullptr) << path;
        EXPECT_EQ(h->MinClickDepth(), want.first) << path;
        EXPECT_EQ(h->IncomingIntLinks(), want.second) << path;
        if (!inMemory) {
            EXPECT_EQ(PageCell(h, "cd"), std::to_string(want.first)) << path;
            EXPECT_EQ(PageCell(h, "int_inc_lnks"), std::to_string(want.second)) << path;
        }
    }
}

// Two crawls of a site with noindex pages give every page the incoming links and depth of a
// breadth-first walk of the site's own links: the noindex pages' links count and lead on.
TEST_P(ClickDepth, NoIndexPagesLinksCountAndLeadOn) {
    const bool inMemory = GetParam();
    HubSite site(srv_, 5ms);
    const auto expected = site.Expected();
    ASSERT_EQ(expected.at("/missing-h").second, 2);
    ASSERT_EQ(expected.at("/deep0").second, 3);
    for (int run = 0; run < 2; ++run) {
        OpenSession(srv_.siteUrl("/"), inMemory, 10ms);
        ASSERT_TRUE(CrawlPausing(0, 3)) << log_;
        std::map<std::string, std::pair<int, int>> got;
        for (const auto& [path, want] : expected) {
            auto* c = dynamic_cast<TURIItemIncCounter*>(Page(srv_.siteUrl(path)));
            ASSERT_NE(c, nullptr) << path;
            got[path] = {c->IncomingIntLinks(), c->MinClickDepth()};
            if (!inMemory) {
                EXPECT_EQ(PageCell(c, "int_inc_lnks"), std::to_string(want.first)) << path;
                EXPECT_EQ(PageCell(c, "cd"), std::to_string(want.second)) << path;
            }
        }
        EXPECT_EQ(got, expected) << "run " << run;
        EXPECT_EQ(Page(srv_.siteUrl("/hub")), nullptr);
    }
}

// The noindex pages are analysed but kept out of the lists: the crawl counts them, the project
// keeps the count, and the report says it beside the analysed URLs, so the difference between
// the two figures is explained.
TEST_F(CrawlCounts, NoIndexPagesNotListedAreCountedAndTold) {
    HubSite site(srv_, 0ms);
    const std::string url = srv_.siteUrl("/");
    OpenSession(url);
    ASSERT_TRUE(CrawlPausing(0, 3)) << log_;
    const TProject& project = *session_->Project();
    const int notListed = project.Metrics.PagesDone.load() - StoredCount();
    EXPECT_EQ(notListed, static_cast<int>(site.noIndex.size()));
    EXPECT_EQ(project.Metrics.NoIndexNotListed.load(), notListed);
    // Kept with the project.
    TProjectList projects;
    TConfig stored;
    LoadProjects(projects, stored, base_);
    ASSERT_NE(projects.FindByURL(url), nullptr);
    EXPECT_EQ(projects.FindByURL(url)->Metrics.NoIndexNotListed.load(), notListed);

    TStatsReport report;
    report.Project = &project;
    const std::string html = report.GenerateHTMLReport(rpmScreen);
    EXPECT_NE(html.find("noindex: " + std::to_string(notListed)), std::string::npos);
}

// The same counts after a pause and a resume of a crawl into the database.
TEST_F(CrawlCounts, NoIndexPagesLinksCountAfterAPause) {
    test::HeldAnswer hold(16);  // until the pause
    HubSite site(srv_, 0ms, &hold);
    const auto expected = site.Expected();
    OpenSession(srv_.siteUrl("/"));
    ASSERT_TRUE(CrawlPausing(14, 2, &hold)) << log_;
    ASSERT_TRUE(session_->Project()->IsPaused());
    ASSERT_TRUE(CrawlPausing(0)) << log_;
    for (const auto& [path, want] : expected) {
        auto* c = dynamic_cast<TURIItemIncCounter*>(Page(srv_.siteUrl(path)));
        ASSERT_NE(c, nullptr) << path;
        EXPECT_EQ(std::make_pair(c->IncomingIntLinks(), c->MinClickDepth()), want) << path;
        EXPECT_EQ(PageCell(c, "int_inc_lnks") + " " + PageCell(c, "cd"),
                  std::to_string(want.first) + " " + std::to_string(want.second))
            << path;
    }
}

// A page's link to itself, in whatever form (the home page's "/#top", the bare root), is no
// incoming link of it; a page that timed out takes its depth and incoming links from the pages
// that link to it, as does an external address that could not be reached. Both as a
// breadth-first walk of the site's links finds them. A failed fetch is of the type its address
// suggests: an address without an extension is no HTML page, in the records, the type
// statistics and the table, also once the project is opened again.
TEST_P(ClickDepth, SelfLinksDoNotCountAndFailedFetchesAreCounted) {
    const bool inMemory = GetParam();
    cfg_->SetRequestTimeout(3);
    const std::string root = srv_.siteUrl("/");
    const std::string bareRoot = root.substr(0, root.size() - 1);
    // Nothing listens there: the connection is refused.
    const std::string gone = "http://127.0.0.1:18709/gone";
    const std::map<std::string, std::vector<std::string>> links{
        {"/", {"/", "/#top", bareRoot, "/a.html", "/slow.html", "/s.html"}},
        {"/a.html", {"/", "/a.html#x", "/slow.html", "/b.html", gone}},
        {"/b.html", {"/a.html", "/slow.html", "/late", gone}},
        {"/s.html", {"/s.html", "/"}},
    };
    for (const auto& [path, out] : links) {
        std::string body;
        for (const auto& l : out) body += "<a href=\"" + l + "\">to</a> ";
        srv_.page(path, "<html><body>" + body + "</body></html>");
    }
    // Both time out; "/late" has no extension to tell its type.
    for (const char* slowPath : {"/slow.html", "/late"})
        srv_.route(slowPath, {.body = "<html><body>late</body></html>", .delay = 5s});
    // The independent answer: each linking page once, a page's own links left out.
    auto pathOf = [&](std::string l) {
        if (l == bareRoot) return std::string("/");
        return l.substr(0, l.find('#'));
    };
    auto urlOf = [&](const std::string& p) { return p.starts_with("http") ? p : srv_.siteUrl(p); };
    std::map<std::string, int> depth{{"/", 0}}, incoming;
    std::deque<std::string> todo{"/"};
    while (!todo.empty()) {
        const std::string p = todo.front();
        todo.pop_front();
        const auto it = links.find(p);
        if (it == links.end()) continue;
        std::set<std::string> once;
        for (const auto& l : it->second) once.insert(pathOf(l));
        for (const auto& t : once) {
            if (t != p) ++incoming[t];
            if (depth.emplace(t, depth[p] + 1).second) todo.push_back(t);
        }
    }
    ASSERT_EQ(incoming["/"], 2);
    ASSERT_EQ(incoming["/slow.html"], 3);
    ASSERT_EQ(depth.at("/late"), 3);
    ASSERT_EQ(incoming[gone], 2);

    OpenSession(root, inMemory, 10ms);
    ASSERT_TRUE(CrawlPausing(0, 3)) << log_;
    auto check = [&](const std::string& when) {
        for (const std::string& failed : {std::string("/slow.html"), std::string("/late"), gone}) {
            const TURIItem* p = Page(urlOf(failed));
            ASSERT_NE(p, nullptr) << failed << when;
            EXPECT_EQ(p->Code, 0) << failed << when;
            EXPECT_EQ(p->GetPageType(), failed == "/slow.html" ? ptHTML : ptOther) << failed << when;
            if (!inMemory) {
                EXPECT_EQ(PageCell(p, "page_type"), std::to_string(p->GetPageType())) << failed << when;
            }
        }
        for (const auto& [path, d] : depth) {
            const TURIItem* p = Page(urlOf(path));
            ASSERT_NE(p, nullptr) << path << when;
            const TURIItemIncCounter* c = p->AsCounter();
            ASSERT_NE(c, nullptr) << path << when;
            EXPECT_EQ(c->IncomingIntLinks(), incoming[path]) << path << when;
            EXPECT_EQ(c->MinClickDepth(), d) << path << when;
            if (!inMemory) {
                EXPECT_EQ(PageCell(p, "int_inc_lnks"), std::to_string(incoming[path])) << path << when;
                EXPECT_EQ(PageCell(p, "cd"), std::to_string(d)) << path << when;
            }
        }
        // The type statistics count what the records are: the HTML pages, and the two failed
        // fetches without an extension among the other types.
        int html = 0, other = 0;
        {
            TReadLock r(ProjectData().PageStore);
            for (int i = 0; i < ProjectData().PageStore.Count(); ++i) {
                const auto t = ProjectData().PageStore.Items()[i]->GetPageType();
                html += t == ptHTML;
                other += t == ptOther;
            }
        }
        EXPECT_EQ(html, 5) << when;
        EXPECT_EQ(other, 2) << when;
        TStats& st = ProjectData().CurrentStats();
        EXPECT_EQ(st.PageStatsTotal().GetValue(0), html) << when;
        EXPECT_EQ(st.PageStatsTotal().GetValue(6), other) << when;
    };
    check("");
    if (inMemory) return;
    Restart(root, false);
    {
        // The statistics of the opened project, as the window counts them after a load.
        TWriteLock w(ProjectData().PageStore);
        ProjectData().PageStore.ReCalculateStats();
    }
    check(" (reopened)");
}

INSTANTIATE_TEST_SUITE_P(DatabaseOrMemory, ClickDepth, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InMemory" : "Database"; });

}  // namespace
}  // namespace kes
