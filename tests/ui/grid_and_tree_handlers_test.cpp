// What the pages grid, the lists and the statistics trees of the main window do under the user's
// own mouse and keys, after a crawl of a fixture site on 127.0.0.1: the menu a right-click or the
// Menu key opens on each tab (none on the dashboard), every popup's access keys in both
// languages, the pointer over the grid, and Ctrl+C after a click on a count.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/language.h"
#include "foundation/locked_object.h"
#include "model/field_ids.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/main_window_fixture.h"
#include "support/quiet_boxes.h"
#include "support/real_clicks.h"
#include "support/test_paths.h"
#include "support/tree_rows.h"
#include "support/when_modal.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/filter_builder.h"
#include "ui/control/menu_mnemonics.h"
#include "ui/control/window_types.h"
#include "ui/dialogs/filter_builder_form.h"
#include "ui/main/analysis_commands.h"
#include "ui/main/cell_copy.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/tree_choice.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

using test::WaitFor;

// A home page linking `pages` pages (each with an image and a link home), a missing page and,
// when given, a page whose answer the test holds back. With `more`: a link to another site's
// page, and on each page a bold word (the scraping rules' value) and a Russian alternate.
void ServeSite(test::FixtureServer& srv, int pages, test::HeldAnswer* held = nullptr, bool more = false) {
    // Bold words out of the pages' order, so that a sort by them shows.
    static const char* const kWords[] = {"delta", "alpha", "echo", "charlie", "bravo"};
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "<a href=\"/missing.html\">gone</a>";
    if (held) home << " <a href=\"/slow.html\">slow</a>";
    if (more) {
        home << " <a href=\"" << srv.siteUrl("/out.html", "other.test") << "\">out</a>";
        srv.page("/out.html", "<html><head><title>Out</title></head><body>out</body></html>",
                 "text/html; charset=utf-8", "other.test");
    }
    home << "</body></html>";
    srv.page("/", home.str());
    for (int i = 1; i <= pages; ++i) {
        const std::string n = std::to_string(i);
        const std::string alternate = more ? "<link rel=\"alternate\" hreflang=\"ru\" href=\"" +
                                                 srv.siteUrl("/ru/p" + n + ".html") + "\">"
                                           : "";
        const std::string word = more ? std::string("<b>") + kWords[(i - 1) % 5] + "</b>" : "";
        srv.page("/p" + n + ".html", "<html><head><title>Page " + n + "</title>" + alternate +
                                         "</head><body>" + word + "<img src=\"/i" + n +
                                         ".png\" alt=\"picture\"><a href=\"/\">home</a></body></html>");
    }
    for (int i = 1; i <= pages; ++i)
        srv.route("/i" + std::to_string(i) + ".png", {.contentType = "image/png", .body = "\x89PNG"});
    if (more)
        for (int i = 1; i <= pages; ++i)
            srv.page(
                "/ru/p" + std::to_string(i) + ".html",
                "<html><head><title>Страница " + std::to_string(i) + "</title></head><body>ru</body></html>");
    srv.route("/missing.html", {.status = 404, .body = "gone"});
    if (held) srv.handler("/slow.html", held->Handler({.body = "<html><body>late</body></html>"}));
}

// Sends `open` (a right-click, the Menu key, a button's click) and hands the menu that shows to
// `read`, then closes it. False when no menu showed.
bool ReadPopup(const std::function<void()>& open, const std::function<void(QMenu*)>& read) {
    bool done = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QPointer<QMenu> popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup || done) return;
        done = true;
        poll.stop();
        read(popup);
        if (popup && popup->isVisible()) popup->close();
    });
    poll.start();
    open();
    return WaitFor([&] { return done; }, 10000);
}

// A right-click at a point of a list's rows, as the window system hands it over.
void RightClick(QAbstractScrollArea* list, QPoint at) {
    QWidget* area = list->viewport();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
    QApplication::sendEvent(area, &e);
}

// The Menu key on the focused widget: the platform hands it over at the focused item.
void MenuKey(QWidget* focused) {
    const QPoint at = focused->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent e(QContextMenuEvent::Keyboard, at, focused->mapToGlobal(at));
    QApplication::sendEvent(focused, &e);
}

std::vector<std::string> ItemNames(QMenu* menu) {
    std::vector<std::string> names;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) names.push_back(a->objectName().toStdString());
    return names;
}

// The shown items each carry an access key, none two alike; an item goes without one only when
// every letter of its caption is another item's key.
void ExpectAccessKeys(QMenu* menu, const std::string& where) {
    std::vector<std::pair<QAction*, char32_t>> items;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible() || a->text().isEmpty()) continue;
        items.emplace_back(a, MnemonicOf(a->text().section('\t', 0, 0).toStdU32String()));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* a = items[i].first;
        const char32_t key = items[i].second;
        const std::string text = a->text().toStdString();
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(key != 0 && MnemonicsLookAlike(key, items[j].second))
                << where << ": " << items[j].first->text().toStdString() << " / " << text;
        if (key != 0) continue;
        const QString caption = a->text().section('\t', 0, 0);
        const bool allTaken = std::all_of(caption.begin(), caption.end(), [&](QChar c) {
            return !c.isLetterOrNumber() || std::any_of(items.begin(), items.end(), [&](const auto& o) {
                return o.second != 0 && MnemonicsLookAlike(o.second, c.unicode());
            });
        });
        EXPECT_TRUE(allTaken) << where << ": no key on " << text;
    }
}

