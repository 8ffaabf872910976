/*
 * Lower-cases UTF-8 text one code point at a time, without changing the length of the text in code
 * points. Utf8LowerInto handles ASCII itself, and for the rest goes through Decode, UnicodeToLower
 * and AppendUtf8. UnicodeToLower asks the C library's C.UTF-8 locale and falls back on TableLower
 * when that locale cannot be made.
 */
#include "model/text_lower.h"

#include <locale.h>

#include <clocale>
#include <cwctype>

#include "platform/utf8.h"

namespace kes {

namespace {

// glibc's C.UTF-8 carries the full Unicode case tables; it is made once and never freed.
locale_t Utf8Locale() {
    // A failed newlocale is remembered too: the null stays for the life of the process and
    // UnicodeToLower then uses the table each time.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Used when the C.UTF-8 locale is missing: Latin, Greek, Cyrillic and Armenian.
char32_t TableLower(char32_t c) {
    // 0xD7 is the multiplication sign, which sits among the capitals and has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    // Here capitals are even and the small letter follows, so setting the low bit maps 0x100 to
    // 0x101 and leaves 0x101 alone.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    // In these ranges the capitals are odd instead: 0x139 becomes 0x13A, while 0x13A stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) return c | 1;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
    if (c == 0x4C0) return 0x4CF;
    if (c >= 0x531 && c <= 0x556) return c + 0x30;
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return c | 1;
    if (c == 0x1E9E) return 0xDF;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    return c;
}

// Decodes one code point at s[i]; returns its byte length, 0 for an invalid sequence.
std::size_t Decode(std::string_view s, std::size_t i, char32_t& c) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char b0 = b(0);
    std::size_t n;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms and those above 0xF4 would pass
    // 0x10FFFF, so they end in the last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is invalid, not read past the end.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(k) & 0x3F);
    }
    // Overlong forms, surrogates and values above 0x10FFFF are refused: E0 80 80 decodes to 0,
    // which is below 0x800, so it counts as invalid.
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return 0;
    return n;
}

}  // namespace

char32_t UnicodeToLower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (locale_t l = Utf8Locale()) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l));
    return TableLower(c);
}

// s must not view out's own bytes, since out is resized and overwritten while s is still being
// read.
void Utf8LowerInto(std::string_view s, std::string& out) {
    out.resize(s.size());
    std::size_t i = 0;
    // ASCII runs are mapped in place; the first multi-byte character switches to appending.
    for (; i < s.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch >= 0x80) break;
        out[i] = static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch + 32 : ch);
    }
    if (i == s.size()) return;
    // From here lengths may differ between input and output (0x130 takes two bytes, its lower case
    // 'i' one), so the unfilled tail is dropped and text is appended.
    out.resize(i);
    while (i < s.size()) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch < 0x80) {
            out.push_back(static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch + 32 : ch));
            ++i;
            continue;
        }
        char32_t c;
        std::size_t n = Decode(s, i, c);
        // Just one byte is passed over, so the byte after a broken lead is tried as the start of a
        // character of its own.
        if (n == 0) {
            out.push_back(static_cast<char>(ch));
            ++i;
            continue;
        }
        char32_t lc = UnicodeToLower(c);
        if (lc == c)
            out.append(s.substr(i, n));
        else
            AppendUtf8(out, lc);
        i += n;
    }
}

std::string Utf8Lower(std::string_view s) {
    std::string r;
    Utf8LowerInto(s, r);
    return r;
}

}  // namespace kes
