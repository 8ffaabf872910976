/*
 * Turns caller data into what the workbook writer may store: column letters, cell text, numbers
 * and sheet names. AppendCellXml sends a short text without line breaks straight to AppendXmlText
 * and others through CellText first, which cuts with Utf16Length and CutUtf16. NumberText drops
 * blanks, picks the decimal separator, then checks form and range. Only TSheetNames keeps state:
 * Take cleans a name, numbers it until isTaken lets it pass, and remembers it.
 */
#include "reports/xlsx_text.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/utf8.h"
#include "reports/xml_text.h"

namespace kes {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Lowers A to Z and copies other bytes unchanged, so UTF-8 stays intact. The result is a key for
// taken_; isTaken and Take must fold alike or duplicates would be missed.
std::string foldName(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// Base 26 without a zero digit, hence n - 1 in both remainder and division; letters come out last
// first and fill buf from its end. Index 27: n is 28, 27 % 26 = 1 gives B, 27 / 26 = 1 gives A, so
// AB.
std::string ColumnLetters(int index) {
    if (index < 0) return {};
    char buf[8];
    int pos = 8;
    long n = static_cast<long>(index) + 1;
    while (n > 0 && pos > 0) {
        long rem = (n - 1) % 26;
        buf[--pos] = static_cast<char>('A' + rem);
        n = (n - 1) / 26;
    }
    return std::string(buf + pos, static_cast<std::size_t>(8 - pos));
}

std::size_t Utf16Length(std::string_view s) {
    std::size_t units = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++units;  // a lead byte or ASCII starts a character
        if ((c & 0xF8) == 0xF0) ++units;  // four-byte sequences are surrogate pairs
    }
    return units;
}

// Stops before a character that does not fit whole, so the result can be one unit short: with one
// unit left, a four-byte character stays out. The view points into s, so s must outlive it.
std::string_view CutUtf16(std::string_view s, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        std::size_t w = len == 4 ? 2 : 1;
        if (units + w > maxUnits || i + len > s.size()) break;
        units += w;
        i += len;
    }
    return s.substr(0, i);
}

std::string CellText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == '\r' || c == '\n') {
            } else if (c < 32) {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::size_t len = Utf8SequenceLength(s, i);
        if (len == 0) {
            out += kUtf8Replacement;
            ++i;
        } else {
            if (len == 3 && c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                static_cast<unsigned char>(s[i + 2]) >= 0xBE)
                out += kUtf8Replacement;
            else
                out.append(s.data() + i, len);
            i += len;
        }
    }
    // Valid UTF-8 never has more UTF-16 units than bytes, so short texts skip the counting. The
    // test runs on out because a control has grown to three characters by then. A cut keeps 32761
    // units and adds the 6 of the marker, 32767 in all.
    if (out.size() > kXlsxMaxCellChars && Utf16Length(out) > kXlsxMaxCellChars) {
        std::string cut(CutUtf16(out, kXlsxMaxCellChars - kXlsxCutMarker.size()));
        cut += kXlsxCutMarker;
        return cut;
    }
    return out;
}

