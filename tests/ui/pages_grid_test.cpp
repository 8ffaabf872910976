// The pages grid over a page store: the model passes Qt's model checks while pages arrive,
// sorting keeps the focused page, unsortable columns leave the mark, and a screenshot.
#include "ui/main/pages_grid.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QPalette>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "foundation/language.h"
#include "foundation/scraping_engine.h"
#include "model/page_field.h"
#include "model/page_model.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/sort_order.h"
#include "support/qt_main_loop_scope.h"
#include "support/qt_test_app.h"
#include "support/real_clicks.h"
#include "support/sample_pages.h"
#include "support/test_paths.h"
#include "ui/control/tab_columns.h"
#include "ui/control/view_refilter.h"

namespace kes {
namespace {

class PagesGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtTestApp();
        ResetLanguageState();
        LanguageList().ScanDir(test::LangDir());
        SetLanguage("en");
        SetValueDecimalSeparator(".");
        model_ = std::make_unique<TProjectData>();
        model_->SetCurrentProjectDomain("example.com", false);
        lists_ = model_.get();
        fields_.Add({fidRowNumber, fidURL, fidCode, fidStatus, fidTitle, fidResponseTime, fidHTTPS,
                     fidInternalLink, fidWordsCount, fidUniq, fidOpenInBrowser});
        fields_.Update();
    }
    void TearDown() override {
        resort_.reset();
        lists_ = nullptr;
        model_.reset();
    }
    TFilteredPageList& S() { return lists_->PageStore; }
    TLoadedData Loaded() { return TLoadedData(*lists_); }
    int Column(TFieldID id) const { return fields_.IndexByFieldID(id); }
    // Shows the grid at this size over `pages` sample pages, with the fixture's columns.
    void ShowWithPages(TPagesGrid& grid, int pages, int width, int height) {
        test::FillSample(S(), 1, pages);
        grid.resize(width, height);
        grid.show();
        grid.FillPagesHeader(&fields_);
        grid.Model().Refresh();
    }

    // The grid sorts as the window has it sort: the shown pages are put in order on a worker and
    // the grid takes them in when they land.
    void SortOnAWorker(TPagesGrid& grid) {
        resort_ = std::make_unique<TViewRefilter>(S(), [this, &grid](TViewRefilter::TChange change) {
            TLandedRows pages = resort_->TakeLanded();
            if (change == TViewRefilter::TChange::Reordered)
                grid.Model().ViewReordered(&pages);
            else
                grid.Model().Reload(&pages);
        });
        grid.Model().ResortView = [this](const TViewOrder& order) { resort_->Resort(order); };
    }
    // A click on a column's header (the grid shown), then the wait for its order to land.
    void ClickHeader(TPagesGrid& grid, int column) {
        if (!grid.isVisible()) {
            grid.resize(900, 400);
            grid.show();
        }
        test::ClickHeaderSection(&grid, grid.header(), column);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !resort_->Running(); }, 30000));
    }

    test::ScopedQtMainLoop loop_;
    std::unique_ptr<TProjectData> model_;
    TProjectData* lists_ = nullptr;
    std::unique_ptr<TViewRefilter> resort_;
    TPageFieldList fields_;
};

