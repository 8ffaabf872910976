// The real main window on the offscreen platform against a fixture site on 127.0.0.1.
#include "ui/main/main_window.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/config_storage.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/locked_object.h"
#include "foundation/projects_table.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "platform/conf_store.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/language_scope.h"
#include "support/main_window_fixture.h"
#include "support/qt_test_app.h"
#include "support/quiet_boxes.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/when_modal.h"
#include "ui/control/controller_texts.h"
#include "ui/control/panel_sizes.h"
#include "ui/dialogs/add_sites_form.h"
#include "ui/dialogs/control_states_apply.h"
#include "ui/main/main_window_host.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/pages_grid.h"
#include "ui/main/projects_panel.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"
#include "ui/qt/single_instance.h"

namespace kes {
namespace {

using test::ScriptedBoxes;

using test::Shot;
using test::WaitFor;

// The project nodes of the projects panel, all levels.
std::vector<QModelIndex> ProjectIndexes(QTreeView* view) {
    std::vector<QModelIndex> r;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < view->model()->rowCount(parent); ++i) {
            const QModelIndex c = view->model()->index(i, 0, parent);
            if (c.data(Qt::UserRole).isValid()) r.push_back(c);
            walk(c);
        }
    };
    walk({});
    return r;
}

// A site of `pages` pages: the home page links every page, each page links its neighbours. With
// a hold, the pages are answered through it: a crawl is under way until the test lets go.
void ServeSite(test::FixtureServer& srv, int pages, const test::HeldAnswer* hold = nullptr) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= pages; ++i) {
        std::ostringstream p;
        p << "<html><head><title>Page " << i << "</title></head><body><h1>Page " << i << "</h1>"
          << "<a href=\"/p" << (i % pages) + 1 << ".html\">next</a> <a href=\"/\">home</a></body></html>";
        test::Serve(srv, "/p" + std::to_string(i) + ".html", {.body = p.str()}, hold);
    }
}

std::set<std::string> StoredURLs() {
    std::set<std::string> urls;
    TReadLock r(ProjectData().PageStore);
    for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i)
        urls.insert(ProjectData().PageStore.Items()[i]->GetURL());
    return urls;
}

int ProjectWrt(std::int64_t id) {
    TFastQuery q("SELECT wrt FROM projects WHERE id=:ID", GlobalBase());
    q.BindInt(0, id);
    q.Open();
    return q.Eof() ? -1 : q.AsInt(0);
}

class MainWindowTest : public test::MainWindowFixture {
protected:
    MainWindowTest() : MainWindowFixture(&boxes_) {}
    static void TypeAndEnter(TMainFormQuorvinKestrova& w, const std::string& url) {
        auto* fld = w.findChild<QLineEdit*>("fldURL");
        // The controls follow the status right after the current handler has returned.
        ASSERT_TRUE(WaitFor([&] { return fld->isEnabled(); }, 5000));
        fld->setFocus();
        fld->setText(QString::fromStdString(url));
        QTest::keyClick(fld, Qt::Key_Return);
    }
    // Types the address, and waits for the crawl to start and to end.
    static void CrawlToItsEnd(TMainFormQuorvinKestrova& w, const std::string& url) {
        TypeAndEnter(w, url);
        ASSERT_TRUE(WaitFor([&] { return !Idle(w); }, 5000));
        ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    }
    // Waits for passes of the window's idle passes, which lay the panels out after a resize or a
    // change they show, and then for the layout they asked for: the geometry read next is final.
    // The passes are only counted: while a crawl runs one is always due.
    static bool LaidOut(TMainFormQuorvinKestrova& w, int passes = 2) {
        const std::uint64_t from = w.IdlePasses();
        if (!WaitFor([&] { return w.IdlePasses() >= from + static_cast<std::uint64_t>(passes); }))
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return true;
    }
    ScriptedBoxes boxes_{false};
};

// Every command the menus list is built by some part of the window: none stays a dead item, and
// no part connects a command the table does not have.
TEST_F(MainWindowTest, EveryMenuCommandIsClaimed) {
    auto& w = NewWindow();
    std::string unclaimed;
    for (const std::string& name : w.UnclaimedActions()) unclaimed += name + " ";
    EXPECT_TRUE(unclaimed.empty()) << unclaimed;
    std::string missing;
    for (const std::string& name : w.MissingCommands()) missing += name + " ";
    EXPECT_TRUE(missing.empty()) << missing;
}

// The enabled and visible states name only controls the window has: a state for a control that was
// never built would silently do nothing.
TEST_F(MainWindowTest, ControlStatesNameOnlyBuiltControls) {
    auto& w = NewWindow();
    TControlStateApplier applier(&w);
    std::set<std::string> missing;
    const auto apply = [&](const TMainWindowState& s) {
        for (const std::string& name : applier.Apply(UpdateControlsStates(s))) missing.insert(name);
    };
    apply(TMainWindowState{});
    for (TWorkingStatus status : {wsIdle, wsScaning, wsCheckingUniq, wsCalcPR})
        for (int tab = tabAllLinks; tab <= tabAnalytics; ++tab)
            for (bool project : {false, true}) {
                TMainWindowState s;
                s.dbReady = true;
                s.status = status;
                s.hasProject = project;
                s.projectMode = project ? pmRegular : pmNone;
                s.projectCount = project ? 1 : 0;
                s.activeTab = tab;
                s.hasPageFields = true;
                apply(s);
            }
    // Names of the states this window builds another way: the start action takes the resume caption,
    // the filter check boxes are chkQFilter and chkFilter, and the menu bar has no graph, updates or
    // sitemap submenus.
    for (const char* other :
         {"ActionRestore", "cbQFilter", "cbAdvFlt", "miVisual", "miUpdates", "mmGenerateSiteMap"})
        missing.erase(other);
    std::string names;
    for (const std::string& name : missing) names += name + " ";
    EXPECT_TRUE(missing.empty()) << names;
}

