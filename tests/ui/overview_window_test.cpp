// The main window's overview parts against a fixture site: the statistics trees and what
// choosing their rows does, the issue description, the dashboard, the PDF export, a custom
// report with its CSV, the site structure and the stored panel sizes.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/language.h"
#include "foundation/locked_object.h"
#include "model/field_ids.h"
#include "model/filter_rules.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "support/fixture_server.h"
#include "support/language_scope.h"
#include "support/main_window_fixture.h"
#include "support/qt_test_app.h"
#include "support/quiet_boxes.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/tree_rows.h"
#include "support/when_modal.h"
#include "ui/control/custom_report_tree.h"
#include "ui/control/result_tabs.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/filter_builder_form.h"
#include "ui/main/dashboard.h"
#include "ui/main/grid_link.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/overview_chart.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/tree_choice.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

using test::FindRow;

using test::Shot;
using test::WaitFor;

using SilentBoxes = test::ScriptedBoxes;

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A small site: pages with and without titles, a broken link and an image.
void ServeSite(test::FixtureServer& srv) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= 12; ++i)
        home << "<a href=\"/dir" << i % 3 << "/p" << i << ".html\">page " << i << "</a> ";
    home << "<a href=\"/missing.html\">broken</a><img src=\"/logo.png\" alt=\"\"></body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= 12; ++i) {
        std::ostringstream p;
        p << "<html><head>" << (i % 4 ? "<title>Page " + std::to_string(i) + "</title>" : "")
          << "</head><body><h1>Page " << i << "</h1><a href=\"/\">home</a></body></html>";
        srv.route("/dir" + std::to_string(i % 3) + "/p" + std::to_string(i) + ".html", {.body = p.str()});
    }
    srv.route("/missing.html", {.status = 404, .body = "gone"});
    srv.route("/logo.png", {.contentType = "image/png", .body = std::string("\x89PNG\r\n\x1a\n", 8)});
}

class OverviewWindowTest : public test::MainWindowFixture {
protected:
    OverviewWindowTest() : MainWindowFixture(&boxes_) {}
    void AfterWindowClosed() override {
        SetPdfFileChooser({});
        SetSaveFileChooser(nullptr);
    }
    // A few idle passes after the crawl refresh the trees.
    static void Crawl(TMainFormQuorvinKestrova& w, const std::string& url) {
        MainWindowFixture::Crawl(w, url, 120000, 5);
    }

    SilentBoxes boxes_;
};

