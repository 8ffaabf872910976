// Every edit of a crawled project ends where a fresh crawl of the site as it then stands would:
// Rescan URL of rows of every kind, once and twice over, Delete URL and the rescan that finds
// the pages again, Add URLs, an edited site, a stop, a restart, and edits cut off at each of
// their stages (the program killed there) followed by Rescan cut-off pages. After each sequence
// every stored table and every stored figure is compared with a fresh crawl's, and again after
// the program has been closed and opened. The crawls scrape every page, so the results a page
// gives are compared too: an edit that loses, keeps stale or doubles them shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crawler/crawl_end_stages.h"
#include "crawler/crawl_shared.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/lightweight_event.h"
#include "foundation/locked_object.h"
#include "foundation/scraping_engine.h"
#include "model/extracted_table.h"
#include "model/field_ids.h"
#include "model/link_graph.h"
#include "model/link_recount.h"
#include "model/nodes_writer.h"
#include "model/page_field.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "platform/main_loop.h"
#include "support/fixture_server.h"
#include "tests/crawler/stored_tables.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/control_states.h"
#include "ui/control/edit_sequences_fixture.h"
#include "ui/control/main_controller.h"
#include "ui/control/tab_columns.h"

namespace kes {
namespace {

constexpr int kPages = 24;
constexpr int kHubs = 4;
// Nothing listens there: a fetch of it fails at once (code 0).
const std::string kUnreachable = "http://127.0.0.1:9/outside.html";

std::string P(int i) {
    return "/p" + std::to_string(i) + ".html";
}
std::string H(int i) {
    return "/h" + std::to_string(i) + ".html";
}

std::string Html(const std::string& title, const std::string& body, bool noindex = false,
                 const std::string& heading = "") {
    return "<html><head><title>" + title + "</title>" +
           (noindex ? "<meta name=\"robots\" content=\"noindex\">" : "") + "</head><body><h1>" +
           (heading.empty() ? title : heading) + "</h1>" + body + "</body></html>";
}
std::string A(const std::string& to, const std::string& text = "link") {
    return "<a href=\"" + to + "\">" + text + "</a> ";
}

// The site, in two versions. Home links the hubs, a redirect and an address that cannot be
// reached; each hub links eight pages, an image with alt and title, a page that is not there
// (404) and, hubs 1 and 2, a noindex page; each page links home and two other pages, every
// second one an image without alt, every fifth one a redirect. The noindex pages link on.
// Version 1 edits it: hub 1 no longer links its noindex page, page 2 links a new noindex page
// n3 (which links page 4) and has another heading, page 5 no longer links page 6, and page 8
// is gone (404); page 2 also marks fewer words. The scraping rules (test::EditScrapingRules) take
// each page's heading, links and marked words, so the pages that changed give other results,
// and page 8 none. A page nothing on the site links to links itself (Add URLs alone brings it in).
std::map<std::string, test::FixtureResponse> SitePages(int version) {
    std::map<std::string, test::FixtureResponse> out;
    std::string home;
    for (int h = 1; h <= kHubs; ++h) home += A(H(h), "hub");
    home += A("/r1", "moved") + A(kUnreachable, "outside");
    out["/"] = {.body = Html("Home", home)};
    for (int h = 1; h <= kHubs; ++h) {
        std::string body;
        for (int k = 0; k < 8; ++k) body += A(P((6 * (h - 1) + k) % kPages + 1));
        body += "<img src=\"/img/h" + std::to_string(h) + ".png\" alt=\"Picture " + std::to_string(h) +
                "\" title=\"Title " + std::to_string(h) + "\">";
        body += A("/missing" + std::to_string(h) + ".html") + A("/");
        if (h <= 2 && !(version >= 1 && h == 1)) body += A("/n" + std::to_string(h) + ".html", "hidden");
        out[H(h)] = {.body = Html("Hub " + std::to_string(h), body)};
        out["/img/h" + std::to_string(h) + ".png"] = {.contentType = "image/png",
                                                      .body = "png" + std::to_string(h)};
        out["/missing" + std::to_string(h) + ".html"] = {.status = 404, .body = Html("Not here", "")};
    }
    for (int i = 1; i <= kPages; ++i) {
        std::string body = A("/", "home") + A(P(i % kPages + 1));
        if (!(version >= 1 && i == 5)) body += A(P((i * 7) % kPages + 1));
        if (i % 2 == 0) body += "<img src=\"/img/p" + std::to_string(i % 3) + ".png\">";
        if (i % 5 == 0) body += A("/r2", "moved");
        if (version >= 1 && i == 2) body += A("/n3.html", "hidden");
        // The most marked words of any page: the rule's columns are these, and after the edit
        // the one left.
        if (i == 2) body += version >= 1 ? "<b>new</b>" : "<b>old</b> <b>older</b> <b>oldest</b>";
        const std::string name = "Page " + std::to_string(i);
        out[P(i)] = {.body = Html(name, body, false, version >= 1 && i == 2 ? name + ", edited" : name)};
        if (version >= 1 && i == 8) out[P(i)] = {.status = 404, .body = Html("Not here", "")};
    }
    for (int k = 0; k < 3; ++k)
        out["/img/p" + std::to_string(k) + ".png"] = {.contentType = "image/png",
                                                      .body = "png" + std::to_string(k)};
    out["/r1"] = {.status = 301, .body = "", .headers = {{"Location", "/p1.html"}}};
    out["/r2"] = {.status = 302, .body = "", .headers = {{"Location", "/p7.html"}}};
    out["/n1.html"] = {.body = Html("n1", A("/") + A(P(3)), true)};
    out["/n2.html"] = {.body = Html("n2", A("/") + A(P(9)), true)};
    out["/n3.html"] = {.body = Html("n3", A("/") + A(P(4)), true)};
    out["/apart.html"] = {.body = Html("Apart", A("/apart.html#top", "top"))};
    return out;
}

// What a project holds, in a form two projects of one site compare by: every stored table with
// the site's address given as "SITE" (ReadStoredTables names pages by URL instead of ID and
// leaves out the timings), how many skeleton parents each page has in its stored rows and in
// the graph, the stored figures and PageRank, the scraping results each page shows and how many
// columns the scraping tab gives each rule. Left out as a fresh crawl differs from itself there:
// which of a page's incoming rows carry the skeleton mark (the crawl's order decides, and a
// redirect marks its row to a page it reaches second), and the crawl's time.
struct ProjectFacts {
    test::StoredTables tables;
    std::map<std::string, std::string> skeletonRowsInto;   // how many, by the page they lead to
    std::map<std::string, std::string> skeletonParentsOf;  // in the graph, by page
    std::map<std::string, std::int64_t> figures;
    std::map<std::string, double> pageRank;
    std::map<std::string, std::string> scraped;
    std::map<std::string, int> scrapingColumns;  // by rule name
    bool operator==(const ProjectFacts&) const = default;
};

std::string Difference(const ProjectFacts& now, const ProjectFacts& fresh) {
    std::ostringstream s;
    s << test::TablesDifference(now.tables, fresh.tables);
    auto maps = [&](const char* what, const auto& a, const auto& b) {
        std::set<std::string> keys;
        for (const auto& [k, v] : a) keys.insert(k);
        for (const auto& [k, v] : b) keys.insert(k);
        for (const std::string& k : keys) {
            const auto ia = a.find(k);
            const auto ib = b.find(k);
            const std::string va = ia == a.end() ? "none" : (std::ostringstream() << ia->second).str();
            const std::string vb = ib == b.end() ? "none" : (std::ostringstream() << ib->second).str();
            if (va != vb) s << "\n" << what << " " << k << ": " << va << " against a fresh crawl's " << vb;
        }
    };
    maps("skeleton rows into", now.skeletonRowsInto, fresh.skeletonRowsInto);
    maps("skeleton parents in the graph of", now.skeletonParentsOf, fresh.skeletonParentsOf);
    maps("figure", now.figures, fresh.figures);
    maps("PageRank of", now.pageRank, fresh.pageRank);
    maps("scraped from", now.scraped, fresh.scraped);
    maps("scraping columns of rule", now.scrapingColumns, fresh.scrapingColumns);
    return s.str();
}

class EditsMatchAFreshCrawl : public test::EditSequencesFixture {
protected:
    // The site the edits run on, in its two versions, and how its tables are compared.
    explicit EditsMatchAFreshCrawl(std::function<test::SitePages(int)> pages = SitePages,
                                   test::StoredTablesOptions tables = {})
        : pages_(std::move(pages)), tableOptions_(std::move(tables)), site_(pages_, 2, &gate_) {}
    test::VersionedSite& Site() override { return site_; }

