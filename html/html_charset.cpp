/*
 * Turns an HTML body of uncertain character set into UTF-8 text. DecodeHtmlBody drives it:
 * DetectPageCharset settles on an encoding, and ConvertToUtf8 runs only when the body cannot be
 * handed back as it is. Label lookups go through FindEncoding into one constant table, so an
 * encoding is identified by the address of its entry and its name can be returned as a view. Four
 * encodings have their own branches in the conversion, and the others go through iconv. No state
 * is kept between calls.
 */
#include "html/html_charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "html/html_tokenizer.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace kes {

namespace {

// Labels must be written in lower case: FindEncoding compares them unchanged with a lower-cased
// key, so a capital letter here would make the label unreachable.
struct TEncoding {
    std::string_view Name;  // canonical WHATWG name
    // An entry with nullptr needs its own branch in ConvertToUtf8 ahead of the iconv call, as
    // windows-1252, x-user-defined and replacement have.
    const char* IconvName;  // nullptr: decoded by our own code
    std::initializer_list<std::string_view> Labels;
};

// The WHATWG encoding labels; every label maps to the encoding browsers use for it.
const TEncoding kEncodings[] = {
    {"UTF-8",
     "UTF-8",
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2",
     "ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987",
      "l2", "latin2"}},
    {"ISO-8859-3",
     "ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988",
      "l3", "latin3"}},
    {"ISO-8859-4",
     "ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988",
      "l4", "latin4"}},
    {"ISO-8859-5",
     "ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
      "iso_8859-5:1988"}},
    {"ISO-8859-6",
     "ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
      "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6",
      "iso_8859-6:1987"}},
    {"ISO-8859-7",
     "ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
      "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8",
     "ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
      "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10",
     "ISO-8859-10",
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15",
     "ISO-8859-15",
     {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
    {"macintosh", "MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874",
     "WINDOWS-874",
     {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", "CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", "CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252",
     nullptr,
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
      "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
      "x-cp1252"}},
    {"windows-1253", "CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254",
     "CP1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
      "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", "CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", "CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", "CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", "CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", "MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK",
     "GBK",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
      "x-gbk"}},
    {"gb18030", "GB18030", {"gb18030"}},
    {"Big5", "BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS",
     "WINDOWS-31J",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {"EUC-KR",
     "CP949",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
      "ksc5601", "ksc_5601", "windows-949"}},
    // Encodings browsers refuse to decode (script injection risk): the whole body is one U+FFFD.
    {"replacement",
     nullptr,
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE",
     "UTF-16LE",
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"x-user-defined", nullptr, {"x-user-defined"}},
};

constexpr std::string_view kReplacementChar = kUtf8Replacement;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Narrows the view without copying, so the result is valid only as long as the text behind s.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Linear search by label or canonical name, ignoring case and outer blanks: " Latin1 " becomes
// "latin1" and finds the windows-1252 entry. Blank and unknown labels give nullptr. Labels of one
// encoding give the same pointer, which ConvertToUtf8 relies on when it compares entries by
// address.
const TEncoding* FindEncoding(std::string_view label) {
    const std::string key = LowerAscii(Trim(label));
    if (key.empty()) return nullptr;
    for (const TEncoding& e : kEncodings) {
        if (LowerAscii(e.Name) == key) return &e;
        for (std::string_view l : e.Labels)
            if (l == key) return &e;
    }
    return nullptr;
}

// Code points for the bytes 0x80 to 0x9F, indexed by byte minus 0x80: byte 0x93 reads entry 19,
// which is 0x201C. Bytes without a character of their own map to the control code of the same
// value, so no byte fails to convert.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                           0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Appends to out and cannot fail. Only 0x80 to 0x9F need the table, because from 0xA0 upwards the
// byte value is the code point.
void Windows1252ToUtf8(std::string_view in, std::string& out) {
    // Only a first estimate: a non-ASCII byte takes two or three bytes in UTF-8, and the string
    // still grows when the text needs more.
    out.reserve(out.size() + in.size() + in.size() / 4);
    for (unsigned char c : in) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0xA0)
            AppendUtf8(out, kWindows1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
}