TEST_F(OverviewWindowTest, TreesDashboardReportsAndExports) {
    test::FixtureServer srv;
    ServeSite(srv);
    auto& w = NewWindow();
    ASSERT_TRUE(w.Controller().DatabaseOpen());
    for (const char* name :
         {"lsCrawlStats", "lsSEOStats", "lsCustom", "Chart1", "lsPageData", "treeStructure", "InfoBrowser",
          "HTMLViewer", "lsCustomReport", "ActionExportPDF"})
        EXPECT_NE(w.findChild<QObject*>(name), nullptr) << name;
    auto* crawl = w.findChild<TStatsTreeView*>("lsCrawlStats");
    auto* seo = w.findChild<TStatsTreeView*>("lsSEOStats");
    QAbstractItemModelTester crawlTester(crawl->model());
    QAbstractItemModelTester seoTester(seo->model());
    Crawl(w, srv.siteUrl("/"));
    const int pages = ProjectData().PageStore.Count();
    ASSERT_GE(pages, 15);

    // The counts reached the trees.
    const QModelIndex all = FindRow(crawl, "All links");
    ASSERT_TRUE(all.isValid());
    EXPECT_EQ(all.siblingAtColumn(1).data().toString(), QString::number(pages));

    // A response class shows only its pages.
    auto* overview = w.findChild<QTabWidget*>("pgOverview");
    overview->setCurrentWidget(crawl);
    const QModelIndex clientErrors = FindRow(crawl, "4xx");
    ASSERT_TRUE(clientErrors.isValid());
    ChooseTreeRow(crawl, clientErrors);
    ASSERT_TRUE(test::ViewSettled(w));
    {
        TReadLock r(ProjectData().PageStore);
        ASSERT_EQ(ProjectData().PageStore.View().Count(), 1);
        EXPECT_EQ(ProjectData().PageStore.View()[0]->Code, 404);
    }
    // A slice of the chart chooses its row: the 2xx class.
    auto* chart = w.findChild<TOverviewChart*>("Chart1");
    ASSERT_EQ(chart->Data().Points.size(), 5u);
    emit chart->PointClicked(1);
    EXPECT_TRUE(crawl->currentIndex().data().toString().startsWith("2xx"));
    ASSERT_TRUE(test::ViewSettled(w));
    {
        TReadLock r(ProjectData().PageStore);
        EXPECT_EQ(ProjectData().PageStore.View().Count(), pages - 1);
    }
    crawl->setCurrentIndex(clientErrors);

    // Clicking the current row again applies its filter again.
    {
        TWriteLock wl(ProjectData().PageStore);
        ProjectData().PageStore.SetFilterRules(nullptr);
        ProjectData().PageStore.Refilter();
    }
    QTest::mouseClick(crawl->viewport(), Qt::LeftButton, {}, crawl->visualRect(clientErrors).center());
    ASSERT_TRUE(test::ViewSettled(w));
    {
        TReadLock r(ProjectData().PageStore);
        EXPECT_EQ(ProjectData().PageStore.View().Count(), 1);
    }
    // The focused page of the grid fills the page data list.
    auto* pagesView = w.findChild<QAbstractItemView*>("lsPages");
    pagesView->setCurrentIndex(pagesView->model()->index(0, 0));
    auto* pageData = w.findChild<QTreeView*>("lsPageData");
    ASSERT_TRUE(WaitFor([&] { return pageData->model()->rowCount() > 5; }, 3000));
    EXPECT_EQ(pageData->model()->index(0, 0).data().toString(), "URL");
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "overview-crawl-4xx");

    // An issue row shows its description in the info tab.
    overview->setCurrentWidget(seo);
    const QModelIndex noTitle = FindRow(seo, "Missing or empty title");
    ASSERT_TRUE(noTitle.isValid());
    ChooseTreeRow(seo, noTitle);
    auto* info = w.findChild<QTabWidget*>("InfoPanel");
    auto* browser = w.findChild<QTextBrowser*>("InfoBrowser");
    EXPECT_EQ(info->currentWidget(), browser);
    EXPECT_FALSE(browser->toPlainText().isEmpty());
    ASSERT_TRUE(test::ViewSettled(w));
    {
        TReadLock r(ProjectData().PageStore);
        EXPECT_EQ(ProjectData().PageStore.View().Count(), 3);  // pages 4, 8 and 12 have no title
    }
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "overview-seo-description");

    // The dashboard.
    auto* results = w.findChild<QTabWidget*>("pcResults");
    w.ResultTabs().SelectPageTab(tabDashboard);
    auto* dashboard = w.findChild<QTextBrowser*>("HTMLViewer");
    ASSERT_TRUE(WaitFor([&] { return !dashboard->toPlainText().isEmpty(); }, 5000));
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "dashboard");

    // The PDF: a typed name gets its extension; the file reads back with the site's address.
    const std::filesystem::path pdf = home_.path() / "audit";
    SetPdfFileChooser([&](QWidget*, const QString& suggested, const QString&) {
        EXPECT_TRUE(suggested.endsWith("_report"));
        return QString::fromStdString(pdf.string());
    });
    w.Action("ActionExportPDF")->trigger();
    const std::filesystem::path written = pdf.string() + ".pdf";
    ASSERT_TRUE(std::filesystem::exists(written)) << boxes_.shown.join("\n").toStdString();
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(written.string()), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString body = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(body.contains("site.test")) << body.left(400).toStdString();
    EXPECT_TRUE(body.contains("1/")) << body.left(400).toStdString();

    // A custom report, built on its worker, shown in its grid and written as CSV.
    auto* custom = w.findChild<TStatsTreeView*>("lsCustom");
    overview->setCurrentWidget(custom);
    ChooseTreeRow(custom, FindRow(custom, "All outgoing links"));
    auto* grid = w.findChild<QTableView*>("lsCustomReport");
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 0 && Idle(w); }, 30000))
        << w.Controller().CustomReport().Count() << " mode " << int(w.Controller().CustomReport().Mode) << " "
        << w.Controller().CustomReport().LinksReport().size() << boxes_.shown.join("\n").toStdString();
    EXPECT_EQ(results->currentWidget()->objectName(), "tsCustomReport");
    EXPECT_EQ(w.Controller().CustomReport().Mode, cstAllOutcomingLinks);
    // Another result tab (Ctrl+PgDown) leaves the report's row unmarked; back on the report's
    // tab (Ctrl+PgUp, the report still shown) it is marked again.
    const QModelIndex reportRow = FindRow(custom, "All outgoing links");
    QApplication::setActiveWindow(&w);
    custom->setFocus();
    QTest::keyClick(custom, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_NE(results->currentWidget()->objectName(), "tsCustomReport");
    EXPECT_FALSE(custom->selectionModel()->isSelected(reportRow));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(results->currentWidget()->objectName(), "tsCustomReport");
    EXPECT_TRUE(custom->selectionModel()->isSelected(reportRow));
    EXPECT_EQ(custom->currentIndex(), reportRow);
    EXPECT_EQ(w.Controller().CustomReport().Mode, cstAllOutcomingLinks);
    EXPECT_GT(grid->model()->rowCount(), 0);
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "custom-report");
    const std::filesystem::path csv = home_.path() / "links.csv";
    SetSaveFileChooser([&](QWidget*, const QString& name, const QString&) {
        EXPECT_EQ(name, "all_outlinks");
        return QString::fromStdString(csv.string());
    });
    w.findChild<QToolButton*>("btnCustomReportCSV")->click();
    ASSERT_TRUE(std::filesystem::exists(csv));
    const std::string csvText = ReadAll(csv);
    EXPECT_NE(csvText.find("/dir1/p1.html"), std::string::npos);

    // The quick filter narrows the report's rows, and the builder opens on the report's own
    // columns; clearing the filter brings every row back.
    const int allRows = grid->model()->rowCount();
    auto* quick = w.findChild<QLineEdit*>("edQFilter");
    // Both are there to use, above the report's rows.
    EXPECT_TRUE(quick->isVisible());
    EXPECT_TRUE(w.findChild<QToolButton*>("btnAdjustFilter")->isVisible());
    EXPECT_TRUE(w.findChild<QWidget*>("tsCustomReport")->isAncestorOf(quick));
    quick->setText("dir1/");
    QTest::keyClick(quick, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() < allRows; }, 5000));
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        EXPECT_TRUE(
            (grid->model()->index(r, 1).data().toString() + grid->model()->index(r, 3).data().toString())
                .contains("dir1/"));
    EXPECT_GT(grid->model()->rowCount(), 0);
    EXPECT_TRUE(
        w.findChild<QLabel*>("lblCustomReport")->text().endsWith(QString::number(grid->model()->rowCount())));
    quick->clear();
    QTest::keyClick(quick, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() == allRows; }, 5000));
    TBuilderMode builderMode = bmFields;
    std::vector<TFieldID> builderFields;
    const auto answer = test::WhenModal<TFormFilterBuilder>([&](TFormFilterBuilder* b) {
        builderMode = b->BuilderMode();
        for (int i = 0; b->GetFieldList() && i < b->GetFieldList()->Count(); ++i)
            builderFields.push_back((*b->GetFieldList())[i].FieldID());
        TFilterRules rules;
        TFilterRule* r = rules.Add();
        r->SetFieldID(fidDestination);
        r->SetStringMatchMode(flrStrContains);
        r->SetStringPattern("p12.html");
        b->SetFilterRules(rules);
        b->accept();
    });
    w.findChild<QToolButton*>("btnAdjustFilter")->click();
    EXPECT_EQ(builderMode, bmCustomReport);
    EXPECT_NE(std::find(builderFields.begin(), builderFields.end(), fidDestination), builderFields.end());
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() == 1; }, 5000)) << grid->model()->rowCount();
    EXPECT_TRUE(grid->model()->index(0, 3).data().toString().endsWith("p12.html"));
    Shot(w, "custom-report-filtered");
    // The window's states follow a moment after the rules change.
    auto* clear = w.findChild<QToolButton*>("btnClearFilter");
    ASSERT_TRUE(WaitFor([&] { return clear->isEnabled(); }, 5000));
    clear->click();
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() == allRows; }, 5000));

    // The structure tree: the three folders below the site.
    w.findChild<QToolButton*>("tbBuildTree")->click();
    auto* structure = w.findChild<QTreeView*>("treeStructure");
    ASSERT_TRUE(WaitFor([&] { return structure->model()->rowCount() == 1; }, 10000));
    EXPECT_EQ(structure->model()->rowCount(structure->model()->index(0, 0)), 3);
    w.findChild<QTabWidget*>("AdditionalDataTabs")->setCurrentIndex(1);
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "structure");
    const std::filesystem::path structureFile = home_.path() / "structure.csv";
    SetSaveFileChooser([&](QWidget*, const QString& name, const QString&) {
        EXPECT_EQ(name, "site.test_struct");
        return QString::fromStdString(structureFile.string());
    });
    auto* exportTree = w.findChild<QToolButton*>("tbExportTree");
    ASSERT_TRUE(WaitFor([&] { return exportTree->isEnabled(); }, 3000));
    exportTree->click();
    EXPECT_NE(ReadAll(structureFile).find("dir1"), std::string::npos);
    EXPECT_TRUE(ReadAll(structureFile).starts_with("\xEF\xBB\xBF"));

    // Folding a panel is remembered on close.
    auto* outer = qobject_cast<QSplitter*>(info->parentWidget());
    ASSERT_NE(outer, nullptr);
    outer->setSizes({700, 0});
    ASSERT_TRUE(w.close());
    EXPECT_EQ(AppConfig().InfoPanelHeight, -1);
    EXPECT_GT(AppConfig().ProjectsPanelWidth, 0);
}

