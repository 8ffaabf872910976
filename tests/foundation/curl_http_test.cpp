/*
 * Runs TCURLHTTP against local servers and compares both ends of each exchange: what the server
 * recorded of the request, and what the client's getters say of the last response. FixtureServer
 * answers by route, RawFixtureServer sends fixed bytes for replies no proper server would give,
 * and a proxy stub stands between the two where needed. One client often makes several requests in
 * a test, so that a mode, header or error left over from the previous one would show. Failures
 * arrive as ECurlError, with the code also kept in CurlResult. The CurlAbortAll flag is shared by
 * every client, so the test that sets it must clear it.
 */
#include "foundation/curl_http.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/content_type.h"
#include "foundation/curl_share.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using test::FixtureResponse;
using test::FixtureServer;
using test::RawFixtureServer;

TEST(CurlHttp, DefaultRequestHeadersAndUserAgent) {
    FixtureServer srv;
    srv.page("/", "hello", "application/octet-stream");  // not compressed by the server
    TCURLHTTP c;
    c.HTTPGet(srv.url("/"));
    auto r = srv.lastRequest("/");
    // Stops the test here if no request was recorded, as the lines below dereference r.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8");
    EXPECT_EQ(r->header("Accept-Language"), "ru-RU,ru;q=0.8,en-US;q=0.6,en;q=0.4");
    EXPECT_EQ(r->header("Cache-Control"), "no-cache");
    EXPECT_EQ(r->header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(r->header("Pragma"), "no-cache");
    EXPECT_EQ(r->header("User-Agent"), "Mozilla/5.0 (Windows) Firefox/3.0.17");
    EXPECT_EQ(r->method, "GET");
    EXPECT_EQ(c.Content(), "hello");
    EXPECT_EQ(c.PageCode(), 200);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // reason phrase open.
    EXPECT_EQ(c.PageStatus().rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_TRUE(c.HaveContentLen());
    // This is the length the server announced, and equals the five bytes of "hello" only because
    // the body is sent unencoded; for a gzip body it is the packed size.
    EXPECT_EQ(c.PageContentLen(), 5);
    EXPECT_GE(c.TotalTime(), c.StartTransferTime());
    EXPECT_EQ(c.LastURL(), srv.url("/"));

    // Settings made between requests take effect on the next one, on the same client.
    c.SetUserAgent("KestrovaBot/1.0");
    c.SetReferrer("http://ref.test/");
    c.HTTPGet(srv.url("/"));
    r = srv.lastRequest("/");
    EXPECT_EQ(r->header("User-Agent"), "KestrovaBot/1.0");
    EXPECT_EQ(r->header("Referer"), "http://ref.test/");
}

TEST(CurlHttp, CustomHeadersReplaceDefaults) {
    FixtureServer srv;
    srv.page("/", "x");
    std::vector<std::string> custom = {"X-Test: 1", "Accept: text/plain"};
    TCURLHTTP c(&custom);
    c.HTTPGet(srv.url("/"));
    auto r = srv.lastRequest("/");
    EXPECT_EQ(r->header("X-Test"), "1");
    EXPECT_EQ(r->header("Accept"), "text/plain");
    EXPECT_FALSE(r->hasHeader("Pragma"));
    EXPECT_FALSE(r->hasHeader("Accept-Language"));
}

// Aborted means that the response is not of the kind the mode asks for, not that the transfer
// failed: CurlResult stays 0. A response without a Content-Type passes as acceptable in
// ccmOnlyHTML and has a page type of its own.
TEST(CurlHttp, ContentModes) {
    FixtureServer srv;
    srv.page("/html", "<p>x</p>", "Text/HTML; charset=utf-8");
    srv.page("/img", std::string(1000, 'i'), "image/png");
    srv.page("/txt", "plain", "text/plain");
    RawFixtureServer none("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nraw");

    struct {
        TCURLContentMode mode;
        const char* path;
        bool aborted;
        int type;
    } cases[] = {
        {ccmOnlyHTML, "/html", false, kPageTypeHTML},          {ccmOnlyHTML, "/img", true, kPageTypeImage},
        {ccmOnlyHTML, "/none", false, kPageTypeNoContentType}, {ccmOnlyHTML, "/txt", true, kPageTypeText},
        {ccmOnlyText, "/txt", false, kPageTypeText},           {ccmOnlyText, "/html", true, kPageTypeHTML},
        {ccmAlwaysLoad, "/img", false, kPageTypeImage},
    };
    // One client runs through the whole table, so Aborted and PageType must be set afresh each
    // time: the case after /img expects false again.
    TCURLHTTP c;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path);
        c.ContentMode = k.mode;
        c.HTTPGet(std::string(k.path) == "/none" ? none.url("/") : srv.url(k.path));
        EXPECT_EQ(c.Aborted(), k.aborted);
        EXPECT_EQ(c.PageType(), k.type);
        EXPECT_EQ(c.CurlResult(), 0);
        EXPECT_FALSE(c.Content().empty());  // an unwanted body is still received
    }
    c.ContentMode = ccmOnlyHTML;
    c.HTTPGet(srv.url("/html"));
    // The server sent "Text/HTML"; the getter gives it in lower case.
    EXPECT_EQ(c.PageContentType(), "text/html; charset=utf-8");
}

