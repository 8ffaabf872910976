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

std::mutex gVideoMutex;
TVideoServiceSettings gVideo;

}  // namespace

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
    item.Code = static_cast<std::uint16_t>(std::clamp(Code, 0, 65535));
    item.Size = ContentLen;
    item.LastModified = ParseInternetDate(LastModified);
    item.SetStatus(Status);
    item.SetServer(Server);
}

// ---------------------------------------------------------------- TPageParser

TPageParser::TPageParser(TCookiesMode cookies, const std::string& cookiesJar,
                         std::shared_ptr<const TConfig> cfg, const std::string& userAgent)
    : FConfig(cfg ? std::move(cfg) : ConfigSnapshot()) {
    if (FConfig->UseCustomHeaders) {
        std::vector<std::string> headers = FConfig->CustomHeaders.Headers();
        FCurl = std::make_unique<TCURLHTTP>(&headers, cookies, cookiesJar);
    } else {
        FCurl = std::make_unique<TCURLHTTP>(nullptr, cookies, cookiesJar);
    }
    FCurl->SetMaxRedirects(0);
    FCurl->FollowRedirects = false;
    FCurl->SetUserAgent(userAgent.empty() ? TConfig::DefaultUserAgentForCurl() : userAgent);
    FCurl->SetTimeout(FConfig->RequestTimeout());
    // Video id of a link of the video host: the short-link host, or the main (or no-cookie)
    // host followed by one of its video paths; the id is 11 characters.
    static const char kYoutubeId[] =
        "(?:https?:)?(?://)?(?:www\\.)?(?:youtu\\.be/|youtube(?:-nocookie)?\\.com/"
        "(?:(?:embed|v|feeds/api/videos)/|(?:watch|ytscreeningroom)\\?(?:.*?&)?v=|user/"
        "\\S+[^\\w\\-\\s]|\\S*[^\\w\\-\\s]))"
        "([\\w\\-]{11})[a-z0-9;:@#?&%=+/\\$_.\\-]*";
    FYoutubeRegEx.Compile(kYoutubeId, TPcreRegex::rxCaseless);
}

TPageParser::~TPageParser() = default;

void TPageParser::SetProject(const TProject* project) {
    if (project) SetProjectURL(project->URL(), project->Mode());
}

void TPageParser::SetProjectURL(const std::string& url, TProjectMode mode) {
    FProjectURL = RemoveTrailingSlash(url);
    FProjectDomain = RemoveTrailingSlash(GetSiteRootURL(FProjectURL));
    FProjectMode = mode;
}

void TPageParser::SetLoginPassword(const std::string& userColonPassword) {
    FCurl->SetLoginPassword(userColonPassword);
}

TParsedLinkList& TPageParser::OutLinks() {
    return Links ? *Links : FOwnLinks;
}

std::unique_ptr<TURIHTML> TPageParser::TakeParsedPage() {
    ParsedPage = nullptr;
    return std::move(FParsedPageOwned);
}

bool TPageParser::IsInternal(std::string_view url) const {
    return THashedURL::IsInternalURL(url);
}

void TPageParser::ReleaseLargeBuffers() {
    constexpr std::size_t kKeep = 4u << 20;
    if (FCurl) FCurl->ReleaseLargeBuffers();
    for (std::string* s : {&FRawContent, &FDecoded})
        if (s->capacity() > kKeep) std::string().swap(*s);
    FRawContentOriginal = {};
}

void TPageParser::ResetPageState() {
    ParsedPage = nullptr;
    FParsedPageOwned.reset();
    FRedirectCount = 0;
    FAborted = false;
    FTimeResponse = FTimeLoad = 0;
    FH1Count = FScriptCount = FNoScriptCount = 0;
    FTitleCount = FDescriptionCount = FCanonicalCount = 0;
    FHeadTagFlag = FIgnoreTitle = false;
    FInH.fill(false);
    for (auto& h : FArray) h.clear();
    FPreparedBaseHRef.clear();
    FPageURL.clear();
    FPageProtocol = GetURLProtocol(FPageURL);
    FPageURLNoParams.clear();
    FPageOrigin.clear();
    FPagePath.clear();
    FOriginIsPlain = false;
    FCharset.clear();
    FMD5Digest.reset();
    FImageURLList.clear();
    FAHREFURLList.clear();
    FAHREFHashes.clear();
    FJSList.clear();
    FCustomSearchMatch.clear();
    FRawContent.clear();
    FRawContentOriginal = {};
    FDecoded.clear();
    FText = {};
    FReader.SetBuffer({});
    SelfLinks.Clear();
    RawAnchors.clear();
    Title.Clear();
    MetaDescription.Clear();
}