// The structure tree ordered by a click on a column's title: by name, the letters' case aside;
// by "Pages", the folders with more pages under them first; a second click the other way round.
// Folders opened stay open, and a page without pages under it shows no count.
TEST_F(OverviewWindowTest, TheStructureSortsByTheColumnClicked) {
    test::FixtureServer srv;
    const std::vector<std::string> paths = {"/big/a.html", "/big/b.html", "/big/c.html",
                                            "/mid/a.html", "/mid/b.html", "/Alpha/a.html"};
    std::string home = "<html><head><title>Home</title></head><body>";
    for (const std::string& p : paths) {
        home += "<a href=\"" + p + "\">" + p + "</a> ";
        srv.route(p, {.body = "<html><head><title>" + p +
                              "</title></head><body><a href=\"/\">home</a></body></html>"});
    }
    srv.route("/", {.body = home + "</body></html>"});
    auto& w = NewWindow();
    Crawl(w, srv.siteUrl("/"));
    auto* data = w.findChild<QTabWidget*>("AdditionalDataTabs");
    QTest::mouseClick(data->tabBar(), Qt::LeftButton, {}, data->tabBar()->tabRect(1).center());
    QTest::mouseClick(w.findChild<QToolButton*>("tbBuildTree"), Qt::LeftButton);
    auto* tree = w.findChild<QTreeView*>("treeStructure");
    QAbstractItemModel* m = tree->model();
    ASSERT_TRUE(WaitFor([&] { return m->rowCount() == 1 && m->rowCount(m->index(0, 0)) == 3; }, 10000));
    const QModelIndex site = m->index(0, 0);
    auto folders = [&] {
        QStringList r;
        for (int i = 0; i < m->rowCount(site); ++i) r << m->index(i, 0, site).data().toString();
        return r.join(' ');
    };
    auto row = [&](const QString& caption) {
        for (int i = 0; i < m->rowCount(site); ++i)
            if (m->index(i, 0, site).data() == caption) return m->index(i, 0, site);
        return QModelIndex();
    };
    EXPECT_EQ(folders(), "Alpha big mid");
    // The folder "big" opened by a click and the Right key: its three pages show no count.
    const QModelIndex big = row("big");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(big).center());
    QTest::keyClick(tree, Qt::Key_Right);
    ASSERT_TRUE(tree->isExpanded(big));
    EXPECT_EQ(big.siblingAtColumn(1).data().toString(), "3");
    EXPECT_EQ(m->index(0, 1, big).data().toString(), "");
    EXPECT_EQ(site.siblingAtColumn(1).data().toString(), "7");

    QHeaderView* header = tree->header();
    auto clickTitle = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    };
    const struct {
        int column;
        const char* order;
        Qt::SortOrder mark;
    } clicks[] = {{1, "big mid Alpha", Qt::AscendingOrder},
                  {1, "Alpha mid big", Qt::DescendingOrder},
                  {0, "Alpha big mid", Qt::AscendingOrder},
                  {0, "mid big Alpha", Qt::DescendingOrder}};
    for (const auto& c : clicks) {
        clickTitle(c.column);
        EXPECT_EQ(folders(), c.order) << c.column;
        EXPECT_EQ(header->sortIndicatorSection(), c.column);
        EXPECT_EQ(header->sortIndicatorOrder(), c.mark);
        EXPECT_TRUE(tree->isExpanded(row("big"))) << c.order;
    }
    Shot(w, "structure-sorted");
    // Built again, the tree is in name order.
    QTest::mouseClick(w.findChild<QToolButton*>("tbBuildTree"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return folders() == "Alpha big mid"; }, 10000));
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

