// What a crawl into the database leaves in its tables: the same pages, counts, links and graph
// links as the same crawl kept in memory, read back the way a reopened project reads them, and
// every page fetched before a pause or a stop has its row, its links and its graph links.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/held_answer.h"
#include "tests/crawler/crawl_e2e_fixture.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using test::CrawlE2E;

std::string Path(int i) {
    return i == 0 ? std::string("/") : "/p" + std::to_string(i);
}

// Pages that link densely to one another, with images, a missing page, a redirect and pages
// naming another page (or a missing one) as canonical, so rows wait for their canonical target.
// With a hold, the pages are answered through it.
void DenseSite(test::FixtureServer& s, int pages, const test::HeldAnswer* hold = nullptr) {
    for (int i = 0; i < pages; ++i) {
        std::string head = "<title>P" + std::to_string(i) + "</title>";
        if (i % 9 == 4) head += "<link rel=\"canonical\" href=\"" + Path((i + 1) % pages) + "\">";
        if (i % 13 == 6) head += "<link rel=\"canonical\" href=\"/gone\">";
        std::string body;
        for (int k = 1; k <= 10; ++k)
            body +=
                "<a href=\"" + Path((i * 7 + k * k * 13) % pages) + "\">to " + std::to_string(k) + "</a> ";
        body += "<img src=\"/img" + std::to_string(i % 15) + ".png\" alt=\"i\">";
        if (i % 10 == 0) body += "<a href=\"/gone\">gone</a><a href=\"/moved\">moved</a>";
        test::Serve(s, Path(i), {.body = "<html><head>" + head + "</head><body>" + body + "</body></html>"},
                    hold);
    }
    for (int i = 0; i < 15; ++i)
        s.route("/img" + std::to_string(i) + ".png", {.contentType = "image/png", .body = "png"});
    s.route("/gone", {.status = 404, .body = "<html><body>no</body></html>"});
    s.redirect("/moved", "/p1");
}

// A crawl's stored state in URLs, so two crawls compare whatever IDs their pages got.
struct TStored {
    std::multiset<std::string> Pages, Links, Graph;
};

// What follows " |" depends on the order pages were met in (a click depth found through a page
// whose own depth fell later, the count of a page that is also named as canonical, a link's
// place in the skeleton), so it is compared within one crawl only. A redirect's row keeps no
// incoming count.
std::string PageLine(const TURIItem& p) {
    std::string line = p.GetURL() + " code=" + std::to_string(p.Code) + " |";
    // HTML pages and redirects both count their incoming links and click depth.
    if (const auto* c = dynamic_cast<const TURIItemIncCounter*>(&p))
        line += " in=" + std::to_string(c->IncomingIntLinks()) + " cd=" + std::to_string(c->MinClickDepth());
    return line;
}

// The lines only one side has, for a failure message that names them.
std::string Difference(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    std::string out;
    for (const auto& l : onlyA) out += "\n  stored only: " + l;
    for (const auto& l : onlyB) out += "\n  expected only: " + l;
    return out;
}

#define EXPECT_SAME_LINES(stored, expected) \
    EXPECT_TRUE((stored) == (expected)) << Difference((stored), (expected))

std::multiset<std::string> OrderFree(const std::multiset<std::string>& lines) {
    std::multiset<std::string> out;
    for (const std::string& l : lines) out.insert(l.substr(0, l.find(" |")));
    return out;
}

