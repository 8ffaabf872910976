/*
 * Reduces text to a sorted set of 64-bit hashes and scores how much two such sets share. Raw text
 * goes through NormalizeUniqText, then BuildShingleSet lower-cases it, cuts it into words and
 * hashes each window with Crc64WEOfUtf16. TShingleHashTable sorts the hashes in descending order,
 * and both Contains and the merge walk in CommonShingles rely on that order. The only shared state
 * is the CRC table, built once and then only read.
 */
#include "analysis/shingles.h"

#include <algorithm>
#include <array>

#include "model/text_lower.h"

namespace kes {

namespace {

constexpr std::uint64_t kPoly = 0x42F0E1EBA9EA3693ull;

// The static is filled on the first call, and C++ makes concurrent first callers wait for it.
// Entry i is byte i placed in the top eight bits and shifted out bit by bit, so entry 0 is 0 and
// entry 1 is kPoly itself.
const std::array<std::uint64_t, 256>& CrcTable() {
    static const std::array<std::uint64_t, 256> table = [] {
        std::array<std::uint64_t, 256> t{};
        for (std::uint64_t i = 0; i < 256; ++i) {
            std::uint64_t c = i << 56;
            for (int k = 0; k < 8; ++k) c = (c & 0x8000000000000000ull) ? (c << 1) ^ kPoly : c << 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

inline std::uint64_t CrcByte(std::uint64_t crc, std::uint8_t b, const std::array<std::uint64_t, 256>& t) {
    return t[((crc >> 56) ^ b) & 0xFF] ^ (crc << 8);
}

// Next code point of UTF-8 text; a byte that starts no valid sequence reads as U+FFFD.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    // A stray continuation byte or a sequence cut off by the end of the text consumes just one
    // byte, so the index always advances and the callers' loops end.
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte: E2 80 94 gives 2, then 0x80, then 0x2014.
    char32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Two-byte forms need no overlong test because their lead byte starts at 0xC2.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

// The plain space is not covered here; NormalizeUniqText tests it separately. The apostrophe is,
// so "don't" becomes the two words "don t".
bool IsSeparatorToSpace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0xA0:
        case 0x27:
        case 0x22:
        case 0xAB:
        case 0xBB:
        case 0x2D:
        case 0x2015:
        case 0x2014:
        case 0x5F:
        case 0x3A:
        case 0x2E:
        case 0x2C:
        case 0x7C:
        case 0x21:
        case 0x3F:
        case 0x26:
        case 0x28:
        case 0x29:
            return true;
        default:
            // Line breaks and other control characters separate words as well.
            return c < 0x20 || c == 0x7F;
    }
}

}  // namespace

std::uint64_t Crc64WE(const void* data, std::size_t size) {
    const auto& t = CrcTable();
    std::uint64_t crc = ~0ull;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) crc = CrcByte(crc, p[i], t);
    return ~crc;
}

std::uint64_t Crc64WEOfUtf16(std::string_view utf8) {
    const auto& t = CrcTable();
    std::uint64_t crc = ~0ull;
    auto unit = [&](std::uint16_t u) {
        crc = CrcByte(crc, static_cast<std::uint8_t>(u & 0xFF), t);
        crc = CrcByte(crc, static_cast<std::uint8_t>(u >> 8), t);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            // Code points above U+FFFF become a surrogate pair: U+1F600 leaves v = 0xF600, giving
            // the units D83D and DE00, hashed as bytes 3D D8 00 DE.
            const char32_t v = cp - 0x10000;
            unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            unit(static_cast<std::uint16_t>(cp));
        }
    }
    return ~crc;
}

TShingleHashTable::TShingleHashTable(std::vector<std::uint64_t> hashes) : items_(std::move(hashes)) {
    // Sorting must come first, since std::unique drops only neighbouring duplicates. A window
    // repeated within one text therefore counts once.
    std::sort(items_.begin(), items_.end(), std::greater<>());
    items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
}

bool TShingleHashTable::Contains(std::uint64_t h) const {
    return std::binary_search(items_.begin(), items_.end(), h, std::greater<>());
}

std::string NormalizeUniqText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = NextCodePoint(text, i);
        if (cp == U' ' || IsSeparatorToSpace(cp)) {
            pendingSpace = true;
            continue;
        }
        // The space is written only when another word follows, so runs collapse and none is left
        // at either end: " a -- b " becomes "a b".
        if (pendingSpace && !out.empty()) out += ' ';
        pendingSpace = false;
        out.append(text.substr(start, i - start));
    }
    return out;
}

TShingleHashTable BuildShingleSet(std::string_view text, int windowValue) {
    std::vector<std::uint64_t> hashes;
    if (windowValue < 1) return TShingleHashTable(std::move(hashes));
    const std::string lower = Utf8Lower(text);
    // Words as views into lower; separators are spaces, ".", "," and line breaks.
    std::vector<std::string_view> words;
    const std::string_view s(lower);
    std::size_t b = 0;
    // The extra pass at i == s.size() acts as a separator and flushes the last word.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        const bool sep =
            i == s.size() || s[i] == ' ' || s[i] == '.' || s[i] == ',' || s[i] == '\r' || s[i] == '\n';
        if (!sep) continue;
        if (i > b) words.push_back(s.substr(b, i - b));
        b = i + 1;
    }
    const auto n = words.size();
    const auto w = static_cast<std::size_t>(windowValue);
    // Seven words with a window of five give three windows; fewer words than the window give an
    // empty set.
    if (n < w) return TShingleHashTable(std::move(hashes));
    hashes.reserve(n - w + 1);
    std::string window;
    for (std::size_t p = 0; p + w <= n; ++p) {
        window.clear();
        for (std::size_t k = 0; k < w; ++k) {
            if (k) window += ' ';
            window.append(words[p + k]);
        }
        hashes.push_back(Crc64WEOfUtf16(window));
    }
    return TShingleHashTable(std::move(hashes));
}

int CommonShingles(const TShingleHashTable& A, const TShingleHashTable& B) {
    const auto& a = A.Items();
    const auto& b = B.Items();
    int common = 0;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            ++common;
            ++i;
            ++j;
        } else if (a[i] > b[j]) {
            // With descending order the larger head cannot occur further on in the other set, so
            // its side advances. {9,5,2} against {7,5} skips 9, then 7, then counts 5.
            ++i;
        } else {
            ++j;
        }
    }
    return common;
}

double ShingleSimilarity(const TShingleHashTable& A, const TShingleHashTable& B) {
    const int total = A.Count() + B.Count();
    if (total == 0) return 100.0;
    // Sets of 10 and 6 hashes with 4 in common score 2 x 4 / 16 x 100 = 50.
    return 2.0 * CommonShingles(A, B) / total * 100.0;
}

}  // namespace kes
