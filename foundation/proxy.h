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

    bool Selected() const { return selected_; }
    void SetSelected(bool v) { selected_ = v; }
    const std::string& Host() const { return host_; }
    void SetHost(std::string v) { host_ = std::move(v); }
    int Port() const { return port_; }
    void SetPort(int v) { port_ = v; }
    bool UseAuth() const { return useAuth_; }
    void SetUseAuth(bool v) { useAuth_ = v; }
    const std::string& Username() const { return username_; }
    void SetUsername(std::string v) { username_ = std::move(v); }
    const std::string& Password() const { return password_; }
    void SetPassword(std::string v) { password_ = std::move(v); }
    int ProxyType() const { return proxyType_; }
    void SetProxyType(int v) { proxyType_ = v; }
    // Written by the checker thread while other threads read them.
    TProxyCheckStatus CheckState() const { return checkState_.load(); }
    void SetCheckState(TProxyCheckStatus v) { checkState_.store(v); }
    int Time() const { return time_.load(); }
    void SetTime(int v) { time_.store(v); }

    // The proxy's address for the client: "http://host:port" or "socks5://host:port"; empty
    // for an unknown type. Credentials never go into it (see ApplyProxyToClient).
    std::string ForCurl() const;

private:
    std::atomic<int> time_{-1};
    std::string host_;
    int port_ = 80;
    bool useAuth_ = false;
    bool selected_ = false;
    std::string username_;
    std::string password_;
    int proxyType_ = kProxyTypeHTTP;
    std::atomic<TProxyCheckStatus> checkState_{pcsNone};
};

// Puts the proxy on the client, its credentials through libcurl's own options.
void ApplyProxyToClient(TCURLHTTP& client, const TProxy& proxy);

class TProxyList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TProxy& operator[](int i) { return *items_[static_cast<std::size_t>(i)]; }
    const TProxy& operator[](int i) const { return *items_[static_cast<std::size_t>(i)]; }
    TProxy& Add();
    void Delete(int i);
    void Clear() { items_.clear(); }
    // Appends a copy of every proxy of the other list.
    void Assign(const TProxyList& other);
    void ClearCheckState();
    int FailedProxyCount() const;
    // Fewer than two proxies: the first (or none). Otherwise up to 101 uniform draws, failed
    // proxies rejected; none when every draw was rejected. Safe from any thread.
    TProxy* GetRandomProxy();

private:
    std::vector<std::unique_ptr<TProxy>> items_;
};

// What a check found for the proxy at Index of the checked list.
struct TProxyCheckResult {
    int Index = -1;
    bool Ok = false;
    int Time = -1;  // ms; -1 when failed
};

// Puts a result on the list's proxy (none when the index is out of range).
void ApplyProxyCheckResult(TProxyList& list, const TProxyCheckResult& result);

// Tests the selected proxies of a list one after the other by fetching a probe page through
// each. It works on its own copy of the list, so the list may go meanwhile. Run() works on the
// calling thread (a worker); Cancel() may come from any other.
class TProxyCheck {
public:
    explicit TProxyCheck(const TProxyList& list);
    ~TProxyCheck();
    TProxyCheck(const TProxyCheck&) = delete;
    TProxyCheck& operator=(const TProxyCheck&) = delete;

    // Called on the thread of Run() after each proxy.
    std::function<void(const TProxyCheckResult&)> OnChecked;
    // The probe page and the word its body must contain; settings, set before Run.
    std::string ProbeURL = "http://www.google.com/";
    std::string ProbeWord = "google";
    int ProbeTimeout = 10;

    void Run();
    // Aborts the probe under way and skips the rest.
    void Cancel();

private:
    std::atomic<bool> cancelled_{false};
    TProxyList list_;
    std::unique_ptr<TCURLHTTP> client_;
};

}  // namespace kes
