// The custom report grid on a crawled site: the page details frame sits below it as below the
// pages grid, the focused cell (a click or a key) picks what the frame shows, and a double-click
// opens the address a cell shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/locked_object.h"
#include "foundation/url_functions.h"
#include "model/hashed_url.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/real_clicks.h"
#include "support/recording_opener.h"
#include "support/tree_rows.h"
#include "ui/control/custom_report_tree.h"
#include "ui/control/page_actions.h"
#include "ui/main/grid_link.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/pages_grid.h"
#include "ui/main/service_windows.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/tree_choice.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

using test::WaitFor;

// Pages that link to each other, to themselves, to a broken page, through a redirect chain and
// to another host, with an image: every report has rows.
void ServeSite(test::FixtureServer& srv) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body id=\"top\"><a href=\"/a.html\">about us</a> "
         << "<a href=\"/b.html\">about us</a> <a href=\"/missing.html\">gone</a> <a href=\"/r1\">moved</a> "
         << "<a href=\"" << srv.url("/out.html") << "\">outside</a> <a href=\"#top\">top</a> "
         << "<img src=\"/logo.png\" alt=\"logo\"></body></html>";
    srv.route("/", {.body = home.str()});
    srv.route("/a.html",
              {.body = "<html><head><title>A</title></head><body><a href=\"/\">home</a> "
                       "<a href=\"/a.html\">this page</a> <a href=\"/b.html\">about us</a></body></html>"});
    srv.route("/b.html", {.body = "<html><head><title>B</title></head><body><a href=\"/\">home</a> "
                                  "<a href=\"/b.html\" rel=\"nofollow\">here</a> <a href=\"" +
                                  srv.url("/out.html") + "\">outside</a></body></html>"});
    srv.route("/missing.html", {.status = 404, .body = "gone"});
    srv.redirect("/r1", "/r2", 301);
    srv.redirect("/r2", "/b.html", 301);
    srv.route("/out.html", {.body = "<html><head><title>Out</title></head><body>out</body></html>"});
    srv.route("/logo.png", {.contentType = "image/png", .body = std::string("\x89PNG\r\n\x1a\n", 8)});
}

class CustomReportGridTest : public test::MainWindowFixture {
protected:
    CustomReportGridTest() : MainWindowFixture(&boxes_) {}
    void BeforeWindowClosed() override { SetServiceWindowShower({}); }
    void AfterWindowClosed() override { SetURLOpener(nullptr); }

    TMainFormQuorvinKestrova& CrawledWindow() {
        ServeSite(srv_);
        auto& w = NewWindow();
        // After the window: the program's start sets the desktop's opener.
        opener_ = std::make_shared<test::RecordingOpener>();
        SetURLOpener(opener_);
        Crawl(w, srv_.siteUrl("/"));
        reports_ = w.findChild<TStatsTreeView*>("lsCustom");
        grid_ = w.findChild<QTableView*>("lsCustomReport");
        frame_ = w.findChild<TFramePageInfo*>("FramePageInfo");
        return w;
    }
    // Chooses a report in the list, as a click does, and waits for its rows.
    bool Choose(TMainFormQuorvinKestrova& w, const QString& caption, TCustomReportMode mode) {
        ChooseTreeRow(reports_, test::FindRow(reports_, caption));
        return WaitFor([&] {
            return w.Controller().CustomReport().Mode == mode &&
                   w.Controller().CustomReportBuild().Current() && Idle(w) && grid_->isVisible();
        });
    }
    void Click(const QModelIndex& cell) {
        grid_->scrollTo(cell);
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, grid_->visualRect(cell).center());
    }
    // What the frame should show for a report cell: the row's domain or anchor, the page at the
    // address the cell shows, or nothing.
    static TPageSnapshot Wanted(TCustomReportMode mode, const QModelIndex& cell) {
        TPageSnapshot s;
        const std::string text = cell.data().toString().toStdString();
        if (mode == cstTopExternalDomains) {
            s.Mode = TInfoMode::ExtDomain;
            s.ExtDomain = cell.siblingAtColumn(1).data().toString().toStdString();
        } else if (mode == cstTopAnchors) {
            s.Mode = TInfoMode::Anchor;
            s.Anchor = cell.siblingAtColumn(1).data().toString().toStdString();
        } else if (IsBrowserURL(text)) {
            const TURIItem* page = ProjectData().PageStore.FindInItemsLocked(
                THashedURL::CompressURL(text.substr(0, text.find('#'))));
            if (page) {
                s.Mode = TInfoMode::Page;
                s.ID = page->ID;
            }
        }
        return s;
    }
    ::testing::AssertionResult Shows(const TPageSnapshot& want) {
        const TPageSnapshot& got = frame_->Shown();
        if (got.Mode == want.Mode && got.ID == want.ID && got.Anchor == want.Anchor &&
            got.ExtDomain == want.ExtDomain)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "shows mode " << static_cast<int>(got.Mode) << " page " << got.ID << " \"" << got.Anchor
               << got.ExtDomain << "\", not mode " << static_cast<int>(want.Mode) << " page " << want.ID
               << " \"" << want.Anchor << want.ExtDomain << "\"";
    }

    test::YesBoxes boxes_;
    std::shared_ptr<test::RecordingOpener> opener_;
    test::FixtureServer srv_;
    TStatsTreeView* reports_ = nullptr;
    QTableView* grid_ = nullptr;
    TFramePageInfo* frame_ = nullptr;
};

