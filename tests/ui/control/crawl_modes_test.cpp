// Every kind of crawl the window starts, driven through the main controller against a loopback
// site: a whole site, URLs appended to it, chosen pages crawled again and a loose set of URLs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "crawler/page_parser.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/projects_table.h"
#include "model/hashed_url.h"
#include "model/link_graph.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/language_scope.h"
#include "support/program_home.h"
#include "support/quiet_main_view.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

class CrawlModes : public ::testing::Test {
protected:
    CrawlModes() : model_(ModelOptions()) {
        test::StartProgramIn(home_.path());
        srv_.page("/", "<html><head><title>Home</title></head><body><a href=/a>a</a></body></html>");
        srv_.page("/a", "<html><head><title>A</title></head><body><a href=/>home</a></body></html>");
        srv_.page("/hidden", "<html><head><title>Hidden</title></head><body>no links here</body></html>");
        controller_ = std::make_unique<TMainController>(view_, base_, model_);  // the program's database
        controller_->CrawlControl().FirstThreadLead = 20ms;
        controller_->Startup();
        AppConfig().CheckFileRobots = false;
        AppConfig().SetThreadCount(2);
    }
    ~CrawlModes() override {
        if (HasFailure())
            for (const auto& m : controller_->LogLines())
                std::fprintf(stderr, "log: [%s] %s\n", m.Title.c_str(), m.Msg.c_str());
        controller_.reset();
        for (int i = 0; i < 5; ++i) loop_.loop().processEvents(5ms);
        if (base_.Ready()) base_.Close();
    }
    static TPageModel::Options ModelOptions() {
        TPageModel::Options o;
        o.startMetaDataPusher = false;
        return o;
    }
    // Waits until the controller is idle again; false when the crawl did not end in time.
    bool WaitIdle() {
        // A removal before a rescan runs on posted steps: idle includes its end.
        return loop_.loop().waitWhileProcessing([this] { return controller_->PagesSettled(); }, 30s);
    }
    TURIItem* Page(const std::string& path) {
        return ProjectData().PageStore.FindInItems(THashedURL::CompressURL(srv_.siteUrl(path)), true);
    }
    std::int64_t PageRows(const TProject& p) {
        return TableRecordCount(PagesTableNameByID(static_cast<std::uint32_t>(p.ID)), {}, base_);
    }
    std::int64_t ProjectRows() { return TableRecordCount("projects", {}, base_); }

    test::ScopedMainLoop loop_;
    test::TempDir home_;
    test::FixtureServer srv_;
    TProjectData model_;
    TProjectData& lists_ = model_;
    TBase& base_ = GlobalBase();
    test::QuietMainView view_;
    std::unique_ptr<TMainController> controller_;
};