// Pages whose addresses and anchors are long: a report's text columns want more than a small
// screen's grid has, and its rows more than the grid's height.
void ServeLongSite(test::FixtureServer& srv) {
    const std::string folder = "/a-rather-long-folder-name-for-the-reports-grid/article-with-a-long-name-";
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body>";
    for (int i = 1; i <= 8; ++i)
        home << "<a href=\"" << folder << i << ".html\">an anchor text long enough to fill most of a small "
             << "screen's grid, number " << i << "</a> ";
    // More anchors than a small screen's grid shows: the reports bring their scroll bar.
    for (int i = 1; i <= 60; ++i) home << "<a href=\"/short-" << i << ".html\">short " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= 8; ++i)
        srv.route(folder + std::to_string(i) + ".html",
                  {.body = "<html><head><title>Article " + std::to_string(i) +
                           "</title></head><body><a href=\"/\">home</a></body></html>"});
}

// The grid's last column ends within the grid and is at least as wide as its caption.
::testing::AssertionResult LastColumnWhole(QTableView* grid) {
    const int n = grid->model()->columnCount();
    if (n < 3) return ::testing::AssertionFailure() << n << " columns";
    QHeaderView* h = grid->horizontalHeader();
    const int left = h->sectionViewportPosition(n - 1);
    const int width = h->sectionSize(n - 1);
    if (left < 0 || left + std::min(width, h->sectionSizeHint(n - 1)) > grid->viewport()->width() ||
        width < h->sectionSizeHint(n - 1))
        return ::testing::AssertionFailure()
               << grid->model()->headerData(n - 1, Qt::Horizontal).toString().toStdString() << " at " << left
               << ", " << width << " wide of " << h->sectionSizeHint(n - 1) << " in "
               << grid->viewport()->width();
    return ::testing::AssertionSuccess();
}