class GridAndTreeHandlersTest : public test::MainWindowFixture {
protected:
    GridAndTreeHandlersTest() : MainWindowFixture(&boxes_) {}
    void AfterWindowClosed() override { SetLanguage("en"); }

    TMainFormQuorvinKestrova& CrawledWindow(bool more = false) {
        ServeSite(srv_, 4, nullptr, more);
        auto& w = NewWindow();
        Crawl(w, srv_.siteUrl("/"), 60000, 3);
        EXPECT_TRUE(test::ViewSettled(w));
        QApplication::setActiveWindow(&w);
        return w;
    }
    static TPagesGrid* Grid(TMainFormQuorvinKestrova& w) { return w.findChild<TPagesGrid*>("lsPages"); }
    // Shows a result tab as its tab in the row does, and waits for its rows.
    static void ShowTab(TMainFormQuorvinKestrova& w, int id) {
        auto* bar = w.findChild<QTabBar*>("PageTabs");
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabData(i).toInt() == id) bar->setCurrentIndex(i);
        ASSERT_EQ(w.ResultTabs().ActiveTab(), id);
        ASSERT_TRUE(test::ViewSettled(w));
        ASSERT_TRUE(AfterIdlePasses(w, 1));
    }
    // The centre of a cell of the first row, brought into sight.
    static QPoint CellCentre(TPagesGrid* g, TFieldID field) {
        const int column = g->Model().Fields()->IndexByFieldID(field);
        EXPECT_GE(column, 0);
        const QModelIndex cell = g->Model().index(0, column);
        g->scrollTo(cell);
        return g->visualRect(cell).center();
    }
    // The centre of a page's cell in a column, brought into sight (none: the page has no row).
    static QPoint PageCellCentre(TPagesGrid* g, const std::string& url, TFieldID field) {
        TURIItem* page = nullptr;
        {
            TReadLock r(ProjectData().PageStore);
            ProjectData().PageStore.Items().ForEach([&](TURIItem* p) {
                if (p->GetURL() == url) page = p;
            });
        }
        const int row = page ? g->Model().RowOfPage(page->ID) : -1;
        const int column = g->Model().Fields()->IndexByFieldID(field);
        EXPECT_GE(row, 0) << url;
        EXPECT_GE(column, 0);
        if (row < 0 || column < 0) return {-1, -1};
        const QModelIndex cell = g->Model().index(row, column);
        g->scrollTo(cell);
        return g->visualRect(cell).center();
    }
    // Clicks the tab of a result tab in the row and waits for its rows.
    static void ClickTab(TMainFormQuorvinKestrova& w, int id) {
        ASSERT_TRUE(test::ClickTabOfID(w.findChild<QTabBar*>("PageTabs"), id)) << id;
        ASSERT_EQ(w.ResultTabs().ActiveTab(), id);
        ASSERT_TRUE(test::ViewSettled(w));
        ASSERT_TRUE(AfterIdlePasses(w, 1));
    }
    // The texts of a column, top to bottom.
    static std::vector<std::string> ColumnTexts(TPagesGrid* g, TFieldID field) {
        std::vector<std::string> texts;
        const int column = g->Model().Fields()->IndexByFieldID(field);
        for (int r = 0; column >= 0 && r < g->Model().rowCount(); ++r)
            texts.push_back(g->Model().index(r, column).data().toString().toStdString());
        return texts;
    }

    test::QuietBoxes boxes_;
    test::FixtureServer srv_;
};