TEST_F(CustomReportGridTest, EveryReportsCellsDriveTheDetailsAndOpenTheirAddresses) {
    auto& w = CrawledWindow();
    const QStringList addressColumns = {LangText("URL"), LangText("Source"), LangText("nameDestination"),
                                        LangText("nameLinkTo")};
    const TCustomReportTree tree([](const std::string& key) { return LangText(key).toStdString(); });
    int reports = 0;
    for (int row = 0; row < tree.RowCount(); ++row) {
        const TCustomReportMode mode = tree.ModeOf(row);
        if (CustomReportAction(mode) != TCustomReportAction::Build) continue;
        SCOPED_TRACE(tree.Caption(row));
        ASSERT_TRUE(Choose(w, ToQt(tree.Caption(row)), mode));
        // The frame sits below the report's rows, as below the pages grid.
        EXPECT_EQ(frame_->parentWidget(), grid_->parentWidget()->parentWidget());
        EXPECT_TRUE(frame_->isVisible());
        const QAbstractItemModel* m = grid_->model();
        if (m->rowCount() == 0) continue;
        ++reports;
        for (int r = 0; r < std::min(2, m->rowCount()); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                const QString header = m->headerData(c, Qt::Horizontal).toString();
                SCOPED_TRACE(header.toStdString() + " row " + std::to_string(r));
                const QModelIndex cell = m->index(r, c);
                Click(cell);
                EXPECT_TRUE(Shows(Wanted(mode, cell)));
                // A double-click opens the address the cell shows, a domain as https.
                opener_->opened.clear();
                test::DoubleClick(grid_->viewport(), grid_->visualRect(cell).center());
                std::vector<std::string> opens;
                if (addressColumns.contains(header)) opens = {cell.data().toString().toStdString()};
                if (header == LangText("nameDomain"))
                    opens = {"https://" + cell.data().toString().toStdString()};
                EXPECT_EQ(opener_->opened, opens);
            }
        // The keys move the focus and the details with it: down a row, then along it.
        Click(m->index(0, 1));
        if (m->rowCount() > 1) {
            QTest::keyClick(grid_, Qt::Key_Down);
            EXPECT_EQ(grid_->currentIndex(), m->index(1, 1));
            EXPECT_TRUE(Shows(Wanted(mode, m->index(1, 1)))) << "after Down";
        }
        QTest::keyClick(grid_, Qt::Key_Right);
        EXPECT_EQ(grid_->currentIndex().column(), 2);
        EXPECT_TRUE(Shows(Wanted(mode, grid_->currentIndex()))) << "after Right";
        // A domain's or an anchor's row lists the links that count in it, in the incoming list:
        // every row, the anchors of links back to their own page ("top", "this page") among them.
        if (mode == cstTopExternalDomains || mode == cstTopAnchors)
            for (int r = 0; r < m->rowCount(); ++r) {
                SCOPED_TRACE(m->index(r, 1).data().toString().toStdString());
                Click(m->index(r, 1));
                ASSERT_TRUE(WaitFor([&] { return !frame_->IsUpdating(); }));
                const TDetailsListModel* links = frame_->Model(TDetailsList::InLinks);
                EXPECT_EQ(links->Total(), m->index(r, 2).data().toString().toLongLong());
                EXPECT_EQ(links->rowCount(), links->Total());
                EXPECT_EQ(frame_->Tabs()->currentWidget()->objectName(), "TabInLinks");
            }
    }
    // Every report but the 5xx answers and the time-outs has rows.
    EXPECT_EQ(reports, 10);
}

