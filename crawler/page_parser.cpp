// Fetching a page: the transfer under a fetch permit, redirects hop by hop, the video check
// and the page data handed to the worker. Extraction is in page_extraction.cpp.
#include "crawler/page_parser.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "crawler/page_parser_text.h"
#include "crawler/page_text.h"
#include "foundation/config.h"
#include "foundation/content_type.h"
#include "foundation/lang_msg.h"
#include "foundation/proxy_failure.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "html/html_charset.h"
#include "model/page_model.h"
#include "model/task_items.h"
#include "platform/ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kes {

using namespace page_parser_text;

namespace {

// Guards gVideo. Both accessors lock it and pass whole copies, so a crawl thread never reads the
// two addresses while another thread is replacing them.
std::mutex gVideoMutex;
TVideoServiceSettings gVideo;

}  // namespace

// The pool is a function-local static: it is built on the first call, even when several threads
// arrive together, and every parser in the process then shares it.
TPermitPool& FetchSemaphore() {
    static TPermitPool sem(kFetchPermits);
    return sem;
}

void SetVideoServiceSettings(TVideoServiceSettings settings) {
    std::lock_guard lock(gVideoMutex);
    gVideo = std::move(settings);
}

TVideoServiceSettings GetVideoServiceSettings() {
    std::lock_guard lock(gVideoMutex);
    return gVideo;
}

// ---------------------------------------------------------------- TPageData

void TPageParser::TPageData::Clear() {
    // FetchURL calls this before each request. A transfer that fails never reaches ReadFromCurl,
    // so anything not cleared here would carry over from the previous hop or page.
    LastErrorMessage.clear();
    ContentType.clear();
    TargetRedirectURL.clear();
    Status.clear();
    Server.clear();
    LastModified.clear();
    Code = 0;
    ContentLen = 0;
    PageType = 0;
    CurlCode = 0;
}

// Copies only what the response itself says. LastErrorMessage, TargetRedirectURL and CurlCode are
// left alone because FetchURL fills them, and the returned code picks its branch there.
int TPageParser::TPageData::ReadFromCurl(const TCURLHTTP& curl) {
    ContentType = curl.PageContentType();
    ContentLen = curl.PageContentLen();
    LastModified = curl.PageLastModified();
    PageType = static_cast<std::uint8_t>(curl.PageType());
    Status = curl.PageStatus();
    Server = curl.PageServer();
    Code = curl.PageCode();
    return Code;
}

void TPageParser::TPageData::AssignTo(TURIItem& item) const {
    item.SetContentType(ContentType);
    // The value is clamped before it is narrowed to 16 bits, since a plain cast would wrap: 70000
    // is stored as 65535 and not as 4464, and a negative code as 0.
    item.Code = static_cast<std::uint16_t>(std::clamp(Code, 0, 65535));
    item.Size = ContentLen;
    item.LastModified = ParseInternetDate(LastModified);
    item.SetStatus(Status);
    item.SetServer(Server);
}

// ---------------------------------------------------------------- TPageParser

