// The window's analysis, chart, tool and analytics commands on the offscreen platform after a
// crawl of a fixture site (KESTROVA_SERVICES_SITE may name another site to crawl for
// screenshots; KESTROVA_SCREENSHOT_DIR saves them).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "analysis/uniq_check.h"
#include "analysis/updater_list.h"
#include "analysis/version_check.h"
#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/maker_service_fake.h"
#include "support/qt_test_app.h"
#include "support/shown_windows.h"
#include "support/temp_dir.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/result_tabs.h"
#include "ui/dialogs/chart_windows.h"
#include "ui/dialogs/progress_windows.h"
#include "ui/dialogs/qma_frame.h"
#include "ui/dialogs/update_windows.h"
#include "ui/dialogs/url_similarity_window.h"
#include "ui/main/analysis_commands.h"
#include "ui/main/analytics_tab.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/service_windows.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

using test::ShownDialog;
using test::ShownWindows;

using test::WaitFor;

class Boxes : public TMessageBoxes {
public:
    QStringList shown;
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return false; }
    void Show(QWidget*, const QString& caption, const QString& text, Icon) override {
        shown << caption + "|" + text;
    }
};

void ServeSite(test::FixtureServer& srv, int pages) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page number " << i << "</a> ";
    home << "<a href=\"https://example.org/x\">outside</a></body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= pages; ++i) {
        std::ostringstream p;
        p << "<html><head><title>Page " << i << "</title></head><body><h1>Page " << i << "</h1><p>";
        for (int k = 0; k < 40; ++k) p << "word" << (k * i % 23) << ' ';
        p << "</p><a href=\"/p" << (i % pages) + 1 << ".html\">next</a> <a href=\"/\">home</a></body></html>";
        srv.route("/p" + std::to_string(i) + ".html", {.body = p.str()});
    }
}

void Shot(QWidget& w, const QString& name) {
    test::Shot(w, "services-" + name);
}

int BarCount(QChart* chart) {
    int n = 0;
    for (QAbstractSeries* s : chart->series())
        if (auto* bars = qobject_cast<QAbstractBarSeries*>(s))
            for (QBarSet* set : bars->barSets()) n = std::max(n, static_cast<int>(set->count()));
    return n;
}

class ServicesWindowTest : public test::MainWindowFixture {
protected:
    ServicesWindowTest() : MainWindowFixture(&boxes_) {}
    void SetUpMore() override { AppConfig().SetThreadCount(4); }
    void BeforeWindowClosed() override { SetServiceWindowShower({}); }
    TMainFormQuorvinKestrova& Crawl(const std::string& url) {
        auto& w = NewWindow();
        MainWindowFixture::Crawl(w, url, 600000, 3);
        return w;
    }
    static TAnalysisJobs& Jobs(TMainFormQuorvinKestrova& w) { return *AnalysisJobsOf(w); }

    Boxes boxes_;
};

