// The site graph without a window: layout, sizes, counts, hit testing, and the view's state
// machine (selection, drags, pan, legend filter, scale and rotation), the search and file rules.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "model/link_skeleton.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/site_graph_model.h"
#include "reports/site_graph_search.h"
#include "reports/site_graph_view.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

class SiteGraphTest : public test::CrawlListsTest {
protected:
    TNodesList& G() { return lists_->ProjectNodesList; }
    TURIItem* AddPage(std::uint8_t type, const std::string& url, int depth, int code) {
        auto p = CreateURIItemByType(type, url);
        p->Code = static_cast<std::uint16_t>(code);
        if (auto* h = dynamic_cast<TURIHTML*>(p.get())) h->SetMinClickDepth(depth);
        TURIItem* raw = p.get();
        EXPECT_TRUE(lists_->PageStore.Add(p));
        return raw;
    }
    TNodeBasic* Node(const std::string& path, int depth, int code = 200) {
        TNodeBasic* n = G().AddNewNode(AddPage(ptHTML, "https://example.com/" + path, depth, code));
        n->SetClickDepth(depth);
        return n;
    }
    TNodeInternal* Root() {
        auto* r = static_cast<TNodeInternal*>(Node("", 0));
        r->URIItem()->SetOptionFlag(optInit, true);
        return r;
    }
    static void Skel(TNodeBasic* from, TNodeBasic* to) { from->LinkTo(to, true, false, false); }
    // A page deleted as Delete URL does it: its nodes go, and the records the others held of them
    // once it has ended.
    void Delete(TNodeBasic* node) {
        TURIItem* page = node->URIItem();
        G().RemoveLinkedNodes(std::span<TURIItem* const>(&page, 1));
        G().DropRecordsOfRemovedNodes();
    }
    // A node with k skeleton children (which get depth + 1).
    void Fan(TNodeBasic* parent, const std::string& prefix, int k) {
        for (int i = 0; i < k; ++i) Skel(parent, Node(prefix + std::to_string(i), parent->ClickDepth() + 1));
    }
    static double AngleOf(const TSiteGraphModel& m, int from, int to) {
        const auto& a = m.Entry(from);
        const auto& b = m.Entry(to);
        return std::atan2(b.BaseY - a.BaseY, b.BaseX - a.BaseX) * 180 / M_PI;
    }
    static double DistOf(const TSiteGraphModel& m, int from, int to) {
        const auto& a = m.Entry(from);
        const auto& b = m.Entry(to);
        return std::hypot(b.X - a.X, b.Y - a.Y);
    }
};

TEST(SiteGraphModel, LinkLengthAndLegendRows) {
    struct Case {
        int node, level, len;
    };
    for (Case c : {Case{5, 6, 94}, Case{1, 1, 40}, Case{10, 10, 175}})
        EXPECT_EQ(TSiteGraphModel::InitLinkLenFor(c.node, c.level), c.len) << c.node << "/" << c.level;
    // Every legend row's hit area ends where its caption ends, whatever the row.
    for (int j = 0; j < 5; ++j) {
        TGraphRect r = LegendRowRect(j, 80.4, 16);
        EXPECT_EQ(r.Left, 0);
        EXPECT_EQ(r.Right, 103) << j;
        EXPECT_EQ(r.Top, RoundEven(25 + j * 16.0));
        EXPECT_EQ(r.Bottom - r.Top, 16);
    }
    EXPECT_EQ(GraphNodeColor(1, true), 0x6660B4FBu);
    EXPECT_EQ(RoundEven(2.5), 2);
    EXPECT_EQ(RoundEven(3.5), 4);
}

TEST_F(SiteGraphTest, RootWithOneChildAndFanLengths) {
    auto* root = Root();
    auto* a = static_cast<TNodeInternal*>(Node("a", 1));
    Skel(root, a);
    // a fans three children; the second (minus side) has 11 children, the first (plus) 11 too.
    auto* b0 = Node("b0", 2);
    auto* b1 = Node("b1", 2);
    auto* b2 = Node("b2", 2);
    Skel(a, b0);
    Skel(a, b1);
    Skel(a, b2);
    Fan(b0, "c0_", 11);
    Fan(b1, "c1_", 11);
    TSiteGraphView v;
    v.SetNodesList(&G());
    const auto& m = v.Model();
    const int L = m.InitLinkLen();
    EXPECT_NEAR(AngleOf(m, root->IntIndex, a->IntIndex), 7.5, 1e-4);
    // a has three skeleton children of its own, so its link is longer than the base.
    EXPECT_NEAR(DistOf(m, root->IntIndex, a->IntIndex), L + RoundEven(L * std::log2(3.0)), 1e-3);
    const double fanLen = L + RoundEven(L * std::log2(11.0));
    EXPECT_NEAR(DistOf(m, a->IntIndex, b0->IntIndex), fanLen, 1e-3);      // plus side
    EXPECT_NEAR(DistOf(m, a->IntIndex, b1->IntIndex), 2 * fanLen, 1e-3);  // minus side
    EXPECT_NEAR(DistOf(m, a->IntIndex, b2->IntIndex), L, 1e-3);
    // Two or three children are 20 degrees apart.
    EXPECT_NEAR(AngleOf(m, a->IntIndex, b0->IntIndex), 7.5 + 10, 1e-3);
    EXPECT_NEAR(AngleOf(m, a->IntIndex, b1->IntIndex), 7.5 + 10 - 20, 1e-3);
    EXPECT_NEAR(AngleOf(m, a->IntIndex, b2->IntIndex), 7.5 + 10 + 20, 1e-3);
    // The scale stretches every distance.
    ASSERT_TRUE(v.SetScale(2));
    EXPECT_NEAR(DistOf(v.Model(), a->IntIndex, b2->IntIndex), 2 * L, 1e-3);
}