// A right-click on a row, or the Menu key on the focused row, opens the tab's own menu: the
// index checks on Indexing, Calculate PageRank on PageRank (whose key starts it), the page
// commands elsewhere; the dashboard's report opens none.
TEST_F(GridAndTreeHandlersTest, EachTabOpensItsOwnMenuAndTheDashboardNone) {
    auto& w = CrawledWindow();
    TPagesGrid* g = Grid(w);
    const bool checks = TAnalysisJobs::IndexCheckConfigured();
    struct Case {
        int tab;
        const char* menu;
        std::vector<std::string> items;
        std::vector<bool> enabled;  // empty: not looked at
    } cases[] = {
        {tabAllLinks, "PopupPages", {}, {}},
        {tabIndexing,
         "PopupIndexing",
         {"ActionIndexCheckAll", "ActionIndexCheck", "ActionIndexCheckSkipped", "ActionIndexStopCheck"},
         {checks, checks, checks, false}},
        {tabPageRank, "PopUpPR", {"mnuPRRecalc"}, {true}},
        {tabContent, "PopupPages", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu + std::string(" on tab ") + std::to_string(c.tab));
        ShowTab(w, c.tab);
        ASSERT_GT(g->Model().rowCount(), 0);
        const QModelIndex cell = g->Model().index(0, 1);
        g->setFocus();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(cell).center());
        for (bool key : {false, true}) {
            SCOPED_TRACE(key ? "Menu key" : "right-click");
            const bool shown = ReadPopup(
                [&] {
                    if (key)
                        MenuKey(g);
                    else
                        RightClick(g, g->visualRect(cell).center());
                },
                [&](QMenu* menu) {
                    EXPECT_EQ(menu->objectName().toStdString(), c.menu);
                    if (c.items.empty()) {
                        EXPECT_TRUE(menu->actions().contains(w.Action("ActionOpenURLInBrowser")));
                        return;
                    }
                    EXPECT_EQ(ItemNames(menu), c.items);
                    for (std::size_t i = 0; i < c.enabled.size() && i < c.items.size(); ++i) {
                        QAction* a = w.Action(c.items[i].c_str());
                        ASSERT_NE(a, nullptr);
                        EXPECT_EQ(a->isEnabled(), c.enabled[i]) << c.items[i];
                    }
                });
            EXPECT_TRUE(shown);
        }
    }

    // On the PageRank tab the item's access key starts the calculation, which ends idle again.
    ShowTab(w, tabPageRank);
    bool started = false;
    ASSERT_TRUE(ReadPopup([&] { RightClick(g, CellCentre(g, fidURL)); },
                          [&](QMenu* menu) {
                              QAction* recalc = w.Action("mnuPRRecalc");
                              ASSERT_TRUE(recalc && menu->actions().contains(recalc));
                              EXPECT_EQ(recalc->text().remove('&'), LangText("Calculate PageRank"));
                              const char32_t key = MnemonicOf(recalc->text().toStdU32String());
                              ASSERT_NE(key, 0u);
                              QTest::keyClick(menu, static_cast<char>(key));
                              started = w.Controller().WorkingStatus() == wsCalcPR;
                          }));
    EXPECT_TRUE(started);
    EXPECT_TRUE(WaitFor([&] { return Idle(w); }));

    // The dashboard shows its report with no menu, by mouse or key.
    ShowTab(w, tabDashboard);
    auto* report = w.findChild<QTextBrowser*>("HTMLViewer");
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(report->isVisible());
    report->setFocus();
    RightClick(report, report->viewport()->rect().center());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    MenuKey(report);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    if (QWidget* p = QApplication::activePopupWidget()) p->close();
}

// Where a cell's image shows: the box of the pixels that differ from the cell's background.
QRect DrawnBox(QAbstractItemView* view, const QModelIndex& cell) {
    view->scrollTo(cell);
    const QRect r = view->visualRect(cell);
    const QImage shot = view->viewport()->grab().toImage();
    const QColor back = shot.pixelColor(r.right() - 2, r.bottom() - 2);
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::max({std::abs(c.red() - back.red()), std::abs(c.green() - back.green()),
                          std::abs(c.blue() - back.blue())}) > 48)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The images of the grid's cells and of the page data list sit in the middle of the cell's
// width, at its top: the "?" of the similar pages and an image's tick.
TEST_F(GridAndTreeHandlersTest, CellImagesSitCentredAtTheTopOfTheirCells) {
    auto& w = CrawledWindow();
    TPagesGrid* g = Grid(w);
    auto* data = w.findChild<QTreeView*>("lsPageData");
    struct Case {
        const char* where;
        std::function<std::pair<QAbstractItemView*, QModelIndex>()> cell;
    } cases[] = {
        {"the ? column",
         [&]() -> std::pair<QAbstractItemView*, QModelIndex> {
             ShowTab(w, tabContent);
             const int row = g->currentIndex().row() == 0 ? 1 : 0;
             return {g, g->Model().index(row, g->Model().Fields()->IndexByFieldID(fidQuestion))};
         }},
        {"an image's tick in its data",
         [&]() -> std::pair<QAbstractItemView*, QModelIndex> {
             ShowTab(w, tabAllLinks);
             QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                               PageCellCentre(g, srv_.siteUrl("/i1.png"), fidURL));
             auto* tabs = w.findChild<QTabWidget*>("AdditionalDataTabs");
             tabs->setCurrentWidget(data);
             QModelIndex row;
             WaitFor([&] { return (row = test::FindRow(data, LangText("Image"))).isValid(); }, 10000);
             return {data, row.siblingAtColumn(1)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const auto [view, cell] = c.cell();
        ASSERT_TRUE(cell.isValid());
        ASSERT_FALSE(cell.data(Qt::DecorationRole).value<QIcon>().isNull());
        view->scrollTo(cell);
        const QRect r = view->visualRect(cell);
        ASSERT_GT(r.width(), 40);
        const QRect box = DrawnBox(view, cell);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_LE(std::abs((box.left() + box.right()) - (r.left() + r.right())), 3)
            << "drawn at " << box.left() << ".." << box.right() << " in " << r.left() << ".." << r.right();
        // The picture's own margin above it, no more.
        EXPECT_LE(box.top() - r.top(), 3) << "drawn from " << box.top() << " in a cell from " << r.top();
    }
}

// Shift+F10 opens the menu the Menu key opens, in every list and field of the window that has
// one: a click on a row (or in the field), then the key through the window.
TEST_F(GridAndTreeHandlersTest, ShiftF10OpensTheMenuOfTheFocusedListOrField) {
    auto& w = CrawledWindow();
    TPagesGrid* g = Grid(w);
    auto* frame = w.findChild<TFramePageInfo*>("FramePageInfo");
    auto* reports = w.findChild<QTreeView*>("lsCustom");
    auto* outLinks = w.findChild<QTableView*>("lsOutLinks");
    struct Case {
        const char* widget;
        const char* menu;  // the menu's objectName, or an item's
        std::function<void()> prepare;
    } cases[] = {
        {"lsPages", "PopupPages", [&] { ShowTab(w, tabAllLinks); }},
        {"lsProjects", "PopupProjects", {}},
        {"lsOutLinks", "mnuPopup",
         [&] {
             // The home page's details (the first row): its links out.
             QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(g, fidURL));
             frame->Tabs()->setCurrentWidget(w.findChild<QWidget*>("TabOutLinks"));
             ASSERT_TRUE(WaitFor([&] { return !frame->IsUpdating() && outLinks->model()->rowCount() > 0; }));
         }},
        {"LogList", "ActionLogCopy", {}},
        {"fldURL", "qt_edit_menu", {}},
        {"lsCustomReport", "PopupMenuCustom",
         [&] {
             ChooseTreeRow(reports, test::FindRow(reports, LangText("nameCstAllOutcoming")));
             ASSERT_TRUE(WaitFor([&] {
                 return w.Controller().CustomReportBuild().Current() && Idle(w) &&
                        w.findChild<QTableView*>("lsCustomReport")->isVisible();
             }));
             // The build's progress window has gone: the main window takes the keys again.
             QApplication::setActiveWindow(&w);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        if (c.prepare) c.prepare();
        if (HasFatalFailure()) return;
        auto* target = w.findChild<QWidget*>(c.widget);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        // The first row's cell, or the field itself, clicked through the window.
        QPoint at = target->rect().center();
        QWidget* clicked = target;
        if (auto* view = qobject_cast<QAbstractItemView*>(target)) {
            ASSERT_GT(view->model()->rowCount(), 0);
            const QModelIndex cell = view->model()->index(0, view->model()->columnCount() > 1 ? 1 : 0);
            view->scrollTo(cell);
            clicked = view->viewport();
            at = view->visualRect(cell).center();
        }
        // The last case's menu has closed: the main window takes the click and the keys again.
        QApplication::setActiveWindow(&w);
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, clicked->mapTo(&w, at));
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == target; }));
        const bool shown =
            ReadPopup([&] { QTest::keyClick(w.windowHandle(), Qt::Key_F10, Qt::ShiftModifier); },
                      [&](QMenu* menu) {
                          bool found = menu->objectName() == c.menu;
                          for (QAction* a : menu->actions()) found |= a->objectName() == c.menu;
                          EXPECT_TRUE(found) << menu->objectName().toStdString();
                      });
        EXPECT_TRUE(shown);
    }
}

