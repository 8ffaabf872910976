// PageSpeed: reading answers, the request, the report's texts, and the checker against a
// loopback stand-in of the service (success, 429 retries, errors, bad and missing answers).
#include "analysis/pagespeed.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "analysis/page_values_source.h"
#include "analysis_fixture.h"
#include "foundation/config.h"
#include "foundation/proxy.h"
#include "model/page_values.h"
#include "support/fixture_server.h"
#include "support/language_scope.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Besides the regular values it holds odd ones on purpose: an audit with a score but no
// numericValue, a type with blanks around it, a negative, a fractional and a missing size, and an
// item without a type.
const char* kFullAnswer = R"({"lighthouseResult":{
  "categories":{"performance":{"score":0.87}},
  "audits":{
    "first-contentful-paint":{"numericValue":1234.56},
    "largest-contentful-paint":{"numericValue":2500},
    "interactive":{"numericValue":3000.9},
    "total-blocking-time":{"score":1},
    "cumulative-layout-shift":{"numericValue":0.05},
    "network-requests":{"details":{"items":[
      {"resourceType":"Document","resourceSize":1000},
      {"resourceType":" script ","resourceSize":2048},
      {"resourceType":"stylesheet","resourceSize":300},
      {"resourceType":"other","resourceSize":5},
      {"resourceType":"image","resourceSize":-1},
      {"resourceType":"font","resourceSize":12.5},
      {"resourceType":"image"},
      {"resourceSize":77}]}}}}})";

// Returns -999 when the metric is absent and also when its status is not mvsInt, so a missing
// value cannot pass for a measured 0.
int Val(const TURLTaskResults& r, int code) {
    const TMetricaValue* v = r.GetMetrica(code);
    return v && v->Status == mvsInt ? v->IntValue : -999;
}

TEST(PageSpeedAnswerTest, FullAnswer) {
    TURLTaskResults r;
    ReadPageSpeedAnswer(kFullAnswer, r);
    EXPECT_EQ(r.TaskResult, trOk);
    EXPECT_EQ(Val(r, 1), 87);
    EXPECT_EQ(Val(r, 770), 1234);                 // truncated, not rounded
    EXPECT_EQ(r.GetMetrica(771)->Status, mvsNA);  // audit missing
    EXPECT_EQ(Val(r, 773), 3000);
    EXPECT_EQ(r.GetMetrica(774)->Status, mvsNA);      // no numericValue
    // Cut to a whole number like the times, a shift of 0.05 would become 0, so this one is kept as
    // a float.
    ASSERT_EQ(r.GetMetrica(1031)->Status, mvsFloat);  // the layout shift keeps its decimals
    EXPECT_FLOAT_EQ(r.GetMetrica(1031)->FloatValue, 0.05f);
    EXPECT_EQ(Val(r, 520), 1000);
    EXPECT_EQ(Val(r, 521), 300);
    // The type is " script " in the answer; the blanks around it must not keep it from being
    // counted.
    EXPECT_EQ(Val(r, 522), 2048);
    EXPECT_EQ(Val(r, 523), 0);
    EXPECT_EQ(Val(r, 524), 0);
    // The total is 1000 + 300 + 2048. The items with an unlisted type, a negative, fractional or
    // missing size, or no type add nothing to it.
    EXPECT_EQ(Val(r, 525), 3348);
    // An audit that the answer lacks still gets its entry, with the status mvsNA, so the count
    // does not depend on the answer.
    EXPECT_EQ(r.MetricaValues.size(), 13u);
}

