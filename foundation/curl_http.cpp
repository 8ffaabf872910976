#include "foundation/curl_http.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <mutex>

#include "foundation/content_type.h"
#include "foundation/curl_memory.h"
#include "foundation/curl_share.h"
#include "foundation/lang_msg.h"
#include "platform/ascii.h"

namespace kes {

const char* const TCURLHTTP::kDefaultUserAgent = "Mozilla/5.0 (Windows) Firefox/3.0.17";

namespace {

std::once_flag g_initOnce;
std::mutex g_globalMutex;
bool g_globalInitDone = false;

std::mutex g_overridesMutex;
TCurlHandleOverrides g_overrides;

curl_slist* ToSList(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const auto& l : lines) {
        curl_slist* n = curl_slist_append(list, l.c_str());
        if (!n) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = n;
    }
    return list;
}

// A Content-Length value as a non-negative 64-bit number; 0 when it is not one.
std::int64_t ParseContentLength(std::string_view v) {
    if (v.empty() || v.size() > 18) return 0;
    std::int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

void CurlGlobalInit() {
    std::call_once(g_initOnce, [] {
        std::lock_guard lock(g_globalMutex);
        curl_global_init_mem(CURL_GLOBAL_ALL, &curl_memory::Malloc, &curl_memory::Free, &curl_memory::Realloc,
                             &curl_memory::Strdup, &curl_memory::Calloc);
        g_globalInitDone = true;
    });
}

void CurlGlobalCleanup() {}

void CurlGlobalShutdown() {
    std::lock_guard lock(g_globalMutex);
    if (g_globalInitDone) {
        curl_global_cleanup();
        g_globalInitDone = false;
    }
}

void SetCurlHandleOverrides(TCurlHandleOverrides overrides) {
    std::lock_guard lock(g_overridesMutex);
    g_overrides = std::move(overrides);
}

void ClearCurlHandleOverrides() {
    SetCurlHandleOverrides({});
}

// ---------------------------------------------------------------- TCURLHTTP

TCURLHTTP::TCURLHTTP(const std::vector<std::string>* customHeaders, TCookiesMode cookies,
                     const std::string& cookFile) {
    CurlGlobalInit();
    if (customHeaders) {
        header_ = *customHeaders;
    } else {
        header_ = {
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8",
            "Accept-Language: ru-RU,ru;q=0.8,en-US;q=0.6,en;q=0.4",
            "Cache-Control: no-cache",
            "Accept-Encoding: gzip, deflate",
            "Pragma: no-cache",
        };
    }
    CurlInit(cookies, cookFile);
    SetMaxRedirects(10);
    SetUserAgent(kDefaultUserAgent);
}

TCURLHTTP::~TCURLHTTP() {
    CurlCleanup();
}

template <typename T>
void TCURLHTTP::SetOpt(CURLoption opt, T value) {
    if (!handle_) throw ECurlError("CURL: Initialization error", CURLE_FAILED_INIT);
    CheckCURLResult(curl_easy_setopt(handle_, opt, value));
}

void TCURLHTTP::CurlInit(TCookiesMode cookies, const std::string& cookFile) {
    CurlGlobalInit();
    if (handle_) CurlCleanup();
    handle_ = curl_easy_init();
    if (!handle_) throw ECurlError("CURL: Initialization error", CURLE_FAILED_INIT);
    multiHandle_ = curl_multi_init();
    if (!multiHandle_) throw ECurlError("CURL: Initialization error", CURLE_FAILED_INIT);
    curl_multi_setopt(multiHandle_, CURLMOPT_SOCKETFUNCTION, &TCURLHTTP::CurlSocketCallback);
    curl_multi_setopt(multiHandle_, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
    curl_multi_setopt(multiHandle_, CURLMOPT_TIMERFUNCTION, &TCURLHTTP::CurlTimerCallback);
    curl_multi_setopt(multiHandle_, CURLMOPT_TIMERDATA, static_cast<void*>(this));
    // As many idle connections kept as the easy interface keeps.
    curl_multi_setopt(multiHandle_, CURLMOPT_MAXCONNECTS, 5L);
    cookiesMode_ = cookies;
    cookFile_ = cookFile;

    SetOpt(CURLOPT_NOSIGNAL, 1L);
    errorBuffer_[0] = 0;
    SetOpt(CURLOPT_ERRORBUFFER, errorBuffer_);
    SetOpt(CURLOPT_HEADERFUNCTION, &TCURLHTTP::CurlHeaderCallback);
    SetOpt(CURLOPT_HEADERDATA, static_cast<void*>(this));
    // The progress callback always runs so that CurlAbortAll also ends transfers that are
    // waiting for data; SetProgress only switches the percentage on.
    SetOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    SetOpt(CURLOPT_XFERINFOFUNCTION, &TCURLHTTP::CurlProgressCallback);
    SetOpt(CURLOPT_NOPROGRESS, 0L);
    progressOn_ = false;
    SetOpt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    SetOpt(CURLOPT_WRITEFUNCTION, &TCURLHTTP::CurlWriteCallback);
    SetOpt(CURLOPT_WRITEDATA, static_cast<void*>(this));
    SetOpt(CURLOPT_SSL_VERIFYPEER, 1L);
    SetOpt(CURLOPT_SSL_VERIFYHOST, 2L);
    SetOpt(CURLOPT_ACCEPT_ENCODING, "gzip");
    SetOpt(CURLOPT_TIMEOUT, static_cast<long>(connectTimeOut_));
    SetOpt(CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_));
    if (!header_.empty()) BuildHeaderList();
    if (cookies == cookPersistent) {
        SetOpt(CURLOPT_COOKIEFILE, cookFile.c_str());
        SetOpt(CURLOPT_COOKIEJAR, cookFile.c_str());
    } else {
        SetOpt(CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    }
    SetOpt(CURLOPT_HTTP_CONTENT_DECODING, 1L);
    // Only web pages: a crawled link must never make us read local files or speak other
    // protocols, also not through a redirect.
    SetOpt(CURLOPT_PROTOCOLS_STR, "http,https");
    SetOpt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // No proxy unless one is set; the environment's proxy variables are not ours.
    SetOpt(CURLOPT_PROXY, "");

    TCurlHandleOverrides ov;
    {
        std::lock_guard lock(g_overridesMutex);
        ov = g_overrides;
    }
    if (!ov.Resolve.empty()) {
        resolveList_ = ToSList(ov.Resolve);
        SetOpt(CURLOPT_RESOLVE, resolveList_);
    }
    if (!ov.ConnectTo.empty()) {
        connectToList_ = ToSList(ov.ConnectTo);
        SetOpt(CURLOPT_CONNECT_TO, connectToList_);
    }
    if (!ov.CAInfo.empty()) SetOpt(CURLOPT_CAINFO, ov.CAInfo.c_str());
    if (share_) SetOpt(CURLOPT_SHARE, share_->Handle());
}

void TCURLHTTP::SetShare(std::shared_ptr<TCurlShare> share) {
    if (handle_) SetOpt(CURLOPT_SHARE, share ? share->Handle() : static_cast<CURLSH*>(nullptr));
    share_ = std::move(share);
}

void TCURLHTTP::SetRequestHeaders(std::vector<std::string> lines) {
    header_ = std::move(lines);
    if (!header_.empty()) {
        BuildHeaderList();
        return;
    }
    if (FSList) {
        curl_slist_free_all(FSList);
        FSList = nullptr;
    }
    if (handle_) SetOpt(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
}

void TCURLHTTP::BuildHeaderList() {
    if (FSList) {
        curl_slist_free_all(FSList);
        FSList = nullptr;
    }
    FSList = ToSList(header_);
    SetOpt(CURLOPT_HTTPHEADER, FSList);
}

void TCURLHTTP::CurlCleanup() {
    if (multiHandle_) {
        curl_multi_cleanup(multiHandle_);  // closes the kept connections
        multiHandle_ = nullptr;
        watched_.clear();
        timerSet_ = false;
    }
    if (!handle_) return;
    curl_easy_cleanup(handle_);  // writes the cookie jar
    handle_ = nullptr;
    curl_slist_free_all(FSList);
    curl_slist_free_all(resolveList_);
    curl_slist_free_all(connectToList_);
    FSList = resolveList_ = connectToList_ = nullptr;
    content_.clear();
    haveContentLen_ = false;
    receivedHeaders_.clear();
    if (cookiesMode_ == cookPersistent && !cookFile_.empty()) {
        // Cookies can hold session secrets: owner-only.
        ::chmod(cookFile_.c_str(), S_IRUSR | S_IWUSR);
    }
}

void TCURLHTTP::RecycleHeaderLines() {
    for (std::string& line : receivedHeaders_) spareHeaderLines_.push_back(std::move(line));
    receivedHeaders_.clear();
}

void TCURLHTTP::ResetResponse() {
    content_.clear();
    RecycleHeaderLines();
    pageXRobotsTags_.clear();
    haveContentLen_ = false;
    pageCode_ = 0;
    aborted_ = false;
    bodyTooLarge_ = false;
    deadlinePassed_ = false;
    errorBuffer_[0] = 0;
    // Nothing of an earlier response may describe this one, also when it fails before its
    // headers end.
    pageContentLen_ = 0;
    pageLastModified_.clear();
    locationURL_.clear();
    pageServer_.clear();
    pageContentType_.clear();
    pageStatus_.clear();
    pageType_ = kPageTypeNoContentType;
    headerBlockOpen_ = false;
    CurrentDlProgress = 0;
    SetOpt(CURLOPT_FOLLOWLOCATION, FollowRedirects ? 1L : 0L);
}

void TCURLHTTP::Perform() {
    deadline_ = connectTimeOut_ > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(connectTimeOut_)
                                    : std::chrono::steady_clock::time_point::max();
    CURLcode rc = multiHandle_ ? RunTransfer() : curl_easy_perform(handle_);
    if (deadlinePassed_ && !bodyTooLarge_ && (rc == CURLE_WRITE_ERROR || rc == CURLE_ABORTED_BY_CALLBACK))
        rc = CURLE_OPERATION_TIMEDOUT;
    // A stop that came through the progress callback reads like one through the write
    // callback, so callers see one code for "stopped".
    if (rc == CURLE_ABORTED_BY_CALLBACK && CurlAbortAll.load()) rc = CURLE_WRITE_ERROR;
    // libcurl calls a refused tunnel a failure to receive data: the proxy's answer says more.
    // (A proxy that wants a login is told by its callers.)
    if (rc != CURLE_OK && !aborted_)
        if (const long connect = ProxyConnectCode(); connect >= 300 && connect != 407) {
            curlResult_ = rc;
            throw ECurlError(ProxyRefusedText(connect), rc);
        }
    CheckCURLResult(rc);
}

namespace {
// The reason phrases a proxy gives with the codes it refuses a tunnel with.
const char* ProxyReasonPhrase(long code) {
    switch (code) {
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 407:
            return "Proxy Authentication Required";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}
}  // namespace

std::string TCURLHTTP::ProxyRefusedText(long connectCode) {
    std::string answer = std::to_string(connectCode);
    if (const char* phrase = ProxyReasonPhrase(connectCode); *phrase) answer += std::string(" ") + phrase;
    // The proxy is not named: it is there and answers, the site is what it could not reach.
    std::string pattern = GetLangMsg("nameProxyRefusedTunnel");
    if (pattern == "nameProxyRefusedTunnel")
        pattern = "The proxy refused the connection to the site: it answered %s";
    return FormatLangText(pattern, {answer});
}

std::string TCURLHTTP::FailureReason() const {
    if (curlResult_ == CURLE_OK) return {};
    const auto code = static_cast<CURLcode>(curlResult_);
    if (const long connect = ProxyConnectCode(); connect >= 300) return ProxyRefusedText(connect);
    // Our own time limit ends the transfer from a callback: libcurl's account would name that.
    if (deadlinePassed_ && code == CURLE_OPERATION_TIMEDOUT)
        return "Operation timed out after " + std::to_string(connectTimeOut_) + " seconds";
    std::string_view detail(errorBuffer_);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.remove_suffix(1);
    return detail.empty() ? std::string(curl_easy_strerror(code)) : std::string(detail);
}

namespace {

// The most a transfer waits without asking libcurl to look at it, so that its progress
// callback can end a stopped transfer; the easy interface waits as long.
constexpr int kMaxQuietWaitMs = 1000;

// What poll reported, as libcurl reads a socket's state itself.
int SocketEvents(short revents, int what) {
    int mask = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) {
        if (revents & (POLLIN | POLLRDNORM | POLLERR | POLLHUP)) mask |= CURL_CSELECT_IN;
        if (revents & (POLLRDBAND | POLLPRI | POLLNVAL)) mask |= CURL_CSELECT_ERR;
    }
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) {
        if (revents & (POLLOUT | POLLWRNORM)) mask |= CURL_CSELECT_OUT;
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) mask |= CURL_CSELECT_ERR;
    }
    return mask;
}

short PollEvents(int what) {
    short events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN | POLLRDNORM | POLLRDBAND | POLLPRI;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT | POLLWRNORM;
    return events;
}

CURLcode TransferCodeOf(CURLMcode mc) {
    return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

}  // namespace

int TCURLHTTP::CurlSocketCallback(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto* c = static_cast<TCURLHTTP*>(self);
    auto& w = c->watched_;
    auto it =
        std::find_if(w.begin(), w.end(), [socket](const TWatchedSocket& x) { return x.Socket == socket; });
    if (what == CURL_POLL_REMOVE) {
        if (it != w.end()) w.erase(it);
    } else if (it != w.end()) {
        it->What = what;
    } else {
        try {
            w.push_back({socket, what});
        } catch (...) {
            return -1;
        }
    }
    return 0;
}

int TCURLHTTP::CurlTimerCallback(CURLM*, long timeoutMs, void* self) {
    auto* c = static_cast<TCURLHTTP*>(self);
    c->timerSet_ = timeoutMs >= 0;
    if (c->timerSet_) c->timerAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
}

void TCURLHTTP::RunSocketAction(curl_socket_t socket, int events) {
    int running = 0;
    const CURLMcode mc = curl_multi_socket_action(multiHandle_, socket, events, &running);
    // A socket closed meanwhile is no error; anything else ends the transfer.
    if (mc != CURLM_OK && mc != CURLM_BAD_SOCKET && actionError_ == CURLM_OK) actionError_ = mc;
}

CURLcode TCURLHTTP::RunTransfer() {
    actionError_ = CURLM_OK;
    const CURLMcode added = curl_multi_add_handle(multiHandle_, handle_);
    if (added != CURLM_OK) return TransferCodeOf(added);
    struct TDetach {
        CURLM* Multi;
        CURL* Easy;
        ~TDetach() { curl_multi_remove_handle(Multi, Easy); }
    } detach{multiHandle_, handle_};
    for (;;) {
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multiHandle_, &queued))
            if (m->msg == CURLMSG_DONE && m->easy_handle == handle_) return m->data.result;
        if (actionError_ != CURLM_OK) return TransferCodeOf(actionError_);

        int waitMs = kMaxQuietWaitMs;
        if (timerSet_) {
            const auto left = timerAt_ - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                timerSet_ = false;
                RunSocketAction(CURL_SOCKET_TIMEOUT, 0);
                continue;
            }
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            waitMs = static_cast<int>(std::min<decltype(ms)>(ms, kMaxQuietWaitMs));
        }
        pollFds_.clear();
        for (const TWatchedSocket& w : watched_) pollFds_.push_back({w.Socket, PollEvents(w.What), 0});
        const int n = ::poll(pollFds_.data(), static_cast<nfds_t>(pollFds_.size()), waitMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            return CURLE_RECV_ERROR;
        }
        if (n > 0) {
            for (std::size_t i = 0; i < pollFds_.size(); ++i) {
                const pollfd p = pollFds_[i];  // the callbacks may change what is watched
                if (!p.revents) continue;
                auto it = std::find_if(watched_.begin(), watched_.end(),
                                       [&](const TWatchedSocket& w) { return w.Socket == p.fd; });
                if (it != watched_.end()) RunSocketAction(p.fd, SocketEvents(p.revents, it->What));
            }
        } else if (timerSet_ && std::chrono::steady_clock::now() >= timerAt_) {
            timerSet_ = false;
            RunSocketAction(CURL_SOCKET_TIMEOUT, 0);
        } else if (pollFds_.empty()) {
            RunSocketAction(CURL_SOCKET_TIMEOUT, 0);
        } else {
            // Quiet for a while: libcurl looks at the sockets itself (no events given), which
            // also runs the progress callback.
            for (const pollfd& p : pollFds_) RunSocketAction(p.fd, 0);
        }
    }
}

