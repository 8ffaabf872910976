/*
 * Sorts the centres of shown nodes into a uniform grid and finds the node under a point by looking
 * only at cells within reach. Build fixes which cell a node belongs to, while NodeIndexAt reads
 * positions and diameters from the model again, so the index must be rebuilt with the same model
 * after nodes move or change size.
 */
#include "reports/site_graph_hit_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "reports/site_graph_model.h"

namespace kes {

void TSiteGraphHitIndex::Build(const TSiteGraphModel& model, const std::function<bool(int)>& include) {
    built_ = true;
    start_.clear();
    items_.clear();
    // With nothing picked, Build returns early and leaves these at 0, which makes NodeIndexAt
    // answer -1.
    cols_ = rows_ = 0;
    maxReach_ = 0;
    const int n = model.Count();
    std::vector<std::int32_t> picked;
    picked.reserve(static_cast<std::size_t>(n));
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (int i = 0; i < n; ++i) {
        const auto& e = model.Entry(i);
        if (!e.Shown() || (include && !include(i))) continue;
        picked.push_back(i);
        const double x = RoundEven(e.X), y = RoundEven(e.Y);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        maxReach_ = std::max(maxReach_, e.Diametr);
    }
    if (picked.empty()) return;
    // Cells about as wide as the largest hit area, but never more cells than a few per node.
    cell_ = std::max(8.0, 2.0 * maxReach_);
    const double w = maxX - minX + 1, h = maxY - minY + 1;
    // Before any doubling a cell is at least twice the largest reach wide, so a search touches at
    // most two columns and two rows. The limit keeps a wide, sparse graph from needing a huge
    // grid: 100 nodes allow 1424 cells.
    const double limit = 4.0 * static_cast<double>(picked.size()) + 1024;
    while ((std::floor(w / cell_) + 1) * (std::floor(h / cell_) + 1) > limit) cell_ *= 2;
    minX_ = minX;
    minY_ = minY;
    cols_ = static_cast<int>(std::floor(w / cell_)) + 1;
    rows_ = static_cast<int>(std::floor(h / cell_)) + 1;
    start_.assign(static_cast<std::size_t>(cols_) * rows_ + 1, 0);
    auto cellOf = [&](int i) {
        const auto& e = model.Entry(i);
        const int cx = static_cast<int>((RoundEven(e.X) - minX_) / cell_);
        const int cy = static_cast<int>((RoundEven(e.Y) - minY_) / cell_);
        return static_cast<std::size_t>(cy) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(cx);
    };
    // Counts go one slot late, so the running sum turns them into start offsets. Cells holding 2,
    // 0 and 1 nodes give 0, 2, 2, 3, and cell c spans start_[c] up to start_[c + 1].
    for (int i : picked) ++start_[cellOf(i) + 1];
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    items_.resize(picked.size());
    // A copy serves as the write cursors, because start_ itself must keep the offsets.
    std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
    for (int i : picked) items_[static_cast<std::size_t>(fill[cellOf(i)]++)] = i;  // ascending within a cell
}

int TSiteGraphHitIndex::NodeIndexAt(const TSiteGraphModel& model, double x, double y,
                                    const std::function<bool(int)>& accept) const {
    if (!built_ || cols_ == 0) return -1;
    const int cx0 = static_cast<int>(std::floor((x - maxReach_ - minX_) / cell_));
    const int cx1 = static_cast<int>(std::floor((x + maxReach_ - minX_) / cell_));
    const int cy0 = static_cast<int>(std::floor((y - maxReach_ - minY_) / cell_));
    const int cy1 = static_cast<int>(std::floor((y + maxReach_ - minY_) / cell_));
    int best = -1;
    for (int cy = std::max(0, cy0); cy <= std::min(rows_ - 1, cy1); ++cy)
        for (int cx = std::max(0, cx0); cx <= std::min(cols_ - 1, cx1); ++cx) {
            const std::size_t c = static_cast<std::size_t>(cy) * cols_ + cx;
            for (std::int32_t k = start_[c]; k < start_[c + 1]; ++k) {
                const int i = items_[static_cast<std::size_t>(k)];
                // Indices ascend within a cell, so nothing further in this cell can beat the best
                // one found.
                if (best >= 0 && i >= best) break;
                const auto& e = model.Entry(i);
                const double dx = RoundEven(e.X) - x, dy = RoundEven(e.Y) - y;
                // The hit radius is the full diameter, compared in squares. accept is asked only
                // about nodes that the point really hits.
                if (dx * dx + dy * dy <= double(e.Diametr) * e.Diametr && (!accept || accept(i))) {
                    best = i;
                    break;
                }
            }
        }
    return best;
}

}  // namespace kes
