/*
 * Cuts an HTML buffer into tags, text and markup pieces, and decodes character references when a
 * caller asks for a value. Next looks at the byte after '<' and hands over to one of the Read
 * functions, which scans to the end of its piece and ends in Emit; Emit stores the piece and moves
 * the position. A Read function that returns false has consumed something that is not reported, so
 * Next goes round again. After the start tag of a raw-text element the position carries a pending
 * element, and its contents are read before ordinary scanning resumes. The two look-up tables, for
 * entity and element names, narrow each search to a small group first.
 */
#include "html/html_tokenizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "html/html_raw_text.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kes {

namespace {

// Name is compared byte for byte with what DecodeReference cuts out, so a spelling with ';' and
// one without it are separate entries.
struct TEntity {
    std::string_view Name;
    const char* Value;
};

constexpr TEntity kEntities[] = {
#include "html/html_entities_table.inc"
};

// Comes from the same list as THtmlElement, so the name at index i belongs to the enum value i +
// 1; 0 is heUnknown.
constexpr std::string_view kElementNames[] = {
#define KES_HTML_NAME(id, name) name,
    KES_HTML_ELEMENTS(KES_HTML_NAME)
#undef KES_HTML_NAME
};

constexpr bool IsSortedNames() {
    // The strict comparison fails for equal neighbours too, so a duplicate name also stops the
    // build.
    for (std::size_t i = 1; i < std::size(kElementNames); ++i)
        if (!(kElementNames[i - 1] < kElementNames[i])) return false;
    return true;
}
static_assert(IsSortedNames(), "element names must be sorted for the binary search");

// Byte classes: whitespace that separates attributes, and ASCII letters and digits.
constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> c{};
    // Bits: 1 whitespace, 2 letter, 4 digit, 8 upper case, 16 end of a name. One byte can carry
    // several, so 'A' is 2 | 8 = 10, and IsAlnum tests 2 | 4 = 6 in one step.
    for (int ch : {'\t', '\n', '\f', '\r', ' '}) c[ch] |= 1;
    for (int ch = 'a'; ch <= 'z'; ++ch) c[ch] |= 2;
    for (int ch = 'A'; ch <= 'Z'; ++ch) c[ch] |= 2 | 8;
    for (int ch = '0'; ch <= '9'; ++ch) c[ch] |= 4;
    // Ends a tag name or an attribute name.
    for (int ch : {'\t', '\n', '\f', '\r', ' ', '/', '>'}) c[ch] |= 16;
    return c;
}
constexpr std::array<std::uint8_t, 256> kClass = MakeClasses();

inline bool IsSpace(char c) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be a
    // negative index.
    return kClass[static_cast<unsigned char>(c)] & 1;
}
inline bool IsAlpha(char c) {
    return kClass[static_cast<unsigned char>(c)] & 2;
}
inline bool IsAlnum(char c) {
    return kClass[static_cast<unsigned char>(c)] & 6;
}
inline bool IsUpper(char c) {
    return kClass[static_cast<unsigned char>(c)] & 8;
}
inline bool EndsName(char c) {
    return kClass[static_cast<unsigned char>(c)] & 16;
}
// The table's range for each first byte: a look-up searches only the names that share it
// (text with many references goes through here for every one of them).
struct TEntityIndex {
    std::uint16_t Begin[256] = {};
    std::uint16_t End[256] = {};
    constexpr TEntityIndex() {
        for (std::size_t i = 0; i < std::size(kEntities); ++i) {
            const auto c = static_cast<unsigned char>(kEntities[i].Name[0]);
            // Begin and End are equal only until the first name with this byte is seen; after that
            // End is at least Begin + 1, so Begin keeps the first index while End moves on. This
            // needs names with the same first byte to stand together in the table. A byte that
            // starts no name keeps the empty range 0..0.
            if (Begin[c] == End[c]) Begin[c] = static_cast<std::uint16_t>(i);
            End[c] = static_cast<std::uint16_t>(i + 1);
        }
    }
};
static_assert(std::size(kEntities) < 0xFFFF, "indexes are 16-bit");