TEST_F(SiteGraphTest, PlacedTargetStillTakesItsSlot) {
    auto* root = Root();
    auto* a = Node("a", 1);
    Skel(root, a);
    auto* t1 = Node("t1", 2);
    auto* t2 = Node("t2", 2);
    auto* t4 = Node("t4", 2);
    Skel(a, t1);
    Skel(a, t2);
    Skel(a, root);  // already placed
    Skel(a, t4);
    TSiteGraphView v;
    v.SetNodesList(&G());
    const auto& m = v.Model();
    const double base = 7.5, step = 30;  // four skeleton links: 120 / 4
    EXPECT_NEAR(AngleOf(m, a->IntIndex, t1->IntIndex), base + step / 2, 1e-3);
    EXPECT_NEAR(AngleOf(m, a->IntIndex, t2->IntIndex), base + step / 2 - step, 1e-3);
    // The placed target used the +1 slot, so the fourth gets -2 and does not cover the second.
    EXPECT_NEAR(AngleOf(m, a->IntIndex, t4->IntIndex), base + step / 2 - 2 * step, 1e-3);
}

TEST_F(SiteGraphTest, ChildAtMinusOneDegreeFansLikeAnyChild) {
    // 180 children of the root: the second lies at 1 - 2 = -1 degrees.
    auto* root = Root();
    Fan(root, "c", 180);
    TNodeBasic* second = G().Items(root->IntIndex + 2);
    Fan(second, "g", 4);
    TSiteGraphView v;
    v.SetNodesList(&G());
    const auto& m = v.Model();
    ASSERT_NEAR(AngleOf(m, root->IntIndex, second->IntIndex), -1, 1e-3);
    for (int i = 0; i < 4; ++i) {
        const double a = AngleOf(m, second->IntIndex, G().Count() - 4 + i);
        EXPECT_GE(a, -1 - 60.0);
        EXPECT_LE(a, -1 + 60.0);
    }
}

TEST_F(SiteGraphTest, ChildCountBeyondSixteenBits) {
    auto* root = Root();
    Fan(root, "p", 65536);
    TSiteGraphView v;
    v.SetNodesList(&G());
    EXPECT_EQ(v.Model().CalculatedNodes(), 65537);
    const auto& m = v.Model();
    // The root's fan covers the circle evenly.
    EXPECT_NEAR(AngleOf(m, root->IntIndex, root->IntIndex + 1), 360.0 / 65536 / 2, 1e-3);
}

TEST_F(SiteGraphTest, ExpandLevelCountsAndRepeatedLayout) {
    auto* root = Root();
    auto* a = Node("a", 1);
    auto* b = Node("b", 2, 404);
    auto* c = Node("c", 3);
    auto* ext = G().AddNewNode(AddPage(ptHTML, "https://other.org/x", 1, 200));
    ext->SetClickDepth(1);
    Skel(root, a);
    Skel(a, c);
    Skel(root, b);
    Skel(root, ext);
    TSiteGraphView v;
    v.Model().ExpandToLevel = 2;
    v.SetNodesList(&G());
    const auto& m = v.Model();
    EXPECT_TRUE(m.Entry(c->IntIndex).Skipped());
    EXPECT_FALSE(m.Entry(b->IntIndex).Skipped());
    EXPECT_EQ(m.CalculatedNodes(), 4);
    EXPECT_EQ(m.ExternalLinks(), 1);
    EXPECT_EQ(m.InternalLinks(), 3);
    v.Rearrange();
    ASSERT_EQ(m.PageCodes().size(), 2u);
    EXPECT_EQ(m.PageCodes()[0].Code, 200);
    EXPECT_EQ(m.PageCodes()[0].Count, 3);
    EXPECT_EQ(m.PageCodes()[1].Count, 1);
    const std::string stats = m.StatsText();
    const std::string tail = "\u2022  200: 3\n\u2022  404: 1\n";
    EXPECT_EQ(stats.substr(stats.size() - tail.size()), tail);
    // Skeleton lines only between shown nodes.
    for (const auto& e : m.SkeletonEdges()) EXPECT_NE(e.To, c->IntIndex);
}

