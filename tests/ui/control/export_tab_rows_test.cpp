// The rows the exports take of a result tab without showing it: the same pages, in the same
// order, as the view would hold after switching to the tab; the tab-specific columns; the
// redirect chains; and a whole project workbook read back with openpyxl.
#include "ui/control/export_tab_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "crawler/chains.h"
#include "foundation/language.h"
#include "foundation/project.h"
#include "model/page_values.h"
#include "model/sort_order.h"
#include "reports/export_error.h"
#include "reports/export_names.h"
#include "reports/export_progress.h"
#include "reports/xlsx_export.h"
#include "support/model_fixture.h"
#include "support/sample_pages.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "ui/control/analytics_sheet.h"
#include "ui/control/export_jobs.h"

namespace kes {
namespace {

// Fixture holding a filled page store in its default mode. Tests compare what the export rows read
// from that store with what its own view gives, so a test that changes the mode has to put it
// back.
class ExportTabRowsTest : public test::CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        // Fixes the decimal mark before any cell text is built, so expected strings don't hang on
        // a language setting.
        SetValueDecimalSeparator(".");
        test::FillSample(S(), 1, 60);
    }
    TFilteredPageList& S() { return lists_->PageStore; }

    // The view's pages after switching the store to a mode (what the grid would show).
    std::vector<std::string> SwitchedView(TPageListFilterMode mode) {
        // Takes no lock itself; the caller's read lock has ended by the time this runs. The second
        // Refilter matters as much as the first: without it the view would still hold the tab's
        // pages while FilterMode already named the old mode.
        const auto saved = S().FilterMode;
        S().FilterMode = mode;
        S().Refilter();
        std::vector<std::string> pages;
        for (TURIItem* p : S().View().ToVector()) pages.push_back(p->GetURL());
        S().FilterMode = saved;
        S().Refilter();
        return pages;
    }
    static std::vector<std::string> Pages(const TTabSheetRows& rows) {
        // Sized up front because CellText writes into the string it is handed, one slot per row;
        // an empty tab gives an empty vector.
        std::vector<std::string> r(static_cast<std::size_t>(rows.RowCount()));
        for (std::int64_t i = 0; i < rows.RowCount(); ++i)
            rows.CellText(i, 1, r[static_cast<std::size_t>(i)]);  // the URL column
        return r;
    }
};

TEST_F(ExportTabRowsTest, EveryPageTabGivesTheViewItsModeWouldShowWithoutSwitching) {
    // Sorted by response time, descending: the tab's rows keep that order too.
    TSortColumn col{};
    // The view is given this struct's address, so it lives at test scope and outlasts the
    // refilters below.
    col.FieldID = static_cast<std::uint32_t>(0x20017);
    {
        // The sort settings change under the write lock, in a scope of their own, so the lock is
        // released before Refilter runs.
        TWriteLock w(S());
        S().View().SetSortField(&col);
        S().View().SortInverted = true;
    }
    S().Refilter();
    const int shown = S().View().Count();
    for (int tab : {tabAllLinks, tabInternal, tabExternal, tabTitle, tabImages, tabContent, tabPageRank}) {
        SCOPED_TRACE(tab);
        const TPageFieldList* fields = ExportTabFields(tab);
        ASSERT_NE(fields, nullptr);
        std::vector<std::string> got;
        {
            // The read lock covers both building the rows and reading them, and ends before
            // SwitchedView changes the store.
            TReadLock r(S());
            TTabSheetRows rows(S(), tab, *fields, false);
            got = Pages(rows);
        }
        // Vector equality checks order as well as content, so rows that ignored the response time
        // sort would fail here.
        EXPECT_EQ(got, SwitchedView(TabViewFilterMode(tab, *fields, false)));
        EXPECT_EQ(S().View().Count(), shown);  // the visible view is untouched
        // SwitchedView puts back whichever mode it found, so a mode changed while the rows were
        // read would still show up here.
        EXPECT_EQ(S().FilterMode, fmAllLinks);
    }
    TReadLock r(S());
    TTabSheetRows images(S(), tabImages, *ExportTabFields(tabImages), false);
    // Without this check an empty tab would let the loop below pass with nothing tested.
    ASSERT_GT(images.RowCount(), 0);
    for (std::int64_t i = 0; i < images.RowCount(); ++i) EXPECT_EQ(images.Row(i).PageType, ptImage);
}

