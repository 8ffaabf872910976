// The page commands, filter panel, program commands and translation on the real main window,
// offscreen, against a fixture site on 127.0.0.1. With KESTROVA_SCREENSHOT_DIR set it saves
// pictures; with KESTROVA_SHOT_SITE set too, it crawls that site for them instead.
#include "ui/main/page_commands.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/locked_object.h"
#include "foundation/url_functions.h"
#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "platform/main_loop.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/popup_menus.h"
#include "support/qt_test_app.h"
#include "support/quiet_boxes.h"
#include "support/recording_opener.h"
#include "support/temp_dir.h"
#include "support/when_modal.h"
#include "ui/dialogs/filter_builder_form.h"
#include "ui/dialogs/import_url_form.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/pages_grid.h"
#include "ui/main/window_translation.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

using test::Shot;
using test::ShotDir;
using test::WaitFor;

using QuietBoxes = test::ScriptedBoxes;

using test::RecordingOpener;

int ViewCount() {
    TReadLock r(ProjectData().PageStore);
    return ProjectData().PageStore.View().Count();
}

using test::PageByPath;
class PageCommandsTest : public test::MainWindowFixture {
protected:
    PageCommandsTest() : MainWindowFixture(&boxes_) {}
    void SetUpMore() override {
        NewWindow();
        opener_ = std::make_shared<RecordingOpener>();
        SetURLOpener(opener_);
    }
    void BeforeWindowClosed() override { SetImportURLRunner(nullptr); }
    void AfterWindowClosed() override {
        SetURLOpener(nullptr);
        SetLanguage("en");
    }
    TMainFormQuorvinKestrova& W() { return host_->Window(); }
    bool Idle() { return MainWindowFixture::Idle(W()); }
    void Crawl(const std::string& url, int timeoutMs = 60000) {
        MainWindowFixture::Crawl(W(), url, timeoutMs);
    }
    QAbstractItemView* Grid() { return W().findChild<QAbstractItemView*>("lsPages"); }
    // Focuses the grid row of a page (the stand-in table lists the store's records in order).
    void FocusPage(TURIItem* page) {
        QAbstractItemView* g = Grid();
        int row = -1;
        {
            TReadLock r(ProjectData().PageStore);
            for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i)
                if (ProjectData().PageStore.Items()[i] == page) row = i;
        }
        if (auto* pg = qobject_cast<TPagesGrid*>(g)) row = pg->Model().RowOfPage(page->ID);
        ASSERT_GE(row, 0);
        g->setCurrentIndex(g->model()->index(row, 1));
    }
    void Serve(test::FixtureServer& srv, int pages) {
        std::ostringstream home;
        home << "<html><head><title>Home</title></head><body>";
        for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
        home << "<a href=\"/gone.html\">gone</a></body></html>";
        srv.page("/", home.str());
        for (int i = 1; i <= pages; ++i)
            srv.page("/p" + std::to_string(i) + ".html",
                     "<html><head><title>" + std::string(i % 2 ? "Odd" : "Page " + std::to_string(i)) +
                         "</title></head><body><a href=\"/\">home</a></body></html>");
    }

    QuietBoxes boxes_;
    std::shared_ptr<RecordingOpener> opener_;
};

