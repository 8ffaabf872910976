// Every list that shows counts groups them as the user's language writes them ("2,336" in
// English, "2 336" in Russian); a copy of such a cell takes the number alone, both as the model's
// copy text and through Ctrl+C in a view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/anchors.h"
#include "model/field_ids.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/page_field.h"
#include "model/stats.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "support/language_scope.h"
#include "support/model_fixture.h"
#include "support/qt_test_app.h"
#include "support/sample_pages.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"
#include "ui/control/crawl_stats_rows.h"
#include "ui/control/main_controller.h"
#include "ui/control/page_data_rows.h"
#include "ui/main/cell_copy.h"
#include "ui/main/custom_report_model.h"
#include "ui/main/page_data_model.h"
#include "ui/main/pages_grid.h"
#include "ui/main/projects_panel.h"
#include "ui/main/stats_tree_model.h"

namespace kes {
namespace {

// Stands in for the main window so that the controller can be built without one. Notifications are
// dropped, the address field reads as empty, and both kinds of question are answered with a
// refusal.
class NullView : public IMainView {
public:
    void LogChanged() override {}
    void StateChanged() override {}
    void ProjectsChanged() override {}
    void CurrentProjectChanged() override {}
    void PagesChanged() override {}
    void StatusPanelsChanged() override {}
    std::string UrlText() const override { return {}; }
    void SetUrlText(const std::string&) override {}
    void FocusUrl() override {}
    void ShowProgress(bool) override {}
    void HideProgress() override {}
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    bool AskOkCancel(const std::string&, const std::string&) override { return false; }
    void ShowMessage(const std::string&, const std::string&, bool) override {}
    void CloseWindow() override {}
    bool MemoryMode() const override { return false; }
};

// One project's lists, each holding a count above a thousand.
class PlainCopyTest : public test::CrawlListsTest {
protected:
    // The data comes first and the objects that read it follow. The application object and the
    // paths are set up before the base fixture, the lists are filled before the reports are
    // created from them, and the project is in the controller's list before the panel is built.
    void SetUp() override {
        test::QtTestApp();
        InstallCellCopy();
        ::setenv("KESTROVA_HOME", home_.path().c_str(), 1);
        InitPaths();
        InitSettings();
        CrawlListsTest::SetUp();

        TURIItem* home = Add(ptHTML, "https://example.com/");
        longPage_ = static_cast<TURIHTML*>(Add(ptHTML, "https://example.com/long"));
        longPage_->WordCount = 2389;
        longPage_->InternalLinks = 1200;
        longPage_->ExternalLinks = 7;
        Add(ptHTML, "https://x.org/");
        // 1234 links from one page to the same address. They are expected to count separately,
        // which gives x.org its "1,234" in the domains report.
        for (int i = 0; i < 1234; ++i) links_.Add("https://x.org/", ltLink)->SrcPage = home;
        for (TLink* l : links_.Items()) memory_.AddDup(*l);
        // "gamma" is added 2336 times and "delta" once, so the anchors report has a second text
        // and the test has to look its row up by name.
        for (int i = 0; i < 2336; ++i) anchors_.Add("gamma");
        anchors_.Add("delta");

        project_.ID = 3;
        project_.SetInMemory(true);
        // Both reports read the same pages, links, anchors and project through plain pointers. The
        // pointers must be set before CreateReport, and what they point to must outlive the
        // reports' use of it.
        for (TCustomReport* r : {&anchorsReport_, &domainsReport_}) {
            r->PageStore = &lists_->PageStore;
            r->MemoryLinks = &memory_;
            r->LinksAnchors = &anchors_;
            r->SetProject(&project_);
        }
        ASSERT_TRUE(anchorsReport_.CreateReport(cstTopAnchors));
        ASSERT_TRUE(domainsReport_.CreateReport(cstTopExternalDomains));

        TStats& s = *M().PlainStats;
        // The two values add up to the total set below: 2336 + 664 = 3000. The share of the first
        // is 2336 / 3000 = 77.9%, shown as 78%.
        s.PageStatsTotal().SetValue(0, 2336);
        s.PageStatsTotal().SetValue(1, 664);
        s.PageStatsTotal().AdjTotal(3000);
        crawlStats_.Refresh(s, false, [](int i) { return std::string(i == 0 ? "text/html" : "image/png"); });

        controller_ = std::make_unique<TMainController>(view_, base_, *model_);
        auto p = std::make_unique<TProject>();
        p->SetURL("https://example.com/");
        p->SetInMemory(true);
        p->ID = 1;
        p->SetPageCount(12345);
        // The list takes ownership of the project here. The pointer kept is only for finding its
        // row later and is good as long as the controller lives.
        project_in_list_ = controller_->Projects().Add(std::move(p));
        projects_ = std::make_unique<TProjectsPanel>(*controller_);
        projects_->Rebuild();

        // The order fixes the grid's columns for the test: 0 is the row number, 1 the address, 2
        // the word count.
        gridFields_.Add({fidRowNumber, fidURL, fidWordsCount});
        gridFields_.Update();
    }
    // Takes things down in the reverse order of their use. The panel was built on the controller,
    // so it goes first, and the controller was built on the base fixture's model. The reports
    // point into the base fixture's lists, so they are cleared before those are torn down.
    void TearDown() override {
        projects_.reset();
        controller_.reset();
        anchorsReport_.Clear();
        domainsReport_.Clear();
        CrawlListsTest::TearDown();
    }
    // Makes a page with code 200 and hands it to the page store. The pointer returned is a
    // borrowed one, so callers must not delete it.
    TURIItem* Add(std::uint8_t type, const std::string& url) {
        auto p = CreateURIItemByType(type, url);
        p->Code = 200;
        return test::AddPage(lists_->PageStore, std::move(p));
    }

