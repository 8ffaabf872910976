// A page crawled again by Rescan URL is the same page as before: it keeps its ID, so the stored
// rows that name it (other pages' graph links into it) still lead to it, and the project's
// graph, incoming links, PageRank and counts equal those of a fresh crawl of the same site,
// after any number of rescans, a restart, Delete URL and a new crawl.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crawler/crawl_shared.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "model/link_recount.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

constexpr int kHubs = 6;

// Home links six hub pages; every hub links a, b and c (and home); a, b and c link home. Each of
// a, b and c has six incoming links. With noindex, hub 1 and hub 2 also link a noindex page each
// (which links home). Changed, as the site is edited later: hub 1 no longer links its noindex
// page, and a links a new noindex page n3, which links c and home.
void ServeHubs(test::FixtureServer& srv, bool noindex, bool changed = false) {
    std::string home = "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= kHubs; ++i) home += "<a href=\"/h" + std::to_string(i) + ".html\">hub</a> ";
    srv.route("/", {.body = home + "</body></html>"});
    for (int i = 1; i <= kHubs; ++i) {
        std::string body = "<html><head><title>Hub " + std::to_string(i) + "</title></head><body><h1>Hub " +
                           std::to_string(i) +
                           "</h1><a href=\"/a.html\">a</a> <a href=\"/b.html\">b</a> "
                           "<a href=\"/c.html\">c</a> <a href=\"/\">home</a>";
        if (noindex && i <= 2 && !(changed && i == 1))
            body += " <a href=\"/n" + std::to_string(i) + ".html\">hidden</a>";
        srv.route("/h" + std::to_string(i) + ".html", {.body = body + "</body></html>"});
    }
    for (const char* p : {"a", "b", "c"}) {
        const std::string more = changed && std::string(p) == "a" ? " <a href=\"/n3.html\">hidden</a>" : "";
        srv.route(std::string("/") + p + ".html",
                  {.body = std::string("<html><head><title>Page ") + p + "</title></head><body><h1>" + p +
                           "</h1><a href=\"/\">home</a>" + more + "</body></html>"});
    }
    for (const char* p : {"n1", "n2", "n3"})
        srv.route(std::string("/") + p + ".html",
                  {.body = std::string("<html><head><title>") + p +
                           "</title><meta name=\"robots\" content=\"noindex\"></head><body><h1>" + p +
                           "</h1><a href=\"/\">home</a>" +
                           (std::string(p) == "n3" ? " <a href=\"/c.html\">c</a>" : "") + "</body></html>"});
}

std::string Site(const test::FixtureServer& srv) {
    std::string u = srv.url("/");
    u.pop_back();
    return u;
}

// What the project holds of its link graph, by path, so two projects of the same site compare.
struct TGraphFacts {
    // Stored graph rows "source -> target state" (the skeleton mark aside: which of several
    // sources hangs a page depends on the order the crawl met them), with their count.
    std::map<std::string, int> rows;
    std::map<std::string, int> skeletonRowsInto;  // per target page
    std::map<std::string, int> incoming;          // the pages' incoming-link counts
    std::map<std::string, double> pageRank;
    // Every pages-table row, all columns but the timings, the ID and what names a page by ID
    // (given as its path), by path.
    std::map<std::string, std::string> pageRows;
    std::map<std::string, int> linkRows;  // "source -> target type nofollow text"
    bool operator==(const TGraphFacts&) const = default;
};

std::string Describe(const TGraphFacts& g) {
    std::ostringstream s;
    for (const auto& [r, n] : g.rows) s << "row " << r << " x" << n << "\n";
    for (const auto& [p, n] : g.skeletonRowsInto) s << "skeleton rows into " << p << ": " << n << "\n";
    for (const auto& [p, n] : g.incoming) s << "incoming " << p << ": " << n << "\n";
    for (const auto& [p, v] : g.pageRank) s << "PageRank " << p << ": " << v << "\n";
    for (const auto& [p, v] : g.pageRows) s << "page row " << p << ": " << v << "\n";
    for (const auto& [r, n] : g.linkRows) s << "link " << r << " x" << n << "\n";
    return s.str();
}

