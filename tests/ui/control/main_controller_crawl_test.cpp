// The main controller driving real crawls of fixture sites on 127.0.0.1, with its own database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "crawler/chains.h"
#include "crawler/page_parser.h"
#include "crawler/page_text.h"
#include "crawler/rescan_pages.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/disposer.h"
#include "foundation/locked_object.h"
#include "foundation/proxy.h"
#include "foundation/scrap_rules.h"
#include "foundation/scraping_engine.h"
#include "html/xquery_engine.h"
#include "model/extracted_table.h"
#include "model/filter_rules.h"
#include "model/hashed_storage.h"
#include "model/hashed_url.h"
#include "model/link_graph.h"
#include "model/link_targets.h"
#include "model/links_table.h"
#include "model/meta_data_pusher.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/page_removal.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/program_home.h"
#include "support/quiet_main_view.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"
#include "ui/control/control_states.h"
#include "ui/control/controller_crawl_fixture.h"
#include "ui/control/main_controller.h"
#include "ui/control/page_actions.h"

namespace kes {
namespace {

// A site of `pages` pages: the home page links every page. With a hold, the pages are answered
// through it: a crawl is under way until the test lets go.
void ServeSite(test::FixtureServer& srv, int pages, const test::HeldAnswer* hold = nullptr) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= pages; ++i)
        test::Serve(srv, "/p" + std::to_string(i) + ".html",
                    {.body = "<html><head><title>Page " + std::to_string(i) +
                             "</title></head><body><a href=\"/\">home</a></body></html>"},
                    hold);
}

class CrawlingController : public test::ControllerCrawlFixture {
protected:
    void SetUp() override {
        test::StartProgramIn(home_.path());
        OpenController();
        AppConfig().CheckFileRobots = false;
        AppConfig().SetThreadCount(2);
    }
    void TearDown() override {
        CloseController();
        // A proxy a test named is gone with it: none stays in the settings, nor in their
        // published copy that later tests' requests read.
        AppConfig().UseProxy = false;
        AppConfig().ProxyList.Clear();
        PublishConfigSnapshot();
    }
    // Crawls a fixture site of `pages` pages and closes its project, to be chosen again.
    TProject* CrawlAndClose(test::FixtureServer& srv, int pages) {
        ServeSite(srv, pages);
        Crawl(srv.url("/"));
        TProject* saved = c_->CurrentProject();
        c_->SetCurrentProject(nullptr);
        return WaitFor([&] { return Idle(); }) ? saved : nullptr;
    }
};

TEST_F(CrawlingController, TwoPortsOfOneHostAreTwoProjectsAndNeitherWipesTheOther) {
    test::FixtureServer production, staging;
    ServeSite(production, 6);
    ServeSite(staging, 2);
    Crawl(production.url("/"));
    TProject* first = c_->CurrentProject();
    ASSERT_NE(first, nullptr);
    const std::int64_t firstID = first->ID;
    EXPECT_EQ(StoredPages(), 7);

    Crawl(staging.url("/"));
    ASSERT_NE(c_->CurrentProject(), nullptr);
    EXPECT_NE(c_->CurrentProject()->ID, firstID);
    EXPECT_EQ(c_->Projects().Count(), 2);
    EXPECT_EQ(StoredPages(), 3);

    // The first site still has its own pages.
    c_->SetCurrentProject(c_->Projects().ProjectByID(firstID));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), 7);
}

// The pages settle once after each piece of work that may change them, once it has wholly
// ended: a crawl with its completion and save, a removal with its graph rebuild.
TEST_F(CrawlingController, PagesSettleOnceAfterEachPieceOfWork) {
    test::FixtureServer srv;
    ServeSite(srv, 5);
    std::vector<bool> settledWhenTold;
    c_->AddSettledListener([&] { settledWhenTold.push_back(c_->PagesSettled()); });
    Crawl(srv.url("/"));
    ASSERT_EQ(settledWhenTold.size(), 1u);
    EXPECT_TRUE(c_->CustomReportBuild().Current());

    TURIItem* page = nullptr;
    {
        TReadLock r(lists_.PageStore);
        for (int i = 0; i < lists_.PageStore.Items().Count() && !page; ++i)
            if (lists_.PageStore.Items()[i]->GetURL().ends_with("/p3.html"))
                page = lists_.PageStore.Items()[i];
    }
    ASSERT_NE(page, nullptr);
    bool removed = false;
    const std::uint64_t settles = c_->Settles();
    ASSERT_TRUE(c_->DeletePages({page}, {}, [&](const TPageRemovalJob::TResult& r) {
        removed = true;
        EXPECT_TRUE(r.GraphRebuilt);
        EXPECT_EQ(c_->Settles(), settles);  // told after the removal's end, not during it
    }));
    EXPECT_FALSE(c_->PagesSettled());
    ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles; }));
    EXPECT_TRUE(removed);
    ASSERT_EQ(settledWhenTold.size(), 2u);
    EXPECT_TRUE(settledWhenTold[0] && settledWhenTold[1]);
    EXPECT_EQ(c_->Settles(), settles + 1);
}

TEST_F(CrawlingController, PauseAnswersAgainAfterAResume) {
    test::FixtureServer srv;
    // Each pause finds the crawl under way: a few pages are answered, then the crawl waits.
    test::HeldAnswer first(20), second(10);
    ServeSite(srv, 200, &first);
    view_.url = srv.url("/");
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return c_->CrawlButtons().PauseEnabled; }));
    ASSERT_TRUE(WaitFor([&] { return StoredPages() > 3; }));
    c_->ActionPause();
    EXPECT_FALSE(c_->CrawlButtons().PauseEnabled);
    first.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    TProject* p = c_->CurrentProject();
    ASSERT_TRUE(p->IsPaused());

    // Resume: the listed project runs again and Pause can be pressed again.
    ServeSite(srv, 200, &second);
    c_->ActionStart();
    ASSERT_EQ(c_->WorkingStatus(), wsScaning);
    // The pause sign goes once the saved queue is back in.
    EXPECT_TRUE(WaitFor([&] { return !p->IsPaused(); }));
    EXPECT_TRUE(c_->CrawlButtons().PauseShown);
    EXPECT_TRUE(c_->CrawlButtons().PauseEnabled);
    c_->ActionPause();
    second.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(p->IsPaused());
    EXPECT_LT(StoredPages(), 201);
}

