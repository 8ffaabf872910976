/*
 * Runs the two HTTP helper calls against a fixture server that plays the sites. Each test first
 * registers paths, then requests them and compares the returned text, and in places what the
 * server recorded. A GET reports trouble as an empty string, while a POST throws. Hooks are set
 * through a free function and outlive a call, so the fixture resets them after each test.
 */
#include <gtest/gtest.h>

#include "foundation/curl_http.h"
#include "foundation/url_functions.h"
#include "support/fixture_server.h"

namespace kes {
namespace {

class HTTPHelpers : public ::testing::Test {
protected:
    // One test installs a lambda that captures a local counter by reference; left in place, it
    // would outlive that counter.
    void TearDown() override { SetHTTPHelperHooks({}); }
    test::FixtureServer srv;
};

TEST_F(HTTPHelpers, FollowRedirectsResolvesRelativeLocations) {
    srv.redirect("/a/start", "next", 301);  // relative to /a/
    srv.redirect("/a/next", "../final?x=1", 302);
    srv.redirect("/final", "http://www.site.test/end", 307);
    srv.page("/end", "<p>end</p>");
    EXPECT_EQ(HTTPGetFollowRedirects(srv.siteUrl("/a/start"), true, "UA/1"), "<p>end</p>");
    EXPECT_EQ(srv.lastRequest("/final")->query, "x=1");
    EXPECT_EQ(srv.lastRequest("/end")->host, "www.site.test");
    EXPECT_EQ(srv.lastRequest("/end")->header("User-Agent"), "UA/1");
    // Not following: the redirect's own body.
    EXPECT_EQ(HTTPGetFollowRedirects(srv.siteUrl("/a/start"), false, "UA/1"), "moved");
}

TEST_F(HTTPHelpers, FollowRedirectsIsBounded) {
    srv.redirect("/loop", "/loop", 302);
    srv.redirect("/bad", "http://", 302);
    srv.redirect("/ftp", "ftp://site.test/x", 302);
    srv.redirect("/empty", "", 302);
    EXPECT_EQ(HTTPGetFollowRedirects(srv.siteUrl("/loop"), true, "UA"), "");
    // The first request is not a followed redirect, hence one hit more than the limit.
    EXPECT_EQ(srv.hits("/loop"), kMaxFollowedRedirects + 1);
    EXPECT_EQ(HTTPGetFollowRedirects(srv.siteUrl("/bad"), true, "UA"), "");
    EXPECT_EQ(HTTPGetFollowRedirects(srv.siteUrl("/ftp"), true, "UA"), "");
    EXPECT_EQ(HTTPGetFollowRedirects(srv.siteUrl("/empty"), true, "UA"), "");
}

TEST_F(HTTPHelpers, FollowRedirectsErrorsAndHooks) {
    srv.page("/img", "PNG", "image/png");
    srv.page("/page", "page");
    // An unwanted type still gives its body; a transfer error gives nothing.
    EXPECT_EQ(HTTPGetFollowRedirects(srv.siteUrl("/img"), true, "UA"), "PNG");
    EXPECT_EQ(HTTPGetFollowRedirects("http://127.0.0.1:1/", true, "UA"), "");
    EXPECT_EQ(HTTPGetFollowRedirects("not a url", true, "UA"), "");

    int proxyCalls = 0;
    SetHTTPHelperHooks({.RequestTimeout = [] { return 7; },
                        .ApplyRandomProxy = [&](TCURLHTTP&) { ++proxyCalls; },
                        .DecodePageContent = [](TCURLHTTP& c) { return "decoded:" + c.ContentStr(); }});
    EXPECT_EQ(HTTPGetFollowRedirects(srv.siteUrl("/page"), true, "UA"), "decoded:page");
    EXPECT_EQ(proxyCalls, 1);
    THTTPHelperHooks failing;
    failing.ApplyRandomProxy = [](TCURLHTTP&) { throw std::runtime_error("no proxy"); };
    SetHTTPHelperHooks(failing);
    EXPECT_THROW(HTTPGetFollowRedirects(srv.siteUrl("/page"), true, "UA"), std::runtime_error);
    // The last argument decides whether the proxy hook runs: with true its exception reaches the
    // caller, with false the same failing hook is not touched.
    EXPECT_THROW(HTTPPostString(srv.siteUrl("/page"), "d", true), std::runtime_error);
    EXPECT_NO_THROW(HTTPPostString(srv.siteUrl("/page"), "d", false));
}

TEST_F(HTTPHelpers, PostString) {
    srv.handler("/echo", [](const test::FixtureRequest& r) {
        test::FixtureResponse out;
        out.contentType = "application/octet-stream";
        out.body = r.method + ":" + r.body;
        return out;
    });
    EXPECT_EQ(HTTPPostString(srv.siteUrl("/echo"), "a=1&b=2", false), "POST:a=1&b=2");
    // The same unreachable address gives an empty string from the GET helper.
    EXPECT_THROW(HTTPPostString("http://127.0.0.1:1/", "x", false), ECurlError);
}

}  // namespace
}  // namespace kes
