// The main window as a user drives it after a crawl of a fixture site on 127.0.0.1: every tab
// reached by key or click shows its own page, a statistics row filters the grid only when
// clicked and until the tab changes, the keys answer after a progress form, the menus keep
// their access keys in both languages, and each tab keeps its own sort.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <sstream>

#include "foundation/language.h"
#include "model/field_ids.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/quiet_boxes.h"
#include "support/real_clicks.h"
#include "support/test_paths.h"
#include "support/tree_rows.h"
#include "ui/control/menu_mnemonics.h"
#include "ui/control/result_tabs.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_translation.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

using test::FindRow;

using test::WaitFor;

using test::QuietBoxes;

// A home page linking `pages` pages and one image; page i carries image i with alt text
// "alt <letter>" running backwards, so sorting the images by alt reverses them.
void ServeSite(test::FixtureServer& srv, int pages) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= pages; ++i) {
        std::ostringstream p;
        p << "<html><head><title>Page " << i << "</title></head><body><h1>Page " << i << "</h1>"
          << "<img src=\"/i" << i << ".png\" alt=\"alt " << static_cast<char>('z' - i) << "\">"
          << "<a href=\"/\">home</a></body></html>";
        srv.route("/p" + std::to_string(i) + ".html", {.body = p.str()});
        srv.route("/i" + std::to_string(i) + ".png", {.contentType = "image/png", .body = "\x89PNG"});
    }
}

class WindowKeysAndTabsTest : public test::MainWindowFixture {
protected:
    WindowKeysAndTabsTest() : MainWindowFixture(&boxes_) {}
    void AfterWindowClosed() override { SetLanguage("en"); }

    TMainFormQuorvinKestrova& CrawledWindow(int pages = 4) {
        ServeSite(srv_, pages);
        auto& w = NewWindow();
        Crawl(w, srv_.siteUrl("/"), 60000, 3);
        EXPECT_TRUE(test::ViewSettled(w));
        QApplication::setActiveWindow(&w);
        return w;
    }
    static QTabBar* Bar(TMainFormQuorvinKestrova& w) { return w.findChild<QTabBar*>("PageTabs"); }
    static TPagesGrid* Grid(TMainFormQuorvinKestrova& w) { return w.findChild<TPagesGrid*>("lsPages"); }
    static int IndexOfTab(QTabBar* bar, int id) {
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabData(i).toInt() == id) return i;
        return -1;
    }
    // The inner page a tab shows.
    static QString PageOf(int id) {
        return id == tabDashboard       ? "tsDashboard"
               : id == tabAnalytics     ? "tsAnalytics"
               : id == tabCustomFilters ? "tsCustomReport"
                                        : "tsPages";
    }
    // Empty when the tab row, the page on show and the pages' visibility agree; else what is
    // wrong.
    static std::string Disagreement(TMainFormQuorvinKestrova& w) {
        QTabBar* bar = Bar(w);
        auto* pages = w.findChild<QTabWidget*>("pcResults");
        const int id = bar->tabData(bar->currentIndex()).toInt();
        std::string r;
        if (w.ResultTabs().ActiveTab() != id)
            r += " active tab " + std::to_string(w.ResultTabs().ActiveTab());
        if (pages->currentWidget()->objectName() != PageOf(id))
            r += " page " + pages->currentWidget()->objectName().toStdString();
        for (int i = 0; i < pages->count(); ++i) {
            QWidget* p = pages->widget(i);
            if (p->isVisible() != (p->objectName() == PageOf(id)))
                r += " " + p->objectName().toStdString() + (p->isVisible() ? " shown" : " hidden");
        }
        // The filter bar belongs to the grid pages only.
        auto* filter = w.findChild<QWidget*>("pnlFilter");
        if (filter->isVisible() && !pages->currentWidget()->isAncestorOf(filter))
            r += " filter bar over the page";
        return r.empty() ? r : "on " + bar->tabText(bar->currentIndex()).toStdString() + ":" + r;
    }
    static void Key(Qt::Key key, Qt::KeyboardModifiers mods) {
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QTest::keyClick(to, key, mods);
    }
    // Puts the focus into the page on show, as a user's click there does: the grid by a click,
    // another page's view or text (not a button, which would act) as a click gives it.
    static void ClickIntoPage(TMainFormQuorvinKestrova& w) {
        auto* pages = w.findChild<QTabWidget*>("pcResults");
        QWidget* page = pages->currentWidget();
        if (page->isAncestorOf(Grid(w))) {
            QTest::mouseClick(Grid(w)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            ASSERT_EQ(QApplication::focusWidget(), Grid(w));
            return;
        }
        for (QAbstractScrollArea* c : page->findChildren<QAbstractScrollArea*>())
            if (c->isVisible() && (c->focusPolicy() & Qt::ClickFocus)) {
                c->setFocus(Qt::MouseFocusReason);
                ASSERT_TRUE(page->isAncestorOf(QApplication::focusWidget()))
                    << page->objectName().toStdString();
                return;
            }
        FAIL() << "nothing to click into on " << page->objectName().toStdString();
    }
    static void ClickTab(QTabBar* bar, int index) {
        bar->ensurePolished();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    static void ClickRow(QTreeView* v, const QModelIndex& i) {
        v->scrollTo(i);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(i).center());
    }

    QuietBoxes boxes_;
    test::FixtureServer srv_;
};

