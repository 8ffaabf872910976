// The site graph follows the project's pages: after Delete URL (the start page's too), Rescan
// URL, a project switch and a restart it holds a node for every page the project holds, hung on
// the skeleton of the links that remain (a page nobody links to any more hangs on its own), and
// draws what the same project draws once loaded again from its stored rows, or what a fresh
// crawl of the same site draws.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "model/hashed_url.h"
#include "model/link_graph.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/site_graph_model.h"
#include "support/fixture_server.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

// index -> p2 -> p3 -> p4 -> p5 -> p6 -> p1 (-> index): each page links the next only.
void ServeChain(test::FixtureServer& srv) {
    const std::vector<std::string> order = {"/",        "/p2.html", "/p3.html", "/p4.html",
                                            "/p5.html", "/p6.html", "/p1.html"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::string body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body><h1>Page " +
                           std::to_string(i) + "</h1>";
        // The last page leads home, so no page is a dead end for PageRank.
        body += "<a href=\"" + (i + 1 < order.size() ? order[i + 1] : order[0]) + "\">next page</a>";
        body += "</body></html>";
        srv.route(order[i], {.body = body});
    }
}

std::string Site(test::FixtureServer& srv) {
    std::string u = srv.url("/");
    u.pop_back();
    return u;
}

// What the graph holds and draws of one page.
struct TNodeFacts {
    bool drawn = false;
    bool hanging = false;
    int depth = -1;
    std::string parent;  // the page whose skeleton link hangs this one in the drawing
    bool operator==(const TNodeFacts&) const = default;
};
using TGraphFacts = std::map<std::string, TNodeFacts>;

std::string Describe(const TGraphFacts& g) {
    std::ostringstream s;
    for (const auto& [path, f] : g)
        s << path << (f.drawn ? " drawn" : " hidden") << (f.hanging ? " hanging" : "") << " depth " << f.depth
          << " under '" << f.parent << "'\n";
    return s.str();
}

class ViewsFollowPagesGraph : public test::ControllerRestartFixture {
protected:
    // The graph as the site graph window lays it out, by path; and every page of the store.
    TGraphFacts Graph(const std::string& site) {
        TGraphFacts g;
        TNodesList& nodes = data_->ProjectNodesList;
        nodes.Lock();
        TSiteGraphModel model;
        model.SetNodesList(&nodes);
        model.Arrange();
        // The home page is kept without its slash.
        auto pathOf = [&](const std::string& url) {
            const std::string p = url.starts_with(site) ? url.substr(site.size()) : url;
            return p.empty() ? std::string("/") : p;
        };
        auto path = [&](const TNodeBasic* n) {
            return pathOf(n && n->URIItem() ? n->URIItem()->GetURL() : std::string("?"));
        };
        for (int i = 0; i < model.Count(); ++i) {
            const TNodeBasic* n = model.Node(i);
            TNodeFacts& f = g[path(n)];
            f.drawn = model.Entry(i).Shown();
            f.depth = n->ClickDepth();
            const auto* in = dynamic_cast<const TNodeInternal*>(n);
            f.hanging = in && in->IsHanging();
        }
        for (const TGraphEdge& e : model.SkeletonEdges())
            g[path(model.Node(e.To))].parent = path(model.Node(e.From));
        counted_ = model.CalculatedNodes();
        nodes.Unlock();
        TReadLock r(data_->PageStore);
        for (int i = 0; i < data_->PageStore.Items().Count(); ++i) {
            // Pages and redirects are the graph's; an image or a script is none of its nodes.
            const TURIItem* p = data_->PageStore.Items()[i];
            if (p->GetPageType() != ptHTML && p->GetPageType() != ptRedirect) continue;
            EXPECT_TRUE(g.contains(pathOf(p->GetURL()))) << p->GetURL() << " has no node";
        }
        return g;
    }
    int counted_ = 0;  // the nodes the last Graph() counts in its statistics
};

