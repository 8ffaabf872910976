// A proxy that dies while a site is crawled through it: what the crawl could not fetch is not
// recorded as the site's answer, the crawl pauses with the proxy named in the log, and a resume
// once the proxy answers again finishes the site.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/proxy.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "ui/control/controller_crawl_fixture.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

class ProxyLoss : public test::ControllerCrawlFixture {
protected:
    // Its own program folder: the one the last test used may be gone.
    void SetUp() override {
        test::StartProgramIn(home_.path());
        OpenController();
    }
    void TearDown() override {
        CloseController();
        // The published copy too: a later test's requests must not go to a proxy that is gone.
        AppConfig().UseProxy = false;
        AppConfig().ProxyList.Clear();
        PublishConfigSnapshot();
    }
    void UseProxy(int port) {
        AppConfig().UseProxy = true;
        AppConfig().ProxyList.Clear();
        TProxy& via = AppConfig().ProxyList.Add();
        via.SetHost("127.0.0.1");
        via.SetPort(port);
        via.SetProxyType(kProxyTypeHTTP);
        PublishConfigSnapshot();  // as the settings dialog does
    }
    // The log keeps its newest lines first.
    std::vector<TLogMessage> LinesSince(std::size_t from) const {
        const auto added = static_cast<std::ptrdiff_t>(c_->LogLines().size() - from);
        return std::vector<TLogMessage>(c_->LogLines().begin(), c_->LogLines().begin() + added);
    }
    static bool Has(const std::vector<TLogMessage>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const TLogMessage& m) {
            return m.Msg.find(part) != std::string::npos || m.Title.find(part) != std::string::npos;
        });
    }
    std::string Missing(const test::FixtureServer& srv, int pages) {
        std::string missing;
        TReadLock r(ProjectData().PageStore);
        for (int i = 1; i <= pages; ++i) {
            const std::string url = srv.url("/p" + std::to_string(i) + ".html");
            bool found = false;
            for (int k = 0; k < ProjectData().PageStore.Items().Count() && !found; ++k)
                found = ProjectData().PageStore.Items()[k]->GetURL() == url;
            if (!found) missing += "missing " + url + "\n";
        }
        return missing;
    }
    std::string LogText() const {
        std::string text;
        for (const TLogMessage& m : c_->LogLines()) text += m.Title + ": " + m.Msg + "\n";
        return text;
    }
    // The pages stored without an answer, each with its status.
    std::string PagesWithoutAnswer() {
        TReadLock r(ProjectData().PageStore);
        std::string found;
        for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i)
            if (const TURIItem* p = ProjectData().PageStore.Items()[i]; p->Code == 0)
                found += p->GetURL() + ": " + p->Status() + "\n";
        return found;
    }
};

void ServeSite(test::FixtureServer& srv, int pages) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= pages; ++i)
        srv.route("/p" + std::to_string(i) + ".html",
                  {.body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>page " +
                           std::to_string(i) + "</body></html>",
                   .delay = std::chrono::milliseconds(20)});
}

TEST_F(ProxyLoss, ACrawlWhoseProxyDiesPausesAndAResumeFinishesTheSite) {
    constexpr int kPages = 60;
    test::FixtureServer srv;
    ServeSite(srv, kPages);
    auto proxy = std::make_unique<test::ForwardProxyStub>(srv.port());
    const std::string address = "127.0.0.1:" + std::to_string(proxy->port());
    UseProxy(proxy->port());
    AppConfig().SetThreadCount(2);

    const std::size_t before = c_->LogLines().size();
    view_.url = srv.url("/");
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return StoredPages() > 5; }));
    proxy.reset();  // gone mid-crawl: connections to it are refused
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    TProject* p = c_->CurrentProject();
    ASSERT_NE(p, nullptr);
    const auto lines = LinesSince(before);
    EXPECT_TRUE(p->IsPaused());
    EXPECT_TRUE(Has(lines, "The proxy server " + address + " failed"));
    EXPECT_TRUE(Has(lines, GetLangMsg("nameProxiesLostPaused")));
    EXPECT_FALSE(Has(lines, "completed"));
    EXPECT_LT(StoredPages(), kPages + 1);
    EXPECT_EQ(PagesWithoutAnswer(), "") << "the proxy's failure was stored as a page's answer";

    // The proxy answers again: Resume fetches what was left, the failed fetches included.
    test::ForwardProxyStub back(srv.port());
    UseProxy(back.port());
    const std::size_t resumed = c_->LogLines().size();
    c_->ActionStart();
    ASSERT_FALSE(Idle());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_FALSE(p->IsPaused());
    // The whole site: the fetches the proxy failed came back with the queue.
    EXPECT_EQ(StoredPages(), kPages + 1) << Missing(srv, kPages) << LogText();
    EXPECT_EQ(PagesWithoutAnswer(), "");
    EXPECT_TRUE(Has(LinesSince(resumed), "completed"));
}

}  // namespace
}  // namespace kes