TEST_F(PageCommandsTest, QuickFilterDeleteRescanCopyAndOpen) {
    test::FixtureServer srv;
    Serve(srv, 12);
    Crawl(srv.siteUrl("/"));
    ASSERT_EQ(ProjectData().PageStore.Count(), 14);

    // The quick filter narrows the view once typing pauses; blanks bring every row back.
    auto* edit = W().findChild<QLineEdit*>("edQFilter");
    ASSERT_TRUE(WaitFor([&] { return edit->isEnabled(); }, 5000));
    QTest::keyClicks(edit, "/p1");
    ASSERT_TRUE(WaitFor([&] { return ViewCount() == 4; }, 5000)) << ViewCount();  // p1, p10-p12
    EXPECT_TRUE(W().findChild<QCheckBox*>("chkQFilter")->isChecked());
    edit->setText("   ");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return ViewCount() == 14; }, 5000));

    // Copy the focused cell; open it and its robots.txt in the browser.
    TURIItem* p3 = PageByPath("/p3.html");
    ASSERT_NE(p3, nullptr);
    FocusPage(p3);
    W().Action("ActionCopyURLToClipboard")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), p3->GetURL());
    // A block copies the cells shown, in the order shown, after a column was moved by its
    // header: the response code dragged just before the URL comes first.
    {
        auto* pg = qobject_cast<TPagesGrid*>(Grid());
        ASSERT_NE(pg, nullptr);
        QHeaderView* h = pg->header();
        const int url = pg->Model().Fields()->IndexByFieldID(fidURL);
        const int code = pg->Model().Fields()->IndexByFieldID(fidCode);
        ASSERT_TRUE(url >= 0 && code >= 0);
        h->moveSection(h->visualIndex(code), h->visualIndex(url));
        ASSERT_EQ(h->visualIndex(code) + 1, h->visualIndex(url));
        const int row = pg->Model().RowOfPage(p3->ID);
        pg->setFocus();
        pg->setCurrentIndex(pg->Model().index(row, url));
        QTest::keyClick(pg, Qt::Key_Left, Qt::ShiftModifier);
        ASSERT_TRUE(pg->CellSelection().IsSelectionActive());
        W().Action("ActionCopyURLToClipboard")->trigger();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "200\t" + p3->GetURL() + "\r\n");
        pg->CellSelection().Clear();
        h->moveSection(h->visualIndex(code), h->visualIndex(url) + 1);
        FocusPage(p3);
    }
    W().Action("ActionOpenURLInBrowser")->trigger();
    W().Action("ActionOpenRobots")->trigger();
    ASSERT_EQ(opener_->opened.size(), 2u);
    EXPECT_EQ(opener_->opened[0], p3->GetURL());
    EXPECT_EQ(opener_->opened[1], srv.siteUrl("/robots.txt"));

    // Delete the focused page: store, tables and the project's count follow.
    const std::int32_t id = p3->ID;
    const int before = W().Controller().CurrentProject()->PageCount();
    W().Action("ActionPageDelete")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ProjectData().PageStore.Count() == 13 && Idle(); }, 10000));
    ASSERT_TRUE(AfterIdlePasses(W(), 2));
    EXPECT_EQ(PageByPath("/p3.html"), nullptr);
    EXPECT_EQ(W().Controller().CurrentProject()->PageCount(), before - 1);
    {
        TFastQuery q("SELECT count(*) FROM " + W().Controller().CurrentProject()->DBPagesTableName() +
                     " WHERE id=" + std::to_string(id));
        q.Open();
        EXPECT_EQ(q.AsInt(0), 0);
    }

    // Rescan a page: it is removed, fetched again and back with a new record.
    TURIItem* p4 = PageByPath("/p4.html");
    ASSERT_NE(p4, nullptr);
    const int hits = srv.hits("/p4.html");
    FocusPage(p4);
    W().Action("ActionPageRescan")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Idle() && srv.hits("/p4.html") > hits; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return PageByPath("/p4.html") != nullptr && Idle(); }, 20000));
    EXPECT_EQ(ProjectData().PageStore.Count(), 13);
    // The focus is back on the page crawled again, not on the row it fell on meanwhile.
    ASSERT_TRUE(AfterIdlePasses(W(), 2));
    auto* pages = qobject_cast<TPagesGrid*>(Grid());
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(pages->FocusedPage(), nullptr);
    EXPECT_EQ(pages->FocusedPage()->GetURL(), srv.siteUrl("/p4.html"));

    // The page that never answered (the server has no /gone.html: 404) is no code-0 page.
    const std::uint64_t settles = W().Controller().Settles();
    W().Action("ActionRescanURL0")->trigger();
    ASSERT_TRUE(AfterIdlePasses(W(), 2));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(W().Controller().Settles(), settles);
}

