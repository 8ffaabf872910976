#pragma once
// Page ID -> page, readable while the store's writer adds pages. A page names its source by ID
// and the grid renders that source while a crawl stores pages, so a look-up must never meet a
// table being moved: the table grows by chunks that, once made, stay where they are (chunk k
// holds 1024 << k IDs, so 22 chunks cover every 31-bit ID and the table costs at most twice the
// highest ID). Writes come from the store's writer alone (under its write lock); reads need no
// lock. Clear frees the chunks: nobody may read then (the pages they would name go too).
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kes {

class TURIItem;

class TPageIDTable {
public:
    TPageIDTable() = default;
    ~TPageIDTable() { Clear(); }
    TPageIDTable(const TPageIDTable&) = delete;
    TPageIDTable& operator=(const TPageIDTable&) = delete;

    TURIItem* Get(std::int32_t id) const {
        if (id <= 0) return nullptr;
        const TSlot s = SlotOf(id);
        const std::atomic<TURIItem*>* chunk = chunks_[s.Chunk].load(std::memory_order_acquire);
        return chunk ? chunk[s.Offset].load(std::memory_order_acquire) : nullptr;
    }
    void Set(std::int32_t id, TURIItem* page) {
        if (id <= 0) return;
        const TSlot s = SlotOf(id);
        std::atomic<TURIItem*>* chunk = chunks_[s.Chunk].load(std::memory_order_relaxed);
        if (!chunk) {
            if (!page) return;
            const std::size_t n = ChunkSize(s.Chunk);
            chunk = new std::atomic<TURIItem*>[n];
            for (std::size_t i = 0; i < n; ++i) chunk[i].store(nullptr, std::memory_order_relaxed);
            chunks_[s.Chunk].store(chunk, std::memory_order_release);
            bytes_ += n * sizeof(std::atomic<TURIItem*>);
        }
        chunk[s.Offset].store(page, std::memory_order_release);
    }
    void Clear() {
        for (auto& c : chunks_) delete[] c.exchange(nullptr, std::memory_order_acq_rel);
        bytes_ = 0;
    }
    std::size_t MemoryBytes() const { return bytes_; }

private:
    static constexpr std::size_t kFirst = 1024;
    static constexpr std::size_t kChunks = 22;
    struct TSlot {
        std::size_t Chunk;
        std::size_t Offset;
    };
    static std::size_t ChunkSize(std::size_t chunk) { return kFirst << chunk; }
    static TSlot SlotOf(std::int32_t id) {
        const auto i = static_cast<std::size_t>(id);
        const std::size_t j = i / kFirst + 1;
        const std::size_t chunk = static_cast<std::size_t>(std::bit_width(j)) - 1;
        return {chunk, i - kFirst * ((std::size_t{1} << chunk) - 1)};
    }

    std::array<std::atomic<std::atomic<TURIItem*>*>, kChunks> chunks_{};
    std::size_t bytes_ = 0;
};

}  // namespace kes