// A page whose skeleton parent went is hung on a page that still links to it from above (the
// deepest), in the graph and in the marks for the stored rows; a page nobody links to hangs on
// its own with its own skeleton below it; and the drawing shows them all.
TEST_F(SiteGraphTest, PagesLeftWithoutTheirSkeletonParentAreHungAndDrawn) {
    auto* root = Root();
    auto* a = Node("a", 1);
    auto* b = Node("b", 2);
    auto* c = Node("c", 3);
    auto* loose = Node("loose", 2);
    auto* below = Node("loose/below", 3);
    Skel(root, a);
    Skel(a, b);
    Skel(b, c);
    root->LinkTo(c, false, false, false);
    a->LinkTo(c, false, false, false);
    Skel(loose, below);
    Delete(b);
    G().Reindex();

    const std::vector<TSkeletonMark> marks = DeriveSkeleton(G());
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].SourceID, a->PageID());
    EXPECT_EQ(marks[0].TargetID, c->PageID());
    EXPECT_EQ(c->IncomingSkeletonLinks(), 1);
    EXPECT_EQ(static_cast<TNodeInternal*>(a)->OutSkeletonLinksCount(), 1);
    EXPECT_TRUE(static_cast<TNodeInternal*>(loose)->IsHanging());
    EXPECT_FALSE(static_cast<TNodeInternal*>(below)->IsHanging());
    EXPECT_FALSE(static_cast<TNodeInternal*>(c)->IsHanging());
    // Once hung, nothing more changes.
    EXPECT_TRUE(DeriveSkeleton(G()).empty());

    TSiteGraphView v;
    v.SetNodesList(&G());
    const auto& m = v.Model();
    EXPECT_EQ(m.CalculatedNodes(), 5);
    for (const TNodeBasic* n : {static_cast<TNodeBasic*>(root), a, c, loose, below})
        EXPECT_TRUE(m.Entry(n->IntIndex).Shown()) << n->URL();
    EXPECT_EQ(m.Entry(loose->IntIndex).ColorIndex, 3);  // the hanging colour
    auto edge = [&](const TNodeBasic* from, const TNodeBasic* to) {
        for (const auto& e : m.SkeletonEdges())
            if (e.From == from->IntIndex && e.To == to->IntIndex) return true;
        return false;
    };
    EXPECT_TRUE(edge(a, c));
    EXPECT_TRUE(edge(loose, below));
    for (const auto& e : m.SkeletonEdges()) EXPECT_NE(e.To, loose->IntIndex);
}

// A page hung again keeps one skeleton parent, as a crawl gives: a mark into it from a page the
// start page's tree does not reach (a rescanned page that linked it while its parent was out)
// goes, in the graph and in the marks for the stored rows.
TEST_F(SiteGraphTest, APageHungAgainKeepsOneSkeletonParent) {
    auto* root = Root();
    auto* a = Node("a", 1);
    auto* c = Node("c", 2);
    auto* apart = static_cast<TNodeInternal*>(Node("apart", 1));  // nobody links it
    Skel(root, a);
    Skel(a, c);
    root->LinkTo(c, false, false, false);
    Skel(apart, c);
    ASSERT_EQ(c->InLinks().CalculateSkeletonLinks(), 2);
    Delete(a);
    G().Reindex();

    const std::vector<TSkeletonMark> marks = DeriveSkeleton(G());
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_FALSE(marks[0].Set);
    EXPECT_EQ(marks[0].SourceID, apart->PageID());
    EXPECT_EQ(marks[0].TargetID, c->PageID());
    EXPECT_TRUE(marks[1].Set);
    EXPECT_EQ(marks[1].SourceID, root->PageID());
    EXPECT_EQ(c->InLinks().CalculateSkeletonLinks(), 1);
    EXPECT_EQ(c->IncomingSkeletonLinks(), 1);
    EXPECT_EQ(apart->OutSkeletonLinksCount(), 0);
    EXPECT_TRUE(apart->IsHanging());
    EXPECT_TRUE(DeriveSkeleton(G()).empty());
}

