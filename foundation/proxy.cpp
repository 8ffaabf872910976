/*
 * Holds proxy settings, applies one to an HTTP client and probes a list of them. TProxyCheck works
 * on its own copy of the list and reports each outcome through OnChecked as an index and a result;
 * ApplyProxyCheckResult writes that into a list with the same order. GetRandomProxy then avoids
 * the proxies marked as failed.
 */
#include "foundation/proxy.h"

#include <cmath>
#include <random>

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/proxy_failure.h"
#include "foundation/user_agents.h"

namespace kes {

void TProxy::Clear() {
    time_ = -1;
    host_.clear();
    port_ = 80;
    useAuth_ = false;
    proxyType_ = kProxyTypeHTTP;
    checkState_ = pcsNone;
}

// Leaves out the Selected flag, which TProxyCheck therefore copies separately.
void TProxy::Assign(const TProxy& other) {
    time_ = other.time_.load();
    host_ = other.host_;
    port_ = other.port_;
    useAuth_ = other.useAuth_;
    proxyType_ = other.proxyType_;
    checkState_ = other.checkState_.load();
    username_ = other.username_;
    password_ = other.password_;
}

std::string TProxy::ForCurl() const {
    const char* scheme = proxyType_ == kProxyTypeHTTP     ? "http://"
                         : proxyType_ == kProxyTypeSOCKS5 ? "socks5://"
                                                          : nullptr;
    if (!scheme) return "";
    return scheme + host_ + ":" + std::to_string(port_);
}

void ApplyProxyToClient(TCURLHTTP& client, const TProxy& proxy) {
    // A type the program does not know has no address, and an empty address would switch
    // proxies off: the request would go direct while the user counts on the proxy.
    const std::string address = proxy.ForCurl();
    if (address.empty()) throw EProxyError(UnknownProxyTypeText(proxy));
    client.SetProxy(address);
    // The client is reused from one proxy to the next, so credentials are cleared explicitly;
    // otherwise those of the previous proxy would go to this one.
    if (proxy.UseAuth())
        client.SetProxyCredentials(proxy.Username(), proxy.Password());
    else
        client.SetProxyCredentials("", "");
}

// Items are held by pointer, so the returned reference survives growth of the list and ends only
// when the item is deleted.
TProxy& TProxyList::Add() {
    items_.push_back(std::make_unique<TProxy>());
    return *items_.back();
}

void TProxyList::Delete(int i) {
    items_.erase(items_.begin() + i);
}

void TProxyList::Assign(const TProxyList& other) {
    for (const auto& p : other.items_) Add().Assign(*p);
}

void TProxyList::ClearCheckState() {
    for (auto& p : items_) p->SetCheckState(pcsNone);
}

int TProxyList::FailedProxyCount() const {
    int n = 0;
    for (const auto& p : items_)
        if (p->CheckState() == pcsFailed) ++n;
    return n;
}

// A lone proxy is returned whatever its state. Otherwise up to 101 random draws look for one not
// marked failed, so callers must handle nullptr. The generator is per thread and needs no lock.
TProxy* TProxyList::GetRandomProxy() {
    if (items_.empty()) return nullptr;
    if (items_.size() < 2) return items_.front().get();
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, items_.size() - 1);
    for (int draw = 0; draw < 101; ++draw) {
        TProxy* p = items_[pick(rng)].get();
        if (p->CheckState() != pcsFailed) return p;
    }
    return nullptr;
}

void ApplyProxyCheckResult(TProxyList& list, const TProxyCheckResult& result) {
    // The list may have become shorter since the probe began.
    if (result.Index < 0 || result.Index >= list.Count()) return;
    list[result.Index].SetCheckState(result.Ok ? pcsOk : pcsFailed);
    list[result.Index].SetTime(result.Ok ? result.Time : -1);
}

TProxyCheck::TProxyCheck(const TProxyList& list)
    : client_(std::make_unique<TCURLHTTP>(nullptr, cookNone, "")) {
    // The probe is the program's own request, not a browser's.
    client_->SetUserAgent(UserAgentString(0));
    list_.Assign(list);
    for (int i = 0; i < list.Count(); ++i) list_[i].SetSelected(list[i].Selected());
}

TProxyCheck::~TProxyCheck() = default;

void TProxyCheck::Cancel() {
    // Set before the abort, so that Run already sees it when the broken transfer returns and drops
    // the result.
    cancelled_ = true;
    client_->AbortTransfers = true;
}

void TProxyCheck::Run() {
    for (int i = 0; i < list_.Count() && !cancelled_; ++i) {
        const TProxy& proxy = list_[i];
        if (!proxy.Selected()) continue;
        TProxyCheckResult result;
        result.Index = i;
        try {
            ApplyProxyToClient(*client_, proxy);
            client_->SetTimeout(ProbeTimeout);
            client_->HTTPGet(ProbeURL);
            // An answer alone is not enough: a proxy may return its own error or login page, which
            // lacks the expected word.
            if (client_->Content().find(ProbeWord) != std::string::npos) {
                result.Ok = true;
                // Scaled by 1000 and rounded: 0.2346 becomes 235.
                result.Time = static_cast<int>(std::nearbyint(client_->TotalTime() * 1000.0));
            }
        } catch (const std::exception&) {
            result.Ok = false;
        }
        if (cancelled_) return;  // an aborted probe says nothing about the proxy
        if (OnChecked) OnChecked(result);
    }
}

}  // namespace kes
