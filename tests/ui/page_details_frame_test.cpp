#include "ui/main/page_details_frame.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/language.h"
#include "foundation/locked_object.h"
#include "model/field_ids.h"
#include "model/link_targets.h"
#include "model/links_table.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/qt_test_app.h"
#include "support/quiet_boxes.h"
#include "support/real_clicks.h"
#include "support/recording_opener.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "ui/main/cell_copy.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/pages_grid.h"
#include "ui/main/projects_panel.h"
#include "ui/main/view_filter_host.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

using test::Shot;
using test::WaitFor;

using SilentBoxes = test::QuietBoxes;

// A home page linking `pages` pages (each links home and the next), with an image, an hreflang
// alternate, a page with a canonical and a redirect.
void ServeSite(test::FixtureServer& srv, int pages) {
    std::ostringstream home;
    home << "<html><head><title>Home of the site</title><meta name=\"description\" content=\"All pages\">"
         << "<link rel=\"alternate\" hreflang=\"de\" href=\"/de/\"></head><body><img src=\"/logo.png\" "
            "alt=\"Logo\">"
         << "<a href=\"/old\">old</a> <a href=\"/canon.html\">canon</a> ";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    srv.route("/de/",
              {.body = "<html><head><title>DE</title></head><body><a href=\"/\">home</a></body></html>"});
    srv.route("/logo.png", {.contentType = "image/png", .body = std::string("\x89PNG\r\n\x1a\n", 8)});
    srv.route("/old", {.status = 301, .headers = {{"Location", "/p1.html"}}});
    srv.route("/canon.html",
              {.body = "<html><head><title>C</title><link rel=\"canonical\" href=\"/p2.html\"></head>"
                       "<body><a href=\"/\">home</a></body></html>"});
    for (int i = 1; i <= pages; ++i) {
        std::ostringstream p;
        p << "<html><head><title>Page " << i << "</title></head><body><a href=\"/p" << (i % pages) + 1
          << ".html\">next</a> <a href=\"/\" rel=\"nofollow\">home</a></body></html>";
        srv.route("/p" + std::to_string(i) + ".html", {.body = p.str()});
    }
}

class PageDetailsFrameTest : public test::MainWindowFixture {
protected:
    PageDetailsFrameTest() : MainWindowFixture(&boxes_) {}
    void AfterWindowClosed() override { SetURLOpener(nullptr); }
    TMainFormQuorvinKestrova& Crawl(const std::string& url) {
        auto& w = NewWindow();
        AppConfig().SetThreadCount(4);
        AppConfig().CheckRelNoFollow = false;  // nofollow links are kept, with their mark
        MainWindowFixture::Crawl(w, url);
        return w;
    }
    static std::int32_t PageID(const std::string& url) {
        TReadLock r(ProjectData().PageStore);
        for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i)
            // The home page is kept without its "/".
            if (const std::string u = ProjectData().PageStore.Items()[i]->GetURL();
                u == url || u + "/" == url)
                return ProjectData().PageStore.Items()[i]->ID;
        return -1;
    }
    static TFramePageInfo* Frame(TMainFormQuorvinKestrova& w) {
        return w.findChild<TFramePageInfo*>("FramePageInfo");
    }
    // The user clicks the page's row: the frame below the grid shows the focused page, and keeps
    // it when the grid's rows are refreshed after the crawl.
    static bool Pick(TMainFormQuorvinKestrova& w, std::int32_t id) {
        auto* grid = w.findChild<TPagesGrid*>("lsPages");
        return WaitFor([&] { return grid->SelectPage(id); });
    }
    static bool Loaded(TFramePageInfo* f) {
        return WaitFor([f] { return !f->IsUpdating(); });
    }
    static QString TabText(TFramePageInfo* f, const char* tab) {
        return f->Tabs()->tabText(f->Tabs()->indexOf(f->Tabs()->findChild<QWidget*>(tab)));
    }

    SilentBoxes boxes_;
};