TEST_F(PagesGridTest, ModelStaysConsistentWhilePagesArriveAndSort) {
    TPagesGrid grid(Loaded());
    TPagesGridModel& m = grid.Model();
    SortOnAWorker(grid);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    grid.FillPagesHeader(&fields_);
    test::FillSample(S(), 1, 40);
    m.Refresh();
    EXPECT_EQ(m.rowCount(), 39);
    EXPECT_EQ(m.data(m.index(4, Column(fidRowNumber))).toString(), "5");
    EXPECT_EQ(m.data(m.index(4, Column(fidCode)), Qt::UserRole).toInt(), m.PageAt(4)->Code);

    // Focus a page, sort by response time: the focus stays on that page.
    ASSERT_TRUE(grid.SelectPage(17));
    ASSERT_NO_FATAL_FAILURE(ClickHeader(grid, Column(fidResponseTime)));
    EXPECT_EQ(grid.FocusedPage()->ID, 17);
    EXPECT_EQ(grid.header()->sortIndicatorSection(), Column(fidResponseTime));
    EXPECT_EQ(grid.header()->sortIndicatorOrder(), Qt::AscendingOrder);
    for (int r = 1; r < m.rowCount(); ++r)
        EXPECT_LE(m.PageAt(r - 1)->TimeResponseMs, m.PageAt(r)->TimeResponseMs);

    // More pages under the sort: one reorder per tick, the focus still follows its page.
    test::FillSample(S(), 40, 80);
    m.Refresh();
    EXPECT_EQ(m.rowCount(), 79);
    EXPECT_EQ(grid.FocusedPage()->ID, 17);

    // A column the store cannot order by: rows and mark stay.
    const int unsortable = Column(fidOpenInBrowser);
    ASSERT_FALSE(IsSortableField(static_cast<std::uint32_t>(fidOpenInBrowser)));
    TURIItem* first = m.PageAt(0);
    ASSERT_NO_FATAL_FAILURE(ClickHeader(grid, unsortable));
    EXPECT_EQ(m.PageAt(0), first);
    EXPECT_EQ(grid.header()->sortIndicatorSection(), Column(fidResponseTime));

    // Flip, then a new column keeps the direction the rows are in.
    ASSERT_NO_FATAL_FAILURE(ClickHeader(grid, Column(fidResponseTime)));
    EXPECT_EQ(grid.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    for (int r = 1; r < m.rowCount(); ++r)
        EXPECT_GE(m.PageAt(r - 1)->TimeResponseMs, m.PageAt(r)->TimeResponseMs);
    ASSERT_NO_FATAL_FAILURE(ClickHeader(grid, Column(fidWordsCount)));
    EXPECT_EQ(grid.header()->sortIndicatorSection(), Column(fidWordsCount));
    EXPECT_EQ(grid.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(grid.FocusedPage()->ID, 17);
}

// A reset of the rows (a header rebuild, a refilter, the crawl's end) keeps the focused page
// focused and selected, on its new row; rows that no longer hold it leave no focus.
TEST_F(PagesGridTest, AResetKeepsTheFocusedPageOnItsNewRow) {
    TPagesGrid grid(Loaded());
    TPagesGridModel& m = grid.Model();
    SortOnAWorker(grid);
    grid.FillPagesHeader(&fields_);
    test::FillSample(S(), 1, 40);
    m.Refresh();
    // Slowest first; the new pages are slower still and come in above the focused one.
    ASSERT_NO_FATAL_FAILURE(ClickHeader(grid, Column(fidResponseTime)));
    ASSERT_NO_FATAL_FAILURE(ClickHeader(grid, Column(fidResponseTime)));
    const std::int32_t id = m.PageIDAt(0);
    const int title = Column(fidTitle);
    grid.setCurrentIndex(m.index(m.RowOfPage(id), title));
    const int before = grid.currentIndex().row();
    // New pages land among the sorted rows; the whole view is taken again.
    test::FillSample(S(), 40, 80);
    m.Reload();
    const int row = m.RowOfPage(id);
    ASSERT_NE(row, before);
    ASSERT_NE(grid.FocusedPage(), nullptr);
    EXPECT_EQ(grid.FocusedPage()->ID, id);
    EXPECT_EQ(grid.currentIndex().row(), row);
    EXPECT_EQ(grid.currentIndex().column(), title);
    EXPECT_TRUE(grid.selectionModel()->isRowSelected(row));
    grid.FillPagesHeader(&fields_);
    ASSERT_NE(grid.FocusedPage(), nullptr);
    EXPECT_EQ(grid.FocusedPage()->ID, id);

    // Rows dropped while their pages are removed to be crawled again: the page gets the focus
    // back when it is shown again, unless the user has moved on or the project's pages all went.
    m.DropRows();
    EXPECT_FALSE(grid.currentIndex().isValid());
    m.Reload();
    ASSERT_NE(grid.FocusedPage(), nullptr);
    EXPECT_EQ(grid.FocusedPage()->ID, id);
    m.DropRows();
    grid.ForgetAwaitedFocus();
    m.Reload();
    EXPECT_FALSE(grid.currentIndex().isValid());

    // The removal read by the next tick instead (the rows are read whole, nothing is dropped),
    // while the grid has the keyboard focus: the page is awaited back all the same, and gets
    // the focus when it is stored again under its ID.
    grid.show();
    grid.setFocus();
    grid.setCurrentIndex(m.index(m.RowOfPage(id), title));
    std::unique_ptr<TURIItem> page(S().ItemByID(id));
    S().RemoveLocked(page.get());
    m.Refresh();
    EXPECT_EQ(grid.FocusedPage(), nullptr);
    grid.clearFocus();
    grid.setFocus();  // the view takes a first row by itself: no move of the user's
    test::AddPage(S(), std::move(page));
    m.Refresh();
    ASSERT_NE(grid.FocusedPage(), nullptr);
    EXPECT_EQ(grid.FocusedPage()->ID, id);
}

// Tabs whose columns carry no images (custom search, duplicates, chains) keep the row height of
// tabs that show ticks and icons, so switching tabs does not change the grid's rhythm.
TEST_F(PagesGridTest, RowsKeepOneHeightWithOrWithoutImageColumns) {
    TPagesGrid grid(Loaded());
    ShowWithPages(grid, 20, 900, 400);
    ASSERT_GT(grid.Model().rowCount(), 1);
    const int withImages = grid.visualRect(grid.Model().index(1, 0)).height();
    TPageFieldList plain;
    plain.Add({fidRowNumber, fidURL, fidTitle});
    plain.Update();
    grid.FillPagesHeader(&plain);
    grid.Model().Refresh();
    ASSERT_GT(grid.Model().rowCount(), 1);
    EXPECT_EQ(grid.visualRect(grid.Model().index(1, 0)).height(), withImages);
    EXPECT_GE(withImages, grid.iconSize().height());
}

TEST_F(PagesGridTest, ASortMarkNeverCutsItsCaption) {
    TPagesGrid grid(Loaded());
    grid.resize(900, 400);
    grid.show();
    const int column = Column(fidResponseTime);
    fields_.Item(column).SetWidth(1);  // as narrow as the caption allows
    grid.FillPagesHeader(&fields_);
    QHeaderView* h = grid.header();
    const int captionOnly = h->sectionSize(column);
    emit grid.Model().SortMarkChanged(column, Qt::AscendingOrder);
    EXPECT_GT(h->sectionSize(column), captionOnly);
    EXPECT_GE(h->sectionSize(column), h->sectionSizeHint(column));
}

TEST_F(PagesGridTest, FindingAPageAgainKeepsTheColumnsWhereTheyWere) {
    TPagesGrid grid(Loaded());
    ShowWithPages(grid, 60, 400, 300);
    ASSERT_GT(grid.Model().rowCount(), 50);
    grid.header()->resizeSection(Column(fidURL), 900);
    QApplication::processEvents();
    const int x = grid.horizontalScrollBar()->maximum() / 2;
    ASSERT_GT(x, 0);
    grid.horizontalScrollBar()->setValue(x);
    const int row = grid.Model().rowCount() - 1;
    ASSERT_TRUE(grid.SelectPage(grid.Model().PageAt(row)->ID));
    EXPECT_EQ(grid.currentIndex().row(), row);
    EXPECT_TRUE(grid.viewport()->rect().intersects(grid.visualRect(grid.Model().index(row, Column(fidURL)))));
    EXPECT_EQ(grid.horizontalScrollBar()->value(), x);
    // A cell of a wider-than-the-grid column whose left edge is in sight brings in its row only.
    grid.horizontalScrollBar()->setValue(0);
    grid.setCurrentIndex(grid.Model().index(0, Column(fidURL)));
    grid.scrollTo(grid.Model().index(0, Column(fidURL)));
    EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
}

// Painting and ticks while a crawl thread adds pages under a sort: the view only ever reads the
// rows the last tick took in.
TEST_F(PagesGridTest, PaintsWhileACrawlAddsPages) {
    TPagesGrid grid(Loaded());
    TPagesGridModel& m = grid.Model();
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    grid.FillPagesHeader(&fields_);
    grid.resize(900, 400);
    grid.show();
    SortOnAWorker(grid);
    ASSERT_NO_FATAL_FAILURE(ClickHeader(grid, Column(fidURL)));
    std::atomic<bool> done{false};
    std::thread crawl([&] {
        test::FillSample(S(), 1, 2001);
        done = true;
    });
    int ticks = 0;
    while (!done || ticks == 0) {
        m.Refresh();
        if (m.rowCount() > 0) grid.SelectPage(m.PageIDAt(m.rowCount() / 2));
        grid.grab();
        ++ticks;
    }
    crawl.join();
    m.Refresh();
    EXPECT_EQ(m.rowCount(), 2000);
    const auto view = S().View().ToVector();
    for (int r = 0; r < m.rowCount(); ++r) ASSERT_EQ(m.PageAt(r), view[static_cast<std::size_t>(r)]);
}

TEST_F(PagesGridTest, CellsColoursAndPictures) {
    TPagesGrid grid(Loaded());
    TPagesGridModel& m = grid.Model();
    grid.FillPagesHeader(&fields_);
    test::FillSample(S(), 1, 30);
    auto bad = std::make_unique<TURIHTML>("https://example.com/bad");
    bad->Code = 200;
    test::SetMeta(*bad, stIndexTitle, "broken \xFF\xFE text\nsecond line");
    test::AddPage(S(), std::move(bad));
    m.Refresh();
    const int last = m.rowCount() - 1;
    const QString t = m.data(m.index(last, Column(fidTitle))).toString();
    EXPECT_FALSE(t.contains('\n'));
    EXPECT_TRUE(t.startsWith("broken "));
    EXPECT_TRUE(t.endsWith("second line"));
    // Row 5 of the sample (page 5) is a 404.
    const int row404 = m.RowOfPage(5);
    ASSERT_GE(row404, 0);
    EXPECT_EQ(m.data(m.index(row404, Column(fidURL)), Qt::BackgroundRole).value<QColor>(),
              QColor(0xF5, 0xA5, 0xA5));
    EXPECT_FALSE(m.data(m.index(0, Column(fidHTTPS)), Qt::DecorationRole).isNull());
    EXPECT_TRUE(m.data(m.index(0, Column(fidHTTPS))).toString().isEmpty());
    EXPECT_EQ(m.headerData(Column(fidURL), Qt::Horizontal).toString(), "URL");

    // The first column starts with a picture of whether the page answered: one for 200 and the
    // plain redirects, the other for every other code; the page speed view shows none.
    std::map<int, TURIItem*> byCode;
    for (int code : {0, 302, 303, 307, 500}) {
        auto p = std::make_unique<TURIHTML>("https://example.com/code" + std::to_string(code));
        p->Code = static_cast<std::uint16_t>(code);
        byCode[code] = test::AddPage(S(), std::move(p));
    }
    byCode[200] = m.PageAt(0);
    byCode[404] = m.PageAt(row404);
    byCode[301] = m.PageAt(m.RowOfPage(6));
    m.Refresh();
    ASSERT_EQ(Column(fidRowNumber), 0);
    auto picture = [&](TURIItem* page, int column = 0) {
        return m.data(m.index(m.RowOfPage(page->ID), column), Qt::DecorationRole).value<QIcon>();
    };
    const std::map<int, bool> answered = {{200, true}, {301, true},  {302, true},  {303, true},
                                          {0, false},  {307, false}, {404, false}, {500, false}};
    for (const auto& [code, yes] : answered) {
        ASSERT_EQ(byCode[code]->Code, code);
        const QIcon icon = picture(byCode[code]);
        ASSERT_FALSE(icon.isNull()) << code;
        EXPECT_EQ(icon.cacheKey() == picture(byCode[200]).cacheKey(), yes) << code;
        EXPECT_EQ(icon.cacheKey() == picture(byCode[404]).cacheKey(), !yes) << code;
        EXPECT_TRUE(picture(byCode[code], Column(fidURL)).isNull()) << code;
    }
    m.SetPagesMode(pmPageSpeed);
    EXPECT_TRUE(picture(byCode[200]).isNull());
    m.SetPagesMode(pmDefault);
}

// A rule that failed on a page shows its reason where its value would be, whole in the
// tooltip; a rule cut on the page keeps its first value in view and says it was cut beside it,
// however long the value; the page's other rules show their values, and a rule that failed
// everywhere still has its column.
TEST_F(PagesGridTest, AFailedOrCutRuleSaysSoInItsFirstCell) {
    TScrapRuleSet set("Book");
    set.Add(TScrapRule("heading", qtXPath, "//h1"));
    set.Add(TScrapRule("chapter", qtXPath, "//h2[matches(., '^Chapter')]"));
    set.Add(TScrapRule("words", qtRegEx, "\\w+"));
    set.Add(TScrapRule("page", qtXPath, "/"));
    TScrapingReport& report = model_->ScrapingReport;
    report.SetRulesCount(set.Count());
    auto task = std::make_unique<TURLScrapingTaskInfo>();
    auto heading = std::make_unique<TScrapRuleResult>();
    heading->RuleNum = 0;
    heading->RuleResult.AddResult("Book one", false);
    auto chapter = std::make_unique<TScrapRuleResult>();
    chapter->RuleNum = 1;
    chapter->Error = "XPST0017: Cannot find a 1-argument function named Q{}nosuch() (line 1)";
    auto words = std::make_unique<TScrapRuleResult>();
    words->RuleNum = 2;
    words->RuleResult.AddResult("Once", false);
    words->RuleResult.AddResult("upon", false);
    words->Error = ScrapRuleCutReason();
    words->Cut = true;
    const std::string whole(5000, 'w');
    auto page = std::make_unique<TScrapRuleResult>();
    page->RuleNum = 3;
    page->RuleResult.AddResult(whole, false);
    page->Error = ScrapRuleCutReason();
    page->Cut = true;
    task->RulesResult.Add(std::move(heading));
    task->RulesResult.Add(std::move(chapter));
    task->RulesResult.Add(std::move(words));
    task->RulesResult.Add(std::move(page));
    test::FillSample(S(), 1, 3);
    auto book = std::make_unique<TURIHTML>("https://example.com/book");
    book->Code = 200;
    book->Rare().ScraperDataIndex = report.Add(std::move(task));
    TURIItem* bookPage = test::AddPage(S(), std::move(book));
    BuildScraperPageFields(fields_, &set, report.MaxRuleResults());
    fields_.Update();
    TPagesGrid grid(Loaded());
    TPagesGridModel& m = grid.Model();
    grid.FillPagesHeader(&fields_);
    m.Refresh();
    const int row = m.RowOfPage(bookPage->ID);
    ASSERT_GE(row, 0);
    // Each rule's columns by the value's place.
    std::map<std::pair<int, int>, int> col;
    for (int c = 0; c < fields_.Count(); ++c)
        if (fields_.Item(c).FieldID() == fidScrapResult)
            col[{fields_.Item(c).IntIndex(), fields_.Item(c).IntIndex2()}] = c;
    ASSERT_EQ(col.size(), 5u);
    auto cell = [&](int rule, int index, int role = Qt::DisplayRole) {
        return m.data(m.index(row, col.at({rule, index})), role).toString();
    };
    EXPECT_EQ(cell(0, 0), "Book one");
    const QString failed = cell(1, 0);
    EXPECT_TRUE(failed.startsWith("Error: XPST0017")) << failed.toStdString();
    EXPECT_EQ(cell(1, 0, Qt::ToolTipRole), failed);

    const QString cutNote = "[" + QString::fromStdString(ScrapRuleCutReason()) + "]";
    EXPECT_EQ(cell(2, 0), "Once " + cutNote);
    EXPECT_EQ(cell(2, 0, Qt::ToolTipRole), cell(2, 0));
    EXPECT_EQ(cell(2, 1), "upon");
    const QString longCut = cell(3, 0);
    EXPECT_TRUE(longCut.startsWith(QString(100, 'w'))) << longCut.toStdString();
    EXPECT_TRUE(longCut.endsWith(cutNote)) << longCut.toStdString();
    EXPECT_LT(longCut.size(), 1024);
    // Sorting and exports read the value itself.
    std::string value;
    ASSERT_EQ(GetPropertyAsString(*bookPage, fields_.Item(col.at({3, 0})), value, false), vlExists);
    EXPECT_EQ(value, whole);
    report.Clear();
}

TEST_F(PagesGridTest, CellSelectionKeysAndCopyText) {
    TPageFieldList small;
    small.Add({fidRowNumber, fidURL, fidCode});
    small.Update();
    TPagesGrid grid(Loaded());
    grid.FillPagesHeader(&small);
    test::FillSample(S(), 1, 4);
    grid.Model().Refresh();
    grid.resize(600, 300);
    grid.show();
    QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(grid.CellSelection().IsSelectionActive());
    const QStringList lines = grid.SelectionText().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "1\thttps://example.com/section1/page-1.html\t200");
    // A selected cell is painted with the selection colour.
    EXPECT_EQ(grid.Model().data(grid.Model().index(0, 1), Qt::BackgroundRole).value<QColor>(),
              QPalette().color(QPalette::Active, QPalette::Highlight));
    // A column moved by its header is copied where it stands; a selection of the first two
    // shown columns takes the code, not the URL.
    grid.header()->moveSection(2, 1);
    EXPECT_EQ(grid.SelectionText().split("\r\n", Qt::SkipEmptyParts).value(0),
              "1\t200\thttps://example.com/section1/page-1.html");
    QTest::keyClick(&grid, Qt::Key_Down);
    grid.setCurrentIndex(grid.Model().index(0, 0));
    QTest::keyClick(&grid, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(grid.CellSelection().IsSelectionActive());
    EXPECT_EQ(grid.SelectionText().split("\r\n", Qt::SkipEmptyParts).value(0), "1\t200");
    EXPECT_TRUE(grid.Model().data(grid.Model().index(0, 2), Qt::BackgroundRole).isValid());
    EXPECT_NE(grid.Model().data(grid.Model().index(0, 1), Qt::BackgroundRole).value<QColor>(),
              QPalette().color(QPalette::Active, QPalette::Highlight));
    grid.header()->moveSection(1, 2);
    // A plain key clears; a rebuild of the rows clears too.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_FALSE(grid.CellSelection().IsSelectionActive());
    QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
    grid.Model().Reload();
    EXPECT_FALSE(grid.CellSelection().IsSelectionActive());
    EXPECT_TRUE(grid.SelectionText().isEmpty());
}

// A count shows grouped as the language writes it; a copy of the cell, alone or in a block,
// takes the plain number in every language.
TEST_F(PagesGridTest, ACopiedCountIsThePlainNumber) {
    TPageFieldList small;
    small.Add({fidRowNumber, fidCode, fidWordsCount});
    small.Update();
    auto page = std::make_unique<TURIHTML>("https://example.com/long");
    page->Code = 200;
    page->WordCount = 2389;
    test::AddPage(S(), std::move(page));
    for (const char* language : {"en", "ru"}) {
        SetLanguage(language);
        TPagesGrid grid(Loaded());
        grid.FillPagesHeader(&small);
        grid.Model().Refresh();
        grid.resize(600, 300);
        grid.show();
        const QModelIndex words = grid.Model().index(0, 2);
        const QString shown = grid.Model().data(words).toString();
        EXPECT_EQ(shown, std::string(language) == "en" ? QString("2,389") : QString("2 389")) << language;
        EXPECT_EQ(CellCopyText(grid.Model(), words), "2389") << language;
        // Cells without a count copy as they show.
        EXPECT_EQ(CellCopyText(grid.Model(), grid.Model().index(0, 1)), "200");
        grid.setCurrentIndex(grid.Model().index(0, 1));
        QTest::keyClick(&grid, Qt::Key_Right, Qt::ShiftModifier);
        ASSERT_TRUE(grid.CellSelection().IsSelectionActive());
        EXPECT_EQ(grid.SelectionText(), "200\t2389\r\n") << language;
    }
    SetLanguage("en");
}

TEST_F(PagesGridTest, Screenshot) {
    const char* dir = std::getenv("KESTROVA_SCREENSHOTS");
    if (!dir || !*dir) GTEST_SKIP() << "KESTROVA_SCREENSHOTS not set";
    TPagesGrid grid(Loaded());
    SortOnAWorker(grid);
    grid.FillPagesHeader(&fields_);
    test::FillSample(S(), 1, 60);
    grid.Model().Refresh();
    ASSERT_NO_FATAL_FAILURE(ClickHeader(grid, Column(fidResponseTime)));
    grid.SelectPage(12);
    grid.resize(1300, 600);
    grid.show();
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
    QApplication::processEvents();
    ASSERT_TRUE(grid.grab().save(QDir(dir).filePath("pages_grid.png")));
}

}  // namespace
}  // namespace kes
