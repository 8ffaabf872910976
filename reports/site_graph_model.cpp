/*
 * Turns a site's link graph into a drawing: positions, sizes, colours, edges and counts. Arrange
 * copies facts from the node list into entries, walks the skeleton links from the start node to
 * place children around their parents, sets trees it did not reach on an outer spiral, then sizes
 * and transforms the result. entries_, texts_ and nodes_ run parallel, and a node's IntIndex
 * serves as its position in them and in the edges. Base positions hold the layout without scale
 * and rotation; shown positions are derived from them, and posVersion_ grows when positions are
 * replaced or changed.
 */
#include "reports/site_graph_model.h"

#include <algorithm>
#include <cmath>

#include "foundation/lang_msg.h"
#include "foundation/number_format.h"
#include "foundation/text_helpers.h"
#include "model/link_graph.h"
#include "model/link_skeleton.h"
#include "model/uri_item.h"

namespace kes {

const std::uint32_t GraphNodeColors[kGraphColorCount] = {
    0xFFFA1C1C, 0xFF60B4FB, 0xFFA200FF, 0xFF808080, 0xFF006400, 0xFF7AB833, 0xFF83BD3F, 0xFF8DC44E,
    0xFF99CD5F, 0xFFA8D573, 0xFFB5DE86, 0xFFC2E799, 0xFFCFEFAA, 0xFFD9F5B8, 0xFFE2FBC5,
};

// An index outside the palette is clamped to its nearest end. Dimming replaces only the top byte,
// the alpha, so 0xFF60B4FB becomes 0x6660B4FB.
std::uint32_t GraphNodeColor(int colorIndex, bool dimmed) {
    const std::uint32_t c = GraphNodeColors[std::clamp(colorIndex, 0, kGraphColorCount - 1)];
    return dimmed ? (c & 0x00FFFFFFu) | 0x66000000u : c;
}

TGraphScheme GraphScheme(TLightMode mode) {
    return mode == lmLight ? TGraphScheme{0xFFFFFFFFu, 0xFF000000u} : TGraphScheme{0xFF1F2530u, 0xFFFFFFFFu};
}

const TLegendRowDef GraphLegendRows[5] = {
    {"nameLegend200", 5},  {"nameLegend404", 0},      {"nameLegendExt", 1},
    {"nameLegendHang", 3}, {"nameLegendRedirect", 2},
};

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}
int CeilInt(double v) {
    return static_cast<int>(std::ceil(v));
}

TGraphRect LegendRowRect(int j, double W, double H) {
    // The row spans the circle and its caption (caption at x 23, W wide).
    TGraphRect r;
    r.Left = 0;
    // With H 16, row 2 has its top at 25 + 32 = 57 and its bottom at 73.
    r.Top = RoundEven(25 + j * H);
    r.Right = RoundEven(23 + W);
    r.Bottom = RoundEven(r.Top + H);
    return r;
}

// ---- sizes ----

void TSiteGraphSizes::Build(TGraphMode mode, double minimum, double maximum, double diametrScale,
                            double outlineWidth) {
    const double range = maximum - minimum;
    const int span = 2 * RoundEven(diametrScale * 20);
    mode_ = mode;
    diameters_.clear();
    if (mode == grClassic) {
        // At least one slot, since both steps are divided by this number.
        slots_ = std::max(1, CeilInt(maximum));
        valueStep_ = range / slots_;
        diametrStep_ = double(span) / slots_;
        // The largest size comes first, so depth 0 gets the biggest circle. Scale 1, outline 1.5
        // and maximum 4 give a step of 10 and the diameters 53, 43, 33, 23, 13.
        for (int k = slots_; k >= 0; --k)
            diameters_.push_back(CeilInt((k + 1) * diametrStep_ + 2 * outlineWidth));
    } else {
        slots_ = 20;
        valueStep_ = range / 20;
        diametrStep_ = double(span) / 20;
        slots_ = 21;
        // Slot 0 is a middle size for nodes without a usable PageRank; the real scale starts at
        // slot 1. With scale 1 and outline 1.5, slot 0 is 23, slot 1 is 5 and slot 21 is 45.
        diameters_.push_back(RoundEven(diametrScale * 20 + 2 * outlineWidth));
        for (int i = 0; i <= 21; ++i)
            diameters_.push_back(RoundEven((i + 1) * diametrStep_ + 2 * outlineWidth));
    }
    maxD_ = diameters_.empty() ? 0 : *std::max_element(diameters_.begin(), diameters_.end());
}

