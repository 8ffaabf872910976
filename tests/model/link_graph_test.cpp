// The link graph: linking and skeleton marks, colours and labels, look-ups, restoring stored
// links, removal without dangling references, children counts.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

class LinkGraphTest : public test::CrawlListsTest {
protected:
    TNodesList& G() { return lists_->ProjectNodesList; }
    // An internal HTML page in the store with a node at a depth.
    TNodeBasic* Node(const std::string& path, int depth, int code = 200) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/" + path);
        p->Code = static_cast<std::uint16_t>(code);
        static_cast<TURIHTML*>(p.get())->SetMinClickDepth(depth);
        TURIItem* raw = p.get();
        EXPECT_TRUE(lists_->PageStore.Add(p));
        return G().AddNewNode(raw);
    }
    // One page's nodes taken out as a slice of Delete URL or Rescan URL takes them: the records
    // the nodes staying hold of them are left for the end pass.
    int TakeOut(TURIItem* page) { return G().RemoveLinkedNodes(std::span<TURIItem* const>(&page, 1)); }
    // The removal of one page as Delete URL and Rescan URL run it, end pass and all.
    int Remove(TURIItem* page) {
        const int removed = TakeOut(page);
        G().DropRecordsOfRemovedNodes();
        return removed;
    }
};

TEST_F(LinkGraphTest, SkeletonMarksFollowDepthAndFirstParent) {
    auto* a = static_cast<TNodeInternal*>(Node("a", 1));
    auto* b = Node("b", 2);
    auto* c = Node("c", 1);
    auto* u = Node("u", -1);
    EXPECT_TRUE(a->LinkTo(b, false, false).GetIsSkeleton());
    EXPECT_FALSE(a->LinkTo(b, false, false).GetIsSkeleton());
    EXPECT_FALSE(a->LinkTo(c, false, false).GetIsSkeleton());
    EXPECT_FALSE(a->LinkTo(u, false, false).GetIsSkeleton());
    EXPECT_EQ(b->IncomingSkeletonLinks(), 1);
    EXPECT_EQ(a->OutLinks().Count(), 4);
    EXPECT_EQ(a->OutSkeletonLinksCount(), 1);
    auto nf = a->LinkTo(c, true, false);
    EXPECT_EQ(nf.State(), nlNoFollow);
    EXPECT_FALSE(nf.GetIsCountForPR());
    EXPECT_EQ(a->OutLinksCountForPR(), 4);
    EXPECT_EQ(a->OutLinks().CalculateUniqueTargets(), 3);
    EXPECT_EQ(a->OutLinks().FindLink("https://example.com/c"), 2);
    EXPECT_EQ(sizeof(TNodeLinkRec), 4u);
}

TEST_F(LinkGraphTest, ColoursLabelsAndDeepClickDepths) {
    struct Case {
        int depth;
        bool hanging;
        int colour;
    };
    for (Case c : {Case{0, false, 4}, Case{10, false, 14}, Case{11, false, 14}, Case{-1, false, 14},
                   Case{3, true, 3}}) {
        TNodeInternal n;
        n.SetClickDepth(c.depth);
        n.SetHanging(c.hanging);
        EXPECT_EQ(n.GetColorIndex(), c.colour) << c.depth;
    }
    auto* home = Node("", 0);
    EXPECT_EQ(home->GetDisplayText(), "example.com/");
    EXPECT_EQ(Node("dir/leaf/", 1)->GetDisplayText(), "leaf");
    // Click depths beyond 16 bits survive.
    auto* deep = Node("deep", 70000);
    EXPECT_EQ(deep->ClickDepth(), 70000);
    auto* n404 = Node("gone", 1, 404);
    EXPECT_EQ(n404->GetColorIndex(), 0);
    EXPECT_NE(dynamic_cast<TNode400x*>(n404), nullptr);
}