TEST_F(PageDetailsFrameTest, ShowsLinksCanonicalRedirectsAndPagesOnDemand) {
    test::FixtureServer srv;
    ServeSite(srv, 620);
    auto& w = Crawl(srv.siteUrl("/"));
    TFramePageInfo* f = Frame(w);
    ASSERT_NE(f, nullptr);

    // The home page: linked from every page (nofollow), so its incoming list comes in pages.
    const std::string homeURL = srv.siteUrl("/");
    ASSERT_TRUE(Pick(w, PageID(homeURL)));
    ASSERT_TRUE(Loaded(f));
    TDetailsListModel* in = f->Model(TDetailsList::InLinks);
    EXPECT_EQ(in->Total(), 622);  // 620 pages, the canonical page and /de/
    // The first rows come with the page, the rest as the list asks for them.
    EXPECT_EQ(in->rowCount(), 500);
    EXPECT_EQ(TabText(f, "TabInLinks"), "Incoming links (622)");
    ASSERT_TRUE(in->canFetchMore({}));
    in->fetchMore({});
    ASSERT_TRUE(WaitFor([in] { return in->rowCount() == 622; }));
    EXPECT_FALSE(in->canFetchMore({}));
    int noFollow = 0;
    for (int r = 0; r < in->rowCount(); ++r) noFollow += in->Row(r).NoFollow;
    EXPECT_EQ(noFollow, 620);
    EXPECT_EQ(f->Model(TDetailsList::OutLinks)->Total(), 622);
    EXPECT_EQ(f->Model(TDetailsList::Images)->rowCount(), 1);
    EXPECT_EQ(f->Model(TDetailsList::Images)->Row(0).Alt, "Logo");
    ASSERT_EQ(f->Model(TDetailsList::Alternate)->rowCount(), 1);
    EXPECT_EQ(f->Model(TDetailsList::Alternate)->Row(0).Hreflang, "de");

    // The model checks run from here on (they fetch every row themselves).
    for (int i = 0; i < kDetailsListCount; ++i)
        new QAbstractItemModelTester(f->Model(static_cast<TDetailsList>(i)),
                                     QAbstractItemModelTester::FailureReportingMode::Warning, f);

    // A redirect: one hop, its destination without a code; a page with a canonical: one row.
    f->ShowPage(PageID(srv.siteUrl("/old")));
    ASSERT_TRUE(Loaded(f));
    ASSERT_EQ(f->Model(TDetailsList::Redirects)->rowCount(), 1);
    EXPECT_EQ(f->Model(TDetailsList::Redirects)->Row(0).URL, srv.siteUrl("/p1.html"));
    EXPECT_EQ(f->Model(TDetailsList::Redirects)->Row(0).Anchor, "");
    f->ShowPage(PageID(srv.siteUrl("/canon.html")));
    ASSERT_TRUE(Loaded(f));
    ASSERT_EQ(f->Model(TDetailsList::Canonical)->rowCount(), 1);
    EXPECT_EQ(f->Model(TDetailsList::Canonical)->Row(0).URL, srv.siteUrl("/p2.html"));

    // A quick move over two pages: the first page's load never shows in the second's lists.
    f->ShowPage(PageID(homeURL));
    f->ShowPage(PageID(srv.siteUrl("/p5.html")));
    // The loads run one after another on one worker and post in turn: once the second page's
    // lists are in, whatever the first page's load posted has had its turn.
    ASSERT_TRUE(Loaded(f));
    ASSERT_EQ(in->rowCount(), 2);  // the home page and p4
    for (int r = 0; r < in->rowCount(); ++r) EXPECT_EQ(in->Row(r).URL, srv.siteUrl("/p5.html"));

    // All links with one anchor text.
    f->ShowAnchor("next");
    ASSERT_TRUE(Loaded(f));
    EXPECT_EQ(in->Total(), 620);
    EXPECT_EQ(f->Model(TDetailsList::OutLinks)->rowCount(), 0);
    EXPECT_EQ(in->Row(0).Anchor, "next");

    // The grid's focus drives the frame.
    auto* grid = w.findChild<QAbstractItemView*>("lsPages");
    grid->setCurrentIndex(grid->model()->index(0, 1));
    ASSERT_TRUE(WaitFor([&] { return f->PageID() >= 0 && !f->IsUpdating(); }));
    Shot(w, "details-frame");
}

// The user clicks the home page the moment the crawl's pages have settled: its first load has
// every incoming link.
TEST_F(PageDetailsFrameTest, FirstLoadAtTheFirstSettleHasEveryLink) {
    test::FixtureServer srv;
    ServeSite(srv, 60);
    auto& w = NewWindow();
    AppConfig().SetThreadCount(4);
    AppConfig().CheckRelNoFollow = false;  // the pages' nofollow links home are kept
    // A frame of its own: the one below the grid follows the grid's focus, which no row has.
    auto* f = new TFramePageInfo(&w);
    std::int64_t loadedAt = -1;
    std::uint64_t before = 0;
    bool armed = false;
    w.Controller().AddSettledListener([&] {
        if (!armed || w.Controller().Settles() != before + 1) return;
        EXPECT_TRUE(w.Controller().PagesSettled());
        f->ShowPage(PageID(srv.siteUrl("/")));
        loadedAt = static_cast<std::int64_t>(f->Generation());
    });
    auto* fld = w.findChild<QLineEdit*>("fldURL");
    fld->setText(QString::fromStdString(srv.siteUrl("/")));
    QTest::keyClick(fld, Qt::Key_Return);
    // The crawl's end is the first settle from here.
    ASSERT_FALSE(w.Controller().PagesSettled());
    before = w.Controller().Settles();
    armed = true;
    ASSERT_TRUE(WaitFor([&] { return loadedAt >= 0 && Loaded(f); }, 120000));
    // The load begun at the settle is the one shown, read once.
    EXPECT_EQ(static_cast<std::int64_t>(f->Generation()), loadedAt);
    EXPECT_EQ(f->Model(TDetailsList::InLinks)->Total(), 62);  // 60 pages, the canonical page and /de/
    EXPECT_EQ(TabText(f, "TabInLinks"), "Incoming links (62)");
}