// A depth outside the table, such as -1, takes slot 0.
int TSiteGraphSizes::IndexForDepth(int depth) const {
    return depth < 0 || depth >= Count() ? 0 : depth;
}

int TSiteGraphSizes::IndexForPR(double pr, double minimum) const {
    if (pr < 0 || valueStep_ <= 0) return 0;
    // The + 1 steps over the default slot. With minimum 0.2 and a value step of 0.1, a PageRank of
    // 0.7 lands in slot 6; a result outside the table falls back to slot 0.
    const int i = RoundEven((pr - minimum) / valueStep_) + 1;
    return i >= Count() || i < 0 ? 0 : i;
}

// ---- model ----

TSiteGraphModel::TSiteGraphModel() = default;

// Drops what was derived from the previous list, because nodes_ holds raw pointers to its nodes.
// The new list is only stored here; Arrange has to run before there are entries to draw.
void TSiteGraphModel::SetNodesList(TNodesList* list) {
    list_ = list;
    entries_.clear();
    texts_.clear();
    nodes_.clear();
    skeletonEdges_.clear();
    allEdges_.clear();
    allEdgesBuilt_ = false;
    childrenCache_.clear();
    ++posVersion_;
}

void TSiteGraphModel::DetachGraph() {
    SetNodesList(nullptr);
}

// An index out of range gives nullptr, and so does an entry that came from AssignEntries.
TNodeBasic* TSiteGraphModel::Node(int i) const {
    return i >= 0 && i < static_cast<int>(nodes_.size()) ? nodes_[static_cast<std::size_t>(i)] : nullptr;
}

int TSiteGraphModel::InitLinkLenFor(int nodeSpacing, int levelSpacing) {
    // Node spacing 4 and level spacing 15 give 2 * 30 * 2 = 120.
    return RoundEven((nodeSpacing / 4.0 + 1) * 30 * (levelSpacing / 15.0 + 1));
}

double TSiteGraphModel::OutlineWidthFor(double oldScale) {
    // A scale of 2 gives 1.6, and from 5 upwards the width stays at 4.
    return oldScale <= 1 ? 1.5 : std::min(oldScale * 0.8, 4.0);
}

void TSiteGraphModel::AddCode(int code) {
    // A linear search that keeps the codes in order of first appearance; StatsText sorts its own
    // copy.
    for (auto& c : codes_)
        if (c.Code == code) {
            ++c.Count;
            return;
        }
    codes_.push_back({code, 1});
}

void TSiteGraphModel::ComputeValueRange() {
    max_ = 0;
    min_ = 99999;
    if (GraphMode == grClassic) {
        for (const auto& e : entries_) max_ = std::max<double>(max_, e.Depth);
        min_ = 0;
        // A graph with only the start page has maximum depth 0; 1 keeps the range from being
        // empty.
        if (max_ == 0) max_ = 1;
    } else {
        // Negative PageRank values are left out of the range. When the values counted are all 0,
        // max_ becomes 0.1 so that it lies above min_.
        for (const auto& e : entries_)
            if (e.PR >= 0) {
                max_ = std::max<double>(max_, e.PR);
                min_ = std::min<double>(min_, e.PR);
            }
        if (max_ == 0) max_ = 0.1;
    }
}

void TSiteGraphModel::RebuildSizes() {
    ComputeValueRange();
    if (GraphMode == grPageRank && ValueRange() > 0) {
        sizes_.Build(grPageRank, min_, max_, DiametrScale(), outlineWidth_);
        return;
    }
    // Classic sizes, also when PageRank gives no spread to size by.
    double maxDepth = 0;
    // Depths are scanned again because in PageRank mode max_ holds a PageRank, not a depth.
    for (const auto& e : entries_) maxDepth = std::max<double>(maxDepth, e.Depth);
    if (maxDepth == 0) maxDepth = 1;
    sizes_.Build(grClassic, 0, maxDepth, DiametrScale(), outlineWidth_);
}