// A click on a header sorts the rows of the Page Speed tab by their scores and those of the
// scraping tab by the values the rules found, the mark on the column, a second click turning
// the order round.
TEST_F(GridAndTreeHandlersTest, HeaderClicksSortTheScoresAndTheScrapedValues) {
    struct Restore {
        ~Restore() {
            AppConfig().ScrapRulesSets.Clear();
            AppConfig().UseScrapRules = false;
            AppConfig().APIKey.clear();
        }
    } restore;
    // A score per page, out of the pages' order.
    srv_.handler("/ps", [](const test::FixtureRequest& r) {
        int score = 50;
        for (auto [page, s] : {std::pair{"p1.html", 30}, {"p2.html", 90}, {"p3.html", 10}, {"p4.html", 70}})
            if (r.query.find(page) != std::string::npos) score = s;
        return test::FixtureResponse{.contentType = "application/json",
                                     .body = R"({"lighthouseResult":{"categories":{"performance":{"score":)" +
                                             std::to_string(score / 100.0) + R"(}},"audits":{}}})"};
    });
    ServeSite(srv_, 4, nullptr, true);
    auto& w = NewWindow();
    QApplication::setActiveWindow(&w);
    AppConfig().UseScrapRules = true;
    AppConfig().ScrapRulesSets.Clear();
    AppConfig().ScrapRulesSets.AddRulesSet("site").Add(TScrapRule("word", qtXPath, "//b"));
    AppConfig().ScrapRulesSets.SetActiveRuleSetName("site");
    PublishConfigSnapshot();
    Crawl(w, srv_.siteUrl("/"), 60000, 3);
    ASSERT_TRUE(test::ViewSettled(w));
    TPagesGrid* g = Grid(w);
    QHeaderView* h = g->header();

    AppConfig().APIKey = "KEY";
    AppConfig().PageSpeedAPIURL = srv_.url("/ps");
    AnalysisJobsOf(w)->PageSpeedPauseMs = 0;
    AnalysisJobsOf(w)->PageSpeedPauseRandomMs = 0;
    w.ResultTabs().ShowTab(tabPageSpeed);
    ASSERT_NO_FATAL_FAILURE(ClickTab(w, tabPageSpeed));
    auto* check = w.findChild<QToolButton*>("btnGooglePageSpeed");
    ASSERT_TRUE(WaitFor([&] { return check->isVisible() && check->isEnabled(); }, 5000));
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !Idle(w); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return Idle(w); }));
    ASSERT_TRUE(test::ViewSettled(w));
    ASSERT_EQ(w.ResultTabs().ActiveTab(), tabPageSpeed);

    // The scores as numbers, top to bottom (pages without one left out).
    auto scores = [&] {
        std::vector<int> out;
        for (const std::string& t : ColumnTexts(g, fidScore))
            if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) out.push_back(std::stoi(t));
        return out;
    };
    const int score = g->Model().Fields()->IndexByFieldID(fidScore);
    ASSERT_GE(score, 0);
    ASSERT_GE(scores().size(), 4u);
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        SCOPED_TRACE(order == Qt::AscendingOrder ? "scores ascending" : "scores descending");
        test::ClickHeaderSection(g, h, score);
        ASSERT_TRUE(test::ViewSettled(w));
        EXPECT_TRUE(h->isSortIndicatorShown());
        EXPECT_EQ(h->sortIndicatorSection(), score);
        EXPECT_EQ(h->sortIndicatorOrder(), order);
        std::vector<int> want = scores();
        std::sort(want.begin(), want.end());
        if (order == Qt::DescendingOrder) std::reverse(want.begin(), want.end());
        EXPECT_EQ(scores(), want);
    }

    ASSERT_NO_FATAL_FAILURE(ClickTab(w, tabScraping));
    const int word = g->Model().Fields()->IndexByFieldID(fidScrapResult);
    ASSERT_GE(word, 0);
    auto words = [&] {
        std::vector<std::string> out;
        for (const std::string& t : ColumnTexts(g, fidScrapResult))
            if (!t.empty()) out.push_back(t);
        return out;
    };
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        SCOPED_TRACE(order == Qt::AscendingOrder ? "words ascending" : "words descending");
        test::ClickHeaderSection(g, h, word);
        ASSERT_TRUE(test::ViewSettled(w));
        EXPECT_EQ(h->sortIndicatorSection(), word);
        EXPECT_EQ(h->sortIndicatorOrder(), order);
        std::vector<std::string> want = {"alpha", "charlie", "delta", "echo"};
        if (order == Qt::DescendingOrder) std::reverse(want.begin(), want.end());
        EXPECT_EQ(words(), want);
    }
}

