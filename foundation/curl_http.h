#pragma once
// TCURLHTTP: the one HTTP client of the program, over one libcurl easy handle. Every
// component that speaks HTTP creates its own client and drives it from one thread.
//
// It sends a fixed set of request headers, gathers the response headers itself and reduces
// them to what the crawler records (status, content type and page type, Content-Length,
// Last-Modified, Location, Server, X-Robots-Tag), keeps the body in memory, and decides from
// the content type whether the response is of the kind the caller wants (ContentMode).
//
// Safety: TLS peers and host names are verified, only http and https are spoken (also on
// redirects), proxies from the environment are ignored, and CURLOPT_NOSIGNAL is on.
//
// Transfers run on a multi handle of the client's own, driven by socket events: libcurl is
// told which socket became ready instead of polling every socket again itself, which saves
// system calls on every request. The multi handle keeps the client's connections between
// requests, as the easy interface would.
#include <curl/curl.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

enum TCookiesMode { cookNone, cookSession, cookPersistent };

enum TCURLContentMode {
    ccmHeaders,     // HEAD request, headers only
    ccmAlwaysLoad,  // every response is wanted
    ccmOnlyHTML,    // only HTML and responses without a content type are wanted
    ccmOnlyText,    // only plain text is wanted
};

// A failed transfer: libcurl's text for the code, the code kept.
class ECurlError : public std::runtime_error {
public:
    ECurlError(const std::string& msg, int code) : std::runtime_error(msg), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Initialises libcurl for the process; idempotent and safe to call from any thread at any
// time. Every TCURLHTTP calls it too, so it only needs an explicit call to run early.
void CurlGlobalInit();
// Kept for the jobs that bracket their work; libcurl's global release is not safe beside
// live handles of other jobs, so the release waits for CurlGlobalShutdown at exit.
void CurlGlobalCleanup();
// Releases libcurl at program exit, after every client is gone.
void CurlGlobalShutdown();

// While true, every running transfer ends promptly with libcurl's write error (23). Set by
// Stop, cleared at the start of every crawl.
inline std::atomic<bool> CurlAbortAll{false};

// Handle options applied to every new handle: host overrides (CURLOPT_RESOLVE entries
// "host:port:address", CURLOPT_CONNECT_TO entries "host:port:connect-host:connect-port")
// and a CA bundle. For test fixtures that serve virtual hosts on the loopback interface.
struct TCurlHandleOverrides {
    std::vector<std::string> Resolve;
    std::vector<std::string> ConnectTo;
    std::string CAInfo;
};
class TCurlShare;

void SetCurlHandleOverrides(TCurlHandleOverrides overrides);
void ClearCurlHandleOverrides();

class TCURLHTTP {
public:
    // customHeaders: when given (even empty), its lines replace the five default headers.
    explicit TCURLHTTP(const std::vector<std::string>* customHeaders = nullptr,
                       TCookiesMode cookies = cookNone, const std::string& cookFile = "");
    ~TCURLHTTP();
    TCURLHTTP(const TCURLHTTP&) = delete;
    TCURLHTTP& operator=(const TCURLHTTP&) = delete;

    // A fresh handle with every option set (a handle the client had is released first).
    void CurlInit(TCookiesMode cookies, const std::string& cookFile);
    void CurlCleanup();
    // Joins a crawl's shared name and TLS session caches (null leaves them); kept across
    // CurlInit, and held until this client is gone.
    void SetShare(std::shared_ptr<TCurlShare> share);

    // Raise ECurlError unless the response was marked unwanted (Aborted).
    void HTTPGet(const std::string& url);
    void POST(const std::string& url, const std::string& data);
    void CheckCURLResult(CURLcode code);

    double StartTransferTime();
    double TotalTime();
    long GetResponseCode();
    // The proxy's answer to the last CONNECT (0: none came).
    long ProxyConnectCode() const;
    // Why the last transfer failed, in words for a log: a proxy that refused the tunnel and
    // what it answered, else libcurl's own account (the name, address or time involved).
    // Empty when it did not fail. The exception's text stays libcurl's short one, except
    // for a refused tunnel, so page statuses group by it.
    std::string FailureReason() const;

    // Response.
    int PageCode() const { return pageCode_; }
    const std::string& PageLastModified() const { return pageLastModified_; }
    std::int64_t PageContentLen() const { return pageContentLen_; }
    void SetPageContentLen(std::int64_t v) { pageContentLen_ = v; }
    const std::string& LocationURL() const { return locationURL_; }
    const std::string& PageContentType() const { return pageContentType_; }
    const std::string& PageStatus() const { return pageStatus_; }
    const std::string& PageServer() const { return pageServer_; }
    int PageType() const { return pageType_; }
    const std::string& PageXRobotsTags() const { return pageXRobotsTags_; }
    const std::string& Content() const { return content_; }
    std::string ContentStr() const { return content_; }
    const std::vector<std::string>& ReceivedHeaders() const { return receivedHeaders_; }
    // Trimmed value of the first received header line of that name (any case).
    std::string ReceivedHeader(const std::string& name) const;
    // The same without a copy; valid until the next request.
    std::string_view ReceivedHeaderView(std::string_view name) const;
    bool Aborted() const { return aborted_; }
    // The decoded body outgrew MaxBodyBytes; the transfer was stopped (CURLE_WRITE_ERROR).
    bool BodyTooLarge() const { return bodyTooLarge_; }
    int CurlResult() const { return curlResult_; }
    bool HaveContentLen() const { return haveContentLen_; }
    std::string LastURL() const;
    CURL* Handle() const { return handle_; }