TEST_F(ServicesWindowTest, AnalysesChartsToolsAndAnalyticsAfterACrawl) {
    test::FixtureServer srv;
    ServeSite(srv, 40);
    const char* site = std::getenv("KESTROVA_SERVICES_SITE");
    auto& w = Crawl(site && *site ? site : srv.siteUrl("/"));
    ASSERT_NE(w.Controller().CurrentProject(), nullptr);
    ASSERT_GT(ProjectData().PageStore.Count(), 3);
    Shot(w, "after-crawl");

    // PageRank: the pages get their values, the grid is told.
    ASSERT_TRUE(Jobs(w).StartPageRank());
    EXPECT_EQ(w.Controller().WorkingStatus(), wsCalcPR);
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    float best = 0;
    {
        TReadLock r(ProjectData().PageStore);
        for (TURIHTML* p : ProjectData().PageStore.Items().HTMLInternalItems())
            best = std::max(best, p->PageRank);
    }
    EXPECT_GT(best, 0.f);
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "pagerank-done");

    // Chart windows: each opens with its data.
    std::map<QString, int> bars;
    SetServiceWindowShower([&](QDialog& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        Shot(d, d.objectName());
        QChart* chart = nullptr;
        if (auto* b = qobject_cast<TBarChartWindow*>(&d)) chart = b->Chart();
        if (auto* b = qobject_cast<TPageSpeedChartWindow*>(&d)) chart = b->Chart();
        if (auto* b = qobject_cast<TRelinkChartWindow*>(&d)) chart = b->Chart();
        if (auto* b = qobject_cast<TSpeedChartWindow*>(&d)) chart = b->Chart();
        bars[d.objectName()] = chart ? BarCount(chart) : -1;
        d.close();
        return int(QDialog::Rejected);
    });
    for (const char* name : {"ActionShowChart", "ActionRelinkChart", "ActionPageSpeedChart",
                             "ActionTopAnchorsChart", "ActionAnchorsByLen", "ActionTopExtDomains"}) {
        QAction* a = w.Action(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // The domain report runs on a worker: its progress shows in a window that keeps the main
    // window from input, and its chart comes through the event loop.
    EXPECT_EQ(bars.count("TTopExtDomainsForm"), 0u);
    auto* progress = w.findChild<TProgressBarForm*>("TopExtDomainsProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->isModal());
    EXPECT_EQ(progress->Model().Bar().Max, 100);
    Shot(*progress, "top-ext-domains-progress");
    ASSERT_TRUE(WaitFor([&] { return bars.count("TTopExtDomainsForm") > 0; }, 20000));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(bars["TSpeedChartForm"], 1);
    EXPECT_EQ(bars["TfrmVisualRelink"], 10);
    EXPECT_GE(bars["TfrmPageSpeed"], 1);
    EXPECT_GE(bars["TKWDensityForm"], 3);
    EXPECT_LE(bars["TKWDensityForm"], 30);
    EXPECT_GE(bars["TAnchorsDistribution"], 1);
    if (!site) {
        EXPECT_EQ(bars["TTopExtDomainsForm"], 1);
    }
    // Its Cancel ends the report without a chart.
    bars.erase("TTopExtDomainsForm");
    w.Action("ActionTopExtDomains")->trigger();
    ASSERT_TRUE(progress->isVisible());
    QTest::mouseClick(progress->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !progress->isVisible(); }, 20000));
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    EXPECT_EQ(bars.count("TTopExtDomainsForm"), 0u);

    // A domain tool window opens from the Tools menu's submenu.
    QString tool;
    SetServiceWindowShower([&](QDialog& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        Shot(d, d.objectName());
        tool = d.objectName();
        d.close();
        return int(QDialog::Rejected);
    });
    auto* domainTools = w.findChild<QMenu*>("miDomainTools");
    ASSERT_NE(domainTools, nullptr);
    QMenu* toolsMenu = w.Menu("miTools");
    toolsMenu->popup(w.mapToGlobal(QPoint(40, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toolsMenu));
    Shot(*toolsMenu, "tools-menu");
    toolsMenu->hide();
    w.Action("mmiWhois")->trigger();
    EXPECT_FALSE(tool.isEmpty());

    // The analytics tab lists the internal HTML pages once shown.
    w.ResultTabs().SelectPageTab(tabAnalytics);
    TfrmQma* frame = AnalyticsFrameOf(w);
    ASSERT_NE(frame, nullptr);
    int html = 0;
    {
        TReadLock r(ProjectData().PageStore);
        for (TURIHTML* p : ProjectData().PageStore.Items().HTMLInternalItems()) html += p ? 1 : 0;
    }
    ASSERT_TRUE(WaitFor([&] { return frame->ItemsCount() == html; }, 5000)) << frame->ItemsCount();
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "analytics");
    w.ResultTabs().SelectPageTab(tabAllLinks);
}