// The first check of an XQuery rule starts the helper, which takes seconds: Start returns at
// once, the window stays live and takes no second Start meanwhile, and the crawl begins from
// the helper's answer; a rule the helper finds broken stops the start then, with its warning.
TEST_F(CrawlingController, AStartWithAnXQueryRuleDoesNotWaitForTheHelper) {
    std::string why;
    if (!XQueryEngineAvailable(&why)) GTEST_SKIP() << why;
    std::string java;
    for (std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
         std::getline(path, java, ':');)
        if (java += "/java"; ::access(java.c_str(), X_OK) == 0) break;
    // Java that starts only once the test opens the gate (or after a bound, so that a start that
    // waits for it ends), and leaves a mark when it does.
    test::TempDir bin;
    const auto gate = bin.file("gate"), passed = bin.file("passed"), slowJava = bin.file("java");
    {
        std::ofstream script(slowJava);
        script << "#!/bin/sh\ni=0\nwhile [ ! -e '" << gate.string()
               << "' ] && [ $i -lt 400 ]; do sleep 0.05; "
               << "i=$((i+1)); done\ntouch '" << passed.string() << "'\nexec '" << java << "' \"$@\"\n";
    }
    std::filesystem::permissions(slowJava, std::filesystem::perms::owner_all);
    SetXQueryRuntime({.Java = slowJava.string()});
    struct Warnings : IScrapRuleWarnings {
        std::vector<std::string> shown;
        void ShowRuleWarning(const std::string& text, const std::string&) override { shown.push_back(text); }
    } warnings;
    SetScrapRuleWarnings(&warnings);
    struct Restore {
        ~Restore() {
            SetScrapRuleWarnings(nullptr);
            SetXQueryRuntime({});
        }
    } restore;
    const auto useRule = [](const std::string& query) {
        AppConfig().UseScrapRules = true;
        AppConfig().ScrapRulesSets = TScrapRulesSets();
        TScrapRuleSet& set = AppConfig().ScrapRulesSets.AddRulesSet("titles");
        set.Add(TScrapRule("plain", qtXPath, "//title"));
        set.Add(TScrapRule("title", qtXQuery, query));
        AppConfig().ScrapRulesSets.SetActiveRuleSetName("titles");
    };
    // Queries of this test alone: the engine's verdicts are remembered for the process.
    useRule("for $t in //title return concat('start check: ', string($t))");
    test::FixtureServer srv;
    ServeSite(srv, 5);
    view_.url = srv.url("/");
    const int projects = c_->Projects().Count();
    c_->ActionStart();
    EXPECT_FALSE(std::filesystem::exists(passed)) << "Start waited for the helper";
    EXPECT_TRUE(c_->CrawlControl().CheckingRules());
    EXPECT_FALSE(Idle());
    EXPECT_TRUE(c_->WindowState(false, view_.url).disableAll);
    c_->ActionStart();  // a second press while the helper starts starts nothing more
    EXPECT_EQ(srv.totalHits(), 0);
    EXPECT_EQ(c_->Projects().Count(), projects);
    std::ofstream(gate.string()).put('\n');
    ASSERT_TRUE(WaitFor([&] { return c_->CrawlControl().Running(); }));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(warnings.shown.empty());
    EXPECT_EQ(StoredPages(), 6);
    EXPECT_EQ(c_->Projects().Count(), projects + 1);

    // The helper finds the query broken: nothing starts, and the warning gives its reason.
    useRule("for $t in //title retrun string($t)");
    c_->SetCurrentProject(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    const auto hits = srv.totalHits();
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return !c_->CrawlControl().CheckingRules(); }));
    ASSERT_EQ(warnings.shown.size(), 1u);
    EXPECT_NE(warnings.shown[0].find("XQuery"), std::string::npos) << warnings.shown[0];
    EXPECT_TRUE(Idle());
    EXPECT_EQ(c_->CurrentProject(), nullptr);
    EXPECT_EQ(srv.totalHits(), hits);
}

TEST_F(CrawlingController, AfterAURLListCrawlASavedProjectLoadsWhenChosen) {
    test::FixtureServer srv;
    ServeSite(srv, 5);
    Crawl(srv.url("/"));
    TProject* saved = c_->CurrentProject();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(StoredPages(), 6);

    // A list of URLs (as a sitemap import gives) is crawled as a project of its own.
    c_->StartLinkSetProject({srv.url("/p1.html"), srv.url("/p2.html")});
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_NE(c_->CurrentProject(), saved);
    EXPECT_EQ(c_->CurrentProject()->Mode(), pmLinksSet);

    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(c_->CurrentProject(), saved);
    EXPECT_EQ(StoredPages(), 6);
}

TEST_F(CrawlingController, StatusBarCountsWhatIsStoredWhenIdle) {
    test::FixtureServer first, second;
    ServeSite(first, 5);
    ServeSite(second, 2);
    Crawl(first.url("/"));
    TProject* saved = c_->CurrentProject();
    // After the crawl: the stored pages, no thread at work, nothing left.
    auto panels = c_->StatusPanels();
    EXPECT_EQ(panels[1], "Total links: 6");
    EXPECT_EQ(panels[2], "Processed: 6");
    EXPECT_EQ(panels[3], "Remain: 0");
    EXPECT_EQ(panels[5], "Threads: 0");

    // Another project and back: the opened project's counts, not zeros.
    Crawl(second.url("/"));
    EXPECT_EQ(c_->StatusPanels()[2], "Processed: 3");
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    panels = c_->StatusPanels();
    EXPECT_EQ(panels[1], "Total links: 6");
    EXPECT_EQ(panels[2], "Processed: 6");
    EXPECT_EQ(panels[5], "Threads: 0");
}

