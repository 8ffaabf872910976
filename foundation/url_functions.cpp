/*
 * Takes URLs apart, rebuilds and compares them, resolves links against a base page and converts
 * host names and escapes; on top of that it makes one-shot HTTP requests and passes URLs or files
 * to an outside opener. ParseURL is the base: other functions run it, often through SplitURL, and
 * work on its lower-cased host, its port (0 when none is given) and its path, which includes the
 * query. NormalizeURLParts yields a decoded form, and EncodeURLForRequest turns such a form into
 * plain ASCII again. The request hooks and the opener settings are process-wide, each group behind
 * its own mutex, and are copied out before use so that no hook or opener runs under a lock.
 */
#include "foundation/url_functions.h"

#include <idn2.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>

#include "foundation/curl_http.h"
#include "platform/ascii.h"

namespace kes {

namespace {

// The cast matters: where char is signed, the bytes of multi-byte UTF-8 characters are negative
// and would otherwise pass for control characters.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimView(std::string_view s) {
    return TrimControls(s);
}

std::size_t CodePoints(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool IStartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCaseAscii(s.substr(0, prefix.size()), prefix);
}

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The caller must have checked the digit with IsHexDigit; other characters give meaningless
// numbers. 'F' gives 15.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool IsValidUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else
            return false;
        // i + extra is the index of the sequence's last byte, so a character cut off by the end of
        // the text is refused before that byte is read.
        if (i + extra >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong forms, surrogates and values beyond Unicode. The bytes C0 AF, for
        // instance, give 0x2F with extra 1; that is below 0x80, so "/" cannot be spelled in two
        // bytes.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Strict port digits: 1 to 5 decimal digits with a value from 1 to 65535.
bool ParsePort(std::string_view s, int& port) {
    // The length limit also bounds v at 99999, so the sum cannot overflow. port is written only on
    // success.
    if (s.empty() || s.size() > 5) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    port = v;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- parsing and building

int ParseURL(std::string_view url, TProtocol& protocol, std::string& host, int& port, std::string& path) {
    protocol = pNA;
    host.clear();
    port = 0;
    path.clear();
    std::string_view s = TrimView(url);

    std::size_t sep = s.find("://");
    if (sep != std::string_view::npos && CodePoints(s.substr(0, sep)) <= 5) {
        std::string_view scheme = s.substr(0, sep);
        if (EqualsNoCaseAscii(scheme, "http"))
            protocol = pHTTP;
        else if (EqualsNoCaseAscii(scheme, "https"))
            protocol = pHTTPS;
        else
            return kURLOtherScheme;

        std::size_t hostStart = sep + 3;
        std::string_view rest = s.substr(hostStart);
        if (CodePoints(rest) <= 1) return kURLNoHost;

        std::size_t end = rest.find_first_of("/?");
        // Credentials ("user:pass@") are no part of the host; they never reach a stored URL.
        if (std::size_t at = rest.substr(0, end).rfind('@'); at != std::string_view::npos) {
            rest.remove_prefix(at + 1);
            if (CodePoints(rest) <= 1) return kURLNoHost;
            // The cut has shifted rest, so the end of the host must be found again: for "u:p@h/x"
            // it moves from 5 to 1.
            end = rest.find_first_of("/?");
        }
        if (end == 0) {
            host = LowerAscii(rest);
            return kURLHostOnly;
        }
        // "http://host:port" without a path: the port is split off as after any other host.
        // Built in the caller's strings, which keep their buffers from one URL to the next.
        host.assign(end == std::string_view::npos ? rest : rest.substr(0, end));
        for (char& c : host) c = LowerAscii(c);
        std::size_t colon = host.find(':');
        if (colon != std::string::npos && colon >= 1) {
            int p = 0;
            if (!ParsePort(std::string_view(host).substr(colon + 1), p)) {
                host.clear();
                return kURLBadPort;
            }
            port = p;
            host.resize(colon);
        }
        if (end == std::string_view::npos) return kURLHostOnly;
        path.assign(rest.substr(end));
        return kURLAbsolute;
    }

    if (s.empty()) return kURLRelative;
    // Scheme-relative text comes back with an empty path; ResolveRelativeURL, which accepts such
    // references, tests for the "//" itself.
    if (s.size() > 3 && s.substr(0, 2) == "//") return kURLRelative;
    if (s.find('/') == std::string_view::npos && EqualsNoCaseAscii(s, "localhost")) {
        host = "localhost";
        return kURLHostOnly;
    }
    // Every other text without a scheme is a relative reference, taken as it stands.
    path = std::string(s);
    return kURLRelative;
}

namespace {
struct TSplitURL {
    TProtocol protocol = pNA;
    std::string host;
    int port = 0;
    std::string path;
};
// ParseURL's parts when only the parts matter, not the kind of URL.
TSplitURL SplitURL(std::string_view url) {
    TSplitURL r;
    ParseURL(url, r.protocol, r.host, r.port, r.path);
    return r;
}
}  // namespace

TProtocol GetURLProtocol(std::string_view url) {
    // ParseURL's protocol without building host and path: asked for every link of a page.
    const std::string_view s = TrimView(url);
    const std::size_t sep = s.find("://");
    if (sep == std::string_view::npos) return pNA;
    const std::string_view scheme = s.substr(0, sep);
    if (EqualsNoCaseAscii(scheme, "http")) return pHTTP;
    if (EqualsNoCaseAscii(scheme, "https")) return pHTTPS;
    return pNA;
}

// Text without a scheme ends up in ParseURL's path, not its host, so one with a dot comes back
// whole: "h.org/a" returns "h.org/a".
std::string ExtractHost(std::string_view url) {
    auto [p, h, port, path] = SplitURL(url);
    if (h.empty() && path.find('.') != std::string::npos) return path;
    return h;
}

std::string ExtractPath(std::string_view url) {
    auto [p, h, port, path] = SplitURL(url);
    return path.empty() ? "/" : path;
}

bool IsRootURL(std::string_view url) {
    auto [p, h, port, path] = SplitURL(url);
    return path.empty() || path == "/";
}

std::string ProtocolPrefix(TProtocol protocol) {
    switch (protocol) {
        case pHTTP:
            return "http://";
        case pHTTPS:
            return "https://";
        default:
            return "";
    }
}

std::string HostWithPort(std::string_view host, int port) {
    std::string r(host);
    if (port > 0) r += ":" + std::to_string(port);
    return r;
}

std::string BuildURL(TProtocol protocol, std::string_view host, int port, std::string_view path) {
    if (protocol == pHTTPS && port == 443) port = 0;
    std::string r = protocol == pHTTPS ? "https://" : "http://";
    r += HostWithPort(host, port);
    r += path;
    return r;
}

std::string RebuildURL(std::string_view url) {
    auto [p, h, port, path] = SplitURL(url);
    return BuildURL(p, h, port, path);
}

std::string GetSiteRootURL(std::string_view url) {
    auto [p, h, port, path] = SplitURL(url);
    return AddTrailingSlashIfNoQuery(ProtocolPrefix(p) + h);
}

std::string ExtractSchemeAndHost(std::string_view url) {
    std::size_t from = 0;
    std::size_t sep = url.find("://");
    if (sep != std::string_view::npos) from = sep + 3;
    std::size_t slash = url.find('/', from);
    if (slash == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, slash));
}

std::string CutProtocol(std::string_view url) {
    std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return std::string(url);
    return std::string(url.substr(sep + 3));
}

std::string ResolveSchemeRelativeURL(std::string_view url, TProtocol protocol) {
    if (protocol != pNA && url.size() > 1 && url.substr(0, 2) == "//")
        return (protocol == pHTTPS ? "https:" : "http:") + std::string(url);
    return std::string(url);
}

bool IsSameURL(std::string_view a, std::string_view b) {
    TProtocol pa, pb;
    std::string ha, hb, patha, pathb;
    int porta, portb;
    ParseURL(a, pa, ha, porta, patha);
    ParseURL(b, pb, hb, portb, pathb);
    return pa == pb && EqualsNoCaseAscii(ha, hb) && patha == pathb && porta == portb;
}

bool IsWebURL(std::string_view url) {
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return false;
    const std::string_view scheme = url.substr(0, sep);
    return EqualsNoCaseAscii(scheme, "http") || EqualsNoCaseAscii(scheme, "https");
}

bool SplitURLCredentials(std::string_view url, std::string& withoutCredentials, std::string& userColonPass) {
    withoutCredentials.assign(url);
    userColonPass.clear();
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return false;
    const std::size_t hostStart = sep + 3;
    // min turns npos into the text's length. Stopping at "/", "?" or "#" keeps an "@" in the path
    // or query from being taken for the end of the credentials.
    const std::size_t end = std::min(url.find_first_of("/?#", hostStart), url.size());
    const std::size_t at = url.substr(hostStart, end - hostStart).rfind('@');
    if (at == std::string_view::npos) return false;
    // Escapes in user names and passwords are theirs: decoded in full.
    const std::string_view raw = url.substr(hostStart, at);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && IsHexDigit(raw[i + 1]) && IsHexDigit(raw[i + 2])) {
            userColonPass += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
            i += 2;
        } else {
            userColonPass += raw[i];
        }
    }
    withoutCredentials = std::string(url.substr(0, hostStart)) + std::string(url.substr(hostStart + at + 1));
    return true;
}

