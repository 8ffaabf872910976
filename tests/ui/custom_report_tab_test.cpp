// The custom report tab on crawled sites, driven by the user's clicks: the two page reports show
// their pages there in their own columns and order and come back when the tab does, and the
// report shown before another project is opened comes back for that project.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/locked_object.h"
#include "model/fs_rules.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "support/fixture_server.h"
#include "support/language_scope.h"
#include "support/main_window_fixture.h"
#include "support/recording_opener.h"
#include "support/tree_rows.h"
#include "ui/control/result_tabs.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

using test::WaitFor;

// Pages linked from fewer and fewer pages (p1 from the home page only, p4 from four pages), and
// two pages with more than a hundred external links each: both page reports have rows in an
// order of their own. The routes answer on any host: each host is a project of its own.
void ServeSite(test::FixtureServer& srv) {
    std::string home = "<html><head><title>Home</title></head><body>";
    for (const char* p : {"/p1.html", "/p2.html", "/p3.html", "/p4.html", "/many1.html", "/many2.html"})
        home += std::string("<a href=\"") + p + "\">" + p + "</a> ";
    srv.route("/", {.body = home + "</body></html>"});
    const std::vector<std::string> pages = {"/p1.html", "/p2.html", "/p3.html", "/p4.html"};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string body =
            "<html><head><title>P" + std::to_string(i + 1) + "</title></head><body><a href=\"/\">home</a>";
        for (std::size_t j = i + 1; j < pages.size(); ++j) body += " <a href=\"" + pages[j] + "\">next</a>";
        srv.route(pages[i], {.body = body + "</body></html>"});
    }
    auto many = [&](const std::string& path, int links, const std::string& next) {
        std::ostringstream b;
        b << "<html><head><title>Many</title></head><body><a href=\"/\">home</a>" << next;
        for (int i = 0; i < links; ++i)
            b << " <a href=\"" << srv.url("/e" + std::to_string(i) + ".html") << "\">e</a>";
        srv.route(path, {.body = b.str() + "</body></html>"});
    };
    many("/many1.html", 120, " <a href=\"/many2.html\">more</a>");
    many("/many2.html", 150, "");
}

// Whether a widget of this name was shown while it lived.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(const char* name) : name_(name) { qApp->installEventFilter(this); }
    ~ShowWatch() override { qApp->removeEventFilter(this); }
    bool shown = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->objectName() == name_) shown = true;
        return false;
    }

private:
    QString name_;
};

class CustomReportTabTest : public test::MainWindowFixture {
protected:
    CustomReportTabTest() : MainWindowFixture(&boxes_) {}
    void AfterWindowClosed() override { SetURLOpener(nullptr); }