const char* FindEntity(std::string_view name) {
    // Built once, on the first call.
    static const TEntityIndex kIndex;
    if (name.empty()) return nullptr;
    const auto c = static_cast<unsigned char>(name[0]);
    const TEntity* first = kEntities + kIndex.Begin[c];
    const TEntity* last = kEntities + kIndex.End[c];
    // The binary search relies on the names within one first-byte range being in ascending byte
    // order; an entry out of order could be missed without any error.
    auto it =
        std::lower_bound(first, last, name, [](const TEntity& e, std::string_view n) { return e.Name < n; });
    if (it != last && it->Name == name) return it->Value;
    return nullptr;
}

// Numeric references to C1 controls mean the windows-1252 characters, as browsers read them.
constexpr char16_t kC1Replacements[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                          0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Counts letters and digits without the ';'. In a longer run the character after the first 32 is
// not ';', so just the short prefixes below are tried.
constexpr std::size_t kMaxEntityName = 32;
// Longest prefix tried as a name written without ';'. A longer table name of that kind would not
// be found.
constexpr std::size_t kMaxLegacyEntityName = 6;

// Decodes the reference at s[i] == '&'; returns the characters used, 0 when it is no reference.
std::size_t DecodeReference(std::string_view s, std::size_t i, bool inAttribute, std::string& out) {
    const std::size_t n = s.size();
    std::size_t j = i + 1;
    if (j < n && s[j] == '#') {
        ++j;
        bool hex = false;
        if (j < n && (s[j] == 'x' || s[j] == 'X')) {
            hex = true;
            ++j;
        }
        const std::size_t digitsStart = j;
        std::uint32_t value = 0;
        for (; j < n; ++j) {
            const char c = s[j];
            std::uint32_t d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                break;
            value = value * (hex ? 16 : 10) + d;
            // The clamp is applied after each digit, so the largest intermediate value is 0x110000
            // * 16 + 15 = 0x110000F, which fits in 32 bits. Once clamped, further digits keep it
            // there.
            if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never overflows
        }
        // "&#;" and "&#x" have no digits. Nothing has been appended to out yet, which callers rely
        // on when 0 comes back.
        if (j == digitsStart) return 0;
        if (j < n && s[j] == ';') ++j;
        char32_t cp = value;
        // Zero, surrogates and values past the Unicode range become U+FFFD, as none of them is a
        // character that can be written. For the C1 range, "&#150;" gives 0x96, index 22 of the
        // table, and so the en dash 0x2013.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            cp = 0xFFFD;
        else if (value >= 0x80 && value <= 0x9F)
            cp = kC1Replacements[value - 0x80];
        AppendUtf8(out, cp);
        return j - i;
    }
    std::size_t len = 0;
    while (j + len < n && len < kMaxEntityName && IsAlnum(s[j + len])) ++len;
    if (len == 0) return 0;
    // The look-up includes the ';'. For "&amp;" len is 3, substr passes "amp;", and the result is
    // 5: the name plus '&' and ';'.
    if (j + len < n && s[j + len] == ';') {
        if (const char* v = FindEntity(s.substr(j, len + 1))) {
            out += v;
            return len + 2;
        }
    }
    // No match with ';', so the longest prefix that is a name by itself wins. In text "&ampx"
    // tries "ampx", then "amp", and returns 4, leaving "x" as text.
    for (std::size_t l = std::min(len, kMaxLegacyEntityName); l >= 2; --l) {
        const char* v = FindEntity(s.substr(j, l));
        if (!v) continue;
        // Keeps query strings in attribute values whole: in "?a=1&amp=2" the match is followed by
        // '=', so the '&' stays literal. The longest match decides; shorter ones are not tried
        // after it. A name at the very end of the value is still decoded.
        if (inAttribute && j + l < n && (s[j + l] == '=' || IsAlnum(s[j + l]))) return 0;
        out += v;
        return l + 1;
    }
    return 0;
}

// Position of the first '&' or NUL in s from i on, s.size() when there is none: the only
// bytes of a text or an attribute value that decoding changes.
std::size_t FindAmpOrNul(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const char* p = s.data();
    // Tests 16 bytes at a time. The bound keeps each load inside the view, which need not be
    // followed by readable memory; the plain loop below handles the remaining bytes.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
        // Bit k of the mask stands for byte i + k, so the lowest set bit is the first hit.
        if (m) return i + static_cast<std::size_t>(std::countr_zero(m));
    }
#endif
    while (i < n && s[i] != '&' && s[i] != '\0') ++i;
    return i;
}

