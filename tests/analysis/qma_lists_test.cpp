// Analytics list requests against a loopback fake: paging, readers, errors and Stop.
#include "analysis/qma_lists.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixture_server.h"

namespace kes::test {
namespace {

using nlohmann::json;

// Returns the raw value of the first parameter with this name, without decoding it, or an empty
// string. For "a=1&id=H1" and "id", the first pair fails, pos moves to 4, and "H1" is returned.
std::string Param(const std::string& query, const std::string& name) {
    std::size_t pos = 0;
    while (pos < query.size()) {
        auto amp = query.find('&', pos);
        std::string kv = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        // Searching from position 0 makes this a prefix test, and the added "=" keeps "id" from
        // matching a longer name such as "ids".
        if (kv.rfind(name + "=", 0) == 0) return kv.substr(name.size() + 1);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return {};
}

class QmaListsTest : public ::testing::Test {
protected:
    // The user route is set for every test here because the Webmaster lists need the user id for
    // their paths; the other services leave it unused.
    void SetUp() override {
        QmaCancelled = false;
        srv.route("/v4/user/", {200, "application/json", R"({"user_id":9})"});
        ctx.Token = "tok";
        ctx.Services.WebmasterAPIURL = ctx.Services.MetrikaAPIURL = ctx.Services.GoogleAPIURL = srv.url("");
        ctx.RetryPause = std::chrono::milliseconds(10);
        ctx.Dates.Init();
    }
    void TearDown() override { QmaCancelled = false; }
    FixtureServer srv;
    TQmaRequestContext ctx;
    // Webmaster paths and the Metrika id parameter use "H1", while the Search Console path uses
    // the URL, which has no trailing slash here.
    TQmaHostRec site{"https://site.test", "H1"};
};

TEST_F(QmaListsTest, WebmasterURLsPageUntilAnEmptyPage) {
    std::vector<std::string> offsets;
    srv.handler("/v4/user/9/hosts/H1/search-urls/in-search/samples", [&](const FixtureRequest& r) {
        int offset = std::stoi(Param(r.query, "offset"));
        offsets.push_back(std::to_string(offset));
        json samples = json::array();
        // Gives pages of 100, 100 and 30 samples, then an empty one at offset 300. The first URL
        // has a punycode host to exercise the decoding.
        for (int i = offset; i < std::min(offset + 100, 230); ++i)
            samples.push_back(
                {{"url", i == 0 ? "http://xn--e1afmkfd.xn--p1ai/" : "http://site.test/" + std::to_string(i)},
                 {"title", " T "},
                 {"last_access", "2024-05-01T10:20:30+03:00"}});
        return FixtureResponse{200, "application/json", json{{"count", 230}, {"samples", samples}}.dump()};
    });
    ctx.Mode = qmaYNDWebmaster;
    auto r = GetYWMURLS(ctx, site);
    ASSERT_TRUE(r.Ok) << r.Error;
    // Neither the short page at 200 nor the count of 230 ends the list; one more request is made
    // and comes back empty.
    EXPECT_EQ(offsets, (std::vector<std::string>{"0", "100", "200", "300"}));
    ASSERT_EQ(r.Rows.size(), 230u);
    // The host is shown decoded, the time is cut to its date, and the title is trimmed.
    EXPECT_EQ(r.Rows[0], (std::vector<std::string>{"http://пример.рф/", "2024-05-01", "T"}));
}

TEST_F(QmaListsTest, WebmasterKeywordsFollowTheCount) {
    std::vector<std::string> offsets;
    srv.handler("/v4/user/9/hosts/H1/search-queries/popular", [&](const FixtureRequest& r) {
        offsets.push_back(Param(r.query, "offset"));
        // Every reply holds a single query whatever the offset, so a short page cannot be what
        // ends this list.
        json q = json::array(
            {{{"query_text", "tea"},
              {"query_id", "q1"},
              {"indicators", {{"TOTAL_SHOWS", 10}, {"TOTAL_CLICKS", 2}, {"AVG_SHOW_POSITION", 3.456}}}}});
        return FixtureResponse{200, "application/json", json{{"count", 1200}, {"queries", q}}.dump()};
    });
    ctx.Mode = qmaYNDWebmaster;
    auto r = GetYWMKeywords(ctx, site);
    ASSERT_TRUE(r.Ok) << r.Error;
    // Offsets go up by 500 while they are below the count: 1000 is under 1200 and is asked for,
    // 1500 is not.
    EXPECT_EQ(offsets, (std::vector<std::string>{"0", "500", "1000"}));
    // The position 3.456 is rounded to two decimals, and the indicator missing from the reply
    // shows as "0".
    EXPECT_EQ(r.Rows[0], (std::vector<std::string>{"tea", "q1", "10", "2", "3.46", "0"}));

    // The status is 200, so the failure has to be found in the body, and its message becomes the
    // error of the list.
    srv.route("/v4/user/9/hosts/H1/search-queries/popular",
              {200, "application/json", R"({"errors":[{"message":"HOST_NOT_VERIFIED"}]})"});
    r = GetYWMKeywords(ctx, site);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "HOST_NOT_VERIFIED");
}

TEST_F(QmaListsTest, MetrikaPhrasesAndNoData) {
    srv.handler("/stat/v1/data", [&](const FixtureRequest& r) {
        EXPECT_EQ(Param(r.query, "preset"), "sources_search_phrases");
        EXPECT_EQ(Param(r.query, "id"), "H1");
        return FixtureResponse{
            200, "application/json",
            R"({"total_rows":2,"data":[{"dimensions":[{"name":" green tea "}],"metrics":[4.5,3,25,1.25,61]},)"
            R"({"metrics":[1]}]})"};
    });
    ctx.Mode = qmaYNDMetrika;
    auto r = GetYMKeywords(ctx, site);
    ASSERT_TRUE(r.Ok) << r.Error;
    ASSERT_EQ(r.Rows.size(), 1u);  // the row without dimensions is skipped
    // Visits of 4.5 become "4", as ties round to even, while the last three metrics keep two
    // decimals.
    EXPECT_EQ(r.Rows[0], (std::vector<std::string>{"green tea", "4", "3", "25.00", "1.25", "61.00"}));
    srv.route("/stat/v1/data", {200, "application/json", R"({"total_rows":0,"data":[]})"});
    r = GetYMKeywords(ctx, site);
    // Zero rows count as a failure here, unlike in Search Console, where an empty answer is still
    // Ok.
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "No Data Rows");
}

TEST_F(QmaListsTest, SearchConsolePagesPastOnePageAndEmptyReplies) {
    std::vector<long long> starts;
    srv.handler("/webmasters/v3/sites/https://site.test/searchAnalytics/query", [&](const FixtureRequest& r) {
        json body = json::parse(r.body);
        starts.push_back(body["startRow"]);
        EXPECT_EQ(body["dimensions"], json::array({"PAGE"}));
        json rows = json::array();
        // The start row was pushed just above, so size 1 means the first request. It gets a full
        // page, which forces a second request, and the second gets 3 rows.
        const int n = starts.size() == 1 ? kGSCRowLimit : 3;
        for (int i = 0; i < n; ++i)
            rows.push_back({{"keys", {"https://site.test/" + std::to_string(i)}},
                            {"clicks", 1},
                            {"impressions", 9},
                            {"ctr", 0.111},
                            {"position", 4.6}});
        return FixtureResponse{200, "application/json", json{{"rows", rows}}.dump()};
    });
    ctx.Mode = qmaGGLSearchConsole;
    auto r = GetGSCURLS(ctx, site);
    ASSERT_TRUE(r.Ok) << r.Error;
    // The short second page ends the list, so there is no third request. The second start equals
    // the row limit, which shows that pages neither overlap nor leave a gap.
    EXPECT_EQ(starts, (std::vector<long long>{0, kGSCRowLimit}));
    EXPECT_EQ(r.Rows.size(), static_cast<std::size_t>(kGSCRowLimit + 3));
    // CTR 0.111 is shown with two decimals and position 4.6 as the whole number 5.
    EXPECT_EQ(r.Rows[0], (std::vector<std::string>{"https://site.test/0", "1", "9", "0.11", "5"}));
    EXPECT_FALSE(r.NoRows);

    srv.route("/webmasters/v3/sites/https://site.test/searchAnalytics/query",
              {200, "application/json", "{}"});
    r = GetGSCKeywords(ctx, site);
    EXPECT_TRUE(r.Ok);
    EXPECT_TRUE(r.Rows.empty());
    EXPECT_TRUE(r.NoRows) << "an answer without rows is told from a list that came to an end";
    // A page of HTML with status 200 must be reported as an error, not taken for an answer without
    // rows.
    srv.route("/webmasters/v3/sites/https://site.test/searchAnalytics/query", {200, "text/html", "<html>"});
    r = GetGSCKeywords(ctx, site);
    EXPECT_EQ(r.Error, "JSON is null");
}

TEST_F(QmaListsTest, StopEndsAWebmasterList) {
    srv.handler("/v4/user/9/hosts/H1/search-urls/in-search/samples", [&](const FixtureRequest&) {
        // Stop is set while the first request is being answered, so the list has to notice it
        // after a good reply. The count of 500 promises more pages, and the single hit shows that
        // none was asked for.
        QmaCancelled = true;
        return FixtureResponse{
            200, "application/json",
            R"({"count":500,"samples":[{"url":"http://site.test/a"},{"url":"http://site.test/b"}]})"};
    });
    ctx.Mode = qmaYNDWebmaster;
    auto r = GetYWMURLS(ctx, site);
    EXPECT_TRUE(r.Cancelled);
    // A stopped list is not Ok, so a caller cannot take a partial list for a complete one.
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(srv.hits("/v4/user/9/hosts/H1/search-urls/in-search/samples"), 1);
}

}  // namespace
}  // namespace kes::test