    TMainFormQuorvinKestrova& CrawledWindow(const std::string& host = "site.test") {
        ServeSite(srv_);
        auto& w = NewWindow();
        Crawl(w, srv_.siteUrl("/", host));
        EXPECT_TRUE(test::ViewSettled(w));
        return w;
    }
    static TStatsTreeView* Reports(TMainFormQuorvinKestrova& w) {
        return w.findChild<TStatsTreeView*>("lsCustom");
    }
    static TPagesGrid* Pages(TMainFormQuorvinKestrova& w) { return w.findChild<TPagesGrid*>("lsPages"); }
    static QTableView* ReportGrid(TMainFormQuorvinKestrova& w) {
        return w.findChild<QTableView*>("lsCustomReport");
    }
    // A click on the report list's sheet, then on the row whose caption starts with caption.
    static void ClickReport(TMainFormQuorvinKestrova& w, const QString& caption) {
        auto* overview = w.findChild<QTabWidget*>("pgOverview");
        TStatsTreeView* tree = Reports(w);
        const int sheet = overview->indexOf(tree);
        QTest::mouseClick(overview->tabBar(), Qt::LeftButton, {},
                          overview->tabBar()->tabRect(sheet).center());
        ASSERT_EQ(overview->currentWidget(), tree);
        const QModelIndex row = test::FindRow(tree, caption);
        ASSERT_TRUE(row.isValid()) << caption.toStdString();
        tree->expand(row.parent());
        tree->scrollTo(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
    }
    // A click on the result tab of this ID, the tab row scrolled by its arrows to show it first.
    static void ClickTab(TMainFormQuorvinKestrova& w, int id) {
        auto* bar = w.findChild<QTabBar*>("PageTabs");
        bar->ensurePolished();
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabData(i).toInt() != id) continue;
            for (int step = 0; step < bar->count(); ++step) {
                const QRect at = bar->tabRect(i);
                // In sight: left of the arrows.
                int end = bar->width();
                for (QToolButton* b : bar->findChildren<QToolButton*>())
                    if (b->isVisible()) end = std::min(end, b->x());
                if (at.left() >= 0 && at.right() < end) break;
                const Qt::ArrowType towards = at.left() < 0 ? Qt::LeftArrow : Qt::RightArrow;
                QToolButton* arrow = nullptr;
                for (QToolButton* b : bar->findChildren<QToolButton*>())
                    if (b->isVisible() && b->isEnabled() && b->arrowType() == towards) arrow = b;
                ASSERT_NE(arrow, nullptr) << "tab " << id << " out of sight";
                QTest::mouseClick(arrow, Qt::LeftButton);
            }
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            ASSERT_EQ(w.ResultTabs().ActiveTab(), id);
            ASSERT_TRUE(test::ViewSettled(w));
            return;
        }
        FAIL() << "no tab " << id;
    }
    // A click on the pages grid's header over the column with this caption.
    static void ClickHeader(QTableView* grid, const QString& caption) {
        QHeaderView* h = grid->horizontalHeader();
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == caption) {
                const QPoint at(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2);
                QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
                return;
            }
        FAIL() << "no column " << caption.toStdString();
    }
    static QStringList Captions(QAbstractItemView* grid) {
        QStringList c;
        for (int i = 0; i < grid->model()->columnCount(); ++i)
            c << grid->model()->headerData(i, Qt::Horizontal).toString();
        return c;
    }
    static std::vector<std::string> Column(QAbstractItemView* grid, int column) {
        std::vector<std::string> texts;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            texts.push_back(grid->model()->index(r, column).data().toString().toStdString());
        return texts;
    }
    // The loaded pages a page report keeps.
    static int PagesMatching(const TFSRule& rule) {
        int n = 0;
        TReadLock r(ProjectData().PageStore);
        ProjectData().PageStore.Items().ForEach([&](TURIItem* p) { n += rule.Match(*p) ? 1 : 0; });
        return n;
    }
    // The pages grid shows a page report on its tab: the report's columns and pages.
    static ::testing::AssertionResult ShowsPageReport(TMainFormQuorvinKestrova& w, TCustomReportMode mode,
                                                      const TFSRule& rule) {
        if (w.ResultTabs().ActiveTab() != tabCustomFilters)
            return ::testing::AssertionFailure() << "another tab";
        if (w.Controller().CustomReport().Mode != mode)
            return ::testing::AssertionFailure() << "another report";
        if (!Pages(w)->isVisible()) return ::testing::AssertionFailure() << "the pages grid is hidden";
        const QString count = LangText(mode == cstLotsOfOutLinks ? "ExternalLinks" : "IncomingLinks");
        const QStringList want = {LangText("№"), LangText("URL"), count, LangText("Title")};
        if (Captions(Pages(w)) != want)
            return ::testing::AssertionFailure() << Captions(Pages(w)).join(", ").toStdString();
        if (Pages(w)->model()->rowCount() != PagesMatching(rule))
            return ::testing::AssertionFailure()
                   << Pages(w)->model()->rowCount() << " rows, not " << PagesMatching(rule);
        auto* caption = w.findChild<QLabel*>("lblPageReport");
        if (!caption->isVisible()) return ::testing::AssertionFailure() << "no caption names the report";
        return ::testing::AssertionSuccess();
    }

    test::YesBoxes boxes_;
    test::FixtureServer srv_;
};