bool AppendCellXml(std::string& out, std::string_view s) {
    bool clean = s.size() <= kXlsxMaxCellChars;
    // Line breaks need CellText: AppendXmlText in Percent mode would write "a\nb" as a%0Ab instead
    // of ab.
    if (clean) {
        for (unsigned char c : s) {
            if (c == '\r' || c == '\n') {
                clean = false;
                break;
            }
        }
    }
    // Declared outside the branch because text may point into it until the return.
    std::string cleaned;
    std::string_view text = s;
    if (!clean) {
        cleaned = CellText(s);
        text = cleaned;
    }
    AppendXmlText(out, text, TXmlControlChars::Percent);
    // Tested after cleaning, since removing a line break can bare a blank: "x \n" gives true.
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

std::optional<std::string> NumberText(std::string_view s) {
    std::string t;
    t.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || c == '\t') continue;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
            ++i;
            continue;
        }
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            static_cast<unsigned char>(s[i + 2]) == 0xAF) {
            i += 2;
            continue;
        }
        t += static_cast<char>(c);
    }
    std::size_t commas = 0, dots = 0, lastComma = std::string::npos, lastDot = std::string::npos;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == ',') ++commas, lastComma = i;
        if (t[i] == '.') ++dots, lastDot = i;
    }
    // 0 means that every "," and "." is a group mark and is dropped. A lone comma is never taken
    // for one: "1,234" gives 1.234, "1,234,567" gives 1234567.
    char decimal = 0;
    if (commas && dots)
        decimal = lastComma > lastDot ? ',' : '.';
    else if (commas == 1)
        decimal = ',';
    else if (dots == 1)
        decimal = '.';
    // In "1,2.3,4" the comma comes last but occurs twice, so the text is no number.
    if (decimal && (decimal == ',' ? commas : dots) > 1) return std::nullopt;
    std::string v;
    v.reserve(t.size());
    for (char c : t) {
        if (c == ',' || c == '.') {
            if (c == decimal) v += '.';
            continue;
        }
        v += c;
    }
    // The lexical form of a number: [-]digits[.digits][e[-]digits].
    std::size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        // from_chars accepts no leading plus. After the erase i stays 0, already at the first
        // character behind the sign.
        if (v[i] == '+')
            v.erase(0, 1);
        else
            ++i;
    }
    std::size_t intDigits = 0, fracDigits = 0;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++intDigits;
    if (i < v.size() && v[i] == '.') {
        ++i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++fracDigits;
    }
    if (intDigits + fracDigits == 0) return std::nullopt;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++expDigits;
        if (!expDigits) return std::nullopt;
    }
    if (i != v.size()) return std::nullopt;
    // The form is settled; this parse tests the range and refuses 1e999. The caller gets the text,
    // not d, so no digit is lost to rounding.
    double d = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec != std::errc() || !std::isfinite(d)) return std::nullopt;
    // "5." becomes 5, ".5" becomes 0.5 and "-.5" becomes -0.5. At least one digit was found, so v
    // is not empty here.
    if (v.back() == '.') v.pop_back();
    if (v.front() == '.') v.insert(0, "0");
    if (v.size() >= 2 && v[0] == '-' && v[1] == '.') v.insert(1, "0");
    return v;
}

std::string TSheetNames::Clean(std::string_view requested) {
    std::string name;
    std::string repaired = RepairUtf8(requested, "");
    for (char ch : repaired) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127) continue;
        switch (c) {
            case '\\':
            case '/':
            case '?':
            case '*':
            case '[':
            case ']':
            case ':':
                continue;
            default:
                name += ch;
        }
    }
    // U+FFFE and U+FFFF are no XML characters.
    for (std::size_t p; (p = name.find("\xEF\xBF\xBE")) != std::string::npos;) name.erase(p, 3);
    for (std::size_t p; (p = name.find("\xEF\xBF\xBF")) != std::string::npos;) name.erase(p, 3);
    while (!name.empty() && name.front() == '\'') name.erase(0, 1);
    // Leading apostrophes are gone before the cut and use up none of the 31 units; trailing ones
    // go after it, because the cut can bring one to the end. The result may be empty, which Take
    // handles.
    std::string cut(CutUtf16(name, kXlsxMaxSheetName));
    while (!cut.empty() && cut.back() == '\'') cut.pop_back();
    return cut;
}

bool TSheetNames::isTaken(const std::string& name) const {
    // The reserved name is tested here rather than kept in taken_, whose size feeds Count and the
    // "Sheet" numbers.
    auto f = foldName(name);
    return f == "history" || taken_.count(f) > 0;
}

std::string TSheetNames::Take(std::string_view requested) {
    std::string base = Clean(requested);
    if (base.empty()) base = "Sheet" + std::to_string(taken_.size() + 1);
    std::string name = base;
    // Each try starts from base, so suffixes do not pile up; " (2)" leaves 27 units for the stem.
    // With "Pages" and "Pages (2)" taken, "pages" becomes "pages (3)".
    for (int k = 2; isTaken(name); ++k) {
        std::string suffix = " (" + std::to_string(k) + ")";
        std::string stem(CutUtf16(base, kXlsxMaxSheetName - suffix.size()));
        while (!stem.empty() && stem.back() == '\'') stem.pop_back();
        name = stem + suffix;
    }
    taken_.insert(foldName(name));
    return name;
}

}  // namespace kes
