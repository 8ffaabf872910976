/*
 * Turns mouse input, client size and display switches into state for a site graph picture, leaving
 * the drawing to whoever reads the dirty flags. Screen positions are measured from the client
 * centre plus a pan offset, while node positions, scale and angle live in the model. A press picks
 * a node and lists its subtree, moves shift that group or the whole picture, and the release marks
 * the layers for rendering. Replacing or laying out the graph first drops the selection and
 * afterwards resizes the per-entry flags.
 */
#include "reports/site_graph_view.h"

#include <algorithm>

namespace kes {

bool GraphLabelShown(bool showText, int depth, int textDisplayDepth, double scale) {
    if (!showText || depth > textDisplayDepth) return false;
    return scale >= 0.7 || depth == 0 || depth == 1;
}

TGraphBox GraphLabelBox(double x, double y, double w, double h, double scale, bool& cut) {
    const double limit = scale * 100;
    // A text exactly as wide as the limit already counts as cut. At scale 0.5 the limit is 50, so
    // a text 80 wide at x 200 gets a box from 175 to 225.
    cut = w >= limit;
    if (!cut) return {x - w / 2, y - h / 2, w, h};
    return {x - limit / 2, y - h / 2, limit, h};
}

TGraphBox GraphHintBox(double cx, double cy, int diameter, double textW, double textH, int clientW,
                       int clientH) {
    const int half = (clientW - 20) / 2;
    TGraphBox b;
    b.W = textW > half ? half : RoundEven(textW) + 15;
    b.H = textH + 18;
    b.X = cx + diameter / 1.2;
    b.Y = cy + diameter / 1.2;
    if (b.X + b.W > clientW) b.X = clientW - b.W;
    if (b.Y + textH + 20 > clientH) b.Y = clientH - textH - 10;
    return b;
}

TSiteGraphView::TSiteGraphView() = default;

// Leaves the legend filter and the pan offset alone. The flags get the count the model has now, so
// callers that change the graph follow up with LaidOut to size them again.
void TSiteGraphView::ResetSelection() {
    mode_ = sgmAll;
    active_ = clicked_ = -1;
    moving_.clear();
    inMoving_.assign(static_cast<std::size_t>(model_.Count()), 0);
    hintShown_ = false;
    pressed_ = false;
    shiftX_ = shiftY_ = 0;
}

void TSiteGraphView::LaidOut() {
    inMoving_.assign(static_cast<std::size_t>(model_.Count()), 0);
    hits_.Invalidate();
    MarkAllDirty();
}

void TSiteGraphView::SetNodesList(TNodesList* list) {
    ResetSelection();
    model_.SetNodesList(list);
    model_.SetTransform(1, 0);
    model_.Arrange();
    offX_ = offY_ = 0;
    LaidOut();
}

void TSiteGraphView::DetachGraph() {
    ResetSelection();
    model_.DetachGraph();
    LaidOut();
}

void TSiteGraphView::AttachRebuiltGraph(TNodesList* list) {
    ResetSelection();
    model_.SetNodesList(list);
    model_.Arrange();
    LaidOut();
}

void TSiteGraphView::Rearrange() {
    ResetSelection();
    model_.Arrange();
    LaidOut();
}

void TSiteGraphView::SetGraphMode(TGraphMode mode) {
    if (model_.GraphMode == mode) return;
    model_.GraphMode = mode;
    Rearrange();
}

void TSiteGraphView::SetClientSize(int w, int h) {
    if (w == w_ && h == h_) return;
    w_ = w;
    h_ = h;
    legendLeft_ = w_ - legendW_ - 5;
    legendTop_ = 5;
    MarkAllDirty();
}

void TSiteGraphView::SetLegendGeometry(int width, int height, const std::vector<TGraphRect>& rows) {
    legendW_ = width;
    legendH_ = height;
    legendRows_ = rows;
    legendLeft_ = w_ - legendW_ - 5;
    legendTop_ = 5;
}

bool TSiteGraphView::OverLegend(int x, int y) const {
    return showLegend_ && legendW_ > 0 && x >= legendLeft_ && x <= legendLeft_ + legendW_ &&
           y >= legendTop_ && y <= legendTop_ + legendH_;
}

bool TSiteGraphView::PassesFilter(int colorIndex) const {
    if (filter_ < 0) return true;
    if (filter_ == 5) return colorIndex >= 5;
    return colorIndex == filter_;
}

// With a selection the external switch is ignored, so external nodes can show even when it is off;
// the colour filter still applies.
bool TSiteGraphView::NodeDrawn(int i) const {
    const auto& e = model_.Entry(i);
    if (!e.Shown() || !PassesFilter(e.ColorIndex)) return false;
    return mode_ == sgmSelected || showExt_ || !e.External();
}

void TSiteGraphView::EnsureHitIndex() {
    if (hits_.Built() && hitsVersion_ == model_.PositionsVersion()) return;
    hits_.Build(model_);
    hitsVersion_ = model_.PositionsVersion();
}

int TSiteGraphView::NodeIndexAt(int x, int y) {
    if (!model_.HasData()) return -1;
    EnsureHitIndex();
    // Client to graph coordinates: in a client 800 wide panned by 50, x 500 becomes 500 - 400 - 50
    // = 50. The lambda tests visibility at lookup time, so filter and switch changes need no new
    // index.
    const double gx = x - w_ / 2 - offX_, gy = y - h_ / 2 - offY_;
    return hits_.NodeIndexAt(model_, gx, gy, [this](int i) { return NodeDrawn(i); });
}

void TSiteGraphView::RebuildMovingList() {
    for (int i : moving_) inMoving_[static_cast<std::size_t>(i)] = 0;
    moving_.clear();
    if (active_ < 0) return;
    moving_ = model_.SkeletonSubtree(active_);
    if (inMoving_.size() != static_cast<std::size_t>(model_.Count()))
        inMoving_.assign(static_cast<std::size_t>(model_.Count()), 0);
    for (int i : moving_) inMoving_[static_cast<std::size_t>(i)] = 1;
}

void TSiteGraphView::SelectNode(int index) {
    if (index < 0 || index >= model_.Count()) return;
    mode_ = sgmSelected;
    active_ = index;
    RebuildMovingList();
    NodesDirty = LinksDirty = RepaintNeeded = true;
}

void TSiteGraphView::EndSelection() {
    mode_ = sgmAll;
    for (int i : moving_) inMoving_[static_cast<std::size_t>(i)] = 0;
    moving_.clear();
    active_ = -1;
    NodesDirty = LinksDirty = RepaintNeeded = true;
}

void TSiteGraphView::MouseDown(TGraphButton b, int x, int y) {
    if (hintShown_) {
        hintShown_ = false;
        RepaintNeeded = true;
    }
    if (b == TGraphButton::Right) {
        PopupRequested = true;
        PopupX = x;
        PopupY = y;
        return;
    }
    if (b != TGraphButton::Left) return;
    // Set before the legend test, because MouseUp accepts a legend click only when a press came
    // before it.
    pressed_ = true;
    clickX_ = x;
    clickY_ = y;
    // The legend box lies over the picture: a press on it is for the legend.
    if (OverLegend(x, y)) return;
    // A press on empty space ends the selection, so the drag that follows pans. A press on the
    // active node keeps it without rebuilding the list, which MouseUp has emptied, so a second
    // drag moves that node without its subtree.
    if (mode_ == sgmSelected) {
        const int n = NodeIndexAt(x, y);
        clicked_ = n;
        if (n < 0)
            EndSelection();
        else if (n != active_)
            SelectNode(n);  // with its own subtree
    } else if (filter_ < 0) {
        const int n = NodeIndexAt(x, y);
        clicked_ = n;
        if (n >= 0) SelectNode(n);
    }
}

void TSiteGraphView::MouseMove(int x, int y, bool leftHeld) {
    if (leftHeld && pressed_) {
        const int dx = x - clickX_, dy = y - clickY_;
        clickX_ = x;
        clickY_ = y;
        if (dx == 0 && dy == 0) return;
        if (mode_ == sgmAll) {
            offX_ += dx;
            offY_ += dy;
            // Counts the part of the pan that the cached layers do not have yet; only a repaint is
            // asked for, so they are not rendered on each move.
            shiftX_ += dx;
            shiftY_ += dy;
            Cursor = TGraphCursor::HandPoint;
            RepaintNeeded = true;
        } else if (active_ >= 0 && active_ == clicked_) {
            model_.MoveEntry(active_, static_cast<float>(dx), static_cast<float>(dy));
            for (int i : moving_) model_.MoveEntry(i, static_cast<float>(dx), static_cast<float>(dy));
            Cursor = TGraphCursor::HandPoint;
            RepaintNeeded = true;
        }
        return;
    }
    if (hintShown_) {
        hintShown_ = false;
        RepaintNeeded = true;
    }
    Cursor = OverLegend(x, y) ? TGraphCursor::HandPoint : TGraphCursor::Default;
}

void TSiteGraphView::CenterOn(int i) {
    if (i < 0 || i >= model_.Count()) return;
    const auto& e = model_.Entry(i);
    // An entry at (120, -40) needs the offset (-120, 40) to land on the client centre. The layers
    // are rendered at that offset, so no shift is left over.
    offX_ = -RoundEven(e.X);
    offY_ = -RoundEven(e.Y);
    shiftX_ = shiftY_ = 0;
    NodesDirty = LinksDirty = RepaintNeeded = true;
}

// The shift is zeroed as the layers are marked, since layers rendered at the current offset must
// not be shifted again.
void TSiteGraphView::SettlePan() {
    if (shiftX_ == 0 && shiftY_ == 0) return;
    shiftX_ = shiftY_ = 0;
    NodesDirty = LinksDirty = RepaintNeeded = true;
}

void TSiteGraphView::MouseUp(TGraphButton b, int x, int y) {
    Cursor = TGraphCursor::Default;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (b != TGraphButton::Left) return;
    SettlePan();
    // With a node selected the release ends here, so legend clicks change the filter only when
    // nothing is selected.
    if (active_ >= 0) {
        // The moved nodes go back into the nodes layer now that they stop moving live.
        NodesDirty = LinksDirty = RepaintNeeded = true;
        for (int i : moving_) inMoving_[static_cast<std::size_t>(i)] = 0;
        moving_.clear();
        return;
    }
    if (!wasPressed || !OverLegend(x, y)) return;
    const int px = x - legendLeft_, py = y - legendTop_ - 2;
    // Rows are matched by position with GraphLegendRows, five at most. A click in the legend but
    // outside these rows falls through and clears the filter.
    for (std::size_t j = 0; j < legendRows_.size() && j < 5; ++j)
        if (legendRows_[j].Contains(px, py)) {
            filter_ = GraphLegendRows[j].ColorIndex;
            LegendDirty = NodesDirty = LinksDirty = RepaintNeeded = true;
            return;
        }
    if (filter_ != -1) {
        filter_ = -1;
        LegendDirty = NodesDirty = LinksDirty = RepaintNeeded = true;
    }
}

int TSiteGraphView::ShowHintAt(int x, int y) {
    if (hintShown_ || pressed_) return -1;
    const int n = NodeIndexAt(x, y);
    clicked_ = n;
    if (n < 0) return -1;
    hintShown_ = true;
    RepaintNeeded = true;
    return n;
}

bool TSiteGraphView::SetScale(double s) {
    // Written as a negated range so that NaN, which fails each comparison, is refused too.
    if (!(s > kGraphMinScale && s <= kGraphMaxScale)) return false;
    model_.SetTransform(s, model_.Angle());
    NodesDirty = LinksDirty = RepaintNeeded = true;
    return true;
}

// Two straight pieces meet at 50: scale 0.05 maps to 0, 1 to 50 and 11 to 100.
double TSiteGraphView::ScalePercent() const {
    const double s = Scale();
    if (s < 1) return (s - 0.05) / 0.019;
    if (s > 1) return (s - 1) / 0.2 + 50;
    return 50;
}

// The inverse of ScalePercent: 25 gives 0.525 and 75 gives 6. At 0 the result is the excluded
// minimum, so SetScale refuses it and the scale stays.
void TSiteGraphView::SetScalePercent(double p) {
    if (p < 50)
        SetScale(p * 0.019 + 0.05);
    else if (p > 50)
        SetScale((p - 50) * 0.2 + 1);
    else
        SetScale(1);
}

void TSiteGraphView::ZoomCenter() {
    offX_ = offY_ = 0;
    shiftX_ = shiftY_ = 0;
    SetScale(1);
    NodesDirty = LinksDirty = RepaintNeeded = true;
}

bool TSiteGraphView::SetAngle(double a) {
    if (!(a >= 0 && a <= 359)) return false;
    model_.SetTransform(model_.Scale(), a);
    NodesDirty = LinksDirty = RepaintNeeded = true;
    return true;
}

// Labels mark the nodes layer only, arrows and the all-links switch the links layer only, while
// the external switch marks both.
void TSiteGraphView::SetShowText(bool v) {
    if (v == showText_) return;
    showText_ = v;
    NodesDirty = RepaintNeeded = true;
}

void TSiteGraphView::SetShowExtLinks(bool v) {
    if (v == showExt_) return;
    showExt_ = v;
    NodesDirty = LinksDirty = RepaintNeeded = true;
}

void TSiteGraphView::SetShowArrows(bool v) {
    if (v == showArrows_) return;
    showArrows_ = v;
    LinksDirty = RepaintNeeded = true;
}

void TSiteGraphView::SetShowAllLinks(bool v) {
    if (v == showAll_) return;
    showAll_ = v;
    LinksDirty = RepaintNeeded = true;
}

void TSiteGraphView::SetShowLegend(bool v) {
    if (v == showLegend_) return;
    showLegend_ = v;
    RepaintNeeded = true;
}

}  // namespace kes