TEST(CurlHttp, HeadersModeSendsHead) {
    FixtureServer srv;
    srv.page("/", "body text");
    TCURLHTTP c;
    c.ContentMode = ccmHeaders;
    c.HTTPGet(srv.url("/"));
    EXPECT_EQ(srv.lastRequest("/")->method, "HEAD");
    // In ccmHeaders a request counts as aborted even when it succeeds, as the body was never asked
    // for.
    EXPECT_TRUE(c.Aborted());
    EXPECT_EQ(c.PageCode(), 200);
    EXPECT_TRUE(c.Content().empty());
    // The same client goes back to GET, then POST.
    c.ContentMode = ccmAlwaysLoad;
    c.HTTPGet(srv.url("/"));
    EXPECT_EQ(srv.lastRequest("/")->method, "GET");
    EXPECT_EQ(c.Content(), "body text");
    // The explicit length of 8 keeps the zero byte and the x after it; a plain literal would end
    // at "b=". The server must get all 8 bytes, so the body is sent by length and not up to the
    // first zero.
    c.POST(srv.url("/"), std::string("a=1&b=\0x", 8));
    EXPECT_EQ(srv.lastRequest("/")->method, "POST");
    EXPECT_EQ(srv.lastRequest("/")->body, std::string("a=1&b=\0x", 8));
}

TEST(CurlHttp, LaterRequestsReuseTheConnectionUntilTheServerClosesIt) {
    FixtureServer srv;
    srv.page("/", "kept");
    TCURLHTTP c;
    long firstPort = 0;
    for (int i = 0; i < 3; ++i) {
        c.HTTPGet(srv.url("/"));
        EXPECT_EQ(c.Content(), "kept");
        long connects = -1, port = 0;
        // CURLINFO_NUM_CONNECTS counts the new connections the last transfer had to open: 1 for
        // the first request, then 0. The unchanged local port confirms that it is the same socket.
        curl_easy_getinfo(c.Handle(), CURLINFO_NUM_CONNECTS, &connects);
        curl_easy_getinfo(c.Handle(), CURLINFO_LOCAL_PORT, &port);
        EXPECT_EQ(connects, i == 0 ? 1 : 0) << "request " << i;
        if (i == 0) firstPort = port;
        EXPECT_EQ(port, firstPort) << "request " << i;
    }
    // A server that closes after every answer: each request finds the kept connection dead
    // and opens a new one.
    RawFixtureServer closing("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/html\r\n\r\nok");
    for (int i = 0; i < 3; ++i) {
        c.HTTPGet(closing.url("/"));
        EXPECT_EQ(c.Content(), "ok");
    }
    // Three requests took three connections, and each still got its answer: a kept connection
    // found dead is not reported to the caller as an error.
    EXPECT_EQ(closing.connections(), 3);
}

