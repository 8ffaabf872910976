/*
 * Paints a zoomable picture of a site's link graph and passes mouse input to view_, which holds
 * the model, pan offset, selection and dirty flags. Input handlers change view_ and then call
 * AfterInput, which turns its flags into a cursor and an update(). paintEvent then re-renders the
 * dirty layers, composes them and draws selection, search mark, legend, statistics and hint on
 * top. Anything that replaces or rearranges the node set must end in LaidOut, because the label
 * width cache is indexed by entry. Node and link positions are graph coordinates, with their
 * origin at the widget centre plus the pan offset.
 */
#include "ui/dialogs/site_graph_control.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <stdexcept>

#include "foundation/lang_msg.h"
#include "model/link_graph.h"
#include "model/uri_item.h"

namespace kes {

namespace {

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
QColor Argb(std::uint32_t c) {
    return QColor::fromRgba(c);
}
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The style hint makes Qt fall back to another sans-serif font where Arial is not installed.
QFont GraphFont(int points, bool bold = false) {
    QFont f(QStringLiteral("Arial"), points);
    f.setStyleHint(QFont::SansSerif);
    f.setBold(bold);
    return f;
}

const QColor kBoxBack = Argb(kGraphBoxBack);
constexpr int kSettleMs = 150;  // a pan that pauses this long gets its layers rendered again

}  // namespace

// Mouse tracking delivers moves with no button held, which hovering needs. WA_OpaquePaintEvent
// stops Qt from erasing the background, so paintEvent has to fill the whole widget itself before
// anything else.
TSiteGraphControl::TSiteGraphControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TSiteGraphControl"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    // Fires once the mouse has paused in a drag. SettlePan ends the layer shift, and AfterInput
    // schedules a paint if that left something to redraw.
    connect(settle_, &QTimer::timeout, this, [this] {
        view_.SettlePan();
        AfterInput();
    });
    SetLightMode(lmDark);
}

TSiteGraphControl::~TSiteGraphControl() = default;

// Follows every new layout or change of graph. A width of -1 means not yet measured, and the
// vector gets one slot per entry so that DrawLabel can index it without a check.
void TSiteGraphControl::LaidOut() {
    labelWidth_.assign(static_cast<std::size_t>(view_.Model().Count()), -1.0f);
    RenderLegend();
    RenderStats();
    update();
}

// found_ is an index into the old graph's entries and would point at an unrelated node in the new
// one, so it is dropped first.
void TSiteGraphControl::SetNodesList(TNodesList* list) {
    found_ = -1;
    view_.SetClientSize(width(), height());
    view_.SetNodesList(list);
    LaidOut();
}

void TSiteGraphControl::DetachGraph() {
    found_ = -1;
    view_.DetachGraph();
    LaidOut();
}

void TSiteGraphControl::AttachRebuiltGraph(TNodesList* list) {
    view_.AttachRebuiltGraph(list);
    LaidOut();
}

// Choosing the mode already in use returns early and spares a complete new layout.
void TSiteGraphControl::SetGraphMode(TGraphMode mode) {
    if (mode == view_.Model().GraphMode) return;
    view_.SetGraphMode(mode);
    LaidOut();
}

// Only marks the node layer; the new depth shows at the next paint, as no update is requested
// here.
void TSiteGraphControl::SetTextDisplayDepth(int v) {
    view_.Model().TextDisplayDepth = v;
    view_.NodesDirty = true;
}

void TSiteGraphControl::InitialArrangeNodes() {
    view_.Rearrange();
    LaidOut();
}

void TSiteGraphControl::FullRepaint() {
    view_.NodesDirty = view_.LinksDirty = true;
    update();
}

// The node must be the very object the model holds at its IntIndex. A null pointer or a node of
// another graph is ignored, since its index would select a different entry. CenterOnNode and
// MarkFound use the same test.
void TSiteGraphControl::SelectNode(TNodeBasic* node) {
    if (!node || view_.Model().Node(node->IntIndex) != node) return;
    view_.SelectNode(node->IntIndex);
    AfterInput();
}

