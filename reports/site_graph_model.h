#pragma once
// The site graph's data side: one entry per node of the link graph, the radial layout around
// the start page, the circle sizes (by click depth or by PageRank), the colour tables, the
// status-code counts and the statistics text. No Qt: the widget reads the arrays and draws.
//
// Coordinates: a layout places every node at scale 1 and angle 0 (BaseX, BaseY). What is shown
// (X, Y) is always derived from them by one transform (scale, then rotation about the start
// page), so repeated zooming and rotating never accumulate rounding drift; a dragged node moves
// its base point by the inverse transform of the drag.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/config.h"  // TGraphMode

namespace kes {

class TNodeBasic;
class TNodesList;

enum TLightMode : std::uint8_t { lmLight, lmDark };
enum TSiteGraphMode : std::uint8_t { sgmAll, sgmSelected };

inline constexpr int kGraphColorCount = 15;
// ARGB of each colour index: 404 page, external, redirect, hanging, click depth 0 .. 10+.
extern const std::uint32_t GraphNodeColors[kGraphColorCount];
std::uint32_t GraphNodeColor(int colorIndex, bool dimmed);
inline constexpr std::uint32_t kGraphLinkColor = 0xFF999999u;
inline constexpr std::uint32_t kGraphOutlineColor = 0xFFFFFFFFu;
inline constexpr std::uint32_t kGraphOutLinkColor = 0xFFDF0024u;
inline constexpr std::uint32_t kGraphInLinkColor = 0xFF60B4FBu;

// The light and dark schemes: the picture's background and the label colour (ARGB). The legend
// and statistics boxes keep their light colours in both.
struct TGraphScheme {
    std::uint32_t Background;
    std::uint32_t LabelText;
};
TGraphScheme GraphScheme(TLightMode mode);
inline constexpr std::uint32_t kGraphBoxBack = 0xFFF5F5F5u;
inline constexpr std::uint32_t kGraphBoxText = 0xFF000000u;
inline constexpr std::uint32_t kGraphHintBack = 0xFF6CAF25u;
inline constexpr std::uint32_t kGraphHintText = 0xFFFFFFFFu;

// Round half to even, as the layout and the sizes use it.
int RoundEven(double v);
int CeilInt(double v);

struct TGraphRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    // Left and top edges inside, right and bottom outside.
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

struct TLegendLine {
    int ColorIndex = 0;
    std::string Caption;
    TGraphRect Rect;  // hit area of the row, relative to the legend box
};
// The five legend rows in their order: caption key and colour index.
struct TLegendRowDef {
    const char* Key;
    int ColorIndex;
};
extern const TLegendRowDef GraphLegendRows[5];
// Hit rectangle of legend row j for the widest caption W and the row height H.
TGraphRect LegendRowRect(int j, double W, double H);

struct TPageCodeItem {
    int Code = 0;
    int Count = 0;
};

// The circle sizes for one mode and value range.
class TSiteGraphSizes {
public:
    // Classic: one size per click depth up to Ceil(maximum), the largest first. PageRank: a
    // size for nodes without a value, then 22 sizes from small to large.
    void Build(TGraphMode mode, double minimum, double maximum, double diametrScale, double outlineWidth);
    bool Empty() const { return diameters_.empty(); }
    TGraphMode Mode() const { return mode_; }
    int Count() const { return static_cast<int>(diameters_.size()); }
    int Diameter(int index) const { return diameters_[static_cast<std::size_t>(index)]; }
    int MaxDiameter() const { return maxD_; }
    double ValueStep() const { return valueStep_; }
    double DiametrStep() const { return diametrStep_; }
    int Slots() const { return slots_; }
    // Index of a node's circle: by its sizing depth (classic) or its PageRank value.
    int IndexForDepth(int depth) const;
    int IndexForPR(double pr, double minimum) const;

private:
    TGraphMode mode_ = grClassic;
    int slots_ = 0;
    double valueStep_ = 0, diametrStep_ = 0;
    int maxD_ = 0;
    std::vector<int> diameters_;
};

// Entry flags.
enum : std::uint8_t {
    gnPlaced = 0x01,   // reached by the layout
    gnSkipped = 0x02,  // reached but beyond the expand level (never drawn)
    gnExternal = 0x04,
    gnInternal = 0x08,  // an internal HTML page's node (has out-links)
    gnRedirect = 0x10,
    gnIncSkeleton = 0x20,  // placed as the target of a skeleton link
};

struct TGraphEdge {
    std::int32_t From, To;
};

class TSiteGraphModel {
public:
    TSiteGraphModel();

    // The graph (not owned). Setting it drops every entry; call Arrange() afterwards.
    void SetNodesList(TNodesList* list);
    TNodesList* NodesList() const { return list_; }
    // Forget the graph without touching it (it is being rebuilt or freed).
    void DetachGraph();

