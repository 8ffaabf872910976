// Every request the program makes outside the crawl itself goes through the user's proxy: the
// maker's services, PageSpeed, the news, the updater, and the requests to the crawled site
// (robots.txt, the sitemap import, the uniqueness check, keyword density), which also carry the
// user's own request headers. The stand-ins all answer on one loopback server behind a logging
// proxy; a request that reaches the server on a connection the proxy did not open came directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "analysis/keyword_density_check.h"
#include "analysis/maker_service_contract.h"
#include "analysis/pagespeed.h"
#include "analysis/uniq_check.h"
#include "analysis/updater_download.h"
#include "analysis/version_check.h"
#include "crawler/page_parser.h"
#include "crawler/robots.h"
#include "foundation/config.h"
#include "foundation/language.h"
#include "foundation/proxy.h"
#include "foundation/user_agents.h"
#include "support/fixture_server.h"
#include "support/maker_service_fake.h"
#include "ui/control/detached_step.h"
#include "ui/control/news_page.h"
#include "ui/control/sitemap_import.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Adds the page parser hooks to the analysis fixture and puts back the shared proxy and header
// settings after the test.
class OutsideRequests : public test::AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        InstallPageParserHooks();  // as the program does at its start
    }
    // Background steps are joined first, so none is still running while the settings change. The
    // configuration is shared by the whole process, so the cleared values are also published for
    // code that reads the snapshot.
    void TearDown() override {
        TDetachedStep::JoinAbandoned();
        AppConfig().UseProxy = false;
        AppConfig().ProxyList.Clear();
        AppConfig().UseCustomHeaders = false;
        AppConfig().CustomHeaders.Clear();
        PublishConfigSnapshot();
        AnalysisTest::TearDown();
    }
};