// The project's counts as the dashboard and the projects list show them, and its pages table.
struct TCounts {
    std::int64_t found = 0, analysed = 0, noindex = 0, listed = 0, storedListed = 0, tableRows = 0;
    bool operator==(const TCounts&) const = default;
};

std::string Describe(const TCounts& c) {
    std::ostringstream s;
    s << "found " << c.found << ", analysed " << c.analysed << ", noindex " << c.noindex << ", listed "
      << c.listed << ", listed in the projects table " << c.storedListed << ", pages table rows "
      << c.tableRows;
    return s.str();
}

class ViewsFollowPagesIDs : public test::ControllerWithJobsFixture {
protected:
    void Restart() { RestartOnTheSameProject(); }
    void Rescan(const std::string& site, const std::vector<std::string>& paths) {
        std::vector<TURIItem*> pages;
        for (const auto& p : paths) {
            pages.push_back(Page(site + p));
            ASSERT_NE(pages.back(), nullptr) << p;
        }
        ASSERT_TRUE(c_->RescanPages(pages));
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    }
    std::int32_t IDOf(const std::string& url) {
        TURIItem* p = Page(url);
        return p ? p->ID : -1;
    }

    TGraphFacts Graph(const std::string& site) {
        TGraphFacts g;
        EXPECT_TRUE(jobs_->StartPageRank());
        EXPECT_TRUE(WaitFor([&] { return jobs_->Running() == TAnalysisJobs::jNone; }));
        // The database's lock, then the store's, in the order of locks.
        TBaseLock db(GlobalBase());
        TReadLock r(data_->PageStore);
        auto path = [&](std::int64_t id) {
            const TURIItem* p = data_->PageStore.ItemByID(static_cast<std::int32_t>(id));
            if (!p) return "no page " + std::to_string(id);
            const std::string url = p->GetURL();
            const std::string rest = url.starts_with(site) ? url.substr(site.size()) : url;
            return rest.empty() ? std::string("/") : rest;
        };
        TFastQuery q("SELECT page_id, inout_id, state FROM " + NodesTableName(c_->CurrentProject()),
                     GlobalBase());
        for (q.Open(); !q.Eof(); q.Next()) {
            const std::int64_t state = q.AsInt(2);
            ++g.rows[path(q.AsInt(0)) + " -> " + path(q.AsInt(1)) + " " +
                     std::to_string(state & ~std::int64_t{8})];
            if (state & 8) ++g.skeletonRowsInto[path(q.AsInt(1))];
        }
        const std::string project = std::to_string(c_->CurrentProject()->ID);
        TFastQuery pages("SELECT * FROM pg" + project, GlobalBase());
        for (pages.Open(); !pages.Eof(); pages.Next()) {
            std::string row;
            for (int i = 0; i < pages.FieldCount(); ++i) {
                const std::string name = pages.FastFields()[static_cast<std::size_t>(i)];
                if (name == "id" || name == "url" || name.starts_with("time_") || name == "last_modified" ||
                    name == "pr")
                    continue;
                row += name + "=" + (name == "src_id" ? path(pages.AsInt(i)) : pages.AsText(i)) + " ";
            }
            g.pageRows[path(pages.AsInt(0))] = row;
        }
        TFastQuery links(
            "SELECT url_from_id, url_to, type, no_follow, text FROM " + LinksTableName(c_->CurrentProject()),
            GlobalBase());
        for (links.Open(); !links.Eof(); links.Next()) {
            const TURIItem* to = data_->PageStore.FindInItems(links.AsText(1), true);
            ++g.linkRows[path(links.AsInt(0)) + " -> " + (to ? path(to->ID) : links.AsText(1)) + " " +
                         links.AsText(2) + " " + links.AsText(3) + " " + links.AsText(4)];
        }
        data_->PageStore.Items().ForEach([&](TURIItem* p) {
            if (p->GetPageType() != ptHTML) return;
            const auto* h = static_cast<const TURIHTML*>(p);
            g.incoming[path(p->ID)] = h->IncomingIntLinks();
            g.pageRank[path(p->ID)] = std::round(h->PageRank * 1000.0) / 1000.0;
        });
        return g;
    }