// From every tab, with the focus in its page: Ctrl+PgDown, Ctrl+PgUp, Ctrl+Shift+Tab (as X11
// delivers it) and Ctrl+Tab each show the next or previous tab's own page; then every tab
// clicked from every other in both directions.
TEST_F(WindowKeysAndTabsTest, EveryTabShowsItsPageHoweverItIsReached) {
    auto& w = CrawledWindow();
    QTabBar* bar = Bar(w);
    const int n = bar->count();
    ASSERT_EQ(n, 24);
    for (int i = 0; i < n; ++i) {
        ClickTab(bar, i);
        ASSERT_EQ(bar->currentIndex(), i);
        ASSERT_EQ(Disagreement(w), "");
        ClickIntoPage(w);
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            int to;
        } steps[] = {
            {Qt::Key_PageDown, Qt::ControlModifier, (i + 1) % n},
            {Qt::Key_PageUp, Qt::ControlModifier, i},
            {Qt::Key_PageUp, Qt::ControlModifier, (i + n - 1) % n},
            {Qt::Key_Tab, Qt::ControlModifier, i},
            {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, (i + n - 1) % n},
            {Qt::Key_PageDown, Qt::ControlModifier, i},
        };
        for (const auto& s : steps) {
            Key(s.key, s.mods);
            EXPECT_EQ(bar->currentIndex(), s.to)
                << "from " << bar->tabText(i).toStdString() << " key "
                << QKeySequence(QKeyCombination(s.mods, s.key)).toString().toStdString();
            EXPECT_EQ(Disagreement(w), "");
            // The keys keep answering from the page shown.
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->window(), &w);
        }
        ASSERT_TRUE(test::ViewSettled(w));
    }
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            ClickTab(bar, j);
            EXPECT_EQ(Disagreement(w), "");
            ClickTab(bar, i);
            EXPECT_EQ(Disagreement(w), "");
        }
    ASSERT_TRUE(test::ViewSettled(w));
    ClickTab(bar, 0);
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(Grid(w)->model()->rowCount(), 9);
}

