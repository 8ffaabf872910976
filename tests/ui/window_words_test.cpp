// The main window after a crawl of a fixture site on 127.0.0.1, as a user reads it: the grid's
// own words in the window's language whichever language stored them, captions over the grid
// that agree with each other, the crawl time kept in the status bar, and the tab keys
// answering from the trees beside the grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/text_helpers.h"
#include "model/field_ids.h"
#include "platform/conf_store.h"
#include "support/fixture_server.h"
#include "support/language_scope.h"
#include "support/main_window_fixture.h"
#include "support/quiet_boxes.h"
#include "support/tree_rows.h"
#include "ui/control/result_tabs.h"
#include "ui/main/pages_grid.h"
#include "ui/main/pages_grid_model.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_translation.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

// Answers every question Yes (a page's removal asks first).
using YesBoxes = test::YesBoxes;

class WindowWordsTest : public test::MainWindowFixture {
protected:
    WindowWordsTest() : MainWindowFixture(&boxes_) {}

    // A home page, two pages, one behind robots.txt and one slower than the request time-out.
    void ServeSite() {
        srv_.route("/robots.txt",
                   {.contentType = "text/plain", .body = "User-agent: *\nDisallow: /private/\n"});
        srv_.page("/",
                  "<html><head><title>Home</title></head><body><a href=\"/a.html\">a</a> "
                  "<a href=\"/b.html\">b</a> <a href=\"/private/p.html\">p</a> "
                  "<a href=\"/slow.html\">slow</a></body></html>");
        srv_.page("/a.html", "<html><head><title>A</title></head><body><a href=\"/\">home</a></body></html>");
        srv_.page("/b.html",
                  "<html><head><title>B</title></head><body><a href=\"/a.html\">a</a></body></html>");
        srv_.route("/slow.html", {.body = "<html><title>Slow</title></html>", .delay = 4s});
    }
    TMainFormQuorvinKestrova& CrawledWindow() {
        ServeSite();
        auto& w = NewWindow();
        AppConfig().CheckFileRobots = true;
        AppConfig().SetRequestTimeout(1);
        Crawl(w, srv_.siteUrl("/"), 60000);
        EXPECT_TRUE(test::ViewSettled(w));
        QApplication::setActiveWindow(&w);
        return w;
    }
    static TPagesGridModel& Grid(TMainFormQuorvinKestrova& w) {
        return w.findChild<TPagesGrid*>("lsPages")->Model();
    }
    // The text of a page's cell in the column of the field; empty when not shown.
    static std::string Cell(TMainFormQuorvinKestrova& w, const std::string& url, TFieldID id) {
        TPagesGridModel& m = Grid(w);
        int column = -1;
        for (int c = 0; c < m.columnCount(); ++c)
            if (m.FieldAt(c) && m.FieldAt(c)->FieldID() == id) column = c;
        for (int r = 0; column >= 0 && r < m.rowCount(); ++r)
            if (m.PageAt(r) && m.PageAt(r)->GetURL() == url)
                return m.index(r, column).data().toString().toStdString();
        return {};
    }
    static std::string ElapsedPanel(TMainFormQuorvinKestrova& w) {
        auto* panel = w.findChild<QLabel*>("StatusPanel4");
        return panel ? panel->text().toStdString() : std::string();
    }

    YesBoxes boxes_;
    test::FixtureServer srv_;
};

// Started in Russian, the grid's words are Russian; switched to English, the statuses the crawl
// stored in Russian read English too.
TEST_F(WindowWordsTest, TheGridSpeaksTheWindowsLanguageWhicheverLanguageStoredItsWords) {
    test::LanguageRestore restore;
    TConfStore().Write(kConfLng, "ru");
    ResetLanguageState();
    SetSavedLanguage("");
    auto& w = CrawledWindow();
    ASSERT_EQ(CurrentLanguage(), "ru");
    const struct {
        std::string url;
        TFieldID field;
        const char* russian;
        const char* english;
    } cells[] = {
        {srv_.siteUrl("/private/p.html"), fidStatus, "Отфильтровано по robots.txt",
         "Filtered due to robots.txt"},
        {srv_.siteUrl("/slow.html"), fidStatus, "Тайм-аут", "Time-out"},
        {srv_.siteUrl("/a.html"), fidIndexable, "Да", "Yes"},
    };
    for (const auto& c : cells) EXPECT_EQ(Cell(w, c.url, c.field), c.russian) << c.url;
    test::Shot(w, "russian-grid-words");
    SetLanguage("en");
    ApplyTranslate(w);
    ASSERT_TRUE(test::ViewSettled(w));
    for (const auto& c : cells) EXPECT_EQ(Cell(w, c.url, c.field), c.english) << c.url;
}