TEST_F(ExportTabRowsTest, HeadingsTabHasAPairPerOccurrenceAndIndexingLeavesItsLinkColumnOut) {
    auto* h = static_cast<TURIHTML*>(S().Items()[0]);
    // The cast above holds only for an HTML page, so the test stops here, before h is modified, if
    // the sample's first item is of another type.
    ASSERT_EQ(h->GetPageType(), ptHTML);
    {
        TWriteLock w(S());
        // Index 1 is the second heading level, the same level as fnum::H1 + 1 below; three calls
        // give it three occurrences.
        for (int i = 0; i < 3; ++i) h->SetHString(1, "Second " + std::to_string(i));
    }
    TReadLock r(S());
    TTabSheetRows rows(S(), tabHeadings, *ExportTabFields(tabHeadings), false);
    int h2Text = 0, h2Length = 0;
    for (int c = 0; c < rows.ColumnCount(); ++c) {
        // Repeated occurrences are compared by base field, so the columns of all three
        // second-level headings match one id.
        const TFieldID f = BaseFieldID(rows.ColumnField(c));
        if (f == MakeFieldID(ftText, fnum::H1 + 1)) ++h2Text;
        if (f == MakeFieldID(ftLength, fnum::H1 + 1)) ++h2Length;
    }
    EXPECT_EQ(h2Text, 3);
    EXPECT_EQ(h2Length, 3);
    // Every level has at least one pair: 2 + 2 x (1 + 3 + 1 + 1 + 1 + 1).
    EXPECT_EQ(rows.ColumnCount(), 2 + 2 * 8);

    TTabSheetRows indexing(S(), tabIndexing, *ExportTabFields(tabIndexing), false);
    EXPECT_TRUE(indexing.ColumnExported(2));
    // A column left out keeps its number: 3 is skipped and the next one is still 4, so a writer
    // has to ask for each column instead of renumbering them.
    EXPECT_FALSE(indexing.ColumnExported(3));
    EXPECT_TRUE(indexing.ColumnExported(4));
}

TEST_F(ExportTabRowsTest, RedirectChainRowsCarryEveryHop) {
    TSimpleRedirectList list;
    list.Add("https://example.com/a", "https://example.com/b", 301, "301 Moved")->ChainNo = 1;
    // This hop starts at the http address although the previous one ended at https, which lets the
    // two rows differ in their HTTPS flag.
    list.Add("http://example.com/b", "https://example.com/c", 302, "302 Found")->ChainNo = 1;
    TRedirectChainRows rows(list);
    ASSERT_EQ(rows.RowCount(), 2);
    std::vector<std::string> texts;
    std::string t;
    for (int c = 0; c < rows.ColumnCount(); ++c) {
        rows.CellText(1, c, t);
        texts.push_back(t);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "http://example.com/b", "20", "0", "302", "302 Found",
                                               "https://example.com/c"}));
    EXPECT_TRUE(rows.Row(0).HTTPS);
    // The flag follows the row's own address, not its target: this row leads to an https page and
    // is still false.
    EXPECT_FALSE(rows.Row(1).HTTPS);
}

TEST(ExportTabs, NamesAndOrder) {
    EXPECT_EQ(ResultTabFileName(tabResponseTime), "response time");
    EXPECT_EQ(ResultTabName(tabMetaRobots), "MetaRobots");
    // A number that belongs to no tab gives an empty name instead of an error.
    EXPECT_EQ(ResultTabName(24), "");
    const auto order = ResultTabOrder();
    // The size is asserted first because the next lines index the last two entries directly.
    ASSERT_EQ(order.size(), 24u);
    EXPECT_EQ(order[22], tabAnalytics);
    EXPECT_EQ(order[23], tabDashboard);
}

// openpyxl's view of a workbook: sheet titles and the cell values of each.
nlohmann::json ReadWorkbook(const std::filesystem::path& file) {
    // The path reaches the script as argv[1]. default=str turns values JSON has no type for, such
    // as dates, into text, and 2>&1 puts a Python traceback into the same output, where the failed
    // parse below prints it.
    const std::string cmd =
        "/usr/bin/python3 -c \"import json,sys,openpyxl;wb=openpyxl.load_workbook(sys.argv[1]);"
        "print(json.dumps([{'title':ws.title,'rows':[[c for c in r] for r in ws.iter_rows(values_only=True)]}"
        " for ws in wb.worksheets],default=str))\" '" +
        file.string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    // With exceptions turned off, bad or empty output, including a failed popen, gives a discarded
    // value that is reported with the raw text.
    auto js = nlohmann::json::parse(out, nullptr, false);
    EXPECT_FALSE(js.is_discarded()) << out;
    return js;
}