// Chosen in the list, each page report shows its pages on the report's tab in its columns, in
// its own order with the mark on its count; the tab shown again shows them again in the order
// the user gave it; the quick filter narrows them; and a built report chosen there shows its
// own grid at once.
TEST_F(CustomReportTabTest, PageReportsShowOnTheReportTabInTheirOwnOrder) {
    auto& w = CrawledWindow();
    TPagesGrid* grid = Pages(w);
    QHeaderView* header = grid->horizontalHeader();
    // On the smallest screen the window is made for, the count stays in sight beside the URLs.
    w.resize(1024, 768);
    ASSERT_TRUE(test::WaitFor([&] { return w.width() == 1024; }));
    const TFSLotsOfOutLinks lots;
    const TFSCustomLackOfInLinks lack(5);
    const struct {
        const char* key;
        TCustomReportMode mode;
        const TFSRule& rule;
        Qt::SortOrder order;
        const char* first;  // the page the order puts first
    } cases[] = {
        {"nameLotsOfOutlinks", cstLotsOfOutLinks, lots, Qt::DescendingOrder, "/many2.html"},
        {"nameLackOfInlinks", cstLackOfInLinks, lack, Qt::AscendingOrder, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ClickReport(w, LangText(c.key));
        ASSERT_TRUE(test::ViewSettled(w));
        EXPECT_TRUE(ShowsPageReport(w, c.mode, c.rule));
        EXPECT_LE(header->sectionViewportPosition(2) + header->sectionSize(2), header->viewport()->width());
        EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(), 2);
        EXPECT_EQ(header->sortIndicatorOrder(), c.order);
        std::vector<long long> counts;
        for (const std::string& t : Column(grid, 2)) counts.push_back(std::stoll(t));
        ASSERT_GE(counts.size(), 2u);
        if (c.order == Qt::DescendingOrder) std::reverse(counts.begin(), counts.end());
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        if (c.first) {
            EXPECT_TRUE(Column(grid, 1).front().ends_with(c.first)) << Column(grid, 1).front();
        }
        test::Shot(w, QString("page-report-%1").arg(c.key));
    }

    // Sorted by the user, left and shown again: the report's pages in the user's order.
    ClickHeader(grid, LangText("URL"));
    ASSERT_TRUE(test::ViewSettled(w));
    std::vector<std::string> urls = Column(grid, 1);
    ASSERT_TRUE(std::is_sorted(urls.begin(), urls.end())) << "sorted by the header click";
    ClickTab(w, tabAllLinks);
    EXPECT_GT(grid->model()->rowCount(), PagesMatching(lack));
    EXPECT_FALSE(w.findChild<QLabel*>("lblPageReport")->isVisible());
    ClickTab(w, tabCustomFilters);
    EXPECT_TRUE(ShowsPageReport(w, cstLackOfInLinks, lack));
    EXPECT_EQ(Column(grid, 1), urls);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    // The list marks the report the tab shows.
    EXPECT_TRUE(Reports(w)->currentIndex().data().toString().startsWith(LangText("nameLackOfInlinks")));

    // The quick filter narrows the report's pages, not the site's.
    auto* quick = w.findChild<QLineEdit*>("edQFilter");
    quick->setFocus();
    QTest::keyClicks(quick, "/p");
    QTest::keyClick(quick, Qt::Key_Return);
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(grid->model()->rowCount(), 4);
    for (const std::string& url : Column(grid, 1)) EXPECT_NE(url.find("/p"), std::string::npos) << url;
    EXPECT_TRUE(w.findChild<QLabel*>("lblPageReport")->isVisible());
    quick->clear();
    QTest::keyClick(quick, Qt::Key_Return);
    ASSERT_TRUE(test::ViewSettled(w));

    // A built report chosen on the tab: its own grid at once, its rows when built.
    ClickReport(w, LangText("nameCstAllOutcoming"));
    EXPECT_EQ(w.findChild<QTabWidget*>("pcResults")->currentWidget()->objectName(), "tsCustomReport");
    EXPECT_FALSE(grid->isVisible());
    ASSERT_TRUE(WaitFor([&] { return w.Controller().CustomReportBuild().Current() && Idle(w); }));
    EXPECT_TRUE(ReportGrid(w)->isVisible());
    EXPECT_GT(ReportGrid(w)->model()->rowCount(), 0);
    // The filter panel came along: the page report's caption went.
    EXPECT_FALSE(w.findChild<QLabel*>("lblPageReport")->isVisible());
}

