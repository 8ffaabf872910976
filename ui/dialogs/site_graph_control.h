#pragma once
// The site graph widget: draws what TSiteGraphView holds and feeds it the mouse.
//
// Drawing: links and nodes are rendered into two transparent layers only when their content
// changed (at most once per paint), and only for what lies in the view; while the picture is
// panned the layers are shifted, and rendered again when the pan pauses or ends. Circles are
// drawn once per colour and size and copied; label widths are measured once per layout.
#include <QImage>
#include <QLineF>
#include <QWidget>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "reports/site_graph_view.h"

class QMenu;
class QTimer;
class QPainter;

namespace kes {

class TNodeBasic;
class TNodesList;

class TSiteGraphControl : public QWidget {
    Q_OBJECT
public:
    explicit TSiteGraphControl(QWidget* parent = nullptr);
    ~TSiteGraphControl() override;

    TSiteGraphView& View() { return view_; }

    // The graph (not owned); builds the picture. nullptr shows nothing.
    void SetNodesList(TNodesList* list);
    // Before the graph is rebuilt: drop every reference into it.
    void DetachGraph();
    // The rebuilt graph, laid out again at the current scale, rotation and pan.
    void AttachRebuiltGraph(TNodesList* list);

    TGraphMode GraphMode() const { return view_.Model().GraphMode; }
    void SetGraphMode(TGraphMode mode);
    void SetLevelSpacing(int v) { view_.Model().LevelSpacing = v; }
    void SetNodeSpacing(int v) { view_.Model().NodeSpacing = v; }
    void SetTextDisplayDepth(int v);
    void SetExpandToLevel(int v) { view_.Model().ExpandToLevel = v; }
    // Lays the graph out again with the current settings.
    void InitialArrangeNodes();
    void FullRepaint();

    void SelectNode(TNodeBasic* node);
    // Pans the node to the centre of the view.
    void CenterOnNode(TNodeBasic* node);
    // A search found the node: selected, centred, ringed and labelled with its address until
    // another node is chosen.
    void MarkFound(TNodeBasic* node);
    int FoundNode() const { return found_ >= 0 && found_ == view_.ActiveNode() ? found_ : -1; }
    void ZoomIn();
    void ZoomOut();
    void ZoomCenter();
    double Scale() const { return view_.Scale(); }
    void SetScale(double s);
    double ScalePercent() const { return view_.ScalePercent(); }
    void SetScalePercent(double p);
    double Angle() const { return view_.Angle(); }
    void SetAngle(double a);

    TLightMode LightMode() const { return lightMode_; }
    void SetLightMode(TLightMode m);
    void SetShowText(bool v);
    void SetShowExtLinks(bool v);
    void SetShowArrows(bool v);
    void SetShowAllLinks(bool v);
    void SetShowLegend(bool v);

    void SetPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* PopupMenu() const { return popup_; }

    // The picture as shown (boxes included) as a 16-bit RGB PNG. Throws std::runtime_error when
    // the file cannot be written; an existing file is replaced only by a complete one.
    void SaveAsPNG(const QString& path);

    // The text of the node information box for an entry.
    QString NodeHintText(int index);
    // How many times each layer was rendered (for tests and benchmarks).
    int NodesRenders() const { return nodesRenders_; }
    int LinksRenders() const { return linksRenders_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool event(QEvent* e) override;

private:
    void AfterInput();
    void LaidOut();
    void RenderNodesLayer();
    void RenderLinksLayer();
    void RenderLegend();
    void RenderStats();
    void DrawNode(QPainter& p, int index, bool dimmed);
    void DrawLabel(QPainter& p, int index);
    // Links are collected, then drawn together in one colour.
    void DrawLink(QPainter& p, int from, int to);
    void FlushLinks(QPainter& p, std::uint32_t color);
    void DrawSelection(QPainter& p);
    void DrawFound(QPainter& p);
    void DrawHint(QPainter& p);
    const QImage& Circle(int colorIndex, bool dimmed, int d);
    double ArrowSize() const;
    bool InView(double x, double y, double r) const;

    TSiteGraphView view_;
    TLightMode lightMode_ = lmDark;
    QImage nodesLayer_, linksLayer_, legend_, stats_;
    std::unordered_map<std::uint64_t, QImage> circles_;
    double circlesOutline_ = -1;
    std::vector<float> labelWidth_;
    std::vector<QLineF> lines_;
    std::vector<QPointF> arrows_;  // three corners per arrow head
    QMenu* popup_ = nullptr;
    QTimer* settle_ = nullptr;
    int nodesRenders_ = 0, linksRenders_ = 0;
    int found_ = -1;  // the entry a search found
};

}  // namespace kes