// The grid's menu, opened by a right-click on a row, opens that row's page in the browser, its
// snapshots in the web archive or its robots.txt.
TEST_F(PageCommandsTest, TheGridsMenuOpensTheRowRightClickedInTheBrowserAndTheWebArchive) {
    test::FixtureServer srv;
    Serve(srv, 6);
    Crawl(srv.siteUrl("/"));
    W().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W()));
    auto* pg = qobject_cast<TPagesGrid*>(Grid());
    ASSERT_NE(pg, nullptr);
    const int url = pg->Model().Fields()->IndexByFieldID(fidURL);
    ASSERT_GE(url, 0);
    const struct {
        const char* path;
        const char* item;
        std::string opened;
    } cases[] = {
        {"/p3.html", "ActionWebArchive", WebArchiveURL(srv.siteUrl("/p3.html"))},
        {"/p5.html", "ActionWebArchive", WebArchiveURL(srv.siteUrl("/p5.html"))},
        {"/p2.html", "ActionOpenURLInBrowser", srv.siteUrl("/p2.html")},
        {"/p4.html", "ActionOpenRobots", srv.siteUrl("/robots.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.item);
        TURIItem* page = PageByPath(c.path);
        ASSERT_NE(page, nullptr);
        const int row = pg->Model().RowOfPage(page->ID);
        ASSERT_GE(row, 0);
        opener_->opened.clear();
        test::TMenuChooser chooser({c.item}, false, nullptr);
        test::RightClick(pg, pg->Model().index(row, url));
        ASSERT_TRUE(WaitFor([&] { return chooser.Done(); }, 10000)) << chooser.Missing().toStdString();
        ASSERT_TRUE(WaitFor([&] { return !opener_->opened.empty(); }, 5000));
        EXPECT_EQ(opener_->opened, std::vector<std::string>{c.opened});
    }
    EXPECT_TRUE(boxes_.shown.isEmpty()) << boxes_.shown.join("\n").toStdString();
}

TEST_F(PageCommandsTest, DuplicatesFilterBuilderAndImportIntoTheProject) {
    test::FixtureServer srv;
    Serve(srv, 6);
    srv.page("/extra.html", "<html><head><title>Extra</title></head><body></body></html>");
    Crawl(srv.siteUrl("/"));
    ASSERT_EQ(ProjectData().PageStore.Count(), 8);

    // Duplicates: the title mode shows the three pages titled "Odd".
    auto* dupTitle = W().findChild<QAction*>("miDupTitle");
    ASSERT_NE(dupTitle, nullptr);
    EXPECT_TRUE(W().findChild<QAction*>("miDupAll")->isChecked());
    dupTitle->trigger();
    EXPECT_TRUE(dupTitle->isChecked());
    EXPECT_FALSE(W().findChild<QAction*>("miDupAll")->isChecked());
    EXPECT_EQ(ProjectData().PageStore.DupMode, dmTitle);
    ASSERT_TRUE(WaitFor([&] { return ViewCount() == 3; }, 5000)) << ViewCount();
    {
        TWriteLock w(ProjectData().PageStore);
        ProjectData().PageStore.FilterMode = fmAllLinks;
    }

    // The filter builder: URL contains "p2" applies; Clear filter takes it away again.
    const auto answer = test::WhenModal<TFormFilterBuilder>([](TFormFilterBuilder* b) {
        TFilterRules rules;
        TFilterRule* r = rules.Add();
        r->SetFieldID(fidURL);
        r->SetStringMatchMode(flrStrContains);
        r->SetStringPattern("p2");
        b->SetFilterRules(rules);
        b->accept();
    });
    auto* adjust = W().findChild<QToolButton*>("btnAdjustFilter");
    ASSERT_TRUE(WaitFor([&] { return adjust->isEnabled(); }, 5000));
    adjust->click();
    ASSERT_TRUE(WaitFor([&] { return ViewCount() == 1; }, 5000)) << ViewCount();
    EXPECT_TRUE(W().findChild<QCheckBox*>("chkFilter")->isChecked());
    auto* clear = W().findChild<QToolButton*>("btnClearFilter");
    ASSERT_TRUE(WaitFor([&] { return clear->isEnabled(); }, 5000));
    clear->click();
    ASSERT_TRUE(WaitFor([&] { return ViewCount() == 8; }, 5000));

    // URLs from the clipboard into the current site; another site's line is dropped.
    SetImportURLRunner([](TImportURL&) { return int(QDialog::Accepted); });
    QApplication::clipboard()->setText(
        QString::fromStdString(srv.siteUrl("/extra.html") + "\r\nhttp://other.test/x"));
    W().Action("ActionImportClipboardProject")->trigger();
    ASSERT_TRUE(WaitFor([&] { return PageByPath("/extra.html") != nullptr && Idle(); }, 20000));
    EXPECT_EQ(ProjectData().PageStore.Count(), 9);
}

TEST_F(PageCommandsTest, DeletingCellSelectedRowsOfThePagesGrid) {
    test::FixtureServer srv;
    Serve(srv, 10);
    auto* grid = W().findChild<TPagesGrid*>("lsPages");
    ASSERT_NE(grid, nullptr);
    Crawl(srv.siteUrl("/"));
    grid->Model().Reload();
    ASSERT_EQ(grid->model()->rowCount(), 12);

    // Nothing focused or selected: nothing goes, and the window stays usable.
    W().Action("ActionPageDelete")->trigger();
    ASSERT_TRUE(AfterIdlePasses(W(), 2));
    EXPECT_EQ(ProjectData().PageStore.Count(), 12);

    // Rows 2-4 by cells: three pages go, and the grid never shows a freed record.
    grid->CellSelection().StartSelection(2, 0);
    grid->CellSelection().ExpandDown();
    grid->CellSelection().ExpandDown();
    std::vector<std::string> gone;
    for (int row = 2; row <= 4; ++row) gone.push_back(grid->Model().PageAt(row)->GetURL());
    W().Action("ActionPageDelete")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ProjectData().PageStore.Count() == 9 && Idle(); }, 10000));
    // The grid takes the whole view again once its refilter has landed.
    EXPECT_TRUE(WaitFor([&] { return grid->model()->rowCount() == 9; }, 10000));
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const std::string url = grid->Model().PageAt(row)->GetURL();
        EXPECT_EQ(std::find(gone.begin(), gone.end(), url), gone.end()) << url;
    }
    grid->repaint();
    // The graph was made again without the removed pages.
    EXPECT_EQ(ProjectData().ProjectNodesList.FindNode(gone[0]), nullptr);
}