// The test runs each kind of request once against one server and judges them together at the end
// from the server's log. A new kind of outside request needs a route here, a call, and its path in
// the list of expected paths.
TEST_F(OutsideRequests, EveryKindGoesThroughTheProxyAndSiteRequestsCarryTheUsersHeaders) {
    test::FakeMakerService fake;
    test::FixtureServer& srv = fake.server();
    const std::string site = srv.siteUrl("");  // https://site.test
    srv.page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    srv.page(
        "/sitemap.xml",
        "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" +
            site + "/page</loc></url></urlset>",
        "application/xml");
    // The two pages have no sentence in common, which is what lets the uniqueness check further
    // down give the first one 100.
    srv.page("/page",
             "<html><body><p>Green trees grow tall beside the quiet river in the valley.</p></body></html>");
    srv.page("/page2",
             "<html><body><p>Blue cars drive along the wide road to the city centre.</p></body></html>");
    srv.route("/runPagespeed",
              {.contentType = "application/json",
               .body = R"({"lighthouseResult":{"categories":{"performance":{"score":0.5}}}})"});
    // The text after the blank line is the change list, which DownloadUpdateInfo is expected to
    // return as "Fixed A" without the line ends.
    srv.page("/files/new_version_v2.txt", "Version: 0.0.0.1\r\n\r\nFixed A\r\n", "text/plain");
    srv.page("/files/shownews.php", "<html><body>News</body></html>");
    srv.page("/upd/en/_updater_64.txt", "[main]\nMainHint=Nothing new\n", "text/plain");
    fake.OnDomainData = [](const test::DomainDataCall&) { return std::string(R"({"error":""})"); };

    // The proxy is given the server's port, so what goes through it ends in the same request log
    // as anything that arrives directly.
    test::ForwardProxyStub proxy(srv.port());
    AppConfig().UseProxy = true;
    AppConfig().ProxyList.Clear();
    TProxy& via = AppConfig().ProxyList.Add();
    via.SetHost("127.0.0.1");
    via.SetPort(proxy.port());
    via.SetProxyType(kProxyTypeHTTP);
    AppConfig().UseCustomHeaders = true;
    AppConfig().CustomHeaders.Clear();
    AppConfig().CustomHeaders.Add("X-Site-Test", "kestrova");
    AppConfig().Service.UpdateURL = site + "/upd";
    AppConfig().Service.Key = test::kTestServiceKey;
    // Switched on because the usage log path is among those that must have been asked for by the
    // end.
    AppConfig().Service.SendUsageLog = true;
    // Published only after all the edits, since the calls below take their settings from
    // ConfigSnapshot().
    PublishConfigSnapshot();

    // Requests to the crawled site.
    {
        TRobots robots;
        robots.UserAgent = "KestrovaTest/robots";
        EXPECT_TRUE(robots.Load(site + "/robots.txt", site + "/"));
    }
    EXPECT_EQ(HttpSitemapFetcher("KestrovaTest/sitemap")(site + "/sitemap.xml", false).Status, 200);
    {
        TKeywordDensityCheck density(site + "/page");
        // Each caller gets an agent name of its own. This one later tells the density fetch of
        // /page from the uniqueness check's fetch of the same address.
        density.UserAgent = "KestrovaTest/crawl";
        density.Run();
    }
    {
        auto* page = Html(site + "/page");
        Html(site + "/page2");
        InsertRows();
        TUniqResultList results;
        auto job = std::make_unique<TUniqueCheck>(&project, &Store().Items(), db, results);
        job->UserAgent = "KestrovaTest/uniq";
        job->RequestTimeout = 5;
        job->FirstThreadLead = 1ms;
        // The queue is filled with every stored page before Start, which then works through it
        // with two threads.
        for (int i = 0; i < Store().Items().Count(); ++i) job->AddToQueue(Store().Items()[i]);
        bool done = false;
        job->OnDone = [&](TUniqueCheck*) { done = true; };
        job->Start(2);
        // The flag is set by the job's completion callback, so the result is read only after the
        // whole queue is finished.
        ASSERT_TRUE(WaitFor([&] { return done; }));
        EXPECT_EQ(page->Uniq, 100);

        // PageSpeed asks its service about the same pages.
        TPageSpeedReport report;
        TGooglePageSpeedChecker ps(report, &db);
        ps.Project = &project;
        // Points the checker at the local server, so its request shows up in the log as
        // /runPagespeed.
        ps.Endpoint = site + "/runPagespeed";
        ps.APIKey = "SECRET-KEY";
        // Both the fixed and the random pause are zeroed to keep the test from idling between
        // requests.
        ps.PauseMs = ps.PauseRandomMs = 0;
        ps.RequestTimeout = 5;
        ps.FirstThreadLead = 1ms;
        ps.AddToQueue(page);
        bool psDone = false;
        ps.OnDone = [&](TProcessingPool*) { psDone = true; };
        ps.Start(1);
        ASSERT_TRUE(WaitFor([&] { return psDone; }));
    }

    // The maker's services.
    EXPECT_EQ(DownloadUpdateInfo(*ConfigSnapshot()).ChangeList, "Fixed A");
    {
        // The list address is built from the published UpdateURL and the language "en", which
        // leads to the /upd/en/ path served above. That list offers only a hint, and a run with
        // nothing to fetch still counts as Ok.
        TUpdateDownloader updater(UpdateListURL(ConfigSnapshot()->Service, "en"), dir.path() / "app");
        EXPECT_TRUE(updater.Run().Ok);
    }
    {
        TVersionCheckThread check(1);
        bool done = false;
        check.OnDone = [&](const TVersionCheckResult&) { done = true; };
        check.Start();
        ASSERT_TRUE(WaitFor([&] { return done; }));
    }
    {
        std::optional<std::string> news;
        TNewsPage page([&](const std::string& text, bool) { news = text; });
        page.Load(ConfigSnapshot()->Service);
        // An assertion that ends the test here, because the next line dereferences the optional.
        ASSERT_TRUE(WaitFor([&] { return news.has_value(); }));
        EXPECT_NE(news->find("News"), std::string::npos) << *news;
    }

    // Read after all the work is done, so every tunnel is included. These are the ports the proxy
    // connected from, and the server sees them as the remote port: a request logged from port
    // 50001 passes only if the proxy opened a connection from 50001. Several requests may share
    // one tunnel, so a set is enough.
    const auto tunnels = proxy.tunnelPorts();
    const std::set<int> viaProxy(tunnels.begin(), tunnels.end());
    std::set<std::string> paths;
    for (const auto& r : srv.requests()) {
        // Paths are gathered as well because a call that sent nothing at all would otherwise pass
        // the proxy check unnoticed.
        paths.insert(r.path);
        EXPECT_TRUE(viaProxy.count(r.remotePort)) << r.method << " " << r.path << " arrived directly";
    }
    // Each kind of request is represented by at least one path, and the ones missing are named in
    // the failure message.
    for (const std::string& path : std::vector<std::string>{
             "/robots.txt", "/sitemap.xml", "/page", "/page2", "/runPagespeed",
             std::string(service::kDomainDataPath), std::string(service::kVersionFilePath),
             std::string(service::kUsageLogPath), "/files/shownews.php", "/upd/en/_updater_64.txt"})
        EXPECT_TRUE(paths.count(path)) << path << " was not asked";

    // The crawled site's requests carry the user's headers; the services' do not need them.
    for (const auto& r : srv.requests()) {
        // Only the four addresses that stand for the crawled site are held to the custom header;
        // nothing is asserted about it for the services.
        if (r.path == "/robots.txt" || r.path == "/sitemap.xml" || r.path == "/page" || r.path == "/page2") {
            EXPECT_EQ(r.header("X-Site-Test"), "kestrova") << r.path;
        }
    }
    // The page sent for keyword density is fetched as the crawl fetches it.
    const auto all = srv.requests();
    // One match is enough, since /page is also fetched by the uniqueness check under a different
    // agent name.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const test::FixtureRequest& r) {
        return r.path == "/page" && r.header("User-Agent") == "KestrovaTest/crawl";
    }));
    // The program's own requests go under its own name.
    for (const auto& r : srv.requests()) {
        // Covers the news, the updater list, the domain data and the usage log; the other service
        // paths are not checked for their agent name.
        if (r.path == "/files/shownews.php" || r.path == "/upd/en/_updater_64.txt" ||
            r.path == service::kDomainDataPath || r.path == service::kUsageLogPath) {
            EXPECT_EQ(r.header("User-Agent"), UserAgentString(0)) << r.path;
        }
    }
}

}  // namespace
}  // namespace kes