void TCURLHTTP::HTTPGet(const std::string& url) {
    if (!handle_) throw ECurlError("CURL: Initialization error", CURLE_FAILED_INIT);
    ResetResponse();
    SetOpt(CURLOPT_URL, url.c_str());
    if (ContentMode == ccmHeaders)
        SetOpt(CURLOPT_NOBODY, 1L);
    else
        SetOpt(CURLOPT_HTTPGET, 1L);
    Perform();
}

void TCURLHTTP::POST(const std::string& url, const std::string& data) {
    if (!handle_) throw ECurlError("CURL: Initialization error", CURLE_FAILED_INIT);
    ResetResponse();
    SetOpt(CURLOPT_URL, url.c_str());
    SetOpt(CURLOPT_NOBODY, 0L);
    postData_ = data;  // libcurl reads it during the transfer
    SetOpt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData_.size()));
    SetOpt(CURLOPT_POSTFIELDS, postData_.c_str());
    Perform();
}

void TCURLHTTP::CheckCURLResult(CURLcode code) {
    curlResult_ = code;
    if (code != CURLE_OK && !aborted_) throw ECurlError(curl_easy_strerror(code), code);
}

double TCURLHTTP::StartTransferTime() {
    double v = 0;
    if (handle_) {
        CURLcode rc = curl_easy_getinfo(handle_, CURLINFO_STARTTRANSFER_TIME, &v);
        if (rc != CURLE_OK) throw ECurlError(curl_easy_strerror(rc), rc);
    }
    return v;
}

