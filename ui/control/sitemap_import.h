#pragma once
// The sitemap import: the list of sitemaps or page URLs with their check marks, reading a
// downloaded body, and collecting the page URLs of the chosen sitemaps. The downloads go
// through a fetcher so the logic runs headless.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

enum TSiteMapMode { smmNA, smmSiteMap, smmURLList, smmError };

// Added to a sitemap's status when its URL ends in ".gz": such sitemaps are never fetched.
constexpr int kGzSitemapFlag = 0x10000;

struct TSitemapEntry {
    std::string URL;
    std::string CodeText;  // the response code, "---" for page URLs, empty before a check
    int Data = 0;          // the status, plus kGzSitemapFlag for a ".gz" sitemap
    bool Checked = true;
    bool IsGz() const;
};

class TSitemapList {
public:
    // Every line becomes a checked entry; page URLs show "---".
    void SetSiteMaps(const std::vector<std::string>& lines, TSiteMapMode mode);
    void Clear() { entries_.clear(); }
    // A sitemap's checked status: ".gz" ones stay unchecked, others are checked for 200 and 301.
    void SetStatus(std::size_t i, int status);
    // Only sitemaps that answered 200 or 301 and are not ".gz" change one by one.
    bool CanToggle(std::size_t i) const;
    bool Toggle(std::size_t i);  // false when it may not change
    // Flips every entry that is not a ".gz" sitemap, page URLs too.
    void Invert();
    std::size_t Count() const { return entries_.size(); }
    const TSitemapEntry& operator[](std::size_t i) const { return entries_.at(i); }
    std::size_t CheckedCount() const;
    std::vector<std::string> CheckedURLs() const;

private:
    std::vector<TSitemapEntry> entries_;
};

// The trimmed text is an http(s) URL with a host and a path.
bool IsSitemapAddress(std::string_view text);

enum class TSitemapKind { Index, URLSet, NotFound };
// Reads a body as a sitemap index, else as a URL set. Anything else, malformed or oversized
// XML included, is NotFound: never an exception.
TSitemapKind ReadSitemapBody(const std::string& body, std::vector<std::string>& locs);

struct TFetchResult {
    int Status = 0;  // 0 when the request failed
    std::string Body;
    std::string Location;
    std::string Error;      // why no request was sent (no usable proxy), shown to the user
    bool TooLarge = false;  // the body outgrew the client's cap and was not kept
};
using TSitemapFetcher = std::function<TFetchResult(const std::string& url, bool headersOnly)>;
// "it is larger than N MB" when the fetched sitemap is over the client's cap or the reader's
// limit, translated; empty when it is not.
std::string SitemapSizeReason(const TFetchResult& fetched);
// The line that names a sitemap given up on and the reason, translated.
std::string SitemapNotReadLine(const std::string& url, const std::string& reason);
// Fetches with the HTTP client: no cookies, redirects followed, the proxy of the settings when
// they use one; a request that fails gives status 0.
TSitemapFetcher HttpSitemapFetcher(const std::string& userAgent);

// The page URLs of the checked sitemaps (status 200, or 301 followed once), or the checked
// page URLs themselves. Stops early when cancel is set; progress gets each entry's index;
// skipped gets one translated line for every checked sitemap that gave nothing (too large,
// not a sitemap, an error answer or no answer), naming it and the reason.
std::vector<std::string> CollectSitemapURLs(const TSitemapList& list, TSiteMapMode mode,
                                            const TSitemapFetcher& fetch, const std::atomic<bool>& cancel,
                                            const std::function<void(std::size_t)>& progress = {},
                                            const std::function<void(const std::string&)>& skipped = {});

}  // namespace kes