// Needs a letter first, then letters, digits, "+", "-" or "." up to a colon. So "mailto:x" has a
// scheme, and so does "h.org:80", while "/a:b" has none.
bool HasURLScheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

bool IsRelativeURL(std::string_view text) {
    return !HasURLScheme(text);
}

namespace {

// Removes "." and ".." segments of a path (RFC 3986, 5.2.4).
std::string RemoveDotSegments(std::string_view in) {
    std::vector<std::string> out;
    std::size_t i = 0;
    bool absolute = !in.empty() && in[0] == '/';
    if (absolute) i = 1;
    bool trailingSlash = false;
    // The "<=" lets a path that ends in a slash yield one last empty segment, which puts that
    // slash back: "/a/" splits into "a" and "".
    while (i <= in.size()) {
        std::size_t slash = in.find('/', i);
        std::string_view seg =
            in.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
        bool last = slash == std::string_view::npos;
        if (seg == ".") {
            trailingSlash = last;
        } else if (seg == "..") {
            // At the root there is nothing to remove and ".." just disappears: "/../a" becomes
            // "/a". A closing dot segment leaves a slash behind, so "/a/b/.." becomes "/a/".
            if (!out.empty()) out.pop_back();
            trailingSlash = last;
        } else {
            out.emplace_back(seg);
            trailingSlash = false;
        }
        if (last) break;
        i = slash + 1;
    }
    std::string r = absolute ? "/" : "";
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k) r += '/';
        r += out[k];
    }
    if (trailingSlash && (r.empty() || r.back() != '/')) r += '/';
    return r;
}

}  // namespace