TEST_F(LinkGraphTest, IdLookupsWhileNodesArriveOutOfIdOrder) {
    // Pages numbered 1..4, nodes added in the order 3, 1, 4, 2.
    std::vector<TURIItem*> pages;
    for (int i = 0; i < 4; ++i) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/n" + std::to_string(i));
        pages.push_back(p.get());
        lists_->PageStore.Add(p);
    }
    for (int i : {2, 0, 3, 1}) G().AddNewNode(pages[static_cast<std::size_t>(i)]);
    for (int id = 1; id <= 4; ++id) {
        ASSERT_NE(G().BinaryFindNode(id), nullptr) << id;
        EXPECT_EQ(G().BinaryFindNode(id)->PageID(), id);
        EXPECT_EQ(G().FindNode(id), G().BinaryFindNode(id));
    }
    EXPECT_EQ(G().BinaryFindNode(5), nullptr);
    EXPECT_EQ(G().FindNode(std::string("https://example.com/n2")), pages[2]->GetNode());
}

TEST_F(LinkGraphTest, ConcurrentAppendAndIdLookup) {
    constexpr int kPages = 4000;
    std::vector<TURIItem*> pages;
    for (int i = 0; i < kPages; ++i) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/c" + std::to_string(i));
        pages.push_back(p.get());
        lists_->PageStore.Add(p);
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load())
            for (int id = 1; id <= kPages; id += 13)
                if (TNodeBasic* n = G().BinaryFindNode(id)) {
                    ASSERT_EQ(n->PageID(), id);
                }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = w; i < kPages; i += 3) {
                G().Lock();
                G().AddNewNode(pages[static_cast<std::size_t>(kPages - 1 - i)]);
                G().Unlock();
            }
        });
    for (auto& t : workers) t.join();
    done = true;
    reader.join();
    for (int id = 1; id <= kPages; ++id) ASSERT_NE(G().BinaryFindNode(id), nullptr);
}

TEST_F(LinkGraphTest, RemovedNodesLeaveNoDanglingReferences) {
    auto* a = static_cast<TNodeInternal*>(Node("a", 0));
    auto* b = static_cast<TNodeInternal*>(Node("b", 1));
    auto* c = Node("c", 2);
    a->LinkTo(b, false, false);
    b->LinkTo(c, false, false);
    a->LinkTo(c, false, false);
    G().BuildNoIncomingList();
    TURIItem* pb = b->URIItem();
    std::int32_t idB = pb->ID;
    ASSERT_EQ(c->IncomingSkeletonLinks(), 1);
    EXPECT_EQ(Remove(pb), 1);
    EXPECT_EQ(pb->GetNode(), nullptr);
    EXPECT_EQ(G().Count(), 2);
    EXPECT_EQ(G().BinaryFindNode(idB), nullptr);
    // a's link to b and c's in-link from b are gone; c lost its only skeleton parent.
    EXPECT_EQ(a->OutLinks().Count(), 1);
    EXPECT_EQ(c->InLinks().Count(), 1);
    EXPECT_EQ(c->IncomingSkeletonLinks(), 0);
    for (int i = 0; i < G().Count(); ++i) EXPECT_EQ(G().Items(i)->IntIndex, i);
    for (TNodeBasic* n : G().NoIncomingList()) EXPECT_NE(n->URIItem(), pb);
    // A new node may reuse the handle; old records must not point at it.
    auto* d = Node("d", 3);
    EXPECT_EQ(a->OutLinks().FindLink(d->URL()), -1);
    EXPECT_EQ(c->InLinks()[0].LinkedNode(), a);
    EXPECT_EQ(Remove(nullptr), 0);
}