void TSiteGraphControl::CenterOnNode(TNodeBasic* node) {
    if (!node || view_.Model().Node(node->IntIndex) != node) return;
    view_.CenterOn(node->IntIndex);
    AfterInput();
}

// The mark needs no explicit removal: FoundNode reports found_ only while it equals the active
// node, so choosing another node hides the ring. The closing update() is unconditional because the
// node may already be active and centred, in which case the view might have nothing to repaint
// although the ring is new.
void TSiteGraphControl::MarkFound(TNodeBasic* node) {
    if (!node || view_.Model().Node(node->IntIndex) != node) return;
    view_.SelectNode(node->IntIndex);
    view_.CenterOn(node->IntIndex);
    found_ = node->IntIndex;
    AfterInput();
    update();
}

void TSiteGraphControl::ZoomIn() {
    view_.ZoomIn();
    AfterInput();
}
void TSiteGraphControl::ZoomOut() {
    view_.ZoomOut();
    AfterInput();
}
void TSiteGraphControl::ZoomCenter() {
    view_.ZoomCenter();
    AfterInput();
}
void TSiteGraphControl::SetScale(double s) {
    view_.SetScale(s);
    AfterInput();
}
void TSiteGraphControl::SetScalePercent(double p) {
    view_.SetScalePercent(p);
    AfterInput();
}
void TSiteGraphControl::SetAngle(double a) {
    view_.SetAngle(a);
    AfterInput();
}

// Only the node layer is marked, as its label colour comes from the scheme. Links, legend and
// statistics use colours that do not depend on the light mode.
void TSiteGraphControl::SetLightMode(TLightMode m) {
    lightMode_ = m;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Argb(GraphScheme(m).Background));
    setPalette(pal);
    view_.NodesDirty = view_.RepaintNeeded = true;
    update();
}

void TSiteGraphControl::SetShowText(bool v) {
    view_.SetShowText(v);
    AfterInput();
}
void TSiteGraphControl::SetShowExtLinks(bool v) {
    view_.SetShowExtLinks(v);
    AfterInput();
}
void TSiteGraphControl::SetShowArrows(bool v) {
    view_.SetShowArrows(v);
    AfterInput();
}
void TSiteGraphControl::SetShowAllLinks(bool v) {
    view_.SetShowAllLinks(v);
    AfterInput();
}
void TSiteGraphControl::SetShowLegend(bool v) {
    view_.SetShowLegend(v);
    AfterInput();
}

// The common end of input handling. The legend is redrawn here at once if its state changed, while
// the layers only get an update() and wait for paintEvent, so several inputs between two frames
// cost one rendering.
void TSiteGraphControl::AfterInput() {
    if (view_.LegendDirty) RenderLegend();
    switch (view_.Cursor) {
        case TGraphCursor::HandPoint:
            setCursor(Qt::PointingHandCursor);
            break;
        default:
            unsetCursor();
            break;
    }
    if (view_.RepaintNeeded || view_.NodesDirty || view_.LinksDirty) update();
}

// Grows linearly up to scale 1 and with the square root above it, so arrow heads do not swamp a
// magnified graph. Scale 0.5 gives 1, scale 1 gives 2 and scale 4 gives 4; both formulas meet at
// scale 1.
double TSiteGraphControl::ArrowSize() const {
    const double s = view_.Scale();
    return s > 1 ? 2 * std::sqrt(s) : 2 * s;
}

