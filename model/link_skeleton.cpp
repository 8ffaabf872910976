#include "model/link_skeleton.h"

#include <algorithm>
#include <tuple>

#include "foundation/base.h"
#include "model/link_graph.h"
#include "model/uri_item.h"

namespace kes {

namespace {

class TDerivation {
public:
    explicit TDerivation(TNodesList& graph)
        : g_(graph), reached_(static_cast<std::size_t>(graph.Count()), 0) {}

    std::vector<TSkeletonMark> Run() {
        const int n = g_.Count();
        if (n == 0) return {};
        for (int i = 0; i < n; ++i) {
            if (auto* in = dynamic_cast<TNodeInternal*>(g_.Items(i))) {
                const TURIHTML* p = in->HTMLPage();
                in->SetHanging(p && p->IsSetOnPageErrorFlag(issue::Hanging));
            }
        }
        TNodeBasic* root = GraphStartNode(g_);
        if (!(root && ReachedBefore(root))) {
            if (root)
                Reach(root);
            else
                ReachShallowest();
        }
        // The nodes left, shallowest first (the page ID, then the position, for equals).
        std::vector<TNodeBasic*> left;
        for (int i = 0; i < n; ++i) {
            TNodeBasic* node = g_.Items(i);
            if (!reached_[Index(node)] && node->ClickDepth() >= 0) left.push_back(node);
        }
        std::stable_sort(left.begin(), left.end(), [](const TNodeBasic* a, const TNodeBasic* b) {
            return std::make_tuple(a->ClickDepth(), a->PageID()) <
                   std::make_tuple(b->ClickDepth(), b->PageID());
        });
        // First onto the start page's tree, as far as it grows; then the trees of their own.
        while (HangOnReached(left)) {
        }
        for (int i = 0; i < n; ++i) g_.Items(i)->SetRooted(reached_[static_cast<std::size_t>(i)] != 0);
        for (TNodeBasic* node : left) {
            if (reached_[Index(node)]) continue;
            if (!HangOn(node)) {
                if (auto* in = dynamic_cast<TNodeInternal*>(node)) in->SetHanging(true);
                Reach(node);
            }
        }
        g_.SetSkeletonDerived();
        return std::move(marks_);
    }

private:
    // What the start page's tree reached at the last derivation, less what hung below the pages
    // whose skeleton parent has gone since (nodes only went meanwhile): the tree as a walk from
    // the start page would find it, at a cost that follows what went. False (nothing reached)
    // where that cannot be told: no derivation since nodes were added, another start page, or a
    // page below a parent that went that another page of the tree still hangs on.
    bool ReachedBefore(TNodeBasic* root) {
        if (!g_.SkeletonDerived() || !root->IsRooted()) return false;
        std::vector<TNodeBasic*> stack(g_.SkeletonOrphans().begin(), g_.SkeletonOrphans().end());
        for (int i = 0; i < g_.Count(); ++i) {
            TNodeBasic* node = g_.Items(i);
            reached_[static_cast<std::size_t>(i)] = node->IsRooted();
            // A walk does not enter a page without a click depth, nor what hangs below it.
            if (node->IsRooted() && node->ClickDepth() < 0) stack.push_back(node);
        }
        std::vector<TNodeBasic*> below;
        while (!stack.empty()) {
            TNodeBasic* node = stack.back();
            stack.pop_back();
            if (!Ours(node) || !reached_[Index(node)]) continue;
            reached_[Index(node)] = 0;
            below.push_back(node);
            ForEachSkeletonChild(node, [&](TNodeBasic* c) { stack.push_back(c); });
        }
        for (TNodeBasic* node : below)
            if (HasReachedSkeletonParent(node)) {
                std::fill(reached_.begin(), reached_.end(), 0);
                return false;
            }
        return true;
    }

    template <typename F>
    static void ForEachSkeletonChild(TNodeBasic* node, F&& f) {
        if (auto* in = dynamic_cast<TNodeInternal*>(node)) {
            for (const TNodeLinkRec& l : in->OutLinks())
                if (l.GetIsSkeleton()) f(l.LinkedNode());
        } else if (auto* r = dynamic_cast<TNodeRedirect*>(node)) {
            f(r->OutLink().LinkedNode());
        }
    }

    // A reached page whose skeleton link leads to the node (as the walk reads them: its out-links).
    bool HasReachedSkeletonParent(TNodeBasic* node) {
        TNodeLinksList& in = node->InLinks();
        for (int i = 0; i < in.Count(); ++i) {
            TNodeBasic* s = in[i].LinkedNode();
            if (!Ours(s) || !reached_[Index(s)]) continue;
            bool leads = false;
            ForEachSkeletonChild(s, [&](TNodeBasic* c) { leads = leads || c == node; });
            if (leads) return true;
        }
        return false;
    }

    std::size_t Index(const TNodeBasic* node) const { return static_cast<std::size_t>(node->IntIndex); }
    bool Ours(const TNodeBasic* node) const {
        return node && node->IntIndex >= 0 && node->IntIndex < g_.Count() && g_.Items(node->IntIndex) == node;
    }