// A fresh crawl of a crawled project empties the old data on another thread while the window
// answers. Pause has nothing to act on meanwhile; Stop, or a close, ends the crawl before it has
// fetched anything, with the project left empty, not paused and its tables usable: the next
// start crawls as usual.
TEST_F(CrawlingController, OldDataIsClearedOffTheMainThreadAndAStopMeanwhileEndsTheCrawl) {
    test::FixtureServer srv;
    ServeSite(srv, 20);
    srv.redirect("/p20.html", "/p19.html");
    srv.redirect("/p19.html", "/p1.html");
    Crawl(srv.url("/"));
    ASSERT_EQ(StoredPages(), 21);
    ASSERT_GT(ProjectData().RedirectChainList.Count(), 0);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    std::thread::id cleaner;
    // Holds the clean-up until the test has acted; never the main thread (it would wait for ever).
    c_->CrawlControl().OnCrawlCleanUp = [&] {
        cleaner = std::this_thread::get_id();
        entered = true;
        if (cleaner != mainThread) released.wait();
    };
    const auto hitsBefore = srv.totalHits();
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    EXPECT_NE(cleaner, mainThread);
    // Nothing the window reads points at the pages being freed while the tables are cleaned up:
    // a grid refilled meanwhile would paint freed records.
    EXPECT_EQ(ProjectData().RedirectChainList.Count(), 0);
    EXPECT_EQ(ProjectData().CanonicalChains.ChainsCount(), 0);
    {
        TReadLock r(ProjectData().PageStore);
        EXPECT_EQ(ProjectData().PageStore.Count(), 0);
    }
    EXPECT_EQ(c_->WorkingStatus(), wsScaning);
    EXPECT_FALSE(c_->CrawlButtons().PauseEnabled);
    c_->ActionStart();  // reads Pause: nothing to pause yet
    c_->ActionStop();
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(srv.totalHits(), hitsBefore);
    EXPECT_EQ(StoredPages(), 0);
    ASSERT_NE(c_->CurrentProject(), nullptr);
    EXPECT_FALSE(c_->CurrentProject()->IsPaused());
    EXPECT_TRUE(std::any_of(c_->LogLines().begin(), c_->LogLines().end(),
                            [](const TLogMessage& m) { return m.Msg.find("stopped") != std::string::npos; }));

    // The next start crawls as usual.
    const auto hook = c_->CrawlControl().OnCrawlCleanUp;
    c_->CrawlControl().OnCrawlCleanUp = nullptr;
    Crawl(srv.url("/"));
    EXPECT_EQ(StoredPages(), 21);

    // A close asked during the clean-up waits for it; the crawl never begins, then the window may go.
    std::promise<void> release2;
    released = release2.get_future().share();
    entered = false;
    c_->CrawlControl().OnCrawlCleanUp = hook;
    const auto hitsBeforeClose = srv.totalHits();
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    EXPECT_FALSE(c_->CanClose());
    release2.set_value();
    ASSERT_TRUE(WaitFor([&] { return Idle() && view_.closeRequests > 0; }));
    EXPECT_EQ(srv.totalHits(), hitsBeforeClose);
    EXPECT_TRUE(c_->CanClose());
}

// Once work ends, and as new work starts, the status bar shows that work's counts and nothing
// left over: a rescan counts as a processed project, a cancelled pause leaves nothing to crawl,
// a new crawl does not start from the last one's total, and a stopped append says it stopped.
TEST_F(CrawlingController, StatusBarKeepsNothingStaleAcrossCrawls) {
    test::FixtureServer srv;
    ServeSite(srv, 120);
    Crawl(srv.url("/"));
    ASSERT_NE(c_->CurrentProject(), nullptr);
    ASSERT_EQ(c_->StatusPanels()[1], "Total links: 121");
    // The crawl is under way until the pause: a few pages are answered, then it waits.
    test::HeldAnswer first(10);
    ServeSite(srv, 120, &first);

    // The project crawled afresh: right after the start the counts are this crawl's (the start
    // page at most, which a fast worker may already have fetched), not the 121 of the last one.
    c_->ActionStart();
    ASSERT_EQ(c_->WorkingStatus(), wsScaning);
    for (int refresh = 0; refresh < 2; ++refresh) {
        // ...and stay so when the panels are refreshed before the crawl's workers run.
        if (refresh) c_->RefreshStatusPanels();
        const auto started = c_->StatusPanels();
        EXPECT_TRUE(started[1] == "Total links: 0" || started[1] == "Total links: 1") << started[1];
        EXPECT_TRUE(started[2] == "Processed: 0" || started[2] == "Processed: 1") << started[2];
    }
    ASSERT_TRUE(WaitFor([&] { return c_->CrawlButtons().PauseEnabled && StoredPages() > 3; }));
    c_->ActionPause();
    first.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    TProject* paused = c_->CurrentProject();
    ASSERT_TRUE(paused->IsPaused());
    EXPECT_NE(c_->StatusPanels()[3], "Remain: 0");
    // Stop while paused drops the saved queue: nothing remains.
    c_->ActionStop();
    EXPECT_FALSE(paused->IsPaused());
    EXPECT_EQ(c_->StatusPanels()[3], "Remain: 0");
    EXPECT_EQ(c_->StatusPanels()[6], "Speed: ");

    // Pages crawled again count as a processed project.
    c_->StartRescan({TInitPage{.URL = srv.url("/p1.html")}, TInitPage{.URL = srv.url("/p2.html")}});
    ASSERT_FALSE(Idle());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(c_->StatusPanels()[7], "Projects processed: 1/1");

    // URLs appended to the project and stopped midway: the log says stopped, not completed.
    test::HeldAnswer second(5);  // until the stop
    ServeSite(srv, 120, &second);
    std::vector<std::string> more;
    for (int i = 60; i <= 120; ++i) more.push_back(srv.url("/p" + std::to_string(i) + ".html"));
    c_->StartLinksAppendToProject(more);
    // The crawl starts once the addition's record is stored.
    ASSERT_TRUE(WaitFor([&] { return c_->WorkingStatus() == wsScaning; }));
    ASSERT_TRUE(WaitFor([&] { return c_->CrawlButtons().PauseEnabled; }));
    c_->ActionStop();
    second.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    std::string said;  // the newest line about selected URLs
    for (const TLogMessage& m : c_->LogLines())
        if (m.Msg.starts_with("Scanning of selected URLs")) {
            said = m.Msg;
            break;
        }
    EXPECT_EQ(said, "Scanning of selected URLs stopped");
}