// After a removal the pages below a removed one are hung again alike whether the skeleton was
// derived before it (only what hung below the removed page is walked again) or not (the whole
// walk); a page that another page of the tree still hangs on stays where it is.
TEST_F(SiteGraphTest, HangingAgainAfterARemovalFollowsWhatWent) {
    const struct Case {
        const char* name;
        bool derivedBefore;
        bool secondParent;
    } cases[] = {
        {"the whole walk", false, false},
        {"the walk from what went", true, false},
        {"a second parent in the tree, the whole walk", false, true},
        {"a second parent in the tree, derived before", true, true},
    };
    int round = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        G().Clear();
        const std::string at = "c" + std::to_string(++round) + "/";
        auto* root = static_cast<TNodeInternal*>(Node(at, 0));
        root->URIItem()->SetOptionFlag(optInit, true);
        auto* a = Node(at + "a", 1);
        auto* b = Node(at + "b", 2);
        auto* d = Node(at + "d", 3);
        auto* e = static_cast<TNodeInternal*>(Node(at + "e", 3));  // only b links it
        Skel(root, a);
        Skel(a, b);
        Skel(b, d);
        Skel(b, e);
        a->LinkTo(d, false, false, false);
        if (k.secondParent) Skel(root, d);
        if (k.derivedBefore) {
            EXPECT_TRUE(DeriveSkeleton(G()).empty());
        }
        Delete(b);
        G().Reindex();

        const std::vector<TSkeletonMark> marks = DeriveSkeleton(G());
        if (k.secondParent) {
            EXPECT_TRUE(marks.empty());
        } else {
            ASSERT_EQ(marks.size(), 1u);
            EXPECT_EQ(marks[0].SourceID, a->PageID());
            EXPECT_EQ(marks[0].TargetID, d->PageID());
        }
        EXPECT_EQ(d->InLinks().CalculateSkeletonLinks(), 1);
        EXPECT_TRUE(e->IsHanging());
        EXPECT_FALSE(static_cast<TNodeInternal*>(d)->IsHanging());
        EXPECT_TRUE(DeriveSkeleton(G()).empty());
    }
}

// Delete URL of the start page: the shallowest pages left are the roots, unmarked; one alone
// sits in the centre, and the statistics count every page left.
class SiteGraphWithoutStartTest : public SiteGraphTest {
protected:
    void Check(bool twoTops) {
        auto* root = Root();
        auto* a = Node("a", 1);
        Skel(root, a);
        TNodeBasic* b = Node("b", twoTops ? 1 : 2);
        if (twoTops) {
            Skel(root, b);
            a->LinkTo(b, false, false, false);  // a link between equals hangs nothing
        } else {
            Skel(a, b);
        }
        auto* c = Node("c", 2);
        Skel(a, c);
        auto* ext = G().AddNewNode(AddPage(ptHTML, "https://other.org/x", 1, 200));
        ext->SetClickDepth(1);
        Skel(root, ext);
        Delete(root);
        G().Reindex();
        ASSERT_EQ(G().FindRootNode(), nullptr);

        EXPECT_TRUE(DeriveSkeleton(G()).empty());
        for (TNodeBasic* n : {a, b, c}) EXPECT_FALSE(static_cast<TNodeInternal*>(n)->IsHanging()) << n->URL();

        TSiteGraphView v;
        v.SetNodesList(&G());
        const auto& m = v.Model();
        ASSERT_TRUE(m.HasData());
        EXPECT_EQ(m.CalculatedNodes(), 4);
        EXPECT_EQ(m.InternalLinks(), 3);
        EXPECT_EQ(m.ExternalLinks(), 1);
        for (const TNodeBasic* n : {a, b, c, ext}) EXPECT_TRUE(m.Entry(n->IntIndex).Shown()) << n->URL();
        EXPECT_NE(m.StatsText().find("\u2022  200: 4\n"), std::string::npos) << m.StatsText();
        EXPECT_EQ(m.Entry(a->IntIndex).ColorIndex, 5);  // its depth's colour, not the hanging one
        const auto& ea = m.Entry(a->IntIndex);
        if (twoTops) {
            // Neither sits on the other: each starts a tree of its own off the centre.
            EXPECT_GT(std::hypot(ea.BaseX, ea.BaseY), 0);
            EXPECT_GT(DistOf(m, a->IntIndex, b->IntIndex), 0);
        } else {
            EXPECT_EQ(ea.BaseX, 0);
            EXPECT_EQ(ea.BaseY, 0);
            // Its children fan the full circle, as the start page's do.
            EXPECT_NEAR(std::abs(AngleOf(m, a->IntIndex, b->IntIndex) - AngleOf(m, a->IntIndex, c->IntIndex)),
                        180, 1e-3);
        }
        bool underA = false;
        for (const auto& e : m.SkeletonEdges()) underA |= e.From == a->IntIndex && e.To == c->IntIndex;
        EXPECT_TRUE(underA);
    }
};

TEST_F(SiteGraphWithoutStartTest, OneShallowestPageIsTheCentre) {
    Check(false);
}

