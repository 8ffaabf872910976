/*
 * Converts bytes of uncertain encoding to UTF-8 and compares text without regard to case.
 * DecodeTextFile looks for a byte-order mark, then tests for valid UTF-8, and falls back to
 * windows-1252 last, because nearly any bytes can be read that way. Broken input doesn't end a
 * conversion: the decoders write U+FFFD and go on. The private UTF-8 decoder serves both the
 * repair of damaged files with a mark and the upper-casing.
 */
#include "foundation/text_decoding.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstdint>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace kes {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at i (advancing it); invalid sequences give U+FFFD and advance one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i, bool& valid) {
    auto b = static_cast<unsigned char>(s[i]);
    valid = true;
    if (b < 0x80) {
        ++i;
        return b;
    }
    int len;
    char32_t cp;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        valid = false;
        ++i;
        return kReplacement;
    }
    // The sequence is cut off by the end of the text. Its remaining bytes are then decoded one by
    // one, so E2 82 at the end gives two U+FFFD.
    if (i + len > s.size()) {
        valid = false;
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            valid = false;
            // Skips the lead byte alone, so the byte that broke the sequence is still read: C3 41
            // gives U+FFFD and then "A".
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms, surrogates and values beyond Unicode. C0 AF, for example, decodes to
    // 0x2F, which is below the two-byte minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        valid = false;
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

// Created once, on first use, and kept for the life of the process. It is null when the system has
// no such locale, so the caller must check. Passing it explicitly leaves the process locale alone.
locale_t utf8Locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    };
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        char16_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                char16_t lo = unit(i);
                // The second unit is consumed only when it completes the pair. Otherwise it is
                // read again on the next turn, so an ordinary character after a lone high
                // surrogate isn't lost.
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    i += 2;
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
                    continue;
                }
            }
            AppendUtf8(out, kReplacement);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    if (i < bytes.size()) AppendUtf8(out, kReplacement);
    return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: keep ASCII, mark the rest.
        for (char c : bytes)
            AppendUtf8(out, static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c) : kReplacement);
        return out;
    }
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        // Taken before the result is checked: when iconv stops early, buf already holds what it
        // converted, and in and inLeft stand at the first byte it did not.
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r == static_cast<std::size_t>(-1)) {
            // The buffer was merely full; the next turn goes on from the same place with an empty
            // one.
            if (errno == E2BIG) continue;
            // A byte windows-1252 does not define.
            AppendUtf8(out, kReplacement);
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

std::string DecodeTextFile(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        std::string_view rest = bytes.substr(3);
        // The mark has settled the encoding, so damaged text is repaired character by character
        // below and not reread as windows-1252.
        if (IsValidUtf8(rest)) return std::string(rest);
        std::string out;
        std::size_t i = 0;
        bool valid;
        while (i < rest.size()) AppendUtf8(out, nextCodePoint(rest, i, valid));
        return out;
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), false);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), true);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

std::string UpperCaseUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    locale_t loc = utf8Locale();
    std::size_t i = 0;
    bool valid;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : static_cast<char>(b);
            ++i;
            continue;
        }
        char32_t cp = nextCodePoint(text, i, valid);
        // Maps one code point to one, so a letter whose upper case is two letters can't expand.
        // Without the locale, letters outside ASCII keep their case and compare case-sensitively.
        if (loc) cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
        AppendUtf8(out, cp);
    }
    return out;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    // Enough to rule out equality here, since changing ASCII case doesn't change the length. Bytes
    // outside ASCII must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Settles the common case without building two strings. A mismatch here proves nothing yet,
    // because the texts may still differ only in the case of other letters.
    if (EqualsIgnoreCaseAscii(a, b)) return true;
    return UpperCaseUtf8(a) == UpperCaseUtf8(b);
}

std::string_view TrimView(std::string_view s) {
    // Control characters and spaces, as the language file rules do.
    return TrimControls(s);
}

}  // namespace kes