TEST(PageSpeedAnswerTest, ErrorsAndOddAnswers) {
    struct Case {
        const char* body;
        TURLTaskResult result;
        int errorCode;
        const char* message;
        int score;
    };
    // An error code is read as a number or as digits in a text, and "abc" becomes 999. Once
    // lighthouseResult is there the task counts as trOk, even with a null score or unusable
    // audits. The score 0.57 is there for rounding: times 100 it is slightly below 57 in binary
    // floating point, and truncation would give 56.
    const Case cases[] = {
        {R"({"error":{"code":429,"message":"Quota exceeded"}})", trUndefined, 429, "Quota exceeded", -999},
        {R"({"error":{"code":"abc","message":"x"}})", trUndefined, 999, "x", -999},
        {R"({"error":{"code":"500"}})", trUndefined, 500, "", -999},
        {"not json at all", trUndefined, 0, "", -999},
        {"[1,2]", trUndefined, 0, "", -999},
        {R"({"kind":"x"})", trUndefined, 0, "", -999},
        {R"({"lighthouseResult":{"categories":{"performance":{"score":0.57}}}})", trOk, 0, "", 57},
        {R"({"lighthouseResult":{"categories":{"performance":{"score":null}}}})", trOk, 0, "", -999},
        {R"({"lighthouseResult":{"categories":{"performance":{"score":1}}}})", trOk, 0, "", 100},
        {R"({"lighthouseResult":{"audits":"broken"}})", trOk, 0, "", -999},
    };
    for (const Case& c : cases) {
        // Adds the answer's body to each failure message, as the expectations below are the same
        // lines for every case.
        SCOPED_TRACE(c.body);
        TURLTaskResults r;
        ReadPageSpeedAnswer(c.body, r);
        EXPECT_EQ(r.TaskResult, c.result);
        EXPECT_EQ(r.ErrorCode, c.errorCode);
        EXPECT_EQ(r.JSONErrorMessage, c.message);
        EXPECT_EQ(Val(r, 1), c.score);
    }
}

TEST(PageSpeedAnswerTest, TextsAndReport) {
    // The separator belongs to no object and outlasts the test, so it is set before it matters and
    // put back to a dot after the comma check.
    SetValueDecimalSeparator(".");
    TMetricaValue kb(523);
    kb.SetInt(2048);
    // Sizes are kept in bytes and shown in kilobytes: 2048 / 1024 = 2.0, right-aligned to six
    // characters before the unit.
    EXPECT_EQ(kb.ToString(), "   2.0 kb");
    TMetricaValue ms(770);
    ms.SetInt(1234);
    EXPECT_EQ(ms.ToString(), "1234");
    EXPECT_EQ(TMetricaValue(1).ToString(), "N/A");
    // At most three decimals are shown and trailing zeros are dropped: 0.1234 gives 0.123, and 0
    // gives "0" without a separator.
    for (const auto& [shift, text] : std::map<float, std::string>{
             {0.05f, "0.05"}, {0.25f, "0.25"}, {0.1234f, "0.123"}, {0.0f, "0"}, {1.5f, "1.5"}}) {
        TMetricaValue cls(1031);
        cls.SetFloat(shift);
        EXPECT_EQ(cls.ToString(), text);
    }
    SetValueDecimalSeparator(",");
    TMetricaValue comma(1031);
    comma.SetFloat(0.25f);
    EXPECT_EQ(comma.ToString(), "0,25");
    SetValueDecimalSeparator(".");
    TMetricaValue err(1);
    err.Status = mvsError;
    EXPECT_EQ(err.ToString(), "ERR");
    EXPECT_TRUE(err.IsError());

    TPageSpeedReport report;
    auto task = std::make_unique<TURLTaskInfo>(nullptr, 1);
    task->TaskResults.MetricaValues.push_back(ms);
    {
        // AppendLocked leaves the locking to its caller, so the report's monitor is held around
        // it. It returns the index of the new row, 0 for the first.
        std::lock_guard g(report.Monitor());
        EXPECT_EQ(report.AppendLocked(std::move(task)), 0);
    }
    EXPECT_EQ(report.GetText(0, 770), "1234");
    // The row exists but has no such metric, which reads as an empty text. A row index outside the
    // report, negative or too high, gives a null pointer below.
    EXPECT_EQ(report.GetText(0, 771), "");
    EXPECT_EQ(report.GetMetrica(-1, 770), nullptr);
    EXPECT_EQ(report.GetMetrica(5, 770), nullptr);
    EXPECT_EQ(PageSpeedMetrics().size(), 13u);
    // The layout shift stands seventh in the list, the same place it has among the grid columns
    // tested further down.
    EXPECT_EQ(PageSpeedMetrics()[6].Code, 1031);
}

