#pragma once
// Free functions on URL texts: one parser that everything else builds on, builders,
// normalisation and request encoding, IDN host conversion, small slash/anchor/www helpers,
// video-link recognisers, two one-shot HTTP requests and opening a URL outside the program.
//
// URLs are UTF-8 text. Kinds returned by ParseURL:
//   0 absolute URL with a host followed by a path or query
//   1 host only (nothing after the host), or the bare word "localhost"
//   2 relative URL (also a text beginning with "//", and the empty text)
//   3 a scheme followed by "://" and at most one more character
//   4 a scheme other than http or https within the first six characters
//   5 a port that is not a number from 1 to 65535
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class TCURLHTTP;

enum TProtocol { pNA, pHTTP, pHTTPS };

constexpr int kURLAbsolute = 0;
constexpr int kURLHostOnly = 1;
constexpr int kURLRelative = 2;
constexpr int kURLNoHost = 3;
constexpr int kURLOtherScheme = 4;
constexpr int kURLBadPort = 5;

// ---- parsing and building ----
int ParseURL(std::string_view url, TProtocol& protocol, std::string& host, int& port, std::string& path);
TProtocol GetURLProtocol(std::string_view url);
std::string ExtractHost(std::string_view url);
std::string ExtractPath(std::string_view url);
bool IsRootURL(std::string_view url);
std::string BuildURL(TProtocol protocol, std::string_view host, int port, std::string_view path);
std::string HostWithPort(std::string_view host, int port);
std::string RebuildURL(std::string_view url);
std::string GetSiteRootURL(std::string_view url);
std::string ProtocolPrefix(TProtocol protocol);
std::string ExtractSchemeAndHost(std::string_view url);
std::string CutProtocol(std::string_view url);
std::string ResolveSchemeRelativeURL(std::string_view url, TProtocol protocol);
bool IsSameURL(std::string_view a, std::string_view b);
bool HasURLScheme(std::string_view text);
bool IsRelativeURL(std::string_view text);
// Resolves a reference (absolute, scheme-relative, root-relative or relative, with "." and
// ".." segments) against an absolute http(s) base. Empty when the base is not absolute.
std::string ResolveRelativeURL(std::string_view base, std::string_view ref);

// ---- normalisation and encoding ----
// Result 0 for kinds 0 and 1, 2 for relative input (returned unchanged), 3 otherwise.
int NormalizeURLParts(std::string_view url, std::string_view base, std::string& host,
                      std::string& normalized);
std::string EncodeURLForRequest(std::string_view url);
std::string URLEncodeAnsi(std::string_view text);
// The text with each of chars percent-encoded ("\n" -> "%0A"), the rest as it is: a URL put
// on a line keeps naming the same resource.
std::string PercentEncodeChars(std::string_view text, std::string_view chars);
// Standard percent-decoding (UTF-8). A text without "%" or whose decoding fails (a broken
// escape, bytes that are not UTF-8) comes back unchanged.
std::string DecodeHexInURL(std::string_view text);
bool HasPercentEscape(std::string_view text);
bool IsUpperHexDigit(char c);

// ---- IDN host names (libidn2) ----
class EIDNError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// ASCII hosts come back lower-cased and otherwise unchanged; others are converted label by
// label (IDNA 2008, with the transitional rules as a fall-back). Raises EIDNError.
std::string IDNToASCII(std::string_view host);
// One "xn--" label to Unicode. Raises EIDNError.
std::string IDNToUnicode(std::string_view label);
// Replaces every "xn--" label of the host by its Unicode form; labels that do not decode
// stay as they are, so bad input never raises.
std::string DecodePunycodeHost(std::string_view host);
// 1-based position of "xn--" at or after start (1-based), 0 when none.
std::size_t PosPunycodePrefix(std::string_view text, std::size_t start = 1);