// A removal in parts may leave the records that the nodes staying hold of the removed ones for
// one pass at its end: meanwhile they look up as nothing (their handles are never given again),
// and the end leaves the lists and counts a removal at once leaves.
TEST_F(LinkGraphTest, RecordsLeftForLaterGoInOnePassAtTheEnd) {
    auto* hub = static_cast<TNodeInternal*>(Node("hub", 1));
    std::vector<TURIItem*> pages;
    for (int i = 0; i < 5; ++i) {
        TNodeBasic* p = Node("p" + std::to_string(i), 2);
        hub->LinkTo(p, false, false);  // the skeleton link to each
        p->LinkTo(hub, false, false);
        pages.push_back(p->URIItem());
    }
    ASSERT_EQ(hub->InLinks().Count(), 5);
    ASSERT_EQ(hub->OutSkeletonLinksCount(), 5);
    G().RemoveLinkedNodes(std::span<TURIItem* const>(pages.data(), 2));
    G().RemoveLinkedNodes(std::span<TURIItem* const>(pages.data() + 2, 1));
    EXPECT_TRUE(G().HoldsRecordsOfRemovedNodes());
    EXPECT_EQ(G().Count(), 3);
    for (int i = 0; i < 20; ++i) Node("new" + std::to_string(i), 3);
    int dead = 0;
    for (const TNodeLinkRec& r : hub->InLinks()) dead += r.LinkedNode() == nullptr;
    EXPECT_EQ(dead, 3);
    G().DropRecordsOfRemovedNodes();
    EXPECT_FALSE(G().HoldsRecordsOfRemovedNodes());
    EXPECT_EQ(hub->InLinks().Count(), 2);
    EXPECT_EQ(hub->OutLinks().Count(), 2);
    EXPECT_EQ(hub->OutSkeletonLinksCount(), 2);
    EXPECT_EQ(hub->OutLinksCountForPR(), 2);
    for (const TNodeLinkRec& r : hub->InLinks()) EXPECT_NE(r.LinkedNode(), nullptr);
    for (const TNodeLinkRec& r : hub->OutLinks()) EXPECT_NE(r.LinkedNode(), nullptr);
    for (int i = 0; i < G().Count(); ++i) EXPECT_EQ(G().Items(i)->IntIndex, i);
}

TEST_F(LinkGraphTest, FollowingLinksOfRemovedNodesIsSafe) {
    // T is reached by skeleton links from an internal page, from two redirect hops and from a
    // 404 page. The AppendLink hop and the 404 page keep no out-record, so once they are
    // removed T holds records that look up as nothing.
    auto* a = static_cast<TNodeInternal*>(Node("a", 1));
    auto* t = static_cast<TNodeInternal*>(Node("t", 3));
    auto* child = Node("t/child", 4);
    t->LinkTo(child, false, false);
    auto redirectPage = [&](const std::string& path, int depth) {
        auto p = CreateURIItemByType(ptRedirect, "https://example.com/" + path);
        auto* r = static_cast<TURIRedirect*>(p.get());
        r->AddRedirect(p->URL(), "https://example.com/t", 301, "Moved");
        r->SetMinClickDepth(depth);
        TURIItem* raw = p.get();
        EXPECT_TRUE(lists_->PageStore.Add(p));
        return raw;
    };
    TURIItem* pr1 = redirectPage("r1", 2);
    TURIItem* pr2 = redirectPage("r2", 2);
    auto* r1 = static_cast<TNodeRedirect*>(G().AddNewNode(pr1));
    auto* r2 = static_cast<TNodeRedirect*>(G().AddNewNode(pr2));
    auto* x = Node("x", 2, 404);
    a->SkeletonLinkTo(t, false, false);
    r1->AppendLink(t, true, false);
    r2->LinkTo(t, true, false, false);
    x->LinkTo(t, true, false, false);
    ASSERT_EQ(t->IncomingSkeletonLinks(), 4);

    // Taken out, their end pass not yet run.
    EXPECT_EQ(TakeOut(pr1), 0);
    EXPECT_EQ(TakeOut(x->URIItem()), 1);
    // Handles freed now must not be handed to new nodes that the old records would then reach.
    for (int i = 0; i < 50; ++i) Node("new" + std::to_string(i), 5);
    int gone = 0;
    for (const auto& r : t->InLinks()) gone += r.LinkedNode() == nullptr;
    ASSERT_EQ(gone, 2);

    int keep = t->CalculateMinIcomingClickDistIndex();
    ASSERT_GE(keep, 0);
    EXPECT_NE(t->InLinks()[keep].LinkedNode(), nullptr);
    G().FilterIncomingRedirectSkeletonLinks(t);
    G().FilterIncomingSkeletonLinks(t);
    EXPECT_EQ(t->IncomingSkeletonLinks(), 1);
    EXPECT_EQ(t->InLinks().CalculateSkeletonLinks(), 1);
    t->UpdateClickDepthBySkeleton();
    t->ResetSkeletonLinks();
    t->ResetInSkeletonLink(a);
    EXPECT_EQ(t->InLinks().FindLink("https://example.com/x"), -1);
    EXPECT_EQ(t->InLinks().CalculateUniqueTargets(), 2);  // a and r2
    EXPECT_GE(a->ChildrenURLs(G()), 0);
    G().AdjustSkeletonRedirects();
    G().BuildNoIncomingList();
    // Removing the target itself and then the rest leaves nothing behind.
    EXPECT_EQ(Remove(t->URIItem()), 1);
    EXPECT_EQ(a->OutLinks().Count(), 0);
    EXPECT_TRUE(r2->OutLink().Empty());
    EXPECT_EQ(child->InLinks().Count(), 0);
}