TEST(CurlHttp, GzipBodyIsDecoded) {
    FixtureServer srv;
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "<p>line " + std::to_string(i) + "</p>\n";
    srv.page("/big", big);
    TCURLHTTP c;
    c.HTTPGet(srv.url("/big"));
    EXPECT_EQ(c.ReceivedHeader("Content-Encoding"), "gzip");
    // PageContentLen is the size on the wire and Content the decoded text, so the two must not be
    // compared to see whether a body is complete.
    EXPECT_LT(c.PageContentLen(), static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(c.Content(), big);
}

// A body the server announces over the cap is too large as soon as the headers end, also when
// it comes slowly: that is what the caller hears, not a time-out. The length of an encoded body
// says nothing of what it decodes to, and a HEAD reads no body.
TEST(CurlHttp, ABodyAnnouncedOverTheCapIsTooLargeBeforeItComes) {
    // Announces 5000 bytes against the cap of 1000 set below, so the headers alone are enough to
    // decide.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n";
    // A little of the body, then nothing until the server stops: only the time-out ends a wait.
    RawFixtureServer slow(head + "<html>", 10min);
    {
        TCURLHTTP c;
        c.MaxBodyBytes = 1000;
        c.SetTimeout(300);
        try {
            c.HTTPGet(slow.url("/"));
            FAIL() << "a body over the cap was taken";
        } catch (const ECurlError& e) {
            // A client that waited for the body would end with a time-out instead. CurlAbortAll
            // ends a transfer with this same code, so BodyTooLarge is what tells the two apart.
            EXPECT_EQ(e.Code(), CURLE_WRITE_ERROR) << e.what();
        }
        EXPECT_TRUE(c.BodyTooLarge());
        EXPECT_EQ(c.PageCode(), 200);
        EXPECT_TRUE(c.Content().empty());
    }
    RawFixtureServer headOnly(head, 10min);
    {
        TCURLHTTP c;
        c.MaxBodyBytes = 1000;
        c.ContentMode = ccmHeaders;
        EXPECT_NO_THROW(c.HTTPGet(headOnly.url("/")));
        EXPECT_FALSE(c.BodyTooLarge());
        // The announced length is still reported after a HEAD, even over the cap, because no body
        // will be read.
        EXPECT_EQ(c.PageContentLen(), 5000);
    }
    // Bytes that do not compress: the gzip body is a little longer than what it decodes to.
    FixtureServer srv;
    std::string noise;
    // The top byte of a simple generator with a fixed seed: the same noise on every run. It stops
    // at 990 bytes, under the cap of 1000, while gzip's header and trailer add at least 18 and
    // bring the packed body to more than 1000.
    for (unsigned x = 12345; noise.size() < 990;) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>(x >> 24);
    }
    srv.page("/packed", noise);
    TCURLHTTP c;
    c.MaxBodyBytes = 1000;
    c.HTTPGet(srv.url("/packed"));
    // These two asserts check the premise: unless the body came packed and longer than the cap,
    // the checks below would prove nothing.
    ASSERT_EQ(c.ReceivedHeader("Content-Encoding"), "gzip");
    ASSERT_GT(c.PageContentLen(), 1000);
    EXPECT_FALSE(c.BodyTooLarge());
    EXPECT_EQ(c.Content(), noise);
}

TEST(CurlHttp, XRobotsAndResponseFields) {
    FixtureServer srv;
    FixtureResponse r;
    r.body = "x";
    r.headers = {{"X-Robots-Tag", " noindex "},
                 {"X-Robots-Tag", "nofollow"},
                 {"Server", " fixture "},
                 {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}};
    srv.route("/", r);
    srv.redirect("/moved", "/target", 302);
    TCURLHTTP c;
    c.HTTPGet(srv.url("/"));
    // Of the two X-Robots-Tag headers the first is kept, without the spaces around it.
    EXPECT_EQ(c.PageXRobotsTags(), "noindex");
    EXPECT_EQ(c.PageServer(), "fixture");
    EXPECT_EQ(c.PageLastModified(), "Wed, 21 Oct 2015 07:28:00 GMT");
    c.HTTPGet(srv.url("/moved"));
    EXPECT_EQ(c.PageCode(), 302);
    EXPECT_EQ(c.LocationURL(), "/target");
    EXPECT_EQ(c.PageXRobotsTags(), "");
    // A failed request tells nothing of the previous response.
    RawFixtureServer closer("");
    // The server closes without an answer. The getters must then be empty or 0, and not still show
    // the 302 and "/target" of the request before.
    EXPECT_THROW(c.HTTPGet(closer.url("/")), ECurlError);
    EXPECT_EQ(c.PageCode(), 0);
    EXPECT_EQ(c.LocationURL(), "");
    EXPECT_EQ(c.PageContentLen(), 0);
}