    test::TempDir home_;
    test::ScopedMainLoop loop_;
    TBase base_;
    NullView view_;
    TProject project_;
    TURIHTML* longPage_ = nullptr;
    TLinkList links_;
    TSharedLinkList memory_;
    TAnchors anchors_;
    TCustomReport anchorsReport_, domainsReport_;
    // The function given here returns each key unchanged, so row names such as "All links" stay
    // the same in both language passes.
    TCrawlStatsTree crawlStats_{[](const std::string& k) { return k; }};
    std::unique_ptr<TMainController> controller_;
    TProject* project_in_list_ = nullptr;
    std::unique_ptr<TProjectsPanel> projects_;
    TPageFieldList gridFields_;
};

// The first row of a model's top level whose cell in `column` reads `text`.
QModelIndex RowWith(const QAbstractItemModel& m, int column, const QString& text, int valueColumn) {
    // Looks at top-level rows only and stops at the first match. With no match the index returned
    // is invalid, which the test checks before using the cell.
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.index(r, column).data().toString() == text) return m.index(r, valueColumn);
    return {};
}

// Runs each case once in English and once in Russian. The shown text differs between the passes,
// while the copied text must be the same in both.
TEST_F(PlainCopyTest, EveryListShowsCountsGroupedAndCopiesThePlainNumber) {
    struct Case {
        const char* list;
        QString english, russian, copy;
        // The model and the cell, made in the language of the pass.
        std::function<QModelIndex()> cell;
    };
    // Declared outside the cases because a model index does not keep its model alive. The index a
    // case returns is still used after its function has ended. Each pass replaces these objects
    // with new ones.
    std::unique_ptr<TCustomReportModel> anchors, domains;
    std::unique_ptr<TStatsTreeModel> stats;
    std::unique_ptr<TPageDataModel> pageData;
    std::unique_ptr<TPagesGrid> grid;
    // The order matters: the total under crawl statistics reads the model made by the case before
    // it, and so does the internal links case under page data. Moved ahead of those, they would
    // dereference a null pointer in the first pass.
    const std::vector<Case> cases = {
        {"Top anchors", "2,336", "2 336", "2336",
         [&] {
             anchors = std::make_unique<TCustomReportModel>(nullptr, anchorsReport_);
             anchors->Reload();
             return RowWith(*anchors, 1, "gamma", 2);
         }},
        {"Top external domains", "1,234", "1 234", "1234",
         [&] {
             domains = std::make_unique<TCustomReportModel>(nullptr, domainsReport_);
             domains->Reload();
             return RowWith(*domains, 1, "x.org", 2);
         }},
        {"crawl statistics, with its share", "2,336 (78%)", "2 336 (78%)", "2336 (78%)",
         [&] {
             stats = std::make_unique<TStatsTreeModel>(crawlStats_);
             // The first child is the "text/html" row, index 0 in the statistics, which holds 2336
             // of the 3000.
             const int html = crawlStats_.ChildrenOf(crawlStats_.Find("All links"))[0];
             return stats->IndexOf(html).siblingAtColumn(1);
         }},
        {"crawl statistics, a total", "3,000", "3 000", "3000",
         [&] { return stats->IndexOf(crawlStats_.Find("All links")).siblingAtColumn(1); }},
        {"page data, words", "2,389", "2 389", "2389",
         [&] {
             pageData = std::make_unique<TPageDataModel>();
             pageData->SetRows(PageDataRows(*longPage_, {}));
             return RowWith(*pageData, 0, "Words count", 1);
         }},
        {"page data, internal links", "1,200", "1 200", "1200",
         [&] { return RowWith(*pageData, 0, "InternalLinks", 1); }},
        {"projects list, pages", "12,345", "12 345", "12345",
         [&] { return projects_->Model().IndexOfProject(project_in_list_).siblingAtColumn(1); }},
        {"pages grid, words", "2,389", "2 389", "2389",
         [&] {
             grid = std::make_unique<TPagesGrid>(TLoadedData(*lists_));
             grid->FillPagesHeader(&gridFields_);
             grid->Model().Refresh();
             return RowWith(grid->Model(), 1, "https://example.com/long", 2);
         }},
    };
    for (const char* language : {"en", "ru"}) {
        // Must be in place before a case builds its model, and lasts to the end of this pass.
        test::LanguageForScope scope(language);
        const bool english = std::string(language) == "en";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.list) + ", " + language);
            const QModelIndex cell = c.cell();
            // An invalid index has a null model, which the lines below dereference, so the test
            // stops here instead.
            ASSERT_TRUE(cell.isValid());
            EXPECT_EQ(cell.data().toString().toStdString(), (english ? c.english : c.russian).toStdString());
            EXPECT_EQ(CellCopyText(*cell.model(), cell).toStdString(), c.copy.toStdString());
            // Ctrl+C in a view of the list copies the same.
            QTreeView view;
            // An index gives only const access to its model, while a view wants a mutable one. The
            // view does not own the model, so the model survives when the view is destroyed at the
            // end of each case.
            view.setModel(const_cast<QAbstractItemModel*>(cell.model()));
            view.setCurrentIndex(cell);
            // Emptied so that text from an earlier copy cannot be taken for the result of this key
            // press.
            QApplication::clipboard()->clear();
            // The key goes straight to the view, which is never shown. Qt's item views by
            // themselves copy the displayed text, which would be "2,336" with its separator. The
            // plain number depends on the InstallCellCopy call in SetUp.
            QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.copy.toStdString());
        }
    }
}

}  // namespace
}  // namespace kes