// On the Media / HREFLANG tab a page newly shown in the details below the grid opens at its
// alternates; a page already shown stays on the list the user chose; other tabs leave the
// list as it is.
TEST_F(GridAndTreeHandlersTest, TheHreflangTabOpensTheDetailsAtTheAlternates) {
    auto& w = CrawledWindow(true);
    TPagesGrid* g = Grid(w);
    auto* frame = w.findChild<TFramePageInfo*>();
    ASSERT_NE(frame, nullptr);
    QTabWidget* lists = frame->Tabs();
    auto shownList = [&] {
        QWidget* page = lists->currentWidget();
        auto* table = page ? page->findChild<QTableView*>() : nullptr;
        return table ? table->objectName().toStdString() : std::string();
    };
    auto clickPage = [&](const char* path) {
        const QPoint at = PageCellCentre(g, srv_.siteUrl(path), fidURL);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(WaitFor([&] {
            return g->FocusedPage() && g->FocusedPage()->GetURL() == srv_.siteUrl(path) &&
                   frame->PageID() == g->FocusedPage()->ID;
        }));
    };

    ASSERT_NO_FATAL_FAILURE(clickPage("/p1.html"));
    EXPECT_EQ(shownList(), "lsInLinks");
    ASSERT_NO_FATAL_FAILURE(ClickTab(w, tabMediaHreflang));
    // The page still focused is the one shown: its list stays.
    EXPECT_EQ(shownList(), "lsInLinks");
    ASSERT_NO_FATAL_FAILURE(clickPage("/p2.html"));
    EXPECT_EQ(shownList(), "lsAlternate");
    EXPECT_TRUE(WaitFor([&] { return frame->Model(TDetailsList::Alternate)->rowCount() == 1; }));
    // The user picks another list: a click on the same row keeps it, the next row brings the
    // alternates back.
    QTabBar* listTabs = lists->tabBar();
    QTest::mouseClick(listTabs, Qt::LeftButton, {}, listTabs->tabRect(0).center());
    ASSERT_EQ(shownList(), "lsInLinks");
    ASSERT_NO_FATAL_FAILURE(clickPage("/p2.html"));
    EXPECT_EQ(shownList(), "lsInLinks");
    ASSERT_NO_FATAL_FAILURE(clickPage("/p3.html"));
    EXPECT_EQ(shownList(), "lsAlternate");
    // Elsewhere a new page keeps the list on show.
    ASSERT_NO_FATAL_FAILURE(ClickTab(w, tabAllLinks));
    QTest::mouseClick(listTabs, Qt::LeftButton, {}, listTabs->tabRect(1).center());
    const std::string chosen = shownList();
    ASSERT_NO_FATAL_FAILURE(clickPage("/p4.html"));
    EXPECT_EQ(shownList(), chosen);
}

