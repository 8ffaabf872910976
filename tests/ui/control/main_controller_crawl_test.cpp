// The main controller driving real crawls of fixture sites on 127.0.0.1, with its own database.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crawler/page_parser.h"
#include "crawler/page_text.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/disposer.h"
#include "foundation/locked_object.h"
#include "foundation/proxy.h"
#include "foundation/scraping_engine.h"
#include "model/crawl_lists.h"
#include "model/extracted_table.h"
#include "model/filter_rules.h"
#include "model/hashed_storage.h"
#include "model/link_graph.h"
#include "model/link_targets.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/page_values.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/program_home.h"
#include "support/quiet_main_view.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"
#include "ui/control/control_states.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

// A site of `pages` pages: the home page links every page.
void ServeSite(test::FixtureServer& srv, int pages, std::chrono::milliseconds delay = {}) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str(), .delay = delay});
    for (int i = 1; i <= pages; ++i)
        srv.route("/p" + std::to_string(i) + ".html",
                  {.body = "<html><head><title>Page " + std::to_string(i) +
                           "</title></head><body><a href=\"/\">home</a></body></html>",
                   .delay = delay});
}

class CrawlingController : public ::testing::Test {
protected:
    void SetUp() override {
        test::StartProgramIn(home_.path());
        c_ = std::make_unique<TMainController>(view_, GlobalBase());
        c_->FirstThreadLead = std::chrono::milliseconds(20);
        c_->Startup();
        ASSERT_TRUE(c_->DatabaseOpen());
        AppConfig().CheckFileRobots = false;
        AppConfig().SetThreadCount(2);
    }
    void TearDown() override {
        if (c_ && !Idle()) {
            c_->ActionStop();
            WaitFor([&] { return Idle(); });
        }
        // The finished crawl's objects go through the queue: let them go while the lists exist.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        WaitFor([&] { return std::chrono::steady_clock::now() > until; });
        c_.reset();
        if (GlobalBase().Ready()) GlobalBase().Close();
    }
    bool Idle() const { return c_->IsIdle() && !c_->Busy(); }
    bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop_.loop().processEvents(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Types the address and presses Start; waits for the crawl to end.
    void Crawl(const std::string& url) {
        view_.url = url;
        c_->ActionStart();
        ASSERT_FALSE(Idle());
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    }
    // Crawls a fixture site of `pages` pages and closes its project, to be chosen again.
    TProject* CrawlAndClose(test::FixtureServer& srv, int pages) {
        ServeSite(srv, pages);
        Crawl(srv.url("/"));
        TProject* saved = c_->CurrentProject();
        c_->SetCurrentProject(nullptr);
        return WaitFor([&] { return Idle(); }) ? saved : nullptr;
    }
    int StoredPages() {
        TReadLock r(PageStore());
        return PageStore().Count();
    }

    test::ScopedMainLoop loop_;
    test::TempDir home_;
    TPageModel model_;
    TCrawlLists lists_;
    test::QuietMainView view_;
    std::unique_ptr<TMainController> c_;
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

TEST_F(CrawlingController, PauseAnswersAgainAfterAResume) {
    test::FixtureServer srv;
    ServeSite(srv, 200, std::chrono::milliseconds(30));
    view_.url = srv.url("/");
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return c_->CrawlButtons().PauseEnabled; }));
    ASSERT_TRUE(WaitFor([&] { return StoredPages() > 3; }));
    c_->ActionPause();
    EXPECT_FALSE(c_->CrawlButtons().PauseEnabled);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    TProject* p = c_->CurrentProject();
    ASSERT_TRUE(p->IsPaused());

    // Resume: the listed project runs again and Pause can be pressed again.
    c_->ActionStart();
    ASSERT_EQ(c_->WorkingStatus(), wsScaning);
    // The pause sign goes once the saved queue is back in.
    EXPECT_TRUE(WaitFor([&] { return !p->IsPaused(); }));
    EXPECT_TRUE(c_->CrawlButtons().PauseShown);
    EXPECT_TRUE(c_->CrawlButtons().PauseEnabled);
    c_->ActionPause();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(p->IsPaused());
    EXPECT_LT(StoredPages(), 201);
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
        TWriteLock w(PageStore());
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
    EXPECT_EQ(ProjectNodesList().Count(), 0);
    EXPECT_TRUE(c_->Busy());
    TControlStates states = UpdateControlsStates(c_->WindowState(false, view_.url));
    for (const char* name : {"ActionVisualization", "btnPR", "ActionStart", "ActionSettings"})
        EXPECT_FALSE(Enabled(states, name)) << name;

    graphMayLoad = true;
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    c_->ProjectControl().BeforeGraphLoad = nullptr;
    EXPECT_FALSE(c_->ProjectControl().PagesIn());
    EXPECT_EQ(ProjectNodesList().Count(), 7);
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
    EXPECT_EQ(PageModel().CurrentStats().OnPage().GetValue(7), 2);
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
            TStorageLock lock(*PageModel().TitleStorage);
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
    EXPECT_EQ(PageModel().CurrentStats().OnPage().GetValue(7), 2);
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
        auto* h =
            dynamic_cast<TURIHTML*>(PageStore().FindInItems(THashedURL::CompressURL(srv.url(path)), true));
        if (!h) return r;
        if (h->RareData() && h->RareData()->ScraperDataIndex >= 0)
            if (auto task = ScrapingReport().Get(h->RareData()->ScraperDataIndex)) {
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
    EXPECT_EQ(ScrapingReport().MaxRuleResults(), (std::vector<int>{1, 1}));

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
    EXPECT_EQ(ProjectNodesList().Count(), 0);
    // Chosen again, it loads whole.
    c_->SetCurrentProject(nullptr);
    c_->SetCurrentProject(saved);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), 5);
    EXPECT_EQ(ProjectNodesList().Count(), 5);
}

}  // namespace
}  // namespace kes
