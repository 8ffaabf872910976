// The window's holders of page records outside the store (the Analytics tab's rows, the built
// structure tree, the custom report shown) across Delete URL and Rescan URL on the real main
// window, offscreen: none paints or exports a page that went, and each shows the pages left.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "analysis/qma_data.h"
#include "foundation/locked_object.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_rows.h"
#include "ui/control/main_controller.h"
#include "ui/control/site_structure_job.h"
#include "ui/control/window_types.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/qma_frame.h"
#include "ui/main/grid_link.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/pages_grid.h"
#include "ui/main/tree_choice.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

using test::WaitFor;

using test::PageByPath;
using test::YesBoxes;
class PageHoldersTest : public test::MainWindowFixture {
protected:
    PageHoldersTest() : MainWindowFixture(&boxes_) {}
    void SetUpMore() override {
        NewWindow();
        // An export that asks for a file gets one (a tree left over the old pages would be
        // written).
        SetSaveFileChooser([this](QWidget*, const QString&, const QString&) {
            return QString::fromStdString(dir_.file("tree.csv").string());
        });
    }
    void BeforeWindowClosed() override { SetSaveFileChooser({}); }
    TMainFormQuorvinKestrova& W() { return host_->Window(); }
    bool Idle() { return MainWindowFixture::Idle(W()); }
    TPagesGrid* Grid() { return W().findChild<TPagesGrid*>("lsPages"); }
    void Focus(TURIItem* page) {
        ShowResultTab(W(), tabAllLinks);
        ASSERT_TRUE(WaitFor([&] { return Grid()->Model().RowOfPage(page->ID) >= 0; }, 5000));
        ASSERT_TRUE(Grid()->SelectPage(page->ID));
    }
    // Every cell the custom report's grid shows, painted first.
    std::string ReportText() {
        auto* grid = W().findChild<QTableView*>("lsCustomReport");
        grid->grab();
        std::string text;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                text += grid->model()->index(r, c).data().toString().toStdString() + "\n";
        return text;
    }
    // The Analytics tab shown and painted, once its rows are read again.
    std::string AnalyticsURLs(std::size_t rows) {
        ShowResultTab(W(), tabAnalytics);
        auto* frame = W().findChild<TfrmQma*>("frmQma");
        EXPECT_TRUE(WaitFor([&] { return frame->ShownItems().size() == rows; }, 5000))
            << frame->ShownItems().size();
        frame->grab();
        std::string urls;
        for (const TQmaItem* item : frame->ShownItems()) urls += item->URL() + "\n";
        return urls;
    }

    std::string TreeFile() {
        std::ifstream in(dir_.file("tree.csv"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    YesBoxes boxes_;
    test::TempDir dir_;
};

TEST_F(PageHoldersTest, AnalyticsStructureAndReportLetGoOfDeletedAndRescannedPages) {
    test::FixtureServer srv;
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body>";
    for (int i = 1; i <= 6; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= 6; ++i)
        srv.route("/p" + std::to_string(i) + ".html",
                  {.body = "<html><head><title>Page " + std::to_string(i) +
                           "</title></head><body><a href=\"/\">home</a></body></html>"});
    Crawl(W(), srv.siteUrl("/"));
    ASSERT_EQ(ProjectData().PageStore.Count(), 7);

    // The Analytics tab once, the structure built, the incoming links report shown.
    EXPECT_NE(AnalyticsURLs(7).find("/p3.html"), std::string::npos);
    auto* build = W().findChild<QToolButton*>("tbBuildTree");
    auto* structure = W().findChild<QTreeView*>("treeStructure");
    // The tree is built apart from the window: the root with the six pages below it.
    auto pagesInTree = [&] {
        return structure->model()->rowCount() == 1
                   ? structure->model()->rowCount(structure->model()->index(0, 0))
                   : -1;
    };
    build->click();
    ASSERT_TRUE(WaitFor([&] { return pagesInTree() == 6; }, 10000));
    auto* reports = W().findChild<QTreeView*>("lsCustom");
    ChooseTreeRow(reports, test::FindRow(reports, "All incoming links"));
    auto* grid = W().findChild<QTableView*>("lsCustomReport");
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 0 && Idle(); }, 30000));
    const int reportRows = grid->model()->rowCount();
    ASSERT_NE(ReportText().find("/p3.html"), std::string::npos);

    // Delete URL.
    Focus(PageByPath("/p3.html"));
    W().Action("ActionPageDelete")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ProjectData().PageStore.Count() == 6 && Idle(); }, 10000));
    // The report is built again from the pages left, and the tree too, and so is its export.
    ASSERT_TRUE(WaitFor([&] { return W().Controller().CustomReportBuild().Current(); }, 10000));
    EXPECT_EQ(ReportText().find("/p3.html"), std::string::npos);
    EXPECT_EQ(grid->model()->rowCount(), reportRows - 2);  // home to p3, p3 to home
    ASSERT_TRUE(WaitFor([&] { return pagesInTree() == 5; }, 10000));
    W().findChild<QToolButton*>("tbExportTree")->click();
    ASSERT_TRUE(std::filesystem::exists(dir_.file("tree.csv")));
    EXPECT_EQ(TreeFile().find("p3.html"), std::string::npos);
    EXPECT_NE(TreeFile().find("p4.html"), std::string::npos);
    EXPECT_EQ(AnalyticsURLs(6).find("/p3.html"), std::string::npos);

    // Rescan URL: the page's record goes and a new one comes.
    const int hits = srv.hits("/p4.html");
    Focus(PageByPath("/p4.html"));
    W().Action("ActionPageRescan")->trigger();
    ASSERT_TRUE(
        WaitFor([&] { return srv.hits("/p4.html") > hits && PageByPath("/p4.html") && Idle(); }, 20000));
    // The rescanned page is back with its links, and so are its rows in the report.
    ASSERT_TRUE(WaitFor([&] { return W().Controller().CustomReportBuild().Current(); }, 10000));
    EXPECT_NE(ReportText().find("/p4.html"), std::string::npos);
    EXPECT_EQ(grid->model()->rowCount(), reportRows - 2);
    // The tree built again once the rescan has ended holds the page crawled again.
    TSiteStructureJob& tree = W().Controller().SiteStructure();
    ASSERT_TRUE(WaitFor([&] { return Idle() && !tree.RebuildDue() && !tree.Running(); }, 10000));
    EXPECT_EQ(pagesInTree(), 5);
    EXPECT_NE(AnalyticsURLs(6).find("/p4.html"), std::string::npos);
}

}  // namespace
}  // namespace kes
