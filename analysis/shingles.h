#pragma once
// Text fingerprints for the uniqueness check: a text becomes the set of 64-bit hashes of its
// five-word windows ("shingles"); two sets compare by the share of hashes they have in common.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// CRC-64 with the ECMA-182 polynomial, most significant bit first, initial value and final
// XOR all ones (the catalogue's CRC-64/WE).
std::uint64_t Crc64WE(const void* data, std::size_t size);
// The CRC of a UTF-8 text as UTF-16 little-endian bytes (two bytes a unit, no terminator), so
// the hashes do not depend on how the text was encoded when it arrived.
std::uint64_t Crc64WEOfUtf16(std::string_view utf8);

// One text's shingle hashes, sorted descending, without duplicates.
class TShingleHashTable {
public:
    TShingleHashTable() = default;
    explicit TShingleHashTable(std::vector<std::uint64_t> hashes);

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    std::uint64_t operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
    bool Contains(std::uint64_t h) const;
    const std::vector<std::uint64_t>& Items() const { return items_; }

private:
    std::vector<std::uint64_t> items_;
};

// Visible text made comparable: line breaks, tabs and the punctuation that does not change
// the words become spaces, runs of spaces one space, and the ends are trimmed.
std::string NormalizeUniqText(std::string_view text);

// Lower-cases the text, splits it into words at spaces, "." and "," and hashes every window
// of windowValue consecutive words.
TShingleHashTable BuildShingleSet(std::string_view text, int windowValue = 5);

// Common hashes of A found in B: both sets are sorted, so one merge walk.
int CommonShingles(const TShingleHashTable& A, const TShingleHashTable& B);
// 2 x common / (count A + count B) x 100; 100 when both are empty.
double ShingleSimilarity(const TShingleHashTable& A, const TShingleHashTable& B);

}  // namespace kes