    // The source IDs of noindex lines that name no page the store holds.
    std::vector<std::int32_t> SourcesNoPageHolds(const TNoIndexPages& lines) {
        std::vector<std::int32_t> out;
        TReadLock r(data_->PageStore);
        for (const auto& [url, page] : lines.Snapshot())
            for (const std::int32_t id : page.Sources)
                if (!data_->PageStore.ItemByID(id)) out.push_back(id);
        return out;
    }
    std::vector<std::int32_t> StoredSourcesNoPageHolds() {
        TNoIndexPages lines;
        LoadProjectNoIndexPages(c_->CurrentProject()->ID, lines, GlobalBase());
        EXPECT_FALSE(lines.Empty());
        return SourcesNoPageHolds(lines);
    }

    TCounts Counts() {
        TProject* p = c_->CurrentProject();
        TCounts c;
        c.found = p->Metrics.PagesTotalPushed.load();
        c.analysed = p->Metrics.PagesDone.load();
        c.noindex = p->Metrics.NoIndexNotListed.load();
        c.listed = p->PageCount();
        TFastQuery q("SELECT pages_count FROM projects WHERE id=" + std::to_string(p->ID), GlobalBase());
        q.Open();
        c.storedListed = q.Eof() ? -1 : q.AsInt(0);
        c.tableRows =
            TableRecordCount(PagesTableNameByID(static_cast<std::uint32_t>(p->ID)), {}, GlobalBase());
        return c;
    }

    void RescansEqualAFreshCrawl(bool noindex);
    // The project's graph facts equal a fresh crawl's, and so do they loaded again from the
    // stored rows after a restart.
    void ExpectFreshNowAndAfterARestart(const std::string& site, const TGraphFacts& fresh) {
        const TGraphFacts now = Graph(site);
        EXPECT_EQ(now, fresh) << "now:\n" << Describe(now) << "fresh crawl:\n" << Describe(fresh);
        Restart();
        if (HasFailure()) return;
        const TGraphFacts reloaded = Graph(site);
        EXPECT_EQ(reloaded, fresh) << "reloaded:\n" << Describe(reloaded);
    }
};

// Rescan URL of a page six others link to, again, with another, and after a restart: the
// graph rows, incoming counts and PageRank are a fresh crawl's, and the page keeps its ID. With
// noindex pages, the links through them (to home) still count after each rescan.
TEST_F(ViewsFollowPagesIDs, ARescannedPageKeepsItsIDAndItsIncomingGraphLinks) {
    for (const bool noindex : {false, true}) {
        SCOPED_TRACE(noindex ? "with noindex pages" : "without noindex pages");
        RescansEqualAFreshCrawl(noindex);
        if (HasFailure()) return;
    }
}

void ViewsFollowPagesIDs::RescansEqualAFreshCrawl(bool noindex) {
    test::FixtureServer site, fresh;
    ServeHubs(site, noindex);
    ServeHubs(fresh, noindex);
    const std::string s = Site(site);
    Crawl(fresh.url("/"));
    const TGraphFacts freshGraph = Graph(Site(fresh));
    ASSERT_EQ(freshGraph.incoming.at("/a.html"), kHubs) << Describe(freshGraph);
    ASSERT_EQ(freshGraph.skeletonRowsInto.at("/a.html"), 1) << Describe(freshGraph);
    // Six hubs, a, b, c, and the two noindex pages.
    ASSERT_EQ(freshGraph.incoming.at("/"), kHubs + 3 + (noindex ? 2 : 0)) << Describe(freshGraph);
    Crawl(site.url("/"));
    const std::int64_t projectID = c_->CurrentProject()->ID;
    ASSERT_EQ(Graph(s), freshGraph);
    const std::map<std::string, std::int32_t> ids = {
        {"/a.html", IDOf(s + "/a.html")}, {"/b.html", IDOf(s + "/b.html")}, {"/c.html", IDOf(s + "/c.html")}};

    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"Rescan URL of a", [&] { Rescan(s, {"/a.html"}); }},
        {"Rescan URL of a again", [&] { Rescan(s, {"/a.html"}); }},
        {"Rescan URL of a and b together",
         [&] {
             Rescan(s, {"/a.html", "/b.html"});
         }},
        {"Rescan URL of the hubs that link the noindex pages",
         [&] {
             Rescan(s, {"/h1.html", "/h2.html"});
         }},
        {"Rescan URL of c and a hub after a restart",
         [&] {
             Restart();
             if (HasFailure()) return;
             Rescan(s, {"/c.html", "/h3.html"});
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        if (HasFailure()) return;
        ASSERT_EQ(c_->CurrentProject()->ID, projectID);
        for (const auto& [path, id] : ids) EXPECT_EQ(IDOf(s + path), id) << path;
        ExpectFreshNowAndAfterARestart(s, freshGraph);
        if (HasFailure()) return;
    }
}

