#pragma once
// A uniform grid over the shown node centres, so finding the node under the mouse looks at a
// few cells instead of the whole graph. Rebuilt (O(n)) only when positions changed.
#include <cstdint>
#include <functional>
#include <vector>

namespace kes {

class TSiteGraphModel;

class TSiteGraphHitIndex {
public:
    // Indexes the entries for which include holds (all shown entries when empty).
    void Build(const TSiteGraphModel& model, const std::function<bool(int)>& include = {});
    bool Built() const { return built_; }
    void Invalidate() { built_ = false; }
    // The lowest entry index whose rounded centre lies within its diameter of (x, y) (graph
    // coordinates, pan offset removed) and for which accept holds (any when empty), or -1.
    int NodeIndexAt(const TSiteGraphModel& model, double x, double y,
                    const std::function<bool(int)>& accept = {}) const;

private:
    bool built_ = false;
    double minX_ = 0, minY_ = 0, cell_ = 1;
    int cols_ = 0, rows_ = 0;
    int maxReach_ = 0;
    std::vector<std::int32_t> start_;  // per cell, into items_ (CSR)
    std::vector<std::int32_t> items_;
};

}  // namespace kes