double TCURLHTTP::TotalTime() {
    double v = 0;
    if (handle_) {
        CURLcode rc = curl_easy_getinfo(handle_, CURLINFO_TOTAL_TIME, &v);
        if (rc != CURLE_OK) throw ECurlError(curl_easy_strerror(rc), rc);
    }
    return v;
}

long TCURLHTTP::GetResponseCode() {
    long v = 0;
    if (handle_) {
        CURLcode rc = curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &v);
        if (rc != CURLE_OK) throw ECurlError(curl_easy_strerror(rc), rc);
    }
    return v;
}

long TCURLHTTP::ProxyConnectCode() const {
    long v = 0;
    if (handle_ && curl_easy_getinfo(handle_, CURLINFO_HTTP_CONNECTCODE, &v) != CURLE_OK) v = 0;
    return v;
}

std::string TCURLHTTP::LastURL() const {
    char* u = nullptr;
    if (handle_) curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &u);
    return u ? std::string(u) : std::string();
}

std::string_view TCURLHTTP::ReceivedHeaderView(std::string_view name) const {
    for (const auto& line : receivedHeaders_) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;  // a line without a name
        // Views: this runs for every header line of every response, several times.
        const std::string_view v = line;
        if (EqualsNoCaseAscii(TrimControls(v.substr(0, colon)), name))
            return TrimControls(v.substr(colon + 1));
    }
    return {};
}