bool NeedsDecoding(std::string_view s) {
    return FindAmpOrNul(s, 0) < s.size();
}

}  // namespace

namespace {
// Names grouped by first letter and length, so a look-up compares one or two candidates
// (every tag of every page goes through here).
struct TElementIndex {
    // Longest name the index can hold. A longer name added to the element list would be left out
    // of Order and come back as heUnknown, so raise this along with it.
    static constexpr std::size_t kMaxLen = 12;
    std::uint8_t Start[26][kMaxLen + 1] = {};
    std::uint8_t Count[26][kMaxLen + 1] = {};
    // Order holds indexes into kElementNames, group after group. Start is where a group begins in
    // it and Count how many entries it has; for 't' and length 2 the group is td, th, tr, tt.
    std::uint8_t Order[std::size(kElementNames)] = {};
    constexpr TElementIndex() {
        std::size_t n = 0;
        for (int letter = 0; letter < 26; ++letter)
            for (std::size_t len = 1; len <= kMaxLen; ++len) {
                Start[letter][len] = static_cast<std::uint8_t>(n);
                for (std::size_t i = 0; i < std::size(kElementNames); ++i)
                    if (kElementNames[i].size() == len && kElementNames[i][0] == 'a' + letter)
                        Order[n++] = static_cast<std::uint8_t>(i);
                Count[letter][len] = static_cast<std::uint8_t>(n - Start[letter][len]);
            }
    }
};
constexpr TElementIndex kElementIndex;
// Staying below 255 also lets i + 1, the enum value, fit in a byte.
static_assert(std::size(kElementNames) < 255, "indexes are bytes");
}  // namespace

THtmlElement HtmlElementByName(std::string_view lowerName) {
    const std::size_t len = lowerName.size();
    if (len == 0 || len > TElementIndex::kMaxLen) return THtmlElement::heUnknown;
    // A byte below 'a' gives a negative difference that turns into a huge unsigned number, so the
    // single test below rejects both sides. Upper-case letters fail here too, hence the need for a
    // lower-case name.
    const unsigned letter = static_cast<unsigned char>(lowerName[0]) - 'a';
    if (letter >= 26) return THtmlElement::heUnknown;
    const std::uint8_t start = kElementIndex.Start[letter][len];
    for (std::uint8_t k = 0; k < kElementIndex.Count[letter][len]; ++k) {
        const std::uint8_t i = kElementIndex.Order[start + k];
        // Names are short: a plain loop beats a call to memcmp.
        const char* a = kElementNames[i].data();
        std::size_t j = 1;  // the first letter already matched
        while (j < len && a[j] == lowerName[j]) ++j;
        if (j == len) return static_cast<THtmlElement>(i + 1);
    }
    return THtmlElement::heUnknown;
}