    // ---- what is compared

    // The result columns the scraping tab shows, by rule.
    std::map<std::string, int> ScrapingColumns() {
        std::map<std::string, int> out;
        const TScrapRuleSet* rules = AppConfig().ScrapRulesSets.ActiveRuleSet();
        TPageFieldList columns;
        BuildScraperPageFields(columns, rules, c_->Loaded().ScrapingRuleMaxima());
        for (int i = 0; i < columns.Count(); ++i)
            if (columns.Item(i).FieldID() == fidScrapResult)
                ++out[(*rules)[columns.Item(i).IntIndex()].Name()];
        return out;
    }

    ProjectFacts Facts(const std::string& root) {
        ProjectFacts f;
        EXPECT_TRUE(jobs_->StartPageRank());
        EXPECT_TRUE(WaitFor([&] { return jobs_->Running() == TAnalysisJobs::jNone; }));
        f.scrapingColumns = ScrapingColumns();
        TProject* p = c_->CurrentProject();
        // Stored URLs may leave out the scheme, or the host too (compressed, ":port/path").
        const std::string host = root.substr(root.find("//") + 2);
        const std::string port = host.substr(host.find(':'));
        for (const auto& [kind, rows] : test::ReadStoredTables(GlobalBase(), p->ID, tableOptions_)) {
            // Not compared: the vocabularies may keep a text no page names any more (the pages'
            // rows give the texts they use).
            if (kind == "status" || kind == "content" || kind == "server") continue;
            for (const std::string& row : rows)
                f.tables[kind].insert(test::ReplaceAll(
                    test::ReplaceAll(test::ReplaceAll(test::ReplaceAll(row, root, "SITE"), host, "SITE"),
                                     port + "/", "SITE/"),
                    port + " ", "SITE "));
        }
        // The database's lock, then the store's, in the order of locks.
        TBaseLock db(GlobalBase());
        TReadLock r(data_->PageStore);
        auto path = [&](std::int64_t id) {
            const TURIItem* page = data_->PageStore.ItemByID(static_cast<std::int32_t>(id));
            return page ? test::ReplaceAll(page->GetURL(), root, "SITE") : "no page " + std::to_string(id);
        };
        {
            TBaseLock lk(GlobalBase());
            // A redirect marks its row to its page whenever it reaches it: the page's row from
            // another page is a skeleton row only when that page came first. Such a page counts
            // its rows from pages as at most one or more.
            TFastQuery q("SELECT page_id, inout_id FROM " + NodesTableName(p) + " WHERE (state & 8) <> 0",
                         GlobalBase());
            std::map<std::string, std::pair<int, int>> rows;  // from redirects, from pages
            for (q.Open(); !q.Eof(); q.Next()) {
                const TURIItem* from = data_->PageStore.ItemByID(static_cast<std::int32_t>(q.AsInt(0)));
                auto& [redirects, pages] = rows[path(q.AsInt(1))];
                ++(from && from->GetPageType() == ptRedirect ? redirects : pages);
            }
            for (const auto& [page, n] : rows)
                f.skeletonRowsInto[page] =
                    n.first > 0
                        ? (n.second <= 1 ? "a redirect's, at most one from pages"
                                         : "a redirect's, " + std::to_string(n.second) + " from pages")
                        : std::to_string(n.second);
            TFastQuery listed("SELECT pages_count FROM projects WHERE id=" + std::to_string(p->ID),
                              GlobalBase());
            listed.Open();
            f.figures["pages count in the projects list"] = listed.Eof() ? -1 : listed.AsInt(0);
        }
        {
            // The skeleton the site graph draws: the skeleton links out of each page.
            // A page a redirect leads to hangs on it or on the page that came first.
            TNodesList& g = data_->ProjectNodesList;
            g.Lock();
            std::map<std::string, std::pair<int, int>> parents;  // redirects, pages
            for (int i = 0; i < g.Count(); ++i) {
                TNodeBasic* node = g.Items(i);
                if (auto* r = dynamic_cast<TNodeRedirect*>(node)) {
                    const TNodeBasic* to = r->OutLink().LinkedNode();
                    if (to && to->URIItem() && !dynamic_cast<const TNodeRedirect*>(to))
                        ++parents[path(to->URIItem()->ID)].first;
                    continue;
                }
                auto* n = dynamic_cast<TNodeInternal*>(node);
                if (!n) continue;
                for (const TNodeLinkRec& l : n->OutLinks())
                    if (l.GetIsSkeleton() && l.LinkedNode() && l.LinkedNode()->URIItem())
                        ++parents[path(l.LinkedNode()->URIItem()->ID)].second;
            }
            g.Unlock();
            for (const auto& [page, n] : parents)
                if (n.first > 0)
                    f.skeletonParentsOf[page] =
                        n.second <= 1 ? "a redirect, at most one page" : std::to_string(n.second) + " pages";
                else if (n.second > 0)
                    f.skeletonParentsOf[page] = std::to_string(n.second);
        }
        const auto& m = p->Metrics;
        f.figures["Found"] = m.PagesTotalPushed.load();
        f.figures["Analyzed"] = m.PagesDone.load();
        f.figures["noindex"] = m.NoIndexNotListed.load();
        f.figures["Nodes"] = m.NodesListCount.load();
        f.figures["pages listed"] = p->PageCount();
        f.figures["anchors"] = m.AnchorsCount.load();
        f.figures["self links"] = m.SelfLinksCount.load();
        data_->PageStore.Items().ForEach([&](TURIItem* page) {
            if (page->GetPageType() != ptHTML) return;
            const auto* html = static_cast<TURIHTML*>(page);
            f.pageRank[path(page->ID)] = std::round(html->PageRank * 1000.0) / 1000.0;
            if (html->RareData() && html->RareData()->ScraperDataIndex >= 0)
                if (auto task = data_->ScrapingReport.Get(html->RareData()->ScraperDataIndex))
                    f.scraped[path(page->ID)] = ScrapTaskToJSON(*task);
        });
        return f;
    }
    // A fresh crawl of the site's version, once per version.
    const ProjectFacts& Fresh(int version) {
        auto it = fresh_.find(version);
        if (it != fresh_.end()) return it->second;
        const std::int64_t current = c_->CurrentProject() ? c_->CurrentProject()->ID : 0;
        test::VersionedSite fresh(pages_, 2);
        fresh.Serve(version);
        Crawl(fresh.Url("/"));
        ProjectFacts f = Facts(fresh.Root());
        if (current) Choose(current);
        return fresh_.emplace(version, std::move(f)).first->second;
    }
    // The project as a fresh crawl of the site's version leaves it, now and after a restart.
    void ExpectAFreshCrawl(const std::string& sequence) {
        const ProjectFacts& fresh = Fresh(site_.Version());
        const ProjectFacts now = Facts(site_.Root());
        EXPECT_TRUE(now == fresh) << sequence << ": differs from a fresh crawl:" << Difference(now, fresh);
        if (!(now == fresh)) return;
        RestartOnTheSameProject();
        if (Failed()) return;
        const ProjectFacts reopened = Facts(site_.Root());
        EXPECT_TRUE(reopened == fresh)
            << sequence << ", reopened: differs from a fresh crawl:" << Difference(reopened, fresh);
    }

