#pragma once
// Graph links of an in-memory project: the rows a saved project keeps in its nodes table.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace kes {

// Packed to 10 bytes (12 with the padding): an in-memory project keeps one per graph link,
// millions on a large site.
#pragma pack(push, 2)
struct TNodeLinkListRec {
    std::int32_t PageID = 0;
    std::int32_t InOutID = 0;
    std::uint16_t State = 0;
};
#pragma pack(pop)
static_assert(sizeof(TNodeLinkListRec) == 10);

// Appended by the graph-link writer's thread, read by the graph loader and views.
class TNodeLinkRows {
public:
    void Append(const std::vector<TNodeLinkListRec>& rows) {
        std::lock_guard g(m_);
        rows_.insert(rows_.end(), rows.begin(), rows.end());
    }
    void Clear() {
        std::lock_guard g(m_);
        rows_.clear();
        rows_.shrink_to_fit();
    }
    std::size_t Count() const {
        std::lock_guard g(m_);
        return rows_.size();
    }
    std::vector<TNodeLinkListRec> Snapshot() const {
        std::lock_guard g(m_);
        return {rows_.begin(), rows_.end()};
    }

private:
    mutable std::mutex m_;
    // In blocks rather than one array: a project's links grow without a doubling's slack or a
    // copy of them all on each growth.
    std::deque<TNodeLinkListRec> rows_;
};

}  // namespace kes
