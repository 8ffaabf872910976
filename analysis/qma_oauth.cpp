/*
 * Obtains OAuth tokens for the analytics services, renews them and uses them to connect an
 * account. TQmaAddTokenFlow::Start builds the endpoints, PKCE pair and state, opens the loopback
 * listener and returns the address for the browser; its worker then waits in Run, exchanges the
 * code and stores the token. The HTTP handler and the worker meet in the listener's Impl, where
 * the first result recorded under the lock is final. ConnectQmaToken works later from the stored
 * row, refreshing it when it is near expiry before reading the account's sites.
 */
#include "analysis/qma_oauth.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "analysis/qma_tokens.h"
#include "foundation/base.h"
#include "foundation/base64.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/url_functions.h"

namespace kes {

using nlohmann::json;

TQmaOAuthEndpoints QmaOAuthEndpoints(TQmaMode Mode, const TAnalyticsServices& s) {
    TQmaOAuthEndpoints ep;
    ep.RedirectURI = "http://127.0.0.1:" + std::to_string(s.CallbackPort) + "/Callback";
    // Must come before the Clients lookup, since Mode is used there as an index. The caller gets
    // an empty ClientID, which TQmaAddTokenFlow::Start treats as not set up.
    if (!IsQmaService(Mode)) return ep;
    ep.ClientID = s.Clients[Mode].ClientID;
    ep.ClientSecret = s.Clients[Mode].ClientSecret;
    if (Mode == qmaGGLSearchConsole) {
        ep.AuthorizeURL = RemoveTrailingSlash(s.GoogleOAuthURL) + "/o/oauth2/v2/auth";
        ep.TokenURL = RemoveTrailingSlash(s.GoogleTokenURL) + "/token";
        ep.Scope = s.GoogleScope;
    } else {
        ep.AuthorizeURL = RemoveTrailingSlash(s.YandexOAuthURL) + "/authorize";
        ep.TokenURL = RemoveTrailingSlash(s.YandexOAuthURL) + "/token";
    }
    return ep;
}

// The length counts random bytes, not characters: Base64 turns each 3 bytes into 4 characters, so
// 24 bytes give a state of 32. It throws when the generator fails rather than return predictable
// text.
std::string RandomURLSafeText(std::size_t bytes) {
    std::string buf(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(buf.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("No random numbers from the system");
    return Base64URLEncode(buf);
}

std::string PkceChallenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // S256 hashes the verifier's characters as they are sent, not the random bytes they encode.
    // The service repeats this over the code_verifier of the exchange, so both sides must use the
    // same text.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return Base64URLEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

TPkcePair MakePkcePair() {
    TPkcePair p;
    p.Verifier = RandomURLSafeText(48);  // 64 characters, within the allowed 43..128
    p.Challenge = PkceChallenge(p.Verifier);
    return p;
}

std::string BuildAuthorizationURL(const TQmaOAuthEndpoints& ep, const std::string& state,
                                  const std::string& challenge) {
    // An endpoint that already has a query is extended: ".../authorize" continues with
    // "?response_type=code", ".../authorize?x=1" with "&response_type=code".
    std::string url = ep.AuthorizeURL + (ep.AuthorizeURL.find('?') == std::string::npos ? "?" : "&");
    url += "response_type=code&client_id=" + URLEncodeAnsi(ep.ClientID);
    url += "&redirect_uri=" + URLEncodeAnsi(ep.RedirectURI);
    // QmaOAuthEndpoints sets a scope just for Search Console; for the other services the parameter
    // is left out instead of being sent empty.
    if (!ep.Scope.empty()) url += "&scope=" + URLEncodeAnsi(ep.Scope);
    url += "&state=" + URLEncodeAnsi(state);
    url += "&code_challenge=" + URLEncodeAnsi(challenge) + "&code_challenge_method=S256";
    return url;
}

// Ok is set only when a non-empty access token was read; the other ways out leave a text in Error.
// Callers can therefore test Ok alone.
TQmaTokenReply ParseTokenReply(const std::string& body, long httpStatus) {
    TQmaTokenReply r;
    // With exceptions turned off, malformed JSON comes back as a discarded value, so an HTML error
    // page ends in the message below and not in a throw.
    json js = json::parse(body, nullptr, false);
    if (js.is_discarded() || !js.is_object()) {
        r.Error = "The token service answered " + std::to_string(httpStatus) + " without JSON";
        return r;
    }
    // A missing key and a value that is not a string both read as empty, which avoids the type
    // error get would throw.
    auto text = [&](const char* key) {
        auto it = js.find(key);
        return it != js.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // An "error" key counts as failure even with status 200, and a status from 400 up counts even
    // without the key. The text is taken from the description, then the error code, then the raw
    // JSON of an error that is not a string, and last the status number.
    if (js.contains("error") || httpStatus >= 400) {
        std::string e = text("error_description");
        if (e.empty()) e = text("error");
        if (e.empty() && js.contains("error")) e = js["error"].dump();
        r.Error = e.empty() ? "The token service answered " + std::to_string(httpStatus) : e;
        return r;
    }
    r.AccessToken = text("access_token");
    r.RefreshToken = text("refresh_token");
    // The lifetime is accepted as 3600 or as "3600". Text without a leading number gives 0, which
    // the callers take as an unknown expiry.
    if (auto it = js.find("expires_in"); it != js.end()) {
        if (it->is_number())
            r.ExpiresIn = it->get<std::int64_t>();
        else if (it->is_string())
            r.ExpiresIn = std::atoll(it->get<std::string>().c_str());
    }
    r.Ok = !r.AccessToken.empty();
    if (!r.Ok) r.Error = "The token service sent no access token";
    return r;
}

namespace {
// Shared by the code exchange and the refresh: the caller passes the grant's own fields already
// encoded, and the client's credentials are appended here. Transfer exceptions become a reply with
// Ok false, so the worker thread need not catch them.
TQmaTokenReply PostTokenRequest(const TQmaOAuthEndpoints& ep, std::string form) {
    // Tested before anything is sent, so a refused address receives neither the code or refresh
    // token nor the client secret.
    if (!IsSafeServiceURL(ep.TokenURL)) return {false, {}, {}, 0, "The token service address must use https"};
    form += "&client_id=" + URLEncodeAnsi(ep.ClientID);
    // A client registered without a secret must not send an empty one; its exchange is then tied
    // to the PKCE verifier alone.
    if (!ep.ClientSecret.empty()) form += "&client_secret=" + URLEncodeAnsi(ep.ClientSecret);
    try {
        const std::vector<std::string> headers = {"Content-Type: application/x-www-form-urlencoded",
                                                  "Accept: application/json"};
        TCURLHTTP http(&headers, cookNone);
        // Through the user's proxy, as the analytics calls that use the token.
        const auto proxy = ApplyRandomProxy(http);
        http.POST(ep.TokenURL, form);
        return ParseTokenReply(http.Content(), http.GetResponseCode());
    } catch (const std::exception& e) {
        return {false, {}, {}, 0, e.what()};
    }
}
}  // namespace

// OAuth requires redirect_uri to equal the one in the authorization request, port included, so ep
// must be the same endpoints that BuildAuthorizationURL was given. The verifier must be the one
// whose challenge went into that address.
TQmaTokenReply ExchangeAuthorizationCode(const TQmaOAuthEndpoints& ep, const std::string& code,
                                         const std::string& verifier) {
    return PostTokenRequest(ep, "grant_type=authorization_code&code=" + URLEncodeAnsi(code) +
                                    "&redirect_uri=" + URLEncodeAnsi(ep.RedirectURI) +
                                    "&code_verifier=" + URLEncodeAnsi(verifier));
}

TQmaTokenReply RefreshAccessToken(const TQmaOAuthEndpoints& ep, const std::string& refreshToken) {
    return PostTokenRequest(ep, "grant_type=refresh_token&refresh_token=" + URLEncodeAnsi(refreshToken));
}

// Search Console notes carry the time as well, because a token that lives 3600 seconds would
// otherwise show the same day twice: "2024-05-01 10:00 - 2024-05-01 11:00". Times are in the local
// zone.
std::string QmaTokenNote(TQmaMode Mode, std::int64_t issuedAt, std::int64_t expiresAt) {
    const char* fmt = Mode == qmaGGLSearchConsole ? "%Y-%m-%d %H:%M" : "%Y-%m-%d";
    auto format = [&](std::int64_t t) {
        std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, fmt, &tm);
        return std::string(buf);
    };
    return format(issuedAt) + " - " + format(expiresAt);
}

// ---------------------------------------------------------------- listener

namespace {
const char* const kPageTaken =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kestrova</title></head><body>"
    "<p>Kestrova received the authorization. You can close this window and return to the program.</p>"
    "</body></html>";
const char* const kPageDenied =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kestrova</title></head><body>"
    "<p>The authorization was not granted. You can close this window.</p></body></html>";
const char* const kPageUnexpected =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kestrova</title></head><body>"
    "<p>This request does not belong to the authorization Kestrova is waiting for.</p></body></html>";
}  // namespace

// State shared between the server's threads and the waiting one. The lock guards done and result;
// expectedState is written before the server thread starts and only read afterwards, so it needs
// no lock.
struct TQmaCallbackListener::Impl {
    httplib::Server server;
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    TResult result;
    std::string expectedState;

    // The first outcome wins: once done is set, a repeated callback or a late Cancel leaves the
    // result as it is.
    void Finish(TResult r) {
        std::lock_guard g(lock);
        if (done) return;
        result = std::move(r);
        done = true;
        changed.notify_all();
    }
};

TQmaCallbackListener::TQmaCallbackListener() : impl_(std::make_unique<Impl>()) {}

TQmaCallbackListener::~TQmaCallbackListener() {
    Stop();
}

// Binding happens on the caller's thread, so a port in use is reported here; only the serving loop
// moves to the new thread. The handlers are registered before it starts.
bool TQmaCallbackListener::Start(int port, const std::string& expectedState, std::string& error) {
    Impl& im = *impl_;
    im.expectedState = expectedState;
    im.server.Get("/Callback", [this](const httplib::Request& req, httplib::Response& res) {
        Impl& im = *impl_;
        const std::string state = req.has_param("state") ? req.get_param_value("state") : std::string();
        // The state is checked before the error and code parameters, so neither a forged denial
        // nor a forged code can end the wait. An absent state is refused like a wrong one.
        if (state.empty() || state != im.expectedState) {
            ++ignored_;
            res.status = 400;
            res.set_content(kPageUnexpected, "text/html; charset=utf-8");
            return;
        }
        if (req.has_param("error")) {
            res.set_content(kPageDenied, "text/html; charset=utf-8");
            im.Finish({TOutcome::Denied, {}, req.get_param_value("error")});
            return;
        }
        const std::string code = req.has_param("code") ? req.get_param_value("code") : std::string();
        // The state matched but there is no code to exchange, so the request is counted as ignored
        // and the listener goes on waiting.
        if (code.empty()) {
            ++ignored_;
            res.status = 400;
            res.set_content(kPageUnexpected, "text/html; charset=utf-8");
            return;
        }
        res.set_content(kPageTaken, "text/html; charset=utf-8");
        im.Finish({TOutcome::Code, code, {}});
    });
    im.server.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
        // The error handler also sees the 400 replies set above, which are already counted;
        // testing for 404 keeps them from being counted twice.
        if (res.status == 404) ++ignored_;
    });
    if (port == 0) {
        // The system picks the port, and port_ is where the caller learns it; the redirect address
        // has to be built from that value.
        port_ = im.server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            error = "Cannot listen on 127.0.0.1";
            return false;
        }
    } else {
        if (!im.server.bind_to_port("127.0.0.1", port)) {
            error = "Cannot listen on 127.0.0.1:" + std::to_string(port) + " (is it in use?)";
            return false;
        }
        port_ = port;
    }
    // listen_after_bind blocks until stop(), hence the separate thread. The captured reference
    // stays valid because Impl is on the heap and the destructor joins the thread before freeing
    // it.
    im.thread = std::thread([&im] { im.server.listen_after_bind(); });
    // A stop() that comes before the server runs is lost and the listener would never end:
    // return only once it is serving.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!im.server.is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

TQmaCallbackListener::TResult TQmaCallbackListener::Wait(std::chrono::milliseconds timeout) {
    Impl& im = *impl_;
    std::unique_lock g(im.lock);
    // The predicate is tested before sleeping, so a callback or Cancel that came before Wait is
    // not missed, and spurious wake-ups do not end the wait.
    if (!im.changed.wait_for(g, timeout, [&] { return im.done; })) {
        // Recorded under the same lock with done set, so a callback arriving after the time-out
        // can no longer change the outcome.
        im.result = {TOutcome::TimedOut, {}, "No answer from the browser in time"};
        im.done = true;
    }
    return im.result;
}

// Only wakes Wait; the server keeps answering until Stop.
void TQmaCallbackListener::Cancel() {
    impl_->Finish({TOutcome::Cancelled, {}, {}});
}

// May be called repeatedly: after the first join the thread is no longer joinable. The flow's
// destructor calls it, and the listener's own destructor calls it again.
void TQmaCallbackListener::Stop() {
    if (!impl_) return;
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// ---------------------------------------------------------------- the add-token job

TQmaAddTokenFlow::TQmaAddTokenFlow(TQmaMode Mode, TAnalyticsServices services, TBase& base)
    : mode_(Mode), services_(std::move(services)), base_(base) {}

// The order matters: Cancel releases a worker blocked in Wait, which could otherwise hold the join
// for the whole Timeout. A worker that already has its code finishes the exchange and OnDone
// first, so this can block for that long.
TQmaAddTokenFlow::~TQmaAddTokenFlow() {
    listener_.Cancel();
    if (worker_.joinable()) worker_.join();
    listener_.Stop();
}

// The settings are checked before the port is opened, so a failure there leaves nothing running.
// endpoints_ and pkce_ are complete before the worker starts, and it reads them without a lock.
std::string TQmaAddTokenFlow::Start(std::string& error) {
    error.clear();
    if (!IsQmaService(mode_)) {
        error = "This service has no accounts to connect";
        return {};
    }
    endpoints_ = QmaOAuthEndpoints(mode_, services_);
    if (endpoints_.ClientID.empty()) {
        error = "No OAuth client id is set for this service in the settings";
        return {};
    }
    if (!IsSafeServiceURL(endpoints_.AuthorizeURL) || !IsSafeServiceURL(endpoints_.TokenURL)) {
        error = "The OAuth service addresses must use https";
        return {};
    }
    std::string state;
    try {
        pkce_ = MakePkcePair();
        state = RandomURLSafeText(24);
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
    if (!listener_.Start(services_.CallbackPort, state, error)) return {};
    // Replaces the address made from the configured port: with CallbackPort 0 only the listener
    // knows the real one. It must be set before the URL is built, and the exchange sends the same
    // value.
    endpoints_.RedirectURI = "http://127.0.0.1:" + std::to_string(listener_.Port()) + "/Callback";
    std::string url = BuildAuthorizationURL(endpoints_, state, pkce_.Challenge);
    // Logs the bare endpoint, not url, which carries the state and the challenge.
    Log("Auth URL: " + endpoints_.AuthorizeURL);
    worker_ = std::thread([this] { Run(); });
    return url;
}

void TQmaAddTokenFlow::Cancel() {
    listener_.Cancel();
}

// Runs on the worker thread. Each outcome fills the result and falls through to the single OnDone
// call. The callback must not destroy the flow directly, because the destructor joins this very
// thread.
void TQmaAddTokenFlow::Run() {
    TQmaAddTokenResult result;
    auto r = listener_.Wait(Timeout);
    switch (r.Outcome) {
        case TQmaCallbackListener::TOutcome::Cancelled:
            result.Cancelled = true;
            break;
        case TQmaCallbackListener::TOutcome::TimedOut:
            result.Error = r.Error;
            break;
        case TQmaCallbackListener::TOutcome::Denied:
            result.Error = "Access was not granted: " + r.Error;
            break;
        case TQmaCallbackListener::TOutcome::Code: {
            Log("Code received");
            // Taken before the request, so the time spent on the exchange makes the computed
            // expiry slightly early, never late.
            const std::int64_t issued = static_cast<std::int64_t>(std::time(nullptr));
            TQmaTokenReply reply = ExchangeAuthorizationCode(endpoints_, r.Code, pkce_.Verifier);
            if (!reply.Ok) {
                result.Error = "Token exchange failed: " + reply.Error;
                break;
            }
            // Issued at 1000 with a lifetime of 3600 gives 4600. Without a positive lifetime the
            // expiry is stored as 0, meaning unknown, and the name gets no note.
            const std::int64_t expires = reply.ExpiresIn > 0 ? issued + reply.ExpiresIn : 0;
            const std::string note = expires ? QmaTokenNote(mode_, issued, expires) : std::string();
            result.TokenName =
                AddQmaToken(mode_, reply.AccessToken, note, base_, reply.RefreshToken, expires);
            if (result.TokenName.empty()) {
                result.Error = "Error adding Token to DB";
                break;
            }
            result.Ok = true;
            Log("Token stored as " + result.TokenName);
            break;
        }
    }
    if (OnDone) OnDone(result);
}

// ---------------------------------------------------------------- connecting a stored token

bool ConnectQmaToken(TQmaMode Mode, const std::string& TokenName, const TAnalyticsServices& services,
                     TBase& base, std::string& error, std::int64_t now) {
    // Failures up to the token lookup return without touching the service's current token, hosts
    // or connection state; from SetQmaToken on, all of these are replaced. A mode that is no
    // analytics service returns false with an empty error.
    error.clear();
    if (!IsQmaService(Mode)) return false;
    if (now == 0) now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string apiURL = Mode == qmaYNDWebmaster ? services.WebmasterAPIURL
                               : Mode == qmaYNDMetrika ? services.MetrikaAPIURL
                                                       : services.GoogleAPIURL;
    if (!IsSafeServiceURL(apiURL)) {
        error = "The service address must use https";
        return false;
    }
    TQmaStoredToken stored = GetQmaStoredToken(TokenName, base);
    if (stored.Token.empty()) {
        error = "Token data empty or not found";
        return false;
    }
    // Refresh a token that has expired (or will within a minute) when the service gave a
    // refresh token; otherwise try it as it is and let the service say.
    if (stored.ExpiresAt != 0 && stored.ExpiresAt <= now + 60 && !stored.RefreshToken.empty()) {
        // With now at 1000, an ExpiresAt of 1060 is refreshed and 1061 is not. When the refresh
        // fails the old token is still tried, and the service's answer decides.
        TQmaTokenReply reply = RefreshAccessToken(QmaOAuthEndpoints(Mode, services), stored.RefreshToken);
        if (reply.Ok) {
            stored.Token = reply.AccessToken;
            stored.ExpiresAt = reply.ExpiresIn > 0 ? now + reply.ExpiresIn : 0;
            // An empty RefreshToken in the reply is passed on as it is; UpdateQmaToken then keeps
            // the stored one.
            UpdateQmaToken(TokenName, reply.AccessToken, reply.RefreshToken, stored.ExpiresAt, base);
        }
    }
    SetQmaToken(Mode, stored.Token);
    TQmaHosts hosts;
    std::string reqError, body;
    bool ok = false;
    // The parser's verdict on the body decides success, not reqError, which is held back as a
    // second source for the message.
    switch (Mode) {
        case qmaYNDWebmaster:
            body = QmaRequest(Mode, 0, stored.Token, RemoveTrailingSlash(apiURL) + "/v4/user/", "hosts",
                              reqError);
            ok = ParseYWMHosts(body, hosts, error);
            break;
        case qmaYNDMetrika:
            body = QmaRequest(Mode, 0, stored.Token, RemoveTrailingSlash(apiURL) + "/management/v1/counters",
                              "", reqError);
            ok = ParseYMCounters(body, hosts, error);
            break;
        case qmaGGLSearchConsole:
            body = QmaRequest(Mode, 0, stored.Token, RemoveTrailingSlash(apiURL) + "/webmasters/v3/sites", "",
                              reqError);
            ok = ParseGSCSites(body, hosts, error);
            break;
        default:
            break;
    }
    // Done on failure too, so the previously connected account's sites do not stay listed under
    // the new token.
    SetQmaHosts(Mode, std::move(hosts));
    if (ok) {
        SetQmaTokenName(Mode, TokenName);
        SetQmaConnected(Mode, 1);
        return true;
    }
    // The parser's reason takes precedence; the request's own error is used only when the parser
    // gave none.
    if (error.empty()) error = reqError;
    SetQmaConnected(Mode, 2);
    return false;
}

}  // namespace kes