// Returns a cached picture of a node's circle, drawn on first use. The reference stays valid while
// other circles are added, but not after the cache is cleared.
const QImage& TSiteGraphControl::Circle(int colorIndex, bool dimmed, int d) {
    const double w = view_.Model().OutlineWidth();
    // The outline width is not part of the key, so a change of it has to empty the cache.
    if (w != circlesOutline_) {
        circles_.clear();
        circlesOutline_ = w;
    }
    // Bit 0 holds the dimmed flag, bits 1 to 7 the colour index and the rest the diameter.
    // Diameter 10, colour 3, dimmed gives 2560 + 6 + 1 = 2567. A colour index above 127 would run
    // into the diameter bits.
    const std::uint64_t key =
        (std::uint64_t(std::max(d, 0)) << 8) | (std::uint64_t(colorIndex) << 1) | (dimmed ? 1 : 0);
    auto it = circles_.find(key);
    if (it != circles_.end()) return it->second;
    const qreal dpr = devicePixelRatioF();
    // A margin of 2 on each side leaves room for antialiasing; DrawNode adds the same 2 to the
    // radius to find the top left corner.
    QImage img(QSize(d + 4, d + 4) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Argb(GraphNodeColor(colorIndex, dimmed)));
        // A thin pen keeps small circles from being all outline.
        const double pen = std::min(w, d / 4.0);
        // The ellipse is inset by half the pen so that the outer edge keeps the diameter. With d =
        // 8 and w = 3 the pen is 2, the ellipse spans 3 to 9 and its outline reaches from 2 to 10,
        // which is 8 across.
        p.setPen(QPen(Argb(kGraphOutlineColor), pen));
        p.drawEllipse(QRectF(2 + pen / 2, 2 + pen / 2, d - pen, d - pen));
    }
    return circles_.emplace(key, std::move(img)).first->second;
}

// The integer halves of width and height match the painter's translate calls, so culling and
// drawing agree. In a widget 800 wide without pan, x = -410 with r = 12 gives -410 + 400 + 12 = 2,
// so the node's edge still counts as visible.
bool TSiteGraphControl::InView(double x, double y, double r) const {
    // x, y in graph coordinates of the layer being drawn.
    const double ox = width() / 2 + view_.OffsetX(), oy = height() / 2 + view_.OffsetY();
    return x + ox + r >= 0 && x + ox - r <= width() && y + oy + r >= 0 && y + oy - r <= height();
}

// Expects a painter already translated to graph coordinates, with font and pen set for the label.
// A node excluded by the colour filter or outside the view loses its label as well.
void TSiteGraphControl::DrawNode(QPainter& p, int index, bool dimmed) {
    const auto& e = view_.Model().Entry(index);
    if (!view_.PassesFilter(e.ColorIndex)) return;
    const double r = e.Diametr / 2.0 + 2;
    if (!InView(e.X, e.Y, r)) return;
    const QImage& img = Circle(e.ColorIndex, dimmed, e.Diametr);
    p.drawImage(QPointF(RoundEven(e.X - r), RoundEven(e.Y - r)), img);
    DrawLabel(p, index);
}

// The cached width is stored per entry without the font, so every caller must have set the same
// font; RenderNodesLayer and DrawSelection both use GraphFont(8).
void TSiteGraphControl::DrawLabel(QPainter& p, int index) {
    const auto& m = view_.Model();
    const auto& e = m.Entry(index);
    if (!GraphLabelShown(view_.ShowText(), e.Depth, m.TextDisplayDepth, m.Scale())) return;
    const std::string& text = m.DisplayText(index);
    if (text.empty()) return;
    const QString t = Q(text);
    float& w = labelWidth_[static_cast<std::size_t>(index)];
    if (w < 0) w = static_cast<float>(QFontMetricsF(p.font()).horizontalAdvance(t));
    bool cut = false;
    const TGraphBox b = GraphLabelBox(e.X, e.Y, w, QFontMetricsF(p.font()).height(), m.Scale(), cut);
    // A whole label is centred, with one extra unit of width against rounding. A cut one is
    // left-aligned so that its beginning stays readable.
    if (!cut)
        p.drawText(QRectF(b.X, b.Y, b.W + 1, b.H), Qt::AlignCenter | Qt::TextSingleLine, t);
    else
        p.drawText(QRectF(b.X, b.Y, b.W, b.H), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t);
}