// Only one caption says what the grid holds: a statistics row's, or the relinking report's,
// whichever put its pages there last.
TEST_F(WindowWordsTest, OneCaptionSaysWhatTheGridShows) {
    auto& w = CrawledWindow();
    auto* overview = w.findChild<QTabWidget*>("pgOverview");
    auto* crawl = w.findChild<QTreeView*>("lsCrawlStats");
    auto* tree = w.findChild<QLabel*>("lblTreeFilter");
    auto* report = w.findChild<QLabel*>("lblPageReport");
    QAction* relink = w.findChild<QAction*>("ActionLackOfInLinksReport");
    ASSERT_TRUE(overview && crawl && tree && report && relink);
    auto pickRow = [&] {
        overview->setCurrentWidget(crawl);
        const QModelIndex html = test::FindRow(crawl, "HTML");
        ASSERT_TRUE(html.isValid());
        crawl->scrollTo(html);
        QTest::mouseClick(crawl->viewport(), Qt::LeftButton, {}, crawl->visualRect(html).center());
        ASSERT_TRUE(test::ViewSettled(w));
    };
    for (int round = 0; round < 2; ++round) {
        pickRow();
        EXPECT_TRUE(tree->isVisible());
        EXPECT_FALSE(report->isVisible()) << report->text().toStdString();
        relink->setData(5);
        relink->trigger();
        ASSERT_TRUE(test::ViewSettled(w));
        EXPECT_TRUE(report->isVisible());
        EXPECT_FALSE(tree->isVisible()) << tree->text().toStdString();
        EXPECT_FALSE(crawl->selectionModel()->hasSelection());
    }
}

// The status bar keeps the crawl time of the open project after a page is removed and when the
// project is opened again.
TEST_F(WindowWordsTest, TheCrawlTimeStaysAfterAPageRemovalAndAReopen) {
    auto& w = CrawledWindow();
    TProject* p = w.Controller().CurrentProject();
    ASSERT_NE(p, nullptr);
    // The slow page's time-out alone keeps the crawl going a second.
    const std::int64_t elapsed = p->Metrics.ElapsedTimeSec.load();
    ASSERT_GT(elapsed, 0);
    const std::string clock = SecondsToClock(elapsed);
    EXPECT_NE(ElapsedPanel(w).find(clock), std::string::npos) << ElapsedPanel(w);

    TPagesGrid* grid = w.findChild<TPagesGrid*>("lsPages");
    ASSERT_GT(grid->model()->rowCount(), 1);
    grid->setCurrentIndex(grid->model()->index(1, 1));
    const int before = ProjectData().PageStore.Count();
    w.Action("ActionPageDelete")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ProjectData().PageStore.Count() == before - 1 && Idle(w); }, 10000));
    EXPECT_NE(ElapsedPanel(w).find(clock), std::string::npos) << ElapsedPanel(w);

    ASSERT_TRUE(w.close());
    auto& again = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return again.Controller().CurrentProject() && Idle(again); }));
    EXPECT_NE(ElapsedPanel(again).find(clock), std::string::npos) << ElapsedPanel(again);
}

// With the focus in the Reports tree, Ctrl+PgDown and Ctrl+PgUp switch the result tabs, as they
// do from the grid, instead of paging the tree.
TEST_F(WindowWordsTest, CtrlPgDownFromTheReportsTreeSwitchesTheResultTabs) {
    auto& w = CrawledWindow();
    auto* overview = w.findChild<QTabWidget*>("pgOverview");
    auto* reports = w.findChild<QTreeView*>("lsCustom");
    QTabBar* bar = w.findChild<QTabBar*>("PageTabs");
    ASSERT_TRUE(overview && reports && bar);
    overview->setCurrentWidget(reports);
    reports->setFocus(Qt::MouseFocusReason);
    reports->setCurrentIndex(reports->model()->index(0, 0));
    ASSERT_EQ(QApplication::focusWidget(), reports);
    const int first = bar->currentIndex();
    QTest::keyClick(reports, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(bar->currentIndex(), (first + 1) % bar->count());
    ASSERT_TRUE(test::ViewSettled(w));
    reports->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(reports, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(bar->currentIndex(), first);
    ASSERT_TRUE(test::ViewSettled(w));
}

}  // namespace
}  // namespace kes
