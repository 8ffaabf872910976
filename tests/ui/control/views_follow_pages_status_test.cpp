// What the window shows of a project's PageSpeed scores, its scraping rules' failures, its crawl
// counts and its download speed after edits the user makes (a partial re-check, a one-URL
// rescan, a rescan of many URLs) equals what the same view shows once the project is closed
// and opened again, or what a fresh crawl would give.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/pagespeed.h"
#include "crawler/scraping_hook.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "foundation/scrap_rules.h"
#include "html/xquery_engine.h"
#include "model/field_ids.h"
#include "model/hashed_storage.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/crawl_controller.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

// The home page links every page; each page links home and the next one. Every page has an h1.
// With a hold, the pages are answered through it.
void ServeSite(test::FixtureServer& srv, int pages, const test::HeldAnswer* hold = nullptr) {
    std::string home = "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= pages; ++i) home += "<a href=\"/p" + std::to_string(i) + ".html\">page</a> ";
    srv.route("/", {.body = home + "</body></html>"});
    for (int i = 1; i <= pages; ++i) {
        std::string body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body><h1>P" +
                           std::to_string(i) + "</h1><a href=\"/\">home</a>";
        if (i < pages) body += "<a href=\"/p" + std::to_string(i + 1) + ".html\">next</a>";
        test::Serve(srv, "/p" + std::to_string(i) + ".html", {.body = body + "</body></html>"}, hold);
    }
}

std::string Answer(double score) {
    return R"({"lighthouseResult":{"categories":{"performance":{"score":)" + std::to_string(score) +
           R"(}},"audits":{}}})";
}

// The number in a status panel's text ("Total links: 1,675").
std::int64_t PanelNumber(const std::string& text) {
    std::int64_t n = 0;
    for (char ch : text.substr(text.find(':') + 1))
        if (ch >= '0' && ch <= '9') n = n * 10 + (ch - '0');
    return n;
}

class ViewsFollowPagesStatus : public test::ControllerWithJobsFixture {
protected:
    ViewsFollowPagesStatus() { tick_ = 10ms; }
    void TearDown() override {
        ControllerRestartFixture::TearDown();
        SetXQueryRuntime({});
    }
    void Started() override {
        if (settings_) settings_();
        ControllerWithJobsFixture::Started();
    }
    void JobsMade() override {
        jobs_->PageSpeedPauseMs = 0;
        jobs_->PageSpeedPauseRandomMs = 0;
        jobs_->FirstThreadLead = 1ms;
    }
    // Closed and opened again.
    void Restart() { RestartOnTheSameProject(); }
    std::vector<TURIItem*> Pages(test::FixtureServer& srv, int from, int to) {
        std::vector<TURIItem*> pages;
        for (int i = from; i <= to; ++i) pages.push_back(Page(srv, "/p" + std::to_string(i) + ".html"));
        return pages;
    }
    void Rescan(const std::vector<TURIItem*>& pages) {
        ASSERT_TRUE(c_->RescanPages(pages));
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    }
    // The score column of the pages grid (and the workbook, which writes the grid's texts), by
    // URL: pages without a score are left out.
    std::map<std::string, std::string> ShownScores() {
        std::map<std::string, std::string> shown;
        TReadLock r(data_->PageStore);
        for (int i = 0; i < data_->PageStore.Items().Count(); ++i) {
            const TURIItem* p = data_->PageStore.Items()[i];
            if (!p->IsHTML()) continue;
            std::string v;
            if (PageSpeedFieldText(*static_cast<const TURIHTML*>(p), fidScore, v, &jobs_->PageSpeedReport(),
                                   true) == vlExists)
                shown[p->GetURL()] = v;
        }
        return shown;
    }
    // The log's scraping failure lines since the line count `from`, oldest first.
    std::vector<std::string> LogSince(std::size_t from, const std::string& part) {
        const auto& lines = c_->LogLines();  // newest first
        std::vector<std::string> found;
        for (std::size_t i = lines.size() - from; i-- > 0;)
            if (lines[i].Msg.find(part) != std::string::npos) found.push_back(lines[i].Msg);
        return found;
    }
    std::array<std::int64_t, 3> StatusCounts() {
        c_->RefreshStatusPanels();
        const auto panels = c_->StatusPanels();
        return {PanelNumber(panels[1]), PanelNumber(panels[2]), PanelNumber(panels[3])};
    }

    // The test's own settings, made again at each start (the start reads the settings file).
    std::function<void()> settings_;
};