// Paints nothing itself: it queues the line and arrow head in lines_ and arrows_ until FlushLinks
// draws them, which is why the painter is unused.
void TSiteGraphControl::DrawLink(QPainter&, int from, int to) {
    const auto& m = view_.Model();
    const auto& s = m.Entry(from);
    const auto& t = m.Entry(to);
    // Cull lines whose box misses the view.
    const double ox = width() / 2 + view_.OffsetX(), oy = height() / 2 + view_.OffsetY();
    const double x0 = std::min(s.X, t.X) + ox, x1 = std::max(s.X, t.X) + ox;
    const double y0 = std::min(s.Y, t.Y) + oy, y1 = std::max(s.Y, t.Y) + oy;
    if (x1 < 0 || x0 > width() || y1 < 0 || y0 > height()) return;
    const double a = std::atan2(t.Y - s.Y, t.X - s.X);
    const double ca = std::cos(a), sa = std::sin(a);
    // The line stops short of the target circle so that the arrow tip is not hidden by it. For a
    // source at (0,0), a target at (100,0) with diameter 20 and an outline of 1, back is 13 and
    // the tip lies at (87,0). At scale 1 the head is 8 long, with its other corners at (79,4) and
    // (79,-4).
    const double back = t.Diametr / 2.0 + m.OutlineWidth() + 2;
    const QPointF end(t.X - back * ca, t.Y - back * sa);
    lines_.emplace_back(QPointF(s.X, s.Y), end);
    if (view_.ShowArrows()) {
        const double len = 3 * ArrowSize() + 2, half = len / 2;
        const QPointF dir(ca, sa), nrm(-sa, ca);
        const QPointF base = end - dir * len;
        arrows_.push_back(end);
        arrows_.push_back(base + nrm * half);
        arrows_.push_back(base - nrm * half);
    }
}

// Draws everything queued since the last flush in one colour, so it must be called before links of
// another colour are queued. It changes the painter's pen and brush, and callers that go on
// drawing must set them again.
void TSiteGraphControl::FlushLinks(QPainter& p, std::uint32_t color) {
    // One call for all lines; the arrow heads with one brush, without saving the painter per link.
    p.setPen(QPen(Argb(color), 1.0));
    p.setBrush(Qt::NoBrush);
    if (!lines_.empty()) p.drawLines(lines_.data(), static_cast<int>(lines_.size()));
    if (!arrows_.empty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Argb(color));
        for (std::size_t i = 0; i + 2 < arrows_.size(); i += 3) p.drawPolygon(&arrows_[i], 3);
        p.setBrush(Qt::NoBrush);
    }
    // clear() usually keeps the allocated memory, so the next batch can reuse it.
    lines_.clear();
    arrows_.clear();
}

// The flag is cleared and the layer wiped before the early return, so without data or outside
// sgmAll an empty layer remains instead of an outdated picture.
void TSiteGraphControl::RenderLinksLayer() {
    view_.LinksDirty = false;
    const qreal dpr = devicePixelRatioF();
    // The image is sized in device pixels, while its pixel ratio lets the painter work in widget
    // units. It is reallocated only when the widget size or screen scaling changes that size.
    if (linksLayer_.size() != size() * dpr) {
        linksLayer_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        linksLayer_.setDevicePixelRatio(dpr);
    }
    linksLayer_.fill(Qt::transparent);
    auto& m = view_.Model();
    if (!m.HasData() || view_.Mode() != sgmAll) return;
    ++linksRenders_;
    QPainter p(&linksLayer_);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2 + view_.OffsetX(), height() / 2 + view_.OffsetY());
    const bool ext = view_.ShowExtLinks();
    const auto& edges = view_.ShowAllLinks() ? m.AllEdges() : m.SkeletonEdges();
    for (const auto& g : edges) {
        // With external links hidden, one external end is enough to leave an edge out.
        if (!ext && (m.Entry(g.From).External() || m.Entry(g.To).External())) continue;
        DrawLink(p, g.From, g.To);
    }
    FlushLinks(p, kGraphLinkColor);
}