// ---- small text operations ----
std::string AddTrailingSlash(std::string_view s);
std::string AddTrailingSlashIfNoQuery(std::string_view s);
std::string RemoveTrailingSlash(std::string_view s);
bool EndsWithSlash(std::string_view s);
std::string RemoveLeadingSlash(std::string_view s);
std::string LastPathSegment(std::string_view s);
std::string CutQuery(std::string_view s);
std::string CutAnchor(std::string_view s);
// An http or https URL (the only kinds a crawl fetches).
bool IsWebURL(std::string_view url);
// Takes "user:pass@" out of an absolute URL: true when there were credentials (returned
// decoded as "user:pass").
bool SplitURLCredentials(std::string_view url, std::string& withoutCredentials, std::string& userColonPass);
// A URL attribute as browsers read it: tabs and line breaks anywhere dropped, blanks and
// control characters at either end trimmed (so a blank before "http:" still names the scheme).
void CleanURLAttributeInPlace(std::string& s);
std::string CleanURLAttribute(std::string s);
bool RemoveAnchor(std::string& s);
bool SplitAnchor(std::string_view s, std::string& beforeAnchor, std::string& anchor);
bool StripWWWPrefix(std::string_view s, std::string& rest);
std::string RemoveWWW(std::string_view s);
std::string AddWWW(std::string_view s);
void TrimStringList(std::vector<std::string>& lines);
std::string ExtractFirstURL(std::string_view text);

// ---- video links ----
bool IsVKVideoURL(std::string_view url);
bool IsVimeoVideoURL(std::string_view url);
bool IsRutubeVideoURL(std::string_view url);
bool IsYouTubeVideoURL(std::string_view url);

// ---- one-shot requests ----
// What the one-shot requests take from the settings and the crawl layers, installed once at
// start-up (the settings own the time-out and the proxy list; the page layer owns charset
// decoding). Unset members fall back to: time-out 20 s, no proxy, the raw body.
struct THTTPHelperHooks {
    std::function<int()> RequestTimeout;
    // Puts a proxy on the client when proxy use is on; raises when none can be used.
    std::function<void(TCURLHTTP&)> ApplyRandomProxy;
    // Puts the user's own request headers on a request to a crawled site when they are on.
    std::function<void(TCURLHTTP&)> ApplySiteHeaders;
    std::function<std::string(TCURLHTTP&)> DecodePageContent;
};
void SetHTTPHelperHooks(THTTPHelperHooks hooks);
THTTPHelperHooks GetHTTPHelperHooks();

// Redirect hops followed at most by HTTPGetFollowRedirects.
constexpr int kMaxFollowedRedirects = 10;
// A page of a crawled site: sent with the user's own request headers.
std::string HTTPGetFollowRedirects(const std::string& url, bool follow, const std::string& userAgent);
// userAgent empty: the client's default.
std::string HTTPPostString(const std::string& url, const std::string& data, bool useProxy,
                           const std::string& userAgent = {});

// ---- opening URLs and files outside the program ----
// The engine has no desktop access; the GUI installs an opener backed by the desktop
// services. Without one, ShellOpenURL only validates.
class TURLOpener {
public:
    virtual ~TURLOpener() = default;
    virtual bool OpenURL(const std::string& url) = 0;
    virtual bool OpenFile(const std::string& path) = 0;
};
void SetURLOpener(std::shared_ptr<TURLOpener> opener);
// Files that the program itself wrote (exports, reports); only these may be opened.
void RegisterWrittenFile(const std::string& path);
bool IsWrittenFile(const std::string& path);
// Opens an absolute http/https URL, or a file the program wrote. Anything else (other
// schemes, other files, empty text) is refused. True when handed to the opener.
bool ShellOpenURL(const std::string& text);
// The web archive's base address (no trailing slash); a setting.
void SetWebArchiveBaseURL(std::string base);
std::string WebArchiveBaseURL();
std::string WebArchiveURL(const std::string& url);
bool OpenInWebArchive(const std::string& url);

}  // namespace kes