std::string TCURLHTTP::ReceivedHeader(const std::string& name) const {
    return std::string(ReceivedHeaderView(name));
}

void TCURLHTTP::SetUserAgent(const std::string& agent) {
    SetOpt(CURLOPT_USERAGENT, agent.c_str());
}

void TCURLHTTP::SetReferrer(const std::string& referrer) {
    SetOpt(CURLOPT_REFERER, referrer.c_str());
}

void TCURLHTTP::SetProxy(const std::string& proxy) {
    SetOpt(CURLOPT_PROXY, proxy.c_str());
    // Host overrides describe direct connections; through a proxy the proxy resolves names
    // (libcurl would otherwise tunnel to the override's address).
    if (connectToList_) SetOpt(CURLOPT_CONNECT_TO, proxy.empty() ? connectToList_ : nullptr);
}

void TCURLHTTP::SetProxyCredentials(const std::string& user, const std::string& password) {
    if (user.empty() && password.empty()) {
        SetOpt(CURLOPT_PROXYUSERNAME, static_cast<const char*>(nullptr));
        SetOpt(CURLOPT_PROXYPASSWORD, static_cast<const char*>(nullptr));
        return;
    }
    SetOpt(CURLOPT_PROXYUSERNAME, user.c_str());
    SetOpt(CURLOPT_PROXYPASSWORD, password.c_str());
}

