// The SEO statistics rows after a real crawl of a loopback site through the main controller:
// the count a row shows and the list of pages it opens name the same pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "model/hashed_url.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/program_home.h"
#include "ui/control/controller_crawl_fixture.h"
#include "ui/control/main_controller.h"
#include "ui/control/overview_pick.h"
#include "ui/control/seo_stats_rows.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

// The title is fixed, so pages differ only in the head and body a test passes in.
std::string Page(const std::string& head, const std::string& body = "text") {
    return "<html><head><title>T</title>" + head + "</head><body>" + body + "</body></html>";
}
std::string XDefault(const std::string& href) {
    return "<link rel=\"alternate\" hreflang=\"x-default\" href=\"" + href + "\">";
}
std::string Canonical(const std::string& href) {
    return "<link rel=\"canonical\" href=\"" + href + "\">";
}

// Runs a crawl with the real controller against the local server srv_, then reads the result back
// from the project's page store. The program is started in the fixture's home folder before the
// controller is opened on it.
class SEORowsAfterCrawl : public test::ControllerCrawlFixture {
protected:
    SEORowsAfterCrawl() : ControllerCrawlFixture(ModelOptions()) {}
    void SetUp() override {
        test::StartProgramIn(home_.path());
        OpenController();
        AppConfig().SetThreadCount(2);
    }
    void TearDown() override { CloseController(); }
    // Static because the constructor calls it for the base class's argument, before the base
    // exists.
    static TPageModel::Options ModelOptions() {
        TPageModel::Options o;
        o.startMetaDataPusher = false;
        return o;
    }
    // The paths of the pages that choosing the row shows.
    std::vector<std::string> ListedPaths(const TSEOStatsTree& t, int row) {
        // Choosing the row changes what the store's view holds, so the pick has to be applied
        // before the view is walked.
        ApplyOverviewPick(ProjectData().PageStore, PickSEORow(t, row));
        std::vector<std::string> paths;
        // The view is read under the store's lock, and the paths are copied out as strings, so the
        // result does not depend on the items once the lock is released.
        TReadLock r(ProjectData().PageStore);
        ProjectData().PageStore.View().ForEach([&](TURIItem* p) { paths.emplace_back(p->RelativePath()); });
        // Two crawl threads can add pages in varying order; sorting makes the list comparable with
        // the expected one.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    test::FixtureServer srv_;
};

TEST_F(SEORowsAfterCrawl, InvalidHreflangAndCanonicalBlockedByRobotsCountAndListTheirPages) {
    srv_.page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    srv_.page("/", Page("", "<a href=/en>en</a> <a href=/de>de</a> <a href=/fr>fr</a> <a href=/c>c</a>"));
    srv_.page("/en", Page(XDefault("/gone")));
    srv_.page("/de", Page(XDefault("/gone")));
    srv_.page("/fr", Page(XDefault("/fr")));
    srv_.page("/c", Page(Canonical("/private/c")));
    srv_.route("/gone", {.status = 404, .body = "no"});
    // The blocked canonical depends on robots.txt being taken into account.
    AppConfig().CheckFileRobots = true;
    view_.url = srv_.siteUrl("/");
    c_->ActionStart();
    // ActionStart does not wait for the crawl to end, so the statistics and the store are read
    // only once the controller is idle.
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    // Shows that the crawl reached /c, so a wrong count further down is not due to a page that was
    // never stored.
    ASSERT_NE(ProjectData().PageStore.FindInItems(THashedURL::CompressURL(srv_.siteUrl("/c")), true),
              nullptr);

    TSEOStatsTree t;
    t.Refresh(ProjectData().CurrentStats());
    // The paths are written in sorted order, as ListedPaths returns them.
    const struct {
        const char* key;
        std::vector<std::string> paths;
    } rows[] = {
        {"nameLngInvalidHreflang", {"/de", "/en"}},
        {"nameCnBlk", {"/c"}},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.key);
        int row = -1;
        for (int i = 0; i < t.Count(); ++i)
            if (std::string(t.Row(i).Def->Key) == c.key) row = i;
        // An unknown key leaves row at -1, which must not be used as an index below.
        ASSERT_GE(row, 0);
        EXPECT_EQ(t.Row(row).Value, static_cast<std::int32_t>(c.paths.size()));
        EXPECT_EQ(t.Bullet(row), t.Row(row).Def->Severity);
        EXPECT_EQ(ListedPaths(t, row), c.paths);
    }
    // Two pages name /gone, yet it is fetched once; the disallowed canonical target is never
    // requested.
    EXPECT_EQ(srv_.hits("/gone"), 1);
    EXPECT_EQ(srv_.hits("/private/c"), 0);
}

}  // namespace
}  // namespace kes