// The Reports tab on a small screen in both languages: before a report is chosen its hint shows
// whole and there is nothing to export; a report's caption names it from the moment its build
// starts, and its last column stays whole however the window is sized.
TEST_F(OverviewWindowTest, TheReportsTabNamesItsReportAndKeepsItsLastColumnWhole) {
    struct Restore {
        ~Restore() { SetLanguage("en"); }
    } restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    test::FixtureServer srv;
    ServeLongSite(srv);
    auto& w = NewWindow();
    w.resize(1024, 738);
    Crawl(w, srv.siteUrl("/"));
    auto* custom = w.findChild<TStatsTreeView*>("lsCustom");
    auto* grid = w.findChild<QTableView*>("lsCustomReport");
    auto* caption = w.findChild<QLabel*>("lblCustomReport");
    auto* csv = w.findChild<QToolButton*>("btnCustomReportCSV");
    auto* tab = w.findChild<QWidget*>("tsCustomReport");
    auto* results = w.findChild<QTabWidget*>("pcResults");
    auto laidOut = [&] {
        EXPECT_TRUE(AfterIdlePasses(w, 2));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    };

    // No report yet: the hint has the lines it needs, and the export waits for a report.
    w.ResultTabs().SelectPageTab(tabCustomFilters);
    laidOut();
    ASSERT_EQ(results->currentWidget(), tab);
    EXPECT_EQ(caption->text(), LangText("nameCustomReportHint"));
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
    EXPECT_GT(caption->heightForWidth(caption->width()), caption->fontMetrics().height() + 4)
        << "the hint wraps at this width";
    EXPECT_FALSE(csv->isEnabled());

    // A report shown: its name and count, its columns whole, and something to export.
    ChooseTreeRow(custom, FindRow(custom, "All outgoing links"));
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 0 && Idle(w); }, 30000));
    laidOut();
    EXPECT_TRUE(caption->text().startsWith("All outgoing links: ")) << caption->text().toStdString();
    EXPECT_TRUE(LastColumnWhole(grid));
    EXPECT_TRUE(csv->isEnabled());
    // Another one: from the moment its build starts the caption names it, not the last one, and
    // until it is shown there is nothing to export.
    ChooseTreeRow(custom, FindRow(custom, "All incoming links"));
    EXPECT_EQ(caption->text(), "All incoming links: " + LangText("Building the report..."));
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 0 && Idle(w); }, 30000));
    EXPECT_TRUE(caption->text().startsWith("All incoming links: ")) << caption->text().toStdString();
    laidOut();
    EXPECT_TRUE(csv->isEnabled());

    // Each language: the tab has one name, the report keeps its count column whole at 1024
    // pixels, and again once the window has been wider and narrower.
    for (const char* lang : {"en", "ru"}) {
        SetLanguage(lang);
        ApplyTranslate(w);
        laidOut();
        const QString name = ToQt(TTabInfo::GetTabName(tabCustomFilters));
        EXPECT_EQ(results->tabText(results->indexOf(tab)), name) << lang;
        EXPECT_EQ(name, lang == std::string("en") ? "Custom Filters" : "Пользовательские фильтры");
        ChooseTreeRow(custom, FindRow(custom, LangText("nameTopAnchors")));
        ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 0 && Idle(w); }, 30000)) << lang;
        laidOut();
        // The rows overflow: the fit leaves the vertical scroll bar its room.
        EXPECT_TRUE(grid->verticalScrollBar()->isVisible()) << lang;
        EXPECT_TRUE(LastColumnWhole(grid)) << lang;
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible()) << lang;
        Shot(w, QString("reports-top-anchors-%1").arg(lang));
        w.resize(1900, 1000);
        laidOut();
        w.resize(1024, 738);
        laidOut();
        EXPECT_TRUE(LastColumnWhole(grid)) << lang << " after a resize";
        ChooseTreeRow(custom, FindRow(custom, LangText("nameCstAllOutcoming")));
        ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 0 && Idle(w); }, 30000)) << lang;
        laidOut();
        EXPECT_TRUE(LastColumnWhole(grid)) << lang;
        Shot(w, QString("reports-outgoing-%1").arg(lang));
    }
}

