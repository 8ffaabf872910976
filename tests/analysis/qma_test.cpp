// Web analytics: markers, periods, site-list readers, the token store, requests and the OAuth
// flow against loopback fakes of the services.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "../foundation/db_fixture.h"
#include "analysis/qma_data.h"
#include "analysis/qma_oauth.h"
#include "analysis/qma_tokens.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/proxy.h"
#include "foundation/url_functions.h"
#include "support/fixture_server.h"
#include "support/maker_service_fake.h"

namespace kes::test {
namespace {

using namespace std::chrono;

// Each case gives start and end limits, where 0 leaves that side open. An empty start marker
// matches at the beginning, so "" and "c" in "abc" give "ab", and an empty end marker runs to the
// end of the text. A missing marker gives an empty string.
TEST(QmaText, BetweenMarkers) {
    struct Case {
        const char *src, *start, *end;
        bool ignoreCase;
        int startPos, endPos;
        const char* want;
    } cases[] = {
        {"a[Key]b", "[", "]", false, 0, 0, "Key"},
        {"xx<B>Text</b>yy", "<b>", "</B>", true, 0, 0, "Text"},  // case of the source kept
        {"xx<B>Text</b>yy", "<b>", "</B>", false, 0, 0, ""},
        {"abcdefghij", "a", "j", false, 0, 5, "bcd"},  // EndPos 5: the result ends at position 4
        {"abc", "", "c", false, 0, 0, "ab"},
        {"abc", "b", "", false, 0, 0, "c"},
        {"abc", "x", "c", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // The two positions are passed by reference and changed by the call, so each case works on
        // its own copies.
        int s = c.startPos, e = c.endPos;
        EXPECT_EQ(TextBetweenMarkersEx(c.src, c.start, c.end, c.ignoreCase, s, e), c.want) << c.src;
    }
    int s = 0, e = 0;
    EXPECT_EQ(TextBetweenMarkersEx("a[b]c[d]", "[", "]", false, s, e), "b");
    // Positions count from 1. In "a[b]c[d]" the opening bracket found is character 2, and 5 is the
    // character just after the closing bracket at 4.
    EXPECT_EQ(s, 2);
    EXPECT_EQ(e, 5);
    // The next search starts where the last one ended.
    int next = e, none = 0;
    EXPECT_EQ(TextBetweenMarkersEx("a[b]c[d]", "[", "]", false, next, none), "d");
}

// Builds a moment from calendar fields by way of sys_days, which knows no local time zone, so the
// expected dates do not shift with the machine's settings.
TDates::Moment At(int y, unsigned m, unsigned d, int hh = 0, int mm = 0) {
    return TDates::Moment{sys_days{year{y} / month{m} / day{d}}} + hours{hh} + minutes{mm};
}

// The current moment is passed in, so the expected dates are constants. Code 20 goes from 14 to 7
// days before 15 March, and code 21 from 60 to 30 days before it, crossing the end of February.
TEST(QmaDates, RangesOnAFixedDay) {
    TDates d;
    d.SetRange(20, At(2023, 3, 15, 10, 30));
    EXPECT_EQ(d.DateFromAsYYYYMMDD(), "2023-03-01");
    EXPECT_EQ(d.DateToAsYYYYMMDD(), "2023-03-08");
    d.SetRange(21, At(2023, 3, 15, 10, 30));
    EXPECT_EQ(d.DateFromAsYYYYMMDD(), "2023-01-14");
    EXPECT_EQ(d.DateToAsYYYYMMDD(), "2023-02-13");
    d.SetRange(7, At(2024, 6, 1));  // unknown: only the code changes
    EXPECT_EQ(d.RangeCode, 7);
    // The dates are still those of code 21: an unknown code must not clear or move the range
    // already set.
    EXPECT_EQ(d.DateFromAsYYYYMMDD(), "2023-01-14");
    d.SetRange(1, At(2023, 3, 15, 10, 30));
    EXPECT_EQ(d.DateFromAsYYYYMMDD(), "2023-03-01");
    EXPECT_EQ(d.DateToAsYYYYMMDD(), "2023-03-15");
    d.SetRange(2, At(2023, 3, 15));
    EXPECT_EQ(d.DateFromAsYYYYMMDD(), "2023-01-01");
    std::string from, to;
    // The "year" here is 360 days back, not a calendar year. 31 December 2024 is day 366 of a leap
    // year, and 366 - 360 = 6 gives 6 January.
    TDates::GetLastYearRangeAsYYYYMMDD(At(2024, 12, 31), from, to);
    EXPECT_EQ(from, "2024-01-06");
    EXPECT_EQ(to, "2024-12-31");
}

// The readers return false only with a failed reply; a good reply whose sites are filtered out is
// still a success with an empty list. The error text comes from the service when the reply carries
// one, otherwise from the reader itself.
TEST(QmaReaders, SiteLists) {
    TQmaHosts h;
    std::string err;
    EXPECT_TRUE(ParseYWMHosts(
        R"({"hosts":[{"verified":false,"unicode_host_url":"https://a.ru","host_id":"x"}]})", h, err));
    // The one host is unverified, so it is left out although parsing succeeded.
    EXPECT_EQ(h.Count(), 0u);
    EXPECT_TRUE(ParseYWMHosts(
        R"({"hosts":[{"verified":true,"unicode_host_url":" https://пример.рф ","host_id":" https:xn--e1afmkfd.xn--p1ai:443 "}]})",
        h, err));
    ASSERT_EQ(h.Count(), 1u);
    // Both fields had spaces around them in the reply; they are trimmed before they are stored.
    EXPECT_EQ(h.Items()[0].Host, "https://пример.рф");
    EXPECT_EQ(h.Items()[0].ID, "https:xn--e1afmkfd.xn--p1ai:443");

    TQmaHosts m;
    EXPECT_TRUE(ParseYMCounters(
        R"({"counters":[{"status":"Deleted","site":"a.ru","id":1},{"status":"Active","site":"b.ru","id":42}]})",
        m, err));
    ASSERT_EQ(m.Count(), 1u);
    // The deleted counter is skipped, and the numeric id 42 of the active one is kept as text, the
    // form the other services' ids have.
    EXPECT_EQ(m.Items()[0].ID, "42");
    EXPECT_FALSE(ParseYMCounters(R"({"counters":null})", m, err));
    EXPECT_EQ(err, "Unexpected JSON Structure");
    EXPECT_FALSE(ParseYMCounters(R"({"errors":[{"message":"Invalid oauth_token"}]})", m, err));
    EXPECT_EQ(err, "Invalid oauth_token");
    EXPECT_FALSE(ParseYMCounters("not json", m, err));
    EXPECT_EQ(err, "JSON is null");
    EXPECT_FALSE(ParseYMCounters("", m, err));
    // An empty reply fails with an empty error text, so a caller has to look at the return value
    // and not at err to know that reading failed.
    EXPECT_EQ(err, "");
    EXPECT_FALSE(ParseYMCounters(R"({"other":[]})", m, err));  // no array: an error, not a crash
    EXPECT_NE(err.find("counters"), std::string::npos);

    TQmaHosts g;
    EXPECT_TRUE(ParseGSCSites(
        R"({"siteEntry":[{"siteUrl":"sc-domain:xn--e1afmkfd.xn--p1ai"},{"siteUrl":"https://www.site.test/"}]})",
        g, err));
    ASSERT_EQ(g.Count(), 2u);
    // The "sc-domain:" prefix is removed and the Punycode name turned into readable letters, while
    // the address-style entry below stays as it was, closing slash included.
    EXPECT_EQ(g.Items()[0].Host, "пример.рф");
    EXPECT_EQ(g.Items()[1].Host, "https://www.site.test/");
    TQmaHostRec found;
    // The stored entry ends with a slash and the one asked for does not; the lookup must treat
    // them as the same site.
    EXPECT_TRUE(g.FindHostGGLSC("https://www.site.test", found));
    EXPECT_FALSE(
        ParseGSCSites(R"({"error":{"code":401,"message":"Request had invalid credentials"}})", g, err));
    EXPECT_EQ(err, "Request had invalid credentials");
}

// A service without a name prefix cannot hold a token: setting one is silently ignored. For a
// service that can, setting the token alone does not count as connected, so the state stays 0. The
// state outlives a single test, hence the reset at both ends.
TEST(QmaState, ServiceThreeHasNothing) {
    ResetQmaState();
    EXPECT_EQ(GetQmaTokenPrefix(qmaGGLAnalytics), "");
    SetQmaToken(qmaGGLAnalytics, "t");
    EXPECT_EQ(GetQmaToken(qmaGGLAnalytics), "");
    SetQmaToken(qmaYNDMetrika, "m");
    EXPECT_EQ(GetQmaToken(qmaYNDMetrika), "m");
    EXPECT_EQ(IsQmaConnected(qmaYNDMetrika), 0);
    ResetQmaState();
}

class QmaTokensTest : public DbTest {};

// Default names are the service's prefix plus a number, with an optional note in brackets.
// Numbering is separate for each service, so the first Metrika token is 1 although three Webmaster
// tokens exist.
TEST_F(QmaTokensTest, NamesNumbersAndPrefixes) {
    EXPECT_EQ(AddQmaToken(qmaYNDWebmaster, "t1", "", db), "YWM_Token_1");
    EXPECT_EQ(AddQmaToken(qmaYNDWebmaster, "t2", "", db), "YWM_Token_2");
    EXPECT_EQ(AddQmaToken(qmaYNDWebmaster, "t3", "work", db), "YWM_Token_3 (work)");
    EXPECT_EQ(AddQmaToken(qmaYNDMetrika, "m1", "", db), "YM_Token_1");
    // Deleting an older token never lets a new one take a name still in use.
    EXPECT_TRUE(DeleteQmaToken("YWM_Token_1", db));
    // Tokens 2 and 3 are left at this point. Counting them and adding one would give 3, which is
    // taken, and filling the gap would give 1; the expected number is 4.
    EXPECT_EQ(AddQmaToken(qmaYNDWebmaster, "t4", "", db), "YWM_Token_4");
    EXPECT_EQ(LoadQmaTokenNames(qmaYNDMetrika, db), std::vector<std::string>{"YM_Token_1"});
    EXPECT_EQ(CountQmaTokens(qmaYNDWebmaster, db), 3);
    EXPECT_EQ(LoadQmaTokenNames(qmaGGLAnalytics, db).size(), 4u);  // no prefix: every token
    // Without a prefix no name can be formed, and the empty result tells the caller so.
    EXPECT_EQ(AddQmaToken(qmaGGLAnalytics, "x", "", db), "");
    // Names are plain values: quotes and LIKE wildcards are nothing special.
    const std::string odd = QmaRenamedTokenName(qmaYNDMetrika, "  shop \"x\" 50%_off ");
    // Outer spaces are trimmed, inner ones and the punctuation are kept, and the prefix is put in
    // front so that the token still belongs to its service.
    EXPECT_EQ(odd, "YM_Token_shop \"x\" 50%_off");
    EXPECT_TRUE(RenameQmaToken("YM_Token_1", odd, db));
    EXPECT_EQ(GetQmaTokenByName(odd, db), "m1");
    EXPECT_EQ(GetQmaTokenByName("YM_Token_1", db), "");
    // The rename took the only numbered Metrika name away, so numbering for this service starts
    // again at 1.
    EXPECT_EQ(AddQmaToken(qmaYNDMetrika, "m2", "", db), "YM_Token_1");
    // The prefix is added even when the text already begins with it, so callers should pass just
    // the user's part of the name.
    EXPECT_EQ(QmaRenamedTokenName(qmaYNDMetrika, "YM_Token_1"), "YM_Token_YM_Token_1");
}

TEST_F(QmaTokensTest, OlderTableGetsRefreshColumns) {
    // Recreates the table without the refresh token and expiry columns. Adding a token has to
    // bring in those columns without losing the row that is already there.
    db.ExecSQLChecked("DROP TABLE qma_tokens");
    db.ExecSQLChecked(
        "CREATE TABLE qma_tokens (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE, name TEXT, token "
        "TEXT)");
    db.ExecSQLChecked("INSERT INTO qma_tokens (name, token) VALUES ('GSC_Token_1', 'old')");
    // The old row counts for numbering, so the new token becomes number 2.
    EXPECT_EQ(AddQmaToken(qmaGGLSearchConsole, "new", "", db, "refresh", 1234), "GSC_Token_2");
    auto t = GetQmaStoredToken("GSC_Token_2", db);
    EXPECT_EQ(t.RefreshToken, "refresh");
    EXPECT_EQ(t.ExpiresAt, 1234);
    EXPECT_EQ(GetQmaStoredToken("GSC_Token_1", db).Token, "old");
}

// ---------------------------------------------------------------- requests

TEST(QmaRequestTest, HeadersAndTwoStepWebmasterCall) {
    FixtureServer srv;
    // A Webmaster call first asks this address for the user id, then builds the real address from
    // it: "/v4/user/" plus 777 plus "/hosts". The second route answers only if the id from the
    // first reply was used.
    srv.route("/v4/user/", {200, "application/json", R"({"user_id": 777})"});
    srv.route("/v4/user/777/hosts", {200, "application/json", R"({"hosts":[]})"});
    srv.route("/v4/user/777/bad", {200, "application/json", R"({"error_message":"Host not found"})"});
    srv.route("/sites", {200, "application/json", R"({"siteEntry":[]})"});
    std::string err;
    EXPECT_EQ(QmaRequest(qmaYNDWebmaster, 0, "tok", srv.url("/v4/user/"), "hosts", err), R"({"hosts":[]})");
    EXPECT_EQ(err, "");
    EXPECT_EQ(srv.lastRequest("/v4/user/777/hosts")->header("Authorization"), "OAuth tok");
    // The reply has status 200 but carries error_message, so it must count as a failure: an empty
    // result, with the service's text in err.
    EXPECT_EQ(QmaRequest(qmaYNDWebmaster, 0, "tok", srv.url("/v4/user/"), "bad", err), "");
    EXPECT_EQ(err, "Host not found");
    // Search Console needs no user lookup: the address is called as given, with the Bearer scheme
    // where the Yandex call above used OAuth.
    EXPECT_EQ(QmaRequest(qmaGGLSearchConsole, 0, "g", srv.url("/sites"), "", err), R"({"siteEntry":[]})");
    auto req = srv.lastRequest("/sites");
    EXPECT_EQ(req->header("Authorization"), "Bearer g");
    EXPECT_EQ(req->header("Content-Type"), "application/json");
    EXPECT_EQ(QmaRequest(qmaGGLSearchConsole, 5, "g", srv.url("/sites"), "", err), "");
    // A closed port: an error text, never an exception.
    EXPECT_EQ(QmaRequest(qmaYNDMetrika, 0, "t", "http://127.0.0.1:1/x", "", err), "");
    EXPECT_FALSE(err.empty());
}

// ---------------------------------------------------------------- OAuth

// A fake OAuth service: /authorize sends the browser to the callback with a code; /token
// checks the code, redirect address, client id and PKCE verifier like a real service.
struct FakeOAuth {
    FixtureServer srv;
    // Shared between the two handlers: /authorize stores the challenge and the redirect address,
    // and /token compares against them. A code exchange can therefore succeed only after
    // /authorize has been visited.
    std::string challenge, redirect, lastGrant;
    // Counts refused calls too, as it goes up before the checks. The number is part of the access
    // token, so a test can tell from "access-1" that exactly one call was made.
    int tokenCalls = 0;
    std::string issuedRefresh = "refresh-1";
    FakeOAuth() {
        srv.handler("/authorize", [this](const FixtureRequest& r) {
            auto q = Params(r.query);
            challenge = q["code_challenge"];
            redirect = q["redirect_uri"];
            FixtureResponse res;
            res.status = 302;
            // The state is echoed unchanged, which is what lets the listener match the callback to
            // its own request. The code is a constant that /token expects back.
            res.headers = {{"Location", redirect + "?code=good-code&state=" + q["state"]}};
            return res;
        });
        srv.handler("/token", [this](const FixtureRequest& r) {
            ++tokenCalls;
            auto f = Params(r.body);
            lastGrant = f["grant_type"];
            FixtureResponse res;
            res.contentType = "application/json";
            bool ok = f["client_id"] == "client-1";
            // Any grant type other than authorization_code is checked as a refresh, which needs
            // the client id and the refresh token but no verifier.
            if (f["grant_type"] == "authorization_code")
                ok = ok && f["code"] == "good-code" && f["redirect_uri"] == redirect &&
                     PkceChallenge(f["code_verifier"]) == challenge;
            else
                ok = ok && f["refresh_token"] == issuedRefresh;
            if (!ok) {
                // The refusal carries both a short error code and a description; the tests expect
                // the description to reach the user.
                res.status = 400;
                res.body = R"({"error":"invalid_grant","error_description":"Code is wrong"})";
                return res;
            }
            res.body = R"({"access_token":"access-)" + std::to_string(tokenCalls) + R"(","refresh_token":")" +
                       issuedRefresh + R"(","expires_in":3600})";
            return res;
        });
        srv.route(
            "/management/v1/counters",
            {200, "application/json", R"({"counters":[{"status":"Active","site":"site.test","id":5}]})"});
    }
    static std::map<std::string, std::string> Params(const std::string& text) {
        std::map<std::string, std::string> m;
        // emplace keeps the first value when a parameter is repeated.
        for (auto& [k, v] : ParseFormBody(text)) m.emplace(k, v);
        return m;
    }
    // Points both the sign-in and the API address at the same loopback server and gives a client
    // id to Metrika alone.
    TAnalyticsServices Services() const {
        TAnalyticsServices s;
        s.YandexOAuthURL = srv.url("");
        s.MetrikaAPIURL = srv.url("");
        s.Clients[qmaYNDMetrika].ClientID = "client-1";
        s.CallbackPort = 0;  // any free port
        return s;
    }
};

// With a proxy set, the token exchange and the analytics calls go through it like every other
// outside request, and nothing reaches the service on its own.
TEST(QmaProxyTest, TokenExchangeAndAnalyticsCallsGoThroughTheProxy) {
    FakeOAuth fake;
    fake.srv.route("/sites", {200, "application/json", R"({"siteEntry":[]})"});
    // The stub forwards to the fake's port and records request lines, so one request can be seen
    // from both sides.
    test::ForwardProxyStub proxy(fake.srv.port());
    AppConfig().UseProxy = true;
    AppConfig().ProxyList.Clear();
    TProxy& via = AppConfig().ProxyList.Add();
    via.SetHost("127.0.0.1");
    via.SetPort(proxy.port());
    via.SetProxyType(kProxyTypeHTTP);
    // The settings are edited first and then published, before the first request is made; the
    // clean-up at the end follows the same order.
    PublishConfigSnapshot();
    auto sawPath = [&](const std::string& path) {
        for (const auto& s : proxy.seen())
            if (s.requestLine.find(path) != std::string::npos) return true;
        return false;
    };
    const auto token =
        ExchangeAuthorizationCode(QmaOAuthEndpoints(qmaYNDMetrika, fake.Services()), "wrong", "v");
    // The code is wrong on purpose. The service's own refusal text shows that the request reached
    // it and that the reply came back.
    EXPECT_EQ(token.Error, "Code is wrong");
    EXPECT_TRUE(sawPath("/token"));
    std::string err;
    EXPECT_EQ(QmaRequest(qmaGGLSearchConsole, 0, "g", fake.srv.url("/sites"), "", err),
              R"({"siteEntry":[]})");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(sawPath("/sites"));
    // A request that went around the proxy would raise the server's count but not the proxy's, so
    // equal counts rule it out.
    EXPECT_EQ(static_cast<int>(proxy.seen().size()), fake.srv.totalHits());
    // The configuration is shared by the whole process. The checks above are EXPECTs, which do not
    // end the test, so a failed one still gets here.
    AppConfig().UseProxy = false;
    AppConfig().ProxyList.Clear();
    PublishConfigSnapshot();
}

// Plays the browser with a new cookie-less client for each call. Redirects are not followed, so
// the caller sees the 302 itself and can read where it points.
std::string Fetch(const std::string& url, long* status = nullptr, std::string* location = nullptr) {
    TCURLHTTP http(nullptr, cookNone);
    http.HTTPGet(url);
    if (status) *status = http.GetResponseCode();
    if (location) *location = http.ReceivedHeader("Location");
    return http.Content();
}

// Connecting leaves the token, its name and the site list in process-wide state, so it is cleared
// before and after each test.
class QmaOAuthTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ResetQmaState();
    }
    void TearDown() override { ResetQmaState(); }
};