void AppendDecodedHtml(std::string_view raw, bool inAttribute, std::string& out) {
    // A starting size, not a limit: a NUL grows from one byte to three.
    out.reserve(out.size() + raw.size());
    std::size_t i = 0;
    const std::size_t n = raw.size();
    while (i < n) {
        const std::size_t k = FindAmpOrNul(raw, i);
        out.append(raw.data() + i, k - i);
        if (k == n) break;
        if (raw[k] == '\0') {
            out += "\xEF\xBF\xBD";
            i = k + 1;
            continue;
        }
        // Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<": five
        // characters are used and the scan goes on at "lt;".
        const std::size_t used = DecodeReference(raw, k, inAttribute, out);
        if (used == 0) {
            out.push_back('&');
            i = k + 1;
        } else {
            i = k + used;
        }
    }
}

std::string DecodeHtmlText(std::string_view raw) {
    std::string out;
    AppendDecodedHtml(raw, false, out);
    return out;
}

// Keeps the show-all setting; Rewind drops the views into the previous buffer.
void THtmlTokenizer::SetBuffer(std::string_view buffer) {
    buf_ = buffer;
    Rewind();
}

void THtmlTokenizer::Rewind() {
    pos_ = TPosition{};
    attrs_.clear();
    name_ = {};
    data_ = {};
    source_ = {};
    element_ = THtmlElement::heUnknown;
    kind_ = THtmlTokenKind::tkText;
}

// Takes over the place, including a pending raw-text element, so reading ahead right after a
// script start tag still sees the script contents first. The current piece is not copied: call
// Next before asking for kind, name or data.
void THtmlTokenizer::ContinueFrom(const THtmlTokenizer& other) {
    buf_ = other.buf_;
    pos_ = other.pos_;
    showAll_ = other.showAll_;
    attrs_.clear();
}

// Each pass either moves the offset or clears the pending element, which is what makes the loop
// end. A cut-off tag sets the offset to the buffer's end, so the next pass returns false.
bool THtmlTokenizer::Next() {
    const std::size_t n = buf_.size();
    while (true) {
        if (pos_.PendingRaw != THtmlElement::heUnknown) {
            if (ReadRawContents()) return true;
            continue;
        }
        const std::size_t p = pos_.Offset;
        if (p >= n) return false;
        // A '<' as the last byte cannot start anything and is read as text.
        if (buf_[p] != '<' || p + 1 >= n) return ReadText(p);
        const char c1 = buf_[p + 1];
        if (IsAlpha(c1)) {
            if (ReadTag(p, false)) return true;
        } else if (c1 == '/') {
            if (p + 2 >= n) return ReadText(p);  // "</" at the end is text
            const char c2 = buf_[p + 2];
            if (IsAlpha(c2)) {
                if (ReadTag(p, true)) return true;
            } else if (c2 == '>') {
                pos_.Offset = p + 3;  // "</>" is dropped
            } else if (ReadBogus(p, p + 2, THtmlTokenKind::tkComment)) {
                return true;
            }
        } else if (c1 == '!') {
            if (ReadMarkupDeclaration(p)) return true;
        } else if (c1 == '?') {
            if (ReadBogus(p, p + 2, THtmlTokenKind::tkProcessingInstruction)) return true;
        } else {
            return ReadText(p);
        }
    }
}

// Text runs up to the next '<' that starts markup; a stray '<' stays in the text.
bool THtmlTokenizer::ReadText(std::size_t start) {
    const std::size_t n = buf_.size();
    const char* base = buf_.data();
    // The first byte is taken without a test, since Next has already decided that it is text even
    // when it is '<'. This also makes every text piece at least one byte long.
    std::size_t from = start + 1;
    std::size_t end = n;
    while (from < n) {
        const void* hit = std::memchr(base + from, '<', n - from);
        if (!hit) break;
        const std::size_t lt = static_cast<const char*>(hit) - base;
        if (lt + 1 < n) {
            const char c1 = base[lt + 1];
            // Must agree with the choices in Next about what starts markup. In "a < b<i>" the '<'
            // at 2 is followed by a space and stays, the one at 5 ends the piece, and the text is
            // "a < b". A "</" that ends the buffer stays in the text as well.
            if (IsAlpha(c1) || c1 == '!' || c1 == '?' || (c1 == '/' && lt + 2 < n)) {
                end = lt;
                break;
            }
        }
        from = lt + 1;
    }
    element_ = THtmlElement::heUnknown;
    name_ = {};
    data_ = buf_.substr(start, end - start);
    return Emit(THtmlTokenKind::tkText, start, end);
}

