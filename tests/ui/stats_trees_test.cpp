// The statistics trees in Qt: model checks over refreshes that rebuild rows, bullets, and a
// screenshot of the grid beside both trees.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstdlib>

#include "foundation/language.h"
#include "model/page_field.h"
#include "model/page_model.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "support/qt_test_app.h"
#include "support/sample_pages.h"
#include "support/test_paths.h"
#include "ui/control/crawl_stats_rows.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/control/site_structure.h"
#include "ui/main/page_data_model.h"
#include "ui/main/pages_grid.h"
#include "ui/main/stats_tree_model.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

// Handed to both statistics trees as their caption source, so the captions come from the language
// that SetUp chose.
std::string Translate(const std::string& key) {
    return LangText(key).toStdString();
}

// Each test gets a new project and the same language and decimal separator, so the captions and
// numbers it compares do not depend on the tests run before it.
class StatsTreesTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtTestApp();
        ResetLanguageState();
        LanguageList().ScanDir(test::LangDir());
        SetLanguage("en");
        SetValueDecimalSeparator(".");
        model_ = std::make_unique<TProjectData>();
        model_->SetCurrentProjectDomain("example.com", false);
        model_->Settings.CheckRelCanonical = false;
        lists_ = model_.get();
    }
    // The plain pointer is cleared first, as it would dangle once the project is freed.
    void TearDown() override {
        lists_ = nullptr;
        model_.reset();
    }
    // Pages counted into the statistics the way a crawl counts them.
    void Crawl(int from, int to) {
        // The range is half open: Crawl(1, 51) adds samples 1 to 50. A sample for which AddPage
        // returns null is not counted.
        for (int n = from; n < to; ++n) {
            TURIItem* p = test::AddPage(lists_->PageStore, test::SamplePage(n));
            if (p) p->AdjustStats(1);
        }
    }
    std::unique_ptr<TProjectData> model_;
    // Not owned: it points at the project in model_ and is valid from SetUp to TearDown.
    TProjectData* lists_ = nullptr;
};