    struct Sequence {
        std::string name;
        std::function<void()> steps;
    };
    // Each sequence starts from a fresh crawl of the site's first version and ends compared
    // with a fresh crawl of the version it left. KESTROVA_EDIT_SEQUENCE=<part of a name> runs
    // only the sequences whose names hold it.
    void Run(const std::vector<Sequence>& sequences) {
        // Both versions' fresh crawls first: taking one later would load the edited project
        // again and hide what it holds only in memory.
        Fresh(0);
        Fresh(1);
        const char* only = std::getenv("KESTROVA_EDIT_SEQUENCE");
        for (const Sequence& s : sequences) {
            if (only && s.name.find(only) == std::string::npos) continue;
            SCOPED_TRACE(s.name);
            failuresBefore_ = Failures();
            stepName_ = "sequence \"" + s.name + "\"";
            gate_.Open();
            Edit(0);
            Crawl(site_.Url("/"));
            s.steps();
            if (Failed()) {
                ADD_FAILURE() << "sequence \"" << s.name << "\" failed at its steps";
                continue;
            }
            ExpectAFreshCrawl(s.name);
        }
    }
    // The IDs of the pages held in memory, and of the rows of the pages table.
    std::set<std::int32_t> StoreIDs() {
        std::set<std::int32_t> ids;
        TReadLock r(data_->PageStore);
        data_->PageStore.Items().ForEach([&](TURIItem* page) { ids.insert(page->ID); });
        return ids;
    }
    std::set<std::int32_t> TableIDs() {
        std::set<std::int32_t> ids;
        TBaseLock lk(GlobalBase());
        TFastQuery q("SELECT id FROM " + c_->CurrentProject()->DBPagesTableName(), GlobalBase());
        for (q.Open(); !q.Eof(); q.Next()) ids.insert(static_cast<std::int32_t>(q.AsInt(0)));
        return ids;
    }
    // Delete URL of the pages, cancelled once the first count of them have gone (a page a
    // slice): the IDs of the pages it removed.
    std::vector<std::int32_t> DeleteCancelledAfter(const std::vector<std::string>& paths, int count) {
        std::vector<TURIItem*> pages = Pages(paths);
        std::vector<std::int32_t> ids;
        for (const TURIItem* p : pages) ids.push_back(p ? p->ID : -1);
        c_->PageRemoval().SliceMs = 0;
        TPageRemovalJob::TResult result;
        bool done = false;
        const std::uint64_t settles = c_->Settles();
        EXPECT_TRUE(c_->DeletePages(
            pages,
            [&](int removed, int) {
                if (removed == count) c_->PageRemoval().Cancel();
            },
            [&](const TPageRemovalJob::TResult& r) {
                result = r;
                done = true;
            }));
        EXPECT_TRUE(WaitFor([&] { return done && c_->Settles() > settles && Idle(); }));
        c_->PageRemoval().SliceMs = 40;
        EXPECT_TRUE(result.Cancelled);
        EXPECT_TRUE(result.Error.empty()) << result.Error;
        EXPECT_EQ(result.Removed, count);
        ids.resize(static_cast<std::size_t>(std::min<int>(count, static_cast<int>(ids.size()))));
        return ids;
    }

