/*
 * Writes grids, a dashboard summary and whole project workbooks to a temporary directory, then
 * reads the files back and compares cells, colours and bytes. The sheet and CSV writers see a grid
 * only through ISheetRows, fed here by a fixed two-row fake or by TPageViewRows over a real page
 * store. A workbook is opened, filled by a sheet writer and closed before it is read. Progress
 * callbacks run through the writers and can stop them, after which no file may remain. The last
 * test covers the file names and the credit line.
 */
#include "reports/tab_exports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "analysis/page_values_source.h"
#include "analysis/pagespeed.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/project.h"
#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "package_reader.h"
#include "platform/locale_info.h"
#include "reports/export_error.h"
#include "reports/export_names.h"
#include "reports/export_progress.h"
#include "reports/xlsx_export.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace kes {
namespace {

// Binary mode keeps the byte order mark and the CRLF pairs as they are on disk. A file that cannot
// be opened gives an empty string, so the comparison fails rather than the read.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A grid of two pages with one column of each kind the writers tell apart.
class FakeRows : public ISheetRows {
public:
    // texts holds one entry for each of the two rows and is indexed by row number.
    struct Col {
        TFieldID field;
        std::string caption;
        bool exported;
        std::vector<std::string> texts;
    };
    // The position fixes the sheet letter used in the checks: "No" is A, "Search link" is D and
    // "Internal" is L. The row number, HTTPS and internal columns have empty texts, so what
    // appears in their workbook cells must come from the row index or from TRowInfo.
    std::vector<Col> cols = {
        {MakeFieldID(ftInt, fnum::RowNumber), "No", true, {"", ""}},
        {MakeFieldID(ftText, fnum::URL), "URL", true, {"https://example.com/", "http://example.com/a.png"}},
        {MakeFieldID(ftBool, fnum::HTTPS), "HTTPS", true, {"", ""}},
        {MakeFieldID(ftText, fnum::Indexing), "Search link", false, {"x", "x"}},  // left out by the window
        {MakeFieldID(ftInt, fnum::Size), "Size", true, {"2048", "99"}},
        {MakeFieldID(ftInt, fnum::InternalLinks), "Links", true, {"12", "n/a"}},
        {MakeFieldID(ftText, fnum::MediaURL), "Media URL", true, {"", "m"}},
        {MakeFieldID(ftText, fnum::Title), "Title", true, {"Line\r\nbreak, \"quoted\"", ""}},
        {MakeFieldID(ftReal, fnum::PageRank), "PR", true, {"0.001234", ""}},
        {MakeFieldID(ftReal, 99), "Ratio", true, {"1,5", ""}},
        {MakeFieldID(ftBool, 77), "Other flag", true, {"+", "+"}},
        {MakeFieldID(ftBool, fnum::InternalLink), "Internal", true, {"", ""}},
    };
    int ColumnCount() const override { return static_cast<int>(cols.size()); }
    bool ColumnExported(int c) const override { return cols[static_cast<std::size_t>(c)].exported; }
    std::string ColumnCaption(int c) const override { return cols[static_cast<std::size_t>(c)].caption; }
    TFieldID ColumnField(int c) const override { return cols[static_cast<std::size_t>(c)].field; }
    std::int64_t RowCount() const override { return 2; }
    // The two rows are opposites: the first has both flags set, the second neither, so the plus
    // and minus signs can be told apart in the output.
    TRowInfo Row(std::int64_t r) const override {
        return r == 0 ? TRowInfo{ptHTML, true, true} : TRowInfo{ptImage, false, false};
    }
    // Replaces the content of out. Neither index is checked, so r must be 0 or 1 and c below
    // ColumnCount().
    void CellText(std::int64_t r, int c, std::string& out) const override {
        out = cols[static_cast<std::size_t>(c)].texts[static_cast<std::size_t>(r)];
    }
};

TEST(TabExports, PagesSheetWritesCellKindsStylesAndTheCreditLine) {
    test::TempDir dir;
    FakeRows rows;
    auto file = dir.file("tab.xlsx");
    {
        TXLSXExport x(file);
        // The low byte is red: 0x0000AA is read back as the ARGB text FFAA0000. The first page's
        // URL takes the first colour and the external http image the fourth, 0x0000DD.
        x.SetFontColors({0x0000AA, 0x0000BB, 0x0000CC, 0x0000DD, 0x0000EE, 0x0000FF, 0x000011});
        x.Open();
        WritePagesSheet(x, "All pages", rows, "Generated with Kestrova");
        x.Close();
    }
    auto wb = test::ReadWorkbook(file);
    const auto& s = wb["sheets"][0];
    EXPECT_EQ(s["title"], "All pages");
    const auto& c = s["cells"];
    // Row 1 holds the title, row 3 the captions and the data starts at row 4. Two pages fill rows
    // 4 and 5, row 6 stays empty and the credit lands in row 7.
    EXPECT_EQ(c["A1"]["v"], FormatLangText(GetLangMsg("Exported data of the tab \"%s\""), {"All pages"}));
    EXPECT_FALSE(c.contains("A2"));
    EXPECT_EQ(c["B3"]["v"], "URL");
    EXPECT_TRUE(c["B3"]["b"].get<bool>());
    EXPECT_FALSE(c.contains("D3"));  // the left-out column keeps its place empty
    EXPECT_EQ(c["E3"]["v"], "Size");
    // First page: HTML, https, internal.
    EXPECT_EQ(c["A4"]["v"], 1);
    EXPECT_EQ(c["B4"]["color"], "FFAA0000");
    EXPECT_EQ(c["C4"]["v"], "+");
    EXPECT_EQ(c["E4"]["v"], "2048");  // size stays text
    EXPECT_EQ(c["E4"]["t"], "s");
    // A count whose text reads as a number becomes a numeric cell; "n/a" in the next row cannot be
    // converted and is kept as text.
    EXPECT_EQ(c["F4"]["v"], 12);
    EXPECT_EQ(c["G4"]["v"], "-");                      // empty media URL
    EXPECT_EQ(c["H4"]["v"], "Linebreak, \"quoted\"");  // line breaks are removed in cells
    // PageRank is a real field too, but it leaves as text with its digits unchanged, unlike the
    // "Ratio" column after it.
    EXPECT_EQ(c["I4"]["v"], "0.001234");
    EXPECT_EQ(c["I4"]["t"], "s");
    // The comma in "1,5" is accepted as the decimal separator, and the cell becomes a true number.
    EXPECT_DOUBLE_EQ(c["J4"]["v"].get<double>(), 1.5);
    EXPECT_FALSE(c.contains("K4"));  // other Boolean columns give no cell
    EXPECT_EQ(c["L4"]["v"], "+");
    // Second page: an image over http, external.
    EXPECT_EQ(c["A5"]["v"], 2);
    EXPECT_EQ(c["B5"]["color"], "FFDD0000");
    EXPECT_EQ(c["C5"]["v"], "-");
    EXPECT_EQ(c["F5"]["v"], "n/a");
    EXPECT_EQ(c["G5"]["v"], "m");
    EXPECT_FALSE(c.contains("H5"));  // an empty title stays empty
    EXPECT_EQ(c["L5"]["v"], "-");
    EXPECT_FALSE(c.contains("A6"));
    EXPECT_EQ(c["A7"]["v"], "Generated with Kestrova");
}

TEST(TabExports, ACancelLeavesNoFile) {
    test::TempDir dir;
    FakeRows rows;
    // Returning false asks the writer to stop. A call with 0 rows done passes and one with 1 is
    // refused, so the cancel comes in the middle of the work and not before it.
    auto stopAtSecond = [](std::int64_t done, std::int64_t) { return done < 1; };
    {
        // The exception leaves x without Close(). The inner scope destroys x before the directory
        // is checked at the end of the test.
        TXLSXExport x(dir.file("c.xlsx"));
        x.Open();
        EXPECT_THROW(WritePagesSheet(x, "T", rows, "credit", stopAtSecond), EExportCancelled);
    }
    EXPECT_THROW(WriteTabCSV(dir.file("c.csv"), "T", rows, "credit", stopAtSecond), EExportCancelled);
    // The whole directory must be empty, so a leftover under some temporary name would fail as
    // well.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TabExports, CsvOfATab) {
    test::TempDir dir;
    FakeRows rows;
    // Keeps the columns up to "Title". With "Search link" not exported, seven cells remain in a
    // line.
    rows.cols.resize(8);
    auto file = dir.file("t.csv");
    WriteTabCSV(file, "All", rows, "Generated with Kestrova");
    // The separator depends on the locale of the machine, so the expected text is built with the
    // same call.
    const std::string sep = LocaleListSeparator();
    auto line = [&](std::initializer_list<std::string> cells) {
        std::string l;
        // The first cell is recognised by its address. Testing only for an empty l would lose the
        // separator after a first cell that is itself empty.
        for (const auto& c : cells) l += (l.empty() && &c == cells.begin() ? "" : sep) + c;
        return l + "\r\n";
    };
    // CSV differs from the workbook: the line break in the title becomes one space instead of
    // vanishing, and the empty HTTPS and media URL texts stay empty instead of turning into signs.
    // Quotes inside a quoted cell are doubled. The line ends are compared too, with a lone LF
    // after the title and before the credit.
    std::string expected =
        "\xEF\xBB\xBF\"" + GetLangMsg("Export tab") + " \"\"All\"\"\"\n\r\n" +
        line({"No", "URL", "HTTPS", "Size", "Links", "\"Media URL\"", "Title"}) +
        line({"1", "https://example.com/", "", "2048", "12", "", "\"Line break, \"\"quoted\"\"\""}) +
        line({"2", "http://example.com/a.png", "", "99", "n/a", "m", ""}) + "\nGenerated with Kestrova\r\n";
    EXPECT_EQ(readAll(file), expected);
}

TEST(TabExports, ReportMeterSheetPutsEachCountUnderItsSeverity) {
    // The units are counted words of the language files.
    struct English {
        English() {
            LanguageList().Clear();
            LanguageList().ScanDir(test::LangDir());
            SetLanguage("en");
        }
        ~English() { ResetLanguageState(); }
    } english;
    TReportMeterData d;
    d.MeterText = "87/100";
    d.Date = "2026-12-13";
    d.Domain = "example.com";
    d.Found = 120;
    d.Analyzed = 1;
    d.Pages = 90;
    d.Links = 4000;
    d.AllErrors = 17;
    // A node with false is a heading, the others carry a severity and a count. They fill the rows
    // from 13 on in this order, so "Duplicate titles" is row 14 and "Good" row 16.
    d.Nodes = {{"Titles", false},
               {"Duplicate titles", true, TReportMeterData::Critical, 7},
               {"Long titles", true, TReportMeterData::Consider, 10},
               {"Good", true, TReportMeterData::Completed, 0},
               {"Unset", true, TReportMeterData::NotSet, 3}};
    test::TempDir dir;
    {
        TXLSXExport x(dir.file("m.xlsx"));
        x.Open();
        WriteReportMeterSheet(x, "Dashboard", d, "credit");
        x.Close();
    }
    auto wb = test::ReadWorkbook(dir.file("m.xlsx"));
    const auto& c = wb["sheets"][0]["cells"];
    EXPECT_EQ(c["B3"]["v"], "87/100");
    EXPECT_EQ(c["A5"]["v"], "URL");
    EXPECT_EQ(c["B6"]["v"], 120);
    EXPECT_EQ(c["C6"]["v"], "URLs");
    EXPECT_EQ(c["C7"]["v"], "URL");  // one page analysed
    EXPECT_FALSE(c.contains("A8"));
    // The total is the AllErrors field as given. It equals 7 + 10, without the 3 of the unset
    // node.
    EXPECT_EQ(c["B10"]["v"], 17);
    EXPECT_EQ(c["E12"]["h"], "center");  // the tasks heading
    // The severities are headed as the dashboard's legend names them.
    EXPECT_EQ(c["B12"]["v"], GetLangMsg("ChartCrit"));
    EXPECT_EQ(c["C12"]["v"], GetLangMsg("ChartUrgent"));
    EXPECT_EQ(c["D12"]["v"], GetLangMsg("ChartConsid"));
    EXPECT_TRUE(c["A13"]["b"].get<bool>());
    EXPECT_EQ(c["B14"]["v"], 7);
    // The severity columns that do not apply show 0 and are not left blank.
    EXPECT_EQ(c["C14"]["v"], 0);
    EXPECT_EQ(c["B14"]["color"], "FFB30505");
    EXPECT_EQ(c["E14"]["v"], GetLangMsg("Critical"));
    EXPECT_EQ(c["D15"]["v"], 10);
    EXPECT_EQ(c["E16"]["v"], GetLangMsg("Completed"));
    EXPECT_EQ(c["E16"]["color"], "FF009900");
    EXPECT_FALSE(c.contains("A17"));  // an unset severity leaves its row empty
    // The unset node still takes up row 17; after one more empty row the credit follows in row 19.
    EXPECT_EQ(c["A19"]["v"], "credit");

    TExportProgressState state;
    // The callback publishes its two arguments in the state's atomic counters, and its answer
    // turns to false once Cancelled is set. That is how a stop request reaches a writer in the
    // middle of a tab.
    auto progress = state.RowsProgress();
    EXPECT_TRUE(progress(3, 10));
    EXPECT_EQ(state.RowsDone.load(), 3);
    EXPECT_EQ(state.RowsCount.load(), 10);
    state.Cancelled = true;
    EXPECT_FALSE(progress(4, 10));
}

TEST(TabExports, ProjectWorkbookWritesEveryTabOrNothing) {
    test::TempDir dir;
    FakeRows rows;
    TExportProgressState state;
    // The writers capture rows and state by reference, so both must outlive the calls that use
    // this list.
    std::vector<TWorkbookTab> tabs = {
        {"All", [&](TXLSXExport& x) { WritePagesSheet(x, "All", rows, "c", state.RowsProgress()); }},
        {"Images", [&](TXLSXExport& x) { WritePagesSheet(x, "Images", rows, "c", state.RowsProgress()); }}};
    WriteProjectWorkbook(dir.file("p.xlsx"), tabs, state);
    EXPECT_EQ(state.TabsCount.load(), 2);
    EXPECT_EQ(state.TabsDone.load(), 2);
    // The row counter belongs to the tab being written: after two tabs of two rows it stands at 2,
    // not 4.
    EXPECT_EQ(state.RowsDone.load(), 2);
    auto wb = test::ReadWorkbook(dir.file("p.xlsx"));
    ASSERT_EQ(wb["sheets"].size(), 2u);
    EXPECT_EQ(wb["sheets"][1]["title"], "Images");

    // The failing tab comes third, so two good sheets have already been written when it throws.
    // Its exception must reach the caller unchanged.
    tabs.push_back({"Broken", [](TXLSXExport&) { throw std::runtime_error("tab failed"); }});
    EXPECT_THROW(WriteProjectWorkbook(dir.file("q.xlsx"), tabs, state), std::runtime_error);
    // The failing tab is still in the list, so getting EExportCancelled here shows that the cancel
    // is noticed before that tab is run.
    state.Cancelled = true;
    EXPECT_THROW(WriteProjectWorkbook(dir.file("r.xlsx"), tabs, state), EExportCancelled);
    // Only the first workbook may be left: no q.xlsx, no r.xlsx and no temporary file from either
    // attempt.
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir.path()), {}),
              std::vector<std::filesystem::path>{dir.file("p.xlsx")});
}