TEST_F(LinkGraphTest, LooseNodesStaySoundWhenListNodesGo) {
    auto page = [&](const std::string& path) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/" + path);
        TURIItem* raw = p.get();
        EXPECT_TRUE(lists_->PageStore.Add(p));
        return static_cast<TURIHTML*>(raw);
    };
    auto* a = static_cast<TNodeInternal*>(Node("a", 0));
    auto* b = Node("b", 1);
    TURIHTML* loosePage = page("loose");
    std::unique_ptr<TNodeBasic> loose = TNodesList::CreateNode(loosePage);
    auto* l = static_cast<TNodeInternal*>(loose.get());
    EXPECT_EQ(l->Owner(), nullptr);
    l->LinkTo(a, false, false, false);
    l->LinkTo(b, false, false, false);
    a->LinkTo(l, false, false, false);

    // Removing a list node drops the loose node's records of it.
    EXPECT_EQ(Remove(a->URIItem()), 1);
    ASSERT_EQ(l->OutLinks().Count(), 1);
    EXPECT_EQ(l->OutLinks()[0].LinkedNode(), b);
    EXPECT_EQ(l->InLinks().Count(), 0);

    // Clearing the list drops the rest; new nodes may take the freed handles.
    G().Clear();
    EXPECT_EQ(l->OutLinks().Count(), 0);
    EXPECT_EQ(l->OutLinksCountForPR(), 0);
    auto* c = Node("c", 1);
    EXPECT_EQ(l->OutLinks().FindLink(c->URL()), -1);

    // A loose node that goes unlinks itself from the list's nodes.
    l->LinkTo(c, true, false, false);
    c->LinkTo(l, false, false, false);
    ASSERT_EQ(c->IncomingSkeletonLinks(), 1);
    loosePage->SetNode(nullptr);
    loose.reset();
    EXPECT_EQ(c->InLinks().Count(), 0);
    EXPECT_EQ(c->IncomingSkeletonLinks(), 0);
    EXPECT_EQ(static_cast<TNodeInternal*>(c)->OutLinks().Count(), 0);
    auto* d = Node("d", 2);
    EXPECT_EQ(c->InLinks().FindLink(d->URL()), -1);

    // Two loose nodes linked before one of them joins a list.
    auto l1 = TNodesList::CreateNode(page("l1"));
    auto l2 = TNodesList::CreateNode(page("l2"));
    l1->LinkTo(l2.get(), false, false, false);
    TNodeBasic* joined = l2.release();
    G().Add(joined);
    G().Clear();
    EXPECT_EQ(static_cast<TNodeInternal*>(l1.get())->OutLinks().Count(), 0);
    l1->URIItem()->SetNode(nullptr);
}