    std::vector<std::string> Range(int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i) out.push_back(P(i));
        return out;
    }

    std::function<test::SitePages(int)> pages_;
    test::StoredTablesOptions tableOptions_;
    test::VersionedSite site_;
    std::map<int, ProjectFacts> fresh_;
};

// A page robots.txt keeps out that another page names as its canonical: a crawl stores it
// unfetched (code 600) and found on no page, and the page naming it is canonical to a bad page.
test::SitePages BlockedCanonicalTargetSite(int) {
    test::SitePages out;
    out["/robots.txt"] = {.contentType = "text/plain", .body = "User-agent: *\nDisallow: /p28.html\n"};
    out["/"] = {.body = Html("Home", A(P(1)) + A(P(29)) + A(P(28)))};
    out[P(1)] = {.body = Html("Page 1", A("/") + A(P(29)))};
    out[P(28)] = {.body = Html("Page 28", A("/"))};
    out[P(29)] = {.body =
                      "<html><head><title>Page 29</title><link rel=\"canonical\" href=\"/p28.html\">"
                      "</head><body><h1>Page 29</h1>" +
                      A("/") + "</body></html>"};
    return out;
}

// The crawls apply robots.txt, and the pages' sources are compared by what they name: the
// blocked row has none.
class EditsOfABlockedCanonicalTarget : public EditsMatchAFreshCrawl {
protected:
    EditsOfABlockedCanonicalTarget()
        : EditsMatchAFreshCrawl(BlockedCanonicalTargetSite, {.sourceByWhatItNames = true}) {}
    void Started() override {
        EditsMatchAFreshCrawl::Started();
        AppConfig().CheckFileRobots = true;
        PublishConfigSnapshot();
    }
};

// The site as a fresh crawl stores it, to be sure the rows the sequences compare are there.
TEST_F(EditsMatchAFreshCrawl, TheSiteHasRowsOfEveryKind) {
    const ProjectFacts& f = Fresh(0);
    std::string pages;
    for (const std::string& row : f.tables.at("pg")) pages += row + "\n";
    for (const char* what :
         {"SITE code=200 page_type=1", "SITE/img/h1.png code=200 page_type=2", "SITE/r1 code=301",
          "SITE/missing1.html code=404", "SITE/p24.html code=200", "127.0.0.1:9/outside.html code=0"})
        EXPECT_NE(pages.find(what), std::string::npos) << what << " in\n" << pages;
    EXPECT_EQ(f.figures.at("noindex"), 2);
    EXPECT_GT(f.tables.at("nd").size(), 50u);
    EXPECT_TRUE(f.tables.contains("noindex"));
    // Every listed page that answered with HTML was scraped (home, the hubs, the pages; the
    // noindex ones are not listed), and the edited page gives other results.
    std::size_t html = 0;
    for (const std::string& row : f.tables.at("pg"))
        html += row.find(" code=200 page_type=1 ") != std::string::npos;
    EXPECT_EQ(html, 1u + kHubs + kPages);
    ASSERT_TRUE(f.tables.contains("extracted"));
    EXPECT_EQ(f.tables.at("extracted").size(), html);
    EXPECT_EQ(f.scraped.size(), html);
    const ProjectFacts& edited = Fresh(1);
    const std::string p2 = "SITE" + P(2);
    ASSERT_TRUE(f.scraped.contains(p2) && edited.scraped.contains(p2));
    for (const char* what : {"\"Page 2\"", "\"/p3.html\",\"/p15.html\""})
        EXPECT_NE(f.scraped.at(p2).find(what), std::string::npos) << what << " in " << f.scraped.at(p2);
    for (const char* what : {"\"Page 2, edited\"", "\"/n3.html\"]"})
        EXPECT_NE(edited.scraped.at(p2).find(what), std::string::npos)
            << what << " in " << edited.scraped.at(p2);
}

TEST_F(EditsMatchAFreshCrawl, RescansOfRowsOfEveryKind) {
    Run({
        {"the site crawled again", [] {}},
        {"Rescan URL of an image alone", [&] { Rescan({"/img/h1.png"}); }},
        {"Rescan URL of one row of each kind",
         [&] {
             Rescan({P(3), "/img/p0.png", "/r1", "/missing2.html", kUnreachable});
         }},
        {"Rescan URL of the home page and a hub",
         [&] {
             Rescan({"/", H(2)});
         }},
        {"two disjoint rescans in a row",
         [&] {
             Rescan(Range(1, 6));
             Rescan(Range(13, 18));
         }},
        {"two overlapping large rescans in a row",
         [&] {
             auto first = Range(1, 12);
             first.push_back(H(1));
             Rescan(first);
             auto second = Range(7, 20);
             second.push_back(H(2));
             second.push_back("/img/h2.png");
             Rescan(second);
         }},
        {"a rescan, a restart and a rescan of an overlapping set",
         [&] {
             Rescan({P(4), P(11), H(3)});
             RestartOnTheSameProject();
             Rescan({P(4), P(12), H(3), H(4)});
         }},
        {"every row rescanned",
         [&] {
             std::vector<TURIItem*> all;
             {
                 TReadLock r(data_->PageStore);
                 data_->PageStore.Items().ForEach([&](TURIItem* p) { all.push_back(p); });
             }
             RescanRecords(all, "Rescan URL of every row");
         }},
    });
}

// Found and Analyzed are counted on the window's thread once the crawl's threads have handed
// over what they counted. Here the page writer is held after its last batch until the window's
// thread waits for its end: any figure it changed on its own thread meanwhile is one the
// window's count of the same figure can overwrite (the rescan drops a noindex page the hub no
// longer links, which the page writer finds at its end).
TEST_F(EditsMatchAFreshCrawl, FoundAndAnalyzedAreCountedOnTheWindowThread) {
    Crawl(site_.Url("/"));
    const std::int32_t noIndexBefore = c_->CurrentProject()->Metrics.NoIndexNotListed.load();
    Edit(1);
    TLightweightEvent windowWaits;
    std::atomic<bool> writerAtEnd{false};
    SetCrawlEndStageObserver([&](TCrawlEndStage s) {
        if (s != TCrawlEndStage::LastBatchWritten) return;
        writerAtEnd = true;
        EXPECT_TRUE(windowWaits.WaitFor(std::chrono::seconds(30)));
    });
    auto figures = [&] {
        const auto& m = c_->CurrentProject()->Metrics;
        return std::vector<std::int64_t>{m.PagesTotalPushed.load(), m.PagesDone.load(),
                                         m.PrevPagesDone.load(), m.NoIndexNotListed.load()};
    };
    std::vector<std::int64_t> before, after;
    const std::uint64_t settles = c_->Settles();
    ASSERT_TRUE(c_->RescanPages(Pages({H(1)})));
    ASSERT_TRUE(WaitFor([&] {
        if (writerAtEnd && before.empty()) {
            before = figures();
            windowWaits.SetEvent();
            EXPECT_TRUE(CrawlShared().PageWriterFinishedEvent.WaitFor(std::chrono::seconds(30)));
            after = figures();
        }
        return !before.empty() && c_->Settles() > settles && Idle();
    }));
    SetCrawlEndStageObserver({});
    EXPECT_EQ(after, before) << "Found, Analyzed, its count before the run and the noindex count changed on "
                                "the page writer's thread";
    // The noindex page the hub no longer links left the counts once, on the window's thread.
    EXPECT_EQ(c_->CurrentProject()->Metrics.NoIndexNotListed.load(), noIndexBefore - 1);
}

// The project's start page is found on no page. One that does not answer (its time-out) as
// Rescan cut-off pages brings it back is stored as a crawl whose start page does not answer
// stores it: without a Source, though the pages written before the cut link it.
TEST_F(EditsMatchAFreshCrawl, AStartPageTimingOutInRescanCutOffPagesHasNoSource) {
    Crawl(site_.Url("/"));
    CutRescanWhileHeld({"/", H(1), H(2), P(3)}, {"/"});
    ASSERT_FALSE(Failed());
    ASSERT_FALSE(c_->CurrentProject()->Cut.Offered.empty());
    AppConfig().SetRequestTimeout(1);
    PublishConfigSnapshot();
    gate_.Close({"/"});
    RescanCutOffPages();
    gate_.Open();
    ASSERT_FALSE(Failed());
    const TURIItem* home = Page(site_.Url("/"));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->Code, 0);
    EXPECT_LE(home->SourceID(), 0) << "held with the Source " << home->SourceID();
    TBaseLock lk(GlobalBase());
    TFastQuery q("SELECT src_id FROM " + c_->CurrentProject()->DBPagesTableName() + " WHERE id=?",
                 GlobalBase());
    q.BindInt(0, home->ID);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_TRUE(q.IsNull(0) || q.AsInt(0) <= 0) << "stored with the Source " << q.AsInt(0);
}