TEST(PageSpeedRequestTest, QueryInOrderAndEncoded) {
    // The page's address is encoded twice over: its blank first becomes %20, and as a parameter
    // value the percent sign becomes %25, giving %2520. The ampersand in the key must be encoded
    // too, or it would end the parameter.
    EXPECT_EQ(BuildPageSpeedRequestURL("http://127.0.0.1:5/ps", msMobile, "http://site.test/a b?q=1", "k&y"),
              "http://127.0.0.1:5/"
              "ps?strategy=mobile&category=PERFORMANCE&url=http%3A%2F%2Fsite.test%2Fa%2520b%3Fq%3D1"
              "&key=k%26y");
    // The endpoint already has a query here, so the parameters are added with an ampersand instead
    // of a second question mark. An empty key leaves its parameter out.
    EXPECT_EQ(BuildPageSpeedRequestURL("http://h/ps?v=2", msDesktop, "http://site.test/", ""),
              "http://h/ps?v=2&strategy=desktop&category=PERFORMANCE&url=http%3A%2F%2Fsite.test%2F");
}

class PageSpeedCheckerTest : public test::AnalysisTest {
protected:
    // The base fixture is set up first. The separator is set for every test because it is shared
    // by the whole process and other tests change it.
    void SetUp() override {
        AnalysisTest::SetUp();
        SetValueDecimalSeparator(".");
    }
    // Builds a checker aimed at the loopback server, with no pauses between requests. The time-out
    // of 2 seconds is shorter than the delay of 4 that the slow answer uses, so that page has to
    // run into it.
    std::unique_ptr<TGooglePageSpeedChecker> Checker(const test::FixtureServer& srv,
                                                     TPageSpeedReport& report) {
        auto ck = std::make_unique<TGooglePageSpeedChecker>(report, &db);
        ck->Project = &project;
        ck->Endpoint = srv.url("/runPagespeed");
        ck->APIKey = "SECRET-KEY";
        ck->Strategy = msMobile;
        ck->UserAgent = "KestrovaTest/2";
        ck->PauseMs = 0;
        ck->PauseRandomMs = 0;
        ck->RequestTimeout = 2;
        ck->FirstThreadLead = 1ms;
        // The callback writes to a member of the fixture, which outlives the checker each test
        // holds as a local. The second argument is not kept.
        ck->OnLogMessage = [this](TMessageLvl lvl, const std::string&, const std::string& m) {
            logs.push_back({lvl, m});
        };
        return ck;
    }
    std::vector<std::pair<TMessageLvl, std::string>> logs;
};

