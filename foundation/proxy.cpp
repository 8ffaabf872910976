#include "foundation/proxy.h"

#include <cmath>
#include <random>

#include "foundation/curl_http.h"

namespace kes {

void TProxy::Clear() {
    FTime = -1;
    FHost.clear();
    FPort = 80;
    FUseAuth = false;
    FProxyType = kProxyTypeHTTP;
    FCheckState = pcsNone;
}

void TProxy::Assign(const TProxy& other) {
    FTime = other.FTime.load();
    FHost = other.FHost;
    FPort = other.FPort;
    FUseAuth = other.FUseAuth;
    FProxyType = other.FProxyType;
    FCheckState = other.FCheckState.load();
    FUsername = other.FUsername;
    FPassword = other.FPassword;
}

std::string TProxy::ForCurl() const {
    const char* scheme = FProxyType == kProxyTypeHTTP     ? "http://"
                         : FProxyType == kProxyTypeSOCKS5 ? "socks5://"
                                                          : nullptr;
    if (!scheme) return "";
    return scheme + FHost + ":" + std::to_string(FPort);
}

void ApplyProxyToClient(TCURLHTTP& client, const TProxy& proxy) {
    client.SetProxy(proxy.ForCurl());
    if (proxy.UseAuth())
        client.SetProxyCredentials(proxy.Username(), proxy.Password());
    else
        client.SetProxyCredentials("", "");
}

TProxy& TProxyList::Add() {
    FItems.push_back(std::make_unique<TProxy>());
    return *FItems.back();
}

void TProxyList::Delete(int i) {
    FItems.erase(FItems.begin() + i);
}

void TProxyList::Assign(const TProxyList& other) {
    for (const auto& p : other.FItems) Add().Assign(*p);
}

void TProxyList::ClearCheckState() {
    for (auto& p : FItems) p->SetCheckState(pcsNone);
}

int TProxyList::FailedProxyCount() const {
    int n = 0;
    for (const auto& p : FItems)
        if (p->CheckState() == pcsFailed) ++n;
    return n;
}

TProxy* TProxyList::GetRandomProxy() {
    if (FItems.empty()) return nullptr;
    if (FItems.size() < 2) return FItems.front().get();
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, FItems.size() - 1);
    for (int draw = 0; draw < 101; ++draw) {
        TProxy* p = FItems[pick(rng)].get();
        if (p->CheckState() != pcsFailed) return p;
    }
    return nullptr;
}

TProxyCheckerThread::~TProxyCheckerThread() {
    Terminate();
    WaitFor();
}

void TProxyCheckerThread::Execute() {
    CurlGlobalInit();
    {
        TCURLHTTP client(nullptr, cookNone, "");
        for (int i = 0; i < FProxyList->Count() && !Terminated(); ++i) {
            TProxy& proxy = (*FProxyList)[i];
            if (!proxy.Selected()) continue;
            bool ok = false;
            int ms = -1;
            try {
                ApplyProxyToClient(client, proxy);
                client.SetTimeout(ProbeTimeout);
                client.HTTPGet(ProbeURL);
                if (client.Content().find(ProbeWord) != std::string::npos) {
                    ok = true;
                    ms = static_cast<int>(std::nearbyint(client.TotalTime() * 1000.0));
                }
            } catch (const std::exception&) {
                ok = false;
            }
            proxy.SetCheckState(ok ? pcsOk : pcsFailed);
            proxy.SetTime(ok ? ms : -1);
            if (OnProxy) Synchronize([this] { OnProxy(this); });
        }
    }
    CurlGlobalCleanup();
}

}  // namespace kes