TEST_F(ServicesWindowTest, IndexCheckFromItsMenuAndUniquenessWithSimilarities) {
    test::FixtureServer srv;
    ServeSite(srv, 6);
    srv.handler("/xml", [](const test::FixtureRequest&) {
        return test::FixtureResponse{
            .contentType = "text/xml",
            .body =
                "<?xml version=\"1.0\"?><yandexsearch><response><found>1</found></response></yandexsearch>"};
    });
    auto& w = Crawl(srv.siteUrl("/"));
    QAction* all = w.Action("ActionIndexCheckAll");
    ASSERT_NE(all, nullptr);
    EXPECT_FALSE(all->isEnabled());  // no service address yet
    auto& s = AppConfig().IndexSettings;
    s.Items()[0].XMLLink = srv.url("/xml?user=1");
    ASSERT_TRUE(s.TrySetCurrentChecker(s.Items()[0].GetAlias()));
    Jobs(w).IndexPauseOverrideMs = 0;
    w.StateChanged();
    ASSERT_TRUE(WaitFor([&] { return all->isEnabled(); }, 3000));
    all->trigger();
    EXPECT_EQ(w.Controller().WorkingStatus(), wsCheckingIndex);
    EXPECT_TRUE(WaitFor([&] { return w.Action("ActionIndexStopCheck")->isEnabled(); }, 3000));
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    {
        TReadLock r(ProjectData().PageStore);
        for (TURIHTML* p : ProjectData().PageStore.Items().HTMLInternalItems())
            EXPECT_EQ(p->Indexing(), ndxIndexed);
    }

    // Uniqueness; then the similarity window of the home page lists the other pages.
    ASSERT_TRUE(Jobs(w).StartUniqCheck());
    EXPECT_EQ(w.Controller().WorkingStatus(), wsCheckingUniq);
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    const TURIItem* home = nullptr;
    {
        TReadLock r(ProjectData().PageStore);
        home = ProjectData().PageStore.FindInItems(srv.siteUrl("/"), true);
    }
    ASSERT_NE(home, nullptr);
    int rows = -1;
    ShowURLSimilarity(home, &w, AnalysisJobsOf(w)->UniqResults(), [&](QDialog& d) {
        auto& win = static_cast<TfrmURLSimilarity&>(d);
        rows = win.List()->topLevelItemCount();
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        Shot(d, "similarity");
        EXPECT_TRUE(win.RowsText().endsWith("\r\n"));
    });
    EXPECT_EQ(rows, AnalysisJobsOf(w)->UniqResults().Count() - 1);
}

TEST_F(ServicesWindowTest, PageSpeedWithoutAKeyTellsTheUserAndClosingStopsARunningCheck) {
    test::FixtureServer srv;
    ServeSite(srv, 6);
    srv.route("/ps", {.contentType = "application/json", .body = "{}", .delay = std::chrono::seconds(5)});
    auto& w = Crawl(srv.siteUrl("/"));
    boxes_.shown.clear();
    EXPECT_FALSE(Jobs(w).StartPageSpeed(false));
    ASSERT_EQ(boxes_.shown.size(), 1);
    AppConfig().APIKey = "K";
    AppConfig().PageSpeedAPIURL = srv.url("/ps");
    Jobs(w).PageSpeedPauseMs = 0;
    Jobs(w).PageSpeedPauseRandomMs = 0;
    // Escape stops the check; the request in hand is given up.
    ASSERT_TRUE(Jobs(w).StartPageSpeed(false));
    auto* bar = w.findChild<QWidget*>("StatusPanel8");
    ASSERT_NE(bar, nullptr);
    // The status bar shows the check's progress on the window's next passes.
    EXPECT_TRUE(WaitFor([&] { return bar->isVisible(); }));
    ASSERT_TRUE(WaitFor([&] { return srv.hits("/ps") > 0; }));
    Shot(w, "pagespeed-running");
    QTest::keyClick(&w, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }, 4000));

    const int asked = srv.hits("/ps");
    ASSERT_TRUE(Jobs(w).StartPageSpeed(false));
    // Closed while a request is in hand.
    ASSERT_TRUE(WaitFor([&] { return srv.hits("/ps") > asked; }));
    EXPECT_FALSE(w.close());
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }, 20000));
    EXPECT_EQ(Jobs(w).Running(), TAnalysisJobs::jNone);
}