void TSiteGraphModel::UpdateDiameters() {
    const bool byPR = SizedByPR();
    for (auto& e : entries_) {
        // sizes_ and min_ must be current, so RebuildSizes has to run first. SizeDepth, not Depth,
        // picks the slot, which lets Arrange give a page a size that differs from its depth.
        const int idx = byPR ? sizes_.IndexForPR(e.PR, min_) : sizes_.IndexForDepth(e.SizeDepth);
        e.Diametr = sizes_.Empty() ? 0 : sizes_.Diameter(idx);
    }
}

void TSiteGraphModel::ApplyTransform() {
    const double rad = angle_ * M_PI / 180.0;
    const float c = static_cast<float>(std::cos(rad) * scale_);
    const float s = static_cast<float>(std::sin(rad) * scale_);
    // Shown positions are computed from the base each time, so repeated zooming and turning adds
    // up no rounding error. With scale 2 and angle 90, base (10, 0) is shown at (0, 20).
    for (auto& e : entries_) {
        e.X = e.BaseX * c - e.BaseY * s;
        e.Y = e.BaseX * s + e.BaseY * c;
    }
    ++posVersion_;
}

void TSiteGraphModel::SetTransform(double scale, double angle) {
    const bool scaleChanged = scale != scale_;
    // Must run before scale_ is assigned: the width follows the scale being left, so going from 2
    // to 3 gives 1.6.
    if (scaleChanged) outlineWidth_ = OutlineWidthFor(scale_);
    scale_ = scale;
    angle_ = angle;
    // A new angle alone leaves the sizes as they are and only moves the nodes.
    if (scaleChanged && HasData()) {
        RebuildSizes();
        UpdateDiameters();
    }
    ApplyTransform();
}

// Takes ready entries without a node list. The node pointers stay null, so AllEdges and
// SkeletonSubtree return nothing for them. Positions and diameters are used as passed in.
void TSiteGraphModel::AssignEntries(std::vector<TEntry> entries) {
    SetNodesList(nullptr);
    entries_ = std::move(entries);
    texts_.assign(entries_.size(), std::string());
    nodes_.assign(entries_.size(), nullptr);
    ++posVersion_;
}

void TSiteGraphModel::MoveEntry(int i, float dx, float dy) {
    auto& e = entries_[static_cast<std::size_t>(i)];
    // Shown = scale x rotation x base, so a shown move is the inverse rotation of it, unscaled.
    const double rad = angle_ * M_PI / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    // Base and shown positions change together, so the next ApplyTransform keeps the move. With
    // angle 90 and scale 2, a shown move of (0, 20) adds (10, 0) to the base. The index is not
    // checked, and scale_ must not be 0.
    e.BaseX += static_cast<float>((dx * c + dy * s) / scale_);
    e.BaseY += static_cast<float>((-dx * s + dy * c) / scale_);
    e.X += dx;
    e.Y += dy;
    ++posVersion_;
}

// Sets only the base position, relative to a parent that must already have its own. The shown
// position follows in ApplyTransform. From (0, 0), angle 90 and length 100 lead to (0, 100).
void TSiteGraphModel::Place(int parent, int child, double angleDeg, double length) {
    const auto& p = entries_[static_cast<std::size_t>(parent)];
    auto& t = entries_[static_cast<std::size_t>(child)];
    const float c = static_cast<float>(angleDeg);
    t.BaseX = p.BaseX + static_cast<float>(length * std::cos(c * static_cast<float>(M_PI) / 180.0f));
    t.BaseY = p.BaseY + static_cast<float>(length * std::sin(c * static_cast<float>(M_PI) / 180.0f));
}

namespace {

// Nodes that are not TNodeInternal count as having no children.
int SkeletonChildCount(const TNodeBasic* n) {
    auto* in = dynamic_cast<const TNodeInternal*>(n);
    return in ? in->OutSkeletonLinksCount() : 0;
}

}  // namespace