// On the report tab the column decides what a double-click opens, in the page reports' rows of
// pages too: the URL cell opens its page, the count, the title and the row number nothing.
TEST_F(CustomReportTabTest, ADoubleClickInAPageReportOpensOnlyTheAddress) {
    auto& w = CrawledWindow();
    // After the window: the program's start sets the desktop's opener.
    auto opener = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener);
    TPagesGrid* grid = Pages(w);
    for (const char* key : {"nameLotsOfOutlinks", "nameLackOfInlinks"}) {
        SCOPED_TRACE(key);
        ClickReport(w, LangText(key));
        ASSERT_TRUE(test::ViewSettled(w));
        const QAbstractItemModel* m = grid->model();
        ASSERT_GT(m->rowCount(), 0);
        ASSERT_EQ(m->columnCount(), 4);
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex cell = m->index(0, c);
            const QString header = m->headerData(c, Qt::Horizontal).toString();
            SCOPED_TRACE(header.toStdString());
            grid->scrollTo(cell);
            // The cell first, as the hand that aims at it: the details follow, the rows settle.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            ASSERT_TRUE(AfterIdlePasses(w, 1));
            opener->opened.clear();
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            std::vector<std::string> want;
            if (header == LangText("URL")) want = {cell.data().toString().toStdString()};
            EXPECT_EQ(opener->opened, want);
        }
    }
}

// The report list's sheet is named as the results tab its reports show on, in either language;
// however long its name, the panel's three sheets stay in sight, a cut name shown whole under
// the pointer.
TEST_F(CustomReportTabTest, TheReportListIsNamedAsItsTab) {
    test::LanguageRestore restore;
    auto& w = NewWindow();
    auto* overview = w.findChild<QTabWidget*>("pgOverview");
    const int sheet = overview->indexOf(Reports(w));
    EXPECT_EQ(overview->tabText(sheet), "Custom Filters");
    LanguageList().ScanDir(test::LangDir());
    SetLanguage("ru");
    ApplyTranslate(w);
    EXPECT_EQ(overview->tabText(sheet), QString::fromUtf8("Пользовательские фильтры"));
    EXPECT_TRUE(w.findChild<QLabel*>("lblCustomReport")->text().contains(overview->tabText(sheet)));
    w.resize(1024, 768);
    QTabBar* bar = overview->tabBar();
    ASSERT_TRUE(WaitFor([&] { return bar->width() < 400; }));
    for (int i = 0; i < bar->count(); ++i) EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << i;
    // The long caption is cut to what the others leave, and they are not cut for it: the
    // statistics keep their whole caption beside it.
    const int crawl = 0;  // the crawl statistics
    EXPECT_GE(bar->tabRect(sheet).width(), bar->tabRect(crawl).width());
    EXPECT_GE(bar->tabRect(crawl).width(),
              bar->fontMetrics().horizontalAdvance(bar->tabText(crawl)) + bar->iconSize().width() / 2);
    const QPoint at = bar->tabRect(sheet).center();
    QHelpEvent hover(QEvent::ToolTip, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &hover);
    EXPECT_EQ(QToolTip::text(), overview->tabText(sheet));
}