// The testers are attached before the first refresh and run in fatal mode, so a row change
// announced wrongly during any of the three refreshes ends the run there.
TEST_F(StatsTreesTest, ModelsStayConsistentThroughRefreshes) {
    TSEOStatsTree seo(Translate);
    TCrawlStatsTree crawl(Translate);
    TStatsTreeView seoView(seo, "lsSEOStats"), crawlView(crawl, "lsCrawlStats");
    QAbstractItemModelTester t1(&seoView.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(&crawlView.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int tick = 0; tick < 3; ++tick) {
        // Successive ticks add samples 1 to 50, 51 to 100 and 101 to 150, so the later refreshes
        // work on trees that already have rows.
        Crawl(1 + tick * 50, 51 + tick * 50);
        seo.Refresh(model_->CurrentStats());
        seoView.RowsRefreshed(false);
        // The crawl tree is refreshed first, as the argument is evaluated before the call, and its
        // own answer tells the view whether rows came or went. The SEO view above is told that
        // only values changed.
        crawlView.RowsRefreshed(crawl.Refresh(model_->CurrentStats(), false, {}).StructureChanged);
    }
    TStatsTreeModel& m = seoView.Model();
    EXPECT_EQ(m.rowCount(), 7);
    const QModelIndex images = m.index(0, 0);
    EXPECT_EQ(m.rowCount(images), 4);
    EXPECT_FALSE(m.data(m.index(0, 0, images), Qt::DecorationRole).isNull());  // a bullet
    EXPECT_TRUE(m.data(images, Qt::DecorationRole).isNull());                  // none on sections
    // The parent of a cell in column 1 must still be the section's index in column 0, as Qt
    // expects children to hang from the first column.
    EXPECT_EQ(m.parent(m.index(2, 1, images)), images);
    const QModelIndex levels = crawlView.Model().index(7, 0);
    EXPECT_GT(crawlView.Model().rowCount(levels), 0);
}

// A row whose count moves from 0 to some changes its bullet (ok to an issue): the tree is told
// to repaint the bullet with the count, not the count alone.
TEST_F(StatsTreesTest, BulletsAreRepaintedWithTheirCounts) {
    TSEOStatsTree seo(Translate);
    TStatsTreeView view(seo, "lsSEOStats");
    seo.Refresh(model_->CurrentStats());
    view.RowsRefreshed(true);
    // The bullets as they stand with no page counted, kept by flat row number for the comparison
    // after the crawl.
    std::vector<TOVTreeInfoMode> before;
    for (int r = 0; r < seo.RowCount(); ++r) before.push_back(seo.Bullet(r));
    Crawl(1, 60);
    seo.Refresh(model_->CurrentStats());
    // The spy starts after the tree's refresh and right before the view is told, so it holds just
    // the signals that RowsRefreshed causes.
    QSignalSpy changed(&view.Model(), &QAbstractItemModel::dataChanged);
    view.RowsRefreshed(false);
    auto repainted = [&](int row) {
        for (const QList<QVariant>& signal : changed) {
            const auto top = signal[0].value<QModelIndex>(), bottom = signal[1].value<QModelIndex>();
            const auto roles = signal[2].value<QList<int>>();
            // The bullet is in column 0, so signals starting in another column do not count. An
            // empty role list means in Qt that every role may have changed, so it counts as a
            // repaint of the bullet.
            if (top.column() != 0 || (!roles.isEmpty() && !roles.contains(Qt::DecorationRole))) continue;
            // One signal may span several rows under one parent, so each is turned into the tree's
            // flat row number before it is compared.
            for (int k = top.row(); k <= bottom.row(); ++k)
                if (view.Model().RowOf(view.Model().index(k, 0, top.parent())) == row) return true;
        }
        return false;
    };
    int flipped = 0;
    for (int r = 0; r < seo.RowCount(); ++r) {
        if (seo.Bullet(r) == before[static_cast<std::size_t>(r)]) continue;
        ++flipped;
        EXPECT_TRUE(repainted(r)) << seo.Caption(r);
    }
    // Without a changed bullet the loop above would check nothing and still pass.
    EXPECT_GT(flipped, 0);
}

TEST_F(StatsTreesTest, SiteStructureTree) {
    // Five pages under two first folders, a and 2024: the root is expected to count 5 and to have
    // two children, with the home page adding no row of its own.
    for (const char* path : {"/", "/a/b/", "/a/b/c", "/a/d", "/2024/news"}) {
        auto p = std::make_unique<TURIHTML>(std::string("https://example.com") + path);
        p->Code = 200;
        test::AddPage(lists_->PageStore, std::move(p));
    }
    TSiteStructure structure;
    TSiteStructure::TRows rows(structure);
    TStatsTreeView view(rows, "treeStructure", nullptr, "Pages");
    QAbstractItemModelTester tester(&view.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Built after the rows and the view were made from it: the rows read the structure as it is
    // now, and the view learns of the change through RowsRefreshed.
    structure.Build(lists_->PageStore, "example.com", "https://example.com/");
    view.RowsRefreshed(true);
    TStatsTreeModel& m = view.Model();
    ASSERT_EQ(m.rowCount(), 1);
    const QModelIndex root = m.index(0, 0);
    EXPECT_EQ(m.data(root).toString(), "example.com");
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), "5");
    EXPECT_EQ(m.rowCount(root), 2);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Pages");
    const char* dir = std::getenv("KESTROVA_SCREENSHOTS");
    if (dir && *dir) {
        view.resize(360, 260);
        view.show();
        QApplication::processEvents();
        EXPECT_TRUE(view.grab().save(QDir(dir).filePath("site_structure.png")));
    }
}