void TSiteGraphModel::Arrange() {
    calculated_ = external_ = internal_ = 0;
    codes_.clear();
    initLinkLen_ = InitLinkLenFor(NodeSpacing, LevelSpacing);
    skeletonEdges_.clear();
    allEdges_.clear();
    allEdgesBuilt_ = false;
    childrenCache_.clear();
    entries_.clear();
    texts_.clear();
    nodes_.clear();
    ++posVersion_;
    // Tested after the clearing above, so a missing or empty list leaves an empty model and not
    // the previous drawing.
    if (!list_ || list_->Count() == 0) return;
    TNodeBasic* root = GraphStartNode(*list_);

    const int n = list_->Count();
    entries_.resize(static_cast<std::size_t>(n));
    texts_.resize(static_cast<std::size_t>(n));
    nodes_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        TNodeBasic* node = list_->Items(i);
        // Link targets are found later through their IntIndex, so list position and IntIndex must
        // agree.
        nodes_[static_cast<std::size_t>(i)] = node;
        auto& e = entries_[static_cast<std::size_t>(i)];
        e.Depth = node->ClickDepth();
        e.ColorIndex = static_cast<std::uint8_t>(std::clamp(node->ColorIndex(), 0, kGraphColorCount - 1));
        if (node->IsExternal()) e.Flags |= gnExternal;
        if (node->IsRedirect()) e.Flags |= gnRedirect;
        const bool internalPage = dynamic_cast<TNodeInternal*>(node) != nullptr;
        if (internalPage) e.Flags |= gnInternal;
        // An internal page at depth -1 that nothing links to is sized like depth 3; with its own
        // depth it would fall into slot 0.
        e.SizeDepth = (internalPage && e.Depth == -1 && node->IsNoIncomingLinks()) ? 3 : e.Depth;
        // The page's stored PageRank (0 until computed), else what the calculator left on the node.
        float pr = node->PR;
        // A node without an HTML page, or whose page has no positive PageRank, keeps the value
        // from the node.
        if (const TURIHTML* h = node->HTMLPage(); h && h->PageRank > 0) pr = h->PageRank;
        e.PR = pr;
    }

    if (!root) {
        // The start page was deleted: one shallowest page left takes its place in the centre;
        // several start trees of their own around the centre, like any page left (below).
        int top = -1, tops = 0;
        for (int i = 0; i < n; ++i) {
            const auto& e = entries_[static_cast<std::size_t>(i)];
            if (e.Depth < 0 || e.Depth > ExpandToLevel || e.External()) continue;
            if (top < 0 || e.Depth < top) {
                top = e.Depth;
                tops = 0;
                root = nodes_[static_cast<std::size_t>(i)];
            }
            if (e.Depth == top) ++tops;
        }
        // Depths 3, 1, 1 end with top 1 and tops 2, so no root is chosen and these pages are
        // placed as loose trees further down.
        if (tops != 1) root = nullptr;
    }

    // Depth-first like the recursive walk, on an explicit stack: skeleton trees can be deep.
    struct Frame {
        // One parent whose children are being placed: idx is its entry, a the direction it was
        // reached from its own parent, step the gap between children in degrees. s and i are the
        // side and pair number of the next child, and link is the next link to read.
        std::int32_t idx;
        float a, step;
        int s, i, link;
    };
    std::vector<Frame> stack;
    // Enters a node: counts it; an internal node with skeleton children gets a frame, and a
    // redirect goes straight on to its target.
    auto enterNode = [&](int idx0, float a0, bool isRoot) {
        int idx = idx0;
        float a = isRoot ? -1.0f : a0;  // a redirect at the root bends from -1 like any angle
        while (true) {
            auto& e = entries_[static_cast<std::size_t>(idx)];
            TNodeBasic* node = nodes_[static_cast<std::size_t>(idx)];
            // Flags are set before a redirect is followed, so a ring of redirects stops here.
            if (e.Flags & (gnPlaced | gnSkipped)) return;
            if (e.Depth == -1 || e.Depth > ExpandToLevel) {
                // Unreached or too deep nodes get both flags, which keeps them out of the counts
                // and from being entered again.
                e.Flags |= gnPlaced | gnSkipped;
                return;
            }
            ++calculated_;
            if (e.External())
                ++external_;
            else
                ++internal_;
            // A node without a URI item is counted under code 0.
            AddCode(node->URIItem() ? node->URIItem()->Code : 0);
            if (e.Flags & gnInternal) {
                e.Flags |= gnPlaced;
                const int k = SkeletonChildCount(node);
                if (k <= 0) return;
                float step;
                // The root fans the full circle (told apart by a flag: a child may lie at -1).
                if (isRoot) {
                    step = k == 1 ? 15.0f : 360.0f / static_cast<float>(k);
                    a = 0;
                } else {
                    // A single child continues straight on, two or three lie 20 degrees apart, and
                    // more share a fan of 120 degrees, so 12 children are 10 degrees apart.
                    step = k == 1 ? 0.0f : k <= 3 ? 20.0f : 120.0f / static_cast<float>(k);
                }
                stack.push_back({idx, a, step, 1, 0, 0});
                return;
            }
            if (auto* r = dynamic_cast<TNodeRedirect*>(node)) {
                // The target is set 10 degrees off the incoming direction, so a chain of redirects
                // curves. The loop then goes on with the target as the current node, which needs
                // neither a frame nor recursion.
                const float c = a + 10;
                e.Flags |= gnPlaced;
                TNodeBasic* t = r->OutLink().LinkedNode();
                if (!t || t->IntIndex < 0 || t->IntIndex >= n) return;
                const int ti = t->IntIndex;
                // A target that already has a place keeps it, and no skeleton edge is added for
                // this redirect.
                if (entries_[static_cast<std::size_t>(ti)].Flags & gnPlaced) return;
                texts_[static_cast<std::size_t>(ti)] = t->DisplayText();
                Place(idx, ti, c, initLinkLen_);
                skeletonEdges_.push_back({idx, ti});
                idx = ti;
                a = c;
                isRoot = false;
                continue;
            }
            e.Flags |= gnPlaced;
            return;
        }
    };

    auto drain = [&] {
        while (!stack.empty()) {
            Frame& f = stack.back();
            auto* in = static_cast<TNodeInternal*>(nodes_[static_cast<std::size_t>(f.idx)]);
            const TNodeLinksList& links = in->OutLinks();
            if (f.link >= links.Count()) {
                stack.pop_back();
                continue;
            }
            const TNodeLinkRec& l = links[f.link++];
            // Links outside the skeleton are passed over before the angle moves on, so slots match
            // the child count that step was made from.
            if (!l.GetIsSkeleton()) continue;
            // Children alternate between the two sides of the parent's direction. For a root with
            // 4 children, a is 0 and step is 90, and the angles come out as 45, -45, 135, -135.
            const float c = f.a + f.step / 2 + static_cast<float>(f.s) * f.step * static_cast<float>(f.i);
            f.s = -f.s;
            // The pair counter moves on for every slot, also one whose target is gone or already
            // placed, so no two children share an angle.
            const bool placedWithMinus = f.s > 0;
            if (f.s < 0) ++f.i;
            TNodeBasic* t = l.LinkedNode();
            if (!t || t->IntIndex < 0 || t->IntIndex >= n) continue;
            const int ti = t->IntIndex;
            auto& te = entries_[static_cast<std::size_t>(ti)];
            if (te.Flags & (gnPlaced | gnSkipped)) continue;
            te.Flags |= gnIncSkeleton;
            texts_[static_cast<std::size_t>(ti)] = t->DisplayText();
            const int m = SkeletonChildCount(t);
            double len = m < 2 ? initLinkLen_ : initLinkLen_ + RoundEven(initLinkLen_ * std::log2(double(m)));
            // Nodes with more children stand further out: with a base length of 120, 8 children
            // give 120 + 360 = 480. Above 10 children those on the minus side go twice as far,
            // which staggers big fans lying side by side.
            if (m > 10 && placedWithMinus) len *= 2;
            const int parent = f.idx;
            Place(parent, ti, c, len);
            skeletonEdges_.push_back({parent, ti});
            enterNode(ti, c, false);  // may push a frame: f is not used after this
        }
    };
    if (root) {
        // The root gets no Place call and keeps the base position of a new entry.
        const int rootIdx = root->IntIndex;
        texts_[static_cast<std::size_t>(rootIdx)] = root->DisplayText();
        enterNode(rootIdx, -1, true);
        drain();
    }

    // Pages the start page's tree does not reach (nobody links to them any more from it) are
    // drawn too, each tree of them on its own ray, on a spiral around the start page's tree (or
    // around the centre without one): the shallowest first, so a page that hangs below another
    // is drawn in that one's tree.
    std::vector<std::int32_t> loose;
    for (int i = 0; i < n; ++i) {
        const auto& e = entries_[static_cast<std::size_t>(i)];
        if (!(e.Flags & (gnPlaced | gnSkipped)) && e.Depth >= 0 && e.Depth <= ExpandToLevel)
            loose.push_back(i);
    }
    if (!loose.empty()) {
        // The stable sort keeps list order among pages of equal depth, so the same list gives the
        // same layout.
        std::stable_sort(loose.begin(), loose.end(), [&](std::int32_t a, std::int32_t b) {
            return entries_[static_cast<std::size_t>(a)].Depth < entries_[static_cast<std::size_t>(b)].Depth;
        });
        // The distance of the outermost placed node from the centre. The spiral starts beyond it.
        double reach = 0;
        for (const auto& e : entries_)
            if (e.Placed()) reach = std::max(reach, std::hypot(double(e.BaseX), double(e.BaseY)));
        int k = 0;
        for (const std::int32_t i : loose) {
            auto& e = entries_[static_cast<std::size_t>(i)];
            // An earlier loose tree may have taken this page in meanwhile. Such a page uses up no
            // place on the spiral, because k has not moved yet.
            if (e.Flags & (gnPlaced | gnSkipped)) continue;
            const double angle = std::fmod(137.508 * k, 360.0);
            // With reach 500 and link length 120, k = 0 lies at 740, k = 1 at 860 and k = 4 at
            // 980. The square root slows the growth, so many small trees do not drift far out.
            const double radius = reach + 2.0 * initLinkLen_ + initLinkLen_ * std::sqrt(double(k));
            ++k;
            e.BaseX = static_cast<float>(radius * std::cos(angle * M_PI / 180.0));
            e.BaseY = static_cast<float>(radius * std::sin(angle * M_PI / 180.0));
            texts_[static_cast<std::size_t>(i)] = nodes_[static_cast<std::size_t>(i)]->DisplayText();
            // Entered as a non-root with its own ray as direction, so its children fan outwards,
            // away from the centre.
            enterNode(i, static_cast<float>(angle), false);
            drain();
        }
    }

    // Edges only between nodes that are shown.
    std::erase_if(skeletonEdges_, [&](const TGraphEdge& g) {
        // An edge is recorded before its target is entered, and entering may then mark the target
        // as skipped because of its depth.
        return !entries_[static_cast<std::size_t>(g.From)].Shown() ||
               !entries_[static_cast<std::size_t>(g.To)].Shown();
    });

    // The order matters: diameters are read from the size table, and the transform comes last to
    // turn the finished base positions into shown ones.
    RebuildSizes();
    UpdateDiameters();
    ApplyTransform();
}

