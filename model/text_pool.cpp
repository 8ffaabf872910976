/*
 * Interns texts: Intern hashes the text, probes index_ for an equal one and, when there is none,
 * has Store append it to a block and gives it the next number. A stored text is its length, seven
 * bits to a byte, followed by its bytes. places_ leads from the number to that spot, and Text
 * reads it back.
 */
#include "model/text_pool.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace kes {

namespace {
// A place keeps the block number in 16 bits, so a block beyond this count could not be named.
constexpr std::size_t kMaxBlocks = std::size_t(1) << 16;

// Bytes the length prefix takes: one up to 127, two from 128 to 16383.
std::size_t LenBytes(std::size_t n) {
    std::size_t b = 1;
    while (n >= 0x80) n >>= 7, ++b;
    return b;
}

std::size_t HashOf(std::string_view s) {
    return std::hash<std::string_view>{}(s);
}
}  // namespace

std::string_view TTextPool::Text(std::uint32_t id) const {
    const std::uint32_t place = places_[id];
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(blocks_[place >> 16].get()) + (place & 0xFFFFu);
    std::size_t n = 0;
    // Low seven bits come first and a set top bit means more follow: 300 is stored as AC 02, read
    // as 0x2C + (2 << 7) = 44 + 256.
    for (int shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        n |= static_cast<std::size_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    return {reinterpret_cast<const char*>(p), n};
}

std::uint32_t TTextPool::Store(std::string_view text) {
    const std::size_t need = LenBytes(text.size()) + text.size();
    std::uint32_t block = openBlock_;
    std::size_t at = openUsed_;
    // A text too long for any shared block leaves the open block as it is, so later short texts go
    // on filling that one.
    if (need > kBlockBytes || openUsed_ + need > kBlockBytes) {
        if (blocks_.size() >= kMaxBlocks) throw std::length_error("text pool is full");
        const std::size_t size = need > kBlockBytes ? need : kBlockBytes;
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        blockBytes_ += size;
        block = static_cast<std::uint32_t>(blocks_.size() - 1);
        at = 0;
        if (need <= kBlockBytes) {
            openBlock_ = block;
            openUsed_ = 0;
        }
    }
    char* p = blocks_[block].get() + at;
    for (std::size_t n = text.size();; n >>= 7) {
        *p++ = static_cast<char>(n >= 0x80 ? (n & 0x7F) | 0x80 : n);
        if (n < 0x80) break;
    }
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    // The size test matters when the very first text is oversized: it lands in block 0 while
    // openBlock_ is also 0, and openUsed_ has to keep saying that block is full.
    if (block == openBlock_ && need <= kBlockBytes) openUsed_ = at + need;
    places_.push_back((block << 16) | static_cast<std::uint32_t>(at));
    return static_cast<std::uint32_t>(places_.size() - 1);
}

void TTextPool::GrowIndex() {
    // Sizes are 1024 doubled, always powers of two, so the mask can stand in for a modulo.
    std::vector<std::uint32_t> grown(index_.empty() ? 1024 : index_.size() * 2, 0);
    const std::size_t mask = grown.size() - 1;
    for (std::uint32_t id = 0; id < places_.size(); ++id) {
        // Hashes are not kept, so each is computed again from the stored text. Stored texts are
        // distinct, so no comparison is needed.
        std::size_t i = HashOf(Text(id)) & mask;
        while (grown[i]) i = (i + 1) & mask;
        grown[i] = id + 1;
    }
    index_.swap(grown);
}

std::uint32_t TTextPool::Intern(std::string_view text) {
    // At most three quarters full, so a probe ends soon.
    if ((places_.size() + 1) * 4 > index_.size() * 3) GrowIndex();
    // Taken after any growth, as the slot found below must belong to the table that receives the
    // number.
    const std::size_t mask = index_.size() - 1;
    std::size_t i = HashOf(text) & mask;
    for (; index_[i]; i = (i + 1) & mask)
        if (Text(index_[i] - 1) == text) return index_[i] - 1;
    const std::uint32_t id = Store(text);
    // Written after Store, so when Store throws because the pool is full the index holds no number
    // without a text.
    index_[i] = id + 1;
    return id;
}

void TTextPool::Clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    places_.clear();
    places_.shrink_to_fit();
    index_.clear();
    index_.shrink_to_fit();
    openBlock_ = 0;
    // Counting the absent block as full makes the next Store open a new one.
    openUsed_ = kBlockBytes;
    blockBytes_ = 0;
}

std::size_t TTextPool::MemoryBytes() const {
    return blockBytes_ + (places_.capacity() + index_.capacity()) * sizeof(std::uint32_t);
}

}  // namespace kes