void THtmlTokenizer::SetName(std::string_view raw) {
    bool hasUpper = false;
    for (char c : raw)
        if (IsUpper(c)) {
            hasUpper = true;
            break;
        }
    // A name already in lower case stays a view into the buffer; otherwise it is a view into
    // nameBuf_, which the next tag with an upper-case letter overwrites. Copy the name if it must
    // outlive the current tag.
    if (hasUpper) {
        nameBuf_.assign(raw);
        for (char& c : nameBuf_) c = LowerAscii(c);
        name_ = nameBuf_;
    } else {
        name_ = raw;
    }
    element_ = HtmlElementByName(name_);
}

// Reads from '<' to the closing '>', with lt at the '<'. When the input ends first it moves the
// offset to the end and returns false, so the half-read name and attributes are not reported.
bool THtmlTokenizer::ReadTag(std::size_t lt, bool endTag) {
    const std::string_view s = buf_;
    const std::size_t n = s.size();
    std::size_t p = lt + (endTag ? 2 : 1);
    const std::size_t nameStart = p;
    while (p < n && !EndsName(s[p])) ++p;
    if (p >= n) {  // a tag cut off by the end of the input is dropped, as browsers do
        pos_.Offset = n;
        return false;
    }
    SetName(s.substr(nameStart, p - nameStart));
    attrs_.clear();
    bool selfClosing = false;
    while (true) {
        while (p < n && IsSpace(s[p])) ++p;
        if (p >= n) {
            pos_.Offset = n;
            return false;
        }
        const char c = s[p];
        if (c == '>') {
            ++p;
            break;
        }
        // A '/' counts as self-closing just when '>' follows directly. Elsewhere it separates
        // attributes like a space, so "<br / >" is a plain start tag.
        if (c == '/') {
            ++p;
            if (p < n && s[p] == '>') {
                selfClosing = true;
                ++p;
                break;
            }
            continue;
        }
        THtmlAttribute attr;
        // Taking one byte unconditionally also keeps the loop moving. In "<p =x>" the name is
        // "=x".
        const std::size_t ns = p++;  // the first character may be '='
        while (p < n && !EndsName(s[p]) && s[p] != '=') ++p;
        attr.Name = s.substr(ns, p - ns);
        while (p < n && IsSpace(s[p])) ++p;
        // Spaces are allowed on both sides of '=', so "a = b" is one attribute. Without '=' the
        // skipped spaces just separated this attribute from the next.
        if (p < n && s[p] == '=') {
            ++p;
            while (p < n && IsSpace(s[p])) ++p;
            if (p >= n) {
                pos_.Offset = n;
                return false;
            }
            const char q = s[p];
            // Inside quotes '>' is ordinary, so title="a>b" does not end the tag.
            if (q == '"' || q == '\'') {
                const std::size_t vs = p + 1;
                const std::size_t ve = s.find(q, vs);
                if (ve == std::string_view::npos) {  // unclosed quote: the tag never ends
                    pos_.Offset = n;
                    return false;
                }
                attr.RawValue = s.substr(vs, ve - vs);
                p = ve + 1;
            } else if (q != '>') {
                // An unquoted value runs through '/', so "<a href=x/>" has the value "x/" and is a
                // start tag, not an empty one. For "<a href=>" the value stays empty and the '>'
                // is left for the loop to close the tag.
                const std::size_t vs = p;
                while (p < n && !IsSpace(s[p]) && s[p] != '>') ++p;
                attr.RawValue = s.substr(vs, p - vs);
            }
            attr.HasValue = true;
        }
        // Attributes of an end tag are scanned just to find its real end, quotes included, and
        // then dropped. Duplicates on a start tag are kept in source order.
        if (!endTag) attrs_.push_back(attr);
    }
    data_ = {};
    const THtmlTokenKind kind = endTag        ? THtmlTokenKind::tkEndTag
                                : selfClosing ? THtmlTokenKind::tkEmptyTag
                                              : THtmlTokenKind::tkStartTag;
    if (!endTag && RawTextOf(element_) != THtmlRawText::None) {
        // Their contents run to the matching end tag, "/>" or not.
        pos_.PendingRaw = element_;
        // Not taken from name_, which may view nameBuf_: the position can be saved or copied to
        // another reader and must not depend on this object's buffer.
        pos_.PendingRawName = HtmlElementName(element_);
    }
    return Emit(kind, lt, p);
}