TEST_F(EditsMatchAFreshCrawl, DeletesAdditionsAndSiteEdits) {
    Run({
        {"Delete URL, then a rescan of a page linking them finds them again",
         [&] {
             Delete({P(5), P(6), "/img/p1.png"});
             Rescan({H(1), P(4)});
         }},
        {"Delete URL cancelled half way, then a rescan of a page linking them finds them again",
         [&] {
             DeleteCancelledAfter(Range(3, 8), 3);
             Rescan({H(1)});
         }},
        {"Delete URL of a page, then Add URLs of it",
         [&] {
             Delete({P(9)});
             Add({P(9)});
         }},
        {"Add URLs of a page the site does not link, then Delete URL of it",
         [&] {
             Add({"/apart.html"});
             Delete({"/apart.html"});
         }},
        {"Delete URL, PageRank, then a rescan that finds it again",
         [&] {
             Delete({P(14)});
             CalculatePageRank();
             Rescan({P(13), P(7)});
             Rescan({H(2), H(3)});
         }},
        {"the site edited, then the pages that changed rescanned",
         [&] {
             Edit(1);
             Rescan({H(1), P(2)});
             Rescan({P(5), P(8)});
         }},
        {"the site edited back and forth",
         [&] {
             Edit(1);
             Rescan({H(1), P(2), P(5), P(8)});
             Edit(0);
             Rescan({H(1), P(2), P(5), P(8)});
         }},
    });
}