// Found, analysed and "noindex, not listed" after rescans of pages that link noindex pages,
// Delete URL and a new crawl: a fresh crawl's figures (less what Delete URL took), stored, with
// the projects list's page count that of the pages table.
TEST_F(ViewsFollowPagesIDs, RescansDeletesAndRecrawlsKeepTheProjectsCounts) {
    test::FixtureServer site;
    ServeHubs(site, true);
    const std::string s = Site(site);
    Crawl(site.url("/"));
    // Home, six hubs, a, b, c stored; the two noindex pages analysed, not listed.
    const TCounts fresh = Counts();
    ASSERT_EQ(
        fresh,
        (TCounts{
            .found = 12, .analysed = 12, .noindex = 2, .listed = 10, .storedListed = 10, .tableRows = 10}))
        << Describe(fresh);

    auto deleteURL = [&](const std::string& path) {
        bool done = false;
        ASSERT_TRUE(c_->DeletePages({Page(s + path)}, {}, [&](const TPageRemovalJob::TResult& r) {
            EXPECT_TRUE(r.Error.empty()) << r.Error;
            done = true;
        }));
        ASSERT_TRUE(WaitFor([&] { return done && Idle(); }));
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        TCounts expect;
    };
    TCounts lessOne = fresh;
    lessOne.found -= 1;
    lessOne.analysed -= 1;
    lessOne.listed = lessOne.storedListed = lessOne.tableRows = 9;
    const std::vector<Step> steps = {
        {"Rescan URL of the hubs that link the noindex pages",
         [&] {
             Rescan(s, {"/h1.html", "/h2.html"});
         },
         fresh},
        {"the same again",
         [&] {
             Rescan(s, {"/h1.html", "/h2.html"});
         },
         fresh},
        {"a rescan of every stored page",
         [&] {
             Rescan(s, {"/", "/h1.html", "/h2.html", "/h3.html", "/h4.html", "/h5.html", "/h6.html",
                        "/a.html", "/b.html", "/c.html"});
         },
         fresh},
        {"Delete URL", [&] { deleteURL("/c.html"); }, lessOne},
        // Hub 1 links the deleted page: the rescan finds it again, as a new page.
        {"a rescan after Delete URL", [&] { Rescan(s, {"/h1.html"}); }, fresh},
        {"a new crawl of the site", [&] { Crawl(site.url("/")); }, fresh},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        if (HasFailure()) return;
        const TCounts now = Counts();
        EXPECT_EQ(now, step.expect) << "now: " << Describe(now) << "\nexpected: " << Describe(step.expect);
        Restart();
        if (HasFailure()) return;
        EXPECT_EQ(Counts(), now) << "after a restart: " << Describe(Counts());
    }
}