// Bytes from 0x80 go to a private-use range, so that the original byte can be recovered from the
// character: 0x80 becomes U+F780 and 0xFF becomes U+F7FF.
void UserDefinedToUtf8(std::string_view in, std::string& out) {
    for (unsigned char c : in) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            AppendUtf8(out, 0xF780 + c - 0x80);
    }
}

// Appends the converted text to out. The result is false, with out untouched, only when iconv
// offers no converter for from; undecodable input becomes U+FFFD instead of failing. While it
// runs, out.size() is the space available and written is the part filled, until the last resize
// cuts the rest off.
bool IconvToUtf8(std::string_view in, const char* from, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    const std::size_t base = out.size();
    // Ten input bytes get 36 bytes of room. The constant part keeps the size above zero for empty
    // input, so that the doubling further down really enlarges the buffer.
    out.resize(base + in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t written = base;
    // Converters that combine characters (windows-1255, windows-1258) hold the last one back
    // until they are flushed.
    auto flush = [&] {
        while (true) {
            // Taken anew on each pass because a resize may move the buffer; only the offset in
            // written stays meaningful.
            char* dst = out.data() + written;
            std::size_t dstLeft = out.size() - written;
            const std::size_t rc = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
            written = dst - out.data();
            if (rc == static_cast<std::size_t>(-1) && errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            break;
        }
    };
    while (true) {
        char* dst = out.data() + written;
        std::size_t dstLeft = out.size() - written;
        const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // Updated before the result is examined, since iconv may have written output for part of
        // the input before it stopped with an error.
        written = dst - out.data();
        if (rc != static_cast<std::size_t>(-1)) {
            if (srcLeft == 0) break;
            continue;
        }
        // Saved at once, because later library calls may overwrite errno.
        const int err = errno;
        // Output space ran out. iconv has already moved src and srcLeft past what it converted, so
        // the next pass resumes there without losing or repeating text.
        if (err == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // Bad or cut-off sequence: one replacement character, then resynchronise on the next byte.
        flush();
        // One doubling is enough: the buffer holds at least 16 bytes and the replacement character
        // takes three. The flush before it puts a held-back character ahead of the replacement,
        // which keeps the text in order.
        if (out.size() - written < kReplacementChar.size()) out.resize(out.size() * 2);
        std::memcpy(out.data() + written, kReplacementChar.data(), kReplacementChar.size());
        written += kReplacementChar.size();
        // EINVAL means that the input ends inside a sequence, so the whole tail is covered by the
        // one replacement already written. With at most one byte left, nothing would remain after
        // skipping it either.
        if (err == EINVAL || srcLeft <= 1) {
            srcLeft = 0;
            break;
        }
        ++src;
        --srcLeft;
    }
    flush();
    out.resize(written);
    iconv_close(cd);
    return true;
}

// Byte-order marks decide before anything else, as in browsers.
const TEncoding* EncodingFromBOM(std::string_view body, std::size_t* bomLength) {
    // The three marks differ in their first byte, so the order of these tests does not affect the
    // result. *bomLength is set on every path, to 0 when there is no mark.
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
        *bomLength = 3;
        return FindEncoding("utf-8");
    }
    if (body.size() >= 2 && body.substr(0, 2) == "\xFE\xFF") {
        *bomLength = 2;
        return FindEncoding("utf-16be");
    }
    if (body.size() >= 2 && body.substr(0, 2) == "\xFF\xFE") {
        *bomLength = 2;
        return FindEncoding("utf-16le");
    }
    *bomLength = 0;
    return nullptr;
}

}  // namespace

std::string_view EncodingForLabel(std::string_view label) {
    const TEncoding* e = FindEncoding(label);
    // The view points into the constant table, so it stays valid for the life of the program.
    return e ? e->Name : std::string_view();
}

// Searches for the word "charset" and accepts it only when '=' follows, with blanks allowed around
// the sign: "text/html; charset = 'koi8-r'" gives "koi8-r". The case of the value is kept.
std::string ContentTypeCharset(std::string_view s) {
    // The meta-content rule of browsers, also lenient enough for header values.
    std::size_t pos = 0;
    while (true) {
        std::size_t found = std::string_view::npos;
        // Writing the bound as i + 7 <= size keeps texts shorter than the word from being read and
        // avoids an unsigned subtraction that could wrap.
        for (std::size_t i = pos; i + 7 <= s.size(); ++i) {
            if (LowerAscii(s.substr(i, 7)) == "charset") {
                found = i;
                break;
            }
        }
        if (found == std::string_view::npos) return {};
        std::size_t p = found + 7;
        while (p < s.size() && IsBlank(s[p])) ++p;
        // This occurrence has no value, so the search resumes behind it. In "charset;
        // charset=utf-8" the first word is followed by ';' and the second one supplies the result.
        // p is at least seven past found, so the loop advances.
        if (p >= s.size() || s[p] != '=') {
            pos = p;
            continue;
        }
        ++p;
        while (p < s.size() && IsBlank(s[p])) ++p;
        if (p >= s.size()) return {};
        if (s[p] == '"' || s[p] == '\'') {
            const char q = s[p];
            const std::size_t e = s.find(q, p + 1);
            // An opening quote without its partner counts as no charset at all, rather than taking
            // the rest of the text.
            if (e == std::string_view::npos) return {};
            return std::string(Trim(s.substr(p + 1, e - p - 1)));
        }
        // An unquoted value ends at a blank or ';'. When it is empty, as in "charset=;", the empty
        // string is returned without looking further.
        std::size_t e = p;
        while (e < s.size() && !IsBlank(s[e]) && s[e] != ';') ++e;
        return std::string(s.substr(p, e - p));
    }
}

std::string FindMetaCharset(std::string_view body) {
    THtmlTokenizer reader(body);
    std::string value;
    while (reader.Next()) {
        // Leaving at </head> keeps meta elements in the page's content from deciding the encoding
        // and spares reading the rest of the body.
        if (reader.Kind() == THtmlTokenKind::tkEndTag && reader.Element() == THtmlElement::heHead) break;
        if (!reader.IsStartOrEmpty() || reader.Element() != THtmlElement::heMeta) continue;
        reader.GetAttribute("charset", value);
        std::string charset = LowerAscii(Trim(value));
        // A meta element with a blank charset falls through to its http-equiv form, and then to
        // the next meta element. The label is not checked against the table here.
        if (!charset.empty()) return charset;
        reader.GetAttribute("http-equiv", value);
        if (LowerAscii(Trim(value)) != "content-type") continue;
        reader.GetAttribute("content", value);
        charset = LowerAscii(Trim(ContentTypeCharset(value)));
        if (!charset.empty()) return charset;
    }
    return {};
}

// Each source counts only when its label is known to FindEncoding; otherwise the next one is
// tried. The result therefore always carries an encoding that ConvertToUtf8 accepts.
TPageCharset DetectPageCharset(std::string_view contentType, std::string_view body) {
    TPageCharset r;
    std::size_t bom = 0;
    if (const TEncoding* e = EncodingFromBOM(body, &bom)) {
        // A mark carries no label, so the chosen encoding stands in for it in lower case.
        r.Name = LowerAscii(e->Name);
        r.Encoding = e->Name;
        r.Source = TCharsetSource::csBOM;
        return r;
    }
    std::string label = ContentTypeCharset(contentType);
    if (const TEncoding* e = FindEncoding(label)) {
        // Keeps the label as the header spelled it: "charset=Latin1" gives the name "Latin1" and
        // the encoding "windows-1252".
        r.Name = std::string(Trim(label));
        r.Encoding = e->Name;
        r.Source = TCharsetSource::csHeader;
        return r;
    }
    label = FindMetaCharset(body);
    // FindMetaCharset stops at the first declared label. If that one is unknown, later meta
    // elements are not consulted and the bytes decide.
    if (const TEncoding* e = FindEncoding(label)) {
        r.Name = label;
        r.Encoding = e->Name;
        // A meta tag read as ASCII cannot truly mean UTF-16; browsers take UTF-8 then.
        if (r.Encoding == "UTF-16BE" || r.Encoding == "UTF-16LE") r.Encoding = "UTF-8";
        // Browsers make this substitution for a meta declaration only; a Content-Type header
        // naming x-user-defined keeps it.
        if (r.Encoding == "x-user-defined") r.Encoding = "windows-1252";
        r.Source = TCharsetSource::csMeta;
        return r;
    }
    // Pure ASCII is valid UTF-8 as well, so an undeclared ASCII page is reported as utf-8.
    if (IsValidUtf8(body)) {
        r.Name = "utf-8";
        r.Encoding = "UTF-8";
        r.Source = TCharsetSource::csUtf8Detected;
    } else {
        r.Name = "windows-1252";
        r.Encoding = "windows-1252";
        r.Source = TCharsetSource::csDefault;
    }
    return r;
}

bool ConvertToUtf8(std::string_view bytes, std::string_view encoding, std::string& out) {
    // Clearing comes before bytes is read, so bytes must not be a view into out.
    out.clear();
    const TEncoding* e = FindEncoding(encoding);
    if (!e) {
        RepairUtf8(bytes, out);
        return false;
    }
    std::size_t bom = 0;
    const TEncoding* bomEncoding = EncodingFromBOM(bytes, &bom);
    // Only a mark of the requested encoding is dropped. A body starting with FF FE that is
    // converted as windows-1252 keeps both bytes, which turn into ordinary characters.
    if (bomEncoding == e) bytes.remove_prefix(bom);
    // The branches compare canonical names, so they must match the table's spelling exactly. They
    // come before the iconv branch because three of these entries have no iconv name to pass on.
    if (e->Name == "UTF-8") {
        RepairUtf8(bytes, out);
    } else if (e->Name == "windows-1252") {
        Windows1252ToUtf8(bytes, out);
    } else if (e->Name == "x-user-defined") {
        UserDefinedToUtf8(bytes, out);
    } else if (e->Name == "replacement") {
        // An empty body stays empty; any other length yields a single replacement character.
        if (!bytes.empty()) out = kReplacementChar;
    } else if (!IconvToUtf8(bytes, e->IconvName, out)) {
        out.clear();
        Windows1252ToUtf8(bytes, out);  // the C library lacks it: read it as browsers' default
    }
    return true;
}

std::string_view DecodeHtmlBody(std::string_view contentType, std::string_view body, std::string& storage,
                                TPageCharset* used) {
    TPageCharset cs = DetectPageCharset(contentType, body);
    std::string_view result;
    // The body can be returned directly when detection already validated it, or when a header or
    // meta label says UTF-8 and the bytes bear that out. A body with a mark is excluded because
    // the mark has to be removed.
    const bool valid = cs.Source == TCharsetSource::csUtf8Detected ||
                       (cs.Encoding == "UTF-8" && cs.Source != TCharsetSource::csBOM && IsValidUtf8(body));
    if (valid) {
        // The result borrows from body here and from storage in the other branch, so the caller
        // must keep both alive and unchanged while using it. storage is not touched on this path.
        result = body;
    } else {
        ConvertToUtf8(body, cs.Encoding, storage);
        result = storage;
    }
    // Moved out last, since the conversion above still reads cs.Encoding.
    if (used) *used = std::move(cs);
    return result;
}

}  // namespace kes
