#pragma once
// One crawl's shared libcurl caches: resolved names and TLS sessions, so a host is resolved
// and a full TLS handshake made once per crawl rather than once per worker.
//
// Open connections stay with each client's handle (each worker reuses its own): libcurl's
// shared connection cache is not safe between threads that transfer at the same time.
// Cookies are never shared: each client keeps its own cookie engine, and every crawl makes
// its own share, so nothing of one project's session reaches another.
#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

namespace kes {

class TCurlShare {
public:
    TCurlShare();
    // The caches close their connections; every client must have let go of the share first
    // (clients hold it by shared_ptr, so the last one to go ends it).
    ~TCurlShare();
    TCurlShare(const TCurlShare&) = delete;
    TCurlShare& operator=(const TCurlShare&) = delete;

    CURLSH* Handle() const { return share_; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void Unlock(CURL*, curl_lock_data data, void* self);

    CURLSH* share_ = nullptr;
    // One lock per kind of shared data; libcurl's own "share" entry guards the share itself.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace kes