void TSiteGraphControl::RenderNodesLayer() {
    view_.NodesDirty = false;
    const qreal dpr = devicePixelRatioF();
    if (nodesLayer_.size() != size() * dpr) {
        nodesLayer_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        nodesLayer_.setDevicePixelRatio(dpr);
    }
    nodesLayer_.fill(Qt::transparent);
    auto& m = view_.Model();
    if (!m.HasData()) return;
    ++nodesRenders_;
    QPainter p(&nodesLayer_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(width() / 2 + view_.OffsetX(), height() / 2 + view_.OffsetY());
    p.setFont(GraphFont(8));
    p.setPen(Argb(GraphScheme(lightMode_).LabelText));
    const int n = m.Count();
    // In sgmAll the layer holds all shown nodes in full colour. In the other mode it is a dimmed
    // backdrop without the active node and the moving list, which DrawSelection paints afresh in
    // each frame; drawing them here too would leave a second copy behind when they move.
    if (view_.Mode() == sgmAll) {
        const bool ext = view_.ShowExtLinks();
        for (int i = 0; i < n; ++i) {
            const auto& e = m.Entry(i);
            if (e.Shown() && (ext || !e.External())) DrawNode(p, i, false);
        }
    } else {
        for (int i = 0; i < n; ++i)
            if (m.Entry(i).Shown() && i != view_.ActiveNode() && !view_.InMovingList(i)) DrawNode(p, i, true);
    }
}

// Runs in every paint outside sgmAll and draws straight onto the widget at the current offset.
// Lines come first and circles after them, because a line starts at the centre of its source and
// the circle has to cover that end.
void TSiteGraphControl::DrawSelection(QPainter& p) {
    auto& m = view_.Model();
    const int sel = view_.ActiveNode();
    TNodeBasic* node = m.Node(sel);
    if (!node) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2 + view_.OffsetX(), height() / 2 + view_.OffsetY());
    p.setFont(GraphFont(8));
    // Gives the entry index of a link's other end, or -1 when it is null, not in this model or not
    // shown. The range is tested before the index is used for a lookup.
    auto shownIndex = [&](TNodeBasic* t) {
        return t && t->IntIndex >= 0 && t->IntIndex < m.Count() && m.Node(t->IntIndex) == t &&
                       m.Entry(t->IntIndex).Shown()
                   ? t->IntIndex
                   : -1;
    };
    if (auto* in = dynamic_cast<TNodeInternal*>(node)) {
        for (const auto& l : in->OutLinks())
            if (int t = shownIndex(l.LinkedNode()); t >= 0) DrawLink(p, sel, t);
    } else if (auto* r = dynamic_cast<TNodeRedirect*>(node)) {
        if (int t = shownIndex(r->OutLink().LinkedNode()); t >= 0) DrawLink(p, sel, t);
    }
    FlushLinks(p, kGraphOutLinkColor);
    std::vector<int> sources;
    for (const auto& l : node->InLinks())
        if (int s = shownIndex(l.LinkedNode()); s >= 0) {
            DrawLink(p, s, sel);
            sources.push_back(s);
        }
    FlushLinks(p, kGraphInLinkColor);
    // FlushLinks may have left the painter without a pen, and the labels drawn by DrawNode need
    // one.
    p.setPen(Argb(GraphScheme(lightMode_).LabelText));
    for (int s : sources) DrawNode(p, s, false);
    DrawNode(p, sel, false);
    for (int i : view_.MovingList())
        if (m.Entry(i).Shown()) DrawNode(p, i, true);
    p.restore();
}

