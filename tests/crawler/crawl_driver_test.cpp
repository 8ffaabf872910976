// The headless crawl driver as a user runs it: what it sends and what its figures say.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/fixture_server.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

#ifdef KESTROVA_CRAWL_DRIVER
// The driver's standard output (the figures' JSON line); its log goes to the test's output.
std::string RunDriver(const std::string& args, const std::string& home) {
    const std::string command = "KESTROVA_HOME='" + home + "' '" KESTROVA_CRAWL_DRIVER "' " + args;
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Its requests name the program with its version, and a crawl in memory stopped by
// --pause-after says that it was paused (a whole one says it was not).
TEST(CrawlDriver, SendsItsVersionAndTellsAPausedCrawl) {
    test::FixtureOptions o;
    o.installHostOverrides = false;  // the driver is another process: it reaches 127.0.0.1 itself
    test::FixtureServer srv(o);
    std::string home = "<html><body>";
    for (int i = 0; i < 4; ++i) {
        const std::string p = "/slow" + std::to_string(i);
        home += "<a href=\"" + p + "\">s</a>";
        srv.route(p, {.body = "<html><body>late</body></html>", .delay = std::chrono::milliseconds(1500)});
    }
    srv.page("/", home + "</body></html>");
    srv.page("/quick", "<html><body>quick</body></html>");
    test::TempDir dir;

    const std::string paused =
        RunDriver("--memory --threads 1 --no-robots --pause-after 300 " + srv.url("/"), dir.path().string());
    EXPECT_NE(paused.find("\"paused\":true"), std::string::npos) << paused;
    int slowHits = 0;
    for (int i = 0; i < 4; ++i) slowHits += srv.hits("/slow" + std::to_string(i));
    EXPECT_LT(slowHits, 4);
    const auto request = srv.lastRequest("/");
    ASSERT_TRUE(request.has_value());
    const std::string agent = request->header("User-Agent");
    ASSERT_EQ(agent.rfind("Kestrovabot/", 0), 0u) << agent;
    const char afterName = agent.size() > 12 ? agent[12] : ';';
    EXPECT_TRUE(afterName >= '0' && afterName <= '9') << agent;

    const std::string whole =
        RunDriver("--memory --threads 1 --no-robots " + srv.url("/quick"), dir.path().string());
    EXPECT_NE(whole.find("\"paused\":false"), std::string::npos) << whole;
}
#endif

}  // namespace
}  // namespace kes