TEST_F(LinkGraphTest, ChildrenCountKeepsStartDepth) {
    auto* r = static_cast<TNodeInternal*>(Node("r", 0));
    auto* a = static_cast<TNodeInternal*>(Node("a", 1));
    auto* b = Node("b", 2);
    auto* c = Node("c", 1);
    r->LinkTo(a, false, false);
    r->LinkTo(c, false, false);
    a->LinkTo(b, false, false);
    EXPECT_EQ(r->ChildrenURLs(G()), 3);
    EXPECT_EQ(r->ClickDepth(), 0);
    // A long skeleton chain does not exhaust the stack.
    TNodeInternal* prev = r;
    for (int i = 0; i < 20000; ++i) {
        auto* n = static_cast<TNodeInternal*>(Node("chain" + std::to_string(i), 2 + i));
        prev->SkeletonLinkTo(n, false, false);
        prev = n;
    }
    EXPECT_EQ(r->ChildrenURLs(G()), 20003);
}

TEST_F(LinkGraphTest, RestoreLinksFromInMemoryRows) {
    TProject project;
    project.SetMode(pmLinksSet);
    project.ID = 3;
    G().SetProject(&project);
    EXPECT_EQ(G().TableName(), "");
    auto* a = Node("a", 0);
    auto* b = Node("b", 1);
    ProjectData().InMemoryNodeLinkRows->Append({{a->PageID(), b->PageID(), nlSkeleton | nlNoFollow},
                                                {99, b->PageID(), 0},  // source gone: skipped
                                                {99, a->PageID(), 0},
                                                {0, a->PageID(), 0}});
    G().DBLoadLinkNodes(nullptr);
    ASSERT_EQ(static_cast<TNodeInternal*>(a)->OutLinks().Count(), 1);
    EXPECT_TRUE(static_cast<TNodeInternal*>(a)->OutLinks()[0].GetIsNoFollow());
    EXPECT_TRUE(b->InLinks()[0].GetIsSkeleton());
    EXPECT_EQ(project.Metrics.NodesListCount.load(), 4);
}

TEST_F(LinkGraphTest, RestoreLinksFromNodesTable) {
    test::TempDir dir;
    GlobalBase().Open(dir.path() / "g.db3", true);
    TProject project;
    project.ID = 12;
    G().SetProject(&project);
    ASSERT_EQ(G().TableName(), "nd12");
    GlobalBase().ExecuteSQL(
        "CREATE TABLE nd12 (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,td_cd SMALLINT NOT NULL "
        "DEFAULT -1,"
        "page_id INTEGER NOT NULL DEFAULT 0,inout_id INTEGER NOT NULL DEFAULT 0,state INTEGER NOT NULL "
        "DEFAULT 0);");
    auto* a = Node("a", 0);
    auto* b = Node("b", 1);
    auto* c = Node("c", 1);
    {
        TFastQuery q("INSERT INTO nd12 (page_id, inout_id, state) VALUES (?, ?, ?)");
        for (auto [s, t, st] :
             {std::tuple{b->PageID(), c->PageID(), 0}, std::tuple{a->PageID(), b->PageID(), 8},
              std::tuple{a->PageID(), c->PageID(), 4}}) {
            q.BindInt(0, s).BindInt(1, t).BindInt(2, st).ExecSQL();
        }
    }
    int steps = 0;
    G().DBLoadLinkNodes([&](TPBSetMode m, std::int32_t) { steps += m == pbSetMax; });
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(static_cast<TNodeInternal*>(a)->OutLinks().Count(), 2);
    EXPECT_EQ(c->InLinks().Count(), 2);
    EXPECT_EQ(b->IncomingSkeletonLinks(), 1);
    G().DBRemovePage(a->URIItem());
    EXPECT_EQ(TableRecordCount("nd12"), 1);
    GlobalBase().Close();
}

}  // namespace
}  // namespace kes