TPageParser::TPageParser(TCookiesMode cookies, const std::string& cookiesJar,
                         std::shared_ptr<const TConfig> cfg, const std::string& userAgent)
    : config_(cfg ? std::move(cfg) : ConfigSnapshot()) {
    if (config_->UseCustomHeaders) {
        std::vector<std::string> headers = config_->CustomHeaders.Headers();
        curl_ = std::make_unique<TCURLHTTP>(&headers, cookies, cookiesJar);
    } else {
        curl_ = std::make_unique<TCURLHTTP>(nullptr, cookies, cookiesJar);
    }
    // Parse records every hop with its own code and status, so the client has to hand back each
    // 3xx answer. If it followed redirects itself, the hops in between would be lost.
    curl_->SetMaxRedirects(0);
    curl_->FollowRedirects = false;
    curl_->SetUserAgent(userAgent.empty() ? TConfig::DefaultUserAgentForCurl() : userAgent);
    curl_->SetTimeout(config_->RequestTimeout());
    // Video id of a link of the video host: the short-link host, or the main (or no-cookie)
    // host followed by one of its video paths; the id is 11 characters.
    static const char kYoutubeId[] =
        "(?:https?:)?(?://)?(?:www\\.)?(?:youtu\\.be/|youtube(?:-nocookie)?\\.com/"
        "(?:(?:embed|v|feeds/api/videos)/|(?:watch|ytscreeningroom)\\?(?:.*?&)?v=|user/"
        "\\S+[^\\w\\-\\s]|\\S*[^\\w\\-\\s]))"
        "([\\w\\-]{11})[a-z0-9;:@#?&%=+/\\$_.\\-]*";
    // The only capture group is the id. In "watch?list=PL1&v=abcdefghijk&t=10" the lazy group
    // skips "list=PL1&", and "abcdefghijk" is captured. The pattern is compiled once per parser
    // because CheckVideoLink runs it for each video link.
    youtubeRegEx_.Compile(kYoutubeId, TPcreRegex::rxCaseless);
}

TPageParser::~TPageParser() = default;

// A null project changes nothing: the URL and mode set earlier stay in force.
void TPageParser::SetProject(const TProject* project) {
    if (project) SetProjectURL(project->URL(), project->Mode());
}

// The domain is derived from the already trimmed projectURL_, so the order of the first two lines
// matters. Until a project URL is set, FetchURL treats redirects as in pmLinksSet.
void TPageParser::SetProjectURL(const std::string& url, TProjectMode mode) {
    projectURL_ = RemoveTrailingSlash(url);
    projectDomain_ = RemoveTrailingSlash(GetSiteRootURL(projectURL_));
    projectMode_ = mode;
}

void TPageParser::SetLoginPassword(const std::string& userColonPassword) {
    curl_->SetLoginPassword(userColonPassword);
}

TParsedLinkList& TPageParser::OutLinks() {
    return Links ? *Links : ownLinks_;
}

// ParsedPage is a plain pointer to the page owned here, so it is cleared as ownership leaves.
// Parse points it at the record again afterwards.
std::unique_ptr<TURIHTML> TPageParser::TakeParsedPage() {
    ParsedPage = nullptr;
    return std::move(parsedPageOwned_);
}

bool TPageParser::IsInternal(std::string_view url) const {
    return THashedURL::IsInternalURL(url);
}

void TPageParser::ReleaseLargeBuffers() {
    // 4 MB. Strings at or below this capacity are kept for the next page. Larger ones are swapped
    // with an empty string, because clear() would keep their memory.
    constexpr std::size_t kKeep = 4u << 20;
    if (curl_) curl_->ReleaseLargeBuffers();
    for (std::string* s : {&rawContent_, &decoded_})
        if (s->capacity() > kKeep) std::string().swap(*s);
    // This is only a view, so it must not outlive the buffers given back above.
    rawContentOriginal_ = {};
}

// Clears what describes a page, while the settings, project and client stay. pageData_ is not
// touched here, since FetchURL clears it per request, and Parse resets the two proxy fields
// itself. ParsedPage goes first because after an earlier Parse it points into a record the caller
// owns and may have destroyed.
void TPageParser::ResetPageState() {
    ParsedPage = nullptr;
    parsedPageOwned_.reset();
    redirectCount_ = 0;
    aborted_ = false;
    timeResponse_ = timeLoad_ = 0;
    h1Count_ = scriptCount_ = noScriptCount_ = 0;
    titleCount_ = descriptionCount_ = canonicalCount_ = 0;
    headTagFlag_ = ignoreTitle_ = false;
    inH_.fill(false);
    for (auto& h : array_) h.clear();
    preparedBaseHRef_.clear();
    pageURL_.clear();
    // Derived from pageURL_, so it has to follow the clear above, or the scheme of the last page
    // would stay.
    pageProtocol_ = GetURLProtocol(pageURL_);
    pageURLNoParams_.clear();
    pageOrigin_.clear();
    pagePath_.clear();
    originIsPlain_ = false;
    charset_.clear();
    FMD5Digest.reset();
    imageURLList_.clear();
    FAHREFURLList.clear();
    FAHREFHashes.clear();
    FJSList.clear();
    customSearchMatch_.clear();
    rawContent_.clear();
    rawContentOriginal_ = {};
    decoded_.clear();
    text_ = {};
    // Detaches the reader from the last page's text, whose storage has just been cleared.
    reader_.SetBuffer({});
    SelfLinks.Clear();
    RawAnchors.clear();
    Title.Clear();
    MetaDescription.Clear();
}

