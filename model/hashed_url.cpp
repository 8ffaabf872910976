/*
 * Turns full URLs into a short stored form, a flag character plus the text without the project's
 * domain, and back again. SetURL drives most of it: it compresses the text, copies the flags into
 * the object's state, then derives level and hash from the stored form. The static functions
 * answer the same questions (internal, home, subdomain, protocol) for bare strings, compressed or
 * plain. Compressing and rendering both read one process-wide record of domain, port and subdomain
 * setting, so that must be set before URLs are stored and stay unchanged while they are in use.
 */
#include "model/hashed_url.h"

#include <cstring>

#include "foundation/url_functions.h"
#include "platform/ascii.h"

namespace kes {

namespace {

struct TURLState {
    std::string mainDomain;
    int mainPort = 0;  // the site's own port; 0 for the scheme's default
    bool subdomainsInternal = false;
};

// Built on the first call. Nothing here synchronizes later writes with readers, so the setters
// must not run beside code that compresses, renders or classifies URLs.
TURLState& State() {
    static TURLState s;
    return s;
}
// A port written in a URL of the main domain's host belongs to the site when it is the site's
// own, or the scheme's default for a site on the default port: the same host on another port
// is another site.
bool SitePort(int port, bool https) {
    // Port 0 means that the URL writes none. For a site on 8080 only ":8080" matches, not a URL
    // without a port; for a site on the default port, https accepts none or 443, but not 80.
    const int own = State().mainPort;
    if (own != 0) return port == own;
    return port == 0 || port == (https ? 443 : 80);
}

// k must be 1 to 31: a shift by 32 is undefined.
inline std::uint32_t Rot(std::uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when the bytes form none.
int DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
    unsigned char c = s[i];
    // n is the number of continuation bytes: 0xC3 gives 1, since 0xC3 >> 5 is 6. A continuation
    // byte in first place, or one from 0xF8 up, gives -1.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0) return 0;
    if (n == 0) {
        cp = c;
        return 1;
    }
    // s[i + n] is the last byte of the sequence, so a text cut off in the middle ends here, before
    // the loop reads past it.
    if (i + n >= s.size()) return 0;
    // Keeps the payload bits of the first byte, five for n = 1 down to three for n = 3. C3 A9
    // gives 3, then (3 << 6) | 0x29 = 0xE9.
    cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        unsigned char d = s[i + k];
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    return n + 1;
}

// UTF-16LE bytes of a UTF-8 text. A byte that starts no valid sequence stands for itself.
std::string Utf16LE(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    auto put = [&out](std::uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint32_t cp = 0;
        int n = DecodeUtf8(s, i, cp);
        if (n == 0) {
            // One byte becomes one unit and the scan moves on by one, so the byte after it is
            // tried afresh as a start.
            put(static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        i += n;
        if (cp >= 0x10000) {
            // Above the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

bool StartsWith(std::string_view s, std::string_view p) {
    // substr stops at the end of s, so a text shorter than the prefix compares unequal. Case
    // counts.
    return s.substr(0, p.size()) == p;
}

}  // namespace

// Bob Jenkins' lookup3 hashlittle, byte-wise form (same result as the word-wise form on a
// little-endian machine).
std::uint32_t HashLittle(const void* key, std::size_t length, std::uint32_t initval) {
    std::uint32_t a, b, c;
    // The length is part of the seed, and the arithmetic is meant to wrap at 32 bits.
    a = b = c = 0xdeadbeef + static_cast<std::uint32_t>(length) + initval;
    const auto* k = static_cast<const std::uint8_t*>(key);
    auto mix = [&]() {
        a -= c;
        a ^= Rot(c, 4);
        c += b;
        b -= a;
        b ^= Rot(a, 6);
        a += c;
        c -= b;
        c ^= Rot(b, 8);
        b += a;
        a -= c;
        a ^= Rot(c, 16);
        c += b;
        b -= a;
        b ^= Rot(a, 19);
        a += c;
        c -= b;
        c ^= Rot(b, 4);
        b += a;
    };
    // Strictly more than 12, so the last block, even a full one, is left to the switch: 24 bytes
    // take one round here and then case 12.
    while (length > 12) {
        a += k[0] + (std::uint32_t(k[1]) << 8) + (std::uint32_t(k[2]) << 16) + (std::uint32_t(k[3]) << 24);
        b += k[4] + (std::uint32_t(k[5]) << 8) + (std::uint32_t(k[6]) << 16) + (std::uint32_t(k[7]) << 24);
        c += k[8] + (std::uint32_t(k[9]) << 8) + (std::uint32_t(k[10]) << 16) + (std::uint32_t(k[11]) << 24);
        mix();
        length -= 12;
        k += 12;
    }
    switch (length) {
        case 12:
            c += std::uint32_t(k[11]) << 24;
            [[fallthrough]];
        case 11:
            c += std::uint32_t(k[10]) << 16;
            [[fallthrough]];
        case 10:
            c += std::uint32_t(k[9]) << 8;
            [[fallthrough]];
        case 9:
            c += k[8];
            [[fallthrough]];
        case 8:
            b += std::uint32_t(k[7]) << 24;
            [[fallthrough]];
        case 7:
            b += std::uint32_t(k[6]) << 16;
            [[fallthrough]];
        case 6:
            b += std::uint32_t(k[5]) << 8;
            [[fallthrough]];
        case 5:
            b += k[4];
            [[fallthrough]];
        case 4:
            a += std::uint32_t(k[3]) << 24;
            [[fallthrough]];
        case 3:
            a += std::uint32_t(k[2]) << 16;
            [[fallthrough]];
        case 2:
            a += std::uint32_t(k[1]) << 8;
            [[fallthrough]];
        case 1:
            a += k[0];
            break;
        // Reached only for empty input, as the loop leaves 1 to 12 bytes of anything longer. The
        // seed is returned without the final mixing.
        case 0:
            return c;
    }
    c ^= b;
    c -= Rot(b, 14);
    a ^= c;
    a -= Rot(c, 11);
    b ^= a;
    b -= Rot(a, 25);
    c ^= b;
    c -= Rot(b, 16);
    a ^= c;
    a -= Rot(c, 4);
    b ^= a;
    b -= Rot(a, 14);
    c ^= b;
    c -= Rot(b, 24);
    return c;
}

std::int32_t HashCompressedURL(std::string_view compressed) {
    std::string u16 = Utf16LE(compressed);
    std::uint32_t h = HashLittle(u16.data(), u16.size(), 0);
    // The sum can reach 0x80000000, so the second mask is needed: it turns that into 0 and keeps
    // the signed result from going negative.
    h = (h & 0x7FFFFFFF) + 1;
    h &= 0x7FFFFFFF;
    return static_cast<std::int32_t>(h);
}

void THashedURL::SetMainDomain(std::string_view d) {
    // A site on its own port comes as "host:port".
    int port = 0;
    // Takes a port only when one to five digits, and nothing else, follow the last colon:
    // "example.com:8080" gives the host "example.com" and port 8080. Anything else stays whole as
    // the domain. A port given here makes URLs without a port foreign to the site, so the key
    // should carry one only when it is not the scheme's default.
    if (const std::size_t colon = d.rfind(':');
        colon != std::string_view::npos && colon + 1 < d.size() &&
        d.find_first_not_of("0123456789", colon + 1) == std::string_view::npos && d.size() - colon <= 6) {
        for (char c : d.substr(colon + 1)) port = port * 10 + (c - '0');
        d = d.substr(0, colon);
    }
    State().mainDomain.assign(d);
    State().mainPort = port;
}
void THashedURL::SetSubdomainsInternal(bool on) {
    State().subdomainsInternal = on;
}
const std::string& THashedURL::MainDomain() {
    return State().mainDomain;
}
std::int32_t THashedURL::MainDomainLength() {
    // A port split off by SetMainDomain is not counted.
    return static_cast<std::int32_t>(Utf8Length(State().mainDomain));
}
bool THashedURL::SubdomainsInternal() {
    return State().subdomainsInternal;
}

std::string THashedURL::GetURL() const {
    // Rendered anew on each call with the current main domain, not the one in force when the URL
    // was set.
    return RenderURL(url_.view());
}

void THashedURL::SetURL(std::string_view value) {
    std::uint16_t flags = 0;
    if (IsCompressedURL(value)) {
        url_ = value;
        // Stored text is taken over without compressing it again; its first character supplies the
        // flags that CompressURL would have returned.
        flags = static_cast<unsigned char>(value[0]);
        // The length is the full URL's, also when the stored form comes back from a table.
        length_ = static_cast<std::uint32_t>(Utf8Length(RenderURL(value)));
    } else {
        length_ = static_cast<std::uint32_t>(Utf8Length(value));
        url_ = CompressURL(value, flags);
        // CompressURL leaves flags alone for an empty value. Without this bit the empty URL would
        // be marked as a subdomain below.
        if (value.empty()) flags = kUrlFlagNotSubdomain;
    }
    // flIsWWW survives a change of URL; the other bits are rebuilt from the flags.
    std::uint8_t keepWWW = state_ & flIsWWW;
    state_ = keepWWW;
    if (flags & kUrlFlagHTTP) state_ |= flHTTP;
    if (flags & kUrlFlagMainDomain) state_ |= flUrlInternal;
    if (!(flags & kUrlFlagNotSubdomain)) state_ |= flUrlSubdomain;
    // Level and hash are taken from the stored form, so url_ must be in place first. The flag
    // character is hashed too, which sets the http and https forms of an address apart.
    level_ = GetURLLevel(url_.view());
    hash_ = HashCompressedURL(url_.view());
}

void THashedURL::ClearURL() {
    url_.clear();
    level_ = 0;
    // Drops flIsWWW as well, unlike SetURL.
    state_ = 0;
    hash_ = 0;
}

void THashedURL::Assign(const THashedURL& src) {
    // The derived values are copied along with the text, so nothing is hashed again. spare_ stays
    // as it is, because it belongs to the derived records.
    url_ = src.url_;
    level_ = src.level_;
    length_ = src.length_;
    state_ = src.state_;
    hash_ = src.hash_;
}

std::string_view THashedURL::RelativePath() const {
    std::string_view u = url_.view();
    // Drops the flag character, so the result is a path only for a URL stored compressed with the
    // main domain left out.
    return u.empty() ? u : u.substr(1);
}

bool THashedURL::IsHomePath(std::string_view r) {
    // A site on its own port keeps ":port" in front of the path.
    if (!r.empty() && r[0] == ':') {
        std::size_t i = 1;
        while (i < r.size() && r[i] >= '0' && r[i] <= '9') ++i;
        // A colon without digits is no port. ":8080/" is cut to "/" and counts as home.
        if (i == 1) return false;
        r.remove_prefix(i);
    }
    return r.empty() || r == "/";
}

bool THashedURL::IsHome() const {
    if (!IsInternal()) return false;
    // The root of an internal subdomain is not home: its labels and the mark stand in front of the
    // path.
    return IsHomePath(RelativePath());
}

bool THashedURL::CompareHashAndURL(const THashedURL& o) const {
    // The hash rejects most unequal pairs cheaply; the text decides, so a collision does no harm.
    return hash_ == o.hash_ && url_.view() == o.url_.view();
}

namespace {

// "scheme:" other than http and https: a letter, then letters, digits, "+", "-" or ".", then
// a colon that no digit follows (a colon and digits are a host's port).
bool HasForeignScheme(std::string_view v) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (v.empty() || !alpha(v[0])) return false;
    std::size_t i = 1;
    while (i < v.size() && (alpha(v[i]) || digit(v[i]) || v[i] == '+' || v[i] == '-' || v[i] == '.')) ++i;
    if (i >= v.size() || v[i] != ':') return false;
    // Tells "example.com:8080" from "mailto:name", since dots are allowed in a scheme and both
    // match up to the colon.
    if (i + 1 < v.size() && digit(v[i + 1])) return false;
    const std::string_view scheme = v.substr(0, i);
    return !EqualsNoCaseAscii(scheme, "http") && !EqualsNoCaseAscii(scheme, "https");
}

}  // namespace

std::string THashedURL::CompressURL(std::string_view value) {
    std::uint16_t f = 0;
    return CompressURL(value, f);
}

std::string THashedURL::CompressURL(std::string_view v, std::uint16_t& flags) {
    if (v.empty()) return {};
    flags = kUrlFlagNotSubdomain;
    const std::string& md = State().mainDomain;
    // With no project domain the text stays plain, without a flag character, and RenderURL hands
    // it back unchanged.
    if (md.empty()) return std::string(v);

    // Another scheme (file:, ftp:, mailto:) names no page of a site: it stays as written.
    if (HasForeignScheme(v)) return std::string(v);

    std::size_t hostStart = 0;  // 0-based
    bool scheme = false;
    if (StartsWith(v, "https://")) {
        hostStart = 8;
        scheme = true;
        flags &= ~kUrlFlagHTTP;
    } else if (StartsWith(v, "http://")) {
        hostStart = 7;
        scheme = true;
        flags |= kUrlFlagHTTP;
    }
    if (scheme && v.substr(hostStart, 4) == "www.") {
        flags |= kUrlFlagWWW;
        hostStart += 4;
    }
    auto withFlag = [&flags](std::string_view rest) {
        std::string r;
        r.reserve(rest.size() + 1);
        r.push_back(static_cast<char>(flags));
        r.append(rest);
        return r;
    };
    // The main domain is not the host: host and path as they stand.
    auto external = [&]() { return withFlag(v.substr(hostStart)); };

    // Searches the whole rest of the text, so the hit may lie in the path or query or inside a
    // longer host name; the branches below sort these out.
    std::size_t idx = v.find(md, hostStart);
    if (idx == std::string_view::npos) {
        if (scheme) return external();
        flags |= kUrlFlagMainDomain;  // no scheme and no domain: a path on the main domain
        return withFlag(v);
    }
    if (idx == hostStart) {
        std::size_t e = idx + md.size();
        const bool https = !(flags & kUrlFlagHTTP);
        if (e == v.size()) {
            if (!SitePort(0, https)) return external();
            flags |= kUrlFlagMainDomain;
            return withFlag({});
        }
        // Keeps a longer host that merely begins with the domain, such as example.community, from
        // passing as the site.
        if (v[e] == '/' || v[e] == ':') {
            int port = 0;
            if (v[e] == ':') {
                std::size_t i = e + 1;
                // Reads six digits at most, so port cannot overflow.
                for (; i < v.size() && i < e + 7 && v[i] >= '0' && v[i] <= '9'; ++i)
                    port = port * 10 + (v[i] - '0');
                // A colon without digits gives -1, which SitePort never accepts.
                if (i == e + 1) port = -1;
            }
            if (!SitePort(port, https)) return external();
            flags |= kUrlFlagMainDomain;
            // The port stays in front of the path. mainDomain holds none, so rendering would lose
            // it otherwise.
            return withFlag(v.substr(e));
        }
        return external();
    }
    // The main domain stands later: a subdomain when the host ends with it after a dot.
    std::size_t hostEnd = v.find_first_of("/?", hostStart);
    if (hostEnd == std::string_view::npos) hostEnd = v.size();
    if (idx >= hostEnd) return external();
    std::string_view host = v.substr(hostStart, hostEnd - hostStart);
    std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) host = host.substr(0, colon);
    bool endsWith = host.size() >= md.size() && host.substr(host.size() - md.size()) == md;
    // Both tests are needed: the dot rules out "notexample.com", the ending rules out
    // "a.example.com.org". idx is at least 1 here, since a hit at hostStart was dealt with above.
    if (v[idx - 1] == '.' && endsWith && idx > hostStart) {
        flags &= ~kUrlFlagNotSubdomain;
        if (State().subdomainsInternal) {
            flags |= kUrlFlagMainDomain;
            std::string r;
            r.push_back(static_cast<char>(flags));
            r.append(v.substr(hostStart, idx - 1 - hostStart));
            r.push_back(kSubdomainMark);
            r.append(v.substr(idx + md.size()));
            return r;
        }
        return withFlag(v.substr(hostStart));
    }
    return external();
}

std::string THashedURL::RenderURL(std::string_view m) {
    std::string out;
    RenderURLInto(m, out);
    return out;
}

void THashedURL::RenderURLInto(std::string_view m, std::string& out) {
    if (m.empty() || !IsCompressedURL(m)) {
        out.assign(m);
        return;
    }
    unsigned f = static_cast<unsigned char>(m[0]);
    // out is overwritten before the rest of m is read, so m must not point into out.
    out.assign((f & kUrlFlagHTTP) ? "http://" : "https://");
    if (f & kUrlFlagWWW) out.append("www.");
    std::string_view rest = m.substr(1);
    // Without the main-domain bit the text still holds its own host.
    if (!(f & kUrlFlagMainDomain)) {
        out.append(rest);
    } else if (f & kUrlFlagNotSubdomain) {
        out.append(State().mainDomain);
        out.append(rest);
    } else {
        // The search starts behind the flag character, which can have the same value as the mark.
        std::size_t p = rest.find(kSubdomainMark);
        if (p == std::string_view::npos) {
            out.append(rest);
        } else {
            out.append(rest.substr(0, p));
            out.push_back('.');
            out.append(State().mainDomain);
            out.append(rest.substr(p + 1));
        }
    }
}

bool THashedURL::IsCompressedURL(std::string_view url, std::uint16_t& infoByte) {
    // infoByte is left untouched when the text is plain.
    if (!IsCompressedURL(url)) return false;
    infoByte = static_cast<unsigned char>(url[0]);
    return true;
}

TProtocol THashedURL::CompressedProtocol(std::string_view url) {
    if (!IsCompressedURL(url)) return pNA;
    return (static_cast<unsigned char>(url[0]) & kUrlFlagHTTP) ? pHTTP : pHTTPS;
}

bool THashedURL::IsCompressedHomeURL(std::string_view url, TProtocol& protocol) {
    protocol = pNA;
    if (IsCompressedURL(url)) {
        unsigned f = static_cast<unsigned char>(url[0]);
        protocol = (f & kUrlFlagHTTP) ? pHTTP : pHTTPS;
        return (f & kUrlFlagMainDomain) && IsHomePath(url.substr(1));
    }
    // Plain text is never reported as home here, but its protocol is still filled in.
    protocol = urlpart::ProtocolOf(url);
    return false;
}

bool THashedURL::IsInternalURL(std::string_view url) {
    bool home = false;
    TProtocol p = pNA;
    return IsInternalURL(url, home, p);
}

bool THashedURL::IsInternalURL(std::string_view url, bool& isHomepage, TProtocol& protocol) {
    isHomepage = false;
    protocol = pNA;
    if (IsCompressedHomeURL(url, protocol)) {
        isHomepage = true;
        return true;
    }
    if (IsCompressedURL(url)) {
        unsigned f = static_cast<unsigned char>(url[0]);
        protocol = (f & kUrlFlagHTTP) ? pHTTP : pHTTPS;
        // For a host that is not a subdomain the stored flag decides; for a subdomain the current
        // setting does, whatever it was when the text was compressed.
        if (f & kUrlFlagNotSubdomain) return f & kUrlFlagMainDomain;
        return State().subdomainsInternal;
    }
    bool sub = false;
    return IsInternalURLUncompressed(url, isHomepage, sub, protocol);
}

bool THashedURL::IsInternalURLUncompressed(std::string_view url, bool& isHomepage, bool& isSubdomain,
                                           TProtocol& protocol) {
    // isHomepage is written only in the kind 2 branch, so the caller must give it a value first.
    isSubdomain = false;
    urlpart::TURLParts p = urlpart::Split(url);
    protocol = p.protocol;
    if (p.kind == 2) {
        isHomepage = p.path == "/";
        return true;
    }
    if (!p.host.empty()) {
        std::string h = RemoveWWW(p.host);
        const std::string& md = State().mainDomain;
        // Any protocol other than http is held to the https default port.
        if (h == md) return SitePort(p.port, p.protocol != pHTTP);
        // The strict size test keeps the index of the character before the suffix in range. That
        // character must be a dot, so "notexample.com" fails.
        if (h.size() > md.size() && h.compare(h.size() - md.size(), md.size(), md) == 0 &&
            h[h.size() - md.size() - 1] == '.') {
            isSubdomain = true;
            return State().subdomainsInternal;
        }
        return false;
    }
    // Text without a host is relative and so belongs to the site.
    return true;
}

std::uint16_t THashedURL::GetURLLevel(std::string_view url) {
    if (url.empty()) return 0;
    std::size_t start = 0;
    if (IsCompressedURL(url)) {
        start = 1;
    } else {
        std::size_t p = url.find("://");
        start = p == std::string_view::npos ? 0 : p + 3;
    }
    // Counts the slashes behind the flag character or the scheme: "/a/b" gives 2. Slashes in a
    // query count too.
    std::size_t n = 0, last = std::string_view::npos;
    for (std::size_t i = start; i < url.size(); ++i)
        if (url[i] == '/') ++n, last = i;
    // A closing slash opens no further level: "/" gives 0, and "/a/" and "/a/?q=1" both give 1.
    // The test of n comes first because last is not set without a slash.
    if (n > 0 && (last + 1 == url.size() || url[last + 1] == '?')) --n;
    return static_cast<std::uint16_t>(n);
}

std::string THashedURL::SetProtocol(std::string_view m, TProtocol np) {
    if (IsCompressedURL(m)) {
        std::string r(m);
        // Only the http bit changes, and pNA changes nothing. The flag character is part of the
        // hash, so a hash taken from the old text does not fit the result.
        unsigned f = static_cast<unsigned char>(r[0]);
        if (np == pHTTP)
            f |= kUrlFlagHTTP;
        else if (np == pHTTPS)
            f &= ~kUrlFlagHTTP;
        r[0] = static_cast<char>(f);
        return r;
    }
    if (np == pNA) return std::string(m);  // no scheme to put in front
    std::size_t p = m.find("://");
    // Whatever scheme stands before "://" is replaced; text without one gets the new scheme put in
    // front.
    std::string_view rest = p == std::string_view::npos ? m : m.substr(p + 3);
    return std::string(np == pHTTP ? "http://" : "https://") + std::string(rest);
}

std::string THashedURL::DecodeHexInURL(std::string_view s) {
    // The qualifier is needed: the bare name would find this member and call it without end.
    return kes::DecodeHexInURL(s);
}

}  // namespace kes
