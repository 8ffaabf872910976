// Where a crawl starts from: the project a typed address makes or finds, the settings it starts
// with, the URLs added to a site, what Start and Resume act on, and what a crawl leaves behind
// for the next opening of the project (also when the program was killed or crawled headless).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crawler/crawl_session.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/language.h"
#include "foundation/locked_object.h"
#include "foundation/projects_table.h"
#include "model/link_targets.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/program_home.h"
#include "support/quiet_main_view.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"
#include "support/test_paths.h"
#include "ui/control/controller_crawl_fixture.h"
#include "ui/control/main_controller.h"
#include "ui/control/project_tables.h"

namespace kes {
namespace {

// `pages` pages under `folder` ("/" or "/library/"), each linked from the folder's page, and
// extra links from the folder's page to `links`. With a hold, the pages are answered through it:
// a crawl is under way until the test lets go.
void ServePages(test::FixtureServer& srv, const std::string& folder, int pages,
                const std::vector<std::string>& links = {}, const test::HeldAnswer* hold = nullptr) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body>";
    for (int i = 1; i <= pages; ++i)
        home << "<a href=\"" << folder << "p" << i << ".html\">page " << i << "</a> ";
    for (const auto& l : links) home << "<a href=\"" << l << "\">x</a> ";
    home << "</body></html>";
    srv.route(folder, {.body = home.str()});
    for (int i = 1; i <= pages; ++i)
        test::Serve(srv, folder + "p" + std::to_string(i) + ".html",
                    {.body = "<html><head><title>Page " + std::to_string(i) +
                             "</title></head><body><a href=\"" + folder + "\">up</a></body></html>"},
                    hold);
}

class ProjectStart : public test::ControllerCrawlFixture {
protected:
    void SetUp() override {
        // The log's texts in English, so a line can be told by the name it gives.
        LanguageList().ScanDir(test::LangDir());
        SetLanguage("en");
        test::StartProgramIn(home_.path());
        Open();
        AppConfig().CheckFileRobots = false;
        AppConfig().SetThreadCount(2);
    }
    void TearDown() override {
        Close();
        ResetLanguageState();
    }
    void Open() { OpenController(); }
    void Close() { CloseController(); }
    const TURIItem* StoredPage(const std::string& url) {
        TReadLock r(ProjectData().PageStore);
        for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i)
            if (ProjectData().PageStore.Items()[i]->GetURL() == url)
                return ProjectData().PageStore.Items()[i];
        return nullptr;
    }
    // A log line at the level whose title or text holds every part.
    bool Logged(TMessageLvl lvl, const std::vector<std::string>& parts) const {
        for (const auto& l : c_->LogLines()) {
            if (l.Lvl != lvl) continue;
            bool all = true;
            for (const auto& part : parts)
                all =
                    all && (l.Msg.find(part) != std::string::npos || l.Title.find(part) != std::string::npos);
            if (all) return true;
        }
        return false;
    }
    bool LoggedAnywhere(const std::string& part) const {
        for (const auto& l : c_->LogLines())
            if (l.Msg.find(part) != std::string::npos) return true;
        return false;
    }
};

// A folder's crawl keeps to the folder by its include rule; the next sites typed in the same run
// start from cleared project settings and are crawled whole, and the folder project keeps its rule.
TEST_F(ProjectStart, ANewProjectStartsFromClearedSettingsWhateverWasOpenBefore) {
    test::FixtureServer library, second, third;
    ServePages(library, "/library/", 3);
    ServePages(library, "/", 2);
    ServePages(second, "/", 5);
    ServePages(third, "/", 4);
    Crawl(library.url("/library/"));
    const std::int64_t folderID = c_->CurrentProject()->ID;
    EXPECT_EQ(StoredPages(), 4);
    ASSERT_EQ(AppConfig().Include.Count(), 1);

    Crawl(second.url("/"));
    EXPECT_EQ(StoredPages(), 6);
    EXPECT_EQ(AppConfig().Include.Count(), 0);
    Crawl(third.url("/"));
    EXPECT_EQ(StoredPages(), 5);

    // A loose list of URLs has no rules of a project either.
    c_->SetCurrentProject(c_->Projects().ProjectByID(folderID));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_EQ(AppConfig().Include.Count(), 1);
    c_->StartLinkSetProject({second.url("/p1.html")});
    EXPECT_EQ(AppConfig().Include.Count(), 0);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
}