std::string ResolveRelativeURL(std::string_view base, std::string_view ref) {
    ref = TrimView(ref);
    TProtocol bp;
    std::string bh, bpath;
    int bport;
    int kind = ParseURL(base, bp, bh, bport, bpath);
    // A reference with its own scheme needs no base, so this test comes before the base is judged.
    if (HasURLScheme(ref)) return std::string(ref);
    if (kind != kURLAbsolute && kind != kURLHostOnly) return "";
    if (kind == kURLHostOnly) bpath = "/";
    std::string origin = ProtocolPrefix(bp) + HostWithPort(bh, bport);
    if (ref.substr(0, 2) == "//") return (bp == pHTTPS ? "https:" : "http:") + std::string(ref);
    if (ref.empty()) return origin + CutAnchor(bpath);

    // Split the base path from its query.
    std::string basePath = CutAnchor(bpath);
    std::string baseQuery;
    if (std::size_t q = basePath.find('?'); q != std::string::npos) {
        baseQuery = basePath.substr(q);
        basePath.resize(q);
    }
    if (basePath.empty()) basePath = "/";

    if (ref[0] == '#') return origin + basePath + baseQuery + std::string(ref);
    if (ref[0] == '?') return origin + basePath + std::string(ref);

    // The tail is set aside first, so that dots and slashes in a query or anchor are not treated
    // as path steps.
    std::string refPath(ref), refTail;
    if (std::size_t t = refPath.find_first_of("?#"); t != std::string::npos) {
        refTail = refPath.substr(t);
        refPath.resize(t);
    }
    std::string merged;
    if (!refPath.empty() && refPath[0] == '/') {
        merged = refPath;
    } else {
        // What follows the base's last slash is the page name and gives way to the reference:
        // "/d/p" with "x" becomes "/d/x". basePath starts with a slash here, so rfind finds one.
        merged = basePath.substr(0, basePath.rfind('/') + 1) + refPath;
    }
    return origin + RemoveDotSegments(merged) + refTail;
}