// Lists read while a crawl still wrote its links are read again once the pages have settled: a
// frame told of the settle at once (as the one below the grid is), a frame the notice does not
// reach when its page is picked again.
TEST_F(PageDetailsFrameTest, ListsReadBeforeTheSettleAreReadAgain) {
    test::FixtureServer srv;
    ServeSite(srv, 6);
    // The last page waits until the frames have read the home page's links without it.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    srv.handler("/p6.html", [&](const test::FixtureRequest&) {
        std::unique_lock g(m);
        cv.wait_for(g, std::chrono::seconds(60), [&] { return release; });
        test::FixtureResponse r;
        r.body = "<html><head><title>Page 6</title></head><body><a href=\"/\">home</a></body></html>";
        return r;
    });
    auto& w = NewWindow();
    AppConfig().SetThreadCount(2);
    AppConfig().CheckRelNoFollow = false;  // the pages' nofollow links home are kept
    auto* f = new TFramePageInfo(&w);
    w.Controller().AddSettledListener([f] { f->PagesSettled(); });
    auto* other = new TFramePageInfo(&w);  // not told of the settles
    auto* fld = w.findChild<QLineEdit*>("fldURL");
    fld->setText(QString::fromStdString(srv.siteUrl("/")));
    QTest::keyClick(fld, Qt::Key_Return);
    ASSERT_FALSE(w.Controller().PagesSettled());
    const std::uint64_t settles = w.Controller().Settles();
    ASSERT_TRUE(WaitFor([&] { return srv.hits("/p6.html") > 0 && PageID(srv.siteUrl("/")) >= 0; }));
    const std::int32_t home = PageID(srv.siteUrl("/"));
    f->ShowPage(home);
    other->ShowPage(home);
    ASSERT_TRUE(WaitFor([&] { return !f->IsUpdating() && !other->IsUpdating(); }));
    ASSERT_FALSE(w.Controller().PagesSettled());
    const std::int64_t early = other->Model(TDetailsList::InLinks)->Total();
    {
        std::lock_guard g(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitFor([&] { return w.Controller().Settles() > settles; }, 120000));
    // 6 pages, the canonical page and /de/ link home.
    ASSERT_TRUE(WaitFor([&] { return !f->IsUpdating() && f->Model(TDetailsList::InLinks)->Total() == 8; }))
        << f->PageID() << ": " << f->Model(TDetailsList::InLinks)->Total();
    EXPECT_FALSE(f->ReadBeforeSettle());
    // Picking the page shown again reads it again, once.
    EXPECT_LT(early, 8);
    EXPECT_TRUE(other->ReadBeforeSettle());
    other->ShowPage(home);
    ASSERT_TRUE(Loaded(other));
    EXPECT_EQ(other->Model(TDetailsList::InLinks)->Total(), 8);
    const std::uint64_t gen = other->Generation();
    other->ShowPage(home);
    EXPECT_EQ(other->Generation(), gen);
}

// The user clicks the home page's row while the crawl still runs: when the crawl has ended and the
// pages have settled, the grid's rows are taken again, and the row, the frame below the grid and
// its lists stay with that page, now with every incoming link.
TEST_F(PageDetailsFrameTest, TheClickedRowStaysThroughTheCrawlsEnd) {
    test::FixtureServer srv;
    ServeSite(srv, 6);
    // The last page waits until the home page's row has been clicked.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    srv.handler("/p6.html", [&](const test::FixtureRequest&) {
        std::unique_lock g(m);
        cv.wait_for(g, std::chrono::seconds(60), [&] { return release; });
        test::FixtureResponse r;
        r.body = "<html><head><title>Page 6</title></head><body><a href=\"/\">home</a></body></html>";
        return r;
    });
    auto& w = NewWindow();
    AppConfig().SetThreadCount(2);
    AppConfig().CheckRelNoFollow = false;  // the pages' nofollow links home are kept
    TFramePageInfo* f = Frame(w);
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    ASSERT_TRUE(f && grid);
    auto* fld = w.findChild<QLineEdit*>("fldURL");
    fld->setText(QString::fromStdString(srv.siteUrl("/")));
    QTest::keyClick(fld, Qt::Key_Return);
    ASSERT_FALSE(w.Controller().PagesSettled());
    const std::uint64_t settles = w.Controller().Settles();
    ASSERT_TRUE(WaitFor([&] { return srv.hits("/p6.html") > 0 && PageID(srv.siteUrl("/")) >= 0; }));
    const std::int32_t home = PageID(srv.siteUrl("/"));
    ASSERT_TRUE(WaitFor([&] { return grid->Model().RowOfPage(home) >= 0; }));
    const QRect cell = grid->visualRect(grid->Model().index(grid->Model().RowOfPage(home), 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_NE(grid->FocusedPage(), nullptr);
    ASSERT_EQ(grid->FocusedPage()->ID, home);
    ASSERT_TRUE(WaitFor([&] { return f->PageID() == home && !f->IsUpdating(); }));
    ASSERT_FALSE(w.Controller().PagesSettled());

    // At the settle the grid's rows are taken again (resets of its model): the focus stays on the
    // page through each, and the frame, having read its lists again at the notice, keeps them.
    int resets = 0, resetsAtSettle = -1;
    bool focusKept = true;
    std::uint64_t generationAtSettle = 0;
    QObject::connect(&grid->Model(), &QAbstractItemModel::modelReset, f, [&] {
        ++resets;
        focusKept = focusKept && grid->FocusedPage() && grid->FocusedPage()->ID == home;
    });
    w.Controller().AddSettledListener([&] {
        if (resetsAtSettle >= 0) return;
        resetsAtSettle = resets;
        generationAtSettle = f->Generation();
    });
    {
        std::lock_guard g(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitFor([&] { return w.Controller().Settles() > settles; }, 120000));
    ASSERT_TRUE(WaitFor(
        [&] { return resetsAtSettle >= 0 && resets > resetsAtSettle && !ViewFilterHost(w).Refiltering(); }));
    EXPECT_TRUE(focusKept);
    const int row = grid->Model().RowOfPage(home);
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid->currentIndex().row(), row);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(row));
    // 6 pages, the canonical page and /de/ link home.
    EXPECT_TRUE(WaitFor([&] {
        return f->PageID() == home && !f->IsUpdating() && f->Model(TDetailsList::InLinks)->rowCount() == 8;
    })) << "frame "
        << f->PageID() << ", incoming " << f->Model(TDetailsList::InLinks)->rowCount();
    EXPECT_EQ(TabText(f, "TabInLinks"), "Incoming links (8)");
    EXPECT_EQ(f->Generation(), generationAtSettle) << "the frame was emptied and read again";
}

