#include "ui/control/scrap_rule_edit.h"

#include <gtest/gtest.h>

#include "foundation/config.h"
#include "foundation/project.h"
#include "foundation/user_agents.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "support/fixture_server.h"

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

}  // namespace
}  // namespace kes