// The self links' NoFollow column shows the tick on a nofollow link and nothing on another, as
// the pages grid marks its yes-or-no columns; a copy of the cell says "+".
TEST_F(CustomReportGridTest, TheSelfLinksNoFollowColumnShowsTheTick) {
    auto& w = CrawledWindow();
    auto* overview = w.findChild<QTabWidget*>("pgOverview");
    const int sheet = overview->indexOf(reports_);
    QTest::mouseClick(overview->tabBar(), Qt::LeftButton, {}, overview->tabBar()->tabRect(sheet).center());
    const QModelIndex row = test::FindRow(reports_, LangText("namePageSelfLink"));
    ASSERT_TRUE(row.isValid());
    reports_->scrollTo(row);
    QTest::mouseClick(reports_->viewport(), Qt::LeftButton, {}, reports_->visualRect(row).center());
    ASSERT_TRUE(WaitFor([&] {
        return w.Controller().CustomReport().Mode == cstSelfLinks &&
               w.Controller().CustomReportBuild().Current() && Idle(w) && grid_->isVisible();
    }));
    const QAbstractItemModel* m = grid_->model();
    int noFollow = -1, anchor = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString caption = m->headerData(c, Qt::Horizontal).toString();
        if (caption == LangText("NoFollow")) noFollow = c;
        if (caption == LangText("nameAnchor")) anchor = c;
    }
    ASSERT_GE(noFollow, 0);
    ASSERT_GE(anchor, 0);
    ASSERT_EQ(m->rowCount(), 3);  // "top", "this page" and the nofollow "here"
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex cell = m->index(r, noFollow);
        const bool nofollow = m->index(r, anchor).data().toString() == "here";
        SCOPED_TRACE(m->index(r, anchor).data().toString().toStdString());
        EXPECT_TRUE(cell.data().toString().isEmpty());
        EXPECT_EQ(cell.data(Qt::DecorationRole).value<QIcon>().isNull(), !nofollow);
        Click(cell);
        QTest::keyClick(grid_, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), nofollow ? "+" : "");
    }
    test::Shot(w, "self-links-nofollow");
}