// A list that cannot be read says so in its tab in the window's language, the database's words
// kept for its tooltip; it is not shown as a page without links. A click on the page's row
// reads it again.
TEST_F(PageDetailsFrameTest, ALoadErrorIsShownInItsTabAndAClickOnTheRowReadsAgain) {
    test::FixtureServer srv;
    ServeSite(srv, 4);
    auto& w = Crawl(srv.siteUrl("/"));
    TFramePageInfo* f = Frame(w);
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    ASSERT_TRUE(f && grid);
    ASSERT_TRUE(test::ViewSettled(w));
    // The side connection that builds the table's index has let go of it.
    (void)WaitLinkTargetIndexBuild();
    const std::string table = GetLinksTableName(w.Controller().CurrentProject()->ID);
    auto rename = [](const std::string& from, const std::string& to) {
        TBaseLock lk(GlobalBase());
        GlobalBase().ExecuteSQL("ALTER TABLE " + from + " RENAME TO " + to);
    };
    rename(table, table + "_away");
    const std::int32_t home = PageID(srv.siteUrl("/"));
    const int row = grid->Model().RowOfPage(home);
    ASSERT_GE(row, 0);
    ASSERT_NE(f->PageID(), home);  // no row has the focus after the crawl
    const QRect cell = grid->visualRect(grid->Model().index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    TDetailsListModel* in = f->Model(TDetailsList::InLinks);
    ASSERT_TRUE(WaitFor([&] { return f->PageID() == home && !f->IsUpdating(); }));
    EXPECT_EQ(in->rowCount(), 0);
    EXPECT_EQ(in->Error(), LangText("nameDetailsListError"));
    EXPECT_NE(in->ErrorDetail().toStdString().find("no such table"), std::string::npos)
        << in->ErrorDetail().toStdString();
    f->Tabs()->setCurrentIndex(0);
    Shot(*f, "details-load-error");

    rename(table + "_away", table);
    const std::uint64_t generation = f->Generation();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_GT(f->Generation(), generation);
    ASSERT_TRUE(WaitFor([&] { return !f->IsUpdating(); }));
    EXPECT_TRUE(in->Error().isEmpty()) << in->Error().toStdString();
    EXPECT_TRUE(in->ErrorDetail().isEmpty());
    EXPECT_GT(in->rowCount(), 0);
    // Read well, the page is not read again on the next click.
    const std::uint64_t read = f->Generation();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(f->Generation(), read);
}

TEST_F(PageDetailsFrameTest, FollowsTheFocusedPageThroughSorts) {
    test::FixtureServer srv;
    ServeSite(srv, 8);
    auto& w = Crawl(srv.siteUrl("/"));
    TFramePageInfo* f = Frame(w);
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    ASSERT_TRUE(f && grid);
    ASSERT_TRUE(test::ViewSettled(w));
    const int url = grid->Model().Fields()->IndexByFieldID(fidURL);
    ASSERT_GE(url, 0);
    grid->setFocus();
    grid->setCurrentIndex(grid->Model().index(1, url));
    ASSERT_TRUE(WaitFor([&] { return f->PageID() >= 0 && !f->IsUpdating(); }));
    // Each sort moves rows about; the frame shows whatever page the focused row holds.
    for (int click = 0; click < 3; ++click) {
        test::ClickHeaderSection(grid, grid->header(), url);
        ASSERT_TRUE(test::ViewSettled(w));
        ASSERT_NE(grid->FocusedPage(), nullptr);
        EXPECT_TRUE(WaitFor([&] { return f->PageID() == grid->FocusedPage()->ID && !f->IsUpdating(); }))
            << "click " << click << ": frame " << f->PageID() << ", focused " << grid->FocusedPage()->ID;
    }
    // A sort asked while a refilter is on its way lands with it.
    ViewFilterHost(w).Filters().ApplyQuickFilter(true, "/p");
    ViewFilterHost(w).RefilterPages();
    test::ClickHeaderSection(grid, grid->header(), url);
    ASSERT_TRUE(test::ViewSettled(w));
    const TURIItem* focused = grid->FocusedPage();
    EXPECT_TRUE(WaitFor([&] { return f->PageID() == (focused ? focused->ID : -1) && !f->IsUpdating(); }))
        << "frame " << f->PageID() << ", focused " << (focused ? focused->ID : -1);
}

TEST_F(PageDetailsFrameTest, WorkbookHasSixSheetsWithEveryStoredRow) {
    test::FixtureServer srv;
    ServeSite(srv, 520);
    auto& w = Crawl(srv.siteUrl("/"));
    TFramePageInfo* f = Frame(w);
    ASSERT_TRUE(Pick(w, PageID(srv.siteUrl("/"))));
    ASSERT_TRUE(Loaded(f));
    ASSERT_EQ(f->Model(TDetailsList::InLinks)->rowCount(), 500);
    QString done, error = "none";
    f->OnExported = [&](const QString& file, const QString& e) {
        done = file;
        error = e;
    };
    const std::string file = (home_.path() / "info.xlsx").string();
    f->ExportExcel(QString::fromStdString(file));
    ASSERT_TRUE(WaitFor([&] { return !done.isEmpty(); }));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    std::string out;
    FILE* p =
        ::popen(("/usr/bin/python3 " + test::TestDataDir() + "/reports/read_xlsx.py " + file).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0);
    const auto wb = nlohmann::json::parse(out);
    ASSERT_EQ(wb["sheets"].size(), 6u);
    EXPECT_EQ(wb["sheets"][0]["title"], "Incoming links (522)");
    EXPECT_EQ(wb["sheets"][1]["title"], "Outgoing links (522)");
    EXPECT_EQ(wb["sheets"][4]["title"], "Images (1)");
    const auto& in = wb["sheets"][0]["cells"];
    EXPECT_EQ(in["A1"]["v"], "URL: http://site.test");
    EXPECT_EQ(in["A3"]["v"], "Type");
    // Every stored row, not only the rows the list has read: header at 3, rows 4..525.
    EXPECT_TRUE(in.contains("B525"));
    EXPECT_FALSE(in.contains("B526"));
    EXPECT_EQ(in["F4"]["v"], "+");

    // CSV of the active tab.
    done.clear();
    const std::string csv = (home_.path() / "info.csv").string();
    f->ExportCSV(QString::fromStdString(csv));
    ASSERT_TRUE(WaitFor([&] { return !done.isEmpty(); }));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    std::ifstream in2(csv);
    int lines = 0;
    for (std::string l; std::getline(in2, l);) ++lines;
    EXPECT_GE(lines, 523);
}

// What the user does in the lists: the cell of a row, its centre, clicks on tabs and the frame's
// menu as it comes up.
QModelIndex Cell(QTableView* t, int row, int column) {
    return t->model()->index(row, column);
}
QPoint At(QTableView* t, int row, int column) {
    return t->visualRect(Cell(t, row, column)).center();
}
// A drag with the left button from one cell, through the row above the last, to the last.
void DragCells(QTableView* t, int row, int column, int lastRow, int lastColumn) {
    QTest::mousePress(t->viewport(), Qt::LeftButton, {}, At(t, row, column));
    QTest::mouseMove(t->viewport(), At(t, lastRow - 1, lastColumn));
    QTest::mouseMove(t->viewport(), At(t, lastRow, lastColumn));
    QTest::mouseRelease(t->viewport(), Qt::LeftButton, {}, At(t, lastRow, lastColumn));
}
void ClickTab(TFramePageInfo* f, const char* tab) {
    QTabBar* bar = f->Tabs()->tabBar();
    const int i = f->Tabs()->indexOf(f->Tabs()->findChild<QWidget*>(tab));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
}
// The rows of a block of cells as a copy gives them: a tab between cells, CR LF after each line.
QString Lines(QTableView* t, std::initializer_list<int> rows, int first, int last) {
    QString out;
    for (int r : rows) {
        QStringList cells;
        for (int c = first; c <= last; ++c) cells << CellCopyText(*t->model(), Cell(t, r, c));
        out += cells.join('\t') + "\r\n";
    }
    return out;
}
QString Copied(QTableView* t) {
    QApplication::clipboard()->setText("-");
    QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
}
// A double-click as the window system sends it: two presses through the window, the second a
// double-click.
void DoubleClick(QTableView* t, QPoint at) {
    QTest::mouseDClick(t->window()->windowHandle(), Qt::LeftButton, {},
                       t->viewport()->mapTo(t->window(), at));
}
// Which items of the frame's menu are enabled, as it is up; the menu is closed again.
std::string MenuStates(TFramePageInfo* f) {
    QMenu* m = f->PopupMenu();
    EXPECT_TRUE(WaitFor([m] { return m->isVisible(); }));
    std::string r;
    for (const char* item : {"mmnuCopy", "mmnuOpenWebArch", "mmnuExportExcel", "mmnuExportCSV"})
        r += m->findChild<QAction*>(item)->isEnabled() ? '1' : '0';
    m->hide();
    return r;
}

// The lists select blocks of cells as a spreadsheet does: dragged with the mouse, grown with
// Shift and the arrows, a cell taken out with Ctrl+click, kept through a right-click and the
// Menu key, let go by a plain key or a new order of the rows. Ctrl+C and the menu's Copy take the
// block, without one the current cell. The menu's items follow the rows shown and the list
// worked on.
TEST_F(PageDetailsFrameTest, ListsSelectBlocksOfCellsForCopyAndTheMenuFollowsThem) {
    test::FixtureServer srv;
    ServeSite(srv, 8);
    auto& w = Crawl(srv.siteUrl("/"));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    TFramePageInfo* f = Frame(w);
    ASSERT_TRUE(Pick(w, PageID(srv.siteUrl("/"))));
    ASSERT_TRUE(Loaded(f));
    auto* button = f->findChild<QToolButton*>("FExportBtn");
    ASSERT_NE(button, nullptr);

    // No list has had the focus: nothing to copy or to archive; the rows shown can be exported,
    // and no rows (the home page has no canonical, the snippet tab has no list) none.
    const struct {
        const char* tab;
        const char* states;  // copy, archive, Excel, CSV
    } untouched[] = {{"TabInLinks", "0011"}, {"TabCanonical", "0000"}, {"TabSnippet", "0000"}};
    for (const auto& c : untouched) {
        ClickTab(f, c.tab);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(MenuStates(f), c.states) << c.tab;
    }

    ClickTab(f, "TabOutLinks");
    auto* t = w.findChild<QTableView*>("lsOutLinks");
    ASSERT_GE(t->model()->rowCount(), 5);
    // A drag from row 0, Source, to row 2, Address.
    DragCells(t, 0, 1, 2, 2);
    EXPECT_EQ(Copied(t), Lines(t, {0, 1, 2}, 1, 2));
    // Shift and the arrows grow it by a column and a row.
    QTest::keyClick(t, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(t, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Copied(t), Lines(t, {0, 1, 2, 3}, 1, 3));
    // Ctrl+click takes a cell out: its row no longer counts.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ControlModifier, At(t, 1, 2));
    EXPECT_EQ(Copied(t), Lines(t, {0, 2, 3}, 1, 3));
    // The block is drawn selected, the cell taken out and the cells around it not.
    const QImage drawn = t->viewport()->grab().toImage();
    auto drawnSelected = [&](int row, int column) {
        const QPoint at = t->visualRect(Cell(t, row, column)).bottomLeft() + QPoint(3, -2);
        EXPECT_TRUE(drawn.rect().contains(at)) << row << "," << column;
        const QColor c = drawn.pixelColor(at);
        return c == t->palette().color(QPalette::Active, QPalette::Highlight) ||
               c == t->palette().color(QPalette::Inactive, QPalette::Highlight);
    };
    EXPECT_TRUE(drawnSelected(0, 1));
    EXPECT_TRUE(drawnSelected(3, 3));
    EXPECT_FALSE(drawnSelected(1, 2));
    EXPECT_FALSE(drawnSelected(0, 0));
    EXPECT_TRUE(drawnSelected(1, 1));

    // A right-click on a row keeps the block; the menu offers everything.
    const QPoint row3 = t->viewport()->mapTo(&w, At(t, 3, 2));
    QTest::mousePress(w.windowHandle(), Qt::RightButton, {}, row3);
    QTest::mouseRelease(w.windowHandle(), Qt::RightButton, {}, row3);
    EXPECT_EQ(MenuStates(f), "1111");
    EXPECT_EQ(Copied(t), Lines(t, {0, 2, 3}, 1, 3));
    // The Menu key too; its Copy takes the block.
    QTest::keyClick(t, Qt::Key_Menu);
    const QPoint cursor = t->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent key(QContextMenuEvent::Keyboard, cursor, t->mapToGlobal(cursor));
    QApplication::sendEvent(t, &key);
    QMenu* menu = f->PopupMenu();
    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
    QApplication::clipboard()->setText("-");
    QAction* copy = menu->findChild<QAction*>("mmnuCopy");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    EXPECT_EQ(QApplication::clipboard()->text(), Lines(t, {0, 2, 3}, 1, 3));

    // A plain key lets the block go: the current cell alone is copied, as it shows.
    QTest::keyClick(t, Qt::Key_Down);
    ASSERT_TRUE(t->currentIndex().isValid());
    EXPECT_EQ(Copied(t), CellCopyText(*t->model(), t->currentIndex()));
    // Ctrl+A takes every row, every column keeping its place (empty alt and nofollow cells too).
    QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
    std::vector<int> all(static_cast<std::size_t>(t->model()->rowCount()));
    std::iota(all.begin(), all.end(), 0);
    QString every;
    for (int r : all) every += Lines(t, {r}, 0, 5);
    EXPECT_EQ(Copied(t), every);
    EXPECT_TRUE(every.contains("\t\t\r\n"));
    // The rows in a new order: the block goes with the old one.
    QHeaderView* header = t->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(3) + 10, header->height() / 2));
    EXPECT_EQ(Copied(t), CellCopyText(*t->model(), t->currentIndex()));
    // With the focus gone out of the frame, a list on a tab no longer shown is not worked on;
    // shown again, it is, with its block.
    QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(w.findChild<QLineEdit*>("fldURL"), Qt::LeftButton);
    ClickTab(f, "TabImages");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(MenuStates(f), "0011");
    ClickTab(f, "TabOutLinks");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(MenuStates(f), "1111");
}

