#include "foundation/proxy_probe.h"

#include <algorithm>
#include <random>
#include <thread>

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/project.h"
#include "foundation/proxy_failure.h"
#include "platform/ascii.h"

namespace kes {

namespace {

// "403 Forbidden" of "HTTP/1.1 403 Forbidden"; the bare code when no status line came.
std::string StatusOf(const TCURLHTTP& client) {
    const std::string_view line = TrimAsciiSpace(client.PageStatus());
    const std::size_t space = line.find(' ');
    if (line.starts_with("HTTP/") && space != std::string_view::npos)
        return std::string(line.substr(space + 1));
    return std::to_string(client.PageCode());
}

// A host under ".invalid" never resolves anywhere, so only the proxy itself can answer it.
std::string UnknownHostURL() {
    std::random_device rd;
    std::uniform_int_distribution<unsigned> digit(0, 35);
    std::string label;
    for (int i = 0; i < 12; ++i) {
        const unsigned d = digit(rd);
        label += static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    }
    return "http://proxy-check-" + label + ".invalid/" + label;
}

}  // namespace

TProxyProbe::TProxyProbe(const TConfig& cfg, const TProject& project, std::string url)
    : url_(std::move(url)),
      // The probe is the crawl's first request: the site may answer agents and headers apart.
      agent_(cfg.UserAgentForCurl(&project)),
      useCustomHeaders_(cfg.UseCustomHeaders),
      customHeaders_(cfg.UseCustomHeaders ? cfg.CustomHeaders.Headers() : std::vector<std::string>{}),
      timeout_(std::min(cfg.RequestTimeout(), kTimeoutLimit)) {
    proxies_.Assign(cfg.ProxyList);
}

TProxyProbe::~TProxyProbe() = default;

void TProxyProbe::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (const auto& client : clients_) client->AbortTransfers = true;
}

TCURLHTTP& TProxyProbe::NewClient() {
    auto client = std::make_unique<TCURLHTTP>(useCustomHeaders_ ? &customHeaders_ : nullptr, cookNone, "");
    client->SetUserAgent(agent_);
    client->SetTimeout(timeout_);
    std::lock_guard lock(mutex_);
    client->AbortTransfers = cancelled_.load();
    clients_.push_back(std::move(client));
    return *clients_.back();
}

std::vector<std::string> TProxyProbe::Run() {
    const int count = proxies_.Count();
    std::vector<std::string> failures(static_cast<std::size_t>(count));
    std::atomic<int> next{0};
    auto work = [&] {
        try {
            TCURLHTTP& client = NewClient();
            for (int i = next++; i < count && !cancelled_; i = next++) {
                std::string failure = ProbeOne(client, proxies_[i]);
                // An aborted request says nothing about the proxy.
                if (!cancelled_) failures[static_cast<std::size_t>(i)] = std::move(failure);
            }
        } catch (const std::exception&) {
            // A client that cannot be made: the proxies it would have asked count as usable.
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min(count, kParallel); ++t) helpers.emplace_back(work);
    work();
    for (auto& t : helpers) t.join();
    // The transfers end here, on the worker: closing a handle may wait for its name look-up or its
    // connection, which the window's thread, where the probe is let go, must never do.
    std::vector<std::unique_ptr<TCURLHTTP>> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(clients_);
    }
    done.clear();
    return failures;
}

std::string TProxyProbe::ProbeOne(TCURLHTTP& client, const TProxy& proxy) const {
    // Asked without its proxy, the site would answer the probe directly.
    if (proxy.ForCurl().empty()) return UnknownProxyTypeText(proxy);
    ApplyProxyToClient(client, proxy);
    try {
        client.HTTPGet(url_);
    } catch (const ECurlError& e) {
        // Empty when the failure is the site's (its name, its certificate, its time-out).
        return ProxyFailureText(&proxy, e.Code(), client.PageCode(), e.what());
    } catch (const std::exception&) {
        return {};
    }
    const int code = client.PageCode();
    if (code == 407) return ProxyFailedText(proxy, StatusOf(client));
    if (code < 400) return {};
    const std::string status = StatusOf(client);
    const std::string squidError = client.ReceivedHeader("X-Squid-Error");
    if (!squidError.empty()) return ProxyFailedText(proxy, status + " (" + squidError + ")");
    // Through a SOCKS proxy or an HTTPS tunnel the answer is the site's own.
    if (proxy.ProxyType() != kProxyTypeHTTP || !StartsWithNoCaseAscii(client.LastURL(), "http://")) return {};
    const std::string server = client.PageServer();
    try {
        client.HTTPGet(UnknownHostURL());
    } catch (const std::exception&) {
        return {};
    }
    if (client.PageCode() == code && client.PageServer() == server) return ProxyFailedText(proxy, status);
    return {};
}

}  // namespace kes
