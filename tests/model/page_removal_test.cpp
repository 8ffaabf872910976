#include "model/page_removal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/link_graph.h"
#include "model/link_recount.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_store.h"
#include "model/pages_table.h"
#include "model/project_counts.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

class PageRemovalTest : public test::StoredProjectTest {
protected:
    PageRemovalTest() : StoredProjectTest(9) {}
    TPageRemovalContext Ctx() { return {&project_, &lists_->PageStore, &lists_->ProjectNodesList, nullptr}; }
    // As a Delete URL slice or a rescan's takes the pages out, with the graph's end pass.
    std::size_t Delete(std::vector<TURIItem*> pages) {
        const std::size_t n = DeletePages(Ctx(), pages);
        lists_->ProjectNodesList.DropRecordsOfRemovedNodes();
        return n;
    }

    // An internal HTML page with a title, one stored row, two outgoing links and graph rows.
    TURIHTML* Page(const std::string& path, const std::string& title) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/" + path);
        p->Code = 200;
        auto* h = static_cast<TURIHTML*>(p.get());
        TStringWithTrigger t;
        t.SetValue(title);
        h->SetMetaStringLocked(stIndexTitle, t);
        EXPECT_TRUE(lists_->PageStore.Add(p));
        h->AdjustStats(1);
        lists_->ProjectNodesList.AddNewNode(h);
        project_.Metrics.PagesDone++;
        project_.Metrics.PagesTotalPushed++;
        project_.Metrics.NodesListCount++;
        Exec("INSERT INTO pg9 (id, url) VALUES (" + std::to_string(h->ID) + ", '" + h->GetURL() + "')");
        for (int i = 0; i < 2; ++i)
            Exec("INSERT INTO lnk9 (type, url_from_id, url_to) VALUES (0, " + std::to_string(h->ID) +
                 ", 'x')");
        Exec("INSERT INTO nd9 (page_id, inout_id) VALUES (" + std::to_string(h->ID) + ", 0)");
        return h;
    }
    void Exec(const std::string& sql) { ASSERT_TRUE(GlobalBase().ExecuteSQL(sql)) << sql; }
    std::int64_t Count(const std::string& table, const std::string& where = "1") {
        TFastQuery q("SELECT count(*) FROM " + table + " WHERE " + where);
        q.Open();
        return q.AsInt(0);
    }
};

TEST_F(PageRemovalTest, RemovesThePageEverywhereInOneStep) {
    TURIHTML* a = Page("a", "Same");
    TURIHTML* b = Page("b", "Same");
    const auto aID = a->ID;
    ASSERT_EQ(M().TitleStorage->TotalDupes(), 2);

    Delete({a});

    EXPECT_EQ(lists_->PageStore.Count(), 1);
    EXPECT_EQ(lists_->PageStore.ItemByID(aID), nullptr);
    EXPECT_EQ(Count("pg9"), 1);
    EXPECT_EQ(Count("pg9", "id=" + std::to_string(aID)), 0);
    EXPECT_EQ(Count("lnk9", "url_from_id=" + std::to_string(aID)), 0);
    EXPECT_EQ(Count("lnk9"), 2);
    EXPECT_EQ(Count("nd9", "page_id=" + std::to_string(aID)), 0);
    EXPECT_EQ(lists_->ProjectNodesList.Count(), 1);
    EXPECT_EQ(lists_->ProjectNodesList.FindNode(aID), nullptr);
    EXPECT_EQ(lists_->ProjectNodesList.Items(0)->IntIndex, 0);
    EXPECT_EQ(M().TitleStorage->TotalDupes(), 0);  // b's title is no longer a duplicate
    EXPECT_EQ(project_.Metrics.PagesDone.load(), 1);
    EXPECT_EQ(project_.Metrics.PagesTotalPushed.load(), 1);
    // The graph rows are counted once the work that removes pages ends.
    CountGraphRows(project_, GlobalBase());
    EXPECT_EQ(project_.Metrics.NodesListCount.load(), 1);
    EXPECT_EQ(project_.Metrics.PagesCount.load(), 1);
    EXPECT_EQ(project_.PageCount(), 1);
    EXPECT_FALSE(GlobalBase().InTransaction());
    (void)b;
}

TEST_F(PageRemovalTest, LinksSetPageLeavesTheDatabaseAlone) {
    TURIHTML* a = Page("a", "Same");
    Page("b", "Same");
    project_.SetMode(pmLinksSet);
    Delete({a});
    EXPECT_EQ(lists_->PageStore.Count(), 1);
    EXPECT_EQ(Count("pg9"), 2);
    EXPECT_EQ(Count("lnk9"), 4);
    EXPECT_EQ(Count("nd9"), 2);
    EXPECT_EQ(M().TitleStorage->TotalDupes(), 0);
}

