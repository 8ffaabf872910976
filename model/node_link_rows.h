#pragma once
// Graph links of an in-memory project: the rows a saved project keeps in its nodes table.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kes {

// Packed to 10 bytes (12 with the padding): the row as it is handed over and read back.
#pragma pack(push, 2)
struct TNodeLinkListRec {
    std::int32_t PageID = 0;
    std::int32_t InOutID = 0;
    std::uint16_t State = 0;
};
#pragma pack(pop)
static_assert(sizeof(TNodeLinkListRec) == 10);

inline bool operator==(const TNodeLinkListRec& a, const TNodeLinkListRec& b) {
    return a.PageID == b.PageID && a.InOutID == b.InOutID && a.State == b.State;
}

// Appended by the graph-link writer's thread, read by the graph loader and views.
//
// A large site has millions of rows, so they are kept encoded, about 4 bytes a row: rows come
// in runs with the same target (the links from every known source to a page just added), so a
// run names its target once and each row is one variable-length number holding the source and
// the link's flags. The encoded bytes sit in 64 KB blocks that never move or change once
// written, so a reader walks them without holding the lock.
class TNodeLinkRows {
public:
    void Append(const std::vector<TNodeLinkListRec>& rows);
    void Clear();
    std::size_t Count() const;
    // Every row in the order appended. Rows appended meanwhile may or may not be seen.
    template <class F>
    void ForEach(F f) const {
        const TView v = View();
        for (std::size_t b = 0; b < v.blocks.size(); ++b) {
            const std::uint8_t* p = v.blocks[b].get();
            const std::uint8_t* end = p + v.used[b];
            TNodeLinkListRec r;
            while (p < end) {
                p = Decode(p, r);
                f(r);
            }
        }
    }
    std::vector<TNodeLinkListRec> Snapshot() const;
    std::size_t MemoryBytes() const;

private:
    using TBlock = std::shared_ptr<const std::uint8_t[]>;
    struct TView {
        std::vector<TBlock> blocks;
        std::vector<std::size_t> used;
    };
    static constexpr std::size_t kBlockBytes = std::size_t(1) << 16;
    // The longest row: a token of up to 10 bytes, a target and a raw state of up to 5 each.
    static constexpr std::size_t kMaxRowBytes = 20;

    TView View() const;
    void Encode(const TNodeLinkListRec& r);
    // Reads one row; r carries the run's target from the row before.
    static const std::uint8_t* Decode(const std::uint8_t* p, TNodeLinkListRec& r);

    mutable std::mutex m_;
    std::vector<TBlock> blocks_;
    std::vector<std::size_t> used_;  // bytes written per block
    std::uint8_t* open_ = nullptr;   // the last block, written under m_
    std::size_t count_ = 0;
    std::int32_t runTarget_ = 0;
    bool runOpen_ = false;  // whether the open block has started a run
};

}  // namespace kes
