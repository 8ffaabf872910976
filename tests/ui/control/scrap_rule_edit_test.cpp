#include "ui/control/scrap_rule_edit.h"

#include <gtest/gtest.h>

#include "foundation/config.h"
#include "foundation/project.h"
#include "foundation/user_agents.h"
#include "html/xquery_engine.h"
#include "model/page_model.h"
#include "support/fixture_server.h"

namespace kes {
namespace {

// The tester's one fetch sends what a crawl of the same site sends: the project's agent and the
// custom headers.
TEST(RuleTesterFetch, SendsTheCrawlersAgentAndHeaders) {
    test::FixtureServer srv;
    srv.page("/", "<p>hello</p>");
    TPageModel model;
    const TConfig saved = AppConfig();
    struct Case {
        int agentType;
        const char* own;
    } cases[] = {{kUserAgentCount, "KestrovaCheck/2.0 (+site owner)"}, {1, ""}, {3, ""}};
    for (const auto& c : cases) {
        AppConfig().UserAgentType = c.agentType;
        AppConfig().SetUserAgent(c.own);
        AppConfig().UseCustomHeaders = true;
        AppConfig().CustomHeaders.Clear();
        AppConfig().CustomHeaders.Add("X-Check", "tester");
        PublishConfigSnapshot();
        TProject site;
        site.SetURL(srv.url("/"));
        const std::string crawlAgent = AppConfig().UserAgentForCurl(&site);
        ASSERT_FALSE(crawlAgent.empty());

        const TTesterFetch page = FetchPageForTester(srv.url("/"));
        EXPECT_EQ(page.Code, 200) << page.Error;
        const auto req = srv.lastRequest("/");
        ASSERT_TRUE(req);
        EXPECT_EQ(req->header("User-Agent"), crawlAgent) << c.agentType;
        EXPECT_EQ(req->header("X-Check"), "tester");
    }
    AppConfig() = saved;
    PublishConfigSnapshot();
}

// The tester and the editor's row show an XQuery rule's results and errors the way they show
// any other rule's.
TEST(RuleTester, NewerLanguageRulesShowResultsAndReasons) {
    const std::string page = "<ul><li><a href='/a'>A</a></li><li><a href='/b'>B</a></li></ul>";
    TTesterRun run =
        RunScrapRuleTest(page, TScrapRule("r", qtXQuery, "for $a in //a return $a", "href"), false);
    EXPECT_TRUE(run.ErrorKey.empty()) << run.Reason;
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"/a", "/b"}));
    run = RunScrapRuleTest(page, TScrapRule("r", qtXPath, "//li ! a", "", etOuterHTML), false);
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"<a href=\"/a\">A</a>", "<a href=\"/b\">B</a>"}));

    run = RunScrapRuleTest(page, TScrapRule("r", qtXQuery, "for $a in //a retrun $a"), false);
    EXPECT_EQ(run.ErrorKey, "nameInvalidRule");
    EXPECT_NE(run.Reason.find("XPST0003"), std::string::npos) << run.Reason;
    TScrapRule bad("r", qtXQuery, "for $a in //a retrun $a");
    TScrapRuleRowState row = ScrapRuleRowState(&bad);
    EXPECT_FALSE(row.Valid);
    EXPECT_NE(row.Reason.find("XPST0003"), std::string::npos) << row.Reason;

    // Without the runtime, the rule is refused with the packages to install.
    SetXQueryRuntime({.Java = "/nonexistent/bin/java"});
    run = RunScrapRuleTest(page, TScrapRule("r", qtXQuery, "for $a in //a return $a"), false);
    EXPECT_EQ(run.ErrorKey, "nameInvalidRule");
    EXPECT_NE(run.Reason.find("libsaxonhe-java"), std::string::npos) << run.Reason;
    TScrapRule flwor("r", qtXQuery, "for $a in //a return $a");
    EXPECT_NE(ScrapRuleRowState(&flwor).Reason.find("libsaxonhe-java"), std::string::npos);
    SetXQueryRuntime({});
}

}  // namespace
}  // namespace kes