TEST_F(SiteGraphWithoutStartTest, SeveralShallowestPagesEachStartATree) {
    Check(true);
}

TEST_F(SiteGraphTest, RedirectChainBendsTenDegreesPerHop) {
    auto* root = Root();
    auto* rpage = AddPage(ptRedirect, "https://example.com/r", 1, 301);
    auto* r = static_cast<TNodeRedirect*>(G().AddNewNode(rpage));
    r->SetClickDepth(1);
    Skel(root, r);
    TNodeBasic* prev = r;
    std::vector<TNodeRedirect*> hops;
    for (int i = 0; i < 3; ++i) {
        auto* h = new TNodeRedirect(rpage);
        h->SetChainRedirectIndex(i);
        h->SetClickDepth(1);
        G().Add(h);
        prev->LinkTo(h, true, false, false);
        hops.push_back(h);
        prev = h;
    }
    TSiteGraphView v;
    v.SetNodesList(&G());
    const auto& m = v.Model();
    const double start = AngleOf(m, root->IntIndex, r->IntIndex);
    EXPECT_NEAR(AngleOf(m, r->IntIndex, hops[0]->IntIndex), start + 10, 1e-3);
    EXPECT_NEAR(AngleOf(m, hops[0]->IntIndex, hops[1]->IntIndex), start + 20, 1e-3);
    EXPECT_NEAR(AngleOf(m, hops[1]->IntIndex, hops[2]->IntIndex), start + 30, 1e-3);
}

TEST_F(SiteGraphTest, SizesByDepthAndByPageRank) {
    auto* root = Root();
    auto* a = Node("a", 0);
    Skel(root, a);
    TSiteGraphView v;
    v.SetNodesList(&G());
    // Every node at depth 0: the maximum becomes 1, so two sizes.
    EXPECT_EQ(v.Model().Sizes().Count(), 2);
    EXPECT_GT(v.Model().Entry(root->IntIndex).Diametr, 0);

    // PageRank mode without any value, or with all values equal: classic sizes stand in.
    v.SetGraphMode(grPageRank);
    EXPECT_FALSE(v.Model().SizedByPR());
    EXPECT_EQ(v.Model().Sizes().Count(), 2);
    EXPECT_GT(v.Model().Entry(a->IntIndex).Diametr, 0);
    root->PR = a->PR = 0.5f;
    v.Rearrange();
    EXPECT_FALSE(v.Model().SizedByPR());

    // A spread of values: 23 sizes, the node without a value on index 0.
    auto* b = Node("b", 1);
    Skel(root, b);
    root->PR = 0.2f;
    a->PR = 1.2f;
    static_cast<TURIHTML*>(b->URIItem())->PageRank = 0;  // no stored value: index 0
    v.Rearrange();
    const auto& m = v.Model();
    ASSERT_TRUE(m.SizedByPR());
    EXPECT_EQ(m.Sizes().Count(), 23);
    EXPECT_EQ(m.Sizes().IndexForPR(-1, m.ValueMin()), 0);
    EXPECT_EQ(m.Sizes().IndexForPR(0.2, m.ValueMin()), 1);
    EXPECT_EQ(m.Sizes().IndexForPR(1.2, m.ValueMin()), 21);
    EXPECT_EQ(m.Entry(b->IntIndex).Diametr, m.Sizes().Diameter(0));
    EXPECT_GT(m.Entry(a->IntIndex).Diametr, m.Entry(root->IntIndex).Diametr);
    // The page's stored value counts, also over an older one on the node.
    static_cast<TURIHTML*>(b->URIItem())->PageRank = 0.7f;
    static_cast<TURIHTML*>(a->URIItem())->PageRank = 0.9f;
    v.Rearrange();
    EXPECT_NEAR(v.Model().Entry(b->IntIndex).PR, 0.7, 1e-6);
    EXPECT_NEAR(v.Model().Entry(a->IntIndex).PR, 0.9, 1e-6);
}

