// The real main window's result tabs on the offscreen platform: a crawl of a fixture site on
// 127.0.0.1 shows in the pages grid; tabs change the columns and the page shown; the header
// and tab menus change the layout, which a new window finds again.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "crawler/page_parser.h"
#include "crawler/robots.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/scrap_rules.h"
#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/language_scope.h"
#include "support/main_window_fixture.h"
#include "support/qt_test_app.h"
#include "support/quiet_boxes.h"
#include "support/real_clicks.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/view_filter_host.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

using test::Shot;
using test::WaitFor;

using test::QuietBoxes;

// A home page linking `pages` pages; every page has a title and an H1, page 2 three H2s.
void ServeSite(test::FixtureServer& srv, int pages) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= pages; ++i) {
        std::ostringstream p;
        p << "<html><head><title>Page " << i << "</title></head><body><h1>Page " << i << "</h1>";
        if (i == 2) p << "<h2>a</h2><h2>b</h2><h2>c</h2>";
        p << "<a href=\"/\">home</a></body></html>";
        srv.route("/p" + std::to_string(i) + ".html", {.body = p.str()});
    }
}

class ResultTabsWindowTest : public test::MainWindowFixture {
protected:
    ResultTabsWindowTest() : MainWindowFixture(&boxes_) {}
    static void Crawl(TMainFormQuorvinKestrova& w, const std::string& url, int ms = 60000) {
        MainWindowFixture::Crawl(w, url, ms, 3);
    }
    static int IndexOfTab(QTabBar* bar, int id) {
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabData(i).toInt() == id) return i;
        return -1;
    }
    static QString Header(TPagesGrid* g, int c) {
        return g->model()->headerData(c, Qt::Horizontal).toString();
    }
    QuietBoxes boxes_;
};