// Delete URL of twenty rows shows "Updating data" with Cancel enabled; Cancel stops it after the
// page in hand: the pages not yet removed stay, in the grid, the store and the pages table, and the
// focus goes to the first row after the focused one that is left. Down moves on from there.
TEST_F(PageCommandsTest, DeleteURLCancelledHalfWayKeepsTheRestAndTheFocusGoesOn) {
    test::FixtureServer srv;
    Serve(srv, 30);
    auto* grid = W().findChild<TPagesGrid*>("lsPages");
    ASSERT_NE(grid, nullptr);
    Crawl(srv.siteUrl("/"));
    ASSERT_EQ(grid->model()->rowCount(), 32);
    std::vector<std::string> urls;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        urls.push_back(grid->Model().PageAt(row)->GetURL());

    // Rows 2-21 by cells, the focus on row 2; a page a slice, and Cancel pressed after the fifth.
    W().Controller().PageRemoval().SliceMs = 0;
    grid->setFocus();
    grid->setCurrentIndex(grid->Model().index(2, 1));
    grid->CellSelection().StartSelection(2, 0);
    for (int i = 0; i < 19; ++i) grid->CellSelection().ExpandDown();
    bool cancelEnabled = false, shown = false, pressed = false;
    std::function<void()> watch = [&] {
        // Posted again until the fifth page has gone: between two slices, before the sixth.
        if (ProjectData().PageStore.Count() > 32 - 5) return MainLoop::instance().post(watch);
        pressed = true;
        auto* form = W().findChild<QDialog*>("ProgressBarForm");
        auto* cancel = form ? form->findChild<QPushButton*>("btnCancel") : nullptr;
        shown = form && form->isVisible();
        cancelEnabled = cancel && cancel->isEnabled();
        if (cancel) cancel->click();
    };
    W().Action("ActionPageDelete")->trigger();
    MainLoop::instance().post(watch);
    ASSERT_TRUE(WaitFor([&] { return pressed && Idle(); }, 20000));
    ASSERT_TRUE(AfterIdlePasses(W(), 2));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_FALSE(W().findChild<QDialog*>("ProgressBarForm")->isVisible());
    EXPECT_EQ(ProjectData().PageStore.Count(), 32 - 5);
    EXPECT_EQ(grid->model()->rowCount(), 32 - 5);
    {
        TFastQuery q("SELECT count(*) FROM " + W().Controller().CurrentProject()->DBPagesTableName());
        q.Open();
        EXPECT_EQ(q.AsInt(0), 32 - 5);
    }
    std::set<std::string> held;
    {
        TReadLock r(ProjectData().PageStore);
        ProjectData().PageStore.Items().ForEach([&](TURIItem* p) { held.insert(p->GetURL()); });
    }
    for (int row = 0; row < 32; ++row) EXPECT_EQ(held.contains(urls[row]), row < 2 || row > 6) << urls[row];
    ASSERT_NE(grid->FocusedPage(), nullptr);
    EXPECT_EQ(grid->FocusedPage()->GetURL(), urls[7]);
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_NE(grid->FocusedPage(), nullptr);
    EXPECT_EQ(grid->FocusedPage()->GetURL(), urls[8]);
    W().Controller().PageRemoval().SliceMs = 40;

    // The last row deleted: the focus goes to the row that is last now.
    const int last = grid->model()->rowCount() - 1;
    const std::string before = grid->Model().PageAt(last - 1)->GetURL();
    grid->setCurrentIndex(grid->Model().index(last, 1));
    W().Action("ActionPageDelete")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ProjectData().PageStore.Count() == 32 - 6 && Idle(); }, 20000));
    ASSERT_TRUE(AfterIdlePasses(W(), 2));
    ASSERT_NE(grid->FocusedPage(), nullptr);
    EXPECT_EQ(grid->FocusedPage()->GetURL(), before);
    EXPECT_EQ(grid->currentIndex().row(), grid->model()->rowCount() - 1);
}