// A site whose reports fill a small screen's grid as a real site's do: long addresses, a broken
// and a redirected one, pages linking to themselves (more rows than the grid shows), another
// host and an image.
void ServeWideReportsSite(test::FixtureServer& srv) {
    const std::string folder = "/a-rather-long-folder-name-for-the-reports-grid/article-with-a-long-name-";
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body>";
    for (int i = 1; i <= 8; ++i) home << "<a href=\"" << folder << i << ".html\">article " << i << "</a> ";
    home << "<a href=\"" << folder << "gone.html\">gone</a> <a href=\"" << folder
         << "moved.html\">moved</a> <a href=\"/\">this very page, linked from itself</a> <a href=\""
         << srv.url("/elsewhere.html")
         << "\">elsewhere</a><img src=\"/logo.png\" alt=\"logo\"></body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= 8; ++i) {
        const std::string page = folder + std::to_string(i) + ".html";
        srv.route(page, {.body = "<html><head><title>Article " + std::to_string(i) +
                                 "</title></head><body id=\"top\"><a href=\"/\">home</a> <a href=\"" + page +
                                 "\">this very article, linked from itself</a> <a href=\"#top\">back to the "
                                 "top</a></body></html>"});
    }
    srv.route(folder + "gone.html", {.status = 404, .body = "gone"});
    srv.redirect(folder + "moved.html", "/", 301);
    srv.route("/elsewhere.html", {.body = "<html><head><title>Elsewhere</title></head></html>"});
    srv.route("/logo.png", {.contentType = "image/png", .body = std::string("\x89PNG\r\n\x1a\n", 8)});
}

// Every report on a 1024x768 screen, the window started in each language, as the window lays
// itself out and with the right panel widened: before any click and after a click on each header
// the columns fit the grid with no scroll bar, every caption whole and the marked one with its
// mark; the same once a Delete URL has the report of self links built again.
TEST_F(OverviewWindowTest, EveryReportHeaderKeepsTheColumnsAndTheMarkInSight) {
    test::LanguageRestore restore;
    test::FixtureServer srv;
    ServeWideReportsSite(srv);
    const std::string folder = "/a-rather-long-folder-name-for-the-reports-grid/article-with-a-long-name-";
    int reports = 0;
    // A program of its own for each language: the site crawled anew in a new window.
    test::TempDir russianHome;
    for (const char* lang : {"en", "ru"}) {
        SCOPED_TRACE(lang);
        ResetLanguageState();
        LanguageList().ScanDir(test::LangDir());
        SetLanguage(lang);
        if (lang == std::string("ru")) {
            host_.reset();
            test::StartProgramIn(russianHome.path());
        }
        auto& w = NewWindow();
        // Maximised on the screen, below the title bar.
        w.resize(1024, 740);
        Crawl(w, srv.siteUrl("/"));
        auto* custom = w.findChild<TStatsTreeView*>("lsCustom");
        auto* grid = w.findChild<QTableView*>("lsCustomReport");
        auto* caption = w.findChild<QLabel*>("lblCustomReport");
        auto* results = w.findChild<QTabWidget*>("pcResults");
        auto* tab = w.findChild<QWidget*>("tsCustomReport");
        QHeaderView* header = grid->horizontalHeader();
        w.findChild<QTabWidget*>("pgOverview")->setCurrentWidget(custom);
        auto laidOut = [&] {
            EXPECT_TRUE(AfterIdlePasses(w, 1));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        };
        // The marked column has room for its caption and the mark, any other for its caption.
        const auto least = [&](int column) {
            const QString text = header->model()->headerData(column, Qt::Horizontal).toString();
            const int plain = header->fontMetrics().horizontalAdvance(text) +
                              2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
                return std::max(plain + 1, header->sectionSizeHint(column));
            return plain;
        };
        const auto allInSight = [&]() -> ::testing::AssertionResult {
            if (grid->horizontalScrollBar()->isVisible() || header->length() > header->viewport()->width())
                return ::testing::AssertionFailure()
                       << "a scroll bar: columns " << header->length() << " in "
                       << header->viewport()->width() << (grid->isVisible() ? "" : ", the grid hidden");
            for (int column = 0; column < header->count(); ++column) {
                const int left = header->sectionViewportPosition(column);
                const int width = header->sectionSize(column);
                if (left < 0 || left + width > header->viewport()->width() || width < least(column))
                    return ::testing::AssertionFailure()
                           << header->model()->headerData(column, Qt::Horizontal).toString().toStdString()
                           << " at " << left << ", " << width << " wide of " << least(column) << " in "
                           << header->viewport()->width();
            }
            return ::testing::AssertionSuccess();
        };
        const TCustomReportTree tree([](const std::string& key) { return LangText(key).toStdString(); });
        const auto choose = [&](int row) {
            const QString name = ToQt(tree.Caption(row));
            ChooseTreeRow(custom, FindRow(custom, name));
            EXPECT_TRUE(WaitFor(
                [&] {
                    return Idle(w) && caption->text().startsWith(name + ": ") &&
                           !caption->text().endsWith(LangText("Building the report...")) &&
                           results->currentWidget() == tab;
                },
                30000));
            laidOut();
        };
        auto* panels = w.findChild<QSplitter*>("ProjectsPanelSplitter");
        const QList<int> start = panels->sizes();
        for (const int wider : {0, 60}) {
            SCOPED_TRACE("right panel wider by " + std::to_string(wider));
            panels->setSizes({start[0], start[1] - wider, start[2] + wider});
            laidOut();
            for (int row = 0; row < tree.RowCount(); ++row) {
                if (CustomReportAction(tree.ModeOf(row)) != TCustomReportAction::Build) continue;
                SCOPED_TRACE(tree.Caption(row));
                choose(row);
                if (grid->model()->rowCount() == 0) continue;
                ++reports;
                EXPECT_TRUE(allInSight()) << "before a click";
                for (int column = 0; column < grid->model()->columnCount(); ++column) {
                    SCOPED_TRACE(column);
                    ASSERT_GE(header->sectionViewportPosition(column), 0);
                    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                    header->height() / 2);
                    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
                    laidOut();
                    EXPECT_TRUE(allInSight());
                }
                Shot(w, QString("report-marked-%1-%2-%3").arg(lang).arg(wider).arg(int(tree.ModeOf(row))));
            }
        }
        // A Delete URL from the pages tab: the report of self links, chosen again, fits as before.
        panels->setSizes(start);
        ShowResultTab(w, tabAllLinks);
        auto* pages = w.findChild<TPagesGrid*>("lsPages");
        const TURIItem* article = test::PageByPath(folder + "3.html");
        ASSERT_NE(article, nullptr);
        ASSERT_TRUE(WaitFor([&] { return pages->Model().RowOfPage(article->ID) >= 0; }, 5000));
        ASSERT_TRUE(pages->SelectPage(article->ID));
        const int count = ProjectData().PageStore.Count();
        w.Action("ActionPageDelete")->trigger();
        ASSERT_TRUE(WaitFor([&] { return ProjectData().PageStore.Count() == count - 1 && Idle(w); }, 10000));
        // The report shown is built again behind the pages tab; chosen, it shows.
        ASSERT_TRUE(WaitFor([&] { return w.Controller().CustomReportBuild().Current() && Idle(w); }, 10000));
        const int selfLinks = tree.RowOfMode(cstSelfLinks);
        choose(selfLinks);
        ASSERT_GT(grid->model()->rowCount(), 0);
        EXPECT_TRUE(allInSight()) << "after a Delete URL";
        Shot(w, QString("report-self-links-after-delete-%1").arg(lang));
    }
    // In each language and layout every report but the 5xx and time-out answers has rows.
    EXPECT_GE(reports, 2 * 2 * 8);
    // The window goes before the folder it keeps its database in.
    host_.reset();
}