// Draws the legend box into its own image and tells the view its size and row rectangles, so that
// the view works with the same geometry as the picture. The row of the active colour filter is
// bold, hence the new rendering when the filter changes.
void TSiteGraphControl::RenderLegend() {
    view_.LegendDirty = false;
    const QFont regular = GraphFont(10), bold = GraphFont(10, true);
    QFontMetricsF fm(regular);
    double W = 0, H = 0;
    QString captions[5];
    for (int j = 0; j < 5; ++j) {
        captions[j] = Q(GetLangMsg(GraphLegendRows[j].Key));
        W = std::max(W, fm.horizontalAdvance(captions[j]));
        H = std::max(H, fm.height());
    }
    // The widest caption and the tallest line set the size. With W = 100 and H = 16 the box is 154
    // wide and 5 * 19 + 29 = 124 high.
    const int w = RoundEven(W) + 54, h = RoundEven(5 * (H + 3)) + 29;
    const qreal dpr = devicePixelRatioF();
    legend_ = QImage(QSize(w, h) * dpr, QImage::Format_ARGB32_Premultiplied);
    legend_.setDevicePixelRatio(dpr);
    legend_.fill(kBoxBack);
    std::vector<TGraphRect> rows;
    QPainter p(&legend_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(13, 10);
    p.setPen(Argb(kGraphBoxText));
    p.setFont(bold);
    p.drawText(QRectF(0, 0, w - 13, 20), Qt::AlignLeft | Qt::AlignTop, Q(GetLangMsg("nameLegend")));
    for (int j = 0; j < 5; ++j) {
        const TGraphRect r = LegendRowRect(j, W, H);
        rows.push_back(r);
        p.setPen(Qt::NoPen);
        p.setBrush(Argb(GraphNodeColor(GraphLegendRows[j].ColorIndex, false)));
        p.drawEllipse(QRectF(2, 25 + j * H + H / 2 - 5, 10, 10));
        p.setPen(Argb(kGraphBoxText));
        p.setFont(view_.ColorFilter() == GraphLegendRows[j].ColorIndex ? bold : regular);
        p.drawText(QRectF(23, r.Top, W + 23, H), Qt::AlignLeft | Qt::AlignVCenter, captions[j]);
    }
    view_.SetLegendGeometry(w, h, rows);
}

// Only LaidOut calls this, so the box is rendered once per layout and merely copied in each paint.
void TSiteGraphControl::RenderStats() {
    view_.StatsDirty = false;
    const QString text = Q(view_.Model().StatsText());
    const QFont f = GraphFont(8);
    // The huge rectangle keeps the text from wrapping, so only its own line breaks count. The 45
    // added to the height is made up of 10 above, 25 for the title row and 10 below.
    const QRectF br =
        QFontMetricsF(f).boundingRect(QRectF(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, text);
    const int w = RoundEven(br.width()) + 30, h = RoundEven(br.height()) + 45;
    const qreal dpr = devicePixelRatioF();
    stats_ = QImage(QSize(w, h) * dpr, QImage::Format_ARGB32_Premultiplied);
    stats_.setDevicePixelRatio(dpr);
    stats_.fill(kBoxBack);
    QPainter p(&stats_);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(10, 10);
    p.setPen(Argb(kGraphBoxText));
    p.setFont(GraphFont(10, true));
    p.drawText(QRectF(0, 0, w - 10, 20), Qt::AlignLeft | Qt::AlignTop, Q(GetLangMsg("nameStatistic")));
    p.setFont(f);
    p.drawText(QRectF(0, 25, br.width() + 1, br.height()), Qt::AlignLeft | Qt::AlignTop, text);
}

// Returns an empty string when the entry has no node or the node has no page item, and DrawHint
// then draws no box.
QString TSiteGraphControl::NodeHintText(int index) {
    auto& m = view_.Model();
    TNodeBasic* node = m.Node(index);
    if (!node || !node->URIItem()) return {};
    TURIItem* page = node->URIItem();
    QStringList lines;
    auto line = [&](const std::string& label, const std::string& value) {
        lines << Q(label + ": " + (value.empty() ? std::string("n/a") : value));
    };
    auto* redirect = dynamic_cast<TNodeRedirect*>(node);
    // A redirect with a chain index of 0 or more shows its target address instead of its own.
    line("URL", redirect && redirect->ChainRedirectIndex() >= 0 ? redirect->TargetURL() : node->URL());
    if (page->IsHTML()) line("Title", static_cast<TURIHTML*>(page)->Title());
    line(GetLangMsg("Response code"), std::to_string(page->Code));
    line(GetLangMsg("Level"), std::to_string(node->ClickDepth()));
    line(GetLangMsg("nameInLinks"), std::to_string(node->InLinks().Count()));
    if (auto* in = dynamic_cast<TNodeInternal*>(node)) {
        line(GetLangMsg("nameOutLinks"), std::to_string(in->OutLinks().Count()));
        // A negative rank is shown as 0.0000.
        line("PageRank", QString::number(std::max(0.0f, m.Entry(index).PR), 'f', 4).toStdString());
        line(GetLangMsg("nameChildLinks"), std::to_string(m.ChildrenURLs(index)));
    }
    return lines.join(QLatin1Char('\n'));
}

// Works in widget coordinates, unlike the node drawing, so the node's position is converted by
// hand before the box is placed.
void TSiteGraphControl::DrawHint(QPainter& p) {
    const int index = view_.HintNode();
    const QString text = NodeHintText(index);
    if (text.isEmpty()) return;
    const auto& e = view_.Model().Entry(index);
    const QFont f = GraphFont(9);
    QFontMetricsF fm(f);
    const QRectF br = fm.boundingRect(QRectF(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
    const double th = br.height();
    const TGraphBox box =
        GraphHintBox(e.X + width() / 2 + view_.OffsetX(), e.Y + height() / 2 + view_.OffsetY(), e.Diametr,
                     br.width(), th, width(), height());
    const double x = box.X, y = box.Y;
    const int b = static_cast<int>(box.W);
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRectF(x, y, b, th + 18), Argb(kGraphHintBack));
    p.setPen(Argb(kGraphHintText));
    p.setFont(f);
    QStringList shown;
    // The box can be narrower than the text, so each line is shortened by itself. Eliding the
    // joined text would not keep one ellipsis per line, and the line count must stay the same for
    // the measured height to fit.
    for (const QString& l : text.split(QLatin1Char('\n'))) shown << fm.elidedText(l, Qt::ElideRight, b - 15);
    p.drawText(QRectF(x + 10, y + 10, b - 15, th + 15), Qt::AlignLeft | Qt::AlignTop,
               shown.join(QLatin1Char('\n')));
    p.restore();
}

// Drawn on top of the layers in each paint, so setting or losing the mark needs no new layer
// rendering. With diameter 20 the ring's radius is 15 and the address box starts 19 below the
// node's centre.
void TSiteGraphControl::DrawFound(QPainter& p) {
    const int index = FoundNode();
    if (index < 0 || index >= view_.Model().Count()) return;
    TNodeBasic* node = view_.Model().Node(index);
    if (!node) return;
    const auto& e = view_.Model().Entry(index);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2 + view_.OffsetX(), height() / 2 + view_.OffsetY());
    // A ring in a colour no node takes, and the address on a box below, whatever the scale.
    const double r = e.Diametr / 2.0 + 5;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 196, 0), 3));
    p.drawEllipse(QPointF(e.X, e.Y), r, r);
    p.setFont(GraphFont(9));
    const QString text = Q(node->URL());
    const QFontMetricsF fm(p.font());
    const double w = fm.horizontalAdvance(text) + 10;
    const QRectF box(e.X - w / 2, e.Y + r + 4, w, fm.height() + 4);
    p.setPen(QPen(QColor(255, 196, 0), 1));
    p.setBrush(QColor(255, 255, 230));
    p.drawRoundedRect(box, 3, 3);
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    p.restore();
}

void TSiteGraphControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    view_.RepaintNeeded = false;
    // Without data only the background is painted, and the dirty flags are cleared because there
    // is nothing to render.
    if (!view_.Model().HasData()) {
        view_.NodesDirty = view_.LinksDirty = false;
        return;
    }
    if (view_.LegendDirty) RenderLegend();
    // Layers that must change are rendered at the current offset, so a pan shift ends here.
    if (view_.NodesDirty || view_.LinksDirty) view_.SettlePan();
    // The layers are re-rendered here only, so at most once per frame.
    if (view_.LinksDirty) RenderLinksLayer();
    if (view_.NodesDirty) RenderNodesLayer();
    // Read after the rendering above, since settling the pan can change the shift. Both layers use
    // this one value and have to stay in step.
    const QPointF shift(view_.LayerShiftX(), view_.LayerShiftY());
    if (view_.Mode() == sgmAll) {
        p.drawImage(shift, linksLayer_);
        p.drawImage(shift, nodesLayer_);
    } else {
        p.drawImage(shift, nodesLayer_);
        DrawSelection(p);
    }
    DrawFound(p);
    if (view_.ShowLegend()) {
        p.drawImage(QPointF(view_.LegendLeft(), view_.LegendTop()), legend_);
        // The size in widget units is needed here: at a pixel ratio of 2 an image of 200 by 100
        // pixels covers only 100 by 50.
        const QSizeF ss = stats_.deviceIndependentSize();
        p.drawImage(QPointF(5, height() - ss.height() - 5), stats_);
    }
    if (view_.HintShown()) DrawHint(p);
}