const std::vector<TGraphEdge>& TSiteGraphModel::AllEdges() {
    // Built on first request and kept until Arrange or SetNodesList clears it. Unlike the skeleton
    // edges it covers all links between shown nodes, so a repeated link gives a repeated edge.
    if (allEdgesBuilt_) return allEdges_;
    allEdgesBuilt_ = true;
    allEdges_.clear();
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        const auto& e = entries_[static_cast<std::size_t>(i)];
        if (!e.Shown()) continue;
        TNodeBasic* node = nodes_[static_cast<std::size_t>(i)];
        auto add = [&](TNodeBasic* t) {
            if (!t || t->IntIndex < 0 || t->IntIndex >= n ||
                !entries_[static_cast<std::size_t>(t->IntIndex)].Shown())
                return;
            allEdges_.push_back({i, t->IntIndex});
        };
        if (auto* in = dynamic_cast<TNodeInternal*>(node)) {
            for (const auto& l : in->OutLinks()) add(l.LinkedNode());
        } else if (auto* r = dynamic_cast<TNodeRedirect*>(node)) {
            add(r->OutLink().LinkedNode());
        }
    }
    return allEdges_;
}

// Collects the entries reachable over skeleton links, without the start itself, which is marked
// before the walk. Redirects and other nodes are listed but not followed. The visit marks are
// shared with ChildrenURLs, so calls on one model must not overlap.
std::vector<std::int32_t> TSiteGraphModel::SkeletonSubtree(int index) const {
    std::vector<std::int32_t> out;
    TNodeBasic* start = Node(index);
    if (!start || !dynamic_cast<TNodeInternal*>(start)) return out;
    const int n = Count();
    if (visitMark_.size() != static_cast<std::size_t>(n)) {
        visitMark_.assign(static_cast<std::size_t>(n), 0);
        visitEpoch_ = 0;
    }
    // A new number for each walk makes old marks invalid without clearing the vector. When the
    // counter wraps to 0, old marks could match again, so they are wiped and counting restarts at
    // 1.
    if (++visitEpoch_ == 0) {
        std::fill(visitMark_.begin(), visitMark_.end(), 0);
        visitEpoch_ = 1;
    }
    visitMark_[static_cast<std::size_t>(index)] = visitEpoch_;
    std::vector<TNodeInternal*> stack{static_cast<TNodeInternal*>(start)};
    while (!stack.empty()) {
        TNodeInternal* cur = stack.back();
        stack.pop_back();
        for (const auto& l : cur->OutLinks()) {
            if (!l.GetIsSkeleton()) continue;
            TNodeBasic* t = l.LinkedNode();
            if (!t || t->IntIndex < 0 || t->IntIndex >= n) continue;
            auto& mark = visitMark_[static_cast<std::size_t>(t->IntIndex)];
            if (mark == visitEpoch_) continue;
            mark = visitEpoch_;
            out.push_back(t->IntIndex);
            if (auto* ti = dynamic_cast<TNodeInternal*>(t)) stack.push_back(ti);
        }
    }
    return out;
}

