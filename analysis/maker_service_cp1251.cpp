/*
 * Converts between UTF-8 and Windows-1251 by way of UTF-16 code units. EncodeCP1251 splits the
 * text into units and maps each to one byte; DecodeCP1251 maps each byte to a unit and joins the
 * units again. A constant table covers the middle range of bytes and arithmetic the rest, in both
 * directions. Characters the code page lacks do not survive a round trip.
 */
#include "analysis/maker_service_cp1251.h"

#include <array>

#include "platform/utf8.h"

namespace kes {

namespace {

// 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

}  // namespace

char16_t CP1251ToUnicode(std::uint8_t b) {
    if (b < 0x80) return b;
    // Byte 0xE0 gives 0x0410 + 0x20 = U+0430.
    if (b >= 0xC0) return static_cast<char16_t>(0x0410 + (b - 0xC0));
    return kHigh[b - 0x80];
}

std::uint8_t UnicodeToCP1251(char16_t c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    if (c >= 0x0410 && c <= 0x044F) return static_cast<std::uint8_t>(0xC0 + (c - 0x0410));
    // The reverse lookup is a search through the table: U+0401 stands at index 40 and gives 0x80 +
    // 40 = 0xA8.
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    return 32;
}

std::u16string Utf8ToUtf16Units(std::string_view text) {
    std::u16string out;
    // Enough for any input: a sequence never gives more units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = Utf8SequenceLength(text, i);
        // After a malformed byte the scan moves on by one byte only, so a valid sequence right
        // behind it is still found.
        if (n == 0) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(text.data() + i);
        char32_t cp = n == 1   ? p[0]
                      : n == 2 ? ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu)
                      : n == 3 ? ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)
                               : ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                                     (p[3] & 0x3Fu);
        // U+1F600 leaves 0xF600 here; its upper ten bits 0x3D and lower ten bits 0x200 give the
        // pair 0xD83D 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string Utf16UnitsToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // The bound is checked before the next unit is read, so a high surrogate at the end counts
        // as a lone one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::vector<std::uint8_t> EncodeCP1251(std::string_view utf8) {
    std::u16string units = Utf8ToUtf16Units(utf8);
    std::vector<std::uint8_t> out;
    out.reserve(units.size());
    // A character above U+FFFF is two units and so becomes two blanks, which keeps the byte count
    // equal to the unit count.
    for (char16_t c : units) out.push_back(UnicodeToCP1251(c));
    return out;
}

std::string DecodeCP1251(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    for (char b : bytes) units.push_back(CP1251ToUnicode(static_cast<std::uint8_t>(b)));
    return Utf16UnitsToUtf8(units);
}

}  // namespace kes