void TCURLHTTP::SetKeepAlive(bool on) {
    SetOpt(CURLOPT_TCP_KEEPALIVE, on ? 1L : 0L);
}

void TCURLHTTP::SetLoginPassword(const std::string& userColonPassword) {
    SetOpt(CURLOPT_USERPWD, userColonPassword.c_str());
}

void TCURLHTTP::SetTimeout(int seconds) {
    if (seconds < 0 || seconds > 3600) throw std::invalid_argument("Incorrect parameter");
    connectTimeOut_ = seconds;
    SetOpt(CURLOPT_TIMEOUT, static_cast<long>(seconds));
}

void TCURLHTTP::SetMaxRedirects(int count) {
    if (count < 0) throw std::invalid_argument("Incorrect parameter");
    if (count > 0) SetOpt(CURLOPT_MAXREDIRS, static_cast<long>(count));
}

void TCURLHTTP::SetProgress(bool on) {
    progressOn_ = on;
}

// ---------------------------------------------------------------- callbacks

namespace {
// The headers just ended announce a body longer than the cap, one that would be read: not a
// HEAD's, nor a redirect's that libcurl follows. BodyTooLarge() then tells it as for a body
// that outgrew the cap.
bool BodyDeclaredTooLarge(const TCURLHTTP& c) {
    if (!c.HaveContentLen() || c.PageContentLen() <= 0 ||
        static_cast<std::uint64_t>(c.PageContentLen()) <= c.MaxBodyBytes)
        return false;
    const int code = c.PageCode();
    if (c.ContentMode == ccmHeaders || code < 200 || (c.FollowRedirects && code >= 300 && code < 400))
        return false;
    // The length of an encoded body is not the length it decodes to.
    const std::string_view encoding = c.ReceivedHeaderView("Content-Encoding");
    return encoding.empty() || EqualsNoCaseAscii(encoding, "identity");
}
}  // namespace

