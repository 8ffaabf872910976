// TPageParser turns one link into one page record: it fetches the URL over its own HTTP
// client under the process-wide fetch semaphore, follows redirects itself hop by hop into a
// redirect record, decides the page type, and reads HTML bodies in one token walk (title,
// meta data, headings, links with anchors, images, scripts, canonical, hreflang, prev/next,
// refresh, base, robots directives, word counts, content digest and the page's issue bits).
//
// One parser belongs to one thread. Everything that describes a page is reset at the start
// of every Parse, so nothing of one page can reach the next.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/md5.h"
#include "crawler/parsed_links.h"
#include "crawler/pcre_regex.h"
#include "foundation/curl_http.h"
#include "foundation/permit_pool.h"
#include "foundation/project.h"
#include "html/html_tokenizer.h"
#include "model/self_links.h"
#include "model/string_containers.h"
#include "model/uri_item.h"

namespace kes {

class TConfig;
class TContentSearcher;
struct TProxy;

// At most this many fetches are in flight in the whole process.
constexpr int kFetchPermits = 20;
TPermitPool& FetchSemaphore();

// Page type of a URL by the ending of its path (0 when nothing fits).
int URLToPageType(std::string_view url);

// The body as UTF-8 for the tokenizer, chosen by the Content-Type charset, else the first
// meta charset, else UTF-8 when valid, else windows-1252. charsetName gets the name used.
std::string_view ApplyPageCharset(std::string_view contentType, std::string_view body, std::string& storage,
                                  std::string& charsetName);
// The client's last body as UTF-8 text, every line ended by CR LF.
std::string DecodePageContent(const TCURLHTTP& client);
// Installs DecodePageContent (and the settings' time-out and proxy choice) into the one-shot
// request helpers; called once at start-up.
void InstallPageParserHooks();

// Last-Modified and other HTTP dates (RFC 1123, RFC 850, asctime) as days since
// 1899-12-30; 0 when the text is not a date.
double ParseInternetDate(std::string_view text);

// Addresses of the video host's services; settings with these defaults.
struct TVideoServiceSettings {
    std::string OEmbedURL = "https://www.youtube.com/oembed";
    std::string WatchURL = "https://www.youtube.com/watch?v=";
};
void SetVideoServiceSettings(TVideoServiceSettings settings);
TVideoServiceSettings GetVideoServiceSettings();

class TPageParser {
public:
    struct TPageData {
        std::string LastErrorMessage;
        std::string ContentType;
        std::string TargetRedirectURL;
        std::string Status;
        std::string Server;
        std::string LastModified;
        std::int32_t Code = 0;
        std::int64_t ContentLen = 0;
        std::uint8_t PageType = 0;
        int CurlCode = 0;

        void Clear();
        int ReadFromCurl(const TCURLHTTP& curl);
        void AssignTo(TURIItem& item) const;
    };

    // cfg: the crawl's settings (the published snapshot when null). userAgent: the crawl's
    // user agent (the default one when empty).
    TPageParser(TCookiesMode cookies, const std::string& cookiesJar,
                std::shared_ptr<const TConfig> cfg = nullptr, const std::string& userAgent = "");
    ~TPageParser();
    TPageParser(const TPageParser&) = delete;
    TPageParser& operator=(const TPageParser&) = delete;

    void SetProject(const TProject* project);
    void SetProjectURL(const std::string& url, TProjectMode mode);
    void SetLoginPassword(const std::string& userColonPassword);

    // Never null; the caller owns the record. Transfer failures give Code 0 and a message in
    // PageData().LastErrorMessage. Raises EProxyError when no proxy can be used.
    std::unique_ptr<TURIItem> Parse(const std::string& linkURL);
    // After a page: gives back body buffers that one large page made grow, so a worker does
    // not keep its largest page's memory until it ends.
    void ReleaseLargeBuffers();
    // Response code of a headers-only request; 0 when the request failed. Takes no permit.
    int CheckSinglePageCode(const std::string& url);

    // Steps, public for the tools that reuse them.
    void FetchURL(const std::string& url);
    std::unique_ptr<TURIItem> CheckVideoLink(const std::string& linkURL);
    bool HasHtmlTag();
    void ParseHTML(const std::string& pageURL);
    // ParseHTML over a body that did not come through the client (the response fields are
    // taken from PageData). The body must outlive the next Parse.
    void ParseHTMLContent(const std::string& pageURL, std::string_view body,
                          std::string_view xRobotsTag = {});
    TPageData& MutablePageData() { return pageData_; }
    void ExtractPageData();
    std::string MakeAbsoluteURL(std::string_view ref, bool cutAnchor) const;
    static std::string ExtractRefreshURL(std::string_view content);

