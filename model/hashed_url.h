#pragma once
// THashedURL: the base of every URL-bearing object of the crawl data model. The URL is kept
// compressed: one flag character (code below 32) saying scheme, removed "www." and where the
// host stood, then the URL with the project's main domain left out. Level, length and a
// 31-bit hash are computed once when the URL is set.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/compact_string.h"
#include "model/url_bridge.h"

namespace kes {

// Bits of the flag character.
enum : std::uint16_t {
    kUrlFlagWWW = 0x01,
    kUrlFlagMainDomain = 0x02,
    kUrlFlagHTTP = 0x04,
    kUrlFlagNotSubdomain = 0x10,
};
// Separates subdomain labels from the rest in a compressed subdomain URL.
constexpr char kSubdomainMark = '\x10';

enum THashedURLStateFlags : std::uint8_t {
    flUrlInternal = 0x01,
    flIsWWW = 0x02,
    flHTTP = 0x04,
    flUrlSubdomain = 0x08,
};

// lookup3 (hashlittle) over bytes, initial value given.
std::uint32_t HashLittle(const void* key, std::size_t length, std::uint32_t initval);
// The 31-bit URL hash: hashlittle over the text's UTF-16LE form, masked to 0..2^31-1.
std::int32_t HashCompressedURL(std::string_view compressed);

class THashedURL {
public:
    THashedURL() = default;
    virtual ~THashedURL() = default;
    THashedURL(const THashedURL&) = delete;
    THashedURL& operator=(const THashedURL&) = delete;

    // Class-level state of the current project. Written on the UI thread while no crawl or
    // load runs (SetCurrentProject); read by every thread. The site is its host without "www."
    // and, for a site on a port other than its scheme's default, ":port": a URL of the same host
    // on another port is another site's.
    static void SetMainDomain(std::string_view siteKey);
    static void SetSubdomainsInternal(bool on);
    static const std::string& MainDomain();
    static std::int32_t MainDomainLength();
    static bool SubdomainsInternal();

    virtual std::string GetURL() const;
    virtual void SetURL(std::string_view value);
    virtual void ClearURL();  // THashedURL.Clear: the URL part only; the length stays
    virtual void Assign(const THashedURL& src);

    std::string URL() const { return GetURL(); }
    std::string_view CompressedURL() const { return url_.view(); }
    std::int32_t Hash() const { return hash_; }
    std::int32_t URLLength() const { return static_cast<std::int32_t>(length_); }
    std::uint16_t Level() const { return level_; }
    std::string_view RelativePath() const;
    bool IsInternal() const { return state_ & flUrlInternal; }
    bool IsSubdomain() const { return state_ & flUrlSubdomain; }
    bool IsHTTP() const { return state_ & flHTTP; }
    bool IsHTTPS() const { return !(state_ & flHTTP); }
    bool IsWWW() const { return state_ & flIsWWW; }
    TProtocol Protocol() const { return IsHTTP() ? pHTTP : pHTTPS; }
    bool IsHome() const;
    // The relative part of a compressed home URL: empty or "/", after an optional ":port".
    static bool IsHomePath(std::string_view relativePath);
    bool CompareHashAndURL(const THashedURL& other) const;

    static std::string CompressURL(std::string_view value, std::uint16_t& flags);
    static std::string CompressURL(std::string_view value);
    static std::string RenderURL(std::string_view mixedURL);
    // The same, written into out (no allocation once out has grown).
    static void RenderURLInto(std::string_view compressed, std::string& out);
    static bool IsCompressedURL(std::string_view url) {
        return !url.empty() && static_cast<unsigned char>(url[0]) < 32;
    }
    static bool IsCompressedURL(std::string_view url, std::uint16_t& infoByte);
    static TProtocol CompressedProtocol(std::string_view url);
    static bool IsCompressedHomeURL(std::string_view url, TProtocol& protocol);
    static bool IsInternalURL(std::string_view url);
    static bool IsInternalURL(std::string_view url, bool& isHomepage, TProtocol& protocol);
    static bool IsInternalURLUncompressed(std::string_view url, bool& isHomepage, bool& isSubdomain,
                                          TProtocol& protocol);
    static std::uint16_t GetURLLevel(std::string_view url);
    static std::string SetProtocol(std::string_view mixedURL, TProtocol newProtocol);
    static std::string DecodeHexInURL(std::string_view s);

protected:
    TCompactStr url_;
    std::uint32_t length_ = 0;
    std::int32_t hash_ = 0;
    std::uint16_t level_ = 0;
    std::uint8_t state_ = 0;
    // Spare byte used by page records for small fields, so they pack without padding.
    std::uint8_t spare_ = 0;
};

}  // namespace kes