// Pages of a rescan still being fetched are not processed yet: Processed stays below Total and
// the bar below 100 % while the fetches are under way, and both reach the whole at the end.
TEST_F(CrawlingController, ARescanCountsPagesBeingFetchedAsNotProcessed) {
    test::FixtureServer srv;
    ServeSite(srv, 8);
    Crawl(srv.url("/"));
    test::HeldAnswer held;  // every page of the rescan waits, each in a worker's hands
    ServeSite(srv, 8, &held);
    AppConfig().SetThreadCount(4);
    const std::vector<std::string> paths = {"/p1.html", "/p2.html", "/p3.html"};
    std::vector<TURIItem*> chosen;
    std::vector<int> hitsBefore;
    {
        TReadLock r(ProjectData().PageStore);
        for (const std::string& path : paths) {
            chosen.push_back(
                ProjectData().PageStore.FindInItems(THashedURL::CompressURL(srv.url(path)), true));
            ASSERT_NE(chosen.back(), nullptr) << path;
            hitsBefore.push_back(srv.hits(path));
        }
    }
    ASSERT_TRUE(c_->RescanPages(chosen));
    ASSERT_TRUE(WaitFor([&] {
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (srv.hits(paths[i]) <= hitsBefore[i]) return false;
        return true;
    }));
    // The number after the panel's caption.
    auto figure = [&](int panel) {
        const std::string text = c_->StatusPanels()[static_cast<std::size_t>(panel)];
        return std::stoll(text.substr(text.rfind(' ') + 1));
    };
    c_->RefreshStatusPanels();
    EXPECT_LT(figure(2), figure(1)) << c_->StatusPanels()[2] << " / " << c_->StatusPanels()[1];
    EXPECT_EQ(figure(1) - figure(2), 3) << "each page being fetched counts as not processed";
    EXPECT_LT(c_->Progress(), 1.0);
    held.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(figure(2), figure(1)) << c_->StatusPanels()[2] << " / " << c_->StatusPanels()[1];
}

// Stopping a crawl cuts its transfers short; once it has ended, the program's other requests
// (the news, the analyses' services) go through again.
TEST_F(CrawlingController, AStoppedCrawlLeavesLaterRequestsWorking) {
    test::FixtureServer srv;
    // Past the first few, the pages are not answered while the crawl lasts: the stop cuts them short.
    test::HeldAnswer hold(10);
    ServeSite(srv, 120, &hold);
    view_.url = srv.url("/");
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return StoredPages() > 3; }));
    c_->ActionStop();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    hold.Release();
    TCURLHTTP client;
    client.HTTPGet(srv.url("/p1.html"));
    EXPECT_EQ(client.PageCode(), 200);
    EXPECT_NE(client.ContentStr().find("Page 1"), std::string::npos);
}

// A crawl's end holds the page store for long (its threads count every link, the stats are
// recomputed under the write lock): the status refresh on the main thread never waits for it,
// shows the last counts meanwhile and the right ones once the store is free.
TEST_F(CrawlingController, StatusRefreshNeverWaitsForTheStore) {
    test::FixtureServer srv;
    ServeSite(srv, 5);
    Crawl(srv.url("/"));
    ASSERT_EQ(c_->StatusPanels()[2], "Processed: 6");
    std::promise<void> taken, release;
    std::atomic<bool> heldToTheEnd{false};
    std::thread writer([&] {
        TWriteLock w(ProjectData().PageStore);
        taken.set_value();
        // Let go after a long while at the latest, so a refresh that waits fails instead of hanging.
        heldToTheEnd = release.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::timeout;
    });
    taken.get_future().wait();
    c_->RefreshStatusPanels();
    EXPECT_EQ(c_->StatusPanels()[2], "Processed: 6");
    release.set_value();
    writer.join();
    EXPECT_FALSE(heldToTheEnd) << "the refresh waited for the store";
    ASSERT_TRUE(WaitFor([&] { return c_->StatusPanels()[2] == "Processed: 6"; }, 5000));
}

TEST_F(CrawlingController, AnAnalysisRepaintsThePagesAndCountsAsResultsArrive) {
    test::FixtureServer srv;
    ServeSite(srv, 3);
    Crawl(srv.url("/"));
    TJobCounters job{.exists = true, .total = 4, .done = 1, .activeThreads = 2, .speed = 1, .elapsedSec = 3};
    c_->JobCounters = [&job](TStatusInputs& in) { in.pageSpeedChecker = job; };
    c_->SetWorkingStatus(wsCheckingGooglePS);
    const int before = view_.pagesChanges;
    // The scores come in one by one: each pass repaints the grid and counts them.
    ASSERT_TRUE(WaitFor([&] { return view_.pagesChanges > before; }, 5000));
    EXPECT_EQ(c_->StatusPanels()[2], "Processed: 1");
    job.done = 3;
    const int later = view_.pagesChanges;
    ASSERT_TRUE(WaitFor([&] { return view_.pagesChanges > later; }, 5000));
    EXPECT_EQ(c_->StatusPanels()[2], "Processed: 3");
    EXPECT_EQ(c_->StatusPanels()[3], "Remain: 1");
    EXPECT_EQ(c_->StatusPanels()[5], "Threads: 2");
    // Done: the passes end and the panels show the project again.
    c_->SetWorkingStatus(wsIdle);
    const int done = view_.pagesChanges;
    WaitFor([] { return false; }, 2500);
    EXPECT_EQ(view_.pagesChanges, done);
    EXPECT_EQ(c_->StatusPanels()[2], "Processed: 4");
    EXPECT_EQ(c_->StatusPanels()[5], "Threads: 0");
    c_->JobCounters = nullptr;
}