void TPageParser::FetchURL(const std::string& url) {
    FPageData.Clear();
    FAborted = false;
    TPermit permit(FetchSemaphore());
    FCurl->ContentMode = ccmOnlyHTML;
    try {
        FCurl->HTTPGet(EncodeURLForRequest(url));
        FPageData.CurlCode = FCurl->CurlResult();
    } catch (const std::exception& e) {
        FPageData.CurlCode = FCurl->CurlResult();
        if (const auto* ce = dynamic_cast<const ECurlError*>(&e); ce && FPageData.CurlCode == 0)
            FPageData.CurlCode = ce->Code();
        switch (FPageData.CurlCode) {
            case CURLE_URL_MALFORMAT: {
                std::string msg = GetLangMsg("ErrInvalidURL");
                std::size_t at = msg.find("%s");
                FPageData.LastErrorMessage =
                    at == std::string::npos ? msg + " " + url : msg.replace(at, 2, url);
            } break;
            case CURLE_COULDNT_RESOLVE_PROXY:
                if (FActiveProxy) const_cast<TProxy*>(FActiveProxy)->SetCheckState(pcsFailed);
                FPageData.LastErrorMessage = std::string(e.what()) + " Calling HTTPGet on: " + url;
                break;
            case CURLE_WRITE_ERROR:
                if (FCurl->BodyTooLarge()) {
                    // Recorded on the page: its status says why nothing of it was kept.
                    FPageData.Status =
                        "Body larger than " + std::to_string(FCurl->MaxBodyBytes >> 20) + " MB";
                    FPageData.LastErrorMessage = FPageData.Status + ": " + url;
                    break;
                }
                if (!FCurl->HaveContentLen() && FCurl->PageCode() == 200) {
                    FCurl->SetPageContentLen(static_cast<std::int64_t>(FCurl->Content().size()));
                    goto response;
                }
                FPageData.LastErrorMessage = "CURLE Write Error";
                break;
            case CURLE_OPERATION_TIMEDOUT:
                FPageData.LastErrorMessage = "Timeout: " + url;
                break;
            default:
                FPageData.LastErrorMessage = std::string(e.what()) + " Calling HTTPGet on: " + url;
        }
        FPageData.Code = 0;
        return;
    }
response:
    const int c = FPageData.ReadFromCurl(*FCurl);
    if (c == 0) {
        FPageData.PageType = static_cast<std::uint8_t>(URLToPageType(url));
    } else if (IsRedirectCode(c)) {
        FPageData.PageType = kPageTypeRedirect;
        const TProjectMode mode = FProjectURL.empty() ? pmLinksSet : FProjectMode;
        std::string l = FCurl->LocationURL();
        if (!l.empty()) {
            std::string host, norm;
            if (mode == pmRegular) {
                if (IsInternal(url)) {
                    int kind = NormalizeURLParts(l, FProjectDomain, host, norm);
                    if (kind == kURLAbsolute)
                        FPageData.TargetRedirectURL = RebuildURL(norm);
                    else if (kind == kURLRelative)
                        FPageData.TargetRedirectURL = RebuildURL(ResolveRelativeURL(url, l));
                    else
                        FPageData.TargetRedirectURL = l;
                }
            } else {
                // A relative Location is resolved against the URL that answered (RFC 3986).
                std::string abs = HasURLScheme(l) ? l : ResolveRelativeURL(url, l);
                if (NormalizeURLParts(abs, "", host, norm) == kURLAbsolute)
                    FPageData.TargetRedirectURL = norm;
            }
        }
        FAborted = true;
    } else if (c >= 400 && c <= 499) {
        int t = URLToPageType(url);
        FPageData.PageType = static_cast<std::uint8_t>(t == 0 ? kPageTypeHTML : t);
        FAborted = true;
    } else {
        FAborted = FPageData.PageType != kPageTypeHTML && FPageData.PageType != kPageTypeNoContentType;
        FPageData.ContentLen = static_cast<std::int64_t>(FCurl->Content().size());
        if (FPageData.PageType == kPageTypeNoContentType) {
            // Without a content type the URL may tell; otherwise the body decides later.
            if (int t = URLToPageType(url); t != 0) FPageData.PageType = static_cast<std::uint8_t>(t);
        }
    }
}