// A star of pages around the root, for the view tests.
class SiteGraphViewTest : public SiteGraphTest {
protected:
    void SetUp() override {
        SiteGraphTest::SetUp();
        root = Root();
        a = Node("a", 1);
        b = Node("b", 1);
        Skel(root, a);
        Skel(root, b);
        a1 = Node("a1", 2);
        a2 = Node("a2", 2);
        Skel(a, a1);
        Skel(a, a2);
        ext = G().AddNewNode(AddPage(ptHTML, "https://other.org/x", 1, 200));
        ext->SetClickDepth(1);
        Skel(root, ext);
        v.SetClientSize(800, 600);
        v.SetNodesList(&G());
        std::vector<TGraphRect> rows;
        for (int j = 0; j < 5; ++j) rows.push_back(LegendRowRect(j, 100, 16));
        v.SetLegendGeometry(130, 125, rows);
    }
    // Client point of an entry's centre.
    std::pair<int, int> At(TNodeBasic* n) {
        const auto& e = v.Model().Entry(n->IntIndex);
        return {RoundEven(e.X) + 400 + v.OffsetX(), RoundEven(e.Y) + 300 + v.OffsetY()};
    }
    void Click(int x, int y) {
        v.MouseDown(TGraphButton::Left, x, y);
        v.MouseUp(TGraphButton::Left, x, y);
    }
    void Drag(TNodeBasic* n, int dx, int dy) {
        auto [x, y] = At(n);
        v.MouseDown(TGraphButton::Left, x, y);
        v.MouseMove(x + dx, y + dy, true);
        v.MouseUp(TGraphButton::Left, x + dx, y + dy);
    }
    TSiteGraphView v;
    TNodeBasic *root, *a, *b, *a1, *a2, *ext;
};

TEST_F(SiteGraphViewTest, SelectDragAndReselect) {
    auto [x, y] = At(a);
    EXPECT_EQ(v.NodeIndexAt(x, y), a->IntIndex);
    const float a1x = v.Model().Entry(a1->IntIndex).X;
    Drag(a, 30, 0);
    EXPECT_EQ(v.Mode(), sgmSelected);
    EXPECT_EQ(v.ActiveNode(), a->IntIndex);
    EXPECT_NEAR(v.Model().Entry(a1->IntIndex).X, a1x + 30, 1e-3);  // the subtree followed
    // At release the moved nodes are drawn into the layer again and the set is emptied.
    EXPECT_TRUE(v.NodesDirty);
    EXPECT_TRUE(v.MovingList().empty());
    Drag(a, 10, 0);  // the second drag moves the node alone
    EXPECT_NEAR(v.Model().Entry(a1->IntIndex).X, a1x + 30, 1e-3);

    // Another node: selected with its own subtree.
    auto [bx, by] = At(b);
    v.MouseDown(TGraphButton::Left, bx, by);
    EXPECT_EQ(v.ActiveNode(), b->IntIndex);
    EXPECT_TRUE(v.MovingList().empty());  // b has no children
    v.MouseUp(TGraphButton::Left, bx, by);
    auto [ax, ay] = At(a);
    v.MouseDown(TGraphButton::Left, ax, ay);
    EXPECT_EQ(v.MovingList().size(), 2u);
    v.MouseUp(TGraphButton::Left, ax, ay);
    // Empty space ends the selection.
    Click(5, 590);
    EXPECT_EQ(v.Mode(), sgmAll);
    EXPECT_EQ(v.ActiveNode(), -1);
}

TEST_F(SiteGraphViewTest, PanShiftsLayersUntilRelease) {
    v.MouseDown(TGraphButton::Left, 5, 590);
    v.NodesDirty = v.LinksDirty = false;
    for (int i = 1; i <= 10; ++i) v.MouseMove(5 + i * 3, 590 - i, true);
    EXPECT_FALSE(v.NodesDirty);
    EXPECT_FALSE(v.LinksDirty);
    EXPECT_EQ(v.OffsetX(), 30);
    EXPECT_EQ(v.LayerShiftX(), 30);
    EXPECT_EQ(v.LayerShiftY(), -10);
    v.MouseUp(TGraphButton::Left, 35, 580);
    EXPECT_TRUE(v.NodesDirty);
    EXPECT_TRUE(v.LinksDirty);
    EXPECT_EQ(v.LayerShiftX(), 0);
    EXPECT_EQ(v.OffsetY(), -10);
    auto [x, y] = At(a);
    EXPECT_EQ(v.NodeIndexAt(x, y), a->IntIndex);
}

TEST_F(SiteGraphViewTest, LegendFilter) {
    const int left = v.LegendLeft(), top = v.LegendTop();
    auto rowPoint = [&](int j) { return std::pair{left + 30, top + 2 + RoundEven(25 + j * 16.0) + 8}; };
    auto [ex, ey] = rowPoint(2);  // external URLs
    Click(ex, ey);
    EXPECT_EQ(v.ColorFilter(), 1);
    EXPECT_TRUE(v.NodeDrawn(ext->IntIndex));
    EXPECT_FALSE(v.NodeDrawn(a->IntIndex));
    Click(ex, ey);  // again: kept
    EXPECT_EQ(v.ColorFilter(), 1);
    // With a filter, clicks on nodes select nothing.
    auto [px, py] = At(ext);
    Click(px, py);
    EXPECT_EQ(v.Mode(), sgmAll);
    // The depth row shows depths 1 and deeper only: the start page is hidden.
    auto [dx, dy] = rowPoint(0);
    Click(dx, dy);
    EXPECT_EQ(v.ColorFilter(), 5);
    EXPECT_FALSE(v.NodeDrawn(root->IntIndex));
    EXPECT_TRUE(v.NodeDrawn(a1->IntIndex));
    // Inside the box, below the rows: cleared.
    Click(left + 30, top + 120);
    EXPECT_EQ(v.ColorFilter(), -1);
}