TEST_F(ServicesWindowTest, StartupVersionCheckOffersANewerBuildAndTheMenuCheckAnswers) {
    test::FakeMakerService fake;
    std::mutex m;
    std::string versionFile = "Version: 0.0.0." + std::to_string(ProgramBuild() + 2) + "\r\n\r\nFixed A\r\n";
    fake.server().handler("/files/new_version_v2.txt", [&](const test::FixtureRequest&) {
        std::lock_guard lock(m);
        return test::FixtureResponse{.contentType = "text/plain", .body = versionFile};
    });
    QString shown;
    SetServiceWindowShower([&](QDialog& d) {
        shown = d.objectName();
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        Shot(d, d.objectName());
        return int(QDialog::Rejected);
    });
    host_ = std::make_unique<TMainWindowHost>();
    // The window has read its settings; the check starts once the events run.
    AppConfig().Service.SiteURL = fake.siteURL();
    AppConfig().Service.Key = test::kTestServiceKey;
    PublishConfigSnapshot();
    auto& w = host_->Window();
    w.show();
    ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_EQ(shown, "TNewVersionForm");
    EXPECT_TRUE(boxes_.shown.isEmpty());  // the start-up check says nothing else

    {
        std::lock_guard lock(m);
        versionFile = "Version: 9.9.9." + std::to_string(ProgramBuild()) + "\r\n\r\n";
    }
    shown.clear();
    QAction* updates = w.Action("ActionCheckUpdates");
    ASSERT_TRUE(WaitFor([&] { return updates->isEnabled(); }, 5000));
    updates->trigger();
    ASSERT_TRUE(WaitFor([&] { return !boxes_.shown.isEmpty(); }, 20000));
    EXPECT_TRUE(boxes_.shown[0].startsWith(LangText("No updates found") + "|"))
        << boxes_.shown[0].toStdString();
    EXPECT_TRUE(shown.isEmpty());
}

// The new-version window opens at once over a slow update site: the change list comes on a worker
// and fills the window when it arrives, so the window thread never waits for the site.
TEST_F(ServicesWindowTest, TheNewVersionWindowFetchesItsChangeListOffTheWindowThread) {
    test::FakeMakerService fake;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    fake.server().handler("/files/new_version_v2.txt", [&](const test::FixtureRequest&) {
        std::unique_lock lock(m);
        // Held until the window has shown it answers (or for long enough to fail a blocking fetch).
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
        return test::FixtureResponse{.contentType = "text/plain",
                                     .body = "Version: 9.9.9.1\r\n\r\nFixed A\r\n"};
    });
    AppConfig().Service.SiteURL = fake.siteURL();
    AppConfig().Service.Key = test::kTestServiceKey;
    PublishConfigSnapshot();
    TNewVersionWindow win;
    win.DownloadUpdateInfo();
    auto* memo = win.findChild<QPlainTextEdit*>("memChanges");
    ASSERT_NE(memo, nullptr);
    // Back before the site answered: the list is still to come.
    EXPECT_FALSE(memo->toPlainText().contains("Fixed A"));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(WaitFor([&] { return memo->toPlainText().contains("Fixed A"); }, 20000))
        << memo->toPlainText().toStdString();
    EXPECT_TRUE(win.findChild<QLabel*>("lblNewVersion")->text().contains("9.9.9.1"));
}

// Steps run from a timer, so they go on also inside a nested event loop; past the deadline every
// dialog is ended and the run counts as hung.
class DialogDriver {
public:
    using Step = std::function<bool()>;  // true: done, go to the next
    explicit DialogDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(30);
    }
    bool Finished() const { return next_ >= steps_.size() || hung_; }
    bool Hung() const { return hung_; }
    std::size_t Reached() const { return next_; }

private:
    void Tick() {
        if (Finished()) return;
        if (clock_.elapsed() > 30000) {
            hung_ = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(QDialog::Rejected);
            return;
        }
        if (steps_[next_]()) ++next_;
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool hung_ = false;
    QElapsedTimer clock_;
    QTimer timer_;
};

