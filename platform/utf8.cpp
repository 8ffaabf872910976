/*
 * Encodes code points as UTF-8 and finds or replaces bytes that are not well formed.
 * SequenceLength holds the rules for what counts as a valid sequence, and both the validator and
 * the repair loop step through the text by its result, where 0 means malformed. The validator adds
 * a fast path for ASCII, and the repair that returns a string runs it first so that valid text is
 * simply copied.
 */
#include "platform/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the ASCII scan reads words in host order");

namespace kes {

// The value is not checked, so the caller must rule out surrogates and anything above 0x10FFFF.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Length of the well-formed sequence at p (left bytes available), 0 when it is not one.
inline std::size_t SequenceLength(const unsigned char* p, std::size_t left) {
    const unsigned b0 = p[0];
    // Does no bounds check of its own, so each use must come after a test of left.
    auto cont = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
    if (b0 < 0x80) return 1;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !cont(1) || !cont(2)) return 0;
        if (b0 == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (b0 == 0xED && p[1] > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        if (b0 == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

// i must be less than s.size(), because the first byte is read before the remaining length is
// tested.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    return SequenceLength(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
}

bool IsValidUtf8(std::string_view s) {
    // Every page body is checked: ASCII goes 8 bytes at a time, straight to the next
    // non-ASCII byte, and other sequences are checked inline.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            const std::uint64_t high = w & 0x8080808080808080ULL;
            if (high) {
                // With bytes 61 62 C3 the lowest marked bit is 23, and 23 >> 3 = 2 moves p onto
                // C3.
                p += std::countr_zero(high) >> 3;  // little-endian: the lowest set bit is the first byte
                break;
            }
            p += 8;
        }
        while (p < end && *p < 0x80) ++p;
        if (p == end) break;
        const std::size_t len = SequenceLength(p, static_cast<std::size_t>(end - p));
        if (len == 0) return false;
        p += len;
    }
    return true;
}

// Appends to out, keeping what it already holds. After a bad byte it advances by one only, so E2
// 82 41 yields two replacements and then the letter A.
void RepairUtf8(std::string_view s, std::string& out, std::string_view replacement) {
    out.reserve(out.size() + s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = Utf8SequenceLength(s, i);
        if (len == 0) {
            out += replacement;
            ++i;
        } else {
            out.append(s.data() + i, len);
            i += len;
        }
    }
}

std::string RepairUtf8(std::string_view s, std::string_view replacement) {
    std::string out;
    if (IsValidUtf8(s)) {
        out.assign(s);
        return out;
    }
    RepairUtf8(s, out, replacement);
    return out;
}

}  // namespace kes