// ---------------------------------------------------------------- normalisation and encoding

int NormalizeURLParts(std::string_view url, std::string_view /*base*/, std::string& host,
                      std::string& normalized) {
    // Runs for every link of every page: the parts are kept per thread and the result is
    // built in place, with no string of its own for each step.
    TProtocol p;
    thread_local std::string h, path;
    int port;
    int kind = ParseURL(url, p, h, port, path);
    host.clear();
    normalized.clear();
    if (h.find("xn--") != std::string::npos)
        host = DecodePunycodeHost(h);
    else
        host.assign(h);
    if (kind == kURLAbsolute || kind == kURLHostOnly) {
        const std::string prefix = ProtocolPrefix(p);  // short enough to need no heap
        // The 7 is room for a colon, five port digits and the slash.
        normalized.reserve(prefix.size() + host.size() + 7 + path.size());
        normalized.append(prefix).append(host);
        if (port > 0) normalized.append(":").append(std::to_string(port));
        // The host part ends with a slash unless it holds a query.
        const std::string_view hostPart = std::string_view(normalized).substr(prefix.size());
        if (!hostPart.empty() && hostPart.back() != '/' && hostPart.find('?') == std::string_view::npos)
            normalized += '/';
        // The path without its leading slash, decoded only when it holds an escape.
        std::string decoded;
        // Both branches name existing strings, so rest refers to one of them without a copy;
        // decoded has to live outside the expression for that.
        const std::string& rest =
            path.find('%') == std::string::npos ? path : (decoded = DecodeHexInURL(path));
        normalized.append(std::string_view(rest).substr(rest.starts_with('/') ? 1 : 0));
        return 0;
    }
    if (kind == kURLRelative) {
        normalized = std::string(url);
        return 2;
    }
    return 3;
}

std::string EncodeURLForRequest(std::string_view url) {
    auto [p, h, port, path] = SplitURL(url);
    std::string asciiHost;
    try {
        asciiHost = IDNToASCII(h);
    } catch (const EIDNError&) {
        // Left as it is: its bytes get escaped below and the request fails as a bad URL.
        asciiHost = h;
    }
    std::string s = ProtocolPrefix(p) + HostWithPort(asciiHost, port) + path;
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    r.reserve(s.size());
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        // "%" lies inside the printable range and is left alone, so escapes already present are
        // not escaped twice. A space becomes "%20" and "é" becomes "%C3%A9".
        if (c < '!' || c > '~') {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        } else {
            r += ch;
        }
    }
    return r;
}

// Escapes only the listed characters: "a b&c" with "&" gives "a b%26c". A "%" already in the text
// is kept as it is unless it is listed too.
std::string PercentEncodeChars(std::string_view text, std::string_view chars) {
    if (text.find_first_of(chars) == std::string_view::npos) return std::string(text);
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    r.reserve(text.size() + 8);
    for (char ch : text) {
        if (chars.find(ch) == std::string_view::npos) {
            r += ch;
            continue;
        }
        const auto c = static_cast<unsigned char>(ch);
        r += '%';
        r += hex[c >> 4];
        r += hex[c & 15];
    }
    return r;
}