class PageViewRowsTest : public test::CrawlListsTest {};

TEST_F(PageViewRowsTest, ReadsTheViewWithItsColumns) {
    auto p = CreateURIItemByType(ptHTML, "https://example.com/x");
    p->Code = 200;
    auto& store = lists_->PageStore;
    ASSERT_TRUE(store.Add(p));
    // The view lists the filtered pages, so it is refreshed after adding and before the rows are
    // read.
    store.Refilter();
    TPageFieldList fields;
    fields.Add({MakeFieldID(ftInt, fnum::RowNumber), MakeFieldID(ftText, fnum::URL),
                MakeFieldID(ftInt, fnum::Code)});
    // A hidden column keeps its index, still counts in ColumnCount() and still gives its text;
    // only ColumnExported() changes, and skipping it is left to the writers.
    fields.Item(2).SetVisible(false);
    TPageViewRows rows(store.View(), fields);
    ASSERT_EQ(rows.RowCount(), 1);
    EXPECT_EQ(rows.ColumnCount(), 3);
    EXPECT_FALSE(rows.ColumnExported(2));
    std::string text;
    rows.CellText(0, 1, text);
    EXPECT_EQ(text, "https://example.com/x");
    rows.CellText(0, 2, text);
    EXPECT_EQ(text, "200");
    EXPECT_EQ(rows.Row(0).PageType, ptHTML);
    EXPECT_TRUE(rows.Row(0).HTTPS);
}