TEST(CurlHttp, RedirectsFollowedByLibcurlStopAfterTen) {
    FixtureServer srv;
    // Builds a chain in which /r0 leads to /r1 and so on up to /r11, which leads to /r12. From
    // /two the end is two hops away, from /r0 it is twelve.
    for (int i = 0; i < 12; ++i) srv.redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1), 302);
    srv.page("/r12", "end");
    srv.redirect("/two", "/r11", 301);
    TCURLHTTP c;
    c.FollowRedirects = true;
    c.HTTPGet(srv.url("/two"));
    EXPECT_EQ(c.Content(), "end");
    EXPECT_EQ(c.PageCode(), 200);
    EXPECT_EQ(c.LocationURL(), "");  // the hops' Location does not describe the final page
    EXPECT_EQ(c.LastURL(), srv.url("/r12"));
    try {
        c.HTTPGet(srv.url("/r0"));
        FAIL() << "expected too many redirects";
    } catch (const ECurlError& e) {
        EXPECT_EQ(e.Code(), CURLE_TOO_MANY_REDIRECTS);
    }
    // From /r0 the ten allowed hops fetch /r1 to /r10. The redirect answered by /r10 would be the
    // eleventh, so /r11 is not asked for again.
    EXPECT_EQ(srv.hits("/r10"), 1);
    EXPECT_EQ(srv.hits("/r11"), 1);  // once from /two only
}

TEST(CurlHttp, TimeoutAndParameters) {
    FixtureServer srv;
    FixtureResponse slowImage;
    slowImage.contentType = "image/png";
    slowImage.body = "png";
    // The body never comes while the client waits: the server holds it until it stops, so
    // the time-out is the only way out, however loaded the machine.
    slowImage.bodyDelay = 10min;
    srv.route("/img", slowImage);
    // The copy takes the body delay along, so the two routes differ only in content type, and that
    // alone decides whether the time-out raises an error.
    FixtureResponse slowPage = slowImage;
    slowPage.contentType = "text/html";
    srv.route("/page", slowPage);

    TCURLHTTP c;
    // Values out of range are refused at once, when set. Zero is accepted by both setters.
    EXPECT_THROW(c.SetTimeout(3601), std::invalid_argument);
    EXPECT_THROW(c.SetTimeout(-1), std::invalid_argument);
    EXPECT_THROW(c.SetMaxRedirects(-1), std::invalid_argument);
    c.SetMaxRedirects(0);
    c.SetTimeout(0);
    c.SetTimeout(2);
    c.ContentMode = ccmOnlyHTML;
    EXPECT_NO_THROW(c.HTTPGet(srv.url("/img")));  // unwanted: a time-out raises nothing
    EXPECT_TRUE(c.Aborted());
    // The time-out is not thrown for an unwanted type, but the code is still there for a caller
    // who looks.
    EXPECT_EQ(c.CurlResult(), CURLE_OPERATION_TIMEDOUT);
    try {
        c.HTTPGet(srv.url("/page"));
        FAIL() << "expected a time-out";
    } catch (const ECurlError& e) {
        EXPECT_EQ(e.Code(), CURLE_OPERATION_TIMEDOUT);
        // The headers came before the body stalled, so the status is known although the request
        // failed.
        EXPECT_EQ(c.PageCode(), 200);
    }
}