// A rescan's pages go together and keep the graph rows other pages have into them (they come
// back under their IDs).
TEST_F(PageRemovalTest, RescanPagesGoTogetherKeepingRowsIntoThem) {
    TURIHTML* a = Page("a", "A");
    TURIHTML* b = Page("b", "B");
    TURIHTML* c = Page("c", "C");
    Exec("INSERT INTO nd9 (page_id, inout_id) VALUES (" + std::to_string(c->ID) + ", " +
         std::to_string(a->ID) + ")");
    TPageRemovalContext ctx = Ctx();
    ctx.KeepIncomingGraphRows = true;
    EXPECT_EQ(DeletePages(ctx, std::vector<TURIItem*>{a, b}), 2u);
    EXPECT_EQ(lists_->PageStore.Count(), 1);
    EXPECT_EQ(Count("pg9"), 1);
    EXPECT_EQ(Count("nd9", "page_id=" + std::to_string(c->ID)), 2);
    EXPECT_EQ(lists_->ProjectNodesList.Count(), 1);
    EXPECT_EQ(DeletePages(ctx, {}), 0u);
}

// Pages deleted for good may leave their graph rows for later: the pages go at once, and their rows
// (a page linked from every page has one for each of them) go afterwards in statements of bounded
// size, those of other pages untouched; a stop leaves the rest.
TEST_F(PageRemovalTest, GraphRowsOfPagesGoneForGoodGoLater) {
    TURIHTML* a = Page("a", "A");
    TURIHTML* b = Page("b", "B");
    TURIHTML* c = Page("c", "C");
    const std::int32_t aID = a->ID, bID = b->ID, cID = c->ID;
    Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO nd9 (page_id, inout_id) SELECT " +
        std::to_string(cID) + ", " + std::to_string(aID) + " FROM n");
    Exec("INSERT INTO nd9 (page_id, inout_id) VALUES (" + std::to_string(aID) + ", " + std::to_string(cID) +
         "), (" + std::to_string(cID) + ", " + std::to_string(cID) + ")");
    TPageRemovalContext ctx = Ctx();
    ctx.GraphRowsLater = true;
    EXPECT_EQ(DeletePages(ctx, std::vector<TURIItem*>{a, b}), 2u);
    EXPECT_EQ(Count("pg9"), 1);
    EXPECT_EQ(Count("nd9", "inout_id=" + std::to_string(aID)), 10000);

    const std::atomic<bool> stop{true};
    DeleteGraphRowsOfGonePages(NodesTableName(&project_), {aID, bID}, GlobalBase(), stop);
    EXPECT_EQ(Count("nd9", "inout_id=" + std::to_string(aID)), 10000);

    const std::atomic<bool> go{false};
    DeleteGraphRowsOfGonePages(NodesTableName(&project_), {aID, bID}, GlobalBase(), go);
    EXPECT_EQ(Count("nd9", "page_id IN (" + std::to_string(aID) + "," + std::to_string(bID) +
                               ") OR inout_id IN (" + std::to_string(aID) + "," + std::to_string(bID) + ")"),
              0);
    EXPECT_EQ(Count("nd9"), 2);  // c's own row and the one naming it
    EXPECT_FALSE(GlobalBase().InTransaction());
}

// A page deleted for good leaves the noindex lines the project keeps for its next rescan, and the
// rows a crawl cut before its end wrote for them; the noindex pages themselves stay.
TEST_F(PageRemovalTest, DeletedPagesLeaveTheNoIndexLines) {
    TURIHTML* a = Page("a", "A");
    TURIHTML* b = Page("b", "B");
    TURIHTML* c = Page("c", "C");
    const std::int32_t aID = a->ID;
    {
        TNoIndexPages lines;
        lines.Add("n1", {{"a", false}});
        lines.Add("n2", {});
        lines.AddSource("n1", aID);
        lines.AddSource("n1", b->ID);
        lines.AddSource("n2", aID);
        SaveProjectNoIndexPages(project_.ID, lines, GlobalBase());
        TTransaction t(GlobalBase());
        WriteNoIndexSources(project_.ID, aID, {"n2"}, GlobalBase());
        WriteNoIndexSources(project_.ID, c->ID, {"n2"}, GlobalBase());
        t.Commit();
    }
    Delete({a});
    // As a Delete URL's end lets go of them: the records here, the rows on its worker.
    const std::unordered_set<std::int32_t> removed{aID};
    WriteReleasedSources(project_, removed, ReleaseRemovedSources(lists_->PageStore, removed), GlobalBase());

    TNoIndexPages stored;
    LoadProjectNoIndexPages(project_.ID, stored, GlobalBase());
    auto held = stored.Snapshot();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held["n1"].Sources, std::vector<std::int32_t>{b->ID});
    EXPECT_EQ(held["n1"].Targets.size(), 1u);
    EXPECT_TRUE(held["n2"].Sources.empty());
    TakeNoIndexSources(project_.ID, stored, GlobalBase());
    EXPECT_EQ(stored.Snapshot()["n2"].Sources, std::vector<std::int32_t>{c->ID});
}