TEST_F(PageSpeedCheckerTest, EveryAnswerKind) {
    test::FixtureServer srv;
    std::map<std::string, int> seen;
    std::mutex m;
    // The page is told by its encoded path, since the query carries its address percent-encoded:
    // "%2Fok" stands for "/ok".
    srv.handler("/runPagespeed", [&](const test::FixtureRequest& r) -> test::FixtureResponse {
        auto has = [&](const char* s) { return r.query.find(s) != std::string::npos; };
        int n;
        {
            // Three workers can have requests open at once, so the counter is guarded. The count
            // is copied to a local under the lock, and the answer is chosen from that copy.
            std::lock_guard g(m);
            n = ++seen[r.query];
        }
        const std::string quota = R"({"error":{"code":429,"message":"Quota exceeded for quota metric"}})";
        if (has("%2Fok")) return {.contentType = "application/json", .body = kFullAnswer};
        if (has("%2Fquota")) return {.status = 429, .contentType = "application/json", .body = quota};
        // The first request is refused with 429 and the next gets the full answer, so this page
        // must end with a score after exactly two requests.
        if (has("%2Fretry"))
            return n == 1 ? test::FixtureResponse{.status = 429,
                                                  .contentType = "application/json",
                                                  .body = quota}
                          : test::FixtureResponse{.contentType = "application/json", .body = kFullAnswer};
        if (has("%2Funavail"))
            return {.status = 503,
                    .contentType = "application/json",
                    .body = R"({"error":{"code":503,"message":"Backend unavailable"}})"};
        if (has("%2Fbad")) return {.contentType = "application/json", .body = "{oops"};
        if (has("%2Fslow")) return {.contentType = "application/json", .body = kFullAnswer, .delay = 4s};
        return {.contentType = "application/json", .body = ""};
    });
    std::map<std::string, TURIHTML*> pages;
    for (const char* p : {"ok", "quota", "retry", "unavail", "bad", "empty", "slow"})
        pages[p] = Html(std::string("http://site.test/") + p);
    // The image is queued with the pages but must not be checked: the report is expected to hold 7
    // rows, one for each HTML page.
    AddPage(ptImage, "http://site.test/pic.png");
    // The rows must be in the database before the run, because the scores are read back from them
    // afterwards.
    InsertRows();
    TPageSpeedReport report;
    auto ck = Checker(srv, report);
    for (int i = 0; i < Store().Items().Count(); ++i) ck->AddToQueue(Store().Items()[i]);
    int done = 0;
    ck->OnDone = [&](TProcessingPool*) { ++done; };
    ck->Start(3);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }, 30s));
    EXPECT_FALSE(ck->IsDBError());

    // Rare data may not exist for a page, and this is read as -1, the same value that stands for a
    // failed check.
    auto score = [&](const char* p) {
        const auto* rare = pages[p]->RareData();
        return rare ? rare->PageSpeedScore : -1;
    };
    EXPECT_EQ(score("ok"), 87);
    EXPECT_DOUBLE_EQ(Column("score", pages["ok"]->ID), 87.0);
    EXPECT_EQ(score("retry"), 87);
    EXPECT_EQ(score("quota"), -1);
    EXPECT_DOUBLE_EQ(Column("score", pages["quota"]->ID), -1.0);
    EXPECT_EQ(score("unavail"), -1);
    EXPECT_EQ(score("bad"), -1);
    EXPECT_EQ(score("empty"), -1);
    EXPECT_EQ(score("slow"), -1);
    // 429 only is tried again, three tries at most.
    int quotaHits = 0, retryHits = 0, unavailHits = 0;
    // The keys are whole queries, so each count is the number of requests made for one page,
    // repeats included.
    for (const auto& [q, n] : seen) {
        if (q.find("%2Fquota") != std::string::npos) quotaHits = n;
        if (q.find("%2Fretry") != std::string::npos) retryHits = n;
        if (q.find("%2Funavail") != std::string::npos) unavailHits = n;
    }
    EXPECT_EQ(quotaHits, 3);
    EXPECT_EQ(retryHits, 2);
    // A 503 carries an error object just as the quota answer does, but it is final after one
    // request.
    EXPECT_EQ(unavailHits, 1);
    // Every page has a row, the page without an answer too; the row index is on the page.
    EXPECT_EQ(report.Count(), 7);
    const int okRow = pages["ok"]->RareData()->PageSpeedDataIndex;
    EXPECT_EQ(report.GetText(okRow, 523), "   0.0 kb");
    std::string cell;
    // The column is resolved through the row index stored on the page: 0x20052 is the first
    // contentful paint, cut from 1234.56 to 1234.
    EXPECT_EQ(PageSpeedFieldText(*pages["ok"], 0x20052, cell, &report), vlExists);
    EXPECT_EQ(cell, "1234");

    const auto req = srv.lastRequest("/runPagespeed");
    // The request is an optional value and is dereferenced below, so the test has to end here if
    // none was recorded.
    ASSERT_TRUE(req);
    EXPECT_NE(req->query.find("strategy=mobile&category=PERFORMANCE&url="), std::string::npos);
    EXPECT_NE(req->query.find("&key=SECRET-KEY"), std::string::npos);
    EXPECT_EQ(req->header("User-Agent"), "KestrovaTest/2");
    bool quotaLogged = false, noAnswerLogged = false;
    for (const auto& [lvl, msg] : logs) {
        // The key is part of every request address, so a log line that quoted the address as it
        // was sent would reveal it.
        EXPECT_EQ(msg.find("SECRET"), std::string::npos) << msg;
        if (lvl == Lvl_Error && msg.find("Quota exceeded") != std::string::npos) quotaLogged = true;
        if (msg.find("Unable to get a response") != std::string::npos) noAnswerLogged = true;
    }
    EXPECT_TRUE(quotaLogged);
    EXPECT_TRUE(noAnswerLogged);
}