TEST_F(CrawlModes, EveryKindOfCrawlRunsThroughTheControllerAndIsStored) {
    // A whole site: one project row, the caller's project gets the pages and is saved.
    view_.url = srv_.siteUrl("/");
    controller_->ActionStart();
    ASSERT_TRUE(WaitIdle());
    TProject* site = controller_->CurrentProject();
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(ProjectRows(), 1);
    ASSERT_NE(Page("/a"), nullptr);
    EXPECT_EQ(Page("/hidden"), nullptr);
    EXPECT_EQ(site->TablesStatus, ptsAllSaved);
    EXPECT_GE(site->Metrics.PagesCount, 2);
    EXPECT_EQ(PageRows(*site), 2);

    // URLs appended to the site: only the site's own lines are crawled, the rows are added.
    {
        test::LanguageForScope english("en");
        controller_->StartLinksAppendToProject({srv_.siteUrl("/hidden"), "http://other.test/x"});
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(controller_->CurrentProject(), site);
    ASSERT_NE(Page("/hidden"), nullptr);
    EXPECT_EQ(PageRows(*site), 3);
    EXPECT_EQ(site->TablesStatus, ptsAllSaved);
    EXPECT_EQ(ProjectRows(), 1);
    // The log counts the list's lines as the list showed them and names the one left out.
    {
        std::string added;
        for (const auto& m : controller_->LogLines())
            if (m.Msg.starts_with("Adding URLs to the project")) {
                added = m.Msg;
                break;
            }
        EXPECT_EQ(added, "Adding URLs to the project \"" + site->DisplayName() +
                             "\": 1 of 2; not of the site " + site->SiteKey() +
                             ", left out: http://other.test/x");
    }

    // Only another site's URLs: nothing starts, and the user is told so in the window's language.
    {
        test::RussianForScope russian;
        view_.messages.clear();
        controller_->StartLinksAppendToProject({"http://other.test/x"});
        ASSERT_EQ(view_.messages.size(), 1u);
        EXPECT_EQ(view_.messages[0],
                  "Ни один из URL не относится к " + site->SiteKey() + "; ничего не запущено.");
    }
    EXPECT_EQ(PageRows(*site), 3);

    // Chosen pages crawled again: removed first, fetched once more, stored again.
    const int hitsBefore = srv_.hits("/a");
    ASSERT_TRUE(controller_->RescanPages({Page("/a")}));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(srv_.hits("/a"), hitsBefore + 1);
    ASSERT_NE(Page("/a"), nullptr);
    EXPECT_EQ(PageRows(*site), 3);
    EXPECT_EQ(site->TablesStatus, ptsAllSaved);

    // A loose set of URLs: a project of its own, kept out of the projects table.
    const int hiddenBefore = srv_.hits("/hidden");
    controller_->StartLinkSetProject({srv_.siteUrl("/hidden"), srv_.siteUrl("/a")});
    ASSERT_TRUE(WaitIdle());
    TProject* set = controller_->CurrentProject();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Mode(), pmLinksSet);
    EXPECT_EQ(srv_.hits("/hidden"), hiddenBefore + 1);
    EXPECT_NE(Page("/hidden"), nullptr);
    EXPECT_NE(Page("/a"), nullptr);
    EXPECT_EQ(ProjectRows(), 1);
}

// A rescan of one URL takes the page out and puts it back: the project's totals (what the
// dashboard reports as found and analysed) stay the site's, not the one URL's.
TEST_F(CrawlModes, RescanningOneURLKeepsTheProjectsTotals) {
    view_.url = srv_.siteUrl("/");
    controller_->ActionStart();
    ASSERT_TRUE(WaitIdle());
    TProject* site = controller_->CurrentProject();
    ASSERT_NE(site, nullptr);
    const std::int32_t found = site->Metrics.PagesTotalPushed.load();
    const std::int32_t done = site->Metrics.PagesDone.load();
    ASSERT_EQ(found, 2);
    ASSERT_EQ(done, 2);

    ASSERT_TRUE(controller_->RescanPages({Page("/a")}));
    ASSERT_TRUE(WaitIdle());
    ASSERT_NE(Page("/a"), nullptr);
    EXPECT_EQ(site->Metrics.PagesTotalPushed.load(), found);
    EXPECT_EQ(site->Metrics.PagesDone.load(), done);
}