TEST_F(ViewsFollowPagesGraph, TheGraphEqualsTheReloadedAndTheFreshlyCrawledOne) {
    test::FixtureServer site, fresh, other;
    ServeChain(site);
    ServeChain(fresh);
    ServeChain(other);
    const std::string a = Site(site), f = Site(fresh);
    Crawl(other.url("/"));
    const std::int64_t idOther = c_->CurrentProject()->ID;
    Crawl(site.url("/"));
    const std::int64_t idA = c_->CurrentProject()->ID;

    const TGraphFacts whole = Graph(a);
    ASSERT_EQ(whole.size(), 7u) << Describe(whole);
    for (const auto& [path, n] : whole) EXPECT_TRUE(n.drawn && !n.hanging) << path;
    EXPECT_EQ(whole.at("/p4.html").parent, "/p3.html");

    auto deleteURL = [&](const std::string& path) {
        bool done = false;
        ASSERT_TRUE(c_->DeletePages({Page(a + path)}, {}, [&](const TPageRemovalJob::TResult& r) {
            EXPECT_TRUE(r.Error.empty()) << r.Error;
            done = true;
        }));
        ASSERT_TRUE(WaitFor([&] { return done && Idle(); }));
    };
    auto rescanURL = [&](const std::string& path) {
        ASSERT_TRUE(c_->RescanPages({Page(a + path)}));
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    };

    struct Step {
        const char* name;
        std::function<void()> act;
        // What the graph must look like; empty: the same as a fresh crawl of the site.
        std::function<void(const TGraphFacts&)> expect;
    };
    const std::vector<Step> steps = {
        {"Delete URL in the middle of the chain", [&] { deleteURL("/p3.html"); },
         [&](const TGraphFacts& g) {
             // Every page left is drawn; the one nobody links to any more hangs, the rest on it.
             ASSERT_EQ(g.size(), 6u);
             for (const auto& [path, n] : g) EXPECT_TRUE(n.drawn) << path;
             EXPECT_TRUE(g.at("/p4.html").hanging);
             EXPECT_EQ(g.at("/p4.html").parent, "");
             EXPECT_EQ(g.at("/p5.html").parent, "/p4.html");
             EXPECT_EQ(g.at("/p1.html").parent, "/p6.html");
             EXPECT_EQ(g.at("/p2.html").parent, "/");
             EXPECT_FALSE(g.at("/p2.html").hanging);
         }},
        {"Rescan URL fetches the deleted page again", [&] { rescanURL("/p2.html"); }, nullptr},
        {"Rescan URL of a page others link to", [&] { rescanURL("/p4.html"); }, nullptr},
        {"Delete URL of the last page", [&] { deleteURL("/p1.html"); },
         [&](const TGraphFacts& g) {
             ASSERT_EQ(g.size(), 6u);
             for (const auto& [path, n] : g) EXPECT_TRUE(n.drawn && !n.hanging) << path;
             EXPECT_EQ(g.at("/p6.html").parent, "/p5.html");
         }},
        {"Delete URL of the start page's only link", [&] { deleteURL("/p2.html"); },
         [&](const TGraphFacts& g) {
             ASSERT_EQ(g.size(), 5u);
             for (const auto& [path, n] : g) EXPECT_TRUE(n.drawn) << path;
             EXPECT_TRUE(g.at("/p3.html").hanging);
             EXPECT_EQ(g.at("/p4.html").parent, "/p3.html");
         }},
        {"Delete URL of the start page", [&] { deleteURL("/"); },
         [&](const TGraphFacts& g) {
             // The shallowest page left stands in for it, not the deeper /p4.html that its
             // rescan marked as a page a crawl started from; the rest hangs below as before.
             ASSERT_EQ(g.size(), 4u) << Describe(g);
             for (const auto& [path, n] : g) EXPECT_TRUE(n.drawn) << path;
             EXPECT_EQ(counted_, 4) << Describe(g);
             EXPECT_EQ(g.at("/p3.html").parent, "");
             EXPECT_FALSE(g.at("/p3.html").hanging) << Describe(g);
             EXPECT_EQ(g.at("/p4.html").parent, "/p3.html");
             EXPECT_EQ(g.at("/p6.html").parent, "/p5.html");
         }},
    };
    TGraphFacts freshGraph;
    auto freshCrawl = [&] {
        // A fresh crawl of the same site in a project of its own, then back.
        Crawl(fresh.url("/"));
        freshGraph = Graph(f);
        Choose(idA);
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        if (HasFailure()) return;
        const TGraphFacts now = Graph(a);
        if (s.expect) {
            s.expect(now);
        } else {
            freshCrawl();
            if (HasFailure()) return;
            EXPECT_EQ(now, freshGraph) << "now:\n"
                                       << Describe(now) << "fresh crawl:\n"
                                       << Describe(freshGraph);
        }
        // A project switch and back loads the graph from its stored rows.
        Choose(idOther);
        Choose(idA);
        if (HasFailure()) return;
        const TGraphFacts switched = Graph(a);
        EXPECT_EQ(now, switched) << "before:\n" << Describe(now) << "after a switch:\n" << Describe(switched);
        // A restart draws the same.
        End();
        Start();
        Choose(idA);
        if (HasFailure()) return;
        const TGraphFacts restarted = Graph(a);
        EXPECT_EQ(counted_, static_cast<int>(now.size()));
        EXPECT_EQ(now, restarted) << "before:\n"
                                  << Describe(now) << "after a restart:\n"
                                  << Describe(restarted);
    }
}