std::unique_ptr<TURIItem> TPageParser::CheckVideoLink(const std::string& linkURL) {
    auto video = std::make_unique<TURIVideo>(linkURL);
    std::string id = FYoutubeRegEx.FirstCapture(linkURL);
    if (id.empty()) {
        video->SetOnPageErrorFlag(issue::VideoNotFound, true);
        return video;
    }
    TVideoServiceSettings svc = GetVideoServiceSettings();
    FetchURL(svc.OEmbedURL + "?format=json&url=" + URLEncodeAnsi(svc.WatchURL + id));
    std::string body(TrimSV(FCurl->Content()));
    for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only an answer of the service counts: a failed or refused request is not a found video.
    if (FPageData.Code == 200 && !body.empty() && body != "NOT FOUND") {
        video->Code = 200;
    } else {
        video->SetOnPageErrorFlag(issue::VideoNotFound, true);
    }
    return video;
}

bool TPageParser::HasHtmlTag() {
    THtmlTokenizer r(FCurl->Content());
    while (r.Next())
        if (r.IsTag() && r.IsKnownElement()) return true;
    return false;
}

int TPageParser::CheckSinglePageCode(const std::string& url) {
    FCurl->ContentMode = ccmHeaders;
    try {
        FCurl->HTTPGet(EncodeURLForRequest(url));
        return FCurl->PageCode();
    } catch (...) {
        return 0;
    }
}

std::unique_ptr<TURIItem> TPageParser::Parse(const std::string& linkURLWithFragment) {
    ResetPageState();
    // The fragment is no part of what is fetched: every record is the URL without it, so each
    // URL has one row however its links end.
    const std::string linkURL = CutAnchor(linkURLWithFragment);
    std::string u = linkURL;
    std::unique_ptr<TURIRedirect> redirect;
    bool limitExceeded = false;
    std::unique_ptr<TURIItem> result;

    FActiveProxy = ApplyRandomProxy(*FCurl, *FConfig);  // EProxyError leaves Parse
    const bool linkInternal = IsInternal(linkURL);

    if (IsYouTubeVideoURL(linkURL)) {
        result = CheckVideoLink(linkURL);
    } else {
        do {
            FetchURL(u);
            if (FPageData.PageType != kPageTypeRedirect) break;
            if (!redirect) {
                redirect = std::make_unique<TURIRedirect>(linkURL);
                FPageData.AssignTo(*redirect);
            }
            ++FRedirectCount;
            limitExceeded = FRedirectCount > FConfig->MaxRedirects();
            if (!linkInternal && FProjectMode == pmRegular && !FProjectURL.empty()) break;
            const std::string t = FPageData.TargetRedirectURL;
            if (!t.empty()) {
                bool loopFound = t == linkURL || redirect->FindInRedirects(t);
                redirect->AddRedirect(u, t, FPageData.Code, FPageData.Status);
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
        } while (!limitExceeded || FRedirectCount <= 1);
        if (FRedirectCount > 0) {
            redirect->SetOnPageErrorFlag(issue::RedirMultiHop, FRedirectCount > 1);
            if (limitExceeded) redirect->SetOnPageErrorFlag(issue::RedirTooMany, true);
            result = std::move(redirect);
        }
    }

    try {
        FTimeResponse = static_cast<int>(std::lround(FCurl->StartTransferTime() * 1000));
        FTimeLoad = static_cast<int>(std::lround(FCurl->TotalTime() * 1000));
    } catch (...) {
        FTimeResponse = FTimeLoad = 0;
    }
    const bool parseAllowed = LinksSetMode() || linkInternal;

    try {
        if (FPageData.PageType == kPageTypeNoContentType) {
            if (HasHtmlTag()) {
                FPageData.PageType = kPageTypeHTML;
            } else {
                FAborted = true;
                FPageData.PageType = kPageTypeOther;
            }
        } else if (FPageData.PageType == kPageTypeHTML && !FAborted && parseAllowed && !result) {
            ParseHTML(u);
            result = TakeParsedPage();
            ParsedPage = static_cast<TURIHTML*>(result.get());
        }
        if (!result) {
            int type = FPageData.PageType;
            if (IsYouTubeVideoURL(linkURL) || IsVimeoVideoURL(linkURL) || IsVKVideoURL(linkURL) ||
                IsRutubeVideoURL(linkURL))
                type = kPageTypeVideo;
            result = CreateURIItemByType(static_cast<std::uint8_t>(type), linkURL);
            FPageData.AssignTo(*result);
        }
        result->LastModified = ParseInternetDate(FCurl->PageLastModified());
        result->TimeResponseMs = FTimeResponse;
    } catch (const std::exception& e) {
        ParsedPage = nullptr;
        FParsedPageOwned.reset();
        result = std::make_unique<TURIItem>(linkURL);
        result->Code = 0;
        FPageData.LastErrorMessage = std::string(e.what()) + " Parsing page: " + u;
    }
    return result;
}

}  // namespace kes