// A PageSpeed check, a restart, a check again stopped part way: the score column shows what
// the pages table holds, before the next restart and after it.
TEST_F(ViewsFollowPagesStatus, PageSpeedScoresShownAreTheStoredOnes) {
    test::FixtureServer site, google;
    ServeSite(site, 20);
    google.route("/ps", {.contentType = "application/json", .body = Answer(0.5)});
    settings_ = [&] {
        AppConfig().APIKey = "KEY";
        AppConfig().PageSpeedAPIURL = google.url("/ps");
    };
    settings_();
    Crawl(site.url("/"));

    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<void(const std::map<std::string, std::string>&)> expect;
    };
    const std::vector<Step> steps = {
        {"a whole check",
         [&] {
             ASSERT_TRUE(jobs_->StartPageSpeed(false));
             ASSERT_TRUE(WaitFor([&] { return jobs_->Running() == TAnalysisJobs::jNone; }));
         },
         [](const auto& shown) {
             EXPECT_EQ(shown.size(), 21u);
             for (const auto& [url, score] : shown) EXPECT_EQ(score, "50") << url;
         }},
        {"a check again, stopped part way",
         [&] {
             // Two answers come at once, the rest only once the stop has been asked for.
             test::HeldAnswer rest(2);
             google.handler("/ps", rest.Handler({.contentType = "application/json", .body = Answer(0.9)}));
             ASSERT_TRUE(jobs_->StartPageSpeed(false));
             ASSERT_TRUE(WaitFor([&] { return jobs_->PageSpeedReport().Count() >= 2; }));
             jobs_->Stop();
             rest.Release();
             ASSERT_TRUE(WaitFor([&] { return jobs_->Running() == TAnalysisJobs::jNone; }));
         },
         [](const auto& shown) {
             EXPECT_GE(shown.size(), 2u);
             EXPECT_LT(shown.size(), 21u);
             for (const auto& [url, score] : shown) EXPECT_EQ(score, "90") << url;
         }},
        {"the pages left without a score checked",
         [&] {
             google.route("/ps", {.contentType = "application/json", .body = Answer(0.7)});
             ASSERT_TRUE(jobs_->StartPageSpeed(true));
             ASSERT_TRUE(WaitFor([&] { return jobs_->Running() == TAnalysisJobs::jNone; }));
         },
         [](const auto& shown) { EXPECT_EQ(shown.size(), 21u); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        if (HasFailure()) return;
        const auto shown = ShownScores();
        s.expect(shown);
        Restart();
        if (HasFailure()) return;
        EXPECT_EQ(ShownScores(), shown) << "after a restart";
    }
}

// The failure line at a crawl's end counts the pages of that crawl: a one-URL rescan, also
// after a restart, says one page, and a rule skipped for want of Java has no failure line.
TEST_F(ViewsFollowPagesStatus, TheScrapingFailureLineTellsOfTheCrawlThatEnded) {
    SetXQueryRuntime({.Java = "/nonexistent/bin/java"});
    // Another test of this process may have taken the crawl's scraping step away.
    InstallScrapingHandler();
    test::FixtureServer site;
    ServeSite(site, 6);
    settings_ = [] {
        AppConfig().UseScrapRules = true;
        AppConfig().ScrapRulesSets = TScrapRulesSets();
        TScrapRuleSet& set = AppConfig().ScrapRulesSets.AddRulesSet("checks");
        set.Add(TScrapRule("chapter", qtXPath, "//h2[matches(., '^Chapter')]"));  // needs Java
        set.Add(TScrapRule("heading", qtXPath, "//h1"));
        set.Add(TScrapRule("number", qtXPath, "//h1 div //h1[name(1)]"));  // fails on every page
        AppConfig().ScrapRulesSets.SetActiveRuleSetName("checks");
    };
    settings_();

    struct Step {
        const char* name;
        std::function<void()> act;
        const char* failures;  // the one failure line expected
    };
    const std::vector<Step> steps = {
        {"a crawl", [&] { Crawl(site.url("/")); }, "\"number\" failed on 7 pages"},
        {"a one-URL rescan", [&] { Rescan(Pages(site, 2, 2)); }, "\"number\" failed on 1 page;"},
        {"another one", [&] { Rescan(Pages(site, 3, 3)); }, "\"number\" failed on 1 page;"},
        {"a rescan of three", [&] { Rescan(Pages(site, 1, 3)); }, "\"number\" failed on 3 pages"},
        {"a one-URL rescan after a restart",
         [&] {
             Restart();
             if (HasFailure()) return;
             Rescan(Pages(site, 4, 4));
         },
         "\"number\" failed on 1 page;"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const std::size_t from = c_ ? c_->LogLines().size() : 0;
        s.act();
        if (HasFailure()) return;
        const std::size_t mark = s.name == std::string("a one-URL rescan after a restart") ? 0 : from;
        const auto failed = LogSince(mark, " failed on ");
        ASSERT_EQ(failed.size(), 1u) << (failed.empty() ? "" : failed.back());
        EXPECT_NE(failed[0].find(s.failures), std::string::npos) << failed[0];
        EXPECT_EQ(LogSince(mark, "\"chapter\" failed").size(), 0u);
        EXPECT_EQ(LogSince(mark, "\"chapter\" is skipped").size(), 1u);
    }
}

// Rescanning many URLs: part way the status bar counts the pages kept with the ones queued,
// so Total is the project's page count throughout and Remain what is left of the rescan; the
// project's average speed stays that of its pages after one-URL rescans, also once reopened.
TEST_F(ViewsFollowPagesStatus, StatusCountsAndSpeedDuringAndAfterRescans) {
    constexpr int kPages = 30;
    test::FixtureServer site;
    ServeSite(site, kPages);
    Crawl(site.url("/"));
    const std::int64_t total = kPages + 1;
    ASSERT_EQ(StatusCounts()[0], total);
    const double speed = c_->CurrentProject()->AvgPgDlSpeed;
    EXPECT_GT(speed, 0) << "a crawl shorter than the update pass has a speed";

    struct Step {
        const char* name;
        std::function<void()> act;
        bool oneURL;
    };
    auto fetched = [&] {
        int n = 0;
        for (int i = 1; i <= 20; ++i) n += site.hits("/p" + std::to_string(i) + ".html");
        return n;
    };
    const std::vector<Step> steps = {
        {"a rescan of twenty pages",
         [&] {
             // Six pages are answered, the rest wait until the rescan has been seen part way.
             test::HeldAnswer lastOnes(6);
             ServeSite(site, kPages, &lastOnes);
             const int before = fetched();
             ASSERT_TRUE(c_->RescanPages(Pages(site, 1, 20)));
             // Part way: some of the twenty fetched, not all.
             ASSERT_TRUE(WaitFor([&] { return fetched() >= before + 6; }));
             const auto [links, processed, remain] = StatusCounts();
             ASSERT_FALSE(Idle());
             EXPECT_EQ(links, total) << "the pages kept and the ones queued";
             EXPECT_EQ(processed + remain, links);
             EXPECT_GE(processed, total - 20);
             EXPECT_GT(remain, 0);
             lastOnes.Release();
             ASSERT_TRUE(WaitFor([&] { return Idle(); }));
             ServeSite(site, kPages);
         },
         false},
        {"a one-URL rescan", [&] { Rescan(Pages(site, 7, 7)); }, true},
        {"another", [&] { Rescan(Pages(site, 8, 8)); }, true},
    };
    double before = speed;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        if (HasFailure()) return;
        const auto counts = StatusCounts();
        EXPECT_EQ(counts[0], total);
        EXPECT_EQ(counts[1], total);
        EXPECT_EQ(counts[2], 0);
        const double now = c_->CurrentProject()->AvgPgDlSpeed;
        EXPECT_GT(now, 0);
        // One page more hardly moves the average of the project's pages.
        if (s.oneURL) {
            EXPECT_GT(now, before / 2) << "was " << before;
        }
        before = now;
        Restart();
        if (HasFailure()) return;
        EXPECT_EQ(StatusCounts(), counts) << "after a restart";
        EXPECT_DOUBLE_EQ(c_->CurrentProject()->AvgPgDlSpeed, now) << "after a restart";
    }
}

TEST(CombinedAvgSpeed, WeighsEachCrawlByItsPages) {
    struct Case {
        double before;
        std::int64_t pagesBefore;
        double now;
        std::int64_t pagesNow;
        double expected;
    } cases[] = {
        {32, 2845, 0, 0, 32},     // a rescan that timed nothing
        {32, 2845, 4, 1, 31.92},  // one slow page hardly moves it
        {0, 0, 10, 50, 10},       // nothing before
        {10, 100, 30, 100, 15},   // equal pages: 200 pages in 10 + 3.33 s
        {20, 100, 0, 5, 20},      // a speed of nothing counts nothing
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CombinedAvgSpeed(c.before, c.pagesBefore, c.now, c.pagesNow), c.expected, 0.01)
            << c.before << " " << c.now;
}

}  // namespace
}  // namespace kes