// The field shows the project a typed address made; Start and Resume act on the current project
// whatever the field holds, an emptied field included.
TEST_F(ProjectStart, StartAndResumeActOnTheCurrentProjectWhateverTheFieldHolds) {
    test::FixtureServer first, slow;
    test::HeldAnswer hold(20);  // until the pause
    ServePages(first, "/", 2);
    ServePages(slow, "/", 120, {}, &hold);
    Crawl(first.url("/"));

    view_.url = slow.url("/");
    c_->ActionStart();
    TProject* p = c_->CurrentProject();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->URL(), slow.url("/"));
    EXPECT_EQ(view_.url, p->URL());
    ASSERT_TRUE(WaitFor([&] { return StoredPages() > 5 && c_->CrawlButtons().PauseEnabled; }));
    c_->ActionPause();
    hold.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_TRUE(p->IsPaused());
    const int beforeResume = StoredPages();
    ASSERT_LT(beforeResume, 121);

    view_.url.clear();
    c_->ActionStart();
    EXPECT_FALSE(Idle()) << "Resume with an empty field did nothing";
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(c_->CurrentProject(), p);
    EXPECT_FALSE(p->IsPaused());
    EXPECT_EQ(StoredPages(), 121);

    // Start again on the idle project, the field emptied once more.
    view_.url = "   ";
    c_->ActionStart();
    EXPECT_FALSE(Idle()) << "Start with an empty field did nothing";
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(c_->CurrentProject(), p);
    EXPECT_EQ(c_->Projects().Count(), 2);
}

// The same host on another port is another site: its URLs are not added to a project, and the
// project's crawl does not take its pages in as its own. A line without a scheme takes the
// project's.
TEST_F(ProjectStart, AnotherPortOfTheHostIsAnotherSite) {
    test::FixtureServer other, site;
    ServePages(other, "/", 6);
    ServePages(site, "/", 2, {other.url("/")});
    site.page("/added.html", "<html><head><title>Added</title></head><body>added</body></html>");
    Crawl(site.url("/"));
    // The other port's home is an outside link, checked but not followed.
    const TURIItem* otherHome = StoredPage(other.url("/"));
    ASSERT_NE(otherHome, nullptr);
    EXPECT_FALSE(otherHome->IsInternal());
    EXPECT_EQ(other.hits("/p1.html"), 0);
    const int before = StoredPages();

    const std::string noScheme = site.url("/added.html").substr(std::string("http://").size());
    c_->StartLinksAppendToProject({other.url("/p2.html"), noScheme});
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(other.hits("/p2.html"), 0);
    const TURIItem* added = StoredPage(site.url("/added.html"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Code, 200);
    EXPECT_TRUE(added->IsInternal());
    EXPECT_EQ(StoredPages(), before + 1);
}

// A kill during a crawl leaves its project marked not saved, and the settings file still names
// the project open before: the next start opens the project that was cut off and names it.
TEST_F(ProjectStart, AfterAKillTheProjectCutOffOpensAndIsNamed) {
    test::FixtureServer earlier, killed;
    ServePages(earlier, "/", 2);
    ServePages(killed, "/", 3);
    Crawl(killed.url("/"));
    const std::int64_t killedID = c_->CurrentProject()->ID;
    const std::string name = c_->CurrentProject()->DisplayName();
    Crawl(earlier.url("/"));
    const std::int64_t earlierID = c_->CurrentProject()->ID;
    GlobalBase().ExecSQLChecked("UPDATE projects SET wrt=1 WHERE id=" + std::to_string(killedID));
    AppConfig().LastProjectID = earlierID;
    Close();

    test::StartProgramIn(home_.path());
    Open();
    AppConfig().LastProjectID = earlierID;
    c_->OnIdle();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_NE(c_->CurrentProject(), nullptr);
    EXPECT_EQ(c_->CurrentProject()->ID, killedID);
    EXPECT_TRUE(Logged(Lvl_Error, {name}));
}

// A save that fails at the end of a crawl is told, naming the project, and the crawl is not said
// to have completed.
TEST_F(ProjectStart, AFailedSaveIsToldAndNotCalledCompleted) {
    test::FixtureServer srv;
    test::HeldAnswer hold(5);  // until the row can no longer be written
    ServePages(srv, "/", 30, {}, &hold);
    view_.url = srv.url("/");
    c_->ActionStart();
    ASSERT_FALSE(Idle());
    const std::string name = c_->CurrentProject()->DisplayName();
    // Once the crawl runs (its start has written the row), the project's row can no longer be
    // written.
    ASSERT_TRUE(WaitFor([&] { return LoggedAnywhere("started"); }));
    GlobalBase().ExecSQLChecked(
        "CREATE TRIGGER no_save BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    hold.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(Logged(Lvl_Error, {name, "disk full"}));
    EXPECT_FALSE(LoggedAnywhere("completed"));
    GlobalBase().ExecSQLChecked("DROP TRIGGER no_save");
}

// What a crawl without the window writes (the session, then the end done at once) opens in the
// window with its pages, and its links tables have their indexes.
TEST_F(ProjectStart, AHeadlessCrawlOpensInTheWindow) {
    test::FixtureServer srv;
    ServePages(srv, "/", 4);
    std::int64_t id = 0;
    {
        TCrawlSession session(GlobalBase(), ProjectData());
        session.FirstThreadLead = std::chrono::milliseconds(20);
        session.MarkSavedWhenDone = false;
        session.SaveVocabulariesWhenDone = false;
        bool done = false;
        session.OnDone = [&] { done = true; };
        TProject& p = session.OpenProject(srv.url("/"), false);
        auto cfg = std::make_shared<TConfig>(AppConfig());
        session.PrepareCrawl(smFullScan, *cfg);
        session.Start(2, cfg);
        ASSERT_TRUE(WaitFor([&] { return done; }));
        TProgress2Model progress;
        std::vector<std::string> errors;
        CompleteCrawlAtOnce(
            ProjectData(), p, GlobalBase(), progress,
            [&](const std::string& step, const std::string& e) { errors.push_back(step + e); });
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(HasCrawlIndexes(p.ID, GlobalBase()));
        EXPECT_EQ(p.TablesStatus, ptsAllSaved);
        id = p.ID;
    }
    WaitFor([] { return false; }, 200);  // the session's ended pool goes through the queue
    c_->ReloadProjects();
    TProject* p = c_->Projects().ProjectByID(id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PageCount(), 5);
    c_->SetCurrentProject(p);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), 5);
}