// Reports the contents between the start tag and the end tag of a raw-text element. The offset
// stops at the end found, so what stands there is read by the next pass as ordinary markup.
// Without a matching end tag the contents run to the end of the buffer.
bool THtmlTokenizer::ReadRawContents() {
    const std::string_view s = buf_;
    const std::size_t n = s.size();
    const std::size_t start = pos_.Offset;
    const std::string_view name = pos_.PendingRawName;
    std::size_t end = FindRawTextEnd(s, start, name, false);
    if (end == std::string_view::npos) end = n;
    element_ = pos_.PendingRaw;
    name_ = name;
    // Must be cleared before returning; otherwise Next would come straight back here.
    pos_.PendingRaw = THtmlElement::heUnknown;
    pos_.PendingRawName = {};
    data_ = s.substr(start, end - start);
    attrs_.clear();
    THtmlTokenKind kind = THtmlTokenKind::tkRawText;
    if (element_ == THtmlElement::heTitle)
        kind = THtmlTokenKind::tkTitleText;  // one piece per title, even an empty one
    else if (element_ == THtmlElement::heTextarea)
        kind = THtmlTokenKind::tkText;
    // Empty contents give no piece. The offset need not move, as it already stands at the end.
    if (start == end && kind != THtmlTokenKind::tkTitleText) return false;
    return Emit(kind, start, end);
}

bool THtmlTokenizer::ReadMarkupDeclaration(std::size_t lt) {
    const std::string_view s = buf_;
    const std::size_t n = s.size();
    const std::size_t p = lt + 2;
    // Next has checked that a byte follows '<', so p is at most n and substr cannot throw.
    if (s.substr(p, 2) == "--") {
        const std::size_t body = p + 2;
        // These defaults stand when no closing mark is found: the comment then takes the rest of
        // the buffer.
        std::size_t end = n, dataEnd = n;
        if (body < n && s[body] == '>') {  // "<!-->"
            dataEnd = body;
            end = body + 1;
        } else if (s.substr(body, 2) == "->") {  // "<!--->"
            dataEnd = body;
            end = body + 2;
        } else {
            std::size_t from = body;
            while (true) {
                const std::size_t dd = s.find("--", from);
                if (dd == std::string_view::npos) break;
                if (dd + 2 < n && s[dd + 2] == '>') {
                    dataEnd = dd;
                    end = dd + 3;
                    break;
                }
                // "--!>" closes a comment too.
                if (dd + 3 < n && s[dd + 2] == '!' && s[dd + 3] == '>') {
                    dataEnd = dd;
                    end = dd + 4;
                    break;
                }
                // Moves by one byte, not two, so overlapping dashes are seen. In "<!--a--->" the
                // pair at 5 is followed by '-', the pair at 6 by '>', and the comment's data is
                // "a-".
                from = dd + 1;
            }
        }
        data_ = s.substr(body, dataEnd - body);
        name_ = {};
        element_ = THtmlElement::heUnknown;
        attrs_.clear();
        return Emit(THtmlTokenKind::tkComment, lt, end);
    }
    if (EqualsNoCaseAscii(s.substr(p, 7), "doctype")) {
        // The data starts right after the keyword, so "<!DOCTYPE html>" gives " html" with its
        // leading space.
        const std::size_t body = p + 7;
        const std::size_t gt = s.find('>', body);
        const std::size_t dataEnd = gt == std::string_view::npos ? n : gt;
        data_ = s.substr(body, dataEnd - body);
        name_ = {};
        element_ = THtmlElement::heUnknown;
        attrs_.clear();
        return Emit(THtmlTokenKind::tkDoctype, lt, gt == std::string_view::npos ? n : gt + 1);
    }
    return ReadBogus(lt, p, THtmlTokenKind::tkComment);
}