size_t TCURLHTTP::CurlHeaderCallback(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<TCURLHTTP*>(self);
    size_t len = size * count;
    try {
        if (CurlAbortAll.load(std::memory_order_relaxed)) return 0;
        std::string_view raw(data, len > 2 ? len - 2 : 0);
        while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= ' ') raw.remove_suffix(1);
        if (raw.empty()) {
            // The blank line ending a block. Trailers after a chunked body end without a
            // status line before them and change nothing.
            if (c->headerBlockOpen_) {
                c->headerBlockOpen_ = false;
                c->HeadersComplete();
                // A body the server says is over the cap is too large before a byte of it
                // comes: waiting for it would only end as a time-out when it comes slowly.
                if (BodyDeclaredTooLarge(*c)) {
                    c->bodyTooLarge_ = true;
                    return 0;
                }
            }
            return len;
        }
        if (raw.substr(0, 5) == "HTTP/") {
            // A new response block (after 100 Continue or a redirect followed by libcurl):
            // nothing of the earlier block may describe this one.
            c->RecycleHeaderLines();
            c->pageXRobotsTags_.clear();
            c->haveContentLen_ = false;
            c->pageContentLen_ = 0;
            c->headerBlockOpen_ = true;
        }
        if (c->headerBlockOpen_) {
            std::string line;
            if (!c->spareHeaderLines_.empty()) {
                line = std::move(c->spareHeaderLines_.back());
                c->spareHeaderLines_.pop_back();
            }
            line.assign(raw);
            c->receivedHeaders_.push_back(std::move(line));
        }
        return len;
    } catch (...) {
        return 0;
    }
}

