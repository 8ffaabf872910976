#pragma once
// What the user does on the site graph, as a state machine without Qt: selecting a node and its
// subtree, dragging it, panning, the legend filter, the node information box, scale, rotation
// and the display switches. The widget feeds it mouse events and client sizes, then redraws
// what the dirty flags name (layers at most once per frame).
//
// Selection is kept as entry indexes, never as node pointers, and is dropped whenever the graph
// is set or laid out again, so a rebuilt graph never leaves it pointing at freed nodes.
#include <cstdint>
#include <vector>

#include "reports/site_graph_hit_index.h"
#include "reports/site_graph_model.h"

namespace kes {

enum class TGraphButton : std::uint8_t { Left, Right, Middle };
enum class TGraphCursor : std::uint8_t { Default, HandPoint };

inline constexpr double kGraphMinScale = 0.05;  // excluded
inline constexpr double kGraphMaxScale = 11;    // included

// Where the text boxes of the picture go.
struct TGraphBox {
    double X = 0, Y = 0, W = 0, H = 0;
};
// A node's label is drawn when labels are on, its depth is within the label depth, and the
// picture is not too small for it (below scale 0.7 only depths 0 and 1 are labelled).
bool GraphLabelShown(bool showText, int depth, int textDisplayDepth, double scale);
// The label of a node centred at (x, y), text w x h: centred when narrower than the width
// limit (scale x 100), else a box of the limit's width centred on the node (the text is cut).
TGraphBox GraphLabelBox(double x, double y, double w, double h, double scale, bool& cut);
// The node information box for a text of textW x textH at a node's client centre: below and
// right of the node, kept inside the client area; the width is at most half the client's.
TGraphBox GraphHintBox(double cx, double cy, int diameter, double textW, double textH, int clientW,
                       int clientH);

class TSiteGraphView {
public:
    TSiteGraphView();

    TSiteGraphModel& Model() { return model_; }
    const TSiteGraphModel& Model() const { return model_; }

    // A new graph (nullptr: none): selection dropped, laid out, pan and scale reset.
    void SetNodesList(TNodesList* list);
    // Drop every reference into the graph before it is rebuilt.
    void DetachGraph();
    // The rebuilt graph: laid out afresh, keeping scale, rotation and pan.
    void AttachRebuiltGraph(TNodesList* list);
    // Lay the graph out again (settings changed); the selection is dropped.
    void Rearrange();
    void SetGraphMode(TGraphMode mode);

    void SetClientSize(int w, int h);
    int ClientWidth() const { return w_; }
    int ClientHeight() const { return h_; }
    // The legend box as the renderer measured it; rows relative to the box.
    void SetLegendGeometry(int width, int height, const std::vector<TGraphRect>& rows);
    int LegendLeft() const { return legendLeft_; }
    int LegendTop() const { return legendTop_; }
    bool OverLegend(int x, int y) const;

    // Mouse, in client pixels.
    void MouseDown(TGraphButton b, int x, int y);
    void MouseMove(int x, int y, bool leftHeld);
    void MouseUp(TGraphButton b, int x, int y);
    // The hint is due at (x, y): returns the node whose box is now shown, or -1.
    int ShowHintAt(int x, int y);
    bool HintShown() const { return hintShown_; }
    int HintNode() const { return hintShown_ ? clicked_ : -1; }

    // The node under a client point (only nodes that are drawn), or -1.
    int NodeIndexAt(int x, int y);
    void SelectNode(int index);
    TSiteGraphMode Mode() const { return mode_; }
    int ActiveNode() const { return active_; }
    int ClickedNode() const { return clicked_; }
    const std::vector<std::int32_t>& MovingList() const { return moving_; }
    bool InMovingList(int i) const {
        return i >= 0 && i < static_cast<int>(inMoving_.size()) && inMoving_[i];
    }
    bool Dragging() const { return pressed_; }

    int ColorFilter() const { return filter_; }
    // The legend filter's rule: row 5 stands for every click-depth colour from depth 1 on.
    bool PassesFilter(int colorIndex) const;
    // Entry i is drawn in the current mode (shown, passes the filter, external when allowed).
    bool NodeDrawn(int i) const;

    // Scale: 0.05 < s <= 11, else ignored (false).
    bool SetScale(double s);
    double Scale() const { return model_.Scale(); }
    double ScalePercent() const;
    void SetScalePercent(double p);
    void ZoomIn() { SetScale(Scale() * 1.2); }
    void ZoomOut() { SetScale(Scale() * 0.8); }
    void ZoomCenter();
    // Angle: 0 to 359, else ignored (false).
    bool SetAngle(double a);
    double Angle() const { return model_.Angle(); }

    bool ShowText() const { return showText_; }
    bool ShowExtLinks() const { return showExt_; }
    bool ShowArrows() const { return showArrows_; }
    bool ShowAllLinks() const { return showAll_; }
    bool ShowLegend() const { return showLegend_; }
    void SetShowText(bool v);
    void SetShowExtLinks(bool v);
    void SetShowArrows(bool v);
    void SetShowAllLinks(bool v);
    void SetShowLegend(bool v);

    // Pan offset of the picture, and how far the cached layers lag behind it while a pan drag
    // runs (the widget shifts them by that instead of rendering them again).
    int OffsetX() const { return offX_; }
    int OffsetY() const { return offY_; }
    int LayerShiftX() const { return shiftX_; }
    int LayerShiftY() const { return shiftY_; }
    // Pans so that entry i is at the centre of the client area.
    void CenterOn(int i);
    // Render the layers at the current offset (a pan pause or its end).
    void SettlePan();

    // What the renderer has to do; cleared by the renderer.
    bool NodesDirty = true, LinksDirty = true, LegendDirty = true, StatsDirty = true, RepaintNeeded = true;
    void MarkAllDirty() { NodesDirty = LinksDirty = LegendDirty = StatsDirty = RepaintNeeded = true; }
    TGraphCursor Cursor = TGraphCursor::Default;
    bool PopupRequested = false;
    int PopupX = 0, PopupY = 0;

private:
    void ResetSelection();
    void EndSelection();
    void LaidOut();
    void RebuildMovingList();
    void EnsureHitIndex();

    TSiteGraphModel model_;
    TSiteGraphHitIndex hits_;
    std::uint64_t hitsVersion_ = ~0ull;
    int w_ = 0, h_ = 0;
    int legendW_ = 0, legendH_ = 0, legendLeft_ = 0, legendTop_ = 5;
    std::vector<TGraphRect> legendRows_;
    TSiteGraphMode mode_ = sgmAll;
    int active_ = -1, clicked_ = -1;
    std::vector<std::int32_t> moving_;
    std::vector<char> inMoving_;
    bool pressed_ = false;
    int clickX_ = 0, clickY_ = 0;
    int offX_ = 0, offY_ = 0, shiftX_ = 0, shiftY_ = 0;
    int filter_ = -1;
    bool hintShown_ = false;
    bool showText_ = false, showExt_ = true, showArrows_ = true, showAll_ = false, showLegend_ = true;
};

}  // namespace kes