// The texts of a grid column are in order: counts as numbers, texts without regard to case.
bool ColumnInOrder(const QTableView* grid, int column, bool numeric, Qt::SortOrder order) {
    const QAbstractItemModel* m = grid->model();
    for (int r = 1; r < m->rowCount(); ++r) {
        const QString x = m->index(r - 1, column).data().toString();
        const QString y = m->index(r, column).data().toString();
        const int c = numeric ? (x.toLongLong() < y.toLongLong() ? -1 : x.toLongLong() > y.toLongLong())
                              : QString::compare(x, y, Qt::CaseInsensitive);
        if (order == Qt::AscendingOrder ? c > 0 : c < 0) return false;
    }
    return true;
}

// A click on a report's header: the rows follow the column clicked and the header marks it; a
// column that does not sort leaves the mark where the rows' order is.
TEST_F(OverviewWindowTest, AReportHeaderClickMarksTheColumnItSortsBy) {
    test::FixtureServer srv;
    ServeSite(srv);
    auto& w = NewWindow();
    Crawl(w, srv.siteUrl("/"));
    auto* custom = w.findChild<TStatsTreeView*>("lsCustom");
    auto* grid = w.findChild<QTableView*>("lsCustomReport");
    QHeaderView* header = grid->horizontalHeader();
    w.findChild<QTabWidget*>("pgOverview")->setCurrentWidget(custom);
    ChooseTreeRow(custom, FindRow(custom, "All outgoing links"));
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 0 && Idle(w); }, 30000));
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    EXPECT_FALSE(header->isSortIndicatorShown());
    const auto middle = [&](int column) {
        return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                      header->height() / 2);
    };
    const auto click = [&](QPoint at) { QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at); };
    // "№", URL, Response code, Destination.
    ASSERT_EQ(grid->model()->columnCount(), 4);
    // The columns fill the grid; a mark taking room in a caption adds no scroll bar.
    ASSERT_EQ(header->length(), header->viewport()->width());
    // A new column keeps the direction; the same one again turns it round.
    bool descending = false;
    for (const int column : {2, 3, 1}) {
        SCOPED_TRACE(column);
        // Clicked again where it was first clicked: the column stays under the mouse.
        const QPoint at = middle(column);
        for (const bool again : {false, true}) {
            click(at);
            if (again) descending = !descending;
            const Qt::SortOrder order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
            EXPECT_TRUE(header->isSortIndicatorShown());
            EXPECT_EQ(header->sortIndicatorSection(), column);
            EXPECT_EQ(header->sortIndicatorOrder(), order);
            EXPECT_TRUE(ColumnInOrder(grid, column, column == 2, order));
            EXPECT_LE(header->length(), header->viewport()->width());
        }
    }
    click(middle(0));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    Shot(w, "custom-report-sorted");
    // The anchors come by their repeats, most first, and say so.
    ChooseTreeRow(custom, FindRow(custom, "Top anchors"));
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 0 && Idle(w); }, 30000));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(ColumnInOrder(grid, 2, true, Qt::DescendingOrder));
}