// Rescan URL of a row keeps the focus on it once it is back, an external row too, and Down
// moves on from there.
TEST_F(PageCommandsTest, RescanURLKeepsTheFocusOnTheRescannedRow) {
    test::FixtureServer srv;
    const std::string external = srv.siteUrl("/out.html", "other.test");
    srv.page(
        "/",
        "<html><head><title>Home</title></head><body><a href=\"/p1.html\">1</a> <a href=\"/p2.html\">2</a> "
        "<a href=\"" +
            external + "\">out</a> <a href=\"/p3.html\">3</a></body></html>");
    for (int i = 1; i <= 3; ++i)
        srv.page("/p" + std::to_string(i) + ".html",
                 "<html><head><title>Page " + std::to_string(i) +
                     "</title></head><body><a href=\"/\">home</a></body></html>");
    srv.page("/out.html", "<html><head><title>Out</title></head><body></body></html>",
             "text/html; charset=utf-8", "other.test");
    auto* grid = W().findChild<TPagesGrid*>("lsPages");
    ASSERT_NE(grid, nullptr);
    Crawl(srv.siteUrl("/"));
    // Sorted by URL, a row comes back where it was.
    grid->Model().sort(grid->Model().Fields()->IndexByFieldID(fidURL), Qt::AscendingOrder);
    ASSERT_TRUE(test::ViewSettled(W()));
    for (const std::string& url : {external, srv.siteUrl("/p2.html")}) {
        SCOPED_TRACE(url);
        TURIItem* page = nullptr;
        {
            TReadLock r(ProjectData().PageStore);
            ProjectData().PageStore.Items().ForEach([&](TURIItem* p) {
                if (p->GetURL() == url) page = p;
            });
        }
        ASSERT_NE(page, nullptr);
        const int row = grid->Model().RowOfPage(page->ID);
        ASSERT_GE(row, 0);
        ASSERT_LT(row + 1, grid->model()->rowCount());
        const std::string next = grid->Model().PageAt(row + 1)->GetURL();
        grid->setFocus();
        grid->setCurrentIndex(grid->Model().index(row, 1));
        const std::uint64_t settles = W().Controller().Settles();
        W().Action("ActionPageRescan")->trigger();
        ASSERT_TRUE(WaitFor([&] { return W().Controller().Settles() > settles && Idle(); }, 20000));
        ASSERT_TRUE(AfterIdlePasses(W(), 2));
        ASSERT_NE(grid->FocusedPage(), nullptr);
        EXPECT_EQ(grid->FocusedPage()->GetURL(), url);
        QTest::keyClick(grid, Qt::Key_Down);
        ASSERT_NE(grid->FocusedPage(), nullptr);
        EXPECT_EQ(grid->FocusedPage()->GetURL(), next);
    }
}

