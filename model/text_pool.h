#pragma once
// TTextPool: each distinct text stored once, named by a small number. The links of a crawl
// repeat the same targets and anchor texts many times over (every page links the menu), so
// keeping numbers instead of the texts saves most of their bytes. Texts are never removed
// one by one; Clear drops them all.
//
// Not locked: the owner serialises writers against readers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kes {

class TTextPool {
public:
    // The number of text, adding it when new. Numbers count up from 0 in order of first sight,
    // so the most common texts (seen first) get the shortest numbers.
    std::uint32_t Intern(std::string_view text);
    // The text of a number Intern gave; valid until Clear.
    std::string_view Text(std::uint32_t id) const;
    std::size_t Count() const { return places_.size(); }
    void Clear();
    std::size_t MemoryBytes() const;

private:
    // Texts sit in blocks of 64 KB, a longer one in a block of its own, so the storage never
    // moves (a copy on growth would need twice the memory at the top of a crawl). A place is
    // the block number in the high 16 bits and the offset in the low 16.
    static constexpr std::size_t kBlockBytes = std::size_t(1) << 16;
    std::uint32_t Store(std::string_view text);
    void GrowIndex();

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::uint32_t openBlock_ = 0;  // the block short texts go to
    std::size_t openUsed_ = kBlockBytes;
    std::size_t blockBytes_ = 0;
    std::vector<std::uint32_t> places_;  // by number
    std::vector<std::uint32_t> index_;   // open addressing: number + 1, 0 = free
};

}  // namespace kes