TEST_F(OverviewWindowTest, AFoldedPanelStartsFolded) {
    // As read from the settings at start, before the window shows.
    host_ = std::make_unique<TMainWindowHost>();
    AppConfig().InfoPanelHeight = -1;
    AppConfig().AdditionalDataPanelWidth = 300;
    auto& w = host_->Window();
    w.resize(1366, 768);
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.Panel("InfoPanel")->height() == 0; }, 5000));
    // Still folded once the window's first passes have run.
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    EXPECT_EQ(w.Panel("InfoPanel")->height(), 0);
    EXPECT_NEAR(w.Panel("AdditionalDataPanel")->width(), 300, 2);
    AppConfig().InfoPanelHeight = 0;
    AppConfig().AdditionalDataPanelWidth = 0;

    // A language switch reaches the trees' captions.
    auto* crawl = w.findChild<TStatsTreeView*>("lsCrawlStats");
    ASSERT_EQ(crawl->model()->index(0, 0).data().toString(), "All links");
    SetLanguage("ru");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&w, &change);
    EXPECT_EQ(crawl->model()->index(0, 0).data().toString(), LangText("All links"));
    EXPECT_NE(crawl->model()->index(0, 0).data().toString(), "All links");
    SetLanguage("en");
}

// Screenshots of the window over a real site (the CMake documentation served on this machine);
// skipped unless KESTROVA_OVERVIEW_SITE names it.
TEST_F(OverviewWindowTest, ScreenshotsOfARealSite) {
    const char* site = std::getenv("KESTROVA_OVERVIEW_SITE");
    if (!site || !*site) GTEST_SKIP() << "KESTROVA_OVERVIEW_SITE not set";
    auto& w = NewWindow();
    AppConfig().SetThreadCount(8);
    Crawl(w, site);
    Shot(w, "site-crawl-stats");
    auto* overview = w.findChild<QTabWidget*>("pgOverview");
    auto* seo = w.findChild<TStatsTreeView*>("lsSEOStats");
    overview->setCurrentWidget(seo);
    ChooseTreeRow(seo, FindRow(seo, "Missing or empty description"));
    QTest::qWait(500);
    Shot(w, "site-seo-description");
    auto* crawl = w.findChild<TStatsTreeView*>("lsCrawlStats");
    overview->setCurrentWidget(crawl);
    ChooseTreeRow(crawl, FindRow(crawl, "Levels"));
    QTest::qWait(500);
    Shot(w, "site-levels-chart");
    auto* results = w.findChild<QTabWidget*>("pcResults");
    w.ResultTabs().SelectPageTab(tabDashboard);
    QTest::qWait(800);
    Shot(w, "site-dashboard");
    w.findChild<QToolButton*>("tbBuildTree")->click();
    w.findChild<QTabWidget*>("AdditionalDataTabs")->setCurrentIndex(1);
    QTest::qWait(300);
    Shot(w, "site-structure");
    auto* custom = w.findChild<TStatsTreeView*>("lsCustom");
    overview->setCurrentWidget(custom);
    ChooseTreeRow(custom, FindRow(custom, "Top anchors"));
    ASSERT_TRUE(
        WaitFor([&] { return Idle(w) && results->currentWidget()->objectName() == "tsCustomReport"; }));
    QTest::qWait(500);
    Shot(w, "site-top-anchors");
    if (const char* dir = std::getenv("KESTROVA_SCREENSHOT_DIR")) {
        SetPdfFileChooser(
            [&](QWidget*, const QString&, const QString&) { return QString(dir) + "/site-report.pdf"; });
        w.Action("ActionExportPDF")->trigger();
    }
}

}  // namespace
}  // namespace kes