    // Everything the skeleton reaches from the node, as the drawing walks it; a node without a
    // click depth is not entered.
    void Reach(TNodeBasic* start) {
        std::vector<TNodeBasic*> stack{start};
        while (!stack.empty()) {
            TNodeBasic* node = stack.back();
            stack.pop_back();
            if (!Ours(node) || reached_[Index(node)] || node->ClickDepth() < 0) continue;
            reached_[Index(node)] = 1;
            ForEachSkeletonChild(node, [&](TNodeBasic* c) { stack.push_back(c); });
        }
    }

    // Without the start page (deleted) the shallowest pages left stand in for it: each is the
    // top of a tree of its own, not hanging, and the rest hangs on them as on the start page.
    void ReachShallowest() {
        std::int32_t top = -1;
        for (int i = 0; i < g_.Count(); ++i) {
            const TNodeBasic* node = g_.Items(i);
            const std::int32_t d = node->ClickDepth();
            if (d >= 0 && !node->IsExternal() && (top < 0 || d < top)) top = d;
        }
        if (top < 0) return;
        for (int i = 0; i < g_.Count(); ++i) {
            TNodeBasic* node = g_.Items(i);
            if (node->ClickDepth() == top && !node->IsExternal()) Reach(node);
        }
    }

    // One pass over the nodes left: each that a reached page links to from above is hung on it.
    bool HangOnReached(const std::vector<TNodeBasic*>& left) {
        bool any = false;
        for (TNodeBasic* node : left)
            if (!reached_[Index(node)] && HangOn(node)) any = true;
        return any;
    }

    // Hangs the node on the deepest reached page shallower than it that links to it.
    bool HangOn(TNodeBasic* node) {
        const std::int32_t depth = node->ClickDepth();
        TNodeInternal* best = nullptr;
        int bestIn = -1;
        TNodeLinksList& in = node->InLinks();
        for (int i = 0; i < in.Count(); ++i) {
            auto* s = dynamic_cast<TNodeInternal*>(in[i].LinkedNode());
            if (!s || !Ours(s) || !reached_[Index(s)]) continue;
            const std::int32_t d = s->ClickDepth();
            if (d < 0 || d >= depth) continue;
            if (!best || d > best->ClickDepth() ||
                (d == best->ClickDepth() && s->PageID() < best->PageID())) {
                best = s;
                bestIn = i;
            }
        }
        if (!best) return false;
        TNodeLinksList& out = best->OutLinks();
        auto rec = std::find_if(out.begin(), out.end(),
                                [&](const TNodeLinkRec& l) { return l.LinkedNode() == node; });
        if (rec == out.end()) return false;
        // One skeleton parent among the pages, as a crawl gives: a mark from a page the tree does
        // not reach (a rescanned page that linked it while its parent was out) goes. A
        // redirect's mark stays: a crawl marks a redirect's link whenever it reaches its page.
        for (int i = 0; i < in.Count(); ++i) {
            if (i == bestIn || !in[i].GetIsSkeleton()) continue;
            auto* si = dynamic_cast<TNodeInternal*>(in[i].LinkedNode());
            if (!si) continue;
            in[i].SetIsSkeleton(false);
            si->OutLinks().ResetSkeletonLink(node);
            si->RecountOut();
            if (si->PageID() != best->PageID()) marks_.push_back({si->PageID(), node->PageID(), false});
        }
        rec->SetIsSkeleton(true);
        best->RecountOut();
        in[bestIn].SetIsSkeleton(true);
        node->SetIncomingSkeletonLinks(in.CalculateSkeletonLinks());
        marks_.push_back({best->PageID(), node->PageID()});
        Reach(node);
        return true;
    }

    TNodesList& g_;
    std::vector<char> reached_;
    std::vector<TSkeletonMark> marks_;
};

}  // namespace

TNodeBasic* GraphStartNode(const TNodesList& graph) {
    TNodeBasic* start = nullptr;
    std::int32_t top = -1;
    for (int i = 0; i < graph.Count(); ++i) {
        TNodeBasic* n = graph.Items(i);
        const std::int32_t d = n->ClickDepth();
        if (d < 0 || n->IsExternal()) continue;
        const bool kind = dynamic_cast<TNodeInternal*>(n) || dynamic_cast<TNodeRedirect*>(n);
        const bool marked = kind && n->URIItem() && n->URIItem()->IsSetOptionFlag(optInit);
        if (top < 0 || d < top) {
            top = d;
            start = nullptr;
        }
        if (d == top && marked && !start) start = n;
    }
    return start;
}

std::vector<TSkeletonMark> DeriveSkeleton(TNodesList& graph) {
    graph.Reindex();
    return TDerivation(graph).Run();
}

void StoreSkeletonMarks(const TNodesList& graph, const std::vector<TSkeletonMark>& marks, TBase& base) {
    if (marks.empty() || graph.TableName().empty()) return;
    TBaseLock lock(base);
    TSavepoint unit(base);
    const std::string table = QuoteIdent(graph.TableName());
    const std::string where = " WHERE page_id=? AND inout_id=?";
    TFastQuery set("UPDATE " + table + " SET state=(state|" + std::to_string(nlSkeleton) + ")" + where, base);
    TFastQuery clear("UPDATE " + table + " SET state=(state&~" + std::to_string(nlSkeleton) + ")" + where,
                     base);
    for (const TSkeletonMark& m : marks) {
        TFastQuery& q = m.Set ? set : clear;
        q.BindInt(0, m.SourceID).BindInt(1, m.TargetID).ExecSQL();
    }
    unit.Release();
}

}  // namespace kes