class CrawlStoredRows : public CrawlE2E {
protected:
    void SetUp() override {
        CrawlE2E::SetUp();
        cfg_->CheckFileRobots = false;
    }
    std::string URLOf(std::int32_t id) {
        const TURIItem* p = ProjectData().PageStore.ItemByID(id);
        return p ? p->GetURL() : "#" + std::to_string(id);
    }
    std::string LinkLine(const TURIItem& from, const TLink& l) {
        return from.GetURL() + " -> " + l.GetURL() + " type=" + std::to_string(l.LinkType) + " " + l.Anchor;
    }
    std::string GraphLine(std::int64_t from, std::int64_t to, std::int64_t state) {
        return URLOf(static_cast<std::int32_t>(from)) + " -> " + URLOf(static_cast<std::int32_t>(to)) +
               " | state=" + std::to_string(state);
    }
    // What the page model holds after a crawl; its links and graph links if it was kept in memory.
    TStored FromMemory() {
        TStored s;
        const bool inMemory = session_->Project()->InMemory();
        for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i) {
            const TURIItem& p = *ProjectData().PageStore.Items()[i];
            s.Pages.insert(PageLine(p));
            if (!inMemory) continue;
            TLinkList out;
            LoadOutgoingLinksFromMemory(out, *ProjectData().InMemoryLinkList, p, 0);
            for (const TLink* l : out.Items()) s.Links.insert(LinkLine(p, *l));
        }
        if (inMemory)
            for (const auto& r : ProjectData().InMemoryNodeLinkRows->Snapshot())
                s.Graph.insert(GraphLine(r.PageID, r.InOutID, r.State));
        return s;
    }
    // What the tables hold: the pages as a reopened project reads them, each one's links, and
    // the graph links.
    TStored FromTables() {
        TStored s;
        TProject* project = session_->Project();
        LoadProjectPagesInto(
            project, [&](std::unique_ptr<TURIItem>& p) { s.Pages.insert(PageLine(*p)); }, {}, base_);
        for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i) {
            TURIItem& p = *ProjectData().PageStore.Items()[i];
            TLinkList out;
            LoadOutgoingLinksFromDB(out, project->ID, p, 0, base_);
            for (const TLink* l : out.Items()) s.Links.insert(LinkLine(p, *l));
        }
        TBaseLock lk(base_);
        TFastQuery q("SELECT page_id, inout_id, state FROM " + GetNodesTableName(project->ID), base_);
        for (q.Open(); !q.Eof(); q.Next()) s.Graph.insert(GraphLine(q.AsInt(0), q.AsInt(1), q.AsInt(2)));
        return s;
    }
};

TEST_F(CrawlStoredRows, DatabaseCrawlStoresWhatTheSameCrawlKeepsInMemory) {
    constexpr int kPages = 90;
    DenseSite(srv_, kPages);
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"), true)) << log_;
    const TStored memory = FromMemory();
    ASSERT_GT(memory.Pages.size(), static_cast<std::size_t>(kPages));
    ASSERT_GT(memory.Links.size(), 500u);
    ASSERT_GT(memory.Graph.size(), 500u);

    ASSERT_TRUE(Crawl(srv_.siteUrl("/"), false)) << log_;
    const TStored tables = FromTables();
    // The rows hold the values the crawl's pages ended with.
    EXPECT_SAME_LINES(tables.Pages, FromMemory().Pages);
    EXPECT_SAME_LINES(OrderFree(tables.Pages), OrderFree(memory.Pages));
    EXPECT_SAME_LINES(tables.Links, memory.Links);
    EXPECT_SAME_LINES(OrderFree(tables.Graph), OrderFree(memory.Graph));
    // The counts the tables hold are the ones the crawl ended with.
    EXPECT_EQ(session_->Project()->Metrics.NodesListCount, static_cast<std::int64_t>(tables.Graph.size()));
}

// A pause or a stop in the middle of a crawl keeps every page it fetched, with its links and
// graph links and the counts the pages had when it ended.
class InterruptedCrawl : public CrawlStoredRows, public ::testing::WithParamInterface<bool> {};

TEST_P(InterruptedCrawl, KeepsEveryFetchedPageWithItsRows) {
    const bool pause = GetParam();
    constexpr int kPages = 150;
    // Past the first pages the answers wait until the crawl has been interrupted.
    test::HeldAnswer hold(60);
    DenseSite(srv_, kPages, &hold);
    bool interrupted = false;
    eachTick_ = [&] {
        if (interrupted || StoredCount() < 40) return;
        interrupted = true;
        if (pause)
            session_->Pause();
        else
            session_->Stop();
        hold.Release();
    };
    ASSERT_TRUE(Crawl(srv_.siteUrl("/"))) << log_;
    ASSERT_TRUE(interrupted);
    ASSERT_LT(ProjectData().PageStore.Count(), kPages) << "the crawl ended before it was interrupted";
    const TStored tables = FromTables();
    EXPECT_SAME_LINES(tables.Pages, FromMemory().Pages);
    // Every fetched page of the site has links.
    std::set<std::string> linked;
    for (const std::string& l : tables.Links) linked.insert(l.substr(0, l.find(" -> ")));
    for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i) {
        const TURIItem& p = *ProjectData().PageStore.Items()[i];
        if (p.GetPageType() == ptHTML && p.Code == 200) {
            EXPECT_TRUE(linked.contains(p.GetURL())) << p.GetURL();
        }
    }
    // The graph links the crawl made, all stored.
    EXPECT_GT(tables.Graph.size(), 40u);
    EXPECT_EQ(static_cast<std::int64_t>(tables.Graph.size()), session_->Project()->Metrics.NodesListCount);
    EXPECT_EQ(Rows("saved_queue2"), pause ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(PauseOrStop, InterruptedCrawl, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pause" : "Stop"; });

}  // namespace
}  // namespace kes