// Makes one request and leaves the outcome in pageData_ and aborted_. A failed transfer ends with
// Code 0 and a message, while an answer is classified after the response label. aborted_ tells
// Parse that there is no body to read as HTML. Redirects are only resolved here; Parse decides
// whether to follow them.
void TPageParser::FetchURL(const std::string& url) {
    pageData_.Clear();
    transferError_.clear();
    aborted_ = false;
    // Held until the function returns, on the failure path too. Each hop takes its own permit, so
    // a long redirect chain does not keep one between requests.
    TPermit permit(FetchSemaphore());
    // Set for each fetch because CheckSinglePageCode leaves the same client in headers-only mode.
    curl_->ContentMode = ccmOnlyHTML;
    try {
        curl_->HTTPGet(EncodeURLForRequest(url));
        pageData_.CurlCode = curl_->CurlResult();
    } catch (const std::exception& e) {
        pageData_.CurlCode = curl_->CurlResult();
        transferError_ = e.what();
        // If the client reports no error although a curl exception was thrown, the code is taken
        // from the exception. Otherwise the switch below and IsTimeout() would see 0, which means
        // success.
        if (const auto* ce = dynamic_cast<const ECurlError*>(&e); ce && pageData_.CurlCode == 0)
            pageData_.CurlCode = ce->Code();
        // Zero for a direct connection, so the tests for a code of 300 or more can only apply to a
        // proxy's answer.
        proxyConnectCode_ = activeProxy_ ? curl_->ProxyConnectCode() : 0;
        switch (pageData_.CurlCode) {
            case CURLE_URL_MALFORMAT: {
                std::string msg = GetLangMsg("ErrInvalidURL");
                // A message text without the placeholder still names the URL: it is appended after
                // a space.
                std::size_t at = msg.find("%s");
                pageData_.LastErrorMessage =
                    at == std::string::npos ? msg + " " + url : msg.replace(at, 2, url);
            } break;
            case CURLE_COULDNT_RESOLVE_PROXY:
                // Only an unresolvable proxy name changes the proxy's state here. Other proxy
                // failures are reported on the page and through failedAtProxy_.
                if (activeProxy_) const_cast<TProxy*>(activeProxy_)->SetCheckState(pcsFailed);
                pageData_.LastErrorMessage = std::string(e.what()) + " Calling HTTPGet on: " + url;
                break;
            case CURLE_WRITE_ERROR:
                if (curl_->BodyTooLarge()) {
                    // Recorded on the page: its status says why nothing of it was kept.
                    pageData_.Status =
                        "Body larger than " + std::to_string(curl_->MaxBodyBytes >> 20) + " MB";
                    pageData_.LastErrorMessage = pageData_.Status + ": " + url;
                    break;
                }
                // With a 200 and no announced length, the bytes received so far are accepted as
                // the page and their count becomes its length. The jump skips the failure handling
                // below, so the body is classified like any other, though CurlCode keeps the write
                // error.
                if (!curl_->HaveContentLen() && curl_->PageCode() == 200) {
                    curl_->SetPageContentLen(static_cast<std::int64_t>(curl_->Content().size()));
                    goto response;
                }
                pageData_.LastErrorMessage = "CURLE Write Error";
                break;
            case CURLE_OPERATION_TIMEDOUT:
                pageData_.LastErrorMessage = "Timeout: " + url;
                break;
            default:
                pageData_.LastErrorMessage = std::string(e.what()) + " Calling HTTPGet on: " + url;
        }
        // A connection that failed or broke off is no time-out: the page says what happened
        // in libcurl's words.
        if (pageData_.Status.empty() && pageData_.CurlCode != CURLE_OPERATION_TIMEDOUT)
            pageData_.Status = proxyConnectCode_ >= 300
                                   ? "CONNECT tunnel failed, response " + std::to_string(proxyConnectCode_)
                                   : std::string(e.what());
        // A request the proxy failed is no fault of the page: the proxy is named.
        if (std::string atProxy = ProxyFailureText(activeProxy_, pageData_.CurlCode,
                                                   static_cast<int>(proxyConnectCode_), e.what());
            !atProxy.empty()) {
            pageData_.Status = atProxy;
            pageData_.LastErrorMessage = atProxy + " " + url;
            failedAtProxy_ = true;
        }
        pageData_.Code = 0;
        // Nothing came: the record is of the type its address suggests. An address without one
        // is no HTML page; the links to it still give it its depth and incoming links.
        pageData_.PageType = static_cast<std::uint8_t>(URLToPageType(url));
        aborted_ = true;
        return;
    }
response:
    const int c = pageData_.ReadFromCurl(*curl_);
    if (c == 0) {
        pageData_.PageType = static_cast<std::uint8_t>(URLToPageType(url));
    } else if (IsRedirectCode(c)) {
        pageData_.PageType = kPageTypeRedirect;
        // The mode decides which targets are kept. pmRegular records a target only when the
        // redirecting URL is internal. The other modes, and a parser without a project, record any
        // target that normalises to an absolute URL.
        const TProjectMode mode = projectURL_.empty() ? pmLinksSet : projectMode_;
        std::string l = curl_->LocationURL();
        if (!l.empty()) {
            std::string host, norm;
            if (mode == pmRegular) {
                if (IsInternal(url)) {
                    // An absolute target is stored in normalised form and a relative one is
                    // resolved against the URL that answered. Any other kind keeps its raw text,
                    // which lets Parse see that it is no web address and stop there.
                    int kind = NormalizeURLParts(l, projectDomain_, host, norm);
                    if (kind == kURLAbsolute)
                        pageData_.TargetRedirectURL = RebuildURL(norm);
                    else if (kind == kURLRelative)
                        pageData_.TargetRedirectURL = RebuildURL(ResolveRelativeURL(url, l));
                    else
                        pageData_.TargetRedirectURL = l;
                }
            } else {
                // A relative Location is resolved against the URL that answered (RFC 3986).
                std::string abs = HasURLScheme(l) ? l : ResolveRelativeURL(url, l);
                if (NormalizeURLParts(abs, "", host, norm) == kURLAbsolute)
                    pageData_.TargetRedirectURL = norm;
            }
        }
        aborted_ = true;
    } else if (c >= 400 && c <= 499) {
        // A missing file keeps the type its address suggests. Only an address that suggests none
        // (0) is recorded as HTML, and in both cases the error body is not parsed.
        int t = URLToPageType(url);
        pageData_.PageType = static_cast<std::uint8_t>(t == 0 ? kPageTypeHTML : t);
        aborted_ = true;
    } else {
        // Every remaining code lands here, 5xx included, so an HTML error page of a server is
        // still parsed. An answer without a content type is not aborted, since Parse may have to
        // look into its body.
        aborted_ = pageData_.PageType != kPageTypeHTML && pageData_.PageType != kPageTypeNoContentType;
        // The size actually received replaces the header's value, which may be absent.
        pageData_.ContentLen = static_cast<std::int64_t>(curl_->Content().size());
        if (pageData_.PageType == kPageTypeNoContentType) {
            // Without a content type the URL may tell; otherwise the body decides later.
            if (int t = URLToPageType(url); t != 0) pageData_.PageType = static_cast<std::uint8_t>(t);
        }
    }
}

