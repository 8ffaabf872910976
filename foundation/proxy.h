#pragma once
// Proxies: the user's list of HTTP and SOCKS5 proxies, the random choice every fetching
// client makes from it, and the background check of the proxies chosen in the dialog.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"

namespace kes {

class TCURLHTTP;

enum TProxyCheckStatus { pcsNone, pcsOk, pcsFailed };

constexpr int kProxyTypeHTTP = 1;
constexpr int kProxyTypeSOCKS5 = 5;

class TProxy {
public:
    TProxy() { Clear(); }
    // Time -1, no host, port 80, no authentication, HTTP, not tested. Name, password and
    // the selection stay.
    void Clear();
    // Copies everything but the selection.
    void Assign(const TProxy& other);

    bool Selected() const { return FSelected; }
    void SetSelected(bool v) { FSelected = v; }
    const std::string& Host() const { return FHost; }
    void SetHost(std::string v) { FHost = std::move(v); }
    int Port() const { return FPort; }
    void SetPort(int v) { FPort = v; }
    bool UseAuth() const { return FUseAuth; }
    void SetUseAuth(bool v) { FUseAuth = v; }
    const std::string& Username() const { return FUsername; }
    void SetUsername(std::string v) { FUsername = std::move(v); }
    const std::string& Password() const { return FPassword; }
    void SetPassword(std::string v) { FPassword = std::move(v); }
    int ProxyType() const { return FProxyType; }
    void SetProxyType(int v) { FProxyType = v; }
    // Written by the checker thread while other threads read them.
    TProxyCheckStatus CheckState() const { return FCheckState.load(); }
    void SetCheckState(TProxyCheckStatus v) { FCheckState.store(v); }
    int Time() const { return FTime.load(); }
    void SetTime(int v) { FTime.store(v); }

    // The proxy's address for the client: "http://host:port" or "socks5://host:port"; empty
    // for an unknown type. Credentials never go into it (see ApplyProxyToClient).
    std::string ForCurl() const;

private:
    std::atomic<int> FTime{-1};
    std::string FHost;
    int FPort = 80;
    bool FUseAuth = false;
    bool FSelected = false;
    std::string FUsername;
    std::string FPassword;
    int FProxyType = kProxyTypeHTTP;
    std::atomic<TProxyCheckStatus> FCheckState{pcsNone};
};

// Puts the proxy on the client, its credentials through libcurl's own options.
void ApplyProxyToClient(TCURLHTTP& client, const TProxy& proxy);

class TProxyList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TProxy& operator[](int i) { return *FItems[static_cast<std::size_t>(i)]; }
    const TProxy& operator[](int i) const { return *FItems[static_cast<std::size_t>(i)]; }
    TProxy& Add();
    void Delete(int i);
    void Clear() { FItems.clear(); }
    // Appends a copy of every proxy of the other list.
    void Assign(const TProxyList& other);
    void ClearCheckState();
    int FailedProxyCount() const;
    // Fewer than two proxies: the first (or none). Otherwise up to 101 uniform draws, failed
    // proxies rejected; none when every draw was rejected. Safe from any thread.
    TProxy* GetRandomProxy();

private:
    std::vector<std::unique_ptr<TProxy>> FItems;
};

// Tests the selected proxies of a list (not owned) one after the other by fetching a probe
// page through each; OnProxy runs on the main thread after each test.
class TProxyCheckerThread : public TThreadWithLog {
public:
    explicit TProxyCheckerThread(TProxyList* list) : FProxyList(list) {}
    ~TProxyCheckerThread() override;

    std::function<void(TProxyCheckerThread*)> OnProxy;
    // The probe page and the word its body must contain; settings, set before Start.
    std::string ProbeURL = "http://www.google.com/";
    std::string ProbeWord = "google";
    int ProbeTimeout = 10;

protected:
    void Execute() override;

private:
    TProxyList* FProxyList;
};

}  // namespace kes