TEST_F(SiteGraphViewTest, ScaleLimitsPercentAndRotationWithoutDrift) {
    std::vector<std::pair<float, float>> base;
    for (const auto& e : v.Model().Entries()) base.push_back({e.X, e.Y});
    ASSERT_TRUE(v.SetScale(10));
    v.ZoomIn();
    EXPECT_DOUBLE_EQ(v.Scale(), 10);
    v.SetScalePercent(75);
    EXPECT_DOUBLE_EQ(v.Scale(), 6);
    EXPECT_DOUBLE_EQ(v.ScalePercent(), 75);
    v.SetScalePercent(0);  // 0.05 is below the range
    EXPECT_DOUBLE_EQ(v.Scale(), 6);
    EXPECT_FALSE(v.SetAngle(359.5));
    for (int i = 0; i < 200; ++i) {
        v.ZoomIn();
        v.SetAngle((i * 37) % 360);
        v.ZoomOut();
    }
    ASSERT_TRUE(v.SetAngle(90));
    const auto& r = v.Model().Entry(a->IntIndex);
    EXPECT_NEAR(r.X, -base[static_cast<std::size_t>(a->IntIndex)].second * v.Scale(), 1e-2);
    v.SetAngle(0);
    v.ZoomCenter();
    for (std::size_t i = 0; i < base.size(); ++i) {
        EXPECT_FLOAT_EQ(v.Model().Entry(static_cast<int>(i)).X, base[i].first);
        EXPECT_FLOAT_EQ(v.Model().Entry(static_cast<int>(i)).Y, base[i].second);
    }
    EXPECT_EQ(v.OffsetX(), 0);
}

TEST_F(SiteGraphViewTest, RebuildDropsSelection) {
    auto [x, y] = At(a);
    v.MouseDown(TGraphButton::Left, x, y);
    ASSERT_EQ(v.ActiveNode(), a->IntIndex);
    ASSERT_FALSE(v.MovingList().empty());
    v.DetachGraph();
    EXPECT_EQ(v.ActiveNode(), -1);
    EXPECT_EQ(v.ClickedNode(), -1);
    EXPECT_TRUE(v.MovingList().empty());
    EXPECT_EQ(v.Model().Node(a->IntIndex), nullptr);
    v.AttachRebuiltGraph(&G());
    EXPECT_EQ(v.Mode(), sgmAll);
    EXPECT_TRUE(v.Model().HasData());
    // Hint shows for a node, and any move takes it down.
    auto [bx, by] = At(b);
    EXPECT_EQ(v.ShowHintAt(bx, by), b->IntIndex);
    EXPECT_TRUE(v.HintShown());
    v.MouseMove(bx + 1, by, false);
    EXPECT_FALSE(v.HintShown());
}

TEST_F(SiteGraphViewTest, ExternalNodesHiddenAreNotHit) {
    auto [x, y] = At(ext);
    EXPECT_EQ(v.NodeIndexAt(x, y), ext->IntIndex);
    v.SetShowExtLinks(false);
    EXPECT_EQ(v.NodeIndexAt(x, y), -1);
}

TEST(SiteGraphBoxes, LabelsAndInformationBox) {
    struct L {
        bool show;
        int depth, textDepth;
        double scale;
        bool drawn;
    };
    for (L c : {L{true, 3, 10, 0.5, false}, L{true, 1, 10, 0.5, true}, L{true, 0, 10, 0.1, true},
                L{true, 3, 10, 0.7, true}, L{true, 3, 2, 1, false}, L{false, 0, 10, 1, false}})
        EXPECT_EQ(GraphLabelShown(c.show, c.depth, c.textDepth, c.scale), c.drawn)
            << c.depth << " " << c.scale;
    bool cut = true;
    TGraphBox b = GraphLabelBox(100, 50, 60, 14, 1, cut);
    EXPECT_FALSE(cut);
    EXPECT_DOUBLE_EQ(b.X, 70);
    EXPECT_DOUBLE_EQ(b.Y, 43);
    b = GraphLabelBox(100, 50, 160, 14, 1, cut);  // wider than the limit of 100
    EXPECT_TRUE(cut);
    EXPECT_DOUBLE_EQ(b.X, 50);
    EXPECT_DOUBLE_EQ(b.W, 100);

    // A node near the right edge: the box ends at the edge; near the bottom it moves up.
    TGraphBox h = GraphHintBox(790, 100, 12, 200, 80, 800, 600);
    EXPECT_DOUBLE_EQ(h.W, 215);
    EXPECT_DOUBLE_EQ(h.X + h.W, 800);
    EXPECT_DOUBLE_EQ(h.Y, 110);
    h = GraphHintBox(100, 590, 12, 200, 80, 800, 600);
    EXPECT_DOUBLE_EQ(h.X, 110);
    EXPECT_DOUBLE_EQ(h.Y, 510);
    // A text wider than half the client: half its width.
    EXPECT_DOUBLE_EQ(GraphHintBox(0, 0, 12, 700, 80, 800, 600).W, 390);
}