// PageSpeed resource sizes leave as numbers of kilobytes: a numeric workbook cell and a bare
// figure in CSV, not the grid's padded text with its unit.
TEST_F(PageViewRowsTest, PageSpeedSizesAreExportedAsNumbers) {
    // The CSV check below expects "1.5" with a point, so the separator is fixed here.
    SetValueDecimalSeparator(".");
    auto p = CreateURIItemByType(ptHTML, "https://example.com/x");
    p->Code = 200;
    // The cast is valid because the item was created with the type ptHTML. p keeps the object
    // alive while page points to it.
    auto* page = static_cast<TURIHTML*>(p.get());
    TPageSpeedReport report;
    auto task = std::make_unique<TURLTaskInfo>(page, 1);
    // The values are bytes: 1536 / 1024 = 1.5 appears under the HTML heading and 1048576 / 1024 =
    // 1024 under Total.
    for (auto [code, bytes] : {std::pair{520, 1536}, std::pair{525, 1048576}}) {
        TMetricaValue v(code);
        v.SetInt(bytes);
        task->TaskResults.MetricaValues.push_back(v);
    }
    {
        // AppendLocked() is called with the report's monitor held. It takes over the task and
        // returns the index through which the page finds its results; the lock is released before
        // the export starts.
        std::lock_guard g(report.Monitor());
        page->Rare().PageSpeedDataIndex = report.AppendLocked(std::move(task));
    }
    TAnalysisPageValues values(&report);
    SetExternalPageValues(&values);
    // values is a local object registered globally. detach is declared after it and so destroyed
    // first, which removes the pointer before the object goes, even when an ASSERT returns early.
    struct Detach {
        ~Detach() { SetExternalPageValues(nullptr); }
    } detach;
    auto& store = lists_->PageStore;
    ASSERT_TRUE(store.Add(p));
    store.Refilter();
    TPageFieldList fields;
    fields.Add({MakeFieldID(ftText, fnum::URL), fidSizeHTML, fidSizeTotal});
    TPageViewRows rows(store.View(), fields);
    test::TempDir dir;
    {
        TXLSXExport x(dir.file("ps.xlsx"));
        x.Open();
        WritePagesSheet(x, "PageSpeed", rows, "credit");
        x.Close();
    }
    const auto wb = test::ReadWorkbook(dir.file("ps.xlsx"));
    const auto& c = wb["sheets"][0]["cells"];
    ASSERT_TRUE(c.contains("B4") && c.contains("C4")) << c.dump();
    // Asking a text cell for a double would throw, so the type is checked first and the sheet is
    // printed if it is wrong.
    ASSERT_TRUE(c["B4"]["v"].is_number() && c["C4"]["v"].is_number()) << c.dump();
    EXPECT_DOUBLE_EQ(c["B4"]["v"].get<double>(), 1.5);
    EXPECT_DOUBLE_EQ(c["C4"]["v"].get<double>(), 1024.0);
    // The unit the grid writes after each value is in the heading.
    EXPECT_EQ(c["A3"]["v"], "URL");
    EXPECT_EQ(c["B3"]["v"], "HTML, KB");
    EXPECT_EQ(c["C3"]["v"], "Total, KB");
    WriteTabCSV(dir.file("ps.csv"), "PageSpeed", rows, "credit");
    const std::string sep = LocaleListSeparator();
    EXPECT_NE(readAll(dir.file("ps.csv")).find("URL" + sep + "\"HTML, KB\"" + sep + "\"Total, KB\"\r\n"),
              std::string::npos)
        << readAll(dir.file("ps.csv"));
    EXPECT_NE(readAll(dir.file("ps.csv")).find("https://example.com/x" + sep + "1.5" + sep + "1024.0\r\n"),
              std::string::npos)
        << readAll(dir.file("ps.csv"));
}