// The site is edited: hub 1 no longer links its noindex page, and a now links a new noindex page
// that links c. Rescan URL of hub 1 and a: the incoming counts, graph and rows are those of a
// fresh crawl of the edited site (the page hub 1 dropped no longer counts for home, the new one
// counts for c and home), also after a restart and after a later rescan.
TEST_F(ViewsFollowPagesIDs, RescansFollowNoindexPagesThatComeAndGo) {
    test::FixtureServer site, fresh;
    ServeHubs(site, true);
    ServeHubs(fresh, true, true);
    const std::string s = Site(site);
    Crawl(fresh.url("/"));
    const TGraphFacts freshGraph = Graph(Site(fresh));
    ASSERT_EQ(freshGraph.incoming.at("/"), kHubs + 3 + 2) << Describe(freshGraph);
    ASSERT_EQ(freshGraph.incoming.at("/c.html"), kHubs + 1) << Describe(freshGraph);
    Crawl(site.url("/"));
    ASSERT_EQ(Graph(s).incoming.at("/"), kHubs + 3 + 2);
    ServeHubs(site, true, true);
    struct Step {
        const char* name;
        std::vector<std::string> rescan;
    };
    const std::vector<Step> steps = {
        {"Rescan URL of hub 1 and a", {"/h1.html", "/a.html"}},
        {"Rescan URL of hub 2 and b", {"/h2.html", "/b.html"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Rescan(s, step.rescan);
        if (HasFailure()) return;
        ExpectFreshNowAndAfterARestart(s, freshGraph);
        if (HasFailure()) return;
    }
}

// Delete URL of the hub that links a noindex page lets go of it in the noindex lines the project
// keeps, so a later rescan starts from lines that name only pages the project holds: right after
// the removal, after a restart, and in the lines a Rescan URL of home then takes in.
TEST_F(ViewsFollowPagesIDs, DeleteURLLetsGoOfTheNoindexPagesSources) {
    test::FixtureServer site;
    ServeHubs(site, true);
    const std::string s = Site(site);
    Crawl(site.url("/"));
    ASSERT_EQ(StoredSourcesNoPageHolds(), std::vector<std::int32_t>{});
    const std::int32_t hub = IDOf(s + "/h1.html");
    bool done = false;
    ASSERT_TRUE(c_->DeletePages({Page(s + "/h1.html"), Page(s + "/a.html")}, {},
                                [&](const TPageRemovalJob::TResult& r) {
                                    EXPECT_TRUE(r.Error.empty()) << r.Error;
                                    done = true;
                                }));
    ASSERT_TRUE(WaitFor([&] { return done && Idle(); }));
    EXPECT_EQ(StoredSourcesNoPageHolds(), std::vector<std::int32_t>{});
    Restart();
    if (HasFailure()) return;
    EXPECT_EQ(StoredSourcesNoPageHolds(), std::vector<std::int32_t>{});
    Rescan(s, {"/"});
    if (HasFailure()) return;
    // Home links hub 1: it is found again under a new ID and names its noindex page again.
    ASSERT_GT(IDOf(s + "/h1.html"), 0);
    EXPECT_NE(IDOf(s + "/h1.html"), hub);
    EXPECT_EQ(SourcesNoPageHolds(CrawlShared().NoIndexPages), std::vector<std::int32_t>{});
    EXPECT_EQ(StoredSourcesNoPageHolds(), std::vector<std::int32_t>{});
}

// A page removed with Delete URL and found again by Rescan URL of a page linking it is linked in
// the graph from every page that links to it, as a fresh crawl links it (not only from the page
// rescanned): its rows, incoming count and PageRank are a fresh crawl's, also after a restart.
TEST_F(ViewsFollowPagesIDs, APageFoundAgainAfterDeleteURLHasItsIncomingGraphLinks) {
    test::FixtureServer site, fresh;
    ServeHubs(site, false);
    ServeHubs(fresh, false);
    const std::string s = Site(site);
    Crawl(fresh.url("/"));
    const TGraphFacts freshGraph = Graph(Site(fresh));
    Crawl(site.url("/"));
    bool done = false;
    ASSERT_TRUE(c_->DeletePages({Page(s + "/c.html")}, {}, [&](const TPageRemovalJob::TResult& r) {
        EXPECT_TRUE(r.Error.empty()) << r.Error;
        done = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return done && Idle(); }));
    ASSERT_EQ(Page(s + "/c.html"), nullptr);
    Rescan(s, {"/h1.html"});
    if (HasFailure()) return;
    ASSERT_NE(Page(s + "/c.html"), nullptr);
    ExpectFreshNowAndAfterARestart(s, freshGraph);
}

}  // namespace
}  // namespace kes