TEST_F(PageSpeedCheckerTest, FailedScoreWriteStopsTheRun) {
    test::FixtureServer srv;
    srv.route("/runPagespeed", {.contentType = "application/json", .body = kFullAnswer});
    for (int i = 0; i < 20; ++i) Html("http://site.test/p" + std::to_string(i));
    // With the pages table gone, the first attempt to store a score has to fail, although the
    // service answers every request correctly.
    db.ExecSQLChecked("DROP TABLE pg7");
    TPageSpeedReport report;
    auto ck = Checker(srv, report);
    for (int i = 0; i < Store().Items().Count(); ++i) ck->AddToQueue(Store().Items()[i]);
    int done = 0;
    ck->OnDone = [&](TProcessingPool*) { ++done; };
    ck->Start(2);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_TRUE(ck->IsDBError());
    // Fewer hits than pages shows that the rest of the queue was given up after the failed write
    // and not merely left unsaved.
    EXPECT_LT(srv.hits("/runPagespeed"), 20);
}

TEST_F(PageSpeedCheckerTest, StopAbortsTheRequestInHand) {
    test::FixtureServer srv;
    srv.route("/runPagespeed", {.contentType = "application/json", .body = kFullAnswer, .delay = 10s});
    for (int i = 0; i < 5; ++i) Html("http://site.test/p" + std::to_string(i));
    TPageSpeedReport report;
    auto ck = Checker(srv, report);
    // The answer takes 10 seconds and the time-out is 60, so neither can end the request within
    // the 5 seconds allowed below; only Stop can.
    ck->RequestTimeout = 60;
    TProject mem;
    mem.SetInMemory(true);
    // Replaces the project that the helper set, so the run is not tied to page rows in the
    // database; none are inserted in this test.
    ck->Project = &mem;
    for (int i = 0; i < Store().Items().Count(); ++i) ck->AddToQueue(Store().Items()[i]);
    int done = 0;
    ck->OnDone = [&](TProcessingPool*) { ++done; };
    ck->Start(1);
    // Waits until the server is really holding the request. Stopping earlier could catch the
    // worker before it had sent anything and would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return srv.inFlight() == 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    ck->Stop();
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    // An aborted page leaves no row, unlike a page whose request timed out, which does get one.
    EXPECT_EQ(report.Count(), 0);
}

// A page without an answer is logged with the reason its request failed: a refused
// connection, a time-out, a proxy that refused the tunnel and what it answered.
TEST_F(PageSpeedCheckerTest, AFailedRequestSaysWhy) {
    test::FixtureServer srv;
    srv.route("/runPagespeed", {.contentType = "application/json", .body = kFullAnswer, .delay = 4s});
    // Answers a tunnel to a host under ".invalid" with 502, as a proxy whose name look-up failed.
    test::ForwardProxyStub proxy(srv.port());
    // Every entry of Words has to appear in the one logged line.
    struct TCase {
        const char* Name;
        std::string Endpoint;
        bool ViaProxy;
        std::vector<std::string> Words;
    };
    // The proxy case needs an https endpoint: only then is the proxy asked to open a tunnel. A
    // plain http request would be handed to the proxy itself, and its refusal would come back as
    // an ordinary answer.
    const std::vector<TCase> cases{
        // nothing listens on that port
        {"refused", "http://127.0.0.1:18708/runPagespeed", false, {"127.0.0.1 port 18708"}},
        {"time-out", srv.url("/runPagespeed"), false, {"timed out"}},
        {"proxy", "https://service.invalid/runPagespeed", true, {"proxy refused", "502 Bad Gateway"}},
    };
    Html("http://site.test/p");
    InsertRows();
    for (const TCase& c : cases) {
        // The cases share the fixture's log, so a line left from the case before could satisfy the
        // search below.
        logs.clear();
        AppConfig().UseProxy = c.ViaProxy;
        AppConfig().ProxyList.Clear();
        if (c.ViaProxy) {
            TProxy& via = AppConfig().ProxyList.Add();
            via.SetHost("127.0.0.1");
            via.SetPort(proxy.port());
            via.SetProxyType(kProxyTypeHTTP);
        }
        // The changes above are made to the application's own settings; publishing puts them into
        // the snapshot, which must happen before the checker starts.
        PublishConfigSnapshot();
        TPageSpeedReport report;
        auto ck = Checker(srv, report);
        ck->Endpoint = c.Endpoint;
        // One second is well under the 4 seconds the server waits, which is what makes the
        // time-out case fail.
        ck->RequestTimeout = 1;
        for (int i = 0; i < Store().Items().Count(); ++i) ck->AddToQueue(Store().Items()[i]);
        int done = 0;
        ck->OnDone = [&](TProcessingPool*) { ++done; };
        ck->Start(1);
        ASSERT_TRUE(WaitFor([&] { return done > 0; }, 20s)) << c.Name;
        std::string failed;
        for (const auto& [lvl, msg] : logs)
            if (lvl == Lvl_Error && msg.starts_with("Unable to get a response from Google: ")) failed = msg;
        ASSERT_FALSE(failed.empty()) << c.Name;
        for (const std::string& w : c.Words)
            EXPECT_NE(failed.find(w), std::string::npos) << c.Name << ": " << failed;
        // This is how libcurl's general text for a receive error begins. It says nothing about the
        // cause, so it must not stand in for the real reason.
        EXPECT_EQ(failed.find("Failure when receiving"), std::string::npos) << failed;
    }
    // The proxy settings outlive the test. Left in place and published, they would send the
    // requests of later tests to a stub that is gone.
    AppConfig().UseProxy = false;
    AppConfig().ProxyList.Clear();
    PublishConfigSnapshot();
}