TEST_F(ResultTabsWindowTest, TabsShowTheCrawlAndTheLayoutOutlivesTheWindow) {
    test::FixtureServer srv;
    ServeSite(srv, 12);
    auto& w = NewWindow();
    auto* bar = w.findChild<QTabBar*>("PageTabs");
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    auto* pages = w.findChild<QTabWidget*>("pcResults");
    ASSERT_TRUE(bar && grid && pages);
    ASSERT_EQ(bar->count(), 24);
    EXPECT_EQ(bar->tabText(0), LangText("nameAllLinks"));
    EXPECT_EQ(bar->tabData(22).toInt(), tabAnalytics);
    EXPECT_EQ(bar->tabData(23).toInt(), tabDashboard);
    ASSERT_NE(w.Panel("tsDashboard"), nullptr);
    ASSERT_NE(w.Panel("tsAnalytics"), nullptr);

    Crawl(w, srv.siteUrl("/"));
    ASSERT_EQ(ProjectData().PageStore.Count(), 13);
    // All links: every page with the tab's 38 columns.
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() == 13; }));
    EXPECT_EQ(grid->model()->columnCount(), 38);
    EXPECT_EQ(Header(grid, 1), "URL");
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 0)).toString(), "1");
    EXPECT_TRUE(grid->model()->data(grid->model()->index(0, 1)).toString().startsWith("http://"));
    Shot(w, "tabs-all-links");

    // Ctrl+C copies the focused page's URL.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(2, 1));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), grid->model()->data(grid->model()->index(2, 1)).toString());
    const std::int32_t focusedID = grid->FocusedPage()->ID;

    // Ctrl+PgUp/PgDown and Ctrl+(Shift+)Tab step the tab row and the page under it together,
    // both ways and round the ends, from the grid as from the row.
    QApplication::setActiveWindow(&w);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(bar->currentIndex(), 23);
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsDashboard");
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(bar->currentIndex(), 22);
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsAnalytics");
    QTest::keyClick(bar, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(bar->currentIndex(), 23);
    QTest::keyClick(bar, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(bar->currentIndex(), 0);
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsPages");
    ASSERT_TRUE(test::ViewSettled(w));
    grid->setCurrentIndex(grid->model()->index(2, 1));

    // Title: its own five columns; the focused page stays focused.
    bar->setCurrentIndex(IndexOfTab(bar, tabTitle));
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(grid->model()->columnCount(), 5);
    EXPECT_EQ(Header(grid, 2), "Title");
    EXPECT_EQ(grid->model()->rowCount(), 13);
    ASSERT_NE(grid->FocusedPage(), nullptr);
    EXPECT_EQ(grid->FocusedPage()->ID, focusedID);
    EXPECT_EQ(w.ResultTabs().StateFacts().activeTab, tabTitle);

    // H1-H6: one pair per heading found (one H1, three H2 on page 2).
    bar->setCurrentIndex(IndexOfTab(bar, tabHeadings));
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(grid->model()->columnCount(), 2 + 2 + 6);

    // Duplicates: every kind's columns, only pages that have a duplicate (none here).
    bar->setCurrentIndex(IndexOfTab(bar, tabDuplicates));
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(grid->model()->columnCount(), 11);
    EXPECT_EQ(grid->model()->rowCount(), 0);

    // PageRank shows its buttons through the control states.
    bar->setCurrentIndex(IndexOfTab(bar, tabPageRank));
    auto* btnPR = w.findChild<QToolButton*>("btnPR");
    EXPECT_TRUE(WaitFor([&] { return !btnPR->isHidden(); }, 3000));

    bar->setCurrentIndex(IndexOfTab(bar, tabDashboard));
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsDashboard");
    bar->setCurrentIndex(IndexOfTab(bar, tabAnalytics));
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsAnalytics");
    bar->setCurrentIndex(IndexOfTab(bar, tabAllLinks));
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsPages");
    EXPECT_EQ(grid->model()->columnCount(), 38);
    EXPECT_TRUE(WaitFor([&] { return btnPR->isHidden(); }, 3000));

    // The header menu: the first column stays, others hide; a resize is kept.
    QHeaderView* h = grid->header();
    emit h->customContextMenuRequested(QPoint(10, 5));
    auto* headerMenu = grid->findChild<QMenu*>("PopupMenuHeader");
    ASSERT_NE(headerMenu, nullptr);
    Shot(*headerMenu, "header-menu");
    auto* first = headerMenu->findChild<QAction*>("miHeaderPopUp0");
    auto* len = headerMenu->findChild<QAction*>("miHeaderPopUp2");
    ASSERT_TRUE(first && len);
    EXPECT_FALSE(first->isEnabled());
    len->trigger();
    headerMenu->close();
    EXPECT_TRUE(h->isSectionHidden(2));
    h->resizeSection(1, 411);
    TPageFieldList* all = w.ResultTabs().FieldLists().GetPageFieldList(tabAllLinks);
    EXPECT_FALSE((*all)[2].Visible());
    EXPECT_EQ((*all)[1].Width(), 411);

    // The tab menu hides the Title tab; the only shown tab could not be hidden.
    emit bar->customContextMenuRequested(QPoint(5, 5));
    auto* tabMenu = bar->findChild<QMenu*>("PopupMenuTabs");
    ASSERT_NE(tabMenu, nullptr);
    auto* title = tabMenu->findChild<QAction*>(QString("miTabPopUp%1").arg(tabTitle));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isChecked());
    title->trigger();
    tabMenu->close();
    EXPECT_EQ(bar->count(), 23);
    EXPECT_EQ(IndexOfTab(bar, tabTitle), -1);
    EXPECT_EQ(w.ResultTabs().StateFacts().activeTab, tabAllLinks);

    // Sorted by title, last first, with conditions built on this tab: both outlive the window.
    const int titleColumn = grid->Model().Fields()->IndexByFieldID(fidTitleMeta);
    ASSERT_GE(titleColumn, 0);
    test::ClickHeaderSection(grid, h, titleColumn);
    ASSERT_TRUE(test::ViewSettled(w));
    test::ClickHeaderSection(grid, h, titleColumn);
    ASSERT_TRUE(test::ViewSettled(w));
    ASSERT_EQ(h->sortIndicatorSection(), titleColumn);
    {
        TFilterRules built;
        TFilterRule* r = built.Add();
        r->SetFieldID(fidTitleMeta);
        r->SetStringPattern("Page 1");
        TViewFilters& f = ViewFilterHost(w).Filters();
        f.SetUserRules(false, built);
        f.ClearUserRules();
        f.BuilderShown(tabAllLinks);
    }
    // A new window: the hidden tab stays hidden and the layout is the one left.
    ASSERT_TRUE(w.close());
    auto& w2 = NewWindow();
    auto* bar2 = w2.findChild<QTabBar*>("PageTabs");
    auto* grid2 = w2.findChild<TPagesGrid*>("lsPages");
    ASSERT_TRUE(WaitFor([&] { return w2.Controller().CurrentProject() && Idle(w2); }));
    // The kept tab set is applied on an idle pass, then the grid takes the project's pages
    // once its refilter has landed.
    EXPECT_TRUE(WaitFor([&] { return bar2->count() == 23; }, 10000)) << bar2->count();
    ASSERT_TRUE(test::ViewSettled(w2));
    EXPECT_TRUE(WaitFor([&] { return grid2->model()->rowCount() == 13; }, 10000));
    EXPECT_EQ(IndexOfTab(bar2, tabTitle), -1);
    EXPECT_TRUE(grid2->header()->isSectionHidden(2));
    EXPECT_EQ(grid2->header()->sectionSize(1), 411);
    EXPECT_EQ(grid2->model()->rowCount(), 13);
    EXPECT_TRUE(grid2->header()->isSortIndicatorShown());
    EXPECT_EQ(grid2->header()->sortIndicatorSection(), titleColumn);
    EXPECT_EQ(grid2->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(grid2->model()->data(grid2->model()->index(0, titleColumn)).toString(), "Page 9");
    TViewFilters& f2 = ViewFilterHost(w2).Filters();
    ASSERT_EQ(f2.PageRules().Count(), 1);
    EXPECT_EQ(f2.PageRules()[0].StringPattern(), "Page 1");
    EXPECT_EQ(f2.LastBuilderTab(), tabAllLinks);
    // Kept, not applied: every page is shown until the user switches the conditions on.
    EXPECT_FALSE(f2.PageRulesActive());
}

// A URL robots.txt keeps out shows the line that did so in every tab with the column, sorts by it,
// and shows it again after a restart and after a language switch.
TEST_F(ResultTabsWindowTest, TheRobotsLineOfABlockedURLShowsInEachTabAfterARestartAndASwitch) {
    test::LanguageRestore restore;
    test::FixtureServer srv;
    ServeSite(srv, 4);
    srv.route("/robots.txt",
              {.contentType = "text/plain",
               .body = "User-agent: *\n\n# kept out\nDisallow: /p3.html\nDisallow: /p1.html\n"});
    const std::string lineP3 = "#3 - Disallow: /p3.html", lineP1 = "#4 - Disallow: /p1.html";
    auto& w = NewWindow();
    AppConfig().CheckFileRobots = true;
    Crawl(w, srv.siteUrl("/"));
    ASSERT_NE(test::PageByPath("/p1.html"), nullptr);
    ASSERT_TRUE(test::PageByPath("/p1.html")->IsSetOptionFlag(optRobotsBlocked));

    auto checkTabs = [](TMainFormQuorvinKestrova& win, const std::string& p3, const std::string& p1,
                        const std::string& when) {
        for (int tab : {tabAllLinks, tabInternal, tabMetaRobots}) {
            SCOPED_TRACE(when + ", tab " + std::to_string(tab));
            if (!win.ResultTabs().Tabs().IsVisible(tab)) win.ResultTabs().ShowTab(tab);
            win.ResultTabs().SelectPageTab(tab);
            ASSERT_TRUE(test::ViewSettled(win));
            TPagesGridModel& m = win.findChild<TPagesGrid*>("lsPages")->Model();
            int col = -1;
            for (int c = 0; c < m.columnCount(); ++c)
                if (m.FieldAt(c) && m.FieldAt(c)->FieldID() == fidMatchedRobotsLine) col = c;
            ASSERT_GE(col, 0);
            EXPECT_EQ(m.headerData(col, Qt::Horizontal).toString().toStdString(),
                      GetLangMsg("nameMatchedRobotsLine"));
            auto lineOf = [&](const char* path) {
                const int row = m.RowOfPage(test::PageByPath(path)->ID);
                return row < 0 ? std::string("(no row)") : m.index(row, col).data().toString().toStdString();
            };
            EXPECT_EQ(lineOf("/p3.html"), p3);
            EXPECT_EQ(lineOf("/p1.html"), p1);
            EXPECT_EQ(lineOf("/p2.html"), "");
        }
    };
    checkTabs(w, lineP3, lineP1, "after the crawl");
    // Sorted by the column, the two blocked URLs come last, in the order of their lines.
    {
        w.ResultTabs().SelectPageTab(tabAllLinks);
        ASSERT_TRUE(test::ViewSettled(w));
        auto* grid = w.findChild<TPagesGrid*>("lsPages");
        TPagesGridModel& m = grid->Model();
        int col = -1;
        for (int c = 0; c < m.columnCount(); ++c)
            if (m.FieldAt(c) && m.FieldAt(c)->FieldID() == fidMatchedRobotsLine) col = c;
        ASSERT_GE(col, 0);
        test::ClickHeaderSection(grid, grid->header(), col);
        ASSERT_TRUE(test::ViewSettled(w));
        if (grid->header()->sortIndicatorOrder() != Qt::AscendingOrder) {
            test::ClickHeaderSection(grid, grid->header(), col);
            ASSERT_TRUE(test::ViewSettled(w));
        }
        ASSERT_EQ(m.rowCount(), 5);
        EXPECT_EQ(m.index(0, col).data().toString().toStdString(), "");
        EXPECT_EQ(m.index(3, col).data().toString().toStdString(), lineP3);
        EXPECT_EQ(m.index(4, col).data().toString().toStdString(), lineP1);
    }
    Shot(w, "robots-line-after-crawl");

    // A new start: nothing numbered in memory; the lines come from the stored project.
    ASSERT_TRUE(w.close());
    host_.reset();
    BuildNumberedRobotsLines({});
    auto& w2 = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return w2.Controller().CurrentProject() && Idle(w2); }));
    ASSERT_NE(test::PageByPath("/p1.html"), nullptr);
    checkTabs(w2, lineP3, lineP1, "after a restart");

    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    SetLanguage("ru");
    ASSERT_EQ(CurrentLanguage(), "ru");
    ApplyTranslate(w2);
    ASSERT_NE(GetLangMsg("nameMatchedRobotsLine"), "nameMatchedRobotsLine");
    checkTabs(w2, lineP3, lineP1, "in Russian");
    Shot(w2, "robots-line-in-russian");
}