// The Domain Tools of the page menu, opened by a right-click on a row: the server's reply for
// any page of the site, keyword density and relevance for its HTML pages only, none of them for
// another site's page.
TEST_F(GridAndTreeHandlersTest, ThePageMenusDomainToolsFollowTheRowRightClicked) {
    auto& w = CrawledWindow(true);
    TPagesGrid* g = Grid(w);
    const struct {
        std::string url;
        bool reply, text;
    } rows[] = {
        {srv_.siteUrl("/p1.html"), true, true},
        {srv_.siteUrl("/i1.png"), true, false},
        {srv_.siteUrl("/out.html", "other.test"), false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const QPoint at = PageCellCentre(g, row.url, fidURL);
        g->setFocus();
        // The button goes down on the row (which takes the focus) and the menu follows.
        QTest::mouseClick(g->viewport(), Qt::RightButton, {}, at);
        ASSERT_TRUE(g->FocusedPage() && g->FocusedPage()->GetURL() == row.url);
        const bool shown = ReadPopup(
            [&] { RightClick(g, at); },
            [&](QMenu* menu) {
                EXPECT_EQ(menu->objectName(), "PopupPages");
                QMenu* tools = nullptr;
                for (QAction* a : menu->actions())
                    if (a->menu() && a->menu()->objectName() == "miPageDomainTools") tools = a->menu();
                ASSERT_NE(tools, nullptr);
                EXPECT_TRUE(tools->menuAction()->isEnabled());
                std::vector<std::pair<std::string, bool>> items;
                for (QAction* a : tools->actions())
                    items.emplace_back(a->objectName().toStdString(), a->isEnabled());
                EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{{"mmiPageServerReply", row.reply},
                                                                            {"mmiPageKWDensity", row.text},
                                                                            {"mmiPageSemantic", row.text}}));
            });
        EXPECT_TRUE(shown);
    }
}

// The filter builder starts empty on another tab than the one it was last used on and shows
// its rules again on the same tab; the index state is offered on the Indexing tab only.
TEST_F(GridAndTreeHandlersTest, TheFilterBuilderStartsAfreshOnAnotherTabAndOffersTheIndexStateOnIndexing) {
    auto& w = CrawledWindow();
    auto* adjust = w.findChild<QToolButton*>("btnAdjustFilter");
    ASSERT_NE(adjust, nullptr);
    struct Seen {
        bool shown = false;
        int rules = -1;
        bool indexState = false;
    };
    // Clicks the button; `answer` closes the builder after its state is read.
    auto open = [&](const std::function<void(TFormFilterBuilder*)>& answer) {
        Seen seen;
        const auto watch = test::WhenModal<TFormFilterBuilder>([&](TFormFilterBuilder* b) {
            seen.shown = true;
            seen.rules = b->FilterRules().Count();
            for (const TFilterFieldEntry& e :
                 FilterFieldEntries(b->GetFieldList(), b->BuilderMode(), b->GetAddIndexingField()))
                seen.indexState = seen.indexState || e.FieldID == fidIndexing;
            answer(b);
        });
        EXPECT_TRUE(WaitFor([&] { return adjust->isVisible() && adjust->isEnabled(); }, 5000));
        QTest::mouseClick(adjust, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return seen.shown; }, 10000));
        return seen;
    };
    const auto cancel = [](TFormFilterBuilder* b) { b->reject(); };

    ASSERT_NO_FATAL_FAILURE(ClickTab(w, tabTitle));
    Seen seen = open([](TFormFilterBuilder* b) {
        TFilterRules rules;
        TFilterRule* r = rules.Add();
        r->SetFieldID(fidURL);
        r->SetStringMatchMode(flrStrContains);
        r->SetStringPattern("p2");
        b->SetFilterRules(rules);
        b->accept();
    });
    EXPECT_EQ(seen.rules, 0);
    EXPECT_FALSE(seen.indexState);
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(Grid(w)->Model().rowCount(), 1);
    EXPECT_EQ(open(cancel).rules, 1);

    ASSERT_NO_FATAL_FAILURE(ClickTab(w, tabDescription));
    seen = open(cancel);
    EXPECT_EQ(seen.rules, 0);
    EXPECT_FALSE(seen.indexState);

    ASSERT_NO_FATAL_FAILURE(ClickTab(w, tabIndexing));
    EXPECT_TRUE(open(cancel).indexState);
}

// The quick filter's search button, at the box's left, applies the text in the box.
TEST_F(GridAndTreeHandlersTest, TheQuickFiltersSearchButtonAppliesItsText) {
    auto& w = CrawledWindow();
    TPagesGrid* g = Grid(w);
    auto* edit = w.findChild<QLineEdit*>("edQFilter");
    ASSERT_TRUE(WaitFor([&] { return edit->isEnabled(); }, 5000));
    const int all = g->Model().rowCount();
    ASSERT_GT(all, 2);
    auto* search = edit->findChild<QAction*>("edQFilterLeftButton");
    ASSERT_NE(search, nullptr);
    QToolButton* button = nullptr;
    for (QToolButton* b : edit->findChildren<QToolButton*>())
        if (b->defaultAction() == search) button = b;
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    // Left of the text, where the clear button is not.
    EXPECT_LT(button->geometry().center().x(), edit->width() / 2);
    EXPECT_EQ(search->toolTip(), LangText("Apply the quick filter"));
    // Put in without typing, so only the button applies it.
    edit->setText("p3");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_TRUE(WaitFor([&] { return g->Model().rowCount() == 1; }, 10000)) << g->Model().rowCount();
    EXPECT_TRUE(w.findChild<QCheckBox*>("chkQFilter")->isChecked());
    EXPECT_EQ(ColumnTexts(g, fidURL), std::vector<std::string>{srv_.siteUrl("/p3.html")});
}