// Reserved characters are escaped as well ("a/b" gives "a%2Fb"), so this suits a single value
// inside a URL and not a whole URL.
std::string URLEncodeAnsi(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            r += ch;
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

namespace {
// An escape that can be decoded without changing what the URL means or what is requested:
// unreserved characters, the space and non-ASCII bytes (both escaped again for the request).
// Reserved characters ("%3F" is no query, "%2F" no path step), "%25" and controls stay escaped.
bool DecodesSafely(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == ' ' || c >= 0x80;
}
}  // namespace

std::string DecodeHexInURL(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::string r;
    r.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            r += text[i];
            continue;
        }
        // One malformed escape brings back the whole text undecoded: "%41%" stays "%41%" and does
        // not become a half-decoded "A%".
        if (i + 2 >= text.size()) return std::string(text);
        if (!IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) return std::string(text);
        const auto c = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        // "%41%2Fb%20c" becomes "A%2Fb c": the letter and the space are decoded, the escaped slash
        // is copied with its three characters.
        if (DecodesSafely(c))
            r += static_cast<char>(c);
        else
            r.append(text.substr(i, 3));
        i += 2;
    }
    // Escapes that do not add up to UTF-8, such as a lone "%E9" from a single-byte character set,
    // also bring back the original text.
    if (!IsValidUTF8(r)) return std::string(text);
    return r;
}

bool IsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Only upper-case digits count, which is the form EncodeURLForRequest writes: true for "%2F",
// false for "%2f".
bool HasPercentEscape(std::string_view text) {
    // Runs for every link of every page; most have no '%' at all.
    std::size_t i = text.find('%');
    while (i != std::string_view::npos) {
        // Fewer than three characters cannot hold an escape; the test also keeps the reads at i +
        // 1 and i + 2 inside the text.
        if (text.size() - i < 3) return false;
        bool first = IsUpperHexDigit(text[i + 1]);
        if (first && IsUpperHexDigit(text[i + 2])) return true;
        i = text.find('%', i + (first ? 3 : 2));
    }
    return false;
}

// ---------------------------------------------------------------- IDN

std::string IDNToASCII(std::string_view host) {
    bool ascii =
        std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII names never reach libidn2 and so are not checked by it; labels already in "xn--" form
    // pass through, lower-cased.
    if (ascii) return LowerAscii(host);
    std::string in(host);
    char* out = nullptr;
    // The non-transitional rules keep a character such as "ß", the transitional ones map it to
    // "ss"; the second attempt serves names that the first rules refuse. A buffer left by the
    // first attempt is freed before out is used again.
    int rc = idn2_to_ascii_8z(in.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) {
        if (out) idn2_free(out);
        out = nullptr;
        rc = idn2_to_ascii_8z(in.c_str(), &out, IDN2_TRANSITIONAL | IDN2_NFC_INPUT);
    }
    if (rc != IDN2_OK) {
        if (out) idn2_free(out);
        throw EIDNError("Invalid host name \"" + in + "\": " + idn2_strerror(rc));
    }
    std::string r(out);
    idn2_free(out);
    return r;
}

std::string IDNToUnicode(std::string_view label) {
    std::string in(label);
    char* out = nullptr;
    int rc = idn2_to_unicode_8z8z(in.c_str(), &out, 0);
    if (rc != IDN2_OK) {
        if (out) idn2_free(out);
        throw EIDNError("Invalid host name \"" + in + "\": " + idn2_strerror(rc));
    }
    std::string r(out);
    idn2_free(out);
    return r;
}