// On a 1024-pixel screen: a tab with more buttons wraps its filter bar instead of pushing the
// side panels, and each tab opens scrolled to its first column.
TEST_F(ResultTabsWindowTest, TabsKeepTheSidePanelsAndOpenAtTheirFirstColumn) {
    test::FixtureServer srv;
    ServeSite(srv, 4);
    auto& w = NewWindow();
    w.resize(1024, 738);
    Crawl(w, srv.siteUrl("/"));
    auto* bar = w.findChild<QTabBar*>("PageTabs");
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    QWidget* projects = w.Panel("ProjectsPanel");
    QWidget* right = w.Panel("AdditionalDataPanel");
    ASSERT_TRUE(bar && grid && projects && right);
    // The narrower window laid out and its passes run before the widths are taken.
    ASSERT_TRUE(WaitFor([&] { return w.width() == 1024; }, 10000));
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    const int projectsWidth = projects->width();
    const int rightWidth = right->width();
    for (int i = 0; i < bar->count(); ++i) {
        bar->setCurrentIndex(i);
        ASSERT_TRUE(AfterIdlePasses(w, 1));
        EXPECT_EQ(projects->width(), projectsWidth) << bar->tabText(i).toStdString();
        EXPECT_EQ(right->width(), rightWidth) << bar->tabText(i).toStdString();
        EXPECT_LE(w.minimumSizeHint().width(), 1024) << bar->tabText(i).toStdString();
        EXPECT_EQ(bar->currentIndex(), i);
    }

    // Scrolled right on H1-H6, the Content tab still opens at its first column.
    bar->setCurrentIndex(IndexOfTab(bar, tabHeadings));
    ASSERT_TRUE(test::ViewSettled(w));
    ASSERT_TRUE(WaitFor([&] { return grid->horizontalScrollBar()->maximum() > 0; }, 10000));
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    ASSERT_GT(grid->horizontalScrollBar()->value(), 0);
    bar->setCurrentIndex(IndexOfTab(bar, tabContent));
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_TRUE(WaitFor([&] { return grid->horizontalScrollBar()->value() == 0; }, 10000));
}