// A double-click on the top domains' or top anchors' row in the list of reports opens its chart;
// on another report's row it opens none.
TEST_F(CustomReportGridTest, ADoubleClickOnATopReportOpensItsChart) {
    auto& w = CrawledWindow();
    std::vector<QString> shown;
    SetServiceWindowShower([&](QDialog& d) {
        shown.push_back(d.objectName());
        d.close();
        return int(QDialog::Rejected);
    });
    auto* overview = w.findChild<QTabWidget*>("pgOverview");
    const int sheet = overview->indexOf(reports_);
    QTest::mouseClick(overview->tabBar(), Qt::LeftButton, {}, overview->tabBar()->tabRect(sheet).center());
    const struct {
        const char* report;
        TCustomReportMode mode;
        const char* chart;  // the chart window's name, empty for none
    } cases[] = {
        {"nameTopAnchors", cstTopAnchors, "TKWDensityForm"},
        {"nameTopExtDomains", cstTopExternalDomains, "TTopExtDomainsForm"},
        {"namePageSelfLink", cstSelfLinks, ""},
        {"nameTopAnchors", cstTopAnchors, "TKWDensityForm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        shown.clear();
        const QModelIndex row = test::FindRow(reports_, LangText(c.report));
        ASSERT_TRUE(row.isValid());
        reports_->scrollTo(row);
        // The first click builds the report, its progress keeping the window from input; the
        // double-click comes once it is done.
        QTest::mouseClick(reports_->viewport(), Qt::LeftButton, {}, reports_->visualRect(row).center());
        ASSERT_TRUE(WaitFor([&] {
            return w.Controller().CustomReport().Mode == c.mode &&
                   w.Controller().CustomReportBuild().Current() && Idle(w) &&
                   !QApplication::activeModalWidget();
        }));
        shown.clear();
        QTest::mouseDClick(
            reports_->window()->windowHandle(), Qt::LeftButton, {},
            reports_->viewport()->mapTo(reports_->window(), reports_->visualRect(row).center()));
        if (*c.chart) {
            EXPECT_TRUE(WaitFor([&] {
                return !shown.empty() && Idle(w) && !QApplication::activeModalWidget();
            })) << shown.size();
            EXPECT_EQ(shown, std::vector<QString>{c.chart});
        } else {
            EXPECT_TRUE(WaitFor([&] { return Idle(w) && !QApplication::activeModalWidget(); }));
            EXPECT_TRUE(shown.empty());
        }
    }
}

// One frame for both grids: it moves below the rows on show with the height it had, and shows
// what that grid's focus stands for; the redirect chains show the page at the hop's address,
// and a double-click on a page opens it through the same opener.
TEST_F(CustomReportGridTest, TheDetailsFollowTheGridOnShow) {
    auto& w = CrawledWindow();
    auto* pages = w.findChild<TPagesGrid*>("lsPages");
    ASSERT_TRUE(Choose(w, LangText("nameCstAllOutcoming"), cstAllOutcomingLinks));
    Click(grid_->model()->index(0, 3));
    const TPageSnapshot report = Wanted(cstAllOutcomingLinks, grid_->model()->index(0, 3));
    ASSERT_EQ(report.Mode, TInfoMode::Page);
    ASSERT_TRUE(Shows(report));
    auto* below = qobject_cast<QSplitter*>(frame_->parentWidget());
    ASSERT_NE(below, nullptr);
    below->setSizes({300, 200});
    const int height = frame_->height();

    // The pages tab: the frame is below its grid, showing its focused page.
    ShowResultTab(w, tabAllLinks);
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(frame_->parentWidget(), pages->parentWidget());
    EXPECT_NEAR(frame_->height(), height, 2);
    const QModelIndex second = pages->model()->index(1, 1);
    QTest::mouseClick(pages->viewport(), Qt::LeftButton, {}, pages->visualRect(second).center());
    ASSERT_NE(pages->FocusedPage(), nullptr);
    EXPECT_EQ(frame_->PageID(), pages->FocusedPage()->ID);
    opener_->opened.clear();
    test::DoubleClick(pages->viewport(), pages->visualRect(second).center());
    EXPECT_EQ(opener_->opened, std::vector<std::string>{pages->FocusedPage()->GetURL()});

    // Back on the report: its focused cell again, whatever the pages grid did meanwhile.
    ShowResultTab(w, tabCustomFilters);
    EXPECT_EQ(frame_->parentWidget(), grid_->parentWidget()->parentWidget());
    EXPECT_TRUE(Shows(report));

    // The redirect chains: a hop's row shows the page at its address.
    auto* seo = w.findChild<TStatsTreeView*>("lsSEOStats");
    ChooseTreeRow(seo, test::FindRow(seo, LangText("nameRedirChain")));
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(frame_->parentWidget(), pages->parentWidget());
    ASSERT_GT(pages->model()->rowCount(), 0);
    int urlColumn = -1;
    for (int c = 0; c < pages->model()->columnCount(); ++c)
        if (pages->model()->headerData(c, Qt::Horizontal).toString() == LangText("URL")) urlColumn = c;
    ASSERT_GE(urlColumn, 0);
    int shown = 0;
    for (int r = 0; r < pages->model()->rowCount(); ++r) {
        const QModelIndex hop = pages->model()->index(r, urlColumn);
        SCOPED_TRACE(hop.data().toString().toStdString());
        QTest::mouseClick(pages->viewport(), Qt::LeftButton, {}, pages->visualRect(hop).center());
        // A hop the crawl kept no page of shows nothing.
        const TPageSnapshot page = Wanted(cstAllOutcomingLinks, hop);
        EXPECT_TRUE(Shows(page));
        shown += page.Mode == TInfoMode::Page;
    }
    EXPECT_GT(shown, 0);
}

}  // namespace
}  // namespace kes