TEST_F(ExportTabRowsTest, ProjectWorkbookHasASheetPerChosenTabInOrder) {
    test::TempDir dir;
    TProject project;
    TReportMeterData meter;
    meter.MeterText = "N/A";
    meter.Domain = "example.com";
    TExportProgressState progress;
    const auto file = dir.file("export_example.com.xlsx");
    ExportProjectWorkbook(file, S(), {tabAllLinks, tabImages, tabHeadings, tabAnalytics, tabDashboard}, false,
                          meter, "Generated", progress);
    // Five tabs are passed but four are counted, and the dashboard ends up as the fourth sheet: a
    // chosen tab that yields no sheet is left out of the total too, so TabsDone can still reach
    // TabsCount.
    EXPECT_EQ(progress.TabsCount, 4);
    EXPECT_EQ(progress.TabsDone, 4);
    auto wb = ReadWorkbook(file);
    ASSERT_EQ(wb.size(), 4u);
    EXPECT_EQ(wb[0]["title"], ResultTabName(tabAllLinks));
    EXPECT_EQ(wb[3]["title"], ResultTabName(tabDashboard));
    // Title row, empty row, header, 59 pages, empty row, credit.
    const auto& all = wb[0]["rows"];
    ASSERT_EQ(all.size(), 3u + 59u + 2u);
    EXPECT_EQ(all[2][1], "URL");
    // Page rows start at index 3, after the title, empty and header rows, and their numbering
    // starts at 1.
    EXPECT_EQ(all[3][0], 1);
    EXPECT_EQ(all[3][1], "https://example.com/section1/page-1.html");
    EXPECT_EQ(all.back()[0], "Generated");
    // Counted from the store, so the expected size follows the sample's mix of page types; each
    // comparison adds 0 or 1.
    std::int64_t images = 0;
    S().Items().ForEach([&](TURIItem* p) { images += p->GetPageType() == ptImage; });
    EXPECT_EQ(wb[1]["rows"].size(), 3u + images + 2u);

    // A stop request leaves no file behind and the older one in place.
    const auto other = dir.file("stopped.xlsx");
    { std::ofstream(other) << "old"; }
    // The braces above close the stream, so "old" is on disk before the export starts. The flag is
    // already set when the call begins, and the export has to throw without replacing that
    // content.
    progress.Cancelled = true;
    EXPECT_THROW(ExportProjectWorkbook(other, S(), {tabAllLinks}, false, meter, "G", progress),
                 EExportCancelled);
    std::ifstream in(other);
    std::string old;
    in >> old;
    EXPECT_EQ(old, "old");
}

TEST_F(ExportTabRowsTest, AnalyticsSheetHasTheServiceColumnsAndStatusWords) {
    TQmaItemsList list;
    std::vector<const TQmaItem*> items;
    int n = 0;
    S().Items().ForEach([&](TURIItem* p) {
        if (p->GetPageType() != ptHTML || n >= 3) return;
        TQmaItem& item = list.AddItem(static_cast<TURIHTML*>(p));
        // n is read here and raised only on the next line, so the first page is the indexed one
        // and the titles run T0, T1, T2.
        item.SetStatus(qmaYNDWebmaster, n == 0 ? qmaiIndexed : qmaiNotIndexed);
        item.Title = "T" + std::to_string(n++);
    });
    // Addresses are taken only once the list is complete, so no later AddItem can affect them.
    for (std::size_t i = 0; i < list.Count(); ++i) items.push_back(&list[i]);
    TQmaSheetRows rows(items, qmaYNDWebmaster, "yes", "no");
    test::TempDir dir;
    const auto file = dir.file("analytics.xlsx");
    {
        // Closed and destroyed before ReadWorkbook opens the same file from another process.
        TXLSXExport x(file);
        x.Open();
        WritePagesSheet(x, "Webmaster", rows, "credit");
        x.Close();
    }
    auto wb = ReadWorkbook(file);
    ASSERT_EQ(wb.size(), 1u);
    const auto& r = wb[0]["rows"];
    // Three leading rows, three pages, then the empty row and the credit: 8 in all, with the pages
    // at indexes 3 to 5.
    ASSERT_EQ(r.size(), 3u + 3u + 2u);
    EXPECT_EQ(r[2][1], "URL");
    EXPECT_EQ(r[3][0], 1);
    EXPECT_EQ(r[3][2], "yes");
    EXPECT_EQ(r[4][2], "no");
    EXPECT_EQ(r[5][3], "T2");
}

// The one question before files are replaced names them in the words the user reads: one
// file by its path, several by their folder and names.
TEST(ReplaceFilesQuestion, NamesTheFilesInTheUsersLanguage) {
    // The language files have to be loaded before SetLanguage can pick one.
    LanguageList().ScanDir(test::LangDir());
    const std::filesystem::path dir = "/data/maps";
    const std::vector<std::filesystem::path> one = {dir / "sitemap.xml"};
    // Deliberately out of alphabetical order: the question lists names as they were passed, and
    // gives the shared folder once.
    const std::vector<std::filesystem::path> two = {dir / "sitemap2.xml", dir / "sitemap.xml"};
    SetLanguage("en");
    EXPECT_EQ(ReplaceFilesQuestion(one), "The file /data/maps/sitemap.xml already exists. Overwrite it?");
    EXPECT_EQ(ReplaceFilesQuestion(two),
              "These files in /data/maps already exist: sitemap2.xml, sitemap.xml. Overwrite them?");
    SetLanguage("ru");
    EXPECT_EQ(ReplaceFilesQuestion(one), "Файл /data/maps/sitemap.xml уже существует. Перезаписать?");
    EXPECT_EQ(ReplaceFilesQuestion(two),
              "Эти файлы в папке /data/maps уже существуют: sitemap2.xml, sitemap.xml. Перезаписать их?");
    // The chosen language outlives this test, so it is reset for those that run after it in the
    // same process.
    ResetLanguageState();
}

}  // namespace
}  // namespace kes