// The scraping tab gives a rule as many columns as the most values a page gave: after Rescan URL
// of the page that gave the most, which now gives fewer, the tab shows what a restart shows.
TEST_F(ResultTabsWindowTest, TheScrapingColumnsFollowARescanAsARestartShowsThem) {
    test::FixtureServer srv;
    ServeSite(srv, 4);
    auto marked = [&](int words) {
        std::string b;
        for (int i = 0; i < words; ++i) b += "<b>word " + std::to_string(i) + "</b> ";
        srv.route("/p2.html", {.body = "<html><head><title>Page 2</title></head><body><h1>Page 2</h1>" + b +
                                       "<a href=\"/\">home</a></body></html>"});
    };
    marked(3);
    struct RulesOff {
        ~RulesOff() {
            AppConfig().ScrapRulesSets.Clear();
            AppConfig().UseScrapRules = false;
        }
    } rulesOff;
    // Once the window has read the settings, as the settings window sets them.
    auto useRules = [] {
        AppConfig().UseScrapRules = true;
        AppConfig().ScrapRulesSets.Clear();
        AppConfig().ScrapRulesSets.AddRulesSet("site").Add(TScrapRule("marked", qtXPath, "//b"));
        AppConfig().ScrapRulesSets.SetActiveRuleSetName("site");
        PublishConfigSnapshot();
    };
    auto columns = [](TMainFormQuorvinKestrova& win) {
        win.ResultTabs().ShowTab(tabScraping);
        win.ResultTabs().SelectPageTab(tabScraping);
        EXPECT_TRUE(test::ViewSettled(win));
        const TPagesGridModel& m = win.findChild<TPagesGrid*>("lsPages")->Model();
        int n = 0;
        for (int c = 0; c < m.columnCount(); ++c)
            n += m.FieldAt(c) && m.FieldAt(c)->FieldID() == fidScrapResult;
        return n;
    };
    auto& w = NewWindow();
    useRules();
    Crawl(w, srv.siteUrl("/"));
    EXPECT_EQ(columns(w), 3);

    marked(1);
    const int hits = srv.hits("/p2.html");
    ASSERT_TRUE(w.Controller().RescanPages({test::PageByPath("/p2.html")}));
    ASSERT_TRUE(WaitFor([&] { return Idle(w) && srv.hits("/p2.html") > hits; }));
    ASSERT_TRUE(WaitFor([&] { return columns(w) == 1; }, 10000)) << columns(w);

    ASSERT_TRUE(w.close());
    host_.reset();
    auto& w2 = NewWindow();
    useRules();
    ASSERT_TRUE(WaitFor([&] { return w2.Controller().CurrentProject() && Idle(w2); }));
    EXPECT_EQ(columns(w2), 1);
}

