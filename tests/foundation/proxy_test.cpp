#include "foundation/proxy.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/project.h"
#include "foundation/proxy_probe.h"
#include "foundation/user_agents.h"
#include "support/fixture_server.h"
#include "support/test_main_loop.h"

namespace kes {
namespace {

TEST(Proxy, ClearAssignAndClientForm) {
    TProxy p;
    EXPECT_EQ(p.Time(), -1);
    EXPECT_EQ(p.Port(), 80);
    EXPECT_EQ(p.ProxyType(), kProxyTypeHTTP);
    EXPECT_EQ(p.CheckState(), pcsNone);

    p.SetHost("h");
    p.SetPort(3128);
    p.SetUseAuth(true);
    p.SetUsername("u");
    p.SetPassword("p");
    p.SetSelected(true);
    // Credentials travel in libcurl's own options, never inside the proxy URL.
    EXPECT_EQ(p.ForCurl(), "http://h:3128");
    p.SetProxyType(kProxyTypeSOCKS5);
    p.SetPort(1080);
    EXPECT_EQ(p.ForCurl(), "socks5://h:1080");
    p.SetProxyType(4);
    EXPECT_EQ(p.ForCurl(), "");

    TProxy copy;
    copy.Assign(p);
    EXPECT_EQ(copy.Host(), "h");
    EXPECT_EQ(copy.Password(), "p");
    EXPECT_FALSE(copy.Selected());
    p.Clear();
    EXPECT_EQ(p.Host(), "");
    EXPECT_EQ(p.Username(), "u");  // name, password and selection survive Clear
    EXPECT_TRUE(p.Selected());
}

TEST(Proxy, RandomChoice) {
    TProxyList list;
    EXPECT_EQ(list.GetRandomProxy(), nullptr);
    list.Add().SetCheckState(pcsFailed);
    EXPECT_EQ(list.GetRandomProxy(), &list[0]);  // a single proxy, whatever its state

    list.Add().SetHost("ok");
    for (int i = 0; i < 50; ++i) EXPECT_EQ(list.GetRandomProxy(), &list[1]);
    list[1].SetCheckState(pcsFailed);
    EXPECT_EQ(list.GetRandomProxy(), nullptr);
    EXPECT_EQ(list.FailedProxyCount(), 2);
    list.ClearCheckState();
    EXPECT_EQ(list.FailedProxyCount(), 0);

    TProxyList copy;
    copy.Add();
    copy.Assign(list);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy[2].Host(), "ok");
}

TEST(Proxy, CheckTestsSelectedProxies) {
    test::ScopedMainLoop loop;
    test::FixtureServer probe;
    probe.page("/", "<title>google</title>");
    test::FixtureServer wrongProbe(test::FixtureOptions{.installHostOverrides = false});
    wrongProbe.page("/", "<title>something else</title>");
    test::ForwardProxyStub good(probe.port());
    test::ForwardProxyStub authed(probe.port());
    authed.requireCredentials("user", "secret");
    test::ForwardProxyStub wrong(wrongProbe.port());

    TProxyList list;
    auto add = [&](int port, bool selected) -> TProxy& {
        TProxy& p = list.Add();
        p.SetHost("127.0.0.1");
        p.SetPort(port);
        p.SetSelected(selected);
        return p;
    };
    add(good.port(), true);
    TProxy& a = add(authed.port(), true);
    a.SetUseAuth(true);
    a.SetUsername("user");
    a.SetPassword("secret");
    add(wrong.port(), true);
    add(1, true);  // nothing listens there
    add(good.port(), false);

    TProxyCheck checker(list);
    checker.ProbeURL = "http://probe.test/";
    checker.ProbeTimeout = 5;
    std::vector<int> calls;
    checker.OnChecked = [&](const TProxyCheckResult& r) {
        calls.push_back(r.Index);
        ApplyProxyCheckResult(list, r);
    };
    checker.Run();

    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list[0].CheckState(), pcsOk);
    EXPECT_GE(list[0].Time(), 0);
    EXPECT_EQ(list[1].CheckState(), pcsOk);
    EXPECT_EQ(list[2].CheckState(), pcsFailed);
    EXPECT_EQ(list[2].Time(), -1);
    EXPECT_EQ(list[3].CheckState(), pcsFailed);
    EXPECT_EQ(list[4].CheckState(), pcsNone);
    EXPECT_EQ(good.seen().size(), 1u);
    EXPECT_EQ(good.seen()[0].requestLine, "GET http://probe.test/ HTTP/1.1");
    ASSERT_TRUE(probe.lastRequest("/").has_value());
    EXPECT_EQ(probe.lastRequest("/")->header("User-Agent"), UserAgentString(0));
}

