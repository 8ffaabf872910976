// Incoming-link counts and click depths do not depend on the order pages were crawled in: a
// crawl paused and resumed stores the same pages table as a whole one, and a page's click depth
// is the fewest clicks from the start page, in a crawl into the database and in memory alike.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "model/links.h"
#include "model/page_model.h"
#include "model/uri_item.h"
#include "tests/crawler/branchy_site.h"
#include "tests/crawler/crawl_e2e_fixture.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using test::CrawlE2E;

class CrawlCounts : public CrawlE2E {
protected:
    void SetUp() override {
        CrawlE2E::SetUp();
        cfg_->CheckFileRobots = false;
    }
    bool WaitDone() {
        return loop_.loop().waitWhileProcessing([&] { return done_; }, 30s);
    }
    // The page records as the window shows them, by the URL the table keeps.
    test::PageCounts RecordCounts() {
        test::PageCounts out;
        TReadLock r(PageStore());
        for (int i = 0; i < PageStore().Count(); ++i) {
            TURIItem* p = PageStore().Items()[i];
            auto* c = dynamic_cast<TURIItemIncCounter*>(p);
            out[std::string(p->CompressedURL())] = {p->Code, c ? c->IncomingIntLinks() : 0,
                                                    c ? c->MinClickDepth() : -1};
        }
        return out;
    }
    test::SiteGate gate_;
};

TEST_F(CrawlCounts, PausedAndResumedCrawlStoresTheSameCountsAsAWholeOne) {
    test::BranchySite(srv_, gate_);
    OpenSession(srv_.siteUrl("/"));
    ASSERT_TRUE(StartCrawl(2));
    ASSERT_TRUE(WaitDone()) << log_;
    const test::PageCounts whole = test::StoredCounts(PagesTable(), base_);
    ASSERT_GT(whole.size(), 60u);
    // Home: 5 sections, 40 items, 10 gated pages; a section: home and its 8 items; a redirect:
    // the item that links it, two clicks below its section.
    auto key = [&](const std::string& path) {
        return std::string(Page(srv_.siteUrl(path))->CompressedURL());
    };
    EXPECT_EQ(whole.at(key("/")), std::make_tuple(200, 55, 0));
    EXPECT_EQ(whole.at(key("/s0/")), std::make_tuple(200, 9, 1));
    EXPECT_EQ(whole.at(key("/moved0")), std::make_tuple(301, 1, 3));
    EXPECT_EQ(RecordCounts(), whole);

    // The same crawl again, paused while "/gate" holds one worker: what the other one stored
    // by then and what was still queued come together only after the resume.
    gate_.Close();
    ASSERT_TRUE(StartCrawl(2));
    ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_ || StoredCount() >= 20; }, 20s));
    session_->Pause();
    gate_.Open();
    ASSERT_TRUE(WaitDone()) << log_;
    ASSERT_TRUE(session_->Project()->IsPaused());
    ASSERT_LT(StoredCount(), static_cast<int>(whole.size()));
    ASSERT_TRUE(StartCrawl(2));
    ASSERT_TRUE(WaitDone()) << log_;
    EXPECT_FALSE(session_->Project()->IsPaused());
    EXPECT_EQ(test::StoredCounts(PagesTable(), base_), whole);
    // The window reads the records: they show what the table holds.
    EXPECT_EQ(RecordCounts(), whole);
}

class ClickDepth : public CrawlCounts, public ::testing::WithParamInterface<bool> {};

// Home links "/p" (slow) and "/c1"; the other worker walks /c1 -> /c2 -> /kid -> /gk while "/p"
// loads, so "/kid" and "/gk" are stored deep before the shorter way through "/p" turns up.
TEST_P(ClickDepth, IsTheFewestClicksFromTheStartPage) {
    const bool inMemory = GetParam();
    auto page = [](std::string links) { return "<html><body>" + links + "</body></html>"; };
    srv_.page("/", page("<a href=\"/p\">p</a><a href=\"/c1\">c</a>"));
    srv_.route("/p", {.body = page("<a href=\"/kid\">k</a>"), .delay = 1s});
    srv_.page("/c1", page("<a href=\"/c2\">c</a>"));
    srv_.page("/c2", page("<a href=\"/kid\">k</a>"));
    srv_.page("/kid", page("<a href=\"/gk\">g</a><a href=\"/\">h</a>"));
    srv_.page("/gk", page("<a href=\"/kid\">k</a>"));
    OpenSession(srv_.siteUrl("/"), inMemory, 10ms);
    ASSERT_TRUE(StartCrawl(2));
    ASSERT_TRUE(WaitDone()) << log_;
    // path -> (depth, incoming links)
    const std::map<std::string, std::pair<int, int>> expected{
        {"/", {0, 1}}, {"/p", {1, 1}}, {"/c1", {1, 1}}, {"/c2", {2, 1}}, {"/kid", {2, 3}}, {"/gk", {3, 1}},
    };
    for (const auto& [path, want] : expected) {
        auto* h = Html(srv_.siteUrl(path));
        ASSERT_NE(h, nullptr) << path;
        EXPECT_EQ(h->MinClickDepth(), want.first) << path;
        EXPECT_EQ(h->IncomingIntLinks(), want.second) << path;
        if (!inMemory) {
            EXPECT_EQ(PageCell(h, "cd"), std::to_string(want.first)) << path;
            EXPECT_EQ(PageCell(h, "int_inc_lnks"), std::to_string(want.second)) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DatabaseOrMemory, ClickDepth, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InMemory" : "Database"; });

}  // namespace
}  // namespace kes