struct TRemovalFailure {
    const char* Name;
    const char* BreakSQL;
    bool CallerTransaction;
};

class PageRemovalFailure : public PageRemovalTest, public ::testing::WithParamInterface<TRemovalFailure> {};

// A step that fails, first or later, takes back every row already removed: the page stays whole
// in the tables, the graph, the duplicate stores and the statistics, inside a caller's transaction
// too.
TEST_P(PageRemovalFailure, RemovesNothing) {
    const TRemovalFailure& c = GetParam();
    TURIHTML* a = Page("a", "Same");
    Page("b", "Same");
    const auto aID = std::to_string(a->ID);
    const auto htmlBefore = M().CanonicalStats->PageStatsInternal().GetValue(0);
    Exec(c.BreakSQL);
    {
        std::optional<TTransaction> caller;
        if (c.CallerTransaction) {
            caller.emplace(GlobalBase());
            Exec("INSERT INTO pg9 (id, url) VALUES (1000, 'kept')");
        }
        EXPECT_THROW(Delete({a}), std::exception);
        if (caller) {
            EXPECT_TRUE(GlobalBase().InTransaction());
            caller->Commit();
            EXPECT_EQ(Count("pg9", "id=1000"), 1);  // the caller's own work stands
        }
    }
    EXPECT_FALSE(GlobalBase().InTransaction());
    EXPECT_EQ(lists_->PageStore.Count(), 2);
    EXPECT_EQ(Count("pg9", "id=" + aID), 1);
    EXPECT_EQ(Count("lnk9", "url_from_id=" + aID), 2);
    if (std::string(c.Name) != "First") {
        EXPECT_EQ(Count("nd9", "page_id=" + aID), 1);
    }
    EXPECT_NE(lists_->ProjectNodesList.FindNode(a->ID), nullptr);
    EXPECT_EQ(lists_->ProjectNodesList.Count(), 2);
    EXPECT_EQ(M().TitleStorage->TotalDupes(), 2);
    EXPECT_EQ(M().CanonicalStats->PageStatsInternal().GetValue(0), htmlBefore);
    EXPECT_EQ(project_.Metrics.PagesDone.load(), 2);
}

constexpr const char* kRefuseLinkDelete =
    "CREATE TRIGGER no_delete BEFORE DELETE ON lnk9 BEGIN SELECT RAISE(ABORT, 'refused'); END";