TEST_F(QmaOAuthTest, AddTokenKeepsListeningUntilTheRightCallback) {
    FakeOAuth fake;
    TQmaAddTokenFlow flow(qmaYNDMetrika, fake.Services(), db);
    std::mutex m;
    std::condition_variable cv;
    std::optional<TQmaAddTokenResult> done;
    std::vector<std::string> log;
    // Called from the flow's worker thread while the test thread reads the result, hence the lock
    // around it.
    flow.OnDone = [&](const TQmaAddTokenResult& r) {
        std::lock_guard g(m);
        done = r;
        cv.notify_all();
    };
    flow.OnLog = [&](const std::string& l) {
        std::lock_guard g(m);
        log.push_back(l);
    };
    std::string error;
    const std::string authURL = flow.Start(error);
    ASSERT_FALSE(authURL.empty()) << error;
    EXPECT_NE(authURL.find("code_challenge_method=S256"), std::string::npos);
    EXPECT_NE(authURL.find("state="), std::string::npos);

    // The browser goes to the service, which sends it back to the listener.
    std::string callback;
    long status = 0;
    Fetch(authURL, &status, &callback);
    ASSERT_EQ(status, 302);
    // Cutting the query leaves the listener's own callback address, on which the requests below
    // are built with other paths and parameters.
    const std::string base = callback.substr(0, callback.find('?'));
    // Stray and forged requests do not end the flow.
    Fetch(base.substr(0, base.rfind('/')) + "/favicon.ico", &status);
    EXPECT_EQ(status, 404);
    Fetch(base + "?code=stolen&state=wrong", &status);
    EXPECT_EQ(status, 400);
    Fetch(base + "?state=wrong", &status);
    EXPECT_EQ(status, 400);
    {
        std::lock_guard g(m);
        EXPECT_FALSE(done.has_value());
    }
    const std::string page = Fetch(callback, &status);
    EXPECT_EQ(status, 200);
    EXPECT_NE(page.find("close this window"), std::string::npos);
    {
        std::unique_lock g(m);
        // The predicate is checked before waiting, so a result that came in before this line is
        // not missed.
        ASSERT_TRUE(cv.wait_for(g, seconds(10), [&] { return done.has_value(); }));
    }
    ASSERT_TRUE(done->Ok) << done->Error;
    EXPECT_EQ(done->TokenName.rfind("YM_Token_1 (", 0), 0u);
    EXPECT_GE(flow.ListenerPort(), 1);
    auto stored = GetQmaStoredToken(done->TokenName, db);
    // Number 1 means a single token call: the code sent with the wrong state was never passed on
    // to the service, or the counter would be higher.
    EXPECT_EQ(stored.Token, "access-1");
    EXPECT_EQ(stored.RefreshToken, "refresh-1");
    EXPECT_GT(stored.ExpiresAt, 0);
    // Neither the access token nor the authorization code may show up in the log.
    for (const auto& l : log) {
        EXPECT_EQ(l.find("access-1"), std::string::npos) << l;
        EXPECT_EQ(l.find("good-code"), std::string::npos) << l;
    }
}