// Every list of the frame selects its cells alike: Ctrl+A and Ctrl+C give its rows.
TEST_F(PageDetailsFrameTest, EveryListCopiesItsCellsWhole) {
    test::FixtureServer srv;
    ServeSite(srv, 3);
    auto& w = Crawl(srv.siteUrl("/"));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    TFramePageInfo* f = Frame(w);
    const struct {
        const char* path;
        const char* tab;
        const char* list;
    } lists[] = {
        {"/", "TabInLinks", "lsInLinks"},        {"/", "TabOutLinks", "lsOutLinks"},
        {"/", "TabImages", "lsImages"},          {"/", "TabAlternate", "lsAlternate"},
        {"/old", "TabRedirects", "lsRedirects"}, {"/canon.html", "TabCanonical", "lsCanonical"},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        ASSERT_TRUE(Pick(w, PageID(srv.siteUrl(l.path))));
        ASSERT_TRUE(Loaded(f));
        ClickTab(f, l.tab);
        auto* t = w.findChild<QTableView*>(l.list);
        ASSERT_GT(t->model()->rowCount(), 0);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, At(t, 0, 0));
        QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
        QString want;
        for (int r = 0; r < t->model()->rowCount(); ++r)
            want += Lines(t, {r}, 0, t->model()->columnCount() - 1);
        EXPECT_EQ(Copied(t), want);
    }
}