// The record always carries the link itself, never the service address that was asked. A link
// without a recognisable id is flagged without any request.
std::unique_ptr<TURIItem> TPageParser::CheckVideoLink(const std::string& linkURL) {
    auto video = std::make_unique<TURIVideo>(linkURL);
    std::string id = youtubeRegEx_.FirstCapture(linkURL);
    if (id.empty()) {
        video->SetOnPageErrorFlag(issue::VideoNotFound, true);
        return video;
    }
    TVideoServiceSettings svc = GetVideoServiceSettings();
    // The whole watch address is encoded as one query value, so its own "?" and "=" do not break
    // up the outer query. The settings are a copy, so no lock is held during the transfer.
    FetchURL(svc.OEmbedURL + "?format=json&url=" + URLEncodeAnsi(svc.WatchURL + id));
    std::string body(TrimSV(curl_->Content()));
    // Upper case makes the comparison below independent of spelling: "Not Found" matches as well.
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only an answer of the service counts: a failed or refused request is not a found video.
    if (pageData_.Code == 200 && !body.empty() && body != "NOT FOUND") {
        video->Code = 200;
    } else {
        video->SetOnPageErrorFlag(issue::VideoNotFound, true);
    }
    return video;
}

// One tag of a known element anywhere is enough. Plain text, or markup made only of unknown
// elements, is read to its end and gives false.
bool TPageParser::HasHtmlTag() {
    THtmlTokenizer r(curl_->Content());
    while (r.Next())
        if (r.IsTag() && r.IsKnownElement()) return true;
    return false;
}