// In Russian the line is Russian through and through: the transfer's English account is
// told in the window's language.
TEST_F(PageSpeedCheckerTest, AFailedRequestSaysWhyInTheWindowsLanguage) {
    test::FixtureServer srv;
    test::RussianForScope russian;
    Html("http://site.test/p");
    InsertRows();
    TPageSpeedReport report;
    auto ck = Checker(srv, report);
    ck->Endpoint = "http://127.0.0.1:18708/runPagespeed";  // nothing listens there
    ck->RequestTimeout = 1;
    for (int i = 0; i < Store().Items().Count(); ++i) ck->AddToQueue(Store().Items()[i]);
    int done = 0;
    ck->OnDone = [&](TProcessingPool*) { ++done; };
    ck->Start(1);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }, 20s));
    std::vector<std::string> errors;
    for (const auto& [lvl, msg] : logs)
        if (lvl == Lvl_Error) errors.push_back(msg);
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors[0].starts_with("Не удалось получить ответ от Google: ")) << errors[0];
    // Each error line is checked, not just the first: host and port must be named in Russian, and
    // libcurl's own "Failed to connect" must not be left in the middle of the sentence.
    for (const std::string& line : errors) {
        EXPECT_NE(line.find("Не удалось соединиться с 127.0.0.1, порт 18708"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed to connect"), std::string::npos) << line;
    }
}

// An error page instead of the service's answer, from a proxy in the way of a plain-http
// request or from a gateway, is logged as what it was: who answered, and the status.
TEST_F(PageSpeedCheckerTest, AnErrorPageInsteadOfTheAnswerSaysWhoAnswered) {
    test::FixtureServer srv;
    srv.route("/runPagespeed", {.contentType = "application/json", .body = kFullAnswer});
    srv.route("/gateway", {.status = 502, .contentType = "text/html", .body = "<html>Bad Gateway</html>"});
    test::ForwardProxyStub proxy(srv.port());
    // From here on the stub refuses requests itself and does not pass them to the server, which
    // the hit count at the end confirms.
    proxy.refuseWith("502 Bad Gateway");
    const struct {
        const char* Name;
        std::string Endpoint;
        bool ViaProxy;
        std::string Words;
    } cases[] = {
        {"proxy", srv.url("/runPagespeed"), true, "the proxy answered 502 Bad Gateway"},
        {"gateway", srv.url("/gateway"), false, "the server answered 502"},
    };
    Html("http://site.test/p");
    InsertRows();
    for (const auto& c : cases) {
        logs.clear();
        AppConfig().UseProxy = c.ViaProxy;
        AppConfig().ProxyList.Clear();
        if (c.ViaProxy) {
            TProxy& via = AppConfig().ProxyList.Add();
            via.SetHost("127.0.0.1");
            via.SetPort(proxy.port());
            via.SetProxyType(kProxyTypeHTTP);
        }
        PublishConfigSnapshot();
        TPageSpeedReport report;
        auto ck = Checker(srv, report);
        ck->Endpoint = c.Endpoint;
        for (int i = 0; i < Store().Items().Count(); ++i) ck->AddToQueue(Store().Items()[i]);
        int done = 0;
        ck->OnDone = [&](TProcessingPool*) { ++done; };
        ck->Start(1);
        ASSERT_TRUE(WaitFor([&] { return done > 0; }, 20s)) << c.Name;
        std::string failed;
        // An answer did arrive in both cases, so the line to look for differs from the one for a
        // request that failed. If there is none, the empty text fails the next check.
        for (const auto& [lvl, msg] : logs)
            if (lvl == Lvl_Error && msg.starts_with("No PageSpeed data for ")) failed = msg;
        EXPECT_NE(failed.find(c.Words), std::string::npos) << c.Name << ": " << failed;
        // The body is an HTML page. Reporting that it could not be parsed as JSON would hide the
        // status that explains it.
        EXPECT_EQ(failed.find("JSON Error"), std::string::npos) << c.Name << ": " << failed;
    }
    // The proxy case asked for this path but was stopped on the way, and the gateway case uses
    // another path, so the server must have seen no request for it.
    EXPECT_EQ(srv.hits("/runPagespeed"), 0);
    AppConfig().UseProxy = false;
    AppConfig().ProxyList.Clear();
    PublishConfigSnapshot();
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

TEST(PageSpeedSettingTest, ServiceAddressIsASetting) {
    TConfig cfg;
    EXPECT_EQ(cfg.PageSpeedAPIURL, TConfig::kDefaultPageSpeedAPIURL);
    cfg.PageSpeedAPIURL = "http://127.0.0.1:9/ps";
    TConfig back;
    back.LoadFromJSON(cfg.SaveToJSON(mdGeneral), mdGeneral);
    EXPECT_EQ(back.PageSpeedAPIURL, "http://127.0.0.1:9/ps");
    // The object still holds the custom address from the check above. Loading settings that lack
    // the entry must bring back the default, not keep the old value.
    back.LoadFromJSONText("{}", mdGeneral);
    EXPECT_EQ(back.PageSpeedAPIURL, TConfig::kDefaultPageSpeedAPIURL);
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

class PageSpeedColumnTest : public test::AnalysisTest {};

TEST_F(PageSpeedColumnTest, GridColumnsReadTheReport) {
    SetValueDecimalSeparator(".");
    auto* page = Html("http://site.test/a");
    TPageSpeedReport report;
    auto task = std::make_unique<TURLTaskInfo>(page, 1);
    ReadPageSpeedAnswer(kFullAnswer, task->TaskResults);
    {
        std::lock_guard g(report.Monitor());
        // The index ties the page to its row; the columns and the sorting find the figures through
        // it. The append needs the report's monitor, as the caller has to hold it.
        page->Rare().PageSpeedDataIndex = report.AppendLocked(std::move(task));
    }
    TAnalysisPageValues values(&report);
    std::vector<std::string> robots{"User-agent: *"};
    // The callback hands out a pointer to the local list. The check further down compares
    // pointers, so the list has to be passed through and not copied.
    values.RobotsLines = [&] { return &robots; };
    // This registers a pointer to a local object for the whole process, so it must be taken back
    // before the test returns.
    SetExternalPageValues(&values);
    std::string v;
    // Every column as the grid and the exports render it, from the answer's values.
    const struct {
        // Sizes are divided by 1024 and shown with one decimal: 1000 gives 1.0, 300 gives 0.3 and
        // the total of 3348 gives 3.3. A figure the answer lacked counts as existing and reads
        // "N/A", because the page does have a row.
        std::int32_t Field;
        const char* Text;
    } cells[] = {{0x20050, "87"},        {0x20052, "1234"},      {0x20053, "N/A"},
                 {0x20054, "2500"},      {0x20055, "3000"},      {0x20056, "N/A"},
                 {0x60057, "0.05"},      {0x20058, "   1.0 kb"}, {0x20059, "   0.3 kb"},
                 {0x2005A, "   2.0 kb"}, {0x2005B, "   0.0 kb"}, {0x2005C, "   0.0 kb"},
                 {0x2005D, "   3.3 kb"}};
    for (const auto& c : cells) {
        v.clear();
        EXPECT_EQ(GetPropertyAsString(*page, c.Field, 0, v, true), vlExists) << std::hex << c.Field;
        EXPECT_EQ(v, c.Text) << std::hex << c.Field;
    }
    // The column code may arrive with an extra display bit set; it has to be ignored when the
    // column is looked up.
    EXPECT_EQ(values.PageSpeed(*page, 0x20058 | 0x100000, v, true), vlExists);
    EXPECT_EQ(v, "   1.0 kb");  // with the display flag
    // An export takes the sizes as plain numbers of kilobytes, the other figures as shown.
    for (auto [field, text] :
         {std::pair{0x20058, "1.0"}, std::pair{0x2005D, "3.3"}, std::pair{0x20052, "1234"}}) {
        v.clear();
        // The last argument is false for an export: the unit and the padding are dropped from the
        // sizes, while a time such as 1234 stays as it was.
        EXPECT_EQ(GetPropertyAsString(*page, field, 0, v, false), vlExists) << std::hex << field;
        EXPECT_EQ(v, text) << std::hex << field;
    }
    EXPECT_EQ(values.NumberedRobotsLines(), &robots);
    auto* other = Html("http://site.test/b");
    // This page was never checked, so the column has no value at all, unlike a checked page with a
    // missing figure, which shows "N/A" above.
    EXPECT_EQ(values.PageSpeed(*other, 0x20050, v, true), vlNA);
    SetExternalPageValues(nullptr);

    InstallPageSpeedSortSources(nullptr);
    TMetricValue m;
    EXPECT_FALSE(SortSources().PageMetric(*page, 1, m));  // without a report the row is not known
    // The same page and metric are found as soon as the report is given, so the refusal just above
    // is due to the missing report alone.
    EXPECT_TRUE(PageSpeedMetricOfPage(*page, 1, m, &report));
    EXPECT_EQ(m.IntValue, 87);
    EXPECT_TRUE(PageSpeedMetricOfPage(*page, 1031, m, &report));
    EXPECT_EQ(m.Status, mvsFloat);  // sorts by the decimals
    EXPECT_NEAR(m.FloatValue, 0.05, 1e-6);
    EXPECT_EQ(SortSources().MetricCodeOfColumn(0x60057), 1031);
    // Puts back empty sort sources, so the ones installed here do not carry over to other tests.
    SortSources() = {};
}

// A reopened project has the scores of its pages table and no report rows: the score shows
// and sorts as a number, the figures that were not kept say so, an unchecked page stays blank.
TEST_F(PageSpeedColumnTest, AReopenedProjectShowsItsStoredScore) {
    auto* scored = Html("http://site.test/a");
    // Only the score is set and the report stays empty, which is the state after loading: no row
    // exists to take the other figures from.
    scored->Rare().PageSpeedScore = 64;
    auto* unchecked = Html("http://site.test/b");
    TPageSpeedReport report;
    TAnalysisPageValues values(&report);
    SetExternalPageValues(&values);
    std::string v;
    EXPECT_EQ(GetPropertyAsString(*scored, 0x20050, 0, v, true), vlExists);
    EXPECT_EQ(v, "64");
    for (std::int32_t field : {0x20052, 0x60057, 0x2005D}) {
        v.clear();
        EXPECT_EQ(GetPropertyAsString(*scored, field, 0, v, true), vlExists);
        EXPECT_EQ(v, "not stored");
    }
    // Without a score or a row even the "not stored" text would be wrong, so both the score and
    // the figure have no value.
    for (std::int32_t field : {0x20050, 0x20052})
        EXPECT_EQ(GetPropertyAsString(*unchecked, field, 0, v, true), vlNA);
    SetExternalPageValues(nullptr);

    TMetricValue m;
    // With no row to read, the score falls back to the one kept on the page and still sorts as a
    // whole number. The other metrics have no such fallback and report no value, as does the page
    // that was not checked.
    ASSERT_TRUE(PageSpeedMetricOfPage(*scored, 1, m, &report));
    EXPECT_EQ(m.Status, mvsInt);
    EXPECT_EQ(m.IntValue, 64);
    EXPECT_FALSE(PageSpeedMetricOfPage(*scored, 770, m, &report));
    EXPECT_FALSE(PageSpeedMetricOfPage(*unchecked, 1, m, &report));
}

}  // namespace
}  // namespace kes