TEST_F(CrawlingController, AProjectKilledBeforeItsTablesWereSavedListsNoPages) {
    test::FixtureServer srv;
    ServeSite(srv, 4);
    Crawl(srv.url("/"));
    const std::int64_t id = c_->CurrentProject()->ID;
    ASSERT_GT(c_->CurrentProject()->PageCount(), 0);
    // What a kill during a crawl leaves: the count of the last periodic save, tables not saved.
    GlobalBase().ExecSQLChecked("UPDATE projects SET wrt=1, pages_count=5 WHERE id=" + std::to_string(id));
    c_->SetCurrentProject(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    c_->ReloadProjects();
    TProject* p = c_->Projects().ProjectByID(id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PageCount(), 0);
    c_->SetCurrentProject(p);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), 0);
    EXPECT_EQ(p->PageCount(), 0);
}

// Whether a control is enabled in the states: its own entry, else the rule for all actions.
// The link graph's build waits on the worker until mayLoad is set.
void HoldGraphLoad(TMainController& c, std::atomic<bool>& mayLoad, std::atomic<bool>& waiting) {
    c.ProjectControl().BeforeGraphLoad = [&] {
        waiting = true;
        while (!mayLoad) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
}

bool Enabled(const TControlStates& states, const std::string& name) {
    const TControlState s = states.Of(name);
    return s.enabled ? *s.enabled : states.allActionsEnabled.value_or(true);
}

// A crawl's threads are torn down apart from the main thread, which may have to wait for the
// database lock another thread holds. While that teardown is held up the window goes on and
// the crawl is not over (no new one starts); once it is done the project is saved and the
// controls are back.
TEST_F(CrawlingController, ACrawlWhoseTeardownIsHeldUpEndsWhenItIsDoneAndNeverHoldsTheWindow) {
    test::FixtureServer srv;
    ServeSite(srv, 5);
    std::promise<void> gate;
    const std::shared_future<void> released = gate.get_future().share();
    view_.url = srv.url("/");
    c_->ActionStart();
    ASSERT_FALSE(Idle());
    // Handed over first: the crawl's own threads are torn down behind it.
    DisposeApart([released] { released.wait(); });
    ASSERT_TRUE(WaitFor([&] { return StoredPages() == 6; }));
    int ticks = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    ASSERT_TRUE(WaitFor([&] {
        ++ticks;
        return std::chrono::steady_clock::now() > until;
    }));
    EXPECT_GT(ticks, 20);  // the main loop kept turning
    EXPECT_FALSE(Idle());
    EXPECT_FALSE(Enabled(UpdateControlsStates(c_->WindowState(false, view_.url)), "ActionStart"));
    const std::int64_t id = c_->CurrentProject()->ID;
    c_->ActionStart();  // refused: the crawl has not ended yet, and has nothing left to pause
    EXPECT_EQ(c_->CurrentProject()->ID, id);
    EXPECT_FALSE(c_->CurrentProject()->IsPaused());

    gate.set_value();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(c_->CurrentProject()->TablesStatus, ptsAllSaved);
    EXPECT_TRUE(Enabled(UpdateControlsStates(c_->WindowState(false, view_.url)), "ActionStart"));
    EXPECT_EQ(StoredPages(), 6);
    Crawl(srv.url("/"));
    EXPECT_EQ(StoredPages(), 6);
}

// An ended crawl's session goes once the end's own call has returned, and never after its
// controller: it holds the project data, which the window's host frees right after the
// controller. Closed in the very pass the crawl ended, nothing of it may reach the data later.
TEST_F(CrawlingController, AWindowClosedAsACrawlEndsTakesTheCrawlAlong) {
    test::FixtureServer srv;
    ServeSite(srv, 3);
    Crawl(srv.url("/"));  // returns in the pass that ended the crawl
    c_.reset();
    // The crawl's pool lets go of the store's error hook when it goes: a session destroyed from
    // now on would clear this one.
    lists_.PageStore.OnError = [](const std::string&) {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    WaitFor([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_TRUE(lists_.PageStore.OnError != nullptr)
        << "the crawl's session was destroyed after its controller";
    lists_.PageStore.OnError = nullptr;
}

TEST_F(CrawlingController, AnOpenedProjectShowsItsRowsBeforeItsLinkGraphIsIn) {
    test::FixtureServer srv;
    TProject* saved = CrawlAndClose(srv, 6);
    ASSERT_NE(saved, nullptr);

    // The graph's build waits on the worker until the test lets it go.
    std::atomic<bool> graphMayLoad{false}, graphWaiting{false};
    HoldGraphLoad(*c_, graphMayLoad, graphWaiting);
    const int pagesChanges = view_.pagesChanges;
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return graphWaiting.load() && view_.pagesChanges > pagesChanges; }));
    // The rows are in and the window was told; the graph is not, and what needs it is off.
    EXPECT_TRUE(c_->ProjectControl().PagesIn());
    EXPECT_EQ(StoredPages(), 7);
    EXPECT_EQ(ProjectData().ProjectNodesList.Count(), 0);
    EXPECT_TRUE(c_->Busy());
    TControlStates states = UpdateControlsStates(c_->WindowState(false, view_.url));
    for (const char* name : {"ActionVisualization", "btnPR", "ActionStart", "ActionSettings"})
        EXPECT_FALSE(Enabled(states, name)) << name;

    graphMayLoad = true;
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    c_->ProjectControl().BeforeGraphLoad = nullptr;
    EXPECT_FALSE(c_->ProjectControl().PagesIn());
    EXPECT_EQ(ProjectData().ProjectNodesList.Count(), 7);
    states = UpdateControlsStates(c_->WindowState(false, view_.url));
    EXPECT_TRUE(Enabled(states, "ActionVisualization"));
    EXPECT_EQ(StoredPages(), 7);
}

// The grid is told of the pages read so far at each idle pass of a load, not only once they
// are all in.
TEST_F(CrawlingController, AnOpeningProjectShowsThePagesReadSoFar) {
    test::FixtureServer srv;
    TProject* saved = CrawlAndClose(srv, 5);
    ASSERT_NE(saved, nullptr);

    std::atomic<bool> mayGoOn{false}, read{false};
    c_->ProjectControl().AfterPagesRead = [&] {
        read = true;
        while (!mayGoOn) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return read.load(); }));
    ASSERT_FALSE(c_->ProjectControl().PagesIn());
    const int before = view_.pagesChanges;
    c_->OnIdle();
    EXPECT_GT(view_.pagesChanges, before);
    mayGoOn = true;
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    c_->ProjectControl().AfterPagesRead = nullptr;
    // Idle again, the passes leave the grid alone.
    const int after = view_.pagesChanges;
    c_->OnIdle();
    EXPECT_EQ(view_.pagesChanges, after);
    EXPECT_EQ(StoredPages(), 6);
}