// Leaves pageData_ untouched, so it can be called without disturbing the last page's results. A
// redirect comes back as its own 3xx code, as the client does not follow it.
int TPageParser::CheckSinglePageCode(const std::string& url) {
    curl_->ContentMode = ccmHeaders;
    try {
        curl_->HTTPGet(EncodeURLForRequest(url));
        return curl_->PageCode();
    } catch (...) {
        return 0;
    }
}

std::unique_ptr<TURIItem> TPageParser::Parse(const std::string& linkURLWithFragment) {
    ResetPageState();
    failedAtProxy_ = false;
    proxyConnectCode_ = 0;
    // The fragment is no part of what is fetched: every record is the URL without it, so each
    // URL has one row however its links end.
    const std::string linkURL = CutAnchor(linkURLWithFragment);
    std::string u = linkURL;
    std::unique_ptr<TURIRedirect> redirect;
    bool limitExceeded = false;
    std::unique_ptr<TURIItem> result;

    // Chosen once per Parse, so all hops of a redirect chain use the same proxy.
    activeProxy_ = ApplyRandomProxy(*curl_, *config_);  // EProxyError leaves Parse
    const bool linkInternal = IsInternal(linkURL);

    if (IsYouTubeVideoURL(linkURL)) {
        result = CheckVideoLink(linkURL);
    } else {
        do {
            FetchURL(u);
            if (pageData_.PageType != kPageTypeRedirect) break;
            // The record is made at the first hop and filled before the next FetchURL clears
            // pageData_. For a 301 followed by a 302 its code is therefore 301, and the later hops
            // are found only in its redirect list.
            if (!redirect) {
                redirect = std::make_unique<TURIRedirect>(linkURL);
                pageData_.AssignTo(*redirect);
            }
            ++redirectCount_;
            // The hop that exceeds the limit is still recorded before the loop ends: with a limit
            // of 5 that is the sixth. The loop condition lets the first hop through in any case,
            // so even with a limit of 0 the first internal target is fetched.
            limitExceeded = redirectCount_ > config_->MaxRedirects();
            // For an external link of a regular project it is enough to know that it redirects.
            // Its target is neither listed nor fetched.
            if (!linkInternal && projectMode_ == pmRegular && !projectURL_.empty()) break;
            const std::string t = pageData_.TargetRedirectURL;
            if (!t.empty()) {
                // Tested before AddRedirect, which puts t into the same record. For A to B to A,
                // the second hop finds t equal to linkURL, is still recorded, and the loop stops
                // without fetching A again.
                bool loopFound = t == linkURL || redirect->FindInRedirects(t);
                redirect->AddRedirect(u, t, pageData_.Code, pageData_.Status);
                redirect->SetOnPageErrorFlag(issue::RedirTooMany, limitExceeded);
                u = t;
                // A target that is no web address (file:, ftp:...) is external and not followed.
                if (!IsWebURL(t) || !IsInternal(t)) {
                    redirect->SetOnPageErrorFlag(issue::RedirExternal, true);
                    break;
                }
                redirect->SetOnPageErrorFlag(issue::RedirInternalTarget, true);
                if (loopFound) break;
            }
        } while (!limitExceeded || redirectCount_ <= 1);
        if (redirectCount_ > 0) {
            redirect->SetOnPageErrorFlag(issue::RedirMultiHop, redirectCount_ > 1);
            if (limitExceeded) redirect->SetOnPageErrorFlag(issue::RedirTooMany, true);
            result = std::move(redirect);
        }
    }

    try {
        // Seconds become rounded milliseconds: 0.2346 gives 235. The client describes its last
        // transfer, so after redirects these are the times of the last hop.
        timeResponse_ = static_cast<int>(std::lround(curl_->StartTransferTime() * 1000));
        timeLoad_ = static_cast<int>(std::lround(curl_->TotalTime() * 1000));
    } catch (...) {
        timeResponse_ = timeLoad_ = 0;
    }
    // An external page outside links-set mode is not read: its record holds the type and response
    // fields only.
    const bool parseAllowed = LinksSetMode() || linkInternal;

    try {
        if (pageData_.PageType == kPageTypeNoContentType) {
            if (HasHtmlTag()) {
                pageData_.PageType = kPageTypeHTML;
            } else {
                aborted_ = true;
                pageData_.PageType = kPageTypeOther;
            }
        } else if (pageData_.PageType == kPageTypeHTML && !aborted_ && parseAllowed && !result) {
            // Reached only when no hop was taken, because a redirect has already set result. So u
            // still equals linkURL here, and the final page of a chain is not parsed under the
            // address of the link that led to it.
            ParseHTML(u);
            result = TakeParsedPage();
            // TakeParsedPage has cleared this pointer. It now points into the record being
            // returned, so it is valid only while the caller keeps that record.
            ParsedPage = static_cast<TURIHTML*>(result.get());
        }
        if (!result) {
            int type = pageData_.PageType;
            // A link to one of these hosts becomes a video record whatever content type came back,
            // which is usually that of an ordinary HTML page.
            if (IsYouTubeVideoURL(linkURL) || IsVimeoVideoURL(linkURL) || IsVKVideoURL(linkURL) ||
                IsRutubeVideoURL(linkURL))
                type = kPageTypeVideo;
            result = CreateURIItemByType(static_cast<std::uint8_t>(type), linkURL);
            pageData_.AssignTo(*result);
        }
        // Set for every kind of record. On a redirect record it replaces the first hop's date with
        // that of the last response.
        result->LastModified = ParseInternetDate(curl_->PageLastModified());
        result->TimeResponseMs = timeResponse_;
    } catch (const std::exception& e) {
        ParsedPage = nullptr;
        parsedPageOwned_.reset();
        // Keeps the promise of a non-null result when parsing throws: the half-built page is
        // dropped and a plain record with Code 0 takes its place. Failed transfers do not come
        // this way, as FetchURL handles them itself.
        result = std::make_unique<TURIItem>(linkURL);
        result->Code = 0;
        pageData_.LastErrorMessage = std::string(e.what()) + " Parsing page: " + u;
    }
    return result;
}

}  // namespace kes
