// The link graph: linking and skeleton marks, colours and labels, look-ups, restoring stored
// links, removal without dangling references, children counts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/crawl_lists.h"
#include "model/uri_item.h"
#include "model_fixture.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

class LinkGraphTest : public test::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        lists_ = std::make_unique<TCrawlLists>();
    }
    void TearDown() override {
        lists_.reset();
        ModelTest::TearDown();
    }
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
    std::unique_ptr<TCrawlLists> lists_;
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
    struct Case { int depth; bool hanging; int colour; };
    for (Case c : {Case{0, false, 4}, Case{10, false, 14}, Case{11, false, 14}, Case{-1, false, 14}, Case{3, true, 3}}) {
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
                if (TNodeBasic* n = G().BinaryFindNode(id)) ASSERT_EQ(n->PageID(), id);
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

TEST_F(LinkGraphTest, RemoveLinkedNodeLeavesNoDanglingReferences) {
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
    EXPECT_TRUE(G().RemoveLinkedNode(pb));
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
    EXPECT_FALSE(G().RemoveLinkedNode(nullptr));
}

TEST_F(LinkGraphTest, ChildrenCountKeepsStartDepth) {
    auto* r = static_cast<TNodeInternal*>(Node("r", 0));
    auto* a = static_cast<TNodeInternal*>(Node("a", 1));
    auto* b = Node("b", 2);
    auto* c = Node("c", 1);
    r->LinkTo(a, false, false);
    r->LinkTo(c, false, false);
    a->LinkTo(b, false, false);
    EXPECT_EQ(r->ChildrenURLs(), 3);
    EXPECT_EQ(r->ClickDepth(), 0);
    // A long skeleton chain does not exhaust the stack.
    TNodeInternal* prev = r;
    for (int i = 0; i < 20000; ++i) {
        auto* n = static_cast<TNodeInternal*>(Node("chain" + std::to_string(i), 2 + i));
        prev->SkeletonLinkTo(n, false, false);
        prev = n;
    }
    EXPECT_EQ(r->ChildrenURLs(), 20003);
}

TEST_F(LinkGraphTest, RestoreLinksFromInMemoryRows) {
    TProject project;
    project.SetMode(pmLinksSet);
    project.ID = 3;
    G().SetProject(&project);
    EXPECT_EQ(G().TableName(), "");
    auto* a = Node("a", 0);
    auto* b = Node("b", 1);
    auto& rows = lists_->InMemoryNodeLinkRows;
    rows = {{a->PageID(), b->PageID(), nlSkeleton | nlNoFollow},
            {99, b->PageID(), 0},  // source gone: skipped
            {99, a->PageID(), 0},
            {0, a->PageID(), 0}};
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
        "CREATE TABLE nd12 (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,td_cd SMALLINT NOT NULL DEFAULT -1,"
        "page_id INTEGER NOT NULL DEFAULT 0,inout_id INTEGER NOT NULL DEFAULT 0,state INTEGER NOT NULL DEFAULT 0);");
    auto* a = Node("a", 0);
    auto* b = Node("b", 1);
    auto* c = Node("c", 1);
    {
        TFastQuery q("INSERT INTO nd12 (page_id, inout_id, state) VALUES (?, ?, ?)");
        for (auto [s, t, st] : {std::tuple{b->PageID(), c->PageID(), 0}, std::tuple{a->PageID(), b->PageID(), 8},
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