TEST_F(QmaOAuthTest, CancelAndBadSetUp) {
    FakeOAuth fake;
    {
        TQmaAddTokenFlow flow(qmaYNDMetrika, fake.Services(), db);
        std::atomic<bool> cancelled{false};
        flow.OnDone = [&](const TQmaAddTokenResult& r) { cancelled = r.Cancelled; };
        std::string error;
        ASSERT_FALSE(flow.Start(error).empty()) << error;
        flow.Cancel();
        // The destructor waits for the worker, which has reported by then.
    }
    auto services = fake.Services();
    services.Clients[qmaYNDMetrika].ClientID.clear();
    TQmaAddTokenFlow noClient(qmaYNDMetrika, services, db);
    std::string error;
    EXPECT_TRUE(noClient.Start(error).empty());
    EXPECT_NE(error.find("client id"), std::string::npos);
    // Starts again from good settings, so that the address is the only thing wrong and the error
    // cannot come from the missing client id.
    services = fake.Services();
    services.YandexOAuthURL = "http://oauth.example.com";  // plain http off the loopback
    TQmaAddTokenFlow plain(qmaYNDMetrika, services, db);
    EXPECT_TRUE(plain.Start(error).empty());
    EXPECT_NE(error.find("https"), std::string::npos);
}

TEST_F(QmaOAuthTest, TokenErrorsAndExpiredTokenRefreshedOnConnect) {
    FakeOAuth fake;
    auto ep = QmaOAuthEndpoints(qmaYNDMetrika, fake.Services());
    auto bad = ExchangeAuthorizationCode(ep, "wrong", "verifier");
    EXPECT_FALSE(bad.Ok);
    EXPECT_EQ(bad.Error, "Code is wrong");
    EXPECT_FALSE(ParseTokenReply("<html>", 502).Ok);

    // A fixed clock passed to the call, so the new expiry can be checked exactly: now plus the
    // 3600 seconds the fake grants.
    const std::int64_t now = 1'700'000'000;
    const std::string name = AddQmaToken(qmaYNDMetrika, "expired", "", db, "refresh-1", now - 10);
    std::string error;
    // The token ran out ten seconds before now, so connecting has to refresh it, store the new one
    // and only then ask for the counters.
    ASSERT_TRUE(ConnectQmaToken(qmaYNDMetrika, name, fake.Services(), db, error, now)) << error;
    EXPECT_EQ(fake.lastGrant, "refresh_token");
    auto stored = GetQmaStoredToken(name, db);
    // Just the prefix is checked, because the refused exchange above already raised the fake's
    // counter.
    EXPECT_EQ(stored.Token.rfind("access-", 0), 0u);
    EXPECT_EQ(stored.ExpiresAt, now + 3600);
    EXPECT_EQ(GetQmaToken(qmaYNDMetrika), stored.Token);
    EXPECT_EQ(IsQmaConnected(qmaYNDMetrika), 1);
    EXPECT_EQ(GetQmaTokenName(qmaYNDMetrika), name);
    ASSERT_EQ(GetQmaHosts(qmaYNDMetrika).Count(), 1u);
    EXPECT_EQ(GetQmaHosts(qmaYNDMetrika).Items()[0].ID, "5");
    // The counters call must carry the refreshed token, not the expired one it replaced.
    EXPECT_EQ(fake.srv.lastRequest("/management/v1/counters")->header("Authorization"),
              "OAuth " + stored.Token);

    EXPECT_FALSE(ConnectQmaToken(qmaYNDMetrika, "YM_Token_99", fake.Services(), db, error, now));
    EXPECT_EQ(error, "Token data empty or not found");
    // A refused token leaves the service in the failed state with the service's message.
    fake.srv.route("/management/v1/counters",
                   {403, "application/json", R"({"errors":[{"message":"Access denied"}]})"});
    EXPECT_FALSE(ConnectQmaToken(qmaYNDMetrika, name, fake.Services(), db, error, now));
    EXPECT_EQ(error, "Access denied");
    // The states seen in these tests are 0 for not connected, 1 for connected and 2 for a failed
    // attempt.
    EXPECT_EQ(IsQmaConnected(qmaYNDMetrika), 2);
}

}  // namespace
}  // namespace kes::test