// The views that follow the pages' settle build once at each: the result tab's refilter with the
// scraping tab's columns, the Dashboard and the Analytics rows, each while it is on show; the
// window's later idle passes build none of them again.
TEST_F(ResultTabsWindowTest, OneSettleRebuildsEachViewOnce) {
    test::FixtureServer srv;
    ServeSite(srv, 8);
    struct RulesOff {
        ~RulesOff() {
            AppConfig().ScrapRulesSets.Clear();
            AppConfig().UseScrapRules = false;
        }
    } rulesOff;
    auto& w = NewWindow();
    AppConfig().UseScrapRules = true;
    AppConfig().ScrapRulesSets.Clear();
    AppConfig().ScrapRulesSets.AddRulesSet("site").Add(TScrapRule("heading", qtXPath, "//h1|//h2"));
    AppConfig().ScrapRulesSets.SetActiveRuleSetName("site");
    PublishConfigSnapshot();
    Crawl(w, srv.siteUrl("/"));
    int refiltered = 0;
    QObject::connect(&ViewFilterHost(w), &TViewFilterHost::ViewRefiltered, [&] { ++refiltered; });
    QObject* dashboard = w.findChild<QObject*>("Dashboard");
    QObject* analytics = w.findChild<QObject*>("AnalyticsTab");
    ASSERT_TRUE(dashboard && analytics);
    const auto builds = [](QObject* part) { return part->property("builds").toInt(); };
    struct Counts {
        int refilters, scrapingColumns, dashboard, analytics;
    };
    const auto counts = [&] {
        return Counts{refiltered, static_cast<int>(w.ResultTabs().ScrapingColumnBuilds()), builds(dashboard),
                      builds(analytics)};
    };
    // Delete URL of one page (page 2 gives the heading rule its most values): one settle.
    int page = 1;
    const auto settleOnce = [&] {
        const std::uint64_t settles = w.Controller().Settles();
        bool done = false;
        ASSERT_TRUE(w.Controller().DeletePages({test::PageByPath("/p" + std::to_string(++page) + ".html")},
                                               {}, [&](const TPageRemovalJob::TResult&) { done = true; }));
        ASSERT_TRUE(WaitFor([&] { return done && w.Controller().Settles() > settles && Idle(w); }));
        ASSERT_TRUE(AfterIdlePasses(w, 3));
        EXPECT_EQ(w.Controller().Settles(), settles + 1);
    };
    struct Case {
        int tab;
        Counts more;  // what one settle adds
    };
    const Case cases[] = {
        {tabScraping, {1, 1, 0, 0}},
        {tabAllLinks, {1, 0, 0, 0}},
        {tabDashboard, {1, 0, 1, 0}},  // the store's view is the tabs' own, shown or not
        {tabAnalytics, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        w.ResultTabs().ShowTab(c.tab);
        w.ResultTabs().SelectPageTab(c.tab);
        ASSERT_TRUE(AfterIdlePasses(w, 2));
        const Counts before = counts();
        settleOnce();
        if (HasFailure()) return;
        const Counts after = counts();
        EXPECT_EQ(after.refilters - before.refilters, c.more.refilters);
        EXPECT_EQ(after.scrapingColumns - before.scrapingColumns, c.more.scrapingColumns);
        EXPECT_EQ(after.dashboard - before.dashboard, c.more.dashboard);
        EXPECT_EQ(after.analytics - before.analytics, c.more.analytics);
    }
}

TEST_F(ResultTabsWindowTest, BusyStatesRefuseTabChanges) {
    auto& w = NewWindow();
    auto* bar = w.findChild<QTabBar*>("PageTabs");
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(10, 5), bar->mapToGlobal(QPointF(10, 5)), {}, QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &e);
    };
    w.Controller().SetWorkingStatus(wsCompressingDB);
    bar->setCurrentIndex(IndexOfTab(bar, tabImages));
    EXPECT_EQ(bar->tabData(bar->currentIndex()).toInt(), tabAllLinks);
    wheel(-120);
    EXPECT_EQ(bar->currentIndex(), 0);
    w.Controller().SetWorkingStatus(wsIdle);
    // The wheel goes round the row: down on the first tab selects the last, up the first again.
    wheel(-120);
    EXPECT_EQ(bar->currentIndex(), bar->count() - 1);
    EXPECT_EQ(w.ResultTabs().StateFacts().activeTab, tabDashboard);
    wheel(120);
    EXPECT_EQ(bar->currentIndex(), 0);
    bar->setCurrentIndex(IndexOfTab(bar, tabImages));
    EXPECT_EQ(w.ResultTabs().StateFacts().activeTab, tabImages);
}