TEST_F(MainWindowTest, CrawlPauseResumeSaveSwitchAndReopen) {
    test::FixtureServer srv;
    test::HeldAnswer hold(20);  // until the pause
    ServeSite(srv, 400, &hold);
    auto& w = NewWindow();
    AppConfig().SetThreadCount(4);
    ASSERT_TRUE(w.Controller().DatabaseOpen());
    for (const char* name :
         {"lsPages", "edQFilter", "ActionStart", "pcResults", "lsProjects", "fldURL", "LogList", "StatusBar",
          "btnStartPause", "btnStop", "InfoPanel", "AdditionalDataPanel"})
        EXPECT_NE(w.findChild<QObject*>(name), nullptr) << name;
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "idle");

    const std::string siteURL = srv.siteUrl("/");
    TypeAndEnter(w, siteURL);
    ASSERT_EQ(w.Controller().WorkingStatus(), wsScaning);
    auto* processed = w.findChild<QLabel*>("StatusPanel2");
    ASSERT_NE(processed, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        const QString t = processed->text();
        return !t.endsWith(": 0") && t.contains(':');
    })) << processed->text().toStdString();
    ASSERT_TRUE(LaidOut(w, 1));
    Shot(w, "crawling");

    // Pause: the button carries Pause while the crawl runs.
    auto* btn = w.findChild<QToolButton*>("btnStartPause");
    ASSERT_TRUE(WaitFor([&] { return btn->defaultAction()->objectName() == "ActionPause"; }, 10000));
    btn->defaultAction()->trigger();
    hold.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    TProject* p = w.Controller().CurrentProject();
    ASSERT_NE(p, nullptr);
    const std::int64_t firstID = p->ID;
    if (p->IsPaused()) {
        EXPECT_LT(ProjectData().PageStore.Count(), 401);
        Shot(w, "paused");
        ASSERT_TRUE(WaitFor([&] { return w.findChild<QAction*>("ActionStart")->isEnabled(); }, 10000));
        w.findChild<QAction*>("ActionStart")->trigger();
        ASSERT_TRUE(WaitFor([&] { return !Idle(w); }, 5000));
        ASSERT_TRUE(WaitFor([&] { return Idle(w); }, 60000));
    }
    EXPECT_FALSE(p->IsPaused());
    EXPECT_EQ(ProjectData().PageStore.Count(), 401);
    EXPECT_EQ(ProjectWrt(firstID), 2);
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "after-crawl");
    auto* projects = w.findChild<QTreeView*>("lsProjects");
    ASSERT_EQ(ProjectIndexes(projects).size(), 1u);
    const std::set<std::string> firstURLs = StoredURLs();

    // A second project, then back to the first one.
    TypeAndEnter(w, srv.siteUrl("/", "sub.site.test"));
    ASSERT_TRUE(WaitFor([&] { return !Idle(w); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }, 60000));
    ASSERT_NE(w.Controller().CurrentProject()->ID, firstID);
    // The panel lists the new project on a later idle pass.
    ASSERT_TRUE(WaitFor([&] { return ProjectIndexes(projects).size() == 2u; }, 10000));
    for (const QModelIndex& i : ProjectIndexes(projects))
        if (i.data(Qt::UserRole).toLongLong() == firstID) projects->setCurrentIndex(i);
    ASSERT_TRUE(WaitFor([&] { return Idle(w) && w.Controller().CurrentProject()->ID == firstID; }));
    EXPECT_EQ(StoredURLs(), firstURLs);
    EXPECT_GT(ProjectData().ProjectNodesList.Count(), 0);

    // A new window on the same database reopens the last project with all its pages.
    ASSERT_TRUE(w.close());
    auto& w2 = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return w2.Controller().CurrentProject() && Idle(w2); }));
    EXPECT_EQ(w2.Controller().CurrentProject()->ID, firstID);
    EXPECT_EQ(StoredURLs(), firstURLs);
    auto* projects2 = w2.findChild<QTreeView*>("lsProjects");
    EXPECT_TRUE(WaitFor([&] { return ProjectIndexes(projects2).size() == 2u; }, 10000));
    // The reopened project is the chosen one in the list: the list's commands act on it.
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto chosen = w2.SelectedProjects();
            return chosen.size() == 1u && chosen[0] == w2.Controller().CurrentProject();
        },
        10000));
}

// A child of the window that, as it goes, tells the window what a teardown can bring: a
// language change and a close.
class TLastWords : public QWidget {
public:
    using QWidget::QWidget;
    ~TLastWords() override {
        QWidget* window = parentWidget();
        if (!window) return;
        QEvent language(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &language);
        QCloseEvent close;
        QCoreApplication::sendEvent(window, &close);
    }
};

// With the Virtual Crawl button down, a start on the open site crawls it into memory: the stored
// project is left as it was and the list gains none. The button shows by its picture whether it
// is down.
TEST_F(MainWindowTest, VirtualCrawlButtonCrawlsIntoMemoryAndShowsItsState) {
    test::FixtureServer srv;
    srv.page("/", "<html><head><title>Home</title></head><body><a href=/a.html>a</a></body></html>");
    srv.page("/a.html", "<html><head><title>A</title></head><body><a href=/>home</a></body></html>");
    auto& w = NewWindow();
    ASSERT_NO_FATAL_FAILURE(Crawl(w, srv.siteUrl("/")));
    TProject* stored = w.Controller().CurrentProject();
    ASSERT_TRUE(stored && !stored->InMemory());
    const int storedPages = stored->PageCount();
    ASSERT_GT(storedPages, 0);

    auto* button = w.findChild<QToolButton*>("btnMemoryMode");
    ASSERT_NE(button, nullptr);
    const qint64 up = button->icon().cacheKey();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isChecked());
    EXPECT_NE(button->icon().cacheKey(), up);

    srv.page("/b.html", "<html><head><title>B</title></head><body><a href=/>home</a></body></html>");
    srv.page("/",
             "<html><head><title>Home</title></head><body><a href=/a.html>a</a> <a href=/b.html>b</a>"
             "</body></html>");
    ASSERT_NO_FATAL_FAILURE(Crawl(w, srv.siteUrl("/")));
    TProject* memory = w.Controller().CurrentProject();
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(memory->InMemory());
    EXPECT_NE(memory, stored);
    EXPECT_EQ(ProjectData().PageStore.Count(), 3);
    EXPECT_EQ(w.Controller().Projects().Count(), 1);
    EXPECT_EQ(stored->PageCount(), storedPages);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->icon().cacheKey(), up);
}

// The window's children, and the parts among them, go after the window's own members: an event
// the window gets meanwhile reaches no part that would call into the window half destroyed.
TEST_F(MainWindowTest, EventsDuringTheTeardownReachNoPart) {
    auto& w = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }, 5000));
    // First among the children, so it goes while every part still watches the window.
    (new TLastWords(&w))->lower();
    host_.reset();
}