TEST(SiteGraphHitIndex, MatchesScanInIndexOrder) {
    // Random overlapping entries: the grid answers like a scan of every entry in index order.
    TSiteGraphModel m;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-500, 500);
    std::uniform_int_distribution<int> d(4, 40);
    // Fill entries through a layout-free path: the test model's entries are set by hand.
    struct Pt {
        float x, y;
        int d;
    };
    std::vector<Pt> pts(3000);
    for (auto& p : pts) p = {pos(rng), pos(rng), d(rng)};
    auto scan = [&](double x, double y) {
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double dx = RoundEven(pts[i].x) - x, dy = RoundEven(pts[i].y) - y;
            if (dx * dx + dy * dy <= double(pts[i].d) * pts[i].d) return static_cast<int>(i);
        }
        return -1;
    };
    // The index reads entries through the model; build a model from the points.
    std::vector<TSiteGraphModel::TEntry> entries;
    for (auto& p : pts) {
        TSiteGraphModel::TEntry e;
        e.X = p.x;
        e.Y = p.y;
        e.Diametr = p.d;
        e.Flags = gnPlaced;
        entries.push_back(e);
    }
    m.AssignEntries(std::move(entries));
    TSiteGraphHitIndex idx;
    idx.Build(m);
    for (int k = 0; k < 3000; ++k) {
        const double x = RoundEven(pos(rng)), y = RoundEven(pos(rng));
        ASSERT_EQ(idx.NodeIndexAt(m, x, y), scan(x, y)) << x << "," << y;
    }
}

TEST_F(SiteGraphTest, SearchAndFileRules) {
    auto* home = Root();
    auto* p1 = Node("catalog/shoes", 1);
    auto* p2 = Node("shoes", 1);
    AddPage(ptOther, "https://example.com/shoes.pdf", 1, 200);  // no node
    TStringWithTrigger t;
    t.SetValue("Red shoes");
    static_cast<TURIHTML*>(home->URIItem())->SetMetaStringLocked(stIndexTitle, t);
    // Store order: the home page's title matches before any URL of a later page.
    EXPECT_EQ(FindFirstMatchInNodes(lists_->PageStore, "shoes"), home);
    EXPECT_EQ(FindFirstMatchInNodes(lists_->PageStore, "/shoes"), p1);
    EXPECT_EQ(FindFirstMatchInNodes(lists_->PageStore, "com/shoes"), p2);
    EXPECT_EQ(FindFirstMatchInNodes(lists_->PageStore, "Shoes"), nullptr);  // case matters
    EXPECT_EQ(FindFirstMatchInNodes(lists_->PageStore, ""), nullptr);

    using namespace std::chrono;
    EXPECT_EQ(GraphPNGDefaultName("example.com", year{2026} / 3 / 7),
              "example.com_VisualizationGraph_2026-03-07");
    struct N {
        const char* in;
        const char* out;
    };
    for (N c : {N{"/tmp/a.PNG", "/tmp/a.PNG"}, N{"/tmp/a.jpg", "/tmp/a.jpg.png"}, N{"/tmp/a", "/tmp/a.png"},
                N{"/tmp/.png", "/tmp/.png"}})
        EXPECT_EQ(WithPNGExtension(c.in), c.out) << c.in;

    struct R {
        double angle;
        const char* text;
        double result;
    };
    for (R c : {R{340, "30", 10}, R{10, "-20", 350}, R{0, "359", 359}, R{5, " 2,5 ", 7.5}}) {
        auto a = RotatedAngle(c.angle, c.text);
        ASSERT_TRUE(a) << c.text;
        EXPECT_DOUBLE_EQ(*a, c.result) << c.text;
    }
    for (const char* bad : {"359.5", "-360", "abc", "", "12x"}) EXPECT_FALSE(RotatedAngle(0, bad)) << bad;
    EXPECT_DOUBLE_EQ(*ParseScalePercent("150"), 100);
    EXPECT_DOUBLE_EQ(*ParseScalePercent("-3"), 0);
    EXPECT_DOUBLE_EQ(*ParseScalePercent("62.5"), 62.5);
    EXPECT_FALSE(ParseScalePercent("fifty"));
}

}  // namespace
}  // namespace kes