// URLs added to a site whose first line is on an alias ("www.") that cannot give its robots.txt:
// the other lines are crawled under the robots.txt of the site that answers, and the log names
// the alias that failed. When no site answers, nothing is fetched and the log says so.
TEST_F(CrawlModes, AddedURLsOutliveAFailedRobotsOfOneAlias) {
    // The log since the mark (newest lines first).
    std::size_t mark = 0;
    auto logHas = [&](const std::string& text) {
        const auto& lines = controller_->LogLines();
        for (std::size_t i = 0; i + mark < lines.size(); ++i)
            if (lines[i].Msg.find(text) != std::string::npos) return true;
        return false;
    };
    const test::FixtureResponse cutShort{
        .contentType = "text/plain", .body = "User-agent: *\nDisallow: /a\n", .truncateAt = 10};
    srv_.page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain", "site.test");
    srv_.route("/robots.txt", cutShort, "www.site.test");
    srv_.page("/b", "<html><head><title>B</title></head><body>b</body></html>");
    srv_.page("/private", "<html><head><title>P</title></head><body>p</body></html>");
    AppConfig().CheckFileRobots = true;
    view_.url = srv_.siteUrl("/");
    controller_->ActionStart();
    ASSERT_TRUE(WaitIdle());
    ASSERT_NE(Page("/a"), nullptr);
    mark = controller_->LogLines().size();

    controller_->StartLinksAppendToProject(
        {srv_.siteUrl("/hidden", "www.site.test"), srv_.siteUrl("/b"), srv_.siteUrl("/private")});
    ASSERT_TRUE(WaitIdle());
    EXPECT_NE(Page("/b"), nullptr);
    EXPECT_EQ(srv_.hits("/b"), 1);
    EXPECT_EQ(srv_.hits("/private"), 0);  // the rules of the site that answered hold
    EXPECT_TRUE(logHas("robots.txt of \"www.site.test\" could not be loaded"));
    EXPECT_FALSE(logHas("robots.txt of \"site.test\" could not be loaded"));
    EXPECT_TRUE(logHas(GetLangMsg("Scanning of selected URLs completed")));

    // No site of the lines answers: nothing is fetched.
    srv_.route("/robots.txt", cutShort, "site.test");
    mark = controller_->LogLines().size();
    const int hits = srv_.totalHits();
    controller_->StartLinksAppendToProject({srv_.siteUrl("/c", "www.site.test"), srv_.siteUrl("/d")});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(srv_.hits("/d"), 0);
    EXPECT_LE(srv_.totalHits() - hits, 2);  // the two robots.txt only
    EXPECT_TRUE(logHas("robots.txt of \"site.test\" could not be loaded"));
    EXPECT_TRUE(logHas("robots.txt of \"www.site.test\" could not be loaded"));
    EXPECT_TRUE(logHas(GetLangMsg("Scanning of selected URLs did not start: nothing could be fetched")));
    EXPECT_FALSE(logHas(GetLangMsg("Scanning of selected URLs completed")));
    EXPECT_FALSE(logHas("completed"));
}

TEST_F(CrawlModes, PagesCrawledAgainKeepTheirDepthIncomingLinksAndSourceNode) {
    // home -> a, c; c -> d; d -> home: d sits two clicks deep with one incoming link from c.
    srv_.page("/",
              "<html><head><title>Home</title></head><body><a href=/a>a</a><a href=/c>c</a></body></html>");
    srv_.page("/c", "<html><head><title>C</title></head><body><a href=/d>d</a></body></html>");
    srv_.page("/d", "<html><head><title>D</title></head><body><a href=/>home</a></body></html>");
    view_.url = srv_.siteUrl("/");
    controller_->ActionStart();
    ASSERT_TRUE(WaitIdle());
    TProject* site = controller_->CurrentProject();
    ASSERT_NE(site, nullptr);
    auto* d = dynamic_cast<TURIHTML*>(Page("/d"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->MinClickDepth(), 2);
    const std::int32_t incoming = d->IncomingIntLinks();
    ASSERT_GT(incoming, 0);
    ASSERT_NE(Page("/c")->Node(), nullptr);

    ASSERT_TRUE(controller_->RescanPages({Page("/"), d}));
    ASSERT_TRUE(WaitIdle());
    d = dynamic_cast<TURIHTML*>(Page("/d"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->MinClickDepth(), 2);
    EXPECT_EQ(d->IncomingIntLinks(), incoming);
    ASSERT_NE(d->Node(), nullptr);
    bool fromC = false;
    // The graph may be rebuilt after the crawl: the source is known by its page.
    for (const TNodeLinkRec& in : d->Node()->InLinks())
        fromC = fromC || (in.LinkedNode() && in.LinkedNode()->URIItem() == Page("/c"));
    EXPECT_TRUE(fromC);
    auto* home = dynamic_cast<TURIHTML*>(Page("/"));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->MinClickDepth(), 0);
}

}  // namespace
}  // namespace kes