TEST_F(MainWindowTest, CloseDuringACrawlStopsItSavesAndThenCloses) {
    test::FixtureServer srv;
    test::HeldAnswer hold(20);  // until the close
    ServeSite(srv, 300, &hold);
    auto& w = NewWindow();
    TypeAndEnter(w, srv.siteUrl("/"));
    ASSERT_TRUE(WaitFor([&] { return ProjectData().PageStore.Count() > 3; }));
    const std::int64_t id = w.Controller().CurrentProject()->ID;
    EXPECT_FALSE(TSingleInstance::MainWindowClosing());
    EXPECT_FALSE(w.close());
    hold.Release();
    EXPECT_TRUE(w.Controller().ClosePending());
    // A start meanwhile finds the window on its way out, and waits for the process to end.
    EXPECT_TRUE(TSingleInstance::MainWindowClosing());
    EXPECT_FALSE(TSingleInstance::RaiseMainWindow());
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    EXPECT_FALSE(TSingleInstance::RaiseMainWindow());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ProjectWrt(id), 2);
    EXPECT_LT(ProjectData().PageStore.Count(), 301);
}

TEST_F(MainWindowTest, AFileThatIsNoDatabaseIsReportedAndLeftAlone) {
    const std::string junk = "this is not a database, and it must stay as it is\n";
    {
        std::ofstream f(home_.file("Base.db3"), std::ios::binary);
        f << junk;
    }
    auto& w = NewWindow();
    EXPECT_FALSE(w.Controller().DatabaseOpen());
    ASSERT_FALSE(boxes_.shown.isEmpty());
    EXPECT_TRUE(boxes_.shown.front().startsWith("DB Error|"));
    // The states follow once the start-up handler has returned: wait for them to go off.
    auto* fld = w.findChild<QLineEdit*>("fldURL");
    auto* start = w.findChild<QAction*>("ActionStart");
    EXPECT_TRUE(WaitFor([&] { return !fld->isEnabled() && !start->isEnabled(); }, 10000));
    EXPECT_TRUE(w.findChild<QAction*>("ActionExit")->isEnabled());
    std::ifstream f(home_.file("Base.db3"), std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(back, junk);
    // The start-up version check may still be on its way; the window closes once it has ended.
    EXPECT_TRUE(WaitFor([&] { return w.close(); }));
}

TEST_F(MainWindowTest, BatchRescanRunsMarkedProjectsOneAfterAnother) {
    test::FixtureServer srv;
    ServeSite(srv, 10);
    auto& w = NewWindow();
    for (const char* host : {"site.test", "sub.site.test"}) {
        TypeAndEnter(w, srv.siteUrl("/", host));
        ASSERT_TRUE(WaitFor([&] { return !Idle(w); }, 5000));
        ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    }
    srv.resetCounters();
    std::vector<TProject*> all;
    for (const auto& p : w.Controller().Projects().Items()) all.push_back(p.get());
    ASSERT_EQ(all.size(), 2u);
    // Both rows chosen with the mouse, then the toolbar's Rescan.
    auto* panel = w.findChild<TProjectsPanel*>("ProjectsPanel");
    auto click = [&](TProject* p, Qt::KeyboardModifiers keys) {
        QTreeView* view = panel->Tree();
        const QModelIndex row = panel->Model().IndexOfProject(p);
        view->scrollTo(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, view->visualRect(row).center());
        ASSERT_TRUE(WaitFor([&] { return Idle(w) && view->isEnabled(); }));
    };
    ASSERT_NO_FATAL_FAILURE(click(all[0], {}));
    ASSERT_NO_FATAL_FAILURE(click(all[1], Qt::ControlModifier));
    auto* rescan = w.findChild<QToolButton*>("tbRescanSites");
    ASSERT_TRUE(rescan && WaitFor([&] { return rescan->isEnabled(); }, 5000));
    QTest::mouseClick(rescan, Qt::LeftButton);
    EXPECT_EQ(w.Controller().ProjectsQueued(), 2);
    ASSERT_TRUE(WaitFor([&] { return w.Controller().ProjectsDone() == 2 && Idle(w); }, 60000));
    EXPECT_EQ(w.Controller().Projects().RescanCount(), 0);
    EXPECT_GE(srv.hits("/", "site.test") + srv.hits("/"), 1);
    for (TProject* p : all) EXPECT_EQ(ProjectWrt(p->ID), 2);
}

TEST_F(MainWindowTest, AWholeSiteRecrawlTakesTheRowsOffTheGridBeforeThePagesAreFreed) {
    test::FixtureServer srv;
    ServeSite(srv, 10);
    auto& w = NewWindow();
    ASSERT_NO_FATAL_FAILURE(CrawlToItsEnd(w, srv.siteUrl("/")));
    auto* grid = w.findChild<QAbstractItemView*>("lsPages");
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 5; }));
    auto* start = w.findChild<QAction*>("ActionStart");
    // The states follow the idle tick after the crawl's end: wait for it rather than assume it ran.
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }));
    // The crawl starts from nothing and frees the pages before the window paints again: no
    // row may still point at them (a paint would read freed memory).
    start->trigger();
    EXPECT_LE(grid->model()->rowCount(), ProjectData().PageStore.Count());
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 5; }));
}

TEST_F(MainWindowTest, UnsavedProjectOpensEmptyAndRecreatingKeepsTheOldFile) {
    test::FixtureServer srv;
    ServeSite(srv, 10);
    auto& w = NewWindow();
    ASSERT_NO_FATAL_FAILURE(CrawlToItsEnd(w, srv.siteUrl("/")));
    const std::int64_t id = w.Controller().CurrentProject()->ID;
    // As after a crash during the crawl: the project is marked not saved.
    GlobalBase().ExecSQLChecked("UPDATE projects SET wrt=1 WHERE id=" + std::to_string(id));
    ASSERT_TRUE(w.close());
    auto& w2 = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return w2.Controller().CurrentProject() && Idle(w2); }));
    EXPECT_EQ(ProjectData().PageStore.Count(), 0);
    bool reported = false;
    for (const auto& m : w2.Controller().LogLines())
        reported |=
            m.Msg.find(FillPattern(GetLangMsg("nameProjectNotSaved"), "site.test")) != std::string::npos;
    EXPECT_TRUE(reported);

    boxes_.answer = true;
    w2.Controller().RecreateDB();
    EXPECT_TRUE(w2.Controller().DatabaseOpen());
    EXPECT_EQ(w2.Controller().Projects().Count(), 0);
    int backups = 0;
    for (const auto& e : std::filesystem::directory_iterator(home_.path()))
        if (e.path().filename().string().rfind("Base.db3.", 0) == 0 && e.path().extension() == ".bak")
            ++backups;
    EXPECT_EQ(backups, 1);
}