    // Request.
    std::vector<std::string>& Header() { return header_; }
    // Replaces the request headers for the following requests (as customHeaders in the constructor).
    void SetRequestHeaders(std::vector<std::string> lines);
    void SetUserAgent(const std::string& agent);
    void SetReferrer(const std::string& referrer);
    // An empty text switches proxies off.
    void SetProxy(const std::string& proxy);
    // Proxy credentials through libcurl's own options, never inside the proxy URL.
    void SetProxyCredentials(const std::string& user, const std::string& password);
    void SetKeepAlive(bool on);
    // "user:password" for the server's basic authentication.
    void SetLoginPassword(const std::string& userColonPassword);
    // Total transfer limit in seconds, 0 = none; outside 0..3600 raises "Incorrect parameter".
    // Also enforced in the data callbacks, so a body that decompresses without end cannot
    // outlast it.
    void SetTimeout(int seconds);
    // The largest decoded body kept; well above any real page, far below a compression bomb.
    static constexpr std::size_t kMaxBodyBytes = 50u << 20;
    std::size_t MaxBodyBytes = kMaxBodyBytes;
    // Gives back a body buffer that grew beyond what ordinary pages need.
    void ReleaseLargeBuffers();
    // Negative raises "Incorrect parameter"; 0 keeps libcurl's limit.
    void SetMaxRedirects(int count);
    void SetProgress(bool on);

    std::atomic<int> CurrentDlProgress{0};
    // Set from any thread: this client's running and later transfers end at once with an error.
    std::atomic<bool> AbortTransfers{false};
    bool FollowRedirects = false;
    // Asked while a transfer runs; true ends it with libcurl's callback-abort code (42), so a
    // job can stop its own requests without CurlAbortAll stopping everyone else's.
    std::function<bool()> AbortCheck;
    TCURLContentMode ContentMode = ccmAlwaysLoad;

    static const char* const kDefaultUserAgent;

private:
    static size_t CurlHeaderCallback(char* data, size_t size, size_t count, void* self);
    static size_t CurlWriteCallback(char* data, size_t size, size_t count, void* self);
    static int CurlProgressCallback(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t);
    static int CurlSocketCallback(CURL*, curl_socket_t socket, int what, void* self, void*);
    static int CurlTimerCallback(CURLM*, long timeoutMs, void* self);

    void ResetResponse();
    void HeadersComplete();
    // Header lines go back to a spare list, so the next response's lines reuse their buffers.
    void RecycleHeaderLines();
    void BuildHeaderList();
    void Perform();
    // One transfer of the handle on multiHandle_, until it is done; its result.
    CURLcode RunTransfer();
    void RunSocketAction(curl_socket_t socket, int events);
    template <typename T>
    void SetOpt(CURLoption opt, T value);

    int connectTimeOut_ = 20;  // the total limit, despite its name
    int timeout_ = 30;         // the connection limit, despite its name
    curl_slist* FSList = nullptr;
    curl_slist* resolveList_ = nullptr;
    curl_slist* connectToList_ = nullptr;
    bool haveContentLen_ = false;
    CURL* handle_ = nullptr;
    CURLM* multiHandle_ = nullptr;
    // The sockets libcurl waits on (CURL_POLL_* wishes) and when it wants to be called
    // without socket activity.
    struct TWatchedSocket {
        curl_socket_t Socket;
        int What;
    };
    std::vector<TWatchedSocket> watched_;
    bool timerSet_ = false;
    std::chrono::steady_clock::time_point timerAt_;
    CURLMcode actionError_ = CURLM_OK;
    std::vector<pollfd> pollFds_;
    int pageCode_ = 0;
    std::string pageLastModified_;
    std::int64_t pageContentLen_ = 0;
    std::string locationURL_;
    std::string pageServer_;
    std::string pageContentType_;
    std::string pageStatus_;
    int pageType_ = 254;
    std::string pageXRobotsTags_;
    std::string content_;
    std::vector<std::string> header_;
    std::vector<std::string> receivedHeaders_;
    std::vector<std::string> spareHeaderLines_;
    bool aborted_ = false;
    bool bodyTooLarge_ = false;
    bool deadlinePassed_ = false;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool PastDeadline();
    int curlResult_ = 0;
    // libcurl's account of the last failure (CURLOPT_ERRORBUFFER).
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    static std::string ProxyRefusedText(long connectCode);

    std::shared_ptr<TCurlShare> share_;
    TCookiesMode cookiesMode_ = cookNone;
    std::string cookFile_;
    std::string postData_;
    bool progressOn_ = false;
    bool headerBlockOpen_ = false;
};

}  // namespace kes