// A statistics row filters the grid when clicked and stays marked while it does, with the
// grid saying so; a tab change drops both, and so does another page of the statistics panel
// (the grid keeping its pages). Focus coming back to the tree after a menu, or a
// language switch, picks no row and keeps the tab.
TEST_F(WindowKeysAndTabsTest, OnlyAClickPicksAStatisticsRowAndATabChangeDropsIt) {
    auto& w = CrawledWindow();
    QTabBar* bar = Bar(w);
    TPagesGrid* grid = Grid(w);
    auto* overview = w.findChild<QTabWidget*>("pgOverview");
    auto* crawl = w.findChild<QTreeView*>("lsCrawlStats");
    auto* seo = w.findChild<QTreeView*>("lsSEOStats");
    auto* note = w.findChild<QLabel*>("lblTreeFilter");
    ASSERT_TRUE(overview && crawl && seo && note);
    const int all = grid->model()->rowCount();
    ASSERT_EQ(all, 9);

    // The internal images: their four rows on the Internal tab.
    overview->setCurrentWidget(crawl);
    const QModelIndex internal = FindRow(crawl, "Internal");
    ASSERT_TRUE(internal.isValid());
    const QModelIndex images = FindRow(crawl, "Images", internal);
    ASSERT_TRUE(images.isValid());
    ClickRow(crawl, images);
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(bar->tabData(bar->currentIndex()).toInt(), tabInternal);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_TRUE(crawl->selectionModel()->isSelected(images));
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains("Images")) << note->text().toStdString();
    test::Shot(w, "tree-row-filters-the-grid");

    // Another tab: the grid shows its own pages and nothing says otherwise.
    ClickTab(bar, IndexOfTab(bar, tabAllLinks));
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(grid->model()->rowCount(), all);
    EXPECT_FALSE(crawl->selectionModel()->hasSelection());
    EXPECT_FALSE(note->isVisible());

    // The tree takes the focus back (a menu closed over it): no row is picked.
    ClickTab(bar, IndexOfTab(bar, tabInternal));
    ASSERT_TRUE(test::ViewSettled(w));
    const int internalRows = grid->model()->rowCount();
    for (QTreeView* tree : {crawl, seo}) {
        overview->setCurrentWidget(tree);
        tree->clearFocus();
        QMenu* menu = w.menuBar()->actions().first()->menu();
        menu->popup(w.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }, 5000));
        menu->close();
        tree->setFocus(Qt::PopupFocusReason);
        // Had the focus picked a row, its view would be chosen by now.
        ASSERT_TRUE(AfterIdlePasses(w, 2));
        ASSERT_TRUE(test::ViewSettled(w));
        EXPECT_EQ(bar->tabData(bar->currentIndex()).toInt(), tabInternal) << tree->objectName().toStdString();
        EXPECT_EQ(grid->model()->rowCount(), internalRows) << tree->objectName().toStdString();
        EXPECT_FALSE(tree->selectionModel()->hasSelection()) << tree->objectName().toStdString();
        EXPECT_FALSE(note->isVisible());
    }

    // Another page of the statistics panel: only the tree on show keeps a marked row, the report
    // list among them; the grid keeps the pages it shows.
    QTabBar* statistics = overview->tabBar();
    auto* custom = w.findChild<QTreeView*>("lsCustom");
    ASSERT_NE(custom, nullptr);
    auto showPage = [&](QWidget* page) { ClickTab(statistics, overview->indexOf(page)); };
    showPage(crawl);
    ClickRow(crawl, images);
    ASSERT_TRUE(test::ViewSettled(w));
    ASSERT_TRUE(note->isVisible());
    showPage(seo);
    EXPECT_FALSE(crawl->selectionModel()->hasSelection());
    EXPECT_FALSE(crawl->currentIndex().isValid());
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(grid->model()->rowCount(), 4);
    const QModelIndex issue = seo->model()->index(0, 0, seo->model()->index(0, 0));
    ASSERT_TRUE(issue.isValid());
    ClickRow(seo, issue);
    ASSERT_TRUE(test::ViewSettled(w));
    ASSERT_TRUE(seo->selectionModel()->hasSelection());
    showPage(custom);
    EXPECT_FALSE(seo->selectionModel()->hasSelection());
    ClickRow(custom, FindRow(custom, "All outgoing links"));
    ASSERT_TRUE(WaitFor([&] { return w.ResultTabs().ActiveTab() == tabCustomFilters && Idle(w); }, 30000));
    ASSERT_TRUE(custom->selectionModel()->hasSelection());
    showPage(crawl);
    EXPECT_FALSE(custom->selectionModel()->hasSelection());
    EXPECT_FALSE(custom->currentIndex().isValid());
    EXPECT_EQ(w.ResultTabs().ActiveTab(), tabCustomFilters);  // the report stays on show

    // A language switch keeps the tab, the rows and the marked row, now named in Russian.
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    overview->setCurrentWidget(crawl);
    ClickRow(crawl, images);
    ASSERT_TRUE(test::ViewSettled(w));
    ASSERT_EQ(grid->model()->rowCount(), 4);
    SetLanguage("ru");
    ApplyTranslate(w);
    crawl->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(bar->tabData(bar->currentIndex()).toInt(), tabInternal);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_TRUE(crawl->selectionModel()->isSelected(images));
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith(QString::fromUtf8("Показано"))) << note->text().toStdString();
    test::Shot(w, "tree-row-filters-the-grid-ru");
}

