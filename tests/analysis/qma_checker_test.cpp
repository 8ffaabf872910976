// The analytics checker against a loopback fake of the three services.
#include "analysis/qma_checker.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "foundation/url_functions.h"
#include "support/fixture_server.h"
#include "support/maker_service_fake.h"

namespace kes::test {
namespace {

using nlohmann::json;

// Splits a request query into names and decoded values through ParseFormBody. emplace keeps the
// first value when a name repeats, and the callers' operator[] turns an absent name into an empty
// string.
std::map<std::string, std::string> Query(const std::string& q) {
    std::map<std::string, std::string> m;
    for (auto& [k, v] : ParseFormBody(q)) m.emplace(k, v);
    return m;
}

struct Run {
    std::vector<TQmaRowResult> results;
    std::vector<std::string> errors;
    TQmaCheckStats stats;
};

// Runs one check to its end and gathers what the callbacks report. Results are kept in order of
// arrival, and the tests index them as if that were the order of the rows.
Run Check(TQmaRequestContext ctx, std::vector<TQmaCheckRow> rows) {
    Run out;
    std::mutex m;
    TQmaChecker checker(std::move(ctx), std::move(rows));
    // Both callbacks write into out under one mutex, so they may be called from other threads. out
    // and m are captured by reference and are declared before the checker, so they outlive it.
    checker.OnRowResult = [&](const TQmaRowResult& r) {
        std::lock_guard g(m);
        out.results.push_back(r);
    };
    checker.OnLogMessage = [&](TMessageLvl lvl, const std::string&, const std::string& text) {
        std::lock_guard g(m);
        // Messages of other levels are dropped, so the size of errors counts errors alone.
        if (lvl == Lvl_Error) out.errors.push_back(text);
    };
    checker.Run();
    out.stats = checker.Stats();
    return out;
}

TQmaRequestContext Context(const FixtureServer& srv, TQmaMode mode) {
    TQmaRequestContext ctx;
    ctx.Mode = mode;
    ctx.Token = "tok";
    ctx.SiteID = "H1";
    // The trailing slash here is what gives the double slash in the Search Console path that the
    // fake listens on.
    ctx.GoogleSite = "https://site.test/";
    // One server plays all three services, so a handler is picked by path alone.
    ctx.Services.WebmasterAPIURL = ctx.Services.MetrikaAPIURL = ctx.Services.GoogleAPIURL = srv.url("");
    // A short pause keeps the retry after a 429 from slowing the test.
    ctx.RetryPause = std::chrono::milliseconds(10);
    ctx.Dates.Init();
    return ctx;
}

class QmaCheckerTest : public ::testing::Test {
protected:
    // QmaCancelled is global. It is reset on both sides because a handler may set it in the middle
    // of a test, and a flag left over would stop the next run.
    void SetUp() override { QmaCancelled = false; }
    void TearDown() override { QmaCancelled = false; }
};

TEST_F(QmaCheckerTest, MetrikaFiguresHomeRetryAndErrors) {
    FixtureServer srv;
    std::vector<std::string> filters;
    srv.handler("/stat/v1/data/bytime", [&](const FixtureRequest& r) {
        auto q = Query(r.query);
        filters.push_back(q["filters"]);
        FixtureResponse res;
        res.contentType = "application/json";
        // This row stands for a failed request, as opposed to an answer with no data.
        if (q["filters"].find("broken") != std::string::npos)
            return FixtureResponse{500, "text/plain", "oops"};
        // The comparison takes in the closing quote, so the same address without its slash falls
        // through to the reply with data.
        if (q["filters"] == "EXISTS(ym:pv:URL=*'http://site.test/')")
            res.body = R"({"total_rows":0})";
        else
            res.body = R"({"total_rows":3,"totals":[[12.5],[7],[33.3],[1.5],[61.4]]})";
        return res;
    });
    auto run = Check(
        Context(srv, qmaYNDMetrika),
        {{"http://site.test/", true}, {"http://site.test/it's", false}, {"http://site.test/broken", false}});
    // An assertion, because the lines below index the results. Even the row whose request failed
    // must deliver one.
    ASSERT_EQ(run.results.size(), 3u);
    // The home page had no data with its slash, so it was asked again without it.
    EXPECT_EQ(run.results[0].Status, qmaiIndexed);
    EXPECT_EQ(run.results[0].Metrika->Visits, 12);  // ties round to even
    // Each total is an array of one value: visits come from the first, bounce rate from the third
    // and time on page from the fifth, where 61.4 becomes 61.
    EXPECT_EQ(run.results[0].Metrika->TimeOnPage, 61);
    EXPECT_FLOAT_EQ(run.results[0].Metrika->BounceRate, 33.3f);
    EXPECT_EQ(filters[1], "EXISTS(ym:pv:URL=*'http://site.test')");
    // A quote in the URL is escaped inside the filter.
    EXPECT_EQ(filters[2], "EXISTS(ym:pv:URL=*'http://site.test/it\\'s')");
    // The JSON of a 500 is not there: logged, the row stays unchecked and counts nowhere.
    EXPECT_EQ(run.results[2].Status, qmaiNotChecked);
    // The empty first reply for the home page is no error; the one entry belongs to the broken
    // row.
    EXPECT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.stats.IndexedCount, 2);
    EXPECT_EQ(run.stats.NotIndexedCount, 0);
}

TEST_F(QmaCheckerTest, SearchConsoleSumsAndTokenOnlyInHeader) {
    FixtureServer srv;
    std::vector<json> bodies;
    std::string path;
    int calls = 0;
    srv.handler(
        "/webmasters/v3/sites/https://site.test//searchAnalytics/query", [&](const FixtureRequest& r) {
            // The body is stored before the 429 is decided, so the refused request is recorded
            // too: two bodies for the first row and one for the second.
            bodies.push_back(json::parse(r.body));
            EXPECT_EQ(r.header("Authorization"), "Bearer tok");
            EXPECT_EQ(r.query.find("tok"), std::string::npos);
            if (++calls == 1)
                return FixtureResponse{429, "application/json", R"({"error":{"message":"slow down"}})"};
            std::string page = bodies.back()["dimensionFilterGroups"][0]["filters"][0]["expression"];
            if (page.find("none") != std::string::npos) return FixtureResponse{200, "application/json", "{}"};
            // Clicks add up to 5+2+0=7 and impressions to 50+20+3=73. The bare 7 among the rows
            // must be passed over without spoiling the sums. CTR and position are taken from the
            // first row, not averaged.
            return FixtureResponse{200, "application/json",
                                   R"({"rows":[{"clicks":5,"impressions":50,"ctr":0.1,"position":2.5},)"
                                   R"({"clicks":2,"impressions":20,"ctr":0.9,"position":9},7,)"
                                   R"({"clicks":0,"impressions":3}]})"};
        });
    auto run = Check(Context(srv, qmaGGLSearchConsole),
                     {{"http://site.test/a\"b", false}, {"http://site.test/none", false}});
    ASSERT_EQ(run.results.size(), 2u);
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(run.results[0].Status, qmaiIndexed);
    EXPECT_EQ(run.results[0].GSC->Clicks, 7);
    EXPECT_EQ(run.results[0].GSC->Impressions, 73);
    EXPECT_FLOAT_EQ(run.results[0].GSC->CTR, 0.1f);
    EXPECT_FLOAT_EQ(run.results[0].GSC->AVGPosition, 2.5f);
    // An object without rows is a valid answer, so the page counts as not indexed and not as
    // unchecked.
    EXPECT_EQ(run.results[1].Status, qmaiNotIndexed);
    // The page goes into real JSON (quotes survive), after one 429 and a retry.
    EXPECT_EQ(bodies[1]["dimensionFilterGroups"][0]["filters"][0]["expression"], "http://site.test/a\"b");
    EXPECT_EQ(calls, 3);
    // A 429 that a retry overcomes is not logged as an error.
    EXPECT_TRUE(run.errors.empty());
}

TEST_F(QmaCheckerTest, WebmasterPagesTitlesAndHomePage) {
    FixtureServer srv;
    // The user id in this reply becomes part of the path of the samples request.
    srv.route("/v4/user/", {200, "application/json", R"({"user_id":9})"});
    std::vector<int> offsets;
    srv.handler("/v4/user/9/hosts/H1/search-urls/in-search/samples", [&](const FixtureRequest& r) {
        int offset = std::stoi(Query(r.query)["offset"]);
        offsets.push_back(offset);
        json samples = json::array();
        // Serves p0 to p249 as pages of 100, 100 and 50; at offset 300 the loop does not run and
        // the page is empty.
        for (int i = offset; i < std::min(offset + 100, 250); ++i)
            samples.push_back(
                {{"url", "http://site.test/p" + std::to_string(i)}, {"title", " T" + std::to_string(i)}});
        // The extras make the first page 102 samples long, yet the next offset must be 100: paging
        // moves by a fixed step, not by the number received.
        if (offset == 0) {
            samples.push_back({{"url", "http://site.test/p1"}, {"title", "second title"}});
            samples.push_back({{"url", "http://site.test/"}, {"title", "Home"}});
        }
        return FixtureResponse{200, "application/json", json{{"count", 251}, {"samples", samples}}.dump()};
    });
    auto run = Check(Context(srv, qmaYNDWebmaster), {{"http://site.test", true},
                                                     {"http://site.test/p1", false},
                                                     {"http://site.test/p2/", false},
                                                     {"http://site.test/p249", false}});
    // The request at 300 lies past the count of 251, so it is not the count that ends the paging.
    EXPECT_EQ(offsets, (std::vector<int>{0, 100, 200, 300}));
    ASSERT_EQ(run.results.size(), 4u);
    EXPECT_EQ(run.results[0].Status, qmaiIndexed);  // matched to the root sample
    EXPECT_EQ(run.results[0].Title, "Home");
    // The sample's title is " T1", so the leading space is trimmed as well.
    EXPECT_EQ(run.results[1].Title, "T1");             // the first title of a URL stays
    EXPECT_EQ(run.results[2].Status, qmaiNotIndexed);  // a trailing slash is another URL
    EXPECT_EQ(run.results[3].Status, qmaiIndexed);
    EXPECT_EQ(run.stats.IndexedCount, 3);
    EXPECT_EQ(run.stats.NotIndexedCount, 1);
}

TEST_F(QmaCheckerTest, WebmasterCountErrorAndCancelMarkNothing) {
    FixtureServer srv;
    srv.route("/v4/user/", {200, "application/json", R"({"user_id":9})"});
    srv.route("/v4/user/9/hosts/H1/search-urls/in-search/samples",
              {200, "application/json", R"({"count":0,"samples":[]})"});
    // A zero count is reported as an error and leaves the row without a result, where marking it
    // not indexed would be wrong.
    auto run = Check(Context(srv, qmaYNDWebmaster), {{"http://site.test/a", false}});
    EXPECT_TRUE(run.results.empty());
    EXPECT_EQ(run.errors, std::vector<std::string>{"Count Error"});

    // Clears the hits of the first half, so that the count below covers the cancelled run alone.
    srv.resetCounters();
    srv.handler("/v4/user/9/hosts/H1/search-urls/in-search/samples", [&](const FixtureRequest&) {
        // The reply still arrives and even holds the wanted URL, but no row may be marked from an
        // incomplete list.
        QmaCancelled = true;  // Stop pressed while the first page is on its way
        return FixtureResponse{200, "application/json",
                               R"({"count":500,"samples":[{"url":"http://site.test/a","title":"A"}]})"};
    });
    run = Check(Context(srv, qmaYNDWebmaster), {{"http://site.test/a", false}});
    EXPECT_TRUE(run.results.empty());
    EXPECT_EQ(srv.hits("/v4/user/9/hosts/H1/search-urls/in-search/samples"), 1);

    // Without this reset the last check could come out empty merely because Stop was still set.
    QmaCancelled = false;
    TQmaRequestContext none = Context(srv, qmaGGLAnalytics);
    EXPECT_TRUE(Check(none, {{"http://site.test/a", false}}).results.empty());
}

TEST(QmaRowResults, AppliedToTheItemOfTheService) {
    TQmaItem item;
    TQmaRowResult r;
    r.Status = qmaiIndexed;
    r.Title = "Title";
    ApplyQmaRowResult(item, qmaYNDWebmaster, r);
    EXPECT_EQ(item.Status(qmaYNDWebmaster), qmaiIndexed);
    EXPECT_EQ(item.Title, "Title");
    // Clearing brings back the state that is neither yes nor no, hence the third text.
    item.ClearData(qmaYNDWebmaster);
    EXPECT_EQ(item.Title, "");
    EXPECT_EQ(TQmaItem::IndexedText(item.Status(qmaYNDWebmaster), "Yes", "No"), "N/A");
    TQma_YNDMetricaKW m("q", 1, 2, 33.333f, 1.5f, 60.4f);
    // Column 3 shows 33.333 with two decimals, column 5 shows 60.4 as a whole number, and an index
    // past the last column gives empty text.
    EXPECT_EQ(m.GetColumnText(3), "33.33");
    EXPECT_EQ(m.GetColumnText(5), "60");
    EXPECT_EQ(m.GetColumnText(9), "");
}

}  // namespace
}  // namespace kes::test
