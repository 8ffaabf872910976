/*
 * Packs graph links into byte blocks and unpacks them again. Encode writes a token holding the
 * source page, a 4-bit state code and a new-run bit, then the target if a run starts, then the
 * whole state if the code cannot express it; Decode reads the parts in that same order. View
 * copies the block pointers and byte counts under the lock, and ForEach decodes from that copy.
 */
#include "model/node_link_rows.h"

namespace kes {

namespace {

// The flags a graph link carries (no-follow, skeleton, canonical) as 3 bits; a state with other
// bits is stored whole after the row.
constexpr std::uint16_t kFlagBits = 0x1C;
// Codes 0 to 7 are the three flag bits shifted down by 2, so 8 is the first value free to mean a
// raw state.
constexpr std::uint64_t kRawState = 8;

// Low 7 bits go first, and a set high bit says more follow: 300 becomes 0xAC 0x02.
std::uint8_t* PutVarint(std::uint8_t* p, std::uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
    return p;
}

const std::uint8_t* GetVarint(const std::uint8_t* p, std::uint64_t& v) {
    v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return p;
    }
}

}  // namespace

void TNodeLinkRows::Encode(const TNodeLinkListRec& r) {
    // Room for the longest row is checked up front, so no row straddles two blocks. Testing open_
    // first keeps used_.back() off an empty vector.
    if (!open_ || kBlockBytes - used_.back() < kMaxRowBytes) {
        std::shared_ptr<std::uint8_t[]> block(new std::uint8_t[kBlockBytes]);
        open_ = block.get();
        blocks_.push_back(std::move(block));
        used_.push_back(0);
        runOpen_ = false;  // every block starts a run, so it can be read on its own
    }
    const bool newRun = !runOpen_ || r.InOutID != runTarget_;
    const bool raw = (r.State & ~kFlagBits) != 0;
    const std::uint64_t code = raw ? kRawState : std::uint64_t(r.State >> 2);
    // Source 3 with state 0x14 opening a run gives 96 | 10 | 1 = 107, a single byte. The cast to
    // 32 bits stops a negative ID from spreading its sign over the upper half.
    const std::uint64_t token =
        (std::uint64_t(static_cast<std::uint32_t>(r.PageID)) << 5) | (code << 1) | (newRun ? 1 : 0);
    std::uint8_t* start = open_ + used_.back();
    std::uint8_t* p = PutVarint(start, token);
    if (newRun) p = PutVarint(p, static_cast<std::uint32_t>(r.InOutID));
    if (raw) p = PutVarint(p, r.State);
    used_.back() += static_cast<std::size_t>(p - start);
    runTarget_ = r.InOutID;
    runOpen_ = true;
    ++count_;
}

const std::uint8_t* TNodeLinkRows::Decode(const std::uint8_t* p, TNodeLinkListRec& r) {
    std::uint64_t token, v;
    p = GetVarint(p, token);
    r.PageID = static_cast<std::int32_t>(static_cast<std::uint32_t>(token >> 5));
    if (token & 1) {
        p = GetVarint(p, v);
        r.InOutID = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    const std::uint64_t code = (token >> 1) & 0xF;
    if (code == kRawState) {
        p = GetVarint(p, v);
        r.State = static_cast<std::uint16_t>(v);
    } else {
        r.State = static_cast<std::uint16_t>(code << 2);
    }
    return p;
}

void TNodeLinkRows::Append(const std::vector<TNodeLinkListRec>& rows) {
    std::lock_guard g(m_);
    for (const auto& r : rows) Encode(r);
}

void TNodeLinkRows::Clear() {
    // Readers holding a view share ownership of the blocks, so their bytes outlive this.
    std::lock_guard g(m_);
    blocks_.clear();
    blocks_.shrink_to_fit();
    used_.clear();
    used_.shrink_to_fit();
    open_ = nullptr;
    count_ = 0;
    runOpen_ = false;
}

std::size_t TNodeLinkRows::Count() const {
    std::lock_guard g(m_);
    return count_;
}

TNodeLinkRows::TView TNodeLinkRows::View() const {
    std::lock_guard g(m_);
    return TView{blocks_, used_};
}

std::vector<TNodeLinkListRec> TNodeLinkRows::Snapshot() const {
    std::vector<TNodeLinkListRec> rows;
    ForEach([&](const TNodeLinkListRec& r) { rows.push_back(r); });
    return rows;
}

// Counts whole blocks, including the unwritten rest of the last one.
std::size_t TNodeLinkRows::MemoryBytes() const {
    std::lock_guard g(m_);
    return blocks_.size() * kBlockBytes;
}

}  // namespace kes