// A double-click on a link's source or address opens that address in the browser; the other
// cells of the link lists and the other lists open nothing.
TEST_F(PageDetailsFrameTest, DoubleClickOnALinksAddressOpensIt) {
    test::FixtureServer srv;
    ServeSite(srv, 3);
    auto& w = Crawl(srv.siteUrl("/"));
    auto opener = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener);
    TFramePageInfo* f = Frame(w);
    ASSERT_TRUE(Pick(w, PageID(srv.siteUrl("/p2.html"))));
    ASSERT_TRUE(Loaded(f));
    const struct {
        const char* tab;
        const char* list;
        int column;
        bool opens;
    } cases[] = {
        {"TabInLinks", "lsInLinks", 1, true},    {"TabInLinks", "lsInLinks", 2, true},
        {"TabInLinks", "lsInLinks", 0, false},   {"TabInLinks", "lsInLinks", 3, false},
        {"TabOutLinks", "lsOutLinks", 1, true},  {"TabOutLinks", "lsOutLinks", 2, true},
        {"TabOutLinks", "lsOutLinks", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " column " + std::to_string(c.column));
        ClickTab(f, c.tab);
        auto* t = w.findChild<QTableView*>(c.list);
        ASSERT_TRUE(t && t->isVisible());
        ASSERT_GT(t->model()->rowCount(), 0);
        const int row = 0;
        t->scrollTo(Cell(t, row, c.column));
        const std::string cell = Cell(t, row, c.column).data().toString().toStdString();
        opener->opened.clear();
        DoubleClick(t, At(t, row, c.column));
        if (c.opens) {
            ASSERT_TRUE(cell.starts_with("http://")) << cell;
            EXPECT_EQ(opener->opened, std::vector<std::string>{cell});
        } else {
            EXPECT_TRUE(opener->opened.empty()) << opener->opened.front();
        }
    }
    // An image's address is not a link to follow.
    ASSERT_TRUE(Pick(w, PageID(srv.siteUrl("/"))));
    ASSERT_TRUE(Loaded(f));
    ClickTab(f, "TabImages");
    auto* images = w.findChild<QTableView*>("lsImages");
    ASSERT_GT(images->model()->rowCount(), 0);
    opener->opened.clear();
    DoubleClick(images, At(images, 0, 1));
    EXPECT_TRUE(opener->opened.empty());
}