// The H1 texts of a loaded project reach the duplicate stores on the meta-data thread; the
// statistics shown at the end of the load count them all, however far behind that thread is.
TEST_F(CrawlingController, AnOpenedProjectCountsItsDuplicateH1sOnce) {
    test::FixtureServer srv;
    auto page = [](const std::string& title, const std::string& h1) {
        return "<html><head><title>" + title + "</title></head><body><h1>" + h1 + "</h1></body></html>";
    };
    srv.route("/", {.body = "<html><head><title>Home</title></head><body><a href=\"/a\">a</a> "
                            "<a href=\"/b\">b</a> <a href=\"/c\">c</a></body></html>"});
    srv.route("/a", {.body = page("A", "Same")});
    srv.route("/b", {.body = page("B", "Same")});
    srv.route("/c", {.body = page("C", "Other")});
    Crawl(srv.url("/"));
    EXPECT_EQ(ProjectData().CurrentStats().OnPage().GetValue(7), 2);
    TProject* saved = c_->CurrentProject();
    c_->SetCurrentProject(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));

    // The meta-data thread is held at the first title it files until a while after the pages
    // are read, so it is behind when the load's own steps run.
    std::promise<void> held, mayRelease;
    std::thread holder;
    view_.onShowProgress = [&](bool) {
        if (holder.joinable()) return;
        holder = std::thread([&] {
            TStorageLock lock(*ProjectData().TitleStorage);
            held.set_value();
            mayRelease.get_future().wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        held.get_future().wait();
    };
    c_->ProjectControl().AfterPagesRead = [&] { mayRelease.set_value(); };
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    holder.join();
    view_.onShowProgress = nullptr;
    c_->ProjectControl().AfterPagesRead = nullptr;
    EXPECT_EQ(StoredPages(), 4);
    EXPECT_EQ(ProjectData().CurrentStats().OnPage().GetValue(7), 2);
}

// Scraping results and content-search matches are kept with the project: opened again they
// are what the crawl found, under the page that gave them, whatever the rules became since.
// A database written before they were kept opens as well and gets their table.
TEST_F(CrawlingController, ScrapingResultsAndSearchMatchesComeBackWithTheProject) {
    InstallScrapingHandler();
    test::FixtureServer srv;
    srv.route("/", {.body = "<html><head><title>Home</title></head><body><h1>Welcome</h1>"
                            "<a href=\"/p\">p</a> <a href=\"/q\">q</a></body></html>"});
    srv.route("/p", {.body = "<html><head><title>P</title></head><body><h1>Product</h1>"
                             "<span class=\"price\">12.50</span> special offer</body></html>"});
    srv.route("/q", {.body = "<html><head><title>Q</title></head><body><h1>Other</h1></body></html>"});
    AppConfig().UseScrapRules = true;
    TScrapRuleSet& set = AppConfig().ScrapRulesSets.AddRulesSet("shop");
    set.Add(TScrapRule("heading", qtXPath, "//h1"));
    set.Add(TScrapRule("price", qtCssPath, "span.price"));
    AppConfig().ScrapRulesSets.SetActiveRuleSetName("shop");
    TFilterRule& search = *CustomSearchRules().Add();
    search.SetFieldID(fidContentSearch);
    search.SetStringPattern("special offer");

    struct TShown {
        std::string Heading, Price, Results, Content;
        bool operator==(const TShown&) const = default;
    };
    auto shown = [&](const std::string& path) {
        TShown r;
        auto* h = dynamic_cast<TURIHTML*>(
            ProjectData().PageStore.FindInItems(THashedURL::CompressURL(srv.url(path)), true));
        if (!h) return r;
        if (h->RareData() && h->RareData()->ScraperDataIndex >= 0)
            if (auto task = ProjectData().ScrapingReport.Get(h->RareData()->ScraperDataIndex)) {
                r.Heading = task->GetResultText(0);
                r.Price = task->GetResultText(1);
            }
        GetPropertyAsString(*h, fidResults, 0, r.Results, true);
        GetPropertyAsString(*h, fidContent, 0, r.Content, true);
        return r;
    };
    Crawl(srv.url("/"));
    TProject* saved = c_->CurrentProject();
    const TShown p{"Product", "12.50", "2", "special offer"}, q{"Other", "", "1", ""};
    ASSERT_EQ(shown("/p"), p);
    ASSERT_EQ(shown("/q"), q);

    c_->SetCurrentProject(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    CustomSearchRules().Clear();
    AppConfig().ScrapRulesSets.Clear();
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(shown("/p"), p);
    EXPECT_EQ(shown("/q"), q);
    EXPECT_EQ(ProjectData().ScrapingReport.MaxRuleResults(), (std::vector<int>{1, 1}));

    // As a database of an older version has it: no such table.
    c_->SetCurrentProject(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    GlobalBase().ExecSQLChecked("DROP TABLE " + ExtractedTableName(saved->ID));
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_FALSE(saved->DBLoadError) << saved->LastDBError;
    EXPECT_EQ(StoredPages(), 3);
    EXPECT_EQ(shown("/p"), (TShown{"", "", "0", ""}));
    EXPECT_TRUE(TableExists(ExtractedTableName(saved->ID), GlobalBase()));
    SetScrapDataHandler(nullptr);
}

// Every request a crawl makes goes through the user's proxy with the crawl's agent: the site's
// icon too.
TEST_F(CrawlingController, TheSiteIconComesThroughTheCrawlsProxyWithItsAgent) {
    test::FixtureServer srv;
    ServeSite(srv, 1);
    std::string ico("\0\0\x01\0\x01\0\x10\x10\0\0\x01\0\x20\0\x04\0\0\0\x16\0\0\0", 22);
    ico += std::string(4, '\0');
    srv.page("/favicon.ico", ico, "image/x-icon");
    test::ForwardProxyStub proxy(srv.port());
    AppConfig().UseProxy = true;
    TProxy& via = AppConfig().ProxyList.Add();
    via.SetHost("127.0.0.1");
    via.SetPort(proxy.port());
    via.SetProxyType(kProxyTypeHTTP);
    Crawl(srv.url("/"));
    TProject* project = c_->CurrentProject();
    ASSERT_TRUE(WaitFor([&] { return srv.hits("/favicon.ico") > 0 && !project->IconStream.empty(); }, 20000));
    EXPECT_EQ(std::string(project->IconStream.begin(), project->IconStream.end()), ico);
    const auto icon = srv.lastRequest("/favicon.ico");
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->header("User-Agent"), AppConfig().UserAgentForCurl(project));
    // Nothing reached the site on its own.
    EXPECT_EQ(static_cast<int>(proxy.seen().size()), srv.totalHits());
    // The crawl's start line names the proxy: a failure that seems the site's may be its.
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_TRUE(std::any_of(c_->LogLines().begin(), c_->LogLines().end(), [&](const TLogMessage& m) {
        return m.Lvl == Lvl_Project_Scan && m.Msg.find(address) != std::string::npos;
    }));
    AppConfig().UseProxy = false;
}

// A whole-site crawl through proxies asks them before it clears anything: a proxy that cannot
// be reached or answers its own 403 leaves the earlier crawl as it was, the log names it and
// nothing reads as completed. Beside a working proxy, the failing one is dropped and named.
TEST_F(CrawlingController, AFailingProxyLeavesTheEarlierCrawlAsItWas) {
    test::FixtureServer srv;
    ServeSite(srv, 3);
    Crawl(srv.url("/"));
    TProject* p = c_->CurrentProject();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(StoredPages(), 4);
    test::ForwardProxyStub refusing(srv.port());
    refusing.refuseWith("403 Forbidden", {{"Server", "stub-proxy"}});
    auto useProxies = [](std::vector<int> ports) {
        AppConfig().UseProxy = true;
        AppConfig().ProxyList.Clear();
        for (const int port : ports) {
            TProxy& via = AppConfig().ProxyList.Add();
            via.SetHost("127.0.0.1");
            via.SetPort(port);
            via.SetProxyType(kProxyTypeHTTP);
        }
    };
    // The log keeps its newest lines first.
    auto linesSince = [&](std::size_t from) {
        const auto added = static_cast<std::ptrdiff_t>(c_->LogLines().size() - from);
        return std::vector<TLogMessage>(c_->LogLines().begin(), c_->LogLines().begin() + added);
    };
    auto has = [](const std::vector<TLogMessage>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const TLogMessage& m) { return m.Msg.find(part) != std::string::npos; });
    };
    for (const int port : {1, refusing.port()}) {
        SCOPED_TRACE(port);
        useProxies({port});
        const std::size_t before = c_->LogLines().size();
        Crawl(srv.url("/"));
        const auto lines = linesSince(before);
        EXPECT_TRUE(has(lines, "The proxy server 127.0.0.1:" + std::to_string(port) + " failed"));
        EXPECT_FALSE(has(lines, "completed"));
        EXPECT_EQ(StoredPages(), 4);
        // The project's stored tables still hold the earlier crawl.
        c_->SetCurrentProject(nullptr);
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
        c_->SetCurrentProject(p);
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
        EXPECT_EQ(StoredPages(), 4);
    }

    test::ForwardProxyStub good(srv.port());
    useProxies({refusing.port(), good.port()});
    const std::size_t refusingSeen = refusing.seen().size();
    const std::size_t before = c_->LogLines().size();
    Crawl(srv.url("/"));
    const auto lines = linesSince(before);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const TLogMessage& m) {
        return m.Lvl == Lvl_Warning &&
               m.Msg.find("The proxy server 127.0.0.1:" + std::to_string(refusing.port()) + " failed") !=
                   std::string::npos;
    }));
    EXPECT_TRUE(has(lines, "completed"));
    EXPECT_EQ(StoredPages(), 4);
    // The crawl went through the working proxy only; the refusing one saw the probe alone.
    EXPECT_GE(good.seen().size(), 4u);
    EXPECT_EQ(refusing.seen().size(), refusingSeen + 2);
    AppConfig().UseProxy = false;
    AppConfig().ProxyList.Clear();
}