    TCURLHTTP& Curl() { return *curl_; }
    const TPageData& PageData() const { return pageData_; }
    bool IsTimeout() const { return pageData_.CurlCode == CURLE_OPERATION_TIMEDOUT; }
    // The last fetch went through this proxy (null without one) and failed at it.
    const TProxy* ActiveProxy() const { return activeProxy_; }
    bool FailedAtProxy() const { return failedAtProxy_; }
    // libcurl's words for the last failed transfer (empty after a response).
    const std::string& TransferError() const { return transferError_; }
    // The connection broke off with nothing or part of an answer (through a proxy that has
    // just gone, for one).
    // A proxy that refused the tunnel's CONNECT (a 502 for a host it cannot reach) is there.
    bool ConnectionBroke() const {
        return proxyConnectCode_ < 300 &&
               (pageData_.CurlCode == CURLE_GOT_NOTHING || pageData_.CurlCode == CURLE_SEND_ERROR ||
                pageData_.CurlCode == CURLE_RECV_ERROR);
    }
    bool Aborted() const { return aborted_; }
    int RedirectCount() const { return redirectCount_; }
    int TimeResponse() const { return timeResponse_; }
    int TimeLoad() const { return timeLoad_; }
    const std::string& Charset() const { return charset_; }
    // Set only for internal pages with code 200 outside single-page mode.
    const std::optional<TMD5Digest>& MD5Digest() const { return FMD5Digest; }
    const std::array<std::vector<std::string>, 6>& HArray() const { return array_; }
    const std::vector<std::string>& JSList() const { return FJSList; }
    // The body as downloaded (valid until the next Parse).
    std::string_view RawContentOriginal() const { return rawContentOriginal_; }
    const std::vector<std::uint8_t>& CustomSearchMatch() const { return customSearchMatch_; }

    bool SinglePageMode = false;
    bool ContentCustomFilter = false;
    // Content-search rules of the crawl; none when null.
    const TContentSearcher* CustomSearchRules = nullptr;
    TURIHTML* ParsedPage = nullptr;    // the page being parsed; handed to the caller by Parse
    TParsedLinkList* Links = nullptr;  // set by the owner
    // The loaded project's root URL, read as links are made absolute: a link to the site's root
    // takes its spelling. Not owned; none when null.
    const std::string* ProjectRootURL = nullptr;
    TSelfLinks SelfLinks;
    std::vector<std::string> RawAnchors;
    TStringWithTrigger Title;
    TStringWithTrigger MetaDescription;

private:
    void ResetPageState();
    std::unique_ptr<TURIHTML> parsedPageOwned_;

public:
    // Hands the page made by ParseHTML to the caller.
    std::unique_ptr<TURIHTML> TakeParsedPage();

private:
    void ReadBaseHref();
    void HandleTag(THtmlTokenizer& r);
    void HandleAnchor(THtmlTokenizer& r);
    void HandleLink(const THtmlTokenizer& r);
    void HandleMeta(const THtmlTokenizer& r);
    void HandleText(std::string_view text);
    std::string ReadAnchorText(const THtmlTokenizer& at);
    void SetCanonicalLink(const std::string& href);
    void CheckSelfLink(std::string_view url, std::string_view anchor, bool noFollow);
    TParsedURLItem* AddAnchorURL(const std::string& url, const std::string& anchor, std::string alt,
                                 std::string title, bool noFollow);
    TParsedURLItem* AddImageURL(const std::string& url, const std::string& alt, const std::string& title,
                                bool inImgSrc);
    void AppendHeadingText(std::string_view text);
    void MoveURLListsToLinks();
    std::string URLKey(const std::string& url) const;
    bool IsInternal(std::string_view url) const;
    TParsedLinkList& OutLinks();

    std::shared_ptr<const TConfig> config_;
    std::unique_ptr<TCURLHTTP> curl_;
    TPageData pageData_;
    int redirectCount_ = 0;
    bool aborted_ = false;
    int timeResponse_ = 0;
    int timeLoad_ = 0;
    const TProxy* activeProxy_ = nullptr;
    bool failedAtProxy_ = false;
    std::string transferError_;
    long proxyConnectCode_ = 0;  // the proxy's answer to the last tunnel, 0: none
    std::string projectURL_;
    std::string projectDomain_;
    TProjectMode projectMode_ = pmLinksSet;
    TPcreRegex youtubeRegEx_;
    TParsedLinkList ownLinks_;  // used when the owner set no list

    // Per page.
    int h1Count_ = 0, scriptCount_ = 0, noScriptCount_ = 0;
    int titleCount_ = 0, descriptionCount_ = 0, canonicalCount_ = 0;
    bool headTagFlag_ = false;
    bool ignoreTitle_ = false;
    std::array<bool, 6> inH_{};
    std::array<std::vector<std::string>, 6> array_;
    std::string preparedBaseHRef_;
    std::string pageURL_;
    TProtocol pageProtocol_ = pNA;  // of pageURL_, for scheme-relative links
    std::string pageURLNoParams_;
    std::string pageOrigin_;  // scheme and host of the page, for resolving root-relative links
    std::string pagePath_;
    bool originIsPlain_ = false;  // lower case, a port as normalised or none, no IDN label
    std::string charset_;
    std::optional<TMD5Digest> FMD5Digest;
    std::vector<TParsedURLItem> imageURLList_;
    std::vector<TParsedURLItem> FAHREFURLList;
    std::vector<std::size_t> FAHREFHashes;  // of URL and anchor, to skip most comparisons
    std::vector<std::string> FJSList;
    std::vector<std::uint8_t> customSearchMatch_;
    std::string rawContent_;
    std::string_view rawContentOriginal_;
    std::string decoded_;    // the body as UTF-8 when it needed converting
    std::string_view text_;  // what the reader reads
    THtmlTokenizer reader_;
    THtmlTokenizer ahead_;  // reads anchor texts ahead
    std::string attrBuf_;   // attribute values read per link
};

}  // namespace kes