// Rendering the legend again also hands its geometry to the view after the new client size is
// known.
void TSiteGraphControl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    view_.SetClientSize(width(), height());
    RenderLegend();
    update();
}

namespace {
// Buttons other than left and right, such as the side buttons, count as the middle one.
TGraphButton ButtonOf(Qt::MouseButton b) {
    return b == Qt::RightButton  ? TGraphButton::Right
           : b == Qt::LeftButton ? TGraphButton::Left
                                 : TGraphButton::Middle;
}
}  // namespace

void TSiteGraphControl::mousePressEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    view_.MouseDown(ButtonOf(e->button()), pt.x(), pt.y());
    AfterInput();
    // The request is consumed even when no menu is set; otherwise it would still be pending at the
    // next press. popup() returns at once, so the handler does not wait for the menu to close.
    if (view_.PopupRequested) {
        view_.PopupRequested = false;
        if (popup_) popup_->popup(mapToGlobal(QPoint(view_.PopupX, view_.PopupY)));
    }
}

void TSiteGraphControl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    const bool left = e->buttons() & Qt::LeftButton;
    view_.MouseMove(pt.x(), pt.y(), left);
    // Each move restarts the timer, so it fires only after a pause: moves at 0, 100 and 200 ms
    // settle at 350 ms.
    if (left && view_.Mode() == sgmAll && (view_.LayerShiftX() || view_.LayerShiftY())) settle_->start();
    AfterInput();
}

void TSiteGraphControl::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    // Stopped before MouseUp is passed on, so that a pending timeout cannot settle a pan that is
    // already over.
    settle_->stop();
    view_.MouseUp(ButtonOf(e->button()), pt.x(), pt.y());
    AfterInput();
}

// Each event is one zoom step whatever its delta, so 120 and 240 zoom alike. The event is accepted
// even without vertical movement, which keeps it from scrolling a parent widget.
void TSiteGraphControl::wheelEvent(QWheelEvent* e) {
    const int dy = e->angleDelta().y();
    if (dy > 0)
        ZoomIn();
    else if (dy < 0)
        ZoomOut();
    e->accept();
}

// Returning true without calling the base class keeps Qt's own tool tip handling out.
bool TSiteGraphControl::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        // The information box is drawn by the widget instead of a standard tool tip.
        const QPoint pt = static_cast<QHelpEvent*>(e)->pos();
        view_.ShowHintAt(pt.x(), pt.y());
        AfterInput();
        return true;
    }
    return QWidget::event(e);
}

// grab() paints the widget into a pixmap, so pending layer changes are rendered first and the
// selection and boxes are included.
void TSiteGraphControl::SaveAsPNG(const QString& path) {
    const QImage img = grab().toImage().convertToFormat(QImage::Format_RGBX64);
    QSaveFile f(path);
    // The order matters: QSaveFile writes to a temporary file, and only commit() puts it in place
    // of the target. If opening or encoding fails, commit() is not reached and an existing file
    // stays as it was.
    if (!f.open(QIODevice::WriteOnly) || !img.save(&f, "PNG") || !f.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + f.errorString().toStdString());
}

}  // namespace kes