// The page data list in the right-hand panel: the values have the larger part of it on the
// smallest screen and on a wide one, where a page's address shows whole.
TEST_F(PageDetailsFrameTest, PageDataValuesTakeThePanelsRoom) {
    test::FixtureServer srv;
    const std::string path = "/guides/wide-screen.html";
    srv.route("/", {.body = "<html><head><title>Home</title></head><body><a href=\"" + path +
                            "\">guide</a></body></html>"});
    srv.route(path,
              {.body = "<html><head><title>Guide</title></head><body><a href=\"/\">home</a></body></html>"});
    auto& w = Crawl(srv.siteUrl("/"));
    const QString url = QString::fromStdString(srv.siteUrl(path));
    ASSERT_TRUE(Pick(w, PageID(url.toStdString())));
    auto* list = w.findChild<QTreeView*>("lsPageData");
    ASSERT_TRUE(WaitFor([&] { return list->model()->index(0, 1).data().toString() == url; }));
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        w.resize(size);
        ASSERT_TRUE(AfterIdlePasses(w, 2));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int caption = list->header()->sectionSize(0), value = list->header()->sectionSize(1);
        EXPECT_GT(value, caption) << size.width();
        // The captions as wide as their texts need here; the values take all the rest.
        EXPECT_GE(caption, static_cast<QAbstractItemView*>(list)->sizeHintForColumn(0)) << size.width();
        EXPECT_GE(caption + value, list->viewport()->width()) << size.width();
        const int whole = list->fontMetrics().horizontalAdvance(url) + 8;
        const int cell = list->visualRect(list->model()->index(0, 1)).width();
        EXPECT_GE(cell, std::min(whole, list->viewport()->width() - caption)) << size.width();
        if (size.width() >= 1920) {
            EXPECT_GE(cell, whole) << "a wide window shows the address whole";
        }
    }
    Shot(w, "page-data-wide");
}

// Looking only: crawls the site of KESTROVA_LOOK_SITE (e.g. the CMake documentation) and saves
// screenshots of the panel with two groups and a search, and of the frame on a page with many
// links. Skipped unless both that and KESTROVA_SCREENSHOT_DIR are set.
TEST_F(PageDetailsFrameTest, ScreenshotsOfARealSite) {
    const char* site = std::getenv("KESTROVA_LOOK_SITE");
    if (!site || !*site || !std::getenv("KESTROVA_SCREENSHOT_DIR")) GTEST_SKIP();
    auto& w = Crawl(site);
    auto* panel = w.findChild<TProjectsPanel*>("ProjectsPanel");
    ASSERT_NE(panel, nullptr);
    panel->AddGroup("Documentation");
    panel->AddGroup("Clients");
    panel->Tree()->setCurrentIndex(panel->Model().IndexOfProject(w.Controller().CurrentProject()));
    panel->MoveSelectedToGroup("Documentation");
    TFramePageInfo* f = Frame(w);
    // The page with the most incoming links.
    std::int32_t busiest = -1;
    {
        TReadLock r(ProjectData().PageStore);
        int most = -1;
        for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i) {
            const TURIItem* p = ProjectData().PageStore.Items()[i];
            const auto* html = dynamic_cast<const TURIHTML*>(p);
            if (html && html->IncomingIntLinks() > most) {
                most = html->IncomingIntLinks();
                busiest = p->ID;
            }
        }
    }
    f->ShowPage(busiest);
    ASSERT_TRUE(Loaded(f));
    QTest::qWait(300);
    Shot(w, "look-panel-groups");
    panel->findChild<QLineEdit*>("edPSearch")->setText("127");
    QTest::qWait(200);
    Shot(w, "look-panel-search");
    f->Tabs()->setCurrentIndex(1);
    QTest::qWait(200);
    Shot(w, "look-details-outlinks");
    f->Tabs()->setCurrentWidget(f->Tabs()->findChild<QWidget*>("TabSnippet"));
    QTest::qWait(200);
    Shot(w, "look-details-snippet");
    f->Tabs()->setCurrentWidget(f->Tabs()->findChild<QWidget*>("TabSource"));
    ASSERT_TRUE(Loaded(f));
    QTest::qWait(200);
    Shot(w, "look-details-source");
}