// A crawl killed before its end leaves the links table without its index on targets and the
// graph table without its indexes: opening the project builds them, so lists of links to a page
// stop reading the whole table.
TEST_F(CrawlingController, OpeningAProjectBuildsTheIndexesACrawlLeftOut) {
    test::FixtureServer srv;
    ServeSite(srv, 3);
    Crawl(srv.url("/"));
    TProject* saved = c_->CurrentProject();
    ASSERT_TRUE(WaitLinkTargetIndexBuild());
    const std::string links = LinksTableName(saved);
    ASSERT_TRUE(HasLinkTargetIndex(links, GlobalBase()));
    c_->SetCurrentProject(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_TRUE(HasCrawlIndexes(saved->ID, GlobalBase()));
    GlobalBase().ExecSQLChecked("DROP INDEX " + QuoteIdent(LinkTargetIndexName(links)));
    for (const auto& [name, sql] : NodesTableIndexes(NodesTableName(saved)))
        GlobalBase().ExecSQLChecked("DROP INDEX " + QuoteIdent(name));
    ASSERT_FALSE(HasLinkTargetIndex(links, GlobalBase()));

    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(WaitLinkTargetIndexBuild());
    EXPECT_TRUE(HasLinkTargetIndex(links, GlobalBase()));
    EXPECT_TRUE(HasCrawlIndexes(saved->ID, GlobalBase()));
    EXPECT_EQ(StoredPages(), 4);
}

// Cancelling while the graph is built drops the project's data as a cancelled load always has.
TEST_F(CrawlingController, CancellingWhileTheGraphLoadsLeavesNoHalfLoadedProject) {
    test::FixtureServer srv;
    TProject* saved = CrawlAndClose(srv, 4);
    ASSERT_NE(saved, nullptr);
    std::atomic<bool> graphMayLoad{false}, graphWaiting{false};
    HoldGraphLoad(*c_, graphMayLoad, graphWaiting);
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return graphWaiting.load(); }));
    EXPECT_EQ(StoredPages(), 5);
    c_->CancelLoad();
    graphMayLoad = true;
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    c_->ProjectControl().BeforeGraphLoad = nullptr;
    EXPECT_EQ(StoredPages(), 0);
    EXPECT_EQ(ProjectData().ProjectNodesList.Count(), 0);
    // Chosen again, it loads whole.
    c_->SetCurrentProject(nullptr);
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), 5);
    EXPECT_EQ(ProjectData().ProjectNodesList.Count(), 5);
}