int TSiteGraphModel::ChildrenURLs(int index) {
    const int n = Count();
    if (index < 0 || index >= n) return 0;
    if (childrenCache_.size() != static_cast<std::size_t>(n))
        childrenCache_.assign(static_cast<std::size_t>(n), -1);
    auto& cached = childrenCache_[static_cast<std::size_t>(index)];
    // -1 means not counted yet. A stored count stays valid until Arrange or SetNodesList clears
    // the cache.
    if (cached >= 0) return cached;
    auto* start = dynamic_cast<TNodeInternal*>(Node(index));
    if (!start) return cached = 0;
    if (visitMark_.size() != static_cast<std::size_t>(n)) {
        visitMark_.assign(static_cast<std::size_t>(n), 0);
        visitEpoch_ = 0;
    }
    if (++visitEpoch_ == 0) {
        std::fill(visitMark_.begin(), visitMark_.end(), 0);
        visitEpoch_ = 1;
    }
    // Pages of growing click depth below the node, each once.
    int count = 0;
    std::vector<TNodeInternal*> stack{start};
    while (!stack.empty()) {
        TNodeInternal* cur = stack.back();
        stack.pop_back();
        auto& mark = visitMark_[static_cast<std::size_t>(cur->IntIndex)];
        const bool seen = mark == visitEpoch_;
        mark = visitEpoch_;
        if (seen) continue;
        for (const auto& l : cur->OutLinks()) {
            if (!l.GetIsSkeleton()) continue;
            auto* t = dynamic_cast<TNodeInternal*>(l.LinkedNode());
            // Click depth rises with every step taken, so links that lead back up or sideways
            // cannot send the walk round in a circle.
            if (t && t->ClickDepth() > cur->ClickDepth() && t->IntIndex >= 0 && t->IntIndex < n) {
                ++count;
                stack.push_back(t);
            }
        }
    }
    return cached = count;
}

std::string TSiteGraphModel::StatsText() const {
    // Sorting a copy leaves the member untouched in this const method. The numbers are those of
    // the last Arrange, and three pages with code 404 give a bullet line ending in "404: 3".
    auto codes = codes_;
    std::stable_sort(codes.begin(), codes.end(),
                     [](const auto& a, const auto& b) { return a.Code < b.Code; });
    std::string t;
    t += GetLangMsgColonSpace("nameNodes") + FormatCount(calculated_) + "\n";
    t += GetLangMsgColonSpace("InternalLinks") + FormatCount(internal_) + "\n";
    t += GetLangMsgColonSpace("ExternalLinks") + FormatCount(external_) + "\n\n";
    t += GetLangMsgColonSpace("Response code") + "\n";
    for (const auto& c : codes) t += "\u2022  " + std::to_string(c.Code) + ": " + FormatCount(c.Count) + "\n";
    return t;
}

}  // namespace kes
