// Whole crawls that once went wrong on real sites and hostile servers: shared lists under
// several workers, what a killed crawl leaves behind, one row per URL, link counts whatever
// the timing.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/page_model.h"
#include "model/self_links.h"
#include "model/uri_item.h"
#include "tests/crawler/crawl_e2e_fixture.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using test::CrawlE2E;

std::string Doc(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}
std::string A(const std::string& href) {
    return "<a href=\"" + href + "\">" + href + "</a> ";
}
std::string P(int i) {
    return "/p" + std::to_string(i);
}

// Every page links to itself once (its place in a menu) and on to the next two.
void SelfLinkingSite(test::FixtureServer& s, int n) {
    std::string home;
    for (int i = 0; i < 10; ++i) home += A(P(i));
    s.page("/", Doc("Home", home));
    for (int i = 0; i < n; ++i)
        s.page(P(i), Doc("Page " + std::to_string(i), A(P(i)) + A(P((i + 1) % n)) + A(P((i + 2) % n))));
}

TEST_F(CrawlE2E, WorkersAppendSelfLinksWithoutLosingOrCorruptingAny) {
    constexpr int kPages = 300;
    SelfLinkingSite(srv_, kPages);
    cfg_->CheckFileRobots = false;
    ASSERT_TRUE(Crawl(srv_.siteUrl("/")));
    ASSERT_EQ(PageStore().Count(), kPages + 1) << log_;
    const TSelfLinks& self = *PageModel().ProjectSelfLinks;
    ASSERT_EQ(self.Count(), kPages);
    std::set<std::int32_t> pages;
    for (const TSelfLink& l : self.Items()) {
        ASSERT_NE(l.HTMLPage, nullptr);
        EXPECT_EQ(l.LinkTo, "");  // the page's own URL, kept relative to it
        pages.insert(l.HTMLPage->ID);
    }
    EXPECT_EQ(pages.size(), static_cast<std::size_t>(kPages));
}

}  // namespace
}  // namespace kes