// Every popup of the window, opened as a user opens it, gives each item an access key of its
// own, in English and in Russian.
TEST_F(GridAndTreeHandlersTest, EveryPopupKeepsDistinctAccessKeysInBothLanguages) {
    auto& w = CrawledWindow();
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    TPagesGrid* g = Grid(w);
    auto* projects = w.findChild<QTreeView*>("lsProjects");
    auto* reports = w.findChild<QTreeView*>("lsCustom");
    ASSERT_TRUE(projects && reports);

    struct Popup {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Popup> popups = {
        {"PopupPages",
         [&] {
             ShowTab(w, tabAllLinks);
             RightClick(g, CellCentre(g, fidURL));
         }},
        {"PopupIndexing",
         [&] {
             ShowTab(w, tabIndexing);
             RightClick(g, CellCentre(g, fidURL));
         }},
        {"PopUpPR",
         [&] {
             ShowTab(w, tabPageRank);
             RightClick(g, CellCentre(g, fidURL));
         }},
        {"PopupIndexing",
         [&] {
             ShowTab(w, tabIndexing);
             QTest::mouseClick(w.findChild<QToolButton*>("btnIndexCheck"), Qt::LeftButton);
         }},
        {"PopupMenuHeader",
         [&] {
             QHeaderView* h = g->horizontalHeader();
             RightClick(h, QPoint(h->sectionViewportPosition(1) + 5, h->height() / 2));
         }},
        {"PopupMenuTabs",
         [&] {
             auto* bar = w.findChild<QTabBar*>("PageTabs");
             const QPoint at = bar->tabRect(bar->currentIndex()).center();
             QContextMenuEvent e(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
             QApplication::sendEvent(bar, &e);
         }},
        {"miDuplicates",
         [&] {
             ShowTab(w, tabAllLinks);
             QTest::mouseClick(w.findChild<QToolButton*>("btnDuplicates"), Qt::LeftButton);
         }},
        {"PopupProjects",
         [&] {
             const QModelIndex row = projects->model()->index(0, 0);
             RightClick(projects, projects->visualRect(row).center());
         }},
        {"mnuPopup",
         [&] {
             ShowTab(w, tabAllLinks);
             QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(g, fidURL));
             auto* links = w.findChild<QTableView*>("lsInLinks");
             ASSERT_NE(links, nullptr);
             RightClick(links, QPoint(10, 10));
         }},
        {"PopupMenuCustom",
         [&] {
             ChooseTreeRow(reports, test::FindRow(reports, LangText("All outgoing links")));
             auto* grid = w.findChild<QTableView*>("lsCustomReport");
             ASSERT_TRUE(
                 WaitFor([&] { return grid->isVisible() && grid->model()->rowCount() > 0 && Idle(w); }));
             RightClick(grid, grid->visualRect(grid->model()->index(0, 1)).center());
         }},
        {"",  // the log's own menu, built from its actions
         [&] {
             auto* log = w.findChild<QTableView*>("LogList");
             RightClick(log, QPoint(10, 10));
         }},
    };
    for (const char* lang : {"ru", "en"}) {
        SetLanguage(lang);
        ApplyTranslate(w);
        ASSERT_TRUE(AfterIdlePasses(w, 2));
        for (const Popup& p : popups) {
            const std::string where = std::string(lang) + " " + (*p.name ? p.name : "LogList");
            SCOPED_TRACE(where);
            const bool shown = ReadPopup(p.open, [&](QMenu* menu) {
                EXPECT_EQ(menu->objectName().toStdString(), p.name);
                ExpectAccessKeys(menu, where);
                // Submenus get theirs as they open.
                for (QAction* a : menu->actions())
                    if (QMenu* sub = a->menu(); sub && a->isVisible()) {
                        sub->popup(menu->mapToGlobal(QPoint(0, 0)));
                        EXPECT_TRUE(WaitFor([&] { return sub->isVisible(); }, 5000));
                        ExpectAccessKeys(sub, where + " > " + a->text().toStdString());
                        sub->hide();
                    }
            });
            EXPECT_TRUE(shown);
        }
    }
}

// The pointer: while a crawl runs the screen's busy pointer shows it wherever the mouse goes,
// over the rows or the projects list, and goes when the crawl ends, none left behind; when idle,
// the grid's own pointer follows the column: the hand over the "?" column, the usual pointer
// over other columns, the arrow right of the last column and the usual one again outside.
TEST_F(GridAndTreeHandlersTest, ThePointerFollowsTheColumnWhileIdleAndTheScreenShowsTheWork) {
    test::HeldAnswer held;
    ServeSite(srv_, 4, &held);
    auto& w = NewWindow();
    QApplication::setActiveWindow(&w);
    TPagesGrid* g = Grid(w);
    QWidget* rows = g->viewport();
    QLineEdit* outside = w.findChild<QLineEdit*>("fldURL");
    auto* projects = w.findChild<QTreeView*>("lsProjects");
    auto name = [](Qt::CursorShape s) -> std::string {
        switch (s) {
            case Qt::PointingHandCursor:
                return "hand";
            case Qt::ArrowCursor:
                return "arrow";
            case Qt::BusyCursor:
                return "busy";
            default:
                return "other";
        }
    };
    auto shape = [rows, &name]() -> std::string {
        return rows->testAttribute(Qt::WA_SetCursor) ? name(rows->cursor().shape()) : "unset";
    };
    auto screen = [&name]() -> std::string {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c ? name(c->shape()) : "none";
    };

    outside->setText(QString::fromStdString(srv_.siteUrl("/")));
    QTest::keyClick(outside, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return srv_.hits("/slow.html") > 0; }));
    ShowTab(w, tabContent);
    ASSERT_TRUE(WaitFor([&] { return g->Model().rowCount() >= 2; }));
    ASSERT_FALSE(Idle(w));
    QTest::mouseMove(rows, CellCentre(g, fidQuestion));
    EXPECT_EQ(shape(), "unset");
    EXPECT_EQ(screen(), "busy");
    QTest::mouseMove(projects->viewport(), projects->viewport()->rect().center());
    EXPECT_EQ(shape(), "unset");
    EXPECT_EQ(screen(), "busy");
    QTest::mouseMove(outside, outside->rect().center());
    EXPECT_EQ(screen(), "busy");
    QTest::mouseMove(rows, CellCentre(g, fidQuestion));
    EXPECT_EQ(screen(), "busy");

    const std::uint64_t settles = w.Controller().Settles();
    held.Release();
    ASSERT_TRUE(WaitFor([&] { return w.Controller().Settles() > settles; }));
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    EXPECT_EQ(screen(), "none");
    ShowTab(w, tabContent);
    struct Step {
        const char* where;
        std::function<QPoint()> at;
        const char* want;
    } steps[] = {
        {"the URL column", [&] { return CellCentre(g, fidURL); }, "unset"},
        {"the ? column", [&] { return CellCentre(g, fidQuestion); }, "hand"},
        {"the URL column again", [&] { return CellCentre(g, fidURL); }, "unset"},
    };
    for (const Step& s : steps) {
        QTest::mouseMove(rows, s.at());
        EXPECT_EQ(shape(), s.want) << s.where;
    }
    // Headings shows two columns: with the URL column made narrow by its header, the rows end
    // well before the grid's right edge.
    ShowTab(w, tabHeadings);
    QHeaderView* h = g->horizontalHeader();
    h->resizeSection(g->Model().Fields()->IndexByFieldID(fidURL), 150);
    const int end = h->sectionViewportPosition(h->logicalIndex(h->count() - 1)) +
                    h->sectionSize(h->logicalIndex(h->count() - 1));
    ASSERT_LT(end + 20, rows->width());
    QTest::mouseMove(rows, QPoint(end + 10, g->visualRect(g->Model().index(0, 0)).center().y()));
    EXPECT_EQ(shape(), "arrow");
    QTest::mouseMove(rows, CellCentre(g, fidURL));
    EXPECT_EQ(shape(), "unset");
    QTest::mouseMove(outside, outside->rect().center());
    EXPECT_EQ(shape(), "unset");
}