// Delete URL cancelled half way: the project holds exactly the pages not yet removed, in memory
// and in its tables, and the same after a restart, with the graph, the figures, the anchors and
// the scraping results a reopen reads.
TEST_F(EditsMatchAFreshCrawl, ACancelledDeleteURLKeepsExactlyThePagesNotYetRemoved) {
    Crawl(site_.Url("/"));
    std::vector<std::string> chosen = Range(1, 10);
    chosen.insert(chosen.end(), {H(1), "/img/h1.png", "/r1", "/missing1.html"});
    std::set<std::int32_t> left = StoreIDs();
    ASSERT_EQ(TableIDs(), left);
    for (const std::int32_t id : DeleteCancelledAfter(chosen, 6)) left.erase(id);
    if (HasFailure()) return;
    EXPECT_EQ(StoreIDs(), left);
    EXPECT_EQ(TableIDs(), left);
    for (std::size_t i = 0; i < chosen.size(); ++i)
        EXPECT_EQ(Page(Url(chosen[i])) != nullptr, i >= 6) << chosen[i];
    EXPECT_EQ(c_->CurrentProject()->Cut.Kind, ckNone);

    const ProjectFacts now = Facts(site_.Root());
    RestartOnTheSameProject();
    if (HasFailure()) return;
    EXPECT_EQ(StoreIDs(), left);
    const ProjectFacts reopened = Facts(site_.Root());
    EXPECT_TRUE(reopened == now) << "reopened, against the project before:" << Difference(reopened, now);
}