    TGraphMode GraphMode = grClassic;
    int LevelSpacing = 6, NodeSpacing = 5;
    int TextDisplayDepth = 10;
    int ExpandToLevel = 99;

    // The layout: entries, counts, sizes, edges. Placed nodes keep their base points until the
    // next call; the current scale and angle are applied at once.
    void Arrange();
    bool HasData() const { return !entries_.empty(); }
    int InitLinkLen() const { return initLinkLen_; }
    static int InitLinkLenFor(int nodeSpacing, int levelSpacing);

    // The view transform. Callers check the bounds (TSiteGraphView).
    void SetTransform(double scale, double angle);
    double Scale() const { return scale_; }
    double Angle() const { return angle_; }
    double DiametrScale() const { return scale_ / 1.8; }
    double OutlineWidth() const { return outlineWidth_; }
    // Width of the circle outline for a change away from this scale.
    static double OutlineWidthFor(double oldScale);

    // Per-entry data (index = the node's IntIndex).
    int Count() const { return static_cast<int>(entries_.size()); }
    struct TEntry {
        float BaseX = 0, BaseY = 0;  // at scale 1, angle 0
        float X = 0, Y = 0;          // shown, in pixels from the start page
        std::int32_t Diametr = 0;
        std::int32_t Depth = -1;      // click depth
        std::int32_t SizeDepth = -1;  // depth used for the classic size
        float PR = -1;                // sizing value in PageRank mode, -1 for none
        std::uint8_t ColorIndex = 0;
        std::uint8_t Flags = 0;
        bool Placed() const { return Flags & gnPlaced; }
        bool Skipped() const { return Flags & gnSkipped; }
        bool Shown() const { return (Flags & (gnPlaced | gnSkipped)) == gnPlaced; }
        bool External() const { return Flags & gnExternal; }
    };
    const TEntry& Entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }
    const std::vector<TEntry>& Entries() const { return entries_; }
    const std::string& DisplayText(int i) const { return texts_[static_cast<std::size_t>(i)]; }
    TNodeBasic* Node(int i) const;
    // Entries placed by hand, without a graph (benchmarks and tests of the hit index).
    void AssignEntries(std::vector<TEntry> entries);
    // Moves entry i by (dx, dy) in shown pixels.
    void MoveEntry(int i, float dx, float dy);

    // Skeleton links between shown nodes (and redirect hops), and every link (built on first use).
    const std::vector<TGraphEdge>& SkeletonEdges() const { return skeletonEdges_; }
    const std::vector<TGraphEdge>& AllEdges();

    // Nodes that move with a selected node: its skeleton subtree, itself excluded.
    std::vector<std::int32_t> SkeletonSubtree(int index) const;
    // Internal pages below a node in the skeleton tree (each counted once), cached per layout.
    int ChildrenURLs(int index);

    // Sizing.
    const TSiteGraphSizes& Sizes() const { return sizes_; }
    double ValueMin() const { return min_; }
    double ValueMax() const { return max_; }
    double ValueRange() const { return max_ - min_; }
    // The sizes follow the PageRank values (false: classic sizes, also as the PageRank fallback).
    bool SizedByPR() const { return sizes_.Mode() == grPageRank; }

    // Counts of the last layout.
    int CalculatedNodes() const { return calculated_; }
    int ExternalLinks() const { return external_; }
    int InternalLinks() const { return internal_; }
    const std::vector<TPageCodeItem>& PageCodes() const { return codes_; }
    // The statistics text (translated captions, counts with thousands separators).
    std::string StatsText() const;

    int MaxShownDiameter() const { return sizes_.MaxDiameter(); }
    // Bumped whenever positions change (for caches such as the hit index).
    std::uint64_t PositionsVersion() const { return posVersion_; }

private:
    void ComputeValueRange();
    void RebuildSizes();
    void UpdateDiameters();
    void ApplyTransform();
    void AddCode(int code);
    void Place(int parent, int child, double angleDeg, double length);

    TNodesList* list_ = nullptr;
    std::vector<TEntry> entries_;
    std::vector<std::string> texts_;
    std::vector<TNodeBasic*> nodes_;
    std::vector<TGraphEdge> skeletonEdges_, allEdges_;
    bool allEdgesBuilt_ = false;
    std::vector<std::int32_t> childrenCache_;
    mutable std::vector<std::uint32_t> visitMark_;
    mutable std::uint32_t visitEpoch_ = 0;
    TSiteGraphSizes sizes_;
    double min_ = 0, max_ = 0;
    double scale_ = 1, angle_ = 0, outlineWidth_ = 1.5;
    int initLinkLen_ = 94;
    int calculated_ = 0, external_ = 0, internal_ = 0;
    std::vector<TPageCodeItem> codes_;
    std::uint64_t posVersion_ = 0;
};

}  // namespace kes