std::size_t PosPunycodePrefix(std::string_view text, std::size_t start) {
    if (start < 1) start = 1;
    if (start > text.size()) return 0;
    std::size_t p = text.find("xn--", start - 1);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string DecodePunycodeHost(std::string_view host) {
    std::string r;
    std::size_t pos = 0;
    while (pos < host.size()) {
        std::size_t p = host.find("xn--", pos);
        if (p == std::string_view::npos) break;
        r.append(host.substr(pos, p - pos));
        std::size_t e = p + 4;
        while (e < host.size()) {
            char c = host[e];
            // Upper-case letters end a label here, so the host must already be lower-cased, as the
            // one from ParseURL is.
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
                ++e;
            else
                break;
        }
        std::string_view label = host.substr(p, e - p);
        try {
            r += IDNToUnicode(label);
        } catch (const EIDNError&) {
            // A label that cannot be decoded keeps its "xn--" form, and the rest of the host is
            // still handled.
            r.append(label);
        }
        pos = e;
    }
    if (pos < host.size()) r.append(host.substr(pos));
    return r;
}

// ---------------------------------------------------------------- small text operations

std::string AddTrailingSlash(std::string_view s) {
    if (s.empty() || s.back() == '/') return std::string(s);
    return std::string(s) + "/";
}

std::string AddTrailingSlashIfNoQuery(std::string_view s) {
    if (s.find('?') != std::string_view::npos) return std::string(s);
    return AddTrailingSlash(s);
}

std::string RemoveTrailingSlash(std::string_view s) {
    if (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
}

bool EndsWithSlash(std::string_view s) {
    return !s.empty() && s.back() == '/';
}

std::string RemoveLeadingSlash(std::string_view s) {
    if (!s.empty() && s.front() == '/') s.remove_prefix(1);
    return std::string(s);
}

// One trailing slash is ignored, so "/a/b/" gives "b". A slash at the very start does not count as
// a divider, so "/a" gives an empty text.
std::string LastPathSegment(std::string_view s) {
    if (!s.empty() && s.back() == '/') s.remove_suffix(1);
    std::size_t p = s.rfind('/');
    if (p == std::string_view::npos || p < 1) return "";
    return std::string(s.substr(p + 1));
}

std::string CutQuery(std::string_view s) {
    return std::string(s.substr(0, s.find('?')));
}

std::string CutAnchor(std::string_view s) {
    return std::string(s.substr(0, s.find('#')));
}

void CleanURLAttributeInPlace(std::string& s) {
    std::erase_if(s, [](char c) { return c == '\t' || c == '\r' || c == '\n'; });
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    // The tail is cut first, because e would no longer fit the text once the front is erased.
    if (e < s.size()) s.resize(e);
    if (b > 0) s.erase(0, b);
}

std::string CleanURLAttribute(std::string s) {
    CleanURLAttributeInPlace(s);
    return s;
}

bool RemoveAnchor(std::string& s) {
    std::size_t p = s.find('#');
    if (p == std::string::npos) return false;
    s.resize(p);
    return true;
}

// The anchor keeps its "#": "a#b" gives "a" and "#b". Without one, or with "#" in first place,
// both results are emptied, so the caller must go on with its own text. s must not be a view of
// either output string.
bool SplitAnchor(std::string_view s, std::string& beforeAnchor, std::string& anchor) {
    std::size_t p = s.find('#');
    if (p == std::string_view::npos || p < 1) {
        beforeAnchor.clear();
        anchor.clear();
        return false;
    }
    beforeAnchor = std::string(s.substr(0, p));
    anchor = std::string(s.substr(p));
    return true;
}

bool StripWWWPrefix(std::string_view s, std::string& rest) {
    if (s.size() >= 5 && IStartsWith(s, "www.")) {
        rest = std::string(s.substr(4));
        return true;
    }
    rest = std::string(s);
    return false;
}

std::string RemoveWWW(std::string_view s) {
    if (IStartsWith(s, "www.")) return std::string(s.substr(4));
    return std::string(s);
}

std::string AddWWW(std::string_view s) {
    return "www." + std::string(s);
}

void TrimStringList(std::vector<std::string>& lines) {
    // Runs from the end, so that erasing a line does not shift the ones still to be visited.
    for (std::size_t i = lines.size(); i-- > 0;) {
        std::string t(TrimView(lines[i]));
        if (t.empty())
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        else
            lines[i] = std::move(t);
    }
}

std::string ExtractFirstURL(std::string_view text) {
    std::size_t start = text.find("http://");
    if (start == std::string_view::npos) start = text.find("https://");
    if (start == std::string_view::npos) return "";
    std::size_t end = std::string_view::npos;
    if (start + 8 < text.size()) end = text.find_first_of("'\"> ", start + 8);
    std::string_view u =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return std::string(TrimView(u));
}

// ---------------------------------------------------------------- video links

namespace {

bool TokenAfterHost(std::string_view url, std::initializer_list<std::string_view> hosts,
                    std::initializer_list<std::string_view> tokens) {
    // The first listed host found before a slash decides: if none of the tokens follows it, the
    // remaining hosts are not tried. Hosts and tokens are matched by exact case.
    for (std::string_view h : hosts) {
        // The host followed by '/', found without building that text: this runs for every URL.
        std::size_t p = url.find(h);
        while (p != std::string_view::npos && (p + h.size() >= url.size() || url[p + h.size()] != '/'))
            p = url.find(h, p + 1);
        if (p == std::string_view::npos) continue;
        // This is the slash itself and not the character after it, so a token may begin with one,
        // as "/playback/" does.
        std::size_t from = p + h.size();
        for (std::string_view t : tokens)
            if (url.find(t, from) != std::string_view::npos) return true;
        return false;
    }
    return false;
}

}  // namespace

bool IsVKVideoURL(std::string_view url) {
    return TokenAfterHost(url, {"vk.com", "vk.ru", "vkontakte.ru"}, {"video_ext.php?"});
}

bool IsVimeoVideoURL(std::string_view url) {
    return TokenAfterHost(url, {"player.vimeo.com"}, {"/playback/", "video/"});
}

bool IsRutubeVideoURL(std::string_view url) {
    return TokenAfterHost(url, {"rutube.ru"}, {"play/", "embed/"});
}

bool IsYouTubeVideoURL(std::string_view url) {
    return TokenAfterHost(url, {"youtube.com"}, {"watch?", "embed/"});
}

// ---------------------------------------------------------------- one-shot requests

namespace {
std::mutex g_hooksMutex;
THTTPHelperHooks g_hooks;
}  // namespace

void SetHTTPHelperHooks(THTTPHelperHooks hooks) {
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(hooks);
}

// The caller gets a copy, so a request keeps the hooks it started with even if SetHTTPHelperHooks
// replaces them meanwhile.
THTTPHelperHooks GetHTTPHelperHooks() {
    std::lock_guard lock(g_hooksMutex);
    return g_hooks;
}

// An empty text stands for a failed request, an unusable redirect target or too many redirects.
// With follow off, the content of the 3xx answer itself is returned.
std::string HTTPGetFollowRedirects(const std::string& url, bool follow, const std::string& userAgent) {
    THTTPHelperHooks hooks = GetHTTPHelperHooks();
    TCURLHTTP client(nullptr, cookNone, "");
    client.SetUserAgent(userAgent);
    client.SetTimeout(hooks.RequestTimeout ? hooks.RequestTimeout() : 20);
    client.ContentMode = ccmOnlyHTML;
    if (hooks.ApplySiteHeaders) hooks.ApplySiteHeaders(client);
    if (hooks.ApplyRandomProxy) hooks.ApplyRandomProxy(client);

    std::string current = url;
    int hops = 0;
    while (!current.empty()) {
        try {
            client.HTTPGet(current);
        } catch (const ECurlError&) {
            // The same exception as in the check below, for a client that throws: break goes on to
            // hand over what was received, while returning "" discards it.
            if (client.CurlResult() != 23) return "";
            if (client.PageCode() == 200 && !client.HaveContentLen()) break;
            return "";
        }
        if (client.CurlResult() != 0) {
            // An unwanted response cut short: accepted only as a complete 200 without length.
            if (!(client.CurlResult() == 23 && client.PageCode() == 200 && !client.HaveContentLen()))
                return "";
            break;
        }
        int code = client.PageCode();
        if (code < 300 || code > 399 || !follow) break;
        // A relative Location is resolved against the URL that answered; a redirect loop
        // or an endless chain ends after a bounded number of hops.
        std::string next = ResolveRelativeURL(current, client.LocationURL());
        // The tests run in this order, so the counter rises only for http and https targets. A
        // chain may use exactly kMaxFollowedRedirects hops; one more gives "".
        if (next.empty() || GetURLProtocol(next) == pNA || ++hops > kMaxFollowedRedirects) return "";
        // A Location may hold raw spaces or non-ASCII characters, which are escaped before the
        // next request; the next relative Location is then resolved against this text.
        current = EncodeURLForRequest(next);
    }
    if (hooks.DecodePageContent) return hooks.DecodePageContent(client);
    return client.ContentStr();
}

// Nothing is caught here: whatever POST throws reaches the caller, while HTTPGetFollowRedirects
// turns an ECurlError into a result.
std::string HTTPPostString(const std::string& url, const std::string& data, bool useProxy,
                           const std::string& userAgent) {
    THTTPHelperHooks hooks = GetHTTPHelperHooks();
    TCURLHTTP client(nullptr, cookNone, "");
    if (!userAgent.empty()) client.SetUserAgent(userAgent);
    if (useProxy && hooks.ApplyRandomProxy) hooks.ApplyRandomProxy(client);
    client.POST(url, data);
    return client.ContentStr();
}

// ---------------------------------------------------------------- opening outside the program

namespace {
// Guards the opener, the set of written files and the archive address. It is not recursive, so
// code holding it must not call a function that locks it again.
std::mutex g_openMutex;
std::shared_ptr<TURLOpener> g_opener;
std::set<std::string> g_writtenFiles;
std::string g_webArchiveBase = "https://web.archive.org";

// Resolves symbolic links, "." and "..", so that different spellings of one file compare equal.
// weakly_canonical also accepts a path that does not exist yet. A relative path depends on the
// current directory, and an error gives an empty text, which the callers treat as no file.
std::string CanonicalFile(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::string() : p.string();
}
}  // namespace

void SetURLOpener(std::shared_ptr<TURLOpener> opener) {
    std::lock_guard lock(g_openMutex);
    g_opener = std::move(opener);
}

void RegisterWrittenFile(const std::string& path) {
    std::string c = CanonicalFile(path);
    if (c.empty()) return;
    std::lock_guard lock(g_openMutex);
    g_writtenFiles.insert(c);
}

bool IsWrittenFile(const std::string& path) {
    std::string c = CanonicalFile(path);
    if (c.empty()) return false;
    std::lock_guard lock(g_openMutex);
    return g_writtenFiles.count(c) > 0;
}

// Two kinds of text reach the opener: http or https URLs without blanks or control characters, and
// existing regular files noted earlier through RegisterWrittenFile. Anything else gives false, as
// does a call made while no opener is set.
bool ShellOpenURL(const std::string& text) {
    std::string t(TrimView(text));
    if (t.empty()) return false;
    std::shared_ptr<TURLOpener> opener;
    {
        std::lock_guard lock(g_openMutex);
        // The copied pointer keeps the opener alive while it is in use, even if SetURLOpener
        // replaces it, and lets the call run without the lock.
        opener = g_opener;
    }
    // A relative file name such as "a:1.html" counts as having a scheme and is refused in this
    // branch; a path that starts with "/" does not.
    if (HasURLScheme(t)) {
        TProtocol p;
        std::string h, path;
        int port;
        int kind = ParseURL(t, p, h, port, path);
        bool ok = p != pNA && (kind == kURLAbsolute || kind == kURLHostOnly) &&
                  std::none_of(t.begin(), t.end(), IsBlankOrControl);
        if (!ok) return false;
        return opener ? opener->OpenURL(t) : false;
    }
    if (!IsWrittenFile(t)) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(t, ec)) return false;
    return opener ? opener->OpenFile(CanonicalFile(t)) : false;
}

void SetWebArchiveBaseURL(std::string base) {
    std::lock_guard lock(g_openMutex);
    // WebArchiveURL adds "/web/" itself, so a base ending in a slash would give two in a row.
    g_webArchiveBase = RemoveTrailingSlash(base);
}

std::string WebArchiveBaseURL() {
    std::lock_guard lock(g_openMutex);
    return g_webArchiveBase;
}

std::string WebArchiveURL(const std::string& url) {
    return WebArchiveBaseURL() + "/web/" + url;
}

// The composed address goes through ShellOpenURL's tests, so a url with a space inside is refused.
bool OpenInWebArchive(const std::string& url) {
    return ShellOpenURL(WebArchiveURL(url));
}

}  // namespace kes