// The report shown when another project is opened is opened again for that project: on its tab
// when the tab is in front, with its progress for a built report; quietly, for the tab to show
// later, when another tab is in front.
TEST_F(CustomReportTabTest, TheReportShownBeforeAnotherProjectOpensAgainForIt) {
    auto& w = CrawledWindow("site.test");
    Crawl(w, srv_.siteUrl("/", "sub.site.test"));
    ASSERT_TRUE(test::ViewSettled(w));
    auto* projects = w.findChild<QTreeView*>("lsProjects");
    // A click on the project of this host in the projects list, and the wait for it to open.
    auto open = [&](const std::string& host) {
        const TProject* project = nullptr;
        for (int i = 0; i < w.Controller().Projects().Count(); ++i)
            if (w.Controller().Projects()[i]->URL() == srv_.siteUrl("/", host))
                project = w.Controller().Projects()[i];
        ASSERT_NE(project, nullptr);
        QModelIndex row;
        ASSERT_TRUE(WaitFor([&] {
            projects->expandAll();
            row = {};
            std::function<void(const QModelIndex&)> find = [&](const QModelIndex& parent) {
                for (int r = 0; r < projects->model()->rowCount(parent); ++r) {
                    const QModelIndex i = projects->model()->index(r, 0, parent);
                    if (i.data(Qt::UserRole).toLongLong() == project->ID) row = i;
                    find(i);
                }
            };
            find({});
            return row.isValid();
        }));
        projects->scrollTo(row);
        QTest::mouseClick(projects->viewport(), Qt::LeftButton, {}, projects->visualRect(row).center());
        ASSERT_TRUE(WaitFor([&] { return w.Controller().CurrentProject() == project && Idle(w); }));
    };
    // Every URL of a column is of the host's project.
    auto allOf = [](QAbstractItemView* grid, int column, const std::string& host) {
        const std::vector<std::string> urls = Column(grid, column);
        const std::string site = "http://" + host;
        return !urls.empty() && std::ranges::all_of(urls, [&](const std::string& u) {
            return u.starts_with(site) && (u.size() == site.size() || u[site.size()] == '/');
        });
    };

    // On its tab: a built report with its progress, then a page report.
    ClickReport(w, LangText("nameCstAllOutcoming"));
    ASSERT_TRUE(WaitFor([&] {
        return w.Controller().CustomReport().Mode == cstAllOutcomingLinks &&
               w.Controller().CustomReportBuild().Current() && Idle(w);
    }));
    ASSERT_TRUE(allOf(ReportGrid(w), 1, "sub.site.test"));
    auto progress = std::make_unique<ShowWatch>("CustomReportProgress");
    open("site.test");
    EXPECT_EQ(w.ResultTabs().ActiveTab(), tabCustomFilters);
    ASSERT_TRUE(WaitFor([&] {
        return w.Controller().CustomReport().Mode == cstAllOutcomingLinks &&
               w.Controller().CustomReportBuild().Current() && Idle(w);
    }));
    EXPECT_TRUE(progress->shown);
    EXPECT_TRUE(ReportGrid(w)->isVisible());
    EXPECT_TRUE(allOf(ReportGrid(w), 1, "site.test"));
    EXPECT_EQ(Reports(w)->currentIndex().data().toString(), LangText("nameCstAllOutcoming"));

    const TFSCustomLackOfInLinks lack(5);
    ClickReport(w, LangText("nameLackOfInlinks"));
    ASSERT_TRUE(test::ViewSettled(w));
    open("sub.site.test");
    ASSERT_TRUE(WaitFor([&] { return w.Controller().CustomReport().Mode == cstLackOfInLinks; }));
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_TRUE(ShowsPageReport(w, cstLackOfInLinks, lack));
    EXPECT_TRUE(allOf(Pages(w), 1, "sub.site.test"));

    // Another tab in front: the report is built for the next project without taking the front.
    ClickReport(w, LangText("nameCstAllOutcoming"));
    ASSERT_TRUE(WaitFor([&] { return w.Controller().CustomReportBuild().Current() && Idle(w); }));
    ClickTab(w, tabAllLinks);
    progress = std::make_unique<ShowWatch>("CustomReportProgress");
    open("site.test");
    ASSERT_TRUE(WaitFor([&] {
        return w.Controller().CustomReport().Mode == cstAllOutcomingLinks &&
               w.Controller().CustomReportBuild().Current() && Idle(w);
    }));
    EXPECT_FALSE(progress->shown);
    EXPECT_EQ(w.ResultTabs().ActiveTab(), tabAllLinks);
    ClickTab(w, tabCustomFilters);
    EXPECT_TRUE(allOf(ReportGrid(w), 1, "site.test"));
}

}  // namespace
}  // namespace kes