void TCURLHTTP::HeadersComplete() {
    aborted_ = false;
    long code = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    pageCode_ = static_cast<int>(code);
    // Assigned from views: the fields keep their buffers from one response to the next.
    pageContentType_.assign(ReceivedHeaderView("Content-type"));
    for (char& ch : pageContentType_) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    pageType_ = ContentTypeToPageType(pageContentType_);
    switch (ContentMode) {
        case ccmHeaders:
            aborted_ = true;
            break;
        case ccmAlwaysLoad:
            break;
        case ccmOnlyHTML:
            aborted_ = pageType_ != kPageTypeHTML && pageType_ != kPageTypeNoContentType;
            break;
        case ccmOnlyText:
            aborted_ = pageType_ != kPageTypeText;
            break;
    }
    pageXRobotsTags_ += ReceivedHeaderView("X-Robots-Tag");
    pageLastModified_.assign(ReceivedHeaderView("Last-Modified"));
    locationURL_.assign(ReceivedHeaderView("Location"));
    pageServer_.assign(ReceivedHeaderView("Server"));
    if (!receivedHeaders_.empty()) pageStatus_.assign(receivedHeaders_.front());
    const std::string_view len = ReceivedHeaderView("Content-Length");
    if (!len.empty()) {
        pageContentLen_ = ParseContentLength(len);
        haveContentLen_ = true;
    }
}

bool TCURLHTTP::PastDeadline() {
    if (!deadlinePassed_ && std::chrono::steady_clock::now() >= deadline_) deadlinePassed_ = true;
    return deadlinePassed_;
}

void TCURLHTTP::ReleaseLargeBuffers() {
    constexpr std::size_t kKeep = 4u << 20;
    if (content_.capacity() > kKeep) std::string().swap(content_);
}

size_t TCURLHTTP::CurlWriteCallback(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<TCURLHTTP*>(self);
    if (CurlAbortAll.load(std::memory_order_relaxed) || c->AbortTransfers.load(std::memory_order_relaxed))
        return 0;
    size_t len = size * count;
    // Data that passed the cap is too large also when the time ran out as it came.
    if (c->content_.size() + len > c->MaxBodyBytes) {
        c->bodyTooLarge_ = true;
        return 0;
    }
    if (c->PastDeadline()) return 0;
    try {
        c->content_.append(data, len);
    } catch (...) {
        return 0;
    }
    return len;
}

int TCURLHTTP::CurlProgressCallback(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t,
                                    curl_off_t) {
    auto* c = static_cast<TCURLHTTP*>(self);
    if (CurlAbortAll.load(std::memory_order_relaxed) || c->AbortTransfers.load(std::memory_order_relaxed))
        return 1;
    if (c->AbortCheck && c->AbortCheck()) return 1;
    if (c->PastDeadline()) return 1;
    if (c->progressOn_ && dlTotal > 0 && dlNow > 0)
        c->CurrentDlProgress = static_cast<int>(std::nearbyint(static_cast<double>(dlNow) * 100.0 / dlTotal));
    return 0;
}

}  // namespace kes