// Start on the address of a listed project that is not current (none is, or another): one press
// opens it, and once its pages are read, crawls it.
TEST_F(ProjectStart, StartOnTheAddressOfAListedProjectOpensAndCrawlsIt) {
    test::FixtureServer site, other;
    ServePages(site, "/", 3);
    ServePages(other, "/", 2);
    Crawl(site.url("/"));
    const std::int64_t id = c_->CurrentProject()->ID;
    Crawl(other.url("/"));
    for (const bool none : {true, false}) {
        SCOPED_TRACE(none ? "none current" : "another current");
        c_->SetCurrentProject(none ? nullptr : c_->Projects().FindByURL(other.url("/")));
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
        const int asked = site.hits("/p1.html");
        const std::uint64_t settles = c_->Settles();
        view_.url = site.url("/");
        c_->ActionStart();
        ASSERT_TRUE(
            WaitFor([&] { return site.hits("/p1.html") > asked && c_->Settles() > settles + 1 && Idle(); }));
        ASSERT_TRUE(c_->CurrentProject());
        EXPECT_EQ(c_->CurrentProject()->ID, id);
        EXPECT_EQ(StoredPages(), 4);
        EXPECT_EQ(c_->Projects().Count(), 2);
    }
}

// A project whose row counts pages but has no date of a crawl (as an older headless crawl wrote
// it) is read all the same; one whose tables hold none of the pages it counts says so.
TEST_F(ProjectStart, AProjectListedWithPagesIsReadOrSaysWhyNot) {
    test::FixtureServer srv;
    ServePages(srv, "/", 3);
    Crawl(srv.url("/"));
    const std::int64_t id = c_->CurrentProject()->ID;
    const std::string name = c_->CurrentProject()->DisplayName();
    c_->SetCurrentProject(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    GlobalBase().ExecSQLChecked("UPDATE projects SET last_scan=-1 WHERE id=" + std::to_string(id));
    c_->ReloadProjects();
    c_->SetCurrentProject(c_->Projects().ProjectByID(id));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), 4);

    c_->SetCurrentProject(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    GlobalBase().ExecSQLChecked("DELETE FROM " + PagesTableNameByID(static_cast<std::uint32_t>(id)));
    c_->ReloadProjects();
    c_->SetCurrentProject(c_->Projects().ProjectByID(id));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), 0);
    EXPECT_TRUE(Logged(Lvl_Warning, {name, "4"}));
}

}  // namespace
}  // namespace kes
