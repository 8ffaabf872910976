#include "crawler/page_parser.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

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

namespace {

// Bits set in a 16-bit mask, without the library call std::popcount makes on CPUs
// the build does not assume to have POPCNT.
inline int Popcount16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
inline char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string_view TrimSV(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// prefix is lower case.
bool IStartsWith(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (LowerChar(s[i]) != prefix[i]) return false;
    return true;
}

// "scheme://host[:port]" of an absolute URL, empty otherwise.
std::string_view OriginOf(std::string_view url) {
    std::size_t p = url.find("://");
    if (p == std::string_view::npos || p == 0) return {};
    for (std::size_t i = p + 3; i < url.size(); ++i)
        if (url[i] == '/' || url[i] == '?' || url[i] == '#') return url.substr(0, i);
    return url;
}

// A site root: nothing after the host but an optional "/".
bool IsRootFast(std::string_view url) {
    std::string_view origin = OriginOf(url);
    if (origin.empty()) return IsRootURL(url);
    std::string_view rest = url.substr(origin.size());
    return rest.empty() || rest == "/";
}

// A root-relative reference whose resolution is plain concatenation with the origin.
bool IsSimpleRootRelative(std::string_view r) {
    if (r.size() < 1 || r[0] != '/' || (r.size() > 1 && r[1] == '/')) return false;
    for (std::size_t i = 0; i < r.size(); ++i) {
        char c = r[i];
        if (c == '?' || c == '#') break;
        if (c == '.' && r[i - 1] == '/') return false;  // dot segments need the full algorithm
        if (c == '\\' || static_cast<unsigned char>(c) <= ' ') return false;
    }
    return true;
}

bool IEndsWith(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    return IStartsWith(s.substr(s.size() - suffix.size()), suffix);
}

bool IContains(std::string_view s, std::string_view what) {
    return LowerAscii(s).find(what) != std::string::npos;
}

bool IsRedirectCode(int c) {
    return c == 301 || c == 302 || c == 303 || c == 307 || c == 308;
}

int HeadingLevel(THtmlElement e) {
    switch (e) {
        case THtmlElement::heH1:
            return 0;
        case THtmlElement::heH2:
            return 1;
        case THtmlElement::heH3:
            return 2;
        case THtmlElement::heH4:
            return 3;
        case THtmlElement::heH5:
            return 4;
        case THtmlElement::heH6:
            return 5;
        default:
            return -1;
    }
}

// Holds one fetch permit for its lifetime.
class TFetchPermit {
public:
    TFetchPermit() { FetchSemaphore().acquire(); }
    ~TFetchPermit() { FetchSemaphore().release(); }
    TFetchPermit(const TFetchPermit&) = delete;
    TFetchPermit& operator=(const TFetchPermit&) = delete;
};

std::mutex gVideoMutex;
TVideoServiceSettings gVideo;

// Days since 1899-12-30 of a civil date and time (UTC).
double ToDateTime(int y, int mon, int d, int h, int mi, int s) {
    // days_from_civil (Howard Hinnant)
    y -= mon <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    return days + 25569.0 + (h * 3600 + mi * 60 + s) / 86400.0;
}

int MonthIndex(std::string_view m) {
    static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string l = LowerAscii(m.substr(0, 3));
    for (int i = 0; i < 12; ++i)
        if (l == names[i]) return i + 1;
    return 0;
}

}  // namespace

std::counting_semaphore<0x7fffffff>& FetchSemaphore() {
    static std::counting_semaphore<0x7fffffff> sem(kFetchPermits);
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

double ParseInternetDate(std::string_view text) {
    // Tokens: words and numbers; "GMT" and weekday names are skipped.
    std::vector<std::string> tok;
    std::string cur;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ':') {
            cur += c;
        } else if (!cur.empty()) {
            tok.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) tok.push_back(cur);
    int day = -1, mon = 0, year = -1, h = -1, mi = 0, s = 0;
    for (const auto& t : tok) {
        if (t.find(':') != std::string::npos) {
            if (std::sscanf(t.c_str(), "%d:%d:%d", &h, &mi, &s) < 2) return 0;
        } else if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            if (!std::all_of(t.begin(), t.end(),
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                return 0;
            if (t.size() > 6) return 0;
            int v = std::stoi(t);
            if (day < 0 && t.size() <= 2)
                day = v;
            else
                year = v;
        } else if (int m = MonthIndex(t); m && t.size() >= 3 && !mon && t.size() <= 9 &&
                                          LowerAscii(t) != "mon" &&
                                          !(t.size() > 3 && m == 3 && LowerAscii(t) != "march")) {
            mon = m;
        }
    }
    if (day < 1 || day > 31 || !mon || year < 0 || h < 0 || h > 23 || mi > 59 || s > 60) return 0;
    if (year < 100) year += year < 70 ? 2000 : 1900;  // RFC 850 two-digit years
    return ToDateTime(year, mon, day, h, mi, s);
}

// ---------------------------------------------------------------- page types and charset

int URLToPageType(std::string_view url) {
    std::string_view l = url.substr(0, url.find('?'));
    static const std::vector<std::pair<int, std::vector<std::string_view>>> lists = {
        {kPageTypeHTML, {"htm", "html"}},
        {kPageTypeImage,
         {"3ds", "bmp",  "btif", "cgm",  "cmx",  "djvu", "djv",  "dwg", "dxf", "fbs",  "fh",  "fhc",
          "fh4", "fh5",  "fh7",  "fpx",  "fst",  "g3",   "gif",  "ico", "ief", "jpeg", "jpg", "jpe",
          "ktx", "mdi",  "mmr",  "npx",  "odi",  "pbm",  "pcx",  "pgm", "pic", "pct",  "png", "pnm",
          "ppm", "psd",  "ras",  "rgb",  "rlc",  "sgi",  "sid",  "sub", "svg", "svgz", "tga", "tiff",
          "uvi", "uvvi", "uvg",  "uvvg", "wbmp", "wdp",  "webp", "xbm", "xif", "xpm",  "xwd"}},
        {kPageTypeVideo,
         {"3g2",  "3gp",  "asf",  "asx",  "avi",  "dvb",  "f4v",  "fli", "flv",  "fvt", "h261", "h263",
          "h264", "jpgv", "jpm",  "jpgm", "m4v",  "mj2",  "mjp2", "mkv", "mk3d", "mks", "mng",  "movie",
          "mp4",  "mp4v", "mpg4", "mpeg", "mpg",  "mpe",  "m1v",  "m2v", "mxu",  "m4u", "ogv",  "pyv",
          "qt",   "mov",  "smv",  "uvh",  "uvvh", "uvm",  "uvvm", "uvp", "uvvp", "uvs", "uvvs", "uvu",
          "uvvu", "uvv",  "uvvv", "viv",  "vob",  "webm", "wm",   "wmv", "wmx",  "wvx"}},
        {kPageTypeDocument, {"odb",  "odc",  "odf", "odg",  "odm", "odp", "ods", "odt",  "oth", "xdw", "xps",
                             "oxt",  "doc",  "dot", "xlam", "xlf", "xls", "xlm", "xla",  "xlc", "xlt", "xlw",
                             "xlsm", "ppsm", "ppt", "pps",  "pot", "mpp", "mpt", "sldm", "pdf"}},
        {kPageTypeScript, {"js", "rms", "class", "jar", "java", "jnlp", "ser"}},
    };
    for (const auto& [type, ends] : lists)
        for (std::string_view e : ends)
            if (IEndsWith(l, e)) return type;
    if (IEndsWith(url, "css")) return kPageTypeCSS;
    return kPageTypeOther;
}

std::string_view ApplyPageCharset(std::string_view contentType, std::string_view body, std::string& storage,
                                  std::string& charsetName) {
    TPageCharset used;
    std::string_view text = DecodeHtmlBody(contentType, body, storage, &used);
    charsetName = used.Name;
    return text;
}

std::string DecodePageContent(const TCURLHTTP& client) {
    std::string storage, charset;
    std::string_view text = ApplyPageCharset(client.PageContentType(), client.Content(), storage, charset);
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out.append(text.substr(start, i - start));
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) {
        out.append(text.substr(start));
        out += "\r\n";
    }
    return out;
}

void InstallPageParserHooks() {
    THTTPHelperHooks hooks = GetHTTPHelperHooks();
    hooks.DecodePageContent = [](TCURLHTTP& c) { return DecodePageContent(c); };
    if (!hooks.RequestTimeout) hooks.RequestTimeout = [] { return ConfigSnapshot()->RequestTimeout(); };
    if (!hooks.ApplyRandomProxy) hooks.ApplyRandomProxy = [](TCURLHTTP& c) { ApplyRandomProxy(c); };
    SetHTTPHelperHooks(std::move(hooks));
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
    TFetchPermit permit;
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

// ---------------------------------------------------------------- HTML

void TPageParser::ParseHTML(const std::string& pageURL) {
    ParseHTMLContent(pageURL, FCurl->Content(), FCurl->PageXRobotsTags());
}

void TPageParser::ParseHTMLContent(const std::string& pageURL, std::string_view body,
                                   std::string_view xrobots) {
    const std::string u = CutAnchor(pageURL);
    FPageURL = u;
    FPageProtocol = GetURLProtocol(u);
    FPreparedBaseHRef.clear();
    FPageURLNoParams = CutQuery(u);
    FPageOrigin = std::string(OriginOf(FPageURLNoParams));
    // Lower-case scheme and host only: the fast resolution must give what the full one gives.
    if (std::any_of(FPageOrigin.begin(), FPageOrigin.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ||
        FPageOrigin.find('@') != std::string::npos)
        FPageOrigin.clear();
    FPagePath = ExtractPath(u);
    FOriginIsPlain = !FPageOrigin.empty() && FPageOrigin.find("xn--") == std::string::npos &&
                     FPageOrigin.find(':', FPageOrigin.find("://") + 3) == std::string::npos;
    FParsedPageOwned = std::make_unique<TURIHTML>(u);
    ParsedPage = FParsedPageOwned.get();
    TURIHTML& page = *ParsedPage;
    const auto started = std::chrono::steady_clock::now();
    struct TTimes {
        TPageParser& p;
        std::chrono::steady_clock::time_point t0;
        ~TTimes() {
            if (!p.ParsedPage) return;
            auto ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            int v = static_cast<int>(std::lround(ms));
            p.ParsedPage->TimeParse = v == 0 ? 10 : v;
            p.ParsedPage->TimeLoad = p.FTimeLoad;
        }
    } times{*this, started};

    FPageData.AssignTo(page);
    page.TimeResponseMs = FTimeResponse;
    FMD5Digest.reset();
    if (!SinglePageMode && page.IsInternal() && page.Code == 200) FMD5Digest = ::kes::MD5Digest(body);

    FJSList.clear();
    FRawContentOriginal = body;
    FRawContent = FConfig->IncludeJS ? ExtractScriptBlocks(body, FJSList) : RemoveScriptBlocks(body);
    FText = ApplyPageCharset(FPageData.ContentType, FRawContent, FDecoded, FCharset);
    FReader.SetBuffer(FText);
    FReader.SetShowAll(false);

    if (FConfig->CheckBaseHref && !SinglePageMode) {
        ReadBaseHref();
        if (!page.BaseHref().empty()) FPreparedBaseHRef = CutQuery(page.BaseHref());
    }
    if (!xrobots.empty()) {
        std::int32_t d = ParseMetaRobotsDirectives(LowerAscii(xrobots));
        page.SetOptionFlag(optXRobotsNone, d & 4);
        page.SetOptionFlag(optXRobotsNoIndex, d & 1);
        page.SetOptionFlag(optXRobotsNoFollow, d & 2);
    }
    ExtractPageData();
}

void TPageParser::ReadBaseHref() {
    TURIHTML& page = *ParsedPage;
    page.SetBaseHref("");
    FReader.Rewind();
    while (FReader.Next()) {
        if (FReader.Kind() == THtmlTokenKind::tkEndTag && FReader.Element() == THtmlElement::heHead) break;
        if (!FReader.IsTag() || FReader.Element() != THtmlElement::heBase) continue;
        if (FReader.IsStartOrEmpty()) {
            std::string h(TrimSV(FReader.Attribute("href")));
            if (h.empty()) {
                page.SetOnPageErrorFlag(issue::BadBaseHref, true);
                break;
            }
            TProtocol p;
            std::string host, path;
            int port;
            int kind = ParseURL(h, p, host, port, path);
            if (kind == kURLAbsolute)
                page.SetBaseHref(BuildURL(p, DecodePunycodeHost(host), port, path));
            else if (kind == kURLHostOnly)
                page.SetBaseHref(BuildURL(p, host, port, path));
            else if (kind == kURLRelative)
                page.SetBaseHref(MakeAbsoluteURL(h, true));
            else
                page.SetOnPageErrorFlag(issue::BadBaseHref, true);
        }
        break;
    }
    FReader.Rewind();
}

std::string TPageParser::MakeAbsoluteURL(std::string_view ref, bool cutAnchor) const {
    std::string_view r = ref;
    if (cutAnchor) {
        r = r.substr(0, r.find('#'));
        if (r.empty()) return {};
    }
    std::string result;
    if (!FPreparedBaseHRef.empty()) {
        if (r.empty())
            result = FPreparedBaseHRef;
        else if (r[0] == '#' || r[0] == '?')
            return std::string(FPreparedBaseHRef).append(r);
        else if (IsRelativeURL(r))
            result = ResolveRelativeURL(FPreparedBaseHRef, r);
        else
            result = r;
    } else {
        if (r.empty()) {
            result = FPageURLNoParams;
        } else if (r[0] == '#') {
            return (IsRootURL(FPageURL) ? AddTrailingSlash(FPageURL) : std::string(FPageURL)).append(r);
        } else if (r[0] == '?') {
            return (IsRootURL(FPageURLNoParams) ? AddTrailingSlash(FPageURLNoParams)
                                                : std::string(FPageURLNoParams))
                .append(r);
        } else if (!FPageOrigin.empty() && IsSimpleRootRelative(r)) {
            result.reserve(FPageOrigin.size() + r.size());
            result.assign(FPageOrigin).append(r);
        } else if (IsRelativeURL(r)) {
            result = ResolveRelativeURL(FPageURLNoParams, r);
        } else {
            result = r;
        }
    }
    if (HasPageModel() && !result.empty() && IsRootFast(result)) {
        const std::string& root = PageModel().ProjectRootURL;
        if (!root.empty() && AddTrailingSlashIfNoQuery(result) == root) result = root;
    }
    return result;
}

std::string TPageParser::ExtractRefreshURL(std::string_view content) {
    // "URL=" is written in every letter case; browsers read it so.
    std::string lower = LowerAscii(content);
    std::size_t p = lower.find("url");
    if (p == std::string::npos) return {};
    std::string r;
    for (std::size_t i = p + 3; i < content.size(); ++i) {
        char c = content[i];
        if (c == ',' || c == ';' || c == '"' || c == '\'') break;
        if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        r += c;
    }
    return r;
}

void TPageParser::ExtractPageData() {
    TURIHTML& page = *ParsedPage;
    FH1Count = FScriptCount = FNoScriptCount = 0;
    FTitleCount = FDescriptionCount = FCanonicalCount = 0;
    Title.Clear();
    MetaDescription.Clear();
    for (auto& h : FArray) h.clear();
    FInH.fill(false);
    FHeadTagFlag = FIgnoreTitle = false;
    FCustomSearchMatch.clear();

    bool searched = false;
    if (CustomSearchRules && !CustomSearchRules->Empty())
        searched = CheckCustomSearch(FText, *CustomSearchRules, FCustomSearchMatch);
    page.SetOnPageErrorFlag(issue::CustomSearch, searched);

    FReader.Rewind();
    while (FReader.Next()) {
        switch (FReader.Kind()) {
            case THtmlTokenKind::tkStartTag:
            case THtmlTokenKind::tkEmptyTag:
            case THtmlTokenKind::tkEndTag:
                HandleTag(FReader);
                break;
            case THtmlTokenKind::tkText:
                HandleText(FReader.Text());
                break;
            case THtmlTokenKind::tkTitleText:
                if (!FIgnoreTitle) {
                    if (++FTitleCount == 1) Title.SetValue(TrimSV(FReader.Text()));
                }
                break;
            default:
                break;
        }
    }
    MoveURLListsToLinks();

    if (!FCustomSearchMatch.empty()) {
        auto m = std::make_unique<TCustomSearchMatch>();
        for (auto n : FCustomSearchMatch) m->push_back(static_cast<std::int8_t>(n));
        page.Rare().MatchedCustomSearch = std::move(m);
    }
    FCustomSearchMatch.clear();

    std::string h1Text;
    for (const auto& h : FArray[0]) h1Text += h;
    const std::string& title = Title.Value();
    page.SetOnPageErrorFlag(issue::NoTitle, TrimSV(title).empty());
    page.SetOnPageErrorFlag(issue::NoDescription, TrimSV(MetaDescription.Value()).empty());
    page.SetOnPageErrorFlag(issue::NoH1, FH1Count == 0 || TrimSV(h1Text).empty());
    page.SetOnPageErrorFlag(issue::MultiTitle, FTitleCount > 1);
    page.SetOnPageErrorFlag(issue::MultiDescription, FDescriptionCount > 1);
    page.SetOnPageErrorFlag(issue::MultiH1, FH1Count > 1);
    page.SetOnPageErrorFlag(issue::TitleIsH1, !title.empty() && std::find(FArray[0].begin(), FArray[0].end(),
                                                                          title) != FArray[0].end());
    if (FCanonicalCount > 0) page.SetOnPageErrorFlag(issue::MultiCanonical, FCanonicalCount > 1);
}

void TPageParser::HandleText(std::string_view raw) {
    std::string_view t = TrimSV(raw);
    if (t.empty()) return;
    AppendHeadingText(t);
    // Words (runs between the page word delimiters) and code points in one pass.
    static const auto kDelim = [] {
        std::array<bool, 256> d{};
        for (char c : kPageWordDelimiters) d[static_cast<unsigned char>(c)] = true;
        return d;
    }();
    int words = 0, chars = 0;
    bool inWord = false;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a word starts where a non-delimiter follows a delimiter.
    static_assert(kPageWordDelimiters == ".;,!? \t\r\n\f", "the byte compares below list the delimiters");
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    for (; i + 16 <= t.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i cont = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                            _mm_set1_epi8(static_cast<char>(0x80)));
        __m128i d =
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
        d = _mm_or_si128(
            d, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('!'))));
        d = _mm_or_si128(
            d, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('?')), _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        d = _mm_or_si128(
            d, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        d = _mm_or_si128(
            d, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\f'))));
        const unsigned delim = static_cast<unsigned>(_mm_movemask_epi8(d));
        const unsigned nonDelim = ~delim & 0xFFFFu;
        const unsigned delimBefore = (delim << 1) | (inWord ? 0u : 1u);
        words += Popcount16(nonDelim & delimBefore);
        chars += 16 - Popcount16(static_cast<unsigned>(_mm_movemask_epi8(cont)));
        inWord = (nonDelim >> 15) & 1u;
    }
#endif
    for (; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        chars += (c & 0xC0) != 0x80;
        const bool d = kDelim[c];
        words += !d && !inWord;
        inWord = !d;
    }
    ParsedPage->WordCount += words;
    ParsedPage->CharCount += chars;
}

void TPageParser::AppendHeadingText(std::string_view text) {
    for (int n = 0; n < 6; ++n) {
        if (!FInH[n]) continue;
        if (FArray[n].empty()) FArray[n].emplace_back();
        std::string& last = FArray[n].back();
        last = JoinWithSpace(last, text);
        return;
    }
}

void TPageParser::HandleTag(THtmlTokenizer& r) {
    const bool start = r.IsStartOrEmpty();
    const THtmlElement e = r.Element();
    if (e == THtmlElement::heUnknown) {
        if (r.Name() == "svg") {
            if (r.Kind() == THtmlTokenKind::tkStartTag)
                FIgnoreTitle = true;
            else if (r.Kind() == THtmlTokenKind::tkEndTag)
                FIgnoreTitle = false;
        }
        return;
    }
    if (int level = HeadingLevel(e); level >= 0) {
        if (r.Kind() == THtmlTokenKind::tkStartTag) {
            FArray[level].emplace_back();
            FInH[level] = true;
            if (level == 0) ++FH1Count;
        } else if (r.Kind() == THtmlTokenKind::tkEndTag) {
            FInH[level] = false;
        }
        return;
    }
    switch (e) {
        case THtmlElement::heA:
            if (start) HandleAnchor(r);
            break;
        case THtmlElement::heHead:
            FHeadTagFlag = start;
            break;
        case THtmlElement::heIframe:
            if (start) {
                std::string src = CleanURLAttribute(r.Attribute("src"));
                if (!IStartsWith(TrimSV(src), "data:"))
                    OutLinks().DecodeAndAdd(MakeAbsoluteURL(src, true), ltLink);
            }
            break;
        case THtmlElement::heImg:
            if (start && FConfig->IncludeImages && FNoScriptCount == 0) {
                std::string src = CleanURLAttribute(r.Attribute("src"));
                if (!src.empty() && !IStartsWith(src, "data:"))
                    AddImageURL(MakeAbsoluteURL(src, true), r.Attribute("alt"), r.Attribute("title"), true);
            }
            break;
        case THtmlElement::heLink:
            if (start) HandleLink(r);
            break;
        case THtmlElement::heMeta:
            if (start) HandleMeta(r);
            break;
        case THtmlElement::heNoscript:
            if (r.Kind() == THtmlTokenKind::tkStartTag)
                ++FNoScriptCount;
            else if (r.Kind() == THtmlTokenKind::tkEndTag && FNoScriptCount > 0)
                --FNoScriptCount;
            break;
        case THtmlElement::heScript:
            if (start) {
                if (r.Kind() == THtmlTokenKind::tkStartTag) ++FScriptCount;
                std::string src = CleanURLAttribute(r.Attribute("src"));
                if (!src.empty() && !IStartsWith(src, "data:"))
                    OutLinks().DecodeAndAdd(MakeAbsoluteURL(src, true), ltScript);
            } else if (FScriptCount > 0) {
                --FScriptCount;
            }
            break;
        default:
            break;
    }
}

std::string TPageParser::ReadAnchorText(const THtmlTokenizer& at) {
    // Reads ahead on a second reader: the main walk goes on after the A start tag and meets
    // the same pieces itself, so headings and word counts are counted once.
    THtmlTokenizer& ahead = FAhead;  // kept between links: its buffers stay allocated
    ahead.ContinueFrom(at);
    std::string anchor;
    while (ahead.Next()) {
        const THtmlTokenKind k = ahead.Kind();
        if (k == THtmlTokenKind::tkText) {
            std::string_view t = TrimSV(ahead.Text());
            if (!t.empty()) {
                if (!anchor.empty()) anchor += ' ';
                anchor.append(t);
            }
        } else if (ahead.IsTag() && ahead.Element() == THtmlElement::heA) {
            break;  // its end, or a new link (which closes this one)
        } else if (ahead.IsStartOrEmpty() && ahead.Element() == THtmlElement::heImg) {
            std::string src = CleanURLAttribute(ahead.Attribute("src"));
            if (!src.empty() && !IStartsWith(src, "data:"))
                AddImageURL(MakeAbsoluteURL(src, true), ahead.Attribute("alt"), ahead.Attribute("title"),
                            false);
        }
    }
    return std::string(TrimSV(anchor));
}

void TPageParser::HandleAnchor(THtmlTokenizer& r) {
    std::string& h = FAttrBuf;  // kept between links: its buffer stays allocated
    // An A element without href is a named place, not a link.
    if (!r.GetAttribute("href", h)) return;
    CleanURLAttributeInPlace(h);
    if (IStartsWith(h, "javascript")) return;
    std::size_t colon = h.find(':');
    if (colon != std::string::npos && colon >= 1) {
        const std::string_view scheme = std::string_view(h).substr(0, colon);
        if (!EqualsNoCaseAscii(scheme, "http") && !EqualsNoCaseAscii(scheme, "https")) return;
    }
    bool home = false, sub = false;
    TProtocol proto = pNA;
    const bool internal = THashedURL::IsInternalURLUncompressed(h, home, sub, proto);
    const std::string url = internal && !sub ? MakeAbsoluteURL(h, false) : h;
    bool noFollow = false;
    if (r.GetAttribute("rel", h)) noFollow = IContains(h, "nofollow");
    std::string anchor = ReadAnchorText(r);
    TParsedURLItem* item = AddAnchorURL(url, anchor, r.Attribute("alt"), r.Attribute("title"), noFollow);
    if (!item) return;
    if (internal) CheckSelfLink(url, anchor, noFollow);
    if (FProjectMode == pmRegular && !(FConfig->CheckRelNoFollow && item->IsNoFollow))
        RawAnchors.push_back(std::move(anchor));
}

void TPageParser::HandleLink(const THtmlTokenizer& r) {
    const std::string rel = LowerAscii(TrimSV(r.Attribute("rel")));
    std::string href = ResolveSchemeRelativeURL(CleanURLAttribute(r.Attribute("href")), FPageProtocol);
    auto absIfInternal = [&](const std::string& h) { return IsInternal(h) ? MakeAbsoluteURL(h, true) : h; };
    TURIHTML& page = *ParsedPage;
    if (rel == "alternate") {
        std::string hreflang;
        if (r.GetAttribute("hreflang", hreflang)) {
            std::string url = MakeAbsoluteURL(href, true);
            std::string hl(TrimSV(hreflang));
            if (LowerAscii(hl) == "x-default") {
                page.Rare().HrefLang = "x-default";
                page.Rare().HrefLangURL = url;
                page.SetOnPageErrorFlag(issue::HasHrefLang, true);
            } else if (!href.empty()) {
                OutLinks().AddLinkAlternate(url, hl);
                ++page.AltLngCount;
                page.SetOnPageErrorFlag(issue::HasHrefLang, true);
                page.SetOnPageErrorFlag(issue::HrefLangOther, true);
            }
        } else if (std::string media; r.GetAttribute("media", media)) {
            page.Rare().AlternateMedia.SetValue(TrimSV(media));
            page.Rare().AlternateMediaURL.SetValue(href);
        }
    } else if (rel == "icon" || rel == "shortcut icon") {
        if (!href.empty() && !IStartsWith(href, "data:")) AddImageURL(absIfInternal(href), "", "", false);
    } else if (rel == "canonical") {
        if (++FCanonicalCount == 1) SetCanonicalLink(href);
    } else if (rel == "stylesheet") {
        if (!href.empty()) OutLinks().DecodeAndAdd(absIfInternal(href), ltStylesheet);
    } else if (rel == "prev" || rel == "next") {
        if (!href.empty()) {
            std::string url = RebuildURL(absIfInternal(href));
            if (OutLinks().DecodeAndAdd(url, ltPrevNext))
                (rel == "prev" ? page.Rare().PrevURL : page.Rare().NextURL) = url;
        }
    }
}

void TPageParser::HandleMeta(const THtmlTokenizer& r) {
    TURIHTML& page = *ParsedPage;
    const std::string name = LowerAscii(TrimSV(r.Attribute("name")));
    if (!name.empty()) {
        if (name == "keywords") {
            page.Rare().KeyWords.SetValue(r.Attribute("content"));
        } else if (name == "description") {
            if (++FDescriptionCount == 1) MetaDescription.SetValue(TrimSV(r.Attribute("content")));
        } else if (name == "robots") {
            page.SetMetaRobotsText(r.Attribute("content"));
        } else if (name == "googlebot") {
            page.SetMetaGoogleBotText(r.Attribute("content"));
        }
        return;
    }
    const std::string content(TrimSV(r.Attribute("content")));
    if (LowerAscii(TrimSV(r.Attribute("http-equiv"))) != "refresh" || content.empty()) return;
    std::string target = ExtractRefreshURL(content);
    if (target.empty()) target = ExtractFirstURL(content);
    if (!target.empty()) page.Rare().RefreshURL = MakeAbsoluteURL(target, true);
    if (FPageURL != page.RefreshURL()) page.SetOnPageErrorFlag(issue::MetaRefresh, true);
}

void TPageParser::SetCanonicalLink(const std::string& href) {
    TURIHTML& page = *ParsedPage;
    std::string host, norm;
    int kind = NormalizeURLParts(href, FProjectDomain, host, norm);
    if (kind != kURLAbsolute && kind != kURLRelative) {
        page.SetCanonical(DecodeHexInURL(href));
        return;
    }
    std::string url = kind == kURLRelative ? MakeAbsoluteURL(href, true) : href;
    if (TParsedLink* l = OutLinks().DecodeAndAdd(url, ltLink)) {
        page.SetCanonical(l->URL);
        l->IsCanonical = true;
    }
}

void TPageParser::CheckSelfLink(std::string_view url, std::string_view anchor, bool noFollow) {
    const std::string_view target = url.substr(0, url.find('#'));
    const bool sameOrigin = !FPageOrigin.empty() && target.size() > FPageOrigin.size() &&
                            target[FPageOrigin.size()] == '/' &&
                            target.compare(0, FPageOrigin.size(), FPageOrigin) == 0;
    if (sameOrigin ? target.substr(FPageOrigin.size()) != FPagePath : ExtractPath(target) != FPagePath)
        return;
    ParsedPage->SetOnPageErrorFlag(issue::SelfLink, true);
    SelfLinks.Add(ParsedPage, target, anchor, noFollow);
}

std::string TPageParser::URLKey(const std::string& url) const {
    // A URL on the page's own plain origin without escapes normalises to itself.
    if (FOriginIsPlain && url.size() > FPageOrigin.size() && url[FPageOrigin.size()] == '/' &&
        url.compare(0, FPageOrigin.size(), FPageOrigin) == 0 && url.find('%') == std::string::npos)
        return url;
    std::string host, norm;
    int kind = NormalizeURLParts(url, FProjectDomain, host, norm);
    return kind == kURLAbsolute ? norm : url;
}

TParsedURLItem* TPageParser::AddAnchorURL(const std::string& url, const std::string& anchor, std::string alt,
                                          std::string title, bool noFollow) {
    std::string key = URLKey(url);
    const std::size_t hash =
        std::hash<std::string_view>()(key) ^ (std::hash<std::string_view>()(anchor) * 31);
    TParsedURLItem* item = nullptr;
    for (std::size_t i = 0; i < FAHREFURLList.size(); ++i)
        if (FAHREFHashes[i] == hash && FAHREFURLList[i].URL == key && FAHREFURLList[i].Anchor == anchor) {
            item = &FAHREFURLList[i];
            break;
        }
    if (item) {
        if (FConfig->CheckRelNoFollow && item->IsNoFollow && !noFollow) item->IsNoFollow = false;
        item->IsURLFromHEAD = FHeadTagFlag;
        if (item->Alt.empty()) {
            item->Alt = std::move(alt);
            item->Title = std::move(title);
        }
    } else {
        item = &FAHREFURLList.emplace_back();
        FAHREFHashes.push_back(hash);
        item->URL = std::move(key);
        item->Anchor = anchor;
        item->Alt = std::move(alt);
        item->Title = std::move(title);
        item->IsNoFollow = noFollow;
        item->IsURLFromHEAD = FHeadTagFlag;
    }
    item->IsCoded = HasPercentEscape(url);
    return item;
}

TParsedURLItem* TPageParser::AddImageURL(const std::string& url, const std::string& alt,
                                         const std::string& title, bool inImgSrc) {
    if (url.empty()) return nullptr;
    const std::string key = URLKey(url);
    for (auto& it : FImageURLList) {
        if (it.URL != key) continue;
        it.IsURLFromHEAD = FHeadTagFlag;
        if (!it.IsCoded && HasPercentEscape(url)) it.IsCoded = true;
        // An alt text once found is kept; a later plain occurrence does not erase it.
        if (it.Alt.empty()) {
            it.Alt = alt;
            it.Title = title;
        }
        it.IsInImgSrc = it.IsInImgSrc || inImgSrc;
        return &it;
    }
    TParsedURLItem& it = FImageURLList.emplace_back();
    it.URL = key;
    it.Alt = alt;
    it.Title = title;
    it.IsURLFromHEAD = FHeadTagFlag;
    it.IsInImgSrc = inImgSrc;
    it.IsCoded = HasPercentEscape(url);
    return &it;
}

void TPageParser::MoveURLListsToLinks() {
    TParsedLinkList& out = OutLinks();
    std::unordered_set<std::string_view> images;
    images.reserve(FImageURLList.size());
    for (const auto& i : FImageURLList) images.insert(i.URL);
    for (auto& a : FAHREFURLList) {
        if (images.count(a.URL)) continue;
        if (TParsedLink* l = out.Add(std::move(a.URL), ltLink)) l->Assign(std::move(a));
    }
    images.clear();  // its views point into the image items about to be moved
    for (auto& i : FImageURLList)
        if (TParsedLink* l = out.Add(std::move(i.URL), ltImage)) l->Assign(std::move(i));
    for (const auto& src : FJSList) out.DecodeAndAdd(MakeAbsoluteURL(src, true), ltScript);
    FImageURLList.clear();
    FAHREFURLList.clear();
    FAHREFHashes.clear();
}

}  // namespace kes