// Delete URL of the page that gave a rule the most values: the scraping tab then has as many
// columns for it as when the project is opened again (none: no other page gives that rule a
// value).
TEST_F(EditsMatchAFreshCrawl, ScrapingColumnsFollowADeletedPage) {
    Crawl(site_.Url("/"));
    ASSERT_EQ(ScrapingColumns()["marked"], 3);
    Delete({P(2)});
    const std::map<std::string, int> now = ScrapingColumns();
    EXPECT_FALSE(now.contains("marked"));
    RestartOnTheSameProject();
    EXPECT_EQ(now, ScrapingColumns());
}

// Stop pressed while a rescan takes its pages out stops the removal at its next slice (here a page
// a slice, the Stop pressed as the first goes): nothing is asked for, the page that went is
// offered for Rescan cut-off pages and the others stay as they were (page 2 still a page the
// noindex page n3 is linked from), the log tells of a stopped rescan, and the project is what the
// rescan leaves when stopped while that page is asked for. Meanwhile the window shows the rescan
// running, with Stop at hand.
TEST_F(EditsMatchAFreshCrawl, AStopWhileARescanTakesItsPagesOutIsAStopOfTheRescan) {
    Fresh(1);
    Edit(1);
    Crawl(site_.Url("/"));
    const std::vector<std::string> chosen = Range(1, 8);
    struct TStopAtFirstSlice : IProjectDataReader {
        TStopAtFirstSlice(TProjectData& d, TMainController& c) : data(d), controller(c) {
            data.AddReader(this);
        }
        ~TStopAtFirstSlice() override { data.RemoveReader(this); }
        void ProjectDataGoing() override {}
        void ProjectDataCleared() override {}
        void PagesGoing(const std::vector<TURIItem*>&) override {
            if (pressed) return;
            pressed = true;
            statusText = controller.StatusPanels()[0];
            stopEnabled = UpdateControlsStates(controller.WindowState(false, {})).Of("ActionStop").enabled;
            MainLoop::instance().post([this] { controller.ActionStop(); }, this);
        }
        TProjectData& data;
        TMainController& controller;
        bool pressed = false;
        std::string statusText;
        std::optional<bool> stopEnabled;
    };
    std::map<std::string, int> hits;
    std::map<std::string, std::int32_t> ids;
    for (const std::string& path : chosen) {
        hits[path] = site_.Server().hits(path);
        ids[path] = Page(Url(path))->ID;
    }
    c_->PageRemoval().SliceMs = 0;
    const std::uint64_t settles = c_->Settles();
    const std::size_t logged = c_->LogLines().size();
    {
        TStopAtFirstSlice stop(*data_, *c_);
        ASSERT_TRUE(c_->RescanPages(Pages(chosen)));
        EXPECT_FALSE(Idle());
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }));
        EXPECT_EQ(stop.statusText, GetLangMsg("In progress"));
        EXPECT_EQ(stop.stopEnabled, std::optional<bool>(true));
        MainLoop::instance().removePosted(&stop);
    }
    c_->PageRemoval().SliceMs = 40;

    std::set<std::string> removed, offered;
    for (const std::string& path : chosen) {
        EXPECT_EQ(site_.Server().hits(path), hits[path]) << path << " was asked for";
        if (const TURIItem* page = Page(Url(path)))
            EXPECT_EQ(page->ID, ids[path]) << path;
        else
            removed.insert(path);
    }
    EXPECT_EQ(removed, std::set<std::string>{P(1)});
    for (const std::string& url : c_->CurrentProject()->Cut.Offered) offered.insert(url);
    EXPECT_EQ(offered, std::set<std::string>{Url(P(1))});
    EXPECT_EQ(c_->CurrentProject()->Cut.Kind, ckNone);
    // The log is newest first.
    std::vector<std::string> said;
    for (std::size_t i = 0; i + logged < c_->LogLines().size(); ++i) said.push_back(c_->LogLines()[i].Msg);
    auto saidLine = [&](const std::string& key) {
        return std::find(said.begin(), said.end(), GetLangMsg(key)) != said.end();
    };
    EXPECT_TRUE(saidLine("Scanning of selected URLs stopped"));
    EXPECT_FALSE(saidLine("Scanning of selected URLs completed"));
    auto noIndexSources = [&](const std::string& path) {
        TNoIndexPages lines;
        LoadProjectNoIndexPages(c_->CurrentProject()->ID, lines, GlobalBase());
        const auto all = lines.Snapshot();
        const auto it = all.find(THashedURL::CompressURL(Url(path)));
        return it == all.end() ? std::set<std::int32_t>{}
                               : std::set(it->second.Sources.begin(), it->second.Sources.end());
    };
    EXPECT_EQ(noIndexSources("/n3.html"), std::set<std::int32_t>{ids[P(2)]});
    const ProjectFacts stoppedInRemoval = Facts(site_.Root());

    // The same rescan, stopped while the page that went is asked for.
    Crawl(site_.Url("/"));
    StopRescanWhileHeld(chosen, removed);
    ASSERT_FALSE(Failed());
    const ProjectFacts stoppedInCrawl = Facts(site_.Root());
    EXPECT_TRUE(stoppedInRemoval == stoppedInCrawl)
        << "stopped as its pages went, against stopped in its crawl:"
        << Difference(stoppedInRemoval, stoppedInCrawl);

    RescanCutOffPages();
    if (!Failed()) ExpectAFreshCrawl("a Stop while a rescan takes its pages out, then Rescan cut-off pages");
}