TEST(CurlHttp, CookiesPersistentAndNone) {
    FixtureServer srv;
    FixtureResponse set;
    set.body = "set";
    set.headers = {{"Set-Cookie", "sid=abc; Path=/; Max-Age=3600"}};
    srv.route("/set", set);
    srv.page("/check", "c");
    test::TempDir dir;
    std::string jar = dir.file("cookies.txt").string();
    {
        TCURLHTTP c(nullptr, cookPersistent, jar);
        c.HTTPGet(srv.siteUrl("/set"));
        c.HTTPGet(srv.siteUrl("/check"));
        EXPECT_EQ(srv.lastRequest("/check")->header("Cookie"), "sid=abc");
    }
    std::stringstream ss;
    ss << std::ifstream(jar).rdbuf();
    // The jar is a text file with tabs between its fields, the name right before the value.
    EXPECT_NE(ss.str().find("sid\tabc"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(jar.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    {
        TCURLHTTP c(nullptr, cookPersistent, jar);  // read back from the file
        c.HTTPGet(srv.siteUrl("/check"));
        EXPECT_EQ(srv.lastRequest("/check")->header("Cookie"), "sid=abc");
    }
    // The jar still holds sid=abc from the clients above. Neither mode loads it, and neither sends
    // back the cookie that /set has just given to this same client.
    for (TCookiesMode m : {cookNone, cookSession}) {
        TCURLHTTP c(nullptr, m, jar);
        c.HTTPGet(srv.siteUrl("/set"));
        c.HTTPGet(srv.siteUrl("/check"));
        EXPECT_FALSE(srv.lastRequest("/check")->hasHeader("Cookie"));
    }
}

TEST(CurlHttp, AbortAllEndsRunningTransfersPromptly) {
    FixtureServer srv;
    FixtureResponse beforeHeaders;
    beforeHeaders.body = "late";
    beforeHeaders.delay = 10s;
    srv.route("/wait-headers", beforeHeaders);
    FixtureResponse beforeBody = beforeHeaders;
    beforeBody.delay = 0s;
    beforeBody.bodyDelay = 10s;
    srv.route("/wait-body", beforeBody);

    // Sized before the threads start, so each writes its own element and the vector never grows;
    // no lock is needed, as the values are read after the joins.
    std::vector<int> codes(4, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop changes it while the threads run. Even
        // numbers wait for a body, odd ones for headers.
        threads.emplace_back([&, i] {
            TCURLHTTP c;
            // The exception has to be caught inside the thread: one that left the thread function
            // would end the whole program.
            try {
                c.HTTPGet(srv.url(i % 2 ? "/wait-headers" : "/wait-body"));
            } catch (const ECurlError&) {
            }
            codes[i] = c.CurlResult();
        });
    }
    while (srv.inFlight() < 4) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(srv.maxInFlight(), 4);
    // The clock starts once the server holds all four requests, so it measures only the time to
    // abort.
    auto t0 = std::chrono::steady_clock::now();
    CurlAbortAll = true;
    for (auto& t : threads) t.join();
    // Cleared only after the joins, so that no transfer can miss it, and cleared at all so that
    // the tests after this one can transfer.
    CurlAbortAll = false;
    // The server holds its answers for 10 s, so ending within 5 s means that the transfers were
    // cut off and did not just finish.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    for (int code : codes) EXPECT_EQ(code, CURLE_WRITE_ERROR);
}

TEST(CurlHttp, VirtualHostsReachTheFixture) {
    FixtureServer srv;
    srv.page("/", "any host");
    // The same path again, for one host only: that host gets this page, and other hosts fall back
    // to the page registered without a host.
    srv.page("/", "www host", "text/html", "www.site.test");
    TCURLHTTP c;
    c.HTTPGet(srv.siteUrl("/", "www.site.test"));
    EXPECT_EQ(c.Content(), "www host");
    c.HTTPGet(srv.siteUrl("/", "sub.site.test"));
    EXPECT_EQ(c.Content(), "any host");
    c.HTTPGet("http://site.test:" + std::to_string(srv.port()) + "/");
    EXPECT_EQ(c.Content(), "any host");
    EXPECT_EQ(srv.hits("/", "www.site.test"), 1);
    // Without a host, hits counts the path over all hosts: www, sub and the bare name make 3.
    EXPECT_EQ(srv.hits("/"), 3);
    EXPECT_EQ(srv.requests().back().host, "site.test");
}

TEST(CurlHttp, CertificatesAreVerified) {
    {
        FixtureServer tls({.tls = true});
        tls.page("/", "secret");
        TCURLHTTP c;
        try {
            c.HTTPGet(tls.siteUrl("/"));
            FAIL() << "an untrusted certificate was accepted";
        } catch (const ECurlError& e) {
            // The code must name verification as the cause; another error, such as a refused
            // connection, would not show that the certificate was looked at.
            EXPECT_EQ(e.Code(), CURLE_PEER_FAILED_VERIFICATION);
            EXPECT_STREQ(e.what(), curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
        }
        EXPECT_TRUE(c.Content().empty());
    }
    // The same server setup with its certificate trusted: the request now succeeds, so the refusal
    // above was about trust and not about the setup.
    FixtureServer tls({.tls = true, .trustCertificate = true});
    tls.page("/", "secret");
    TCURLHTTP c;
    c.HTTPGet(tls.siteUrl("/"));
    EXPECT_EQ(c.Content(), "secret");
    // Trusted certificate, wrong name: refused.
    EXPECT_THROW(c.HTTPGet(tls.url("/")), ECurlError);
}

// libcurl's own account of the transfer, to see whether a TLS session was resumed.
struct TCurlTrace {
    std::string text;
    // libcurl passes data without a closing zero, so it is appended by size. Headers and bodies
    // come through here too and are skipped, so that page text cannot be taken for a libcurl
    // message. The callback must return 0.
    static int Gather(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        if (type == CURLINFO_TEXT) static_cast<TCurlTrace*>(self)->text.append(data, size);
        return 0;
    }
    // Call it before the request to be watched. libcurl calls the debug function only while
    // CURLOPT_VERBOSE is on.
    void Attach(TCURLHTTP& c) {
        curl_easy_setopt(c.Handle(), CURLOPT_DEBUGFUNCTION, &TCurlTrace::Gather);
        curl_easy_setopt(c.Handle(), CURLOPT_DEBUGDATA, static_cast<void*>(this));
        curl_easy_setopt(c.Handle(), CURLOPT_VERBOSE, 1L);
    }
    // Rests on the wording of libcurl's message: with another wording it would say false even for
    // a resumed session.
    bool Resumed() const { return text.find("re-using session") != std::string::npos; }
};

TEST(CurlHttp, ShareResumesTlsSessionsWithinOneCrawlOnly) {
    FixtureServer tls({.tls = true, .trustCertificate = true});
    tls.page("/", "x");
    auto crawlA = std::make_shared<TCurlShare>();
    auto crawlB = std::make_shared<TCurlShare>();
    {
        // This client is gone before the next one starts, so what it learned can reach that one
        // only through the share.
        TCURLHTTP first;
        first.SetShare(crawlA);
        first.HTTPGet(tls.siteUrl("/"));
    }
    // Another worker of the same crawl, with a connection of its own, resumes the session.
    TCURLHTTP sameCrawl;
    sameCrawl.SetShare(crawlA);
    TCurlTrace a;
    a.Attach(sameCrawl);
    sameCrawl.HTTPGet(tls.siteUrl("/"));
    // On failure the whole trace is printed, to show what the handshake did instead.
    EXPECT_TRUE(a.Resumed()) << a.text;
    // Another crawl starts from nothing.
    TCURLHTTP otherCrawl;
    otherCrawl.SetShare(crawlB);
    TCurlTrace b;
    b.Attach(otherCrawl);
    otherCrawl.HTTPGet(tls.siteUrl("/"));
    EXPECT_FALSE(b.Resumed()) << b.text;
    EXPECT_EQ(otherCrawl.Content(), "x");
    // The clients hold their share: it outlives its owner's reference.
    crawlA.reset();
    sameCrawl.HTTPGet(tls.siteUrl("/"));
    EXPECT_EQ(sameCrawl.Content(), "x");
}

TEST(CurlHttp, SharedCachesNeverShareCookies) {
    FixtureServer srv;
    FixtureResponse set;
    set.body = "set";
    set.headers = {{"Set-Cookie", "sid=abc; Path=/; Max-Age=3600"}};
    srv.route("/set", set);
    srv.page("/check", "c");
    test::TempDir dir;
    auto crawlA = std::make_shared<TCurlShare>();
    auto crawlB = std::make_shared<TCurlShare>();
    // Each client has its own jar file, so a cookie that turned up elsewhere could have come only
    // through the share.
    TCURLHTTP owner(nullptr, cookPersistent, dir.file("a1.txt").string());
    TCURLHTTP sameCrawl(nullptr, cookPersistent, dir.file("a2.txt").string());
    TCURLHTTP otherProject(nullptr, cookPersistent, dir.file("b.txt").string());
    owner.SetShare(crawlA);
    sameCrawl.SetShare(crawlA);
    otherProject.SetShare(crawlB);
    owner.HTTPGet(srv.siteUrl("/set"));
    // Shows first that the cookie is stored and sent back by its owner; without this the checks
    // below would pass even if no cookie had been set.
    owner.HTTPGet(srv.siteUrl("/check"));
    EXPECT_EQ(srv.lastRequest("/check")->header("Cookie"), "sid=abc");
    for (TCURLHTTP* c : {&sameCrawl, &otherProject}) {
        c->HTTPGet(srv.siteUrl("/check"));
        EXPECT_FALSE(srv.lastRequest("/check")->hasHeader("Cookie"));
    }
}

TEST(CurlHttp, OnlyWebProtocols) {
    TCURLHTTP c;
    try {
        // The scheme is refused before anything is read, so Content stays empty even where the
        // file exists.
        c.HTTPGet("file:///etc/hostname");
        FAIL();
    } catch (const ECurlError& e) {
        EXPECT_EQ(e.Code(), CURLE_UNSUPPORTED_PROTOCOL);
    }
    EXPECT_TRUE(c.Content().empty());
    try {
        c.HTTPGet("http://exa mple.com/");
        FAIL();
    } catch (const ECurlError& e) {
        EXPECT_EQ(e.Code(), CURLE_URL_MALFORMAT);
    }
}

TEST(CurlHttp, MalformedResponses) {
    // An earlier header block (100 Continue) never leaks into the final response.
    {
        RawFixtureServer raw(
            "HTTP/1.1 100 Continue\r\nX-Robots-Tag: noindex\r\nLocation: /x\r\nContent-Length: 99\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok");
        TCURLHTTP c;
        c.HTTPGet(raw.url("/"));
        EXPECT_EQ(c.PageCode(), 200);
        EXPECT_EQ(c.PageStatus(), "HTTP/1.1 200 OK");
        EXPECT_EQ(c.PageXRobotsTags(), "");
        EXPECT_EQ(c.LocationURL(), "");
        EXPECT_EQ(c.PageContentLen(), 2);
        EXPECT_EQ(c.Content(), "ok");
        EXPECT_EQ(c.ReceivedHeaders().size(), 3u);
    }
    // No Content-Length: the body runs to the close.
    {
        RawFixtureServer raw(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\nuntil close");
        TCURLHTTP c;
        c.HTTPGet(raw.url("/"));
        // PageContentLen is 0 both for an empty body and for an unknown length; HaveContentLen
        // tells the two apart.
        EXPECT_FALSE(c.HaveContentLen());
        EXPECT_EQ(c.PageContentLen(), 0);
        EXPECT_EQ(c.Content(), "until close");
    }
    // Broken transfers: a clear libcurl error, never a hang.
    struct {
        const char* raw;
        int code;
    } broken[] = {
        {"", CURLE_GOT_NOTHING},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort", CURLE_PARTIAL_FILE},
        {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nbody", CURLE_WEIRD_SERVER_REPLY},
        {"garbage\r\n\r\n", CURLE_UNSUPPORTED_PROTOCOL},
        {"HTTP/1.1 200 OK\r\nLineWithoutColon\r\nContent-Length: 2\r\n\r\nok", CURLE_WEIRD_SERVER_REPLY},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", CURLE_RECV_ERROR},
    };
    // Each case gets a new server and a new client, so nothing carries over. In the second, 100
    // bytes are announced and the 5 of "short" arrive before the close; in the last, "zz" is not a
    // hexadecimal chunk size.
    for (const auto& b : broken) {
        SCOPED_TRACE(b.raw);
        RawFixtureServer raw(b.raw);
        TCURLHTTP c;
        // Bounds the wait: a reply that left the client waiting would end as a time-out and fail
        // the comparison of codes, not hang the run.
        c.SetTimeout(5);
        try {
            c.HTTPGet(raw.url("/"));
            FAIL() << "expected an error";
        } catch (const ECurlError& e) {
            EXPECT_EQ(e.Code(), b.code);
            EXPECT_STRNE(e.what(), "");
        }
    }
}

TEST(CurlHttp, ProgressAndBodyCutShortByFixture) {
    FixtureServer srv;
    FixtureResponse cut;
    cut.body = std::string(100000, 'a');
    // The server stops after 1000 of the 100000 bytes. The client must report a partial file and
    // not pass off what came as the page.
    cut.truncateAt = 1000;
    srv.route("/cut", cut);
    srv.page("/full", std::string(200000, 'b'), "application/octet-stream");
    TCURLHTTP c;
    c.SetProgress(true);
    c.HTTPGet(srv.url("/full"));
    // The value is a percentage, 100 once the whole body is in.
    EXPECT_EQ(c.CurrentDlProgress.load(), 100);
    EXPECT_THROW(c.HTTPGet(srv.url("/cut")), ECurlError);
    EXPECT_EQ(c.CurlResult(), CURLE_PARTIAL_FILE);
}

TEST(CurlHttp, ThroughProxyWithCredentials) {
    FixtureServer srv;
    srv.page("/p", "via proxy");
    test::ForwardProxyStub proxy(srv.port());
    // The password holds a colon and an at sign, both of which have a meaning inside a URL. It is
    // therefore given apart from the proxy address.
    proxy.requireCredentials("u", "p:w@");
    TCURLHTTP c;
    c.SetProxy("http://127.0.0.1:" + std::to_string(proxy.port()));
    c.HTTPGet(srv.siteUrl("/p"));
    // A plain http request that the proxy turns down comes back as an ordinary response with code
    // 407, not as an exception.
    EXPECT_EQ(c.PageCode(), 407);
    c.SetProxyCredentials("u", "p:w@");
    c.HTTPGet(srv.siteUrl("/p"));
    EXPECT_EQ(c.PageCode(), 200);
    EXPECT_EQ(c.Content(), "via proxy");
    EXPECT_EQ(c.ReceivedHeader("Via"), "1.1 proxy-stub");
    auto seen = proxy.seen();
    // One request was refused and one passed, so the credentials went out with the second request
    // at once, without another 407 first. The checks below therefore look at index 1.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].requestLine, "GET http://site.test/p HTTP/1.1");
    // Basic credentials are split at the first colon, so "u:p:w@" still reads as user u and
    // password p:w@.
    EXPECT_EQ(seen[1].proxyAuthorization, "Basic " + test::Base64Encode("u:p:w@"));
    EXPECT_EQ(srv.lastRequest("/p")->host, "site.test");
    // An empty proxy switches it off again.
    c.SetProxy("");
    c.HTTPGet(srv.siteUrl("/p"));
    // Still 2: the last request did not go through the proxy.
    EXPECT_EQ(proxy.seen().size(), 2u);
}

// A failed transfer says why: libcurl's account of it (the address that refused), and for a
// tunnel the proxy refused, that the proxy refused and what it answered, also in the
// exception every service sees. A transfer that succeeds leaves no reason behind.
TEST(CurlHttp, AFailureSaysWhy) {
    FixtureServer srv;
    srv.page("/p", "fine");
    test::ForwardProxyStub proxy(srv.port());
    TCURLHTTP c;
    c.SetTimeout(5);
    // Returns the exception's text and the client's own reason side by side. A request that does
    // not fail gives "no failure", which matches none of the texts expected below.
    auto failure = [&](const std::string& url) {
        try {
            c.HTTPGet(url);
        } catch (const ECurlError& e) {
            return std::make_pair(std::string(e.what()), c.FailureReason());
        }
        return std::make_pair(std::string("no failure"), c.FailureReason());
    };
    // Nothing listens on that port. Page statuses keep libcurl's short words.
    const auto [refused, refusedWhy] = failure("http://127.0.0.1:18707/");
    EXPECT_EQ(c.CurlResult(), CURLE_COULDNT_CONNECT);
    // The exception has libcurl's general words, while the address and port are found only in
    // FailureReason.
    EXPECT_EQ(refused, curl_easy_strerror(CURLE_COULDNT_CONNECT));
    EXPECT_NE(refusedWhy.find("127.0.0.1 port 18707"), std::string::npos) << refusedWhy;

    c.HTTPGet(srv.url("/p"));
    EXPECT_EQ(c.FailureReason(), "");

    c.SetProxy("http://127.0.0.1:" + std::to_string(proxy.port()));
    // An https address makes the client ask the proxy for a tunnel first. Names under .invalid
    // never resolve, so the proxy cannot reach the site and answers 502 itself.
    const auto [tunnel, tunnelWhy] = failure("https://gone.invalid/x");
    // The code belongs to the proxy's answer to the tunnel request; the site never answered.
    EXPECT_EQ(c.ProxyConnectCode(), 502);
    EXPECT_EQ(tunnel, "The proxy refused the connection to the site: it answered 502 Bad Gateway");
    EXPECT_EQ(tunnelWhy, tunnel);
}

// The numbers are written out instead of the kPageType names, so a change to a constant's value
// fails here. Case and parameters such as charset do not matter. An empty type gives 254, while a
// type that is present but has no class of its own, such as font/woff2, gives 0.
TEST(CurlHttp, ContentTypeToPageTypeTable) {
    struct {
        const char* ct;
        int type;
    } cases[] = {
        {"", 254},
        {"text/html; charset=utf-8", 1},
        {"TEXT/HTML", 1},
        {"text/css", 4},
        {"text/javascript", 3},
        {"text/plain", 9},
        {"image/png", 2},
        {"application/javascript", 3},
        {"application/x-shockwave-flash", 5},
        {"application/pdf", 6},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", 6},
        {"application/json", 0},
        {"video/mp4", 7},
        {"font/woff2", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ContentTypeToPageType(c.ct), c.type) << c.ct;
}

}  // namespace
}  // namespace kes