// A URL list lives in memory only: Add sites, which opens the first site it adds in its place,
// asks first as a click on another project does; No adds nothing and keeps the list.
TEST_F(MainWindowTest, AddSitesAsksBeforeAnUnsavedURLListIsDropped) {
    test::FixtureServer srv;
    ServeSite(srv, 3);
    auto& w = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    w.Controller().StartLinkSetProject({srv.siteUrl("/p1.html"), srv.siteUrl("/p2.html")});
    ASSERT_TRUE(WaitFor([&] {
        return Idle(w) && w.Controller().CurrentProject() &&
               w.Controller().CurrentProject()->Mode() == pmLinksSet;
    }));
    TProject* list = w.Controller().CurrentProject();
    const int projects = w.Controller().Projects().Count();
    QAction* addSites = w.Action("ActionAddSites");
    auto add = [&](const char* site) {
        ASSERT_TRUE(WaitFor([&] { return addSites->isEnabled(); }, 5000));
        const auto form = test::WhenModal<TAddSitesForm>([site](TAddSitesForm* f) {
            f->findChild<QPlainTextEdit*>("memSitesList")->setPlainText(site);
            f->accept();
        });
        addSites->trigger();
    };
    // The question names the step asked about: sites are added, no other project is opened.
    const QString question =
        LangText("nameURLListNotSavedCaption") + "|" + LangText("nameURLListNotSavedAddSites");
    EXPECT_TRUE(question.contains("Add the sites anyway?")) << question.toStdString();

    boxes_.shown.clear();
    boxes_.answer = false;
    add("https://added.test/");
    ASSERT_EQ(boxes_.shown, QStringList{question});
    EXPECT_EQ(w.Controller().CurrentProject(), list);
    EXPECT_EQ(w.Controller().Projects().Count(), projects);

    boxes_.answer = true;
    add("https://added.test/");
    EXPECT_EQ(boxes_.shown, (QStringList{question, question}));
    EXPECT_EQ(w.Controller().Projects().Count(), projects + 1);
    ASSERT_TRUE(WaitFor([&] { return Idle(w) && w.Controller().CurrentProject(); }));
    EXPECT_EQ(w.Controller().CurrentProject()->SiteKey(), "added.test");

    // A saved project is left without a question.
    add("https://second.test/");
    EXPECT_EQ(boxes_.shown.size(), 2);
    EXPECT_EQ(w.Controller().Projects().Count(), projects + 2);
}

// A failed fetch's account in the Status column shows whole on a wide screen, in Russian too,
// however narrow the column started.
TEST_F(MainWindowTest, TheStatusColumnShowsAFailedFetchsAccountWhole) {
    struct Restore {
        ~Restore() { SetLanguage("en"); }
    } restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    test::FixtureServer srv;
    srv.route("/", {.body = "<html><body><a href=\"http://127.0.0.1:1/gone.html\">gone</a> "
                            "<a href=\"/p.html\">p</a></body></html>"});
    srv.route("/p.html", {.body = "<html><body><a href=\"/\">home</a></body></html>"});
    auto& w = NewWindow();
    SetLanguage("ru");
    ApplyTranslate(w);
    w.resize(1900, 1000);
    ASSERT_NO_FATAL_FAILURE(CrawlToItsEnd(w, srv.siteUrl("/")));
    ASSERT_TRUE(LaidOut(w));
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    int status = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == LangText("Status")) status = c;
    ASSERT_GE(status, 0);
    QString failed;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 0).siblingAtColumn(status).data().toString().size() > failed.size())
            failed = grid->model()->index(r, status).data().toString();
    ASSERT_GT(failed.size(), 30) << failed.toStdString();
    EXPECT_GE(grid->header()->sectionSize(status), grid->fontMetrics().horizontalAdvance(failed))
        << failed.toStdString();
}

// After a crawl cut off by a kill, the next start shows the project it names and keeps it: the
// projects panel does not make its first row current afterwards, and the last project stays it.
TEST_F(MainWindowTest, AProjectLeftUnsavedByAKillOpensAndStaysCurrent) {
    test::FixtureServer srv;
    ServeSite(srv, 5);
    auto& w = NewWindow();
    ASSERT_NO_FATAL_FAILURE(CrawlToItsEnd(w, srv.siteUrl("/")));
    const std::int64_t first = w.Controller().CurrentProject()->ID;
    ASSERT_NO_FATAL_FAILURE(CrawlToItsEnd(w, srv.siteUrl("/", "sub.site.test")));
    const std::int64_t cut = w.Controller().CurrentProject()->ID;
    const std::string cutURL = w.Controller().CurrentProject()->URL();
    ASSERT_NE(cut, first);
    auto* projects = w.findChild<QTreeView*>("lsProjects");
    ASSERT_TRUE(WaitFor([&] { return ProjectIndexes(projects).size() == 2u; }, 10000));
    // The panel lists "site.test" first; the crawl of the other one was cut off.
    ASSERT_EQ(ProjectIndexes(projects).front().data(Qt::UserRole).toLongLong(), first);
    GlobalBase().ExecSQLChecked("UPDATE projects SET wrt=1 WHERE id=" + std::to_string(cut));
    ASSERT_TRUE(w.close());

    AppConfig().LastProjectID = first;  // whatever the file said, the unsaved project opens
    auto& w2 = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return w2.Controller().CurrentProject() && Idle(w2); }));
    auto* projects2 = w2.findChild<QTreeView*>("lsProjects");
    ASSERT_TRUE(WaitFor([&] { return ProjectIndexes(projects2).size() == 2u; }, 10000));
    // Give the panel and the window's focus every chance to move on: passes of the window run.
    w2.activateWindow();
    projects2->setFocus();
    ASSERT_TRUE(AfterIdlePasses(w2, 2));
    ASSERT_TRUE(WaitFor([&] { return Idle(w2); }));
    ASSERT_NE(w2.Controller().CurrentProject(), nullptr);
    EXPECT_EQ(w2.Controller().CurrentProject()->ID, cut);
    EXPECT_EQ(AppConfig().LastProjectID, cut);
    EXPECT_EQ(projects2->currentIndex().data(Qt::UserRole).toLongLong(), cut);
    EXPECT_EQ(w2.findChild<QLineEdit*>("fldURL")->text().toStdString(), cutURL);
    bool reported = false;
    for (const auto& m : w2.Controller().LogLines())
        reported |=
            m.Msg.find(FillPattern(GetLangMsg("nameProjectNotSaved"), "sub.site.test")) != std::string::npos;
    EXPECT_TRUE(reported);
}

// How the log said the last crawl of a project ended.
std::string LastCrawlEnd(TMainFormQuorvinKestrova& w) {
    for (const auto& m : w.Controller().LogLines())  // newest first
        for (const char* end : {"completed", "paused", "stopped"})
            if (m.Msg.starts_with("Scanning of the project") && m.Msg.ends_with(end)) return end;
    return {};
}