namespace kes::test {
namespace {

TEST(AnalyticsServicesSettings, RoundTripAndSafeAddresses) {
    TAnalyticsServices s;
    s.Clients[qmaGGLSearchConsole].ClientID = "id-1";
    s.CallbackPort = 50000;
    TAnalyticsServices back;
    back.FromJSON(s.ToJSON());
    EXPECT_EQ(back.Clients[qmaGGLSearchConsole].ClientID, "id-1");
    EXPECT_EQ(back.CallbackPort, 50000);
    // A bad entry leaves the field as it was: the port keeps 50000 from the first load, and the
    // address keeps its default.
    back.FromJSON(nlohmann::json{{"callback_port", 80}, {"google_api", 5}});  // out of range, mistyped
    EXPECT_EQ(back.CallbackPort, 50000);
    EXPECT_EQ(back.GoogleAPIURL, TAnalyticsServices{}.GoogleAPIURL);
    struct Case {
        const char* url;
        bool safe;
    } cases[] = {{"https://api.example.com", true},
                 {"HTTPS://api.example.com/x", true},
                 {"http://127.0.0.1:8080/", true},
                 {"http://localhost/", true},
                 {"http://api.example.com", false},
                 {"ftp://127.0.0.1/", false},
                 {"https://", false},
                 {"", false}};
    // https is accepted for any host and in any letter case, but a host must be there. Plain http
    // is accepted on the loopback alone, and ftp not even there.
    for (const auto& c : cases) EXPECT_EQ(IsSafeServiceURL(c.url), c.safe) << c.url;
}

}  // namespace
}  // namespace kes::test