TEST(ExportNames, BatchFilesCookiesAndCredit) {
    TProject a, b, c;
    a.SetURL("https://www.example.com/");
    a.ID = 3;
    b.SetURL("https://example.com/blog/");
    b.ID = 7;
    c.SetURL("https://other.org/");
    c.ID = 9;
    const TProject* all[] = {&a, &b, &c};
    EXPECT_EQ(BatchExportFileName("/out", a, all), std::filesystem::path("/out/export_example.com_[3].xlsx"));
    EXPECT_EQ(BatchExportFileName("/out", c, all), std::filesystem::path("/out/export_other.org.xlsx"));
    // An alias takes the place of the host. The slash, the colon and both quotes each become an
    // underscore, while the space is kept.
    a.Alias = "My/site: \"main\"";
    EXPECT_EQ(CookiesExportFileName(a), "cookies_My_site_ _main_.txt");
    // The added underscore keeps the result from meaning the parent directory.
    EXPECT_EQ(SafeFileNamePart(".."), "_..");
    EXPECT_EQ(TabExportFileName(c, "Title"), "export_other.org_Title");
    // Two ports of one host are two sites: their names differ and need no ID to tell them apart.
    TProject d, e;
    d.SetURL("http://127.0.0.1:8081/");
    d.ID = 4;
    e.SetURL("http://127.0.0.1:8082/");
    e.ID = 5;
    const TProject* ports[] = {&d, &e};
    EXPECT_EQ(BatchExportFileName("/out", d, ports),
              std::filesystem::path("/out/export_127.0.0.1_8081.xlsx"));
    EXPECT_EQ(BatchExportFileName("/out", e, ports),
              std::filesystem::path("/out/export_127.0.0.1_8082.xlsx"));
    EXPECT_EQ(TabExportFileName(e, "Title"), "export_127.0.0.1_8082_Title");
    EXPECT_EQ(CustomReportExportName(8), "redirection_(3xx)_inlinks");
    // A number that has no export name gives an empty string.
    EXPECT_EQ(CustomReportExportName(15), "");

    TConfig cfg;
    EXPECT_NE(GeneratedWith(cfg).find(" Kestrova ("), std::string::npos);
    // Once set, the custom name in quotes and its site in parentheses stand where the default
    // product name was.
    cfg.WLName = "Acme";
    cfg.WLWebSite = "acme.example";
    EXPECT_EQ(GeneratedWith(cfg), GetLangMsg("nameRepGenerated") + " \"Acme\" (acme.example)");
}

}  // namespace
}  // namespace kes