// True when a node of the project's graph still refers to the page record at that address.
bool GraphRefersTo(const TURIItem* page) {
    TNodesList& g = ProjectData().ProjectNodesList;
    for (int i = 0; i < g.Count(); ++i)
        if (g.Items(i)->URIItem() == page) return true;
    return false;
}

// True when a node of the project's graph refers to a page record the store no longer holds.
bool GraphRefersToPagesGone() {
    std::unordered_set<const TURIItem*> held;
    TReadLock r(ProjectData().PageStore);
    ProjectData().PageStore.Items().ForEach([&](TURIItem* p) { held.insert(p); });
    TNodesList& g = ProjectData().ProjectNodesList;
    for (int i = 0; i < g.Count(); ++i)
        if (g.Items(i)->URIItem() && !held.contains(g.Items(i)->URIItem())) return true;
    return false;
}

// A page that never answered (code 0), of a kind without a node class, gets no node, neither in
// the crawl nor when a reopened project's graph is built from the database (so no rescan stores
// a graph row to it). Rescanning it, deleting it and crawling again free its record each time:
// no node may be left pointing to the freed record.
TEST_F(CrawlingController, APageThatNeverAnsweredCanBeRescannedAndDeletedInAReopenedProject) {
    test::FixtureServer srv;
    srv.route("/", {.body = "<html><head><title>Home</title></head><body><a href=\"/p1.html\">one</a>"
                            "<a href=\"/dead\">dead</a></body></html>"});
    srv.route("/p1.html",
              {.body = "<html><head><title>One</title></head><body><a href=\"/\">home</a></body></html>"});
    // Announces a body and closes at once: the fetch fails and the page is kept with code 0.
    srv.route("/dead", {.body = std::string(500, 'x'), .truncateAt = 0});
    Crawl(srv.url("/"));
    TProject* saved = c_->CurrentProject();
    ASSERT_NE(saved, nullptr);
    auto dead = [&] {
        return ProjectData().PageStore.FindInItems(THashedURL::CompressURL(srv.url("/dead")), true);
    };
    ASSERT_NE(dead(), nullptr);
    ASSERT_EQ(dead()->Code, 0);

    auto reopen = [&] {
        c_->SetCurrentProject(nullptr);
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
        c_->SetCurrentProject(saved);
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
        ASSERT_NE(dead(), nullptr);
        ASSERT_FALSE(GraphRefersTo(dead()));
    };
    reopen();

    // Rescan: the old record goes before the page is fetched again.
    ASSERT_TRUE(c_->RescanPages({dead()}));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_NE(dead(), nullptr);
    EXPECT_EQ(dead()->Code, 0);
    EXPECT_FALSE(GraphRefersToPagesGone());

    // Delete, then crawl the whole site again.
    reopen();
    TURIItem* old = dead();
    const int nodes = ProjectData().ProjectNodesList.Count();
    bool deleted = false;
    ASSERT_TRUE(c_->DeletePages({old}, {}, [&](const TPageRemovalJob::TResult& r) {
        EXPECT_EQ(r.Removed, 1);
        // Before anything else may take the freed record's address.
        EXPECT_FALSE(GraphRefersTo(old));
        deleted = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return deleted && Idle(); }));
    EXPECT_EQ(ProjectData().ProjectNodesList.Count(), nodes);
    Crawl(srv.url("/"));
    EXPECT_EQ(c_->CurrentProject(), saved);
    ASSERT_NE(dead(), nullptr);
    EXPECT_EQ(StoredPages(), 3);
}

// The meta-data feed files a loaded page's title on its own thread: a load that is cancelled
// (and so frees its pages) waits until the feed has let go of them. Here the feed is held up
// before it files its first item until the cancelled load has had every chance to finish.
TEST_F(CrawlingController, ACancelledLoadFreesNoPageTheMetaDataFeedStillFiles) {
    test::FixtureServer srv;
    TProject* saved = CrawlAndClose(srv, 4);
    ASSERT_NE(saved, nullptr);
    TMetaDataPusher& feed = *ProjectData().MetaDataPusher;
    ASSERT_TRUE(feed.WaitIdle(std::chrono::seconds(10)));

    std::atomic<bool> filing{false}, release{false};
    feed.SetBeforeFiling([&] {
        filing = true;
        // Let go when told, or after a while should the window be stuck waiting for the feed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    // Cancelled once the pages are read, as a switch or a crawl start does.
    c_->ProjectControl().AfterPagesRead = [&] { c_->ProjectControl().LoadCancelled() = true; };
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return filing.load(); }));
    // The load may not end while the feed still holds one of its pages.
    WaitFor([&] { return Idle(); }, 500);
    EXPECT_FALSE(Idle() && feed.ItemsInQueue());
    release = true;
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_TRUE(feed.WaitIdle(std::chrono::seconds(10)));
    feed.SetBeforeFiling(nullptr);
    c_->ProjectControl().AfterPagesRead = nullptr;
    EXPECT_EQ(StoredPages(), 0);

    // Chosen again, it loads whole.
    c_->SetCurrentProject(nullptr);
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), 5);
}

}  // namespace
}  // namespace kes