// After Delete URL's progress form the window is active again with the grid focused, and the
// keys move the grid's row and step the tabs.
TEST_F(WindowKeysAndTabsTest, KeysAnswerAgainAfterAProgressForm) {
    auto& w = CrawledWindow();
    TPagesGrid* grid = Grid(w);
    QTabBar* bar = Bar(w);
    const auto name = [](const QObject* o) {
        return o ? o->objectName().toStdString() : std::string("none");
    };
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(3, 1));
    ASSERT_EQ(QApplication::focusWidget(), grid) << name(QApplication::focusWidget());
    const int before = grid->model()->rowCount();
    w.Action("ActionPageDelete")->trigger();
    auto* form = w.findChild<QWidget*>("ProgressBarForm");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !form->isVisible() && Idle(w); }));
    // The form's own activation may still be on its way from the window system when it has
    // gone: what the window passes on after it counts.
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(grid->model()->rowCount(), before - 1);
    EXPECT_EQ(QApplication::activeWindow(), &w) << name(QApplication::activeWindow());
    EXPECT_EQ(QApplication::focusWidget(), grid) << name(QApplication::focusWidget());
    // On X11 the window manager can activate the form after it has gone, and the window system
    // then goes on sending the keys to it: they still reach the grid and the window's shortcuts.
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    EXPECT_EQ(QApplication::activeWindow(), &w) << name(QApplication::activeWindow());
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(form->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    const int tab = bar->currentIndex();
    ASSERT_LT(tab + 1, bar->count());
    QTest::keyClick(form->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(bar->currentIndex(), tab + 1);
}

// Each tab-stepping key is bound once, counting the forms the same key press takes on X11
// (Ctrl+Shift+Tab comes as Ctrl+Shift+Backtab, which Qt also looks up as Ctrl+Backtab and
// Ctrl+Shift+Tab); two bindings of one press leave it to neither.
TEST_F(WindowKeysAndTabsTest, EachTabKeyIsBoundOnce) {
    auto& w = NewWindow();
    QWidget* results = w.findChild<QWidget*>("pnlResults");
    ASSERT_NE(results, nullptr);
    std::vector<QKeySequence> bound;
    for (QShortcut* s : results->findChildren<QShortcut*>()) bound.push_back(s->key());
    const std::vector<std::vector<const char*>> presses = {
        {"Ctrl+Tab"},
        {"Ctrl+PgDown"},
        {"Ctrl+PgUp"},
        {"Ctrl+Shift+Backtab", "Ctrl+Backtab", "Ctrl+Shift+Tab"},
    };
    for (const auto& forms : presses) {
        int bindings = 0;
        for (const char* f : forms)
            for (const QKeySequence& k : bound) bindings += k == QKeySequence(QString::fromLatin1(f));
        EXPECT_EQ(bindings, 1) << forms.front();
    }
}

// With a project open, in English and in Russian: the Export menu keeps its access key, and
// no menu underlines two keys that look alike (a Cyrillic "С" beside a Latin "C").
TEST_F(WindowKeysAndTabsTest, MenusKeepDistinctAccessKeysInBothLanguages) {
    auto& w = CrawledWindow();
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    for (const char* lang : {"ru", "en"}) {
        SetLanguage(lang);
        ApplyTranslate(w);
        // A project opened again rebuilds the export menu.
        w.ProjectsChanged();
        w.CurrentProjectChanged();
        ASSERT_TRUE(AfterIdlePasses(w, 2));
        QMenu* exportMenu = w.Menu("miExportGroup");
        ASSERT_NE(exportMenu, nullptr);
        EXPECT_NE(MnemonicOf(exportMenu->title().toStdU32String()), 0u)
            << lang << " " << exportMenu->title().toStdString();
        std::function<void(const QString&, const QList<QAction*>&)> check =
            [&](const QString& where, const QList<QAction*>& items) {
                std::vector<std::pair<char32_t, QString>> keys;
                for (QAction* a : items) {
                    if (a->isSeparator() || !a->isVisible() || a->text().isEmpty()) continue;
                    const char32_t k = MnemonicOf(a->text().toStdU32String());
                    for (const auto& [other, text] : keys)
                        EXPECT_FALSE(k != 0 && MnemonicsLookAlike(k, other))
                            << lang << " " << where.toStdString() << ": " << text.toStdString() << " / "
                            << a->text().toStdString();
                    keys.emplace_back(k, a->text());
                    if (QMenu* sub = a->menu()) {
                        // Menus filled as they open get their keys when shown.
                        sub->popup(QPoint(0, 0));
                        EXPECT_TRUE(WaitFor([&] { return sub->isVisible(); }, 5000));
                        sub->hide();
                        check(where + " > " + a->text(), sub->actions());
                    }
                }
            };
        check("menu bar", w.menuBar()->actions());
    }
}

// Sorting Images by alt text leaves All links in its own (arrival) order with no mark; each
// tab comes back in its own order with its mark, also after a restart.
TEST_F(WindowKeysAndTabsTest, EachTabKeepsItsOwnSortWithItsMark) {
    auto& w = CrawledWindow();
    QTabBar* bar = Bar(w);
    TPagesGrid* grid = Grid(w);
    QHeaderView* h = grid->header();
    // The start page as the grid writes it (no slash after the host).
    QString start = QString::fromStdString(srv_.siteUrl("/"));
    if (start.endsWith('/')) start.chop(1);
    auto firstURL = [&](TPagesGrid* g) {
        const int url = g->Model().Fields()->IndexByFieldID(fidURL);
        return g->model()->data(g->model()->index(0, url)).toString();
    };
    auto show = [&](QTabBar* b, TMainFormQuorvinKestrova& win, int id) {
        ClickTab(b, IndexOfTab(b, id));
        ASSERT_TRUE(test::ViewSettled(win));
    };

    show(bar, w, tabImages);
    const int alt = grid->Model().Fields()->IndexByFieldID(fidImgAlt);
    ASSERT_GE(alt, 0);
    test::ClickHeaderSection(grid, h, alt);
    ASSERT_TRUE(test::ViewSettled(w));
    ASSERT_TRUE(h->isSortIndicatorShown());
    EXPECT_EQ(h->sortIndicatorSection(), alt);
    // Alt texts run backwards: the last image comes first.
    EXPECT_TRUE(firstURL(grid).endsWith("/i4.png")) << firstURL(grid).toStdString();

    show(bar, w, tabAllLinks);
    EXPECT_EQ(firstURL(grid), start);
    EXPECT_FALSE(h->isSortIndicatorShown());
    const int url = grid->Model().Fields()->IndexByFieldID(fidURL);
    ASSERT_GE(url, 0);
    test::ClickHeaderSection(grid, h, url);
    ASSERT_TRUE(test::ViewSettled(w));
    test::ClickHeaderSection(grid, h, url);
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(h->sortIndicatorSection(), url);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(firstURL(grid).endsWith("/p4.html")) << firstURL(grid).toStdString();

    show(bar, w, tabImages);
    EXPECT_TRUE(h->isSortIndicatorShown());
    EXPECT_EQ(h->sortIndicatorSection(), alt);
    EXPECT_TRUE(firstURL(grid).endsWith("/i4.png")) << firstURL(grid).toStdString();
    // A tab never sorted: arrival order, no mark.
    show(bar, w, tabInternal);
    EXPECT_EQ(firstURL(grid), start);
    EXPECT_FALSE(h->isSortIndicatorShown());
    show(bar, w, tabAllLinks);

    ASSERT_TRUE(w.close());
    auto& w2 = NewWindow();
    QApplication::setActiveWindow(&w2);
    QTabBar* bar2 = Bar(w2);
    TPagesGrid* grid2 = Grid(w2);
    ASSERT_TRUE(WaitFor([&] { return w2.Controller().CurrentProject() && Idle(w2); }));
    ASSERT_TRUE(test::ViewSettled(w2));
    ASSERT_TRUE(WaitFor([&] { return grid2->model()->rowCount() == 9; }, 10000));
    ASSERT_TRUE(test::ViewSettled(w2));
    EXPECT_TRUE(grid2->header()->isSortIndicatorShown());
    EXPECT_EQ(grid2->header()->sortIndicatorSection(), url);
    EXPECT_EQ(grid2->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(firstURL(grid2).endsWith("/p4.html")) << firstURL(grid2).toStdString();
    show(bar2, w2, tabImages);
    EXPECT_TRUE(grid2->header()->isSortIndicatorShown());
    EXPECT_EQ(grid2->header()->sortIndicatorSection(), alt);
    EXPECT_TRUE(firstURL(grid2).endsWith("/i4.png")) << firstURL(grid2).toStdString();
}

}  // namespace
}  // namespace kes