// Reads anything that simply ends at the first '>', or at the end of the buffer. A CDATA section
// comes here too, so a '>' inside it ends the piece early.
bool THtmlTokenizer::ReadBogus(std::size_t lt, std::size_t bodyStart, THtmlTokenKind kind) {
    const std::string_view s = buf_;
    const std::size_t n = s.size();
    bodyStart = std::min(bodyStart, n);
    const std::size_t gt = s.find('>', bodyStart);
    std::size_t dataEnd = gt == std::string_view::npos ? n : gt;
    // The closing '?' of "<?xml ?>" is left out of the data but stays in the source. The length
    // test stops "<?>" from giving up its opening '?', which lies before the body.
    if (kind == THtmlTokenKind::tkProcessingInstruction && dataEnd > bodyStart && s[dataEnd - 1] == '?')
        --dataEnd;
    data_ = s.substr(bodyStart, dataEnd - bodyStart);
    name_ = {};
    element_ = THtmlElement::heUnknown;
    attrs_.clear();
    return Emit(kind, lt, gt == std::string_view::npos ? n : gt + 1);
}

// Completes a piece. The offset moves even for kinds that are hidden, so returning false makes
// Next skip them instead of reading them again.
bool THtmlTokenizer::Emit(THtmlTokenKind kind, std::size_t start, std::size_t end) {
    kind_ = kind;
    source_ = buf_.substr(start, end - start);
    pos_.Offset = end;
    switch (kind) {
        case THtmlTokenKind::tkComment:
        case THtmlTokenKind::tkDoctype:
        case THtmlTokenKind::tkProcessingInstruction:
            return showAll_;
        default:
            return true;
    }
}

// Returns a view into the buffer when there is nothing to decode, and into textBuf_ otherwise.
// data_ keeps the raw form, so a second call decodes from the source again and not from decoded
// text.
std::string_view THtmlTokenizer::Text() {
    if (kind_ != THtmlTokenKind::tkText && kind_ != THtmlTokenKind::tkTitleText) return data_;
    if (!NeedsDecoding(data_)) return data_;
    textBuf_.clear();
    AppendDecodedHtml(data_, false, textBuf_);
    return textBuf_;
}

// The front-to-back scan makes the first of several duplicates win.
const THtmlAttribute* THtmlTokenizer::FindAttribute(std::string_view name) const {
    for (const THtmlAttribute& a : attrs_)
        if (EqualsNoCaseAscii(a.Name, name)) return &a;
    return nullptr;
}

// An attribute without a value, as in "<input disabled>", returns true with an empty string, which
// is how it differs from a missing one. name must not be a view into value, because value is
// cleared before the search.
bool THtmlTokenizer::GetAttribute(std::string_view name, std::string& value) const {
    value.clear();
    const THtmlAttribute* a = FindAttribute(name);
    if (!a) return false;
    if (NeedsDecoding(a->RawValue))
        AppendDecodedHtml(a->RawValue, true, value);
    else
        value.assign(a->RawValue);
    return true;
}

std::string THtmlTokenizer::Attribute(std::string_view name) const {
    std::string v;
    GetAttribute(name, v);
    return v;
}

}  // namespace kes