// A click on a count (or a caption) and Ctrl+C copy what was clicked, in every list of counts
// of the window: the statistics trees, the site structure, the page's data and the projects.
TEST_F(GridAndTreeHandlersTest, CtrlCAfterAClickCopiesTheCellClickedInEveryListOfCounts) {
    auto& w = CrawledWindow();
    TPagesGrid* g = Grid(w);
    // The page data list shows the focused page; the structure is built by its button.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(g, fidURL));
    auto* structure = w.findChild<QTreeView*>("treeStructure");
    auto* build = w.findChild<QToolButton*>("tbBuildTree");
    auto* data = w.findChild<QTabWidget*>("AdditionalDataTabs");
    data->setCurrentIndex(1);
    ASSERT_TRUE(WaitFor([&] { return build->isEnabled(); }));
    QTest::mouseClick(build, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return structure->model()->rowCount() > 0; }));
    // Which row of each: one whose count is not empty.
    auto countRow = [](QTreeView* v) {
        QModelIndex found;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < v->model()->rowCount(parent) && !found.isValid(); ++r) {
                const QModelIndex i = v->model()->index(r, 0, parent);
                if (!i.siblingAtColumn(1).data().toString().isEmpty()) found = i;
                walk(i);
            }
        };
        walk({});
        return found;
    };
    struct List {
        const char* name;
        const char* sheet;  // the tab to show it on (its tab widget's page)
    } lists[] = {
        // The page's data first: a statistics row shows other pages in the grid.
        {"lsPageData", "lsPageData"}, {"lsProjects", nullptr},          {"treeStructure", "tsStructure"},
        {"lsSEOStats", "lsSEOStats"}, {"lsCrawlStats", "lsCrawlStats"},
    };
    for (const List& l : lists) {
        SCOPED_TRACE(l.name);
        auto* v = w.findChild<QTreeView*>(l.name);
        ASSERT_NE(v, nullptr);
        if (l.sheet)
            if (QWidget* page = w.findChild<QWidget*>(l.sheet))
                if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget()))
                    tabs->setCurrentWidget(page);
        ASSERT_TRUE(WaitFor([&] { return v->isVisible(); }, 5000));
        QPersistentModelIndex row;
        ASSERT_TRUE(WaitFor([&] { return (row = countRow(v)).isValid(); }, 10000));
        for (int column : {1, 0}) {
            const QModelIndex cell = QModelIndex(row).siblingAtColumn(column);
            const QString want = CellCopyText(*v->model(), cell);
            const std::string shown = cell.data().toString().toStdString();
            v->scrollTo(cell);
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(cell).center());
            // The trees count again on the next passes (a row's choice may rebuild them).
            ASSERT_TRUE(AfterIdlePasses(w, 4));
            QApplication::clipboard()->clear();
            v->setFocus();
            QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QApplication::clipboard()->text().toStdString(), want.toStdString())
                << "column " << column << ": " << shown;
        }
    }
}

}  // namespace
}  // namespace kes