TEST_F(StatsTreesTest, PageDataList) {
    TPageDataModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TURIHTML p("https://example.com/a");
    p.Code = 200;
    // Two H1 texts of 1 and 2 characters give the caption "H1 (3)". The cell joins them with a
    // bar, the tooltip puts each on its own line.
    p.SetHString(0, "A");
    p.SetHString(0, "BC");
    m.FillPageDataList(&p);
    int h1 = -1;
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.data(m.index(r, 0)).toString() == "H1 (3)") h1 = r;
    // Stops here when the caption was not found, as -1 is no row to read from.
    ASSERT_GE(h1, 0);
    EXPECT_EQ(m.data(m.index(h1, 1)).toString(), "A | BC");
    EXPECT_EQ(m.data(m.index(h1, 1), Qt::ToolTipRole).toString(), "A\nBC");
    EXPECT_FALSE(m.data(m.index(2, 1), Qt::DecorationRole).isNull());  // HTTPS: a tick
    // The tick alone carries the answer, so the cell has no text beside it.
    EXPECT_TRUE(m.data(m.index(2, 1)).toString().isEmpty());
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Parameter");
    // A null page is valid input and empties the list, with the tester watching the removal too.
    m.FillPageDataList(nullptr);
    EXPECT_EQ(m.rowCount(), 0);
}

TEST_F(StatsTreesTest, Screenshot) {
    const char* dir = std::getenv("KESTROVA_SCREENSHOTS");
    if (!dir || !*dir) GTEST_SKIP() << "KESTROVA_SCREENSHOTS not set";
    Crawl(1, 200);
    TPageFieldList fields;
    fields.Add(
        {fidRowNumber, fidURL, fidCode, fidStatus, fidTitle, fidResponseTime, fidHTTPS, fidWordsCount});
    fields.Update();
    TSEOStatsTree seo(Translate);
    TCrawlStatsTree crawl(Translate);
    // Declared after the fields and both trees, so it is destroyed before them, and the views
    // inside it go before the objects they were given.
    QWidget window;
    // The widgets created below without a parent get one when they are added to a splitter, so the
    // window frees them all.
    auto* split = new QSplitter(&window);
    auto* grid = new TPagesGrid(TLoadedData(*lists_));
    grid->FillPagesHeader(&fields);
    grid->Model().Refresh();
    auto* seoView = new TStatsTreeView(seo, "lsSEOStats");
    auto* crawlView = new TStatsTreeView(crawl, "lsCrawlStats");
    seo.Refresh(model_->CurrentStats());
    seoView->RowsRefreshed(false);
    auto typeText = [](int i) { return ProjectData().SimpleContentTypeVocabulary->GetString(i); };
    crawlView->RowsRefreshed(crawl.Refresh(model_->CurrentStats(), false, typeText).StructureChanged);
    auto* pageData = new QTreeView;
    pageData->setObjectName("lsPageData");
    pageData->setRootIsDecorated(false);
    // The view is the model's parent because setModel does not take ownership.
    auto* pageDataModel = new TPageDataModel(pageData);
    pageData->setModel(pageDataModel);
    // Asks for a row of the grid, so it comes after the grid's Refresh.
    pageDataModel->FillPageDataList(grid->Model().PageAt(4));
    pageData->setColumnWidth(0, 130);
    auto* left = new QSplitter(Qt::Vertical);
    left->addWidget(grid);
    left->addWidget(pageData);
    left->setSizes({420, 280});
    split->addWidget(left);
    split->addWidget(seoView);
    split->addWidget(crawlView);
    split->setSizes({760, 300, 300});
    auto* lay = new QHBoxLayout(&window);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(split);
    window.resize(1366, 700);
    window.show();
    // Lets the layout and paint events that show() queued run before the window is grabbed.
    QApplication::processEvents();
    ASSERT_TRUE(window.grab().save(QDir(dir).filePath("grid_and_trees.png")));
    // The second picture shows the trees' last rows, which may not fit in the first.
    crawlView->scrollToBottom();
    seoView->scrollToBottom();
    QApplication::processEvents();
    ASSERT_TRUE(window.grab().save(QDir(dir).filePath("grid_and_trees_bottom.png")));
}

}  // namespace
}  // namespace kes