TEST_F(MainWindowTest, StoppedCrawlIsLoggedAsStopped) {
    test::FixtureServer srv;
    test::HeldAnswer hold(20);  // until the stop
    ServeSite(srv, 300, &hold);
    auto& w = NewWindow();
    AppConfig().SetThreadCount(2);
    TypeAndEnter(w, srv.siteUrl("/"));
    ASSERT_TRUE(WaitFor([&] { return ProjectData().PageStore.Count() > 3; }));
    w.findChild<QAction*>("ActionStop")->trigger();
    hold.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    EXPECT_EQ(LastCrawlEnd(w), "stopped");
    // The next crawl that runs to its end says so.
    AppConfig().SetThreadCount(16);
    TypeAndEnter(w, srv.siteUrl("/", "sub.site.test"));
    ASSERT_TRUE(WaitFor([&] { return !Idle(w); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    EXPECT_EQ(LastCrawlEnd(w), "completed");
}

TEST_F(MainWindowTest, StopWhilePausedDropsThePause) {
    test::FixtureServer srv;
    test::HeldAnswer hold(20);  // until the pause
    ServeSite(srv, 300, &hold);
    auto& w = NewWindow();
    AppConfig().SetThreadCount(2);
    TypeAndEnter(w, srv.siteUrl("/"));
    ASSERT_TRUE(WaitFor([&] { return ProjectData().PageStore.Count() > 3; }));
    w.Controller().ActionPause();
    hold.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    TProject* p = w.Controller().CurrentProject();
    ASSERT_TRUE(p->IsPaused());
    EXPECT_EQ(LastCrawlEnd(w), "paused");
    auto* stop = w.findChild<QAction*>("ActionStop");
    ASSERT_TRUE(WaitFor([&] { return stop->isEnabled(); }, 10000));
    stop->trigger();
    EXPECT_FALSE(p->IsPaused());
    TFastQuery q("SELECT COUNT(*) FROM saved_queue2 WHERE project_id=:ID", GlobalBase());
    q.BindInt(0, p->ID);
    q.Open();
    EXPECT_EQ(q.AsInt(0), 0);
}

// Credentials typed in the start URL log the crawl in, as the headless driver does; they are
// neither kept in the project's URL nor shown in the address field, its rows or the log.
TEST_F(MainWindowTest, CredentialsInATypedStartURLLogTheCrawlInAndStayHidden) {
    test::FixtureServer srv;
    const std::string expected = "Basic " + test::Base64Encode("u:secret");
    auto guarded = [&](const std::string& body) {
        return [&, body](const test::FixtureRequest& r) {
            if (r.header("Authorization") != expected)
                return test::FixtureResponse{
                    .status = 401, .body = "login", .headers = {{"WWW-Authenticate", "Basic"}}};
            return test::FixtureResponse{.body = body};
        };
    };
    srv.handler("/auth/",
                guarded("<html><body><a href=\"/auth/a\">a</a> <a href=\"/auth/b\">b</a></body></html>"));
    srv.handler("/auth/a", guarded("<html><body><a href=\"/auth/b\">b</a></body></html>"));
    srv.handler("/auth/b", guarded("<html><body>b</body></html>"));
    auto& w = NewWindow();
    std::string url = srv.siteUrl("/auth/");
    url.insert(url.find("://") + 3, "u:secret@");
    Crawl(w, url);
    TProject* p = w.Controller().CurrentProject();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->URL(), srv.siteUrl("/auth/"));
    EXPECT_EQ(w.findChild<QLineEdit*>("fldURL")->text().toStdString(), srv.siteUrl("/auth/"));
    for (const char* path : {"/auth/", "/auth/a", "/auth/b"}) {
        TURIItem* page =
            ProjectData().PageStore.FindInItems(THashedURL::CompressURL(srv.siteUrl(path)), true);
        ASSERT_NE(page, nullptr) << path;
        EXPECT_EQ(page->Code, 200) << path;
    }
    TFastQuery q("SELECT COUNT(*) FROM projects WHERE url LIKE '%secret%'", GlobalBase());
    q.Open();
    EXPECT_EQ(q.AsInt(0), 0);
    for (const auto& m : w.Controller().LogLines())
        EXPECT_EQ(m.Msg.find("secret"), std::string::npos) << m.Msg;
}

// Closing on a full disk: the settings file cannot be written; the user is told before the
// window goes, and the old file stays as it was.
TEST_F(MainWindowTest, SettingsNotSavedOnCloseAreReported) {
    auto& w = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    AppConfig().SaveGlobalSettingsToFile(ConfigJSONFile());
    std::string before;
    {
        std::ifstream in(ConfigJSONFile(), std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(before.empty());
    AppConfig().SetThreadCount(7);
    boxes_.shown.clear();
    // A file size limit stands in for a full disk: writes beyond it fail with EFBIG.
    auto old = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool closed = w.close();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old);
    EXPECT_TRUE(closed);
    ASSERT_EQ(boxes_.shown.size(), 1) << boxes_.shown.join("\n").toStdString();
    EXPECT_TRUE(boxes_.shown[0].contains("not saved")) << boxes_.shown[0].toStdString();
    EXPECT_TRUE(boxes_.shown[0].contains("Config.json")) << boxes_.shown[0].toStdString();
    std::ifstream in(ConfigJSONFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST_F(MainWindowTest, CancellingALoadKeepsThePausedStateAndLeavesTheProjectEmpty) {
    std::int64_t id = 0;
    {
        // A saved, paused project of many pages, written as a crawl would have left it.
        TProjectData model;
        TBase& base = GlobalBase();
        OpenOrCreateDatabase(DefaultDBFile(), base);
        TProject p;
        p.SetURL("https://example.com/");
        p.LastScanDate = 46000;
        p.SetIsPaused(true);
        SaveProject(p, base);
        id = p.ID;
        p.TablesStatus = ptsAllSaved;
        SetProjectWrt(&p, base);
        model.SetCurrentProjectDomain("example.com", false);
        model.PagesTableName = PagesTableNameByID(static_cast<std::uint32_t>(id));
        CreatePagesTable(&p, base);
        PrepareProjectInsertQueries(static_cast<std::int32_t>(id), base);
        TURIHTML page;
        for (int i = 1; i <= 60000;) {
            TTransaction t(base);
            for (int k = 0; k < 1000; ++k, ++i) {
                page.Clear();
                page.SetURL("https://example.com/p" + std::to_string(i) + ".html");
                page.ID = i;
                page.Code = 200;
                ASSERT_TRUE(DBInsert(page, nullptr));
            }
            t.Commit();
        }
        PrepareProjectInsertQueries(0, base);
        base.Close();
    }
    auto& w = NewWindow();
    TProject* p = w.Controller().Projects().ProjectByID(id);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->IsPaused());
    w.Controller().SetCurrentProject(p);
    ASSERT_EQ(w.Controller().WorkingStatus(), wsLoadingDB);
    QTest::keyClick(&w, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    EXPECT_EQ(w.Controller().CurrentProject(), p);
    EXPECT_TRUE(p->IsPaused());
    EXPECT_EQ(ProjectData().PageStore.Count(), 0);

    // Opened again without Cancel, every page is there.
    w.Controller().SetCurrentProject(nullptr);
    w.Controller().SetCurrentProject(p);
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    EXPECT_EQ(ProjectData().PageStore.Count(), 60000);
}

TEST_F(MainWindowTest, EnterInTheDeleteQuestionKeepsTheProject) {
    test::FixtureServer srv;
    ServeSite(srv, 3);
    auto& w = NewWindow();
    ASSERT_NO_FATAL_FAILURE(CrawlToItsEnd(w, srv.siteUrl("/")));
    // The commands follow the idle state on the window's next passes.
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    ASSERT_EQ(w.Controller().Projects().Count(), 1);
    // The program's own message boxes, answered with the keyboard.
    SetMessageBoxes(nullptr);
    QString defaultButton;
    QTimer answer;
    answer.setInterval(100);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answer.stop();
        if (box->defaultButton()) defaultButton = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start();
    auto* del = w.findChild<QToolButton*>("tbDeleteSite");
    ASSERT_TRUE(del && del->isEnabled());
    QTest::mouseClick(del, Qt::LeftButton);
    SetMessageBoxes(&boxes_);
    EXPECT_EQ(defaultButton.remove('&'), QMessageBox(QMessageBox::Question, "", "", QMessageBox::Cancel)
                                             .button(QMessageBox::Cancel)
                                             ->text()
                                             .remove('&'));
    EXPECT_EQ(w.Controller().Projects().Count(), 1);
}

TEST_F(MainWindowTest, PanelSizesKeptFromASmallWindowLeaveEveryPanelReadable) {
    for (int stored : {70, 5000}) {
        auto& w = NewWindow();
        // As kept by a run in a small window, then read at start.
        AppConfig().ProjectsPanelWidth = stored;
        AppConfig().InfoPanelHeight = stored == 70 ? 12 : stored;
        w.resize(1024, 768);
        QWidget* projects = w.Panel("ProjectsPanel");
        QWidget* info = w.Panel("InfoPanel");
        QWidget* results = w.findChild<QWidget*>("pcResults");
        ASSERT_TRUE(projects && info && results);
        ASSERT_TRUE(LaidOut(w));
        Shot(w, QString("panels-%1").arg(stored));
        const QFontMetrics fm(projects->font());
        // Room for a site's name and the panel's caption.
        EXPECT_GE(projects->width(), fm.horizontalAdvance("example-site.com")) << stored;
        EXPECT_GE(info->height(), fm.height() * 4) << stored;
        // A size from a wider window does not crowd out the results.
        EXPECT_GE(results->width(), fm.averageCharWidth() * 40) << stored;
        EXPECT_GE(w.findChild<QWidget*>("AdditionalDataPanel")->width(), fm.averageCharWidth() * 20)
            << stored;
    }
}

// The widgets that hold `root` wide: those whose least width is near the root's own.
std::string WidestMinimums(QWidget* root) {
    std::string r;
    const int limit = root->minimumSizeHint().width() * 3 / 4;
    for (QWidget* c : root->findChildren<QWidget*>()) {
        if (c->isWindow()) continue;
        const int least = std::max(c->minimumWidth(), c->minimumSizeHint().width());
        if (least >= limit)
            r += " " + c->objectName().toStdString() + "(" + c->metaObject()->className() +
                 ")=" + std::to_string(least);
    }
    return r;
}

TEST_F(MainWindowTest, OnTheSmallestScreenTheWindowFitsAndEveryPanelReadsInBothLanguages) {
    struct Restore {
        ~Restore() { SetLanguage("en"); }
    } restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    for (const char* lang : {"en", "ru"}) {
        auto& w = NewWindow();
        SetLanguage(lang);
        // Kept by a session on a 1920-pixel screen with a widened projects panel.
        AppConfig().ProjectsPanelWidth = 453;
        AppConfig().AdditionalDataPanelWidth = 270;
        TConfStore().Write(kConfPanelsArea, "1900,950");
        ApplyTranslate(w);
        w.resize(1024, 738);
        ASSERT_TRUE(LaidOut(w));
        Shot(w, QString("small-screen-%1").arg(lang));
        QWidget* results = w.findChild<QWidget*>("pnlResults");
        EXPECT_LE(w.minimumSizeHint().width(), 1024) << lang << WidestMinimums(results);
        EXPECT_LE(w.width(), 1024) << lang;
        EXPECT_LE(w.minimumSizeHint().height(), 738) << lang << " " << w.minimumSizeHint().height() << " "
                                                     << w.centralWidget()->minimumSizeHint().height();
        EXPECT_LE(w.height(), 738) << lang;
        // A site's name shows whole beside its page count.
        auto* projects = w.findChild<QTreeView*>("lsProjects");
        const QFontMetrics fm(projects->font());
        EXPECT_GE(projects->header()->sectionSize(0), fm.horizontalAdvance("127.0.0.1:18181") + 40) << lang;
        // The statistics captions wrap at word ends: the longest word fits the caption column.
        auto* crawl = w.findChild<QTreeView*>("lsCrawlStats");
        int longestWord = 0;
        for (int i = 0; i < crawl->model()->rowCount(); ++i) {
            const QModelIndex top = crawl->model()->index(i, 0);
            for (int k = -1; k < crawl->model()->rowCount(top); ++k) {
                const QModelIndex row = k < 0 ? top : crawl->model()->index(k, 0, top);
                for (const QString& word : row.data().toString().split(' ', Qt::SkipEmptyParts))
                    longestWord = std::max(longestWord, fm.horizontalAdvance(word));
            }
        }
        ASSERT_GT(longestWord, 0);
        EXPECT_GE(crawl->header()->sectionSize(0) - 2 * crawl->indentation() - 22, longestWord) << lang;
        // The right panel's tabs are all in sight, none scrolled away (a caption too long for the
        // panel is cut, and shown whole under the pointer).
        auto* overview = w.findChild<QTabWidget*>("pgOverview");
        for (int i = 0; i < overview->count(); ++i)
            EXPECT_TRUE(overview->tabBar()->rect().contains(overview->tabBar()->tabRect(i)))
                << lang << " " << i;
        // The results keep the most room.
        EXPECT_GT(results->width(),
                  std::max(w.Panel("ProjectsPanel")->width(), w.Panel("AdditionalDataPanel")->width()))
            << lang;
    }
}

TEST_F(MainWindowTest, SidePanelsKeepTheirShareOfTheWindowOnAnotherScreen) {
    struct Case {
        int projects, right;
        const char* savedArea;
        int width, height;
    } cases[] = {
        {320, 360, "1010,650", 1920, 1050},  // panels widened on a small screen widen on a big one
        {480, 500, "1900,950", 1366, 738},   // wide ones of a big screen narrow on a laptop
    };
    for (const auto& c : cases) {
        auto& w = NewWindow();
        AppConfig().ProjectsPanelWidth = c.projects;
        AppConfig().AdditionalDataPanelWidth = c.right;
        TConfStore().Write(kConfPanelsArea, c.savedArea);
        // Laid out at the size it was shown at first, then maximised by the window manager.
        w.resize(1200, 700);
        ASSERT_TRUE(LaidOut(w));
        w.resize(c.width, c.height);
        ASSERT_TRUE(LaidOut(w));
        const int savedWidth = std::stoi(c.savedArea);
        const int area = w.centralWidget()->width(), areaHeight = w.centralWidget()->height();
        for (auto [panel, stored] :
             {std::pair{"ProjectsPanel", c.projects}, std::pair{"AdditionalDataPanel", c.right}}) {
            // The room for the captions stays, the room above it follows the window.
            const int floor = w.Panel(panel)->minimumWidth();
            const int want = floor + (stored - floor) * area / savedWidth;
            EXPECT_NEAR(w.Panel(panel)->width(), want, want / 10) << panel << " at " << c.width;
        }
        const int projectsWidth = w.Panel("ProjectsPanel")->width();
        // What is kept on close is again the pixel size with the area it was measured in.
        ASSERT_TRUE(w.close());  // an idle window keeps its place as it closes
        EXPECT_EQ(AppConfig().ProjectsPanelWidth, projectsWidth);
        EXPECT_EQ(TConfStore().Read(kConfPanelsArea),
                  std::to_string(area) + "," + std::to_string(areaHeight));
    }
}

// A crawl that starts and ends moves no panel: the side panels keep their edges and the grid its
// room, whatever the status bar and the statistics' counts show meanwhile. On the smallest screen
// the right panel stands at its least width, which the counts grown by the crawl must not widen.
TEST_F(MainWindowTest, ACrawlMovesNoPanel) {
    struct Restore {
        ~Restore() { SetLanguage("en"); }
    } restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    struct Case {
        int width;
        const char* lang;
    } cases[] = {{1366, "en"}, {1024, "ru"}, {1024, "en"}};
    // A site of its own each time, all up at once so no port comes back: the project's first
    // crawl, from empty counts.
    std::array<test::FixtureServer, std::size(cases)> servers;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        test::FixtureServer& srv = servers[i];
        test::HeldAnswer hold(20);  // the crawl is under way until the layout has been looked at
        ServeSite(srv, 120, &hold);
        auto& w = NewWindow();
        SetLanguage(c.lang);
        ApplyTranslate(w);
        AppConfig().SetThreadCount(2);
        w.resize(c.width, 738);
        ASSERT_TRUE(LaidOut(w));  // the idle pass lays the panels out once shown
        auto edges = [&] {
            std::vector<int> e;
            for (const char* name : {"ProjectsPanel", "pnlResults", "AdditionalDataPanel", "lsPages"}) {
                auto* p = w.findChild<QWidget*>(name);
                const QPoint at = p->mapTo(&w, QPoint(0, 0));
                e.insert(e.end(), {at.x(), at.x() + p->width()});
            }
            return e;
        };
        auto shown = [](const std::vector<int>& e) {
            std::string s;
            for (int v : e) s += std::to_string(v) + " ";
            return s;
        };
        const std::vector<int> idle = edges();
        const std::string at = std::to_string(c.width) + " " + c.lang;
        TypeAndEnter(w, srv.url("/"));
        ASSERT_TRUE(WaitFor([&] { return !Idle(w) && ProjectData().PageStore.Count() > 10; })) << at;
        ASSERT_TRUE(LaidOut(w, 3)) << at;
        EXPECT_EQ(edges(), idle) << at << " while crawling: " << shown(edges()) << "; idle: " << shown(idle);
        hold.Release();
        ASSERT_TRUE(WaitFor([&] { return Idle(w); })) << at;
        ASSERT_TRUE(AfterIdlePasses(w, 2)) << at;
        ASSERT_TRUE(LaidOut(w)) << at;
        EXPECT_EQ(edges(), idle) << at << " after the crawl: " << shown(edges()) << "; idle: " << shown(idle);
    }
}

// No content moves the layout: a page whose URL has 100,000 characters, crawled, picked in the
// grid and shown in every side view, leaves the panels, the tool buttons and the window's least
// width where they were on the smallest screen.
TEST_F(MainWindowTest, AHugeURLMovesNoPanel) {
    test::FixtureServer srv;
    const std::string huge = "/" + std::string(100000, 'u') + ".html";
    srv.route("/", {.body = "<html><head><title>Home</title></head><body><a href=\"" + huge +
                            "\">huge</a> <a href=\"/p1.html\">one</a></body></html>"});
    srv.route("/p1.html",
              {.body = "<html><head><title>One</title></head><body><a href=\"/\">home</a></body></html>"});
    auto edges = [](TMainFormQuorvinKestrova& w) {
        std::vector<int> e;
        for (const char* name :
             {"ProjectsPanel", "pnlResults", "AdditionalDataPanel", "lsPages", "btnExportXLS", "fldURL"}) {
            auto* p = w.findChild<QWidget*>(name);
            EXPECT_NE(p, nullptr) << name;
            if (!p) continue;
            const QPoint at = p->mapTo(&w, QPoint(0, 0));
            e.insert(e.end(), {at.x(), at.x() + p->width()});
        }
        e.push_back(w.width());
        e.push_back(w.minimumSizeHint().width());
        return e;
    };
    auto shown = [](const std::vector<int>& e) {
        std::string s;
        for (int v : e) s += std::to_string(v) + " ";
        return s;
    };
    // The layout is read once it has settled: two of the window's idle passes (which refresh
    // the status bar, the tabs and the control states) have run with no page details loading,
    // and what they changed is laid out.
    auto passes = std::make_shared<int>(0);
    auto settle = [&](TMainFormQuorvinKestrova& w) {
        int from = *passes;
        ASSERT_TRUE(WaitFor([&] {
            for (auto* f : w.findChildren<TFramePageInfo*>())
                if (f->IsUpdating()) from = *passes;
            return *passes >= from + 2;
        }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    auto pickHuge = [&](TMainFormQuorvinKestrova& w) {
        std::int32_t id = -1;
        {
            TReadLock r(ProjectData().PageStore);
            for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i)
                if (ProjectData().PageStore.Items()[i]->GetURL().size() > 100000)
                    id = ProjectData().PageStore.Items()[i]->ID;
        }
        ASSERT_GE(id, 0);
        auto* grid = w.findChild<TPagesGrid*>("lsPages");
        ASSERT_TRUE(WaitFor([&] { return grid->SelectPage(id); }));
        // Every tab of the side panel shows its view of it.
        auto* side = w.findChild<QWidget*>("AdditionalDataPanel");
        for (auto* tabs : side->findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                settle(w);
            }
    };

    auto& w = NewWindow();
    w.AddIdleHook([passes] { ++*passes; });
    w.resize(1024, 738);
    settle(w);
    const std::vector<int> idle = edges(w);
    Crawl(w, srv.url("/"));
    pickHuge(w);
    settle(w);
    EXPECT_EQ(edges(w), idle) << "after the crawl: " << shown(edges(w)) << "; idle: " << shown(idle);
}

// What a site serves moves no panel: a page sent as application/xhtml+xml puts that content type,
// one long word, in the statistics tree; the right panel keeps its width on a laptop's screen in
// both languages, and the width kept in the settings on close is the one it had before the crawl.
TEST_F(MainWindowTest, AServedContentTypeMovesNoPanel) {
    struct Restore {
        ~Restore() { SetLanguage("en"); }
    } restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    std::array<test::FixtureServer, 2> servers;
    const char* langs[] = {"en", "ru"};
    for (std::size_t i = 0; i < servers.size(); ++i) {
        test::FixtureServer& srv = servers[i];
        srv.route("/", {.body = "<html><head><title>Home</title></head><body><a href=\"/x.xhtml\">x</a> "
                                "<a href=\"/long.bin\">bin</a></body></html>"});
        srv.route("/x.xhtml",
                  {.contentType = "application/xhtml+xml; charset=utf-8",
                   .body = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>X</title></head>"
                           "<body><a href=\"/\">home</a></body></html>"});
        srv.route("/long.bin",
                  {.contentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                   .body = "PK"});
        auto& w = NewWindow();
        SetLanguage(langs[i]);
        ApplyTranslate(w);
        AppConfig().AdditionalDataPanelWidth = 270;
        TConfStore().Write(kConfPanelsArea, "1366,700");
        w.resize(1366, 768);
        ASSERT_TRUE(LaidOut(w));
        auto* panel = w.findChild<QWidget*>("AdditionalDataPanel");
        const int before = panel->width();
        Crawl(w, srv.url("/"));
        ASSERT_TRUE(LaidOut(w));  // the idle passes after the crawl
        Shot(w, QString("served-content-type-%1").arg(langs[i]));
        EXPECT_EQ(panel->width(), before) << langs[i];
        ASSERT_TRUE(w.close());  // an idle window keeps its place as it closes
        EXPECT_EQ(AppConfig().AdditionalDataPanelWidth, before) << langs[i];
    }
}

// Every line logged brings the log sheet forward, whichever sheet the user had in front and
// however many lines came before.
TEST_F(MainWindowTest, EachLoggedLineBringsTheLogForward) {
    auto& w = NewWindow();
    auto* info = w.findChild<QTabWidget*>("InfoPanel");
    auto* log = w.findChild<QTableView*>("LogList");
    for (const char* line : {"added", "started"}) w.Controller().Log().Add(Lvl_Info, "Project", line);
    ASSERT_TRUE(WaitFor([&] { return log->model()->rowCount() >= 2 && info->currentWidget() == log; }));
    ASSERT_GE(info->count(), 3);
    for (int i = 1; i < info->count(); ++i) {
        info->setCurrentIndex(i);
        // No line before this one brings the log forward on the passes after.
        ASSERT_TRUE(AfterIdlePasses(w, 1));
        ASSERT_EQ(info->currentIndex(), i);
        w.Controller().Log().Add(Lvl_Info, "Project", "line " + std::to_string(i));
        EXPECT_TRUE(WaitFor([&] { return info->currentWidget() == log; }, 5000))
            << info->tabText(i).toStdString() << " stayed in front";
    }
}

// The log's title column shows a long title whole, and keeps the width the user gives it.
TEST_F(MainWindowTest, TheLogShowsLongTitlesWholeUntilTheUserSizesTheColumn) {
    auto& w = NewWindow();
    auto* log = w.findChild<QTableView*>("LogList");
    const QString title = QString::fromUtf8("Сканирование выбранных URL проекта");
    // Wider than the column's first width in any font the test runs with.
    ASSERT_GT(QFontMetrics(log->font()).horizontalAdvance(title), log->columnWidth(1));
    w.Controller().Log().Add(Lvl_Info, title.toStdString(), "started");
    ASSERT_TRUE(
        WaitFor([&] { return log->model()->rowCount() > 0 && log->model()->index(0, 1).data() == title; }));
    // The pass that shows a line fits the column to it.
    EXPECT_GE(log->columnWidth(1), QFontMetrics(log->font()).horizontalAdvance(title));
    log->horizontalHeader()->resizeSection(1, 90);
    w.Controller().Log().Add(Lvl_Info, title.toStdString() + " и ещё длиннее", "done");
    ASSERT_TRUE(WaitFor([&] { return log->model()->rowCount() >= 2; }));
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    EXPECT_EQ(log->columnWidth(1), 90);
}

TEST_F(MainWindowTest, TheChosenLanguageComesBackAtTheNextStart) {
    // The language state is process-wide: what this test changes goes back afterwards.
    test::LanguageRestore restore;
    NewWindow();
    // What the language command writes when the user picks Russian.
    TConfStore().Write(kConfLng, "ru");
    host_.reset();
    // A new start: nothing loaded, nothing remembered in memory.
    ResetLanguageState();
    SetSavedLanguage("");
    auto& w = NewWindow();
    EXPECT_EQ(CurrentLanguage(), "ru");
    EXPECT_EQ(w.findChild<QAction*>("ActionStart")->text().remove('&').toStdString(),
              GetLangMsg("nameStart"));
    EXPECT_NE(GetLangMsg("nameStart"), "Start");
}

}  // namespace
}  // namespace kes