// Right after a crawl the graph holds and draws what the same project draws once opened again,
// also where a page is fetched through a deep link before a shallower one turns up: /p9.html is
// fetched at depth 5 (through /p8.html) while /p3.html, whose redirect leads to it at depth 4,
// is held back until then. A page answering 404 and an image are on the site too.
TEST_F(ViewsFollowPagesGraph, TheGraphAfterACrawlEqualsTheReopenedOne) {
    test::FixtureServer site;
    const int pages = 12;
    auto body = [&](int i) {
        std::string b = "<html><body><img src=\"/logo.png\">";
        // Each page links the next two and, from the middle on, back to the first ones.
        for (int k : {i + 1, i + 2, i > pages / 2 ? 1 : -1, i > pages / 2 ? 2 : -1})
            if (k > 0 && k < pages) b += "<a href=\"/p" + std::to_string(k) + ".html\">p</a> ";
        if (i == 3) b += "<a href=\"/old.html\">old</a> <a href=\"/missing.html\">gone</a>";
        return b + "</body></html>";
    };
    std::mutex m;
    std::condition_variable cv;
    bool deepFetched = false;
    for (int i = 0; i < pages; ++i) {
        const std::string path = i == 0 ? "/" : "/p" + std::to_string(i) + ".html";
        if (i == 3) {
            site.handler(path, [&, i](const test::FixtureRequest&) {
                std::unique_lock l(m);
                cv.wait_for(l, 20s, [&] { return deepFetched; });
                return test::FixtureResponse{.body = body(i)};
            });
        } else if (i == 9) {
            site.handler(path, [&, i](const test::FixtureRequest&) {
                {
                    std::lock_guard l(m);
                    deepFetched = true;
                }
                cv.notify_all();
                return test::FixtureResponse{.body = body(i)};
            });
        } else {
            site.route(path, {.body = body(i)});
        }
    }
    site.route("/logo.png", {.contentType = "image/png", .body = "png"});
    site.route("/missing.html", {.status = 404, .body = "<html><body>no</body></html>"});
    site.redirect("/old.html", "/p9.html");
    // /p3.html is held back, not lost; the setting goes back for the tests after this one.
    struct TTimeout {
        int was = AppConfig().RequestTimeout();
        TTimeout() { AppConfig().SetRequestTimeout(30); }
        ~TTimeout() { AppConfig().SetRequestTimeout(was); }
    } timeout;
    const std::string a = Site(site);
    Crawl(site.url("/"));
    const TGraphFacts crawled = Graph(a);
    const int crawledCount = counted_;
    ASSERT_EQ(crawled.size(), static_cast<std::size_t>(pages + 2)) << Describe(crawled);
    EXPECT_EQ(crawled.at("/p9.html").depth, 4) << Describe(crawled);
    RestartOnTheSameProject();
    if (HasFailure()) return;
    const TGraphFacts reopened = Graph(a);
    EXPECT_EQ(counted_, crawledCount);
    EXPECT_EQ(crawled, reopened) << "after the crawl:\n"
                                 << Describe(crawled) << "reopened:\n"
                                 << Describe(reopened);
}

}  // namespace
}  // namespace kes