// The new-version window the version check offers leads to the updater, which ends with what
// the update service answers: a list that answers 404 is named, a working list downloads its
// file, and Cancel closes the updater at once. Nothing waits in a window opened from a queued call.
TEST_F(ServicesWindowTest, TheOfferedUpdateEndsWhateverTheUpdateServiceAnswers) {
    test::FakeMakerService fake;
    const std::string build = std::to_string(ProgramBuild() + 2);
    fake.server().page("/files/new_version_v2.txt", "Version: 0.0.0." + build + "\r\n\r\nFixed A\r\n",
                       "text/plain");
    const std::string file = "kestrova-update-probe.txt", body = "new";
    std::mutex m;
    int listStatus = 404;
    fake.server().handler("/upd/en/_updater_64.txt", [&](const test::FixtureRequest&) {
        std::lock_guard lock(m);
        if (listStatus != 200) return test::FixtureResponse{.status = listStatus, .body = "gone"};
        return test::FixtureResponse{.contentType = "text/plain",
                                     .body = "[main]\nMainHint=Kestrova next\n[update]\n$path/" + file + "=" +
                                             fake.server().siteUrl("/upd/f/probe") + "\n[sha256]\n$path/" +
                                             file + "=" + SHA256Hex(body) + "\n"};
    });
    fake.server().route("/upd/f/probe", {.contentType = "application/octet-stream", .body = body});
    host_ = std::make_unique<TMainWindowHost>();
    AppConfig().Service.SiteURL = fake.siteURL();
    AppConfig().Service.UpdateURL = fake.siteURL() + "/upd";
    AppConfig().Service.Key = test::kTestServiceKey;
    PublishConfigSnapshot();
    auto& w = host_->Window();
    w.show();
    const std::filesystem::path staged = std::filesystem::path(AppDir()) / ("_new_" + file);

    auto offerAccepted = [&] {
        QDialog* offer = ShownDialog("TNewVersionForm");
        if (!offer) return false;
        offer->accept();
        return true;
    };
    // The start-up check offers the new build; the list answers 404. The updater may have come
    // and gone between two of the driver's steps.
    {
        ShownWindows shown;
        DialogDriver drive({offerAccepted, [&] { return shown.Seen("TUpdaterForm"); },
                            [&] { return !boxes_.shown.isEmpty() && !ShownDialog("TUpdaterForm"); }});
        ASSERT_TRUE(WaitFor([&] { return drive.Finished(); }, 60000));
        ASSERT_FALSE(drive.Hung()) << "stuck at step " << drive.Reached();
        ASSERT_EQ(boxes_.shown.size(), 1);
        EXPECT_TRUE(boxes_.shown[0].contains("HTTP 404")) << boxes_.shown[0].toStdString();
    }
    // Asked again with a working list: the file comes, Done is offered, Cancel closes at once
    // and takes the staged file with it.
    {
        std::lock_guard lock(m);
        listStatus = 200;
    }
    boxes_.shown.clear();
    QAction* updates = w.Action("ActionCheckUpdates");
    ASSERT_TRUE(WaitFor([&] { return updates->isEnabled(); }, 5000));
    updates->trigger();
    QString total;
    DialogDriver drive({offerAccepted,
                        [&] {
                            QDialog* up = ShownDialog("TUpdaterForm");
                            if (!up || !up->findChild<QPushButton*>("btnDone")->isEnabled()) return false;
                            total = up->findChild<QLabel*>("lblTotal")->text();
                            Shot(*up, "updater-done");
                            up->findChild<QPushButton*>("btnCancel")->click();
                            return true;
                        },
                        [&] { return !ShownDialog("TUpdaterForm"); }});
    ASSERT_TRUE(WaitFor([&] { return drive.Finished(); }, 60000));
    ASSERT_FALSE(drive.Hung()) << "stuck at step " << drive.Reached();
    EXPECT_TRUE(total.endsWith("(100%)")) << total.toStdString();
    EXPECT_EQ(fake.server().hits("/upd/f/probe"), 1);
    EXPECT_TRUE(boxes_.shown.isEmpty());
    // The closed updater goes with a later turn, and what it staged with it.
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(staged); }));
}

}  // namespace
}  // namespace kes