// Every result tab carries its icon, and the README's list of what the program does not do
// says nothing else.
TEST_F(ResultTabsWindowTest, EveryTabCarriesAnIconAsTheReadmeSays) {
    auto& w = NewWindow();
    auto* bar = w.findChild<QTabBar*>("PageTabs");
    ASSERT_GT(bar->count(), 0);
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_FALSE(bar->tabIcon(i).isNull()) << bar->tabText(i).toStdString();
    const auto readme = std::filesystem::path(test::TestDataDir()).parent_path().parent_path() / "README.md";
    std::ifstream in(readme);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::size_t from = all.find("What it does not do");
    ASSERT_NE(from, std::string::npos) << readme;
    const std::string notDone = all.substr(from, all.find("\n\n", from) - from);
    EXPECT_EQ(notDone.find("icon"), std::string::npos) << notDone;
}

// Screenshots of a large real site; runs only when KESTROVA_SCREENSHOT_SITE names one.
TEST_F(ResultTabsWindowTest, ScreenshotsOfALargeSite) {
    const char* site = std::getenv("KESTROVA_SCREENSHOT_SITE");
    if (!site || !*site) GTEST_SKIP() << "KESTROVA_SCREENSHOT_SITE is not set";
    auto& w = NewWindow();
    AppConfig().SetThreadCount(8);
    Crawl(w, site, 600000);
    auto* bar = w.findChild<QTabBar*>("PageTabs");
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    for (int tab : {tabAllLinks, tabTitle, tabImages, tabResponseTime, tabHeadings, tabDuplicates}) {
        bar->setCurrentIndex(IndexOfTab(bar, tab));
        QTest::qWait(300);
        Shot(w, QString("site-tab-%1").arg(tab));
    }
    bar->setCurrentIndex(IndexOfTab(bar, tabAllLinks));
    grid->header()->customContextMenuRequested(QPoint(10, 5));
    if (auto* m = grid->findChild<QMenu*>("PopupMenuHeader")) {
        QTest::qWait(200);
        Shot(*m, "site-header-menu");
        m->close();
    }
}

}  // namespace
}  // namespace kes