TEST_F(EditsMatchAFreshCrawl, StopsAndCutsThenRescanCutOffPages) {
    Run({
        {"a rescan stopped while pages are asked for",
         [&] {
             StopRescanWhileHeld(Range(8, 11), {P(10), P(11)});
             RescanCutOffPages();
         }},
        {"a rescan stopped, a restart, then Rescan cut-off pages",
         [&] {
             StopRescanWhileHeld(Range(2, 7), {P(6)});
             RestartOnTheSameProject();
             RescanCutOffPages();
         }},
        {"a rescan cut before its first page was written",
         [&] {
             CutRescanWhileHeld({P(1), P(2), H(1)}, {P(1), P(2), H(1)});
             RescanCutOffPages();
         }},
        {"a rescan cut between its pages",
         [&] {
             CutRescanWhileHeld(Range(1, 6), {P(5), P(6)});
             RescanCutOffPages();
         }},
        {"a rescan cut after its last batch",
         [&] {
             CutAt(TCrawlEndStage::LastBatchWritten, [&] { Rescan({P(3), P(4), H(2), "/img/h2.png"}); });
             RescanCutOffPages();
         }},
        {"a rescan cut before its end steps",
         [&] {
             CutAt(TCrawlEndStage::WriterDone, [&] { Rescan(Range(10, 20)); });
             RescanCutOffPages();
         }},
        {"a rescan cut before its save",
         [&] {
             CutAt(TCrawlEndStage::EndStepsDone, [&] { Rescan({P(3), H(1)}); });
             RescanCutOffPages();
         }},
        {"an addition cut after its last batch",
         [&] {
             Delete({P(9), P(10)});
             CutAt(TCrawlEndStage::LastBatchWritten, [&] { Add({P(9), P(10)}); });
             RescanCutOffPages();
         }},
        {"an addition cut before its save",
         [&] {
             Delete({P(9)});
             CutAt(TCrawlEndStage::EndStepsDone, [&] { Add({P(9)}); });
             RescanCutOffPages();
         }},
        {"Delete URL cut between its pages, then a rescan finds them again",
         [&] {
             c_->PageRemoval().SliceMs = 0;
             bool taken = false;
             Delete({P(5), P(6), P(7)}, [&](int done, int) {
                 if (!taken && done >= 1) {
                     taken = true;
                     TakeCut();
                 }
             });
             ASSERT_TRUE(taken);
             ReopenFromCut();
             Rescan({H(1)});
         }},
        {"a rescan cut after its last batch, then a second rescan",
         [&] {
             CutAt(TCrawlEndStage::LastBatchWritten, [&] { Rescan(Range(2, 8)); });
             RescanCutOffPages();
             Rescan(Range(6, 12));
         }},
    });
}

// Delete URL of the blocked page and Add URLs of it, and Rescan URL of the page naming it, each
// end as a fresh crawl: the naming page canonical to a bad page and pointing elsewhere, the
// blocked row found on no page, and Found counting it.
TEST_F(EditsOfABlockedCanonicalTarget, EditsEndAsAFreshCrawl) {
    const ProjectFacts& fresh = Fresh(0);
    std::string pages;
    for (const std::string& row : fresh.tables.at("pg")) pages += row + "\n";
    const std::string blocked = "SITE" + P(28) + " code=600 ";
    EXPECT_NE(pages.find(blocked), std::string::npos) << blocked << " in\n" << pages;
    Crawl(site_.Url("/"));
    const auto* named = dynamic_cast<const TURIHTML*>(Page(Url(P(29))));
    ASSERT_NE(named, nullptr);
    constexpr std::uint64_t marks = issue::NonCanonical | issue::CanonicalTargetBad;
    EXPECT_EQ(named->OnPageErrors() & marks, marks);
    Run({
        {"the site crawled again", [] {}},
        {"Delete URL of the blocked target, then Add URLs of it",
         [&] {
             Delete({P(28)});
             Add({P(28)});
         }},
        {"Delete URL of the blocked target and a page, then Add URLs of both, the blocked one first",
         [&] {
             Delete({P(28), P(1)});
             Add({P(28), P(1)});
         }},
        {"Rescan URL of the page naming the blocked target", [&] { Rescan({P(29)}); }},
        {"Delete URL of the page naming the blocked target, then Add URLs of it",
         [&] {
             Delete({P(29)});
             Add({P(29)});
         }},
    });
}

}  // namespace
}  // namespace kes