// A proxy whose type the settings file gives as a number the program does not know is refused
// by every request that would use it, with a reason naming it: nothing goes to the site
// without it, neither a crawl's request, the probe before a crawl nor the dialog's check.
TEST(Proxy, AnUnknownTypeIsRefusedAndNothingGoesAround) {
    test::ScopedMainLoop loop;
    test::FixtureServer site;
    site.page("/", "<title>google</title>");
    TConfig saved;
    saved.UseProxy = true;
    TProxy& written = saved.ProxyList.Add();
    written.SetHost("127.0.0.1");
    written.SetPort(site.port());
    nlohmann::json js = saved.SaveToJSON(mdGeneral);
    js["proxy_list"]["proxy1"]["type"] = 7;  // edited by hand
    TConfig cfg;
    cfg.LoadFromJSON(js, mdGeneral);
    cfg.SetRequestTimeout(5);
    ASSERT_EQ(cfg.ProxyList.Count(), 1);
    const std::string reason = "The proxy server 127.0.0.1:" + std::to_string(site.port()) +
                               " has a type the program does not know (7)";

    TCURLHTTP client;
    try {
        ApplyRandomProxy(client, cfg);
        ADD_FAILURE() << "a request would go out without its proxy";
    } catch (const EProxyError& e) {
        EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }

    TProject project;
    project.SetURL(site.url("/"));
    TProxyProbe probe(cfg, project, site.url("/"));
    const std::vector<std::string> failures = probe.Run();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(reason), std::string::npos) << failures[0];

    TProxyList list;
    list.Assign(cfg.ProxyList);
    list[0].SetSelected(true);
    TProxyCheck checker(list);
    checker.ProbeURL = site.url("/");
    checker.ProbeTimeout = 5;
    std::vector<TProxyCheckResult> results;
    checker.OnChecked = [&](const TProxyCheckResult& r) { results.push_back(r); };
    checker.Run();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].Ok);

    EXPECT_EQ(site.totalHits(), 0);
}

// Before a crawl clears anything, each proxy is asked for the site's start page: one that cannot
// be reached, wants a login or answers an error page of its own is named; one that passes the
// site's own answer on (even the site's 403) is usable.
TEST(Proxy, ProbeBeforeACrawlTellsTheProxysFailureFromTheSites) {
    test::FixtureServer site;
    site.page("/", "<title>home</title>");
    site.route("/closed/",
               {.status = 403, .body = "closed to everyone", .headers = {{"Server", "site-server"}}});
    test::ForwardProxyStub good(site.port());
    test::ForwardProxyStub login(site.port());
    login.requireCredentials("user", "secret");
    test::ForwardProxyStub squid(site.port());
    squid.refuseWith("403 Forbidden", {{"Server", "squid"}, {"X-Squid-Error", "ERR_ACCESS_DENIED 0"}});
    test::ForwardProxyStub plain(site.port());
    plain.refuseWith("403 Forbidden", {{"Server", "stub-proxy"}});
    test::ForwardProxyStub down(site.port());
    down.refuseWith("503 Service Unavailable");

    struct Case {
        int port;
        std::string path;
        std::string failure;  // a part of the text, empty: usable
    } cases[] = {
        {good.port(), "/", ""},
        // The site's own refusal, passed on: the proxy works.
        {good.port(), "/closed/", ""},
        {1, "/", "failed: "},
        {login.port(), "/", "failed: 407"},
        {squid.port(), "/", "failed: 403 Forbidden (ERR_ACCESS_DENIED 0)"},
        {plain.port(), "/", "failed: 403 Forbidden"},
        {down.port(), "/", "failed: 503 Service Unavailable"},
    };
    for (const Case& c : cases) {
        TConfig cfg;
        cfg.UseProxy = true;
        cfg.SetRequestTimeout(5);
        TProxy& proxy = cfg.ProxyList.Add();
        proxy.SetHost("127.0.0.1");
        proxy.SetPort(c.port);
        TProject project;
        project.SetURL(site.siteUrl("/"));
        TProxyProbe probe(cfg, project, site.siteUrl(c.path));
        const std::vector<std::string> failures = probe.Run();
        ASSERT_EQ(failures.size(), 1u);
        SCOPED_TRACE(c.port);
        if (c.failure.empty()) {
            EXPECT_EQ(failures[0], "") << c.path;
        } else {
            EXPECT_NE(
                failures[0].find("The proxy server 127.0.0.1:" + std::to_string(c.port) + " " + c.failure),
                std::string::npos)
                << failures[0];
        }
    }
    // The probe asks as the crawl would: with the crawl's agent.
    ASSERT_TRUE(site.lastRequest("/").has_value());
    TConfig cfg;
    TProject project;
    project.SetURL(site.siteUrl("/"));
    EXPECT_EQ(site.lastRequest("/")->header("User-Agent"), cfg.UserAgentForCurl(&project));
}

}  // namespace
}  // namespace kes