INSTANTIATE_TEST_SUITE_P(Steps, PageRemovalFailure,
                         ::testing::Values(TRemovalFailure{"First", "DROP TABLE nd9", false},
                                           TRemovalFailure{"Later", kRefuseLinkDelete, false},
                                           TRemovalFailure{"LaterInATransaction", kRefuseLinkDelete, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Whatever made a page's nodes (the crawl, the rebuild of a loaded project's graph), removing
// the page removes every node of it, also where the record keeps no pointer to its node.
TEST_F(PageRemovalTest, NoNodeIsLeftPointingToARemovedPage) {
    TNodesList& graph = lists_->ProjectNodesList;
    auto stored = [&](std::unique_ptr<TURIItem> p) {
        TURIItem* raw = p.get();
        EXPECT_TRUE(lists_->PageStore.Add(p));
        return raw;
    };
    struct Case {
        const char* name;
        std::function<TURIItem*()> make;
    } cases[] = {
        {"page without an answer",
         [&] {
             TURIItem* p = stored(CreateURIItemByType(ptOther, "https://example.com/dead"));
             graph.Add(new TNode400x(p));
             return p;
         }},
        {"external page",
         [&] {
             auto* h = static_cast<TURIHTML*>(stored(CreateURIItemByType(ptHTML, "https://other.org/")));
             h->Code = 200;
             graph.AddNewNode(h);
             return h;
         }},
        {"external redirect",
         [&] {
             TURIItem* r = stored(CreateURIItemByType(ptRedirect, "https://other.org/old"));
             r->Code = 301;
             graph.AddNewNode(r);
             return r;
         }},
        {"redirect chain",
         [&] {
             auto* r =
                 static_cast<TURIRedirect*>(stored(CreateURIItemByType(ptRedirect, "https://example.com/r")));
             r->Code = 301;
             r->AddRedirect("https://example.com/r", "https://example.com/h1", 301, "");
             r->AddRedirect("https://example.com/h1", "https://example.com/h2", 301, "");
             r->AddRedirect("https://example.com/h2", "https://example.com/a", 301, "");
             TNodeBasic* prev = graph.AddNewNode(r);
             for (int i = 0; i < 2; ++i) {
                 auto* hop = new TNodeRedirect(r);
                 hop->SetChainRedirectIndex(i);
                 graph.Add(hop);
                 prev->LinkTo(hop, false, false);
                 prev = hop;
             }
             return r;
         }},
    };
    Page("a", "A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = graph.Count();
        TURIItem* p = c.make();
        ASSERT_GT(graph.Count(), before);
        ASSERT_NE(graph.NodeOfPage(p), nullptr);
        Delete({p});
        EXPECT_EQ(graph.Count(), before);
        for (int i = 0; i < graph.Count(); ++i) EXPECT_NE(graph.Items(i)->URIItem(), p);
        for (int i = 0; i < graph.Count(); ++i) EXPECT_EQ(graph.Items(i)->IntIndex, i);
    }
    // Emptying the graph reads every node's page: none of them may be gone.
    graph.Clear();
    EXPECT_EQ(lists_->PageStore.Count(), 1);
}

// Pages taken out together, linked with each other and with pages that stay (a hub every page
// links, as a site's menu): what stays holds exactly the links among the pages left, numbered in
// order, and the store and the duplicate counts lose exactly the pages that went.
TEST_F(PageRemovalTest, PagesTakenOutTogetherLeaveExactlyTheRest) {
    TNodesList& graph = lists_->ProjectNodesList;
    TURIHTML* hub = Page("hub", "Hub");
    std::vector<TURIHTML*> pages;
    for (int i = 0; i < 12; ++i) pages.push_back(Page("p" + std::to_string(i), i % 2 ? "Odd" : "Even"));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i]->Node()->LinkTo(hub->Node(), i == 0, false, false);
        pages[i]->Node()->LinkTo(pages[(i + 1) % pages.size()]->Node(), false, false, false);
        hub->Node()->LinkTo(pages[i]->Node(), true, false, false);
    }
    // Every third page from the second on goes: 1, 4, 7, 10 (both titles lose some pages).
    std::vector<TURIItem*> gone;
    std::vector<TURIHTML*> kept{hub};
    for (std::size_t i = 0; i < pages.size(); ++i)
        (i % 3 == 1 ? gone.push_back(pages[i]) : kept.push_back(pages[i]));
    EXPECT_EQ(Delete(gone), gone.size());

    const std::unordered_set<const TNodeBasic*> left = [&] {
        std::unordered_set<const TNodeBasic*> s;
        for (TURIHTML* k : kept) s.insert(k->Node());
        return s;
    }();
    ASSERT_EQ(graph.Count(), static_cast<int>(kept.size()));
    for (int i = 0; i < graph.Count(); ++i) {
        TNodeBasic* n = graph.Items(i);
        EXPECT_EQ(n->IntIndex, i);
        EXPECT_TRUE(left.contains(n));
        for (const TNodeLinkRec& r : n->InLinks()) EXPECT_TRUE(left.contains(r.LinkedNode()));
        for (const TNodeLinkRec& r : static_cast<TNodeInternal*>(n)->OutLinks())
            EXPECT_TRUE(left.contains(r.LinkedNode()));
        EXPECT_EQ(n->IncomingSkeletonLinks(), n->InLinks().CalculateSkeletonLinks());
    }
    // The hub keeps the links of the 8 pages left and links those 8; page 0 keeps its skeleton link.
    EXPECT_EQ(hub->Node()->InLinks().Count(), 8);
    EXPECT_EQ(hub->Node()->IncomingSkeletonLinks(), 1);
    EXPECT_EQ(static_cast<TNodeInternal*>(hub->Node())->OutLinks().Count(), 8);
    // Page 3 linked page 4, which went; page 4 linked page 5: neither link is left.
    EXPECT_EQ(static_cast<TNodeInternal*>(pages[3]->Node())->OutLinks().Count(), 1);
    EXPECT_EQ(pages[5]->Node()->InLinks().Count(), 1);

    ASSERT_EQ(lists_->PageStore.Count(), static_cast<int>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(lists_->PageStore.Items()[static_cast<int>(i)], kept[i]);
        EXPECT_EQ(lists_->PageStore.ItemByID(kept[i]->ID), kept[i]);
    }
    // 4 "Even" and 4 "Odd" pages are left: all eight are duplicates still.
    EXPECT_EQ(M().TitleStorage->TotalDupes(), 8);
    EXPECT_EQ(Count("pg9"), static_cast<std::int64_t>(kept.size()));
    EXPECT_EQ(project_.PageCount(), static_cast<int>(kept.size()));
}

}  // namespace
}  // namespace kes
