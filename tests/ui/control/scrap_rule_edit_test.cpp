#include "ui/control/scrap_rule_edit.h"

#include <gtest/gtest.h>

#include "foundation/config.h"
#include "foundation/project.h"
#include "foundation/scraping_engine.h"
#include "foundation/user_agents.h"
#include "html/xquery_engine.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "support/fixture_server.h"
#include "ui/control/crawl_start_steps.h"
#include "ui/control/settings_session.h"

namespace kes {
namespace {

// The tester's one fetch sends what a crawl of the same site sends: the project's agent and the
// custom headers.
TEST(RuleTesterFetch, SendsTheCrawlersAgentAndHeaders) {
    test::FixtureServer srv;
    srv.page("/", "<p>hello</p>");
    TProjectData model;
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

    SetXQueryRuntime({});
}

// What a crawl would cut of a rule's values on the page, the tester cuts too and says so beside
// the values it keeps; a rule within the bound shows no such reason.
TEST(RuleTester, ACutResultKeepsItsValuesAndSaysItWasCut) {
    std::string many;
    for (int i = 0; i < 1500; ++i) many += "<li>v" + std::to_string(i) + "</li>";
    const std::string big = "<p>" + std::string(kMaxRuleBytesPerPage + 1000, 'x') + "</p><p>after</p>";
    const struct {
        std::string page;
        TScrapRule rule;
        size_t lines;
        bool cut;
    } cases[] = {
        {many, TScrapRule("r", qtRegEx, "v\\d+"), 1000, true},
        {many, TScrapRule("x", qtXPath, "//li"), 1000, true},
        {big, TScrapRule("p", qtXPath, "//p"), 1, true},
        {"<li>v0</li><li>v1</li>", TScrapRule("x", qtXPath, "//li"), 2, false},
    };
    for (const auto& c : cases) {
        const TTesterRun run = RunScrapRuleTest(c.page, c.rule, false);
        EXPECT_EQ(run.ErrorKey, "") << c.rule.Query();
        EXPECT_EQ(run.ErrorText, "") << c.rule.Query();
        ASSERT_EQ(run.Lines.size(), c.lines) << c.rule.Query();
        EXPECT_EQ(run.Lines.front(), c.lines == 1 ? std::string(kMaxRuleBytesPerPage, 'x') : "v0")
            << c.rule.Query();
        EXPECT_EQ(run.CutReason, c.cut ? ScrapRuleCutReason() : "") << c.rule.Query();
    }
}

// Without Java a newer rule is kept: its row says what to install (not "invalid"), the tester
// says the same, the settings take it, and a crawl starts; with scraping off nothing is checked.
TEST(RuleTester, WithoutJavaNewerRulesAreKeptAndMarked) {
    SetXQueryRuntime({.Java = "/nonexistent/bin/java"});
    const std::string page = "<h2>Chapter 1</h2><a href='/a'>A</a>";
    for (TScrapRule rule : {TScrapRule("r", qtXQuery, "for $a in //a return $a"),
                            TScrapRule("c", qtXPath, "//h2[matches(., '^Chapter')]")}) {
        TScrapRuleRowState row = ScrapRuleRowState(&rule);
        EXPECT_FALSE(row.Valid);
        EXPECT_TRUE(row.NeedsJava);
        EXPECT_EQ(row.Reason, "needs Java: default-jre-headless, libsaxonhe-java");
        TTesterRun run = RunScrapRuleTest(page, rule, false);
        EXPECT_EQ(run.ErrorKey, "") << run.Reason;
        EXPECT_EQ(run.ErrorText, "needs Java: default-jre-headless, libsaxonhe-java");
    }
    TScrapRule old("h", qtXPath, "//h2");
    EXPECT_TRUE(ScrapRuleRowState(&old).Valid);

    TConfig cfg;
    cfg.UseScrapRules = true;
    auto& set = cfg.ScrapRulesSets.AddRulesSet("Book");
    set.Add(TScrapRule("chapter", qtXPath, "//h2[matches(., '^Chapter')]"));
    set.Add(TScrapRule("heading", qtXPath, "//h2"));
    cfg.ScrapRulesSets.SetActiveRuleSetName("Book");
    EXPECT_TRUE(ScrapRulesAllowStart(cfg));
    TSettingsSession session(cfg, true);
    EXPECT_TRUE(session.Validate().empty());
    // Scraping off: even a broken rule does not stop a crawl.
    set.Add(TScrapRule("broken", qtRegEx, "(unclosed"));
    EXPECT_FALSE(ScrapRulesAllowStart(cfg));
    cfg.UseScrapRules = false;
    EXPECT_TRUE(ScrapRulesAllowStart(cfg));
    SetXQueryRuntime({});
}

}  // namespace
}  // namespace kes
