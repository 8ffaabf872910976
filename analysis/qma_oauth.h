#pragma once
// Connecting an analytics account: the OAuth 2 authorization-code flow with PKCE (S256) and a
// random state. The browser signs the user in at the service and is sent back to a listener on
// 127.0.0.1; the listener keeps listening until a callback with the expected state arrives
// (stray requests such as /favicon.ico, or a forged callback, change nothing), the user
// cancels, or the time runs out. The code is exchanged for tokens at the token endpoint; the
// access token, refresh token and expiry are stored in qma_tokens. Tokens and codes are never
// written to the log.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "analysis/qma_data.h"
#include "foundation/analytics_services.h"

namespace kes {

class TBase;

struct TQmaOAuthEndpoints {
    std::string AuthorizeURL;
    std::string TokenURL;
    std::string ClientID;
    std::string ClientSecret;
    std::string Scope;
    std::string RedirectURI;  // http://127.0.0.1:<port>/Callback
};
TQmaOAuthEndpoints QmaOAuthEndpoints(TQmaMode Mode, const TAnalyticsServices& services);

// Random bytes from the system's generator, URL-safe Base64.
std::string RandomURLSafeText(std::size_t bytes);

struct TPkcePair {
    std::string Verifier;
    std::string Challenge;  // Base64URL(SHA-256(Verifier))
};
TPkcePair MakePkcePair();
std::string PkceChallenge(const std::string& verifier);

std::string BuildAuthorizationURL(const TQmaOAuthEndpoints& ep, const std::string& state,
                                  const std::string& challenge);

struct TQmaTokenReply {
    bool Ok = false;
    std::string AccessToken;
    std::string RefreshToken;
    std::int64_t ExpiresIn = 0;  // seconds
    std::string Error;           // the service's error text, or the transfer's
};
TQmaTokenReply ExchangeAuthorizationCode(const TQmaOAuthEndpoints& ep, const std::string& code,
                                         const std::string& verifier);
TQmaTokenReply RefreshAccessToken(const TQmaOAuthEndpoints& ep, const std::string& refreshToken);
// Reads a token endpoint's JSON answer.
TQmaTokenReply ParseTokenReply(const std::string& body, long httpStatus);

// The note a new token's name carries: the day it was issued and the day it expires.
std::string QmaTokenNote(TQmaMode Mode, std::int64_t issuedAt, std::int64_t expiresAt);

// The loopback listener of one authorization.
class TQmaCallbackListener {
public:
    enum class TOutcome { Code, Denied, Cancelled, TimedOut };
    struct TResult {
        TOutcome Outcome = TOutcome::Cancelled;
        std::string Code;
        std::string Error;
    };

    TQmaCallbackListener();
    ~TQmaCallbackListener();
    TQmaCallbackListener(const TQmaCallbackListener&) = delete;
    TQmaCallbackListener& operator=(const TQmaCallbackListener&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and starts serving; false with a reason.
    bool Start(int port, const std::string& expectedState, std::string& error);
    int Port() const { return port_; }
    // Blocks until a matching callback, Cancel, or the time-out.
    TResult Wait(std::chrono::milliseconds timeout);
    void Cancel();
    void Stop();
    // Requests answered but not taken (stray paths, wrong state): for the log and tests.
    int Ignored() const { return ignored_.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::atomic<int> ignored_{0};
};

struct TQmaAddTokenResult {
    bool Ok = false;
    std::string TokenName;  // the stored name
    std::string Error;      // what went wrong, for the log and the user
    bool Cancelled = false;
};

// The whole "add a token" job: Start opens the listener and gives the address the window
// opens in the browser; a worker waits for the callback, exchanges the code and stores the
// token, then calls OnDone on its own thread (the window posts it to the main thread).
class TQmaAddTokenFlow {
public:
    TQmaAddTokenFlow(TQmaMode Mode, TAnalyticsServices services, TBase& base);
    ~TQmaAddTokenFlow();
    TQmaAddTokenFlow(const TQmaAddTokenFlow&) = delete;
    TQmaAddTokenFlow& operator=(const TQmaAddTokenFlow&) = delete;

    std::function<void(const TQmaAddTokenResult&)> OnDone;
    // Lines for the log; they never hold a token or a code.
    std::function<void(const std::string&)> OnLog;
    std::chrono::milliseconds Timeout{std::chrono::minutes(10)};

    // Empty (and the reason in error) when the listener could not start or the client is not set up.
    std::string Start(std::string& error);
    void Cancel();
    int ListenerPort() const { return listener_.Port(); }

private:
    void Run();
    void Log(const std::string& line) {
        if (OnLog) OnLog(line);
    }

    TQmaMode mode_;
    TAnalyticsServices services_;
    TBase& base_;
    TQmaOAuthEndpoints endpoints_;
    TPkcePair pkce_;
    TQmaCallbackListener listener_;
    std::thread worker_;
};

// Connects a stored token: makes it the service's current token, reads the account's sites
// into the service's host list and sets the connection state. An expired token with a refresh
// token is refreshed first (and stored). False with the reason on failure.
bool ConnectQmaToken(TQmaMode Mode, const std::string& TokenName, const TAnalyticsServices& services,
                     TBase& base, std::string& error, std::int64_t now = 0);

}  // namespace kes