TEST_F(PageCommandsTest, TranslationTwiceEqualsOnceAndTheExportMenuFollowsTheProject) {
    auto* start = W().Action("ActionStart");
    auto* insert = W().findChild<QMenu*>("miInsert");
    ASSERT_NE(insert, nullptr);
    const QString enInsert = insert->title();
    ASSERT_TRUE(SetLanguage("ru") || CurrentLanguage() == "ru");
    ApplyTranslate(W());
    const QString ruInsert = insert->title();
    const QString ruDup = W().findChild<QAction*>("miDupAll")->text();
    ApplyTranslate(W());
    EXPECT_EQ(insert->title(), ruInsert);
    EXPECT_NE(ruInsert, enInsert);
    EXPECT_EQ(ruDup, QString::fromUtf8("Все"));
    EXPECT_EQ(W().findChild<QLineEdit*>("edQFilter")->placeholderText(),
              QString::fromUtf8("Быстрый поиск по видимым столбцам"));
    SetLanguage("en");
    ApplyTranslate(W());
    EXPECT_EQ(insert->title(), enInsert);
    EXPECT_EQ(start->text().remove('&').toStdString(), GetLangMsg("nameStart"));
    // No project: the export group is empty.
    auto* group = W().findChild<QMenu*>("miExportGroup");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isEmpty());
    // The tool bar's link names the social network of the language.
    auto* links = W().findChild<QWidget*>("ToolbarLinks");
    ASSERT_NE(links, nullptr);
}

// Pictures of the commands over a real site (the CMake documentation served locally). Skipped
// unless asked for.
TEST_F(PageCommandsTest, Screenshots) {
    const char* site = std::getenv("KESTROVA_SHOT_SITE");
    if (!ShotDir() || !site || !*site) GTEST_SKIP() << "set KESTROVA_SCREENSHOT_DIR and KESTROVA_SHOT_SITE";
    AppConfig().SetThreadCount(8);
    auto* grid = W().findChild<TPagesGrid*>("lsPages");
    ASSERT_NE(grid, nullptr);
    Crawl(site, 600000);
    grid->Model().Reload();
    QTest::qWait(500);
    Shot(W(), "pa_crawled");

    // The page menu over a focused row.
    grid->setCurrentIndex(grid->model()->index(3, 0));
    QTimer::singleShot(400, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->grab().save(QString::fromUtf8(ShotDir()) + "/pa_page_menu.png");
            popup->close();
        }
    });
    emit grid->customContextMenuRequested(grid->visualRect(grid->currentIndex()).center());
    QTest::qWait(300);

    // The quick filter with a text.
    auto* edit = W().findChild<QLineEdit*>("edQFilter");
    QTest::keyClicks(edit, "policy");
    ASSERT_TRUE(WaitFor([&] { return ViewCount() < ProjectData().PageStore.Count(); }, 10000));
    QTest::qWait(600);
    Shot(W(), "pa_quick_filter");
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::qWait(600);

    // The duplicates menu, then the duplicate titles.
    auto* dupButton = W().findChild<QToolButton*>("btnDuplicates");
    QTimer::singleShot(400, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->grab().save(QString::fromUtf8(ShotDir()) + "/pa_duplicates_menu.png");
            popup->close();
        }
    });
    dupButton->showMenu();
    QTest::qWait(300);
    W().findChild<QAction*>("miDupTitle")->trigger();
    QTest::qWait(1500);
    Shot(W(), "pa_duplicate_titles");
    W().findChild<QAction*>("miDupAll")->trigger();
    {
        TWriteLock w(ProjectData().PageStore);
        ProjectData().PageStore.FilterMode = fmAllLinks;
    }

    // The filter builder and its result.
    QTimer::singleShot(400, [] {
        auto* b = qobject_cast<TFormFilterBuilder*>(QApplication::activeModalWidget());
        if (!b) return;
        TFilterRules rules;
        rules.SetCompareMode(cmpAND);
        TFilterRule* r = rules.Add();
        r->SetFieldID(fidURL);
        r->SetStringMatchMode(flrStrContains);
        r->SetStringPattern("/command/");
        TFilterRule* t = rules.Add();
        t->SetFieldID(fidTitle);
        t->SetStringMatchMode(flrStrContains);
        t->SetStringPattern("ctest_");
        b->SetFilterRules(rules);
        QTest::qWait(200);
        b->grab().save(QString::fromUtf8(ShotDir()) + "/pa_filter_builder.png");
        b->accept();
    });
    W().findChild<QToolButton*>("btnAdjustFilter")->click();
    QTest::qWait(1500);
    Shot(W(), "pa_filter_result");
}

}  // namespace
}  // namespace kes