// Looking only: on the site of KESTROVA_LOOK_SITE, in English and in Russian, screenshots of the
// whole screen with a block of cells in the outgoing links, the frame's menu over it, the
// structure tree ordered by its count, and the statistics panel after another page was shown.
// Skipped unless both that and KESTROVA_SCREENSHOT_DIR are set; meant for a real window.
TEST_F(PageDetailsFrameTest, LookAtBlocksMenusAndTheSortedStructure) {
    const char* site = std::getenv("KESTROVA_LOOK_SITE");
    const char* dir = std::getenv("KESTROVA_SCREENSHOT_DIR");
    if (!site || !*site || !dir) GTEST_SKIP();
    auto& w = NewWindow();
    AppConfig().SetThreadCount(8);
    AppConfig().IncludeExternal = false;  // the site's own pages only
    MainWindowFixture::Crawl(w, site, 300000, 3);
    w.showMaximized();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const QString size = QString("%1x%2").arg(w.screen()->size().width()).arg(w.screen()->size().height());
    auto shot = [&](const QString& name) {
        QTest::qWait(1000);
        const QString file = QString("%1/%2-%3.png").arg(dir, name, size);
        std::system(("xwd -root -silent | convert xwd:- " + file.toStdString()).c_str());
        // A menu's own window reads back black from the screen without a compositor: it is
        // drawn in from its own picture.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            QImage screen(file);
            QPainter p(&screen);
            p.drawPixmap(popup->geometry().topLeft(), popup->grab());
            p.end();
            screen.save(file);
        }
    };
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    TFramePageInfo* f = Frame(w);
    for (const char* lang : {"en", "ru"}) {
        SetLanguage(lang);
        ApplyTranslate(w);
        // Every page again: the crawl statistics' first row.
        auto* crawlTree = w.findChild<QTreeView*>("lsCrawlStats");
        auto* statistics = w.findChild<QTabWidget*>("pgOverview");
        QTest::mouseClick(statistics->tabBar(), Qt::LeftButton, {},
                          statistics->tabBar()->tabRect(statistics->indexOf(crawlTree)).center());
        QTest::mouseClick(crawlTree->viewport(), Qt::LeftButton, {},
                          crawlTree->visualRect(crawlTree->model()->index(0, 0)).center());
        ASSERT_TRUE(test::ViewSettled(w));
        ASSERT_TRUE(AfterIdlePasses(w, 2));
        ASSERT_TRUE(Pick(w, PageID(site)));
        ASSERT_TRUE(Loaded(f));
        ClickTab(f, "TabOutLinks");
        auto* t = w.findChild<QTableView*>("lsOutLinks");
        ASSERT_GE(t->model()->rowCount(), 6);
        DragCells(t, 1, 1, 4, 2);
        QTest::keyClick(t, Qt::Key_Right, Qt::ShiftModifier);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ControlModifier, At(t, 2, 2));
        shot(QString("details-block-") + lang);
        const QPoint row = t->viewport()->mapTo(&w, At(t, 3, 2));
        QTest::mousePress(w.windowHandle(), Qt::RightButton, {}, row);
        QTest::mouseRelease(w.windowHandle(), Qt::RightButton, {}, row);
        ASSERT_TRUE(WaitFor([f] { return f->PopupMenu()->isVisible(); }));
        shot(QString("details-menu-") + lang);
        f->PopupMenu()->hide();

        auto* data = w.findChild<QTabWidget*>("AdditionalDataTabs");
        QTest::mouseClick(data->tabBar(), Qt::LeftButton, {}, data->tabBar()->tabRect(1).center());
        QTest::mouseClick(w.findChild<QToolButton*>("tbBuildTree"), Qt::LeftButton);
        auto* tree = w.findChild<QTreeView*>("treeStructure");
        ASSERT_TRUE(WaitFor([&] { return tree->model()->rowCount(tree->model()->index(0, 0)) > 2; }, 20000));
        QHeaderView* header = tree->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
        const QModelIndex first = tree->model()->index(0, 0, tree->model()->index(0, 0));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(first).center());
        QTest::keyClick(tree, Qt::Key_Right);
        shot(QString("structure-by-pages-") + lang);

        auto* overview = w.findChild<QTabWidget*>("pgOverview");
        auto* crawl = w.findChild<QTreeView*>("lsCrawlStats");
        auto* seo = w.findChild<QTreeView*>("lsSEOStats");
        QTabBar* pages = overview->tabBar();
        QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(overview->indexOf(seo)).center());
        const QModelIndex issue = seo->model()->index(2, 0, seo->model()->index(0, 0));
        QTest::mouseClick(seo->viewport(), Qt::LeftButton, {}, seo->visualRect(issue).center());
        ASSERT_TRUE(test::ViewSettled(w));
        shot(QString("stats-seo-row-") + lang);
        QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(overview->indexOf(crawl)).center());
        shot(QString("stats-crawl-page-") + lang);
        QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(overview->indexOf(seo)).center());
        shot(QString("stats-seo-again-") + lang);
    }
    SetLanguage("en");
}

}  // namespace
}  // namespace kes
