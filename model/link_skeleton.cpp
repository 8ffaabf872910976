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
        if (TNodeBasic* root = GraphStartNode(g_))
            Reach(root);
        else
            ReachShallowest();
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
        for (TNodeBasic* node : left) {
            if (reached_[Index(node)]) continue;
            if (!HangOn(node)) {
                if (auto* in = dynamic_cast<TNodeInternal*>(node)) in->SetHanging(true);
                Reach(node);
            }
        }
        return std::move(marks_);
    }

private:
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
            if (auto* in = dynamic_cast<TNodeInternal*>(node)) {
                for (const TNodeLinkRec& l : in->OutLinks())
                    if (l.GetIsSkeleton()) stack.push_back(l.LinkedNode());
            } else if (auto* r = dynamic_cast<TNodeRedirect*>(node)) {
                stack.push_back(r->OutLink().LinkedNode());
            }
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
    TFastQuery q("UPDATE " + QuoteIdent(graph.TableName()) + " SET state=(state|" +
                     std::to_string(nlSkeleton) + ") WHERE page_id=? AND inout_id=?",
                 base);
    for (const TSkeletonMark& m : marks) {
        q.BindInt(0, m.SourceID).BindInt(1, m.TargetID).ExecSQL();
    }
    unit.Release();
}

}  // namespace kes
