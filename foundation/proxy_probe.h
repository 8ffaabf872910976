#pragma once
// A crawl through proxies first asks each proxy for the site's start page, as the crawl would,
// so that a proxy that cannot be reached, refuses the request or answers with an error page of
// its own is found before anything of the earlier crawl is cleared.
//
// An error status that came back through a plain-http proxy counts as the proxy's own when the
// proxy says so (an X-Squid-Error header), or when it matches the proxy's answer for a host that
// cannot exist: a proxy that refuses everything refuses both alike, while a proxy that passes
// the site's own 403 on answers the unknown host with a failed look-up instead.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/proxy.h"

namespace kes {

class TConfig;
class TCURLHTTP;
class TProject;

class TProxyProbe {
public:
    // The crawl's settings (proxy list, user agent, custom headers, time-out) and the page it
    // starts at.
    TProxyProbe(const TConfig& cfg, const TProject& project, std::string url);
    ~TProxyProbe();
    TProxyProbe(const TProxyProbe&) = delete;
    TProxyProbe& operator=(const TProxyProbe&) = delete;

    // The longest a single request of the probe may take, in seconds.
    static constexpr int kTimeoutLimit = 10;
    // Proxies asked at once: a long list with dead entries must not hold the start for long.
    static constexpr int kParallel = 16;

    // One text per proxy of the list, in its order: empty when the proxy passed the site's answer
    // on, else "The proxy server host:port failed: ...". Runs on the calling thread (a worker)
    // and threads of its own.
    std::vector<std::string> Run();
    // From any thread: ends the requests under way; the proxies not yet asked count as usable.
    void Cancel();

private:
    TCURLHTTP& NewClient();
    // The failure text for one proxy (empty: usable).
    std::string ProbeOne(TCURLHTTP& client, const TProxy& proxy) const;

    TProxyList proxies_;
    std::string url_;
    std::string agent_;
    bool useCustomHeaders_ = false;
    std::vector<std::string> customHeaders_;
    int timeout_ = kTimeoutLimit;
    std::mutex mutex_;
    std::vector<std::unique_ptr<TCURLHTTP>> clients_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kes
