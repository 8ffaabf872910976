/*
 * Tests the spreadsheet export, first through its text helpers (column letters, numbers, cell
 * texts, sheet names) and then through whole workbooks written to a temporary folder. A finished
 * file is read back in two ways: as raw zip parts, to check the XML itself, and as a parsed
 * workbook, to check what a reader gets. Calls nest as Open, BeginWorksheet, BeginRow, cells,
 * EndRow, EndWorkSheet, Close. Where a file is read back, the export object sits in an inner block
 * and is gone before the reading starts. The failure tests compare the folder's listing, so a
 * leftover working file shows up too.
 */
#include "reports/xlsx_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "package_reader.h"
#include "reports/export_error.h"
#include "reports/xlsx_text.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

using test::ReadWorkbook;
using test::ReadZipParts;
using test::TempDir;
using test::XmlError;

// The lowest byte is red: the first entry, 0x563412, is expected back as FF123456 on the xsHTML
// cell A3.
const std::array<TColor, kFontColorCount> kColors = {0x563412, 0x0000FF, 0x00FF00, 0xFF0000,
                                                     0x808080, 0x008080, 0x101010};

// Gives the range a sheet declares for itself, such as "A1:C1", or an empty string when the sheet
// has no dimension element.
std::string dimensionOf(const std::string& sheetXml) {
    auto p = sheetXml.find("<dimension ref=\"");
    if (p == std::string::npos) return {};
    // 16 is the length of the text searched for, so p now stands on the first character of the
    // range.
    p += 16;
    return sheetXml.substr(p, sheetXml.find('"', p) - p);
}

// XmlError gives an empty string for a well-formed part; the part's name is added so a failure
// tells which one broke.
void expectWellFormed(const std::map<std::string, std::string>& parts) {
    for (const auto& [name, xml] : parts) EXPECT_EQ(XmlError(xml), "") << name;
}

// Leftovers in a folder besides the expected files.
std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to compare with a fixed
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(XlsxText, ColumnLetters) {
    // The pairs sit on both sides of each change in length. There is no zero digit, so 25 is "Z"
    // and 26 is "AA"; 26 + 26 * 26 = 702 columns fit in one or two letters, which makes 701 "ZZ"
    // and 702 "AAA".
    const std::pair<int, const char*> cases[] = {{0, "A"},   {25, "Z"},   {26, "AA"},   {51, "AZ"},
                                                 {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (auto [i, s] : cases) EXPECT_EQ(ColumnLetters(i), s) << i;
}

TEST(XlsxText, NumbersAreWrittenInTheFormReadersTake) {
    // With two kinds of separator the last one is the decimal sign and the other only groups
    // digits; a lone comma in "3,5" is decimal, while the repeated one in "1,234,567" groups. The
    // literal with the no-break space is split because the digits after it would otherwise be read
    // as part of the hex escape.
    const std::pair<const char*, const char*> numbers[] = {{"3,5", "3.5"},
                                                           {"1,234.5", "1234.5"},
                                                           {"1.234,5", "1234.5"},
                                                           {"1,234,567", "1234567"},
                                                           {"-12", "-12"},
                                                           {"+7", "7"},
                                                           {"0.25", "0.25"},
                                                           {"1 234", "1234"},
                                                           {"1\xC2\xA0"
                                                            "234,5",
                                                            "1234.5"},
                                                           {"2e3", "2e3"},
                                                           {".5", "0.5"},
                                                           {"12.", "12"}};
    for (auto [in, out] : numbers) {
        auto v = NumberText(in);
        // Stops the test here on an empty result, since the next line dereferences it.
        ASSERT_TRUE(v) << in;
        EXPECT_EQ(*v, out) << in;
    }
    // "inf", "nan" and "1e999" are forms a C number parser takes or overflows on, yet a numeric
    // cell cannot hold them, so they have to be refused like plain text.
    for (const char* bad : {"", "abc", "1.2.3x", "1,2,3.4.5", "12a", "-", ".", "1e", "inf", "nan", "1e999"})
        EXPECT_FALSE(NumberText(bad)) << bad;
}

TEST(XlsxText, CellTextsAreCleanedAndCut) {
    // Line breaks are dropped, while markup characters stay unescaped at this stage.
    EXPECT_EQ(CellText("a&b<c>\r\nd"), "a&b<c>d");
    EXPECT_EQ(CellText("a\tb\x01"), "a%09b%01");
    EXPECT_EQ(CellText("x\xFFy"), "x\xEF\xBF\xBDy");
    // These bytes are valid UTF-8 for U+FFFF, but XML 1.0 does not allow that character, so it is
    // replaced just like a broken byte.
    EXPECT_EQ(CellText("\xEF\xBF\xBF"), "\xEF\xBF\xBD");
    std::string huge(1 << 20, 'x');
    auto cut = CellText(huge);
    // The limit counts UTF-16 units and includes the cut marker, so a cut text has exactly the
    // full length.
    EXPECT_EQ(Utf16Length(cut), kXlsxMaxCellChars);
    EXPECT_TRUE(cut.ends_with(kXlsxCutMarker));
    // Cut on a character: a text of two-unit characters never ends in half of one.
    std::string emoji;
    // Each character takes four bytes in UTF-8 and two UTF-16 units, so the loop makes 40000
    // units.
    for (int i = 0; i < 20000; ++i) emoji += "\xF0\x9F\x98\x80";
    auto cutEmoji = CellText(emoji);
    // Not an equality: when an odd number of units is left for the text, the last one cannot hold
    // half a character and stays unused.
    EXPECT_LE(Utf16Length(cutEmoji), kXlsxMaxCellChars);
    EXPECT_TRUE(cutEmoji.ends_with(kXlsxCutMarker));
    EXPECT_EQ((cutEmoji.size() - kXlsxCutMarker.size()) % 4, 0u);
}

TEST(XlsxText, SheetNamesAreAcceptedBySpreadsheetPrograms) {
    // One object for the whole test, because each name depends on those taken before it.
    TSheetNames names;
    EXPECT_EQ(names.Take("a/b"), "ab");
    EXPECT_EQ(names.Take("Q&A"), "Q&A");
    EXPECT_EQ(names.Take("x\\y?z*[1]:2"), "xyz12");
    EXPECT_EQ(names.Take("'quoted'"), "quoted");
    EXPECT_EQ(names.Take(std::string(40, 'n')), std::string(31, 'n'));
    // The suffix counts towards the limit of 31: the name is shortened to 27 characters to make
    // room for the four of " (2)".
    EXPECT_EQ(names.Take(std::string(40, 'n')), std::string(27, 'n') + " (2)");
    EXPECT_EQ(names.Take("Data"), "Data");
    // Names that differ only in case count as duplicates.
    EXPECT_EQ(names.Take("DATA"), "DATA (2)");
    // Excel reserves this name, so it gets a suffix although it was not taken before.
    EXPECT_EQ(names.Take("History"), "History (2)");
    // Nothing is left once the slashes are removed, so the name comes from the position: this is
    // the tenth call.
    EXPECT_EQ(names.Take("//"), "Sheet10");
    EXPECT_EQ(names.Count(), 10u);
}

TEST(XlsxExport, WorkbookReadsBackWithValuesTypesAndStyles) {
    TempDir dir;
    auto file = dir.file("out.xlsx");
    {
        TXLSXExport x(file);
        x.SetFontColors(kColors);
        x.Open();
        x.BeginWorksheet("Pages/All");
        x.BeginRow();
        x.WriteStrCell(0, "URL", xsHeader);
        x.WriteStrCell(1, "Size", xsHeader);
        x.WriteStrCell(2, "Ratio", xsHeader);
        x.WriteStrCell(3, "HTTPS", xsHeader);
        x.EndRow();
        // Moves on without writing a row, so the next one is row 3 and row 2 has no cells.
        x.IncRow();
        x.BeginRow();
        x.WriteStrCell(0, "https://example.com/?a=1&b=<2>", xsHTML);
        x.WriteNumericCell(1, 1234, xsHTML);
        x.WriteNumericCell(2, "1,234.5", xsHTML);
        x.WriteBooleanCell(3, true, xsHTML);
        x.WriteNumericCell(4, "3,5");
        // Text that is no number falls back to a string cell instead of failing the export.
        x.WriteNumericCell(5, "n/a");
        x.WriteNumericCell(6, 0.125);
        // Columns 701 to 703 are ZZ, AAA and AAB, which checks the step to three letters in a real
        // sheet.
        x.WriteStrCell(701, "zz", xsCritical);
        x.WriteStrCell(702, "aaa", xsCompleted);
        // 99 is no known style; the cell must still be written, and reads back without bold.
        x.WriteStrCell(703, "bad style", 99);
        x.WriteStrCell(2, "out of order");  // left of the row's last cell: left out
        x.EndRow();
        x.EndWorkSheet();
        x.BeginWorksheet("Q&A");
        x.BeginRow();
        x.WriteStrCell(0, "  padded  ");
        x.WriteStrCell(1, "tab\there");
        // A lead byte with no continuation, a control character and U+FFFE: each would make the
        // XML unreadable if it were written as it is.
        x.WriteStrCell(2, "bad \xC3 byte \x02 and \xEF\xBF\xBE");
        x.EndRow();
        x.EndWorkSheet();
        x.Close();
    }
    auto parts = ReadZipParts(file);
    for (const char* name :
         {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
          "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})
        EXPECT_TRUE(parts.count(name)) << name;
    // Five fixed parts and one for each of the two sheets, and nothing else.
    EXPECT_EQ(parts.size(), 7u);
    expectWellFormed(parts);
    EXPECT_EQ(dimensionOf(parts["xl/worksheets/sheet1.xml"]), "A1:AAB3");
    EXPECT_EQ(dimensionOf(parts["xl/worksheets/sheet2.xml"]), "A1:C1");
    EXPECT_NE(parts["xl/worksheets/sheet1.xml"].find("tabSelected=\"1\""), std::string::npos);
    // With two sheets marked as selected a spreadsheet program opens them as a group, and an edit
    // would go to both.
    EXPECT_EQ(parts["xl/worksheets/sheet2.xml"].find("tabSelected"), std::string::npos);
    EXPECT_NE(parts["xl/_rels/workbook.xml.rels"].find(
                  "Id=\"rId3\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\""),
              std::string::npos);
    EXPECT_NE(parts["xl/styles.xml"].find("<cellStyle name=\"Normal\""), std::string::npos);

    auto wb = ReadWorkbook(file);
    // Fatal on failure, because the checks below index into both sheets.
    ASSERT_EQ(wb["sheets"].size(), 2u);
    EXPECT_EQ(wb["active"], 0);
    const auto& s1 = wb["sheets"][0];
    EXPECT_EQ(s1["title"], "PagesAll");
    EXPECT_TRUE(s1["selected"].get<bool>());
    EXPECT_FALSE(wb["sheets"][1]["selected"].get<bool>());
    EXPECT_EQ(wb["sheets"][1]["title"], "Q&A");
    const auto& c = s1["cells"];
    EXPECT_EQ(c["A1"]["v"], "URL");
    EXPECT_TRUE(c["A1"]["b"].get<bool>());
    EXPECT_FALSE(c.contains("A2"));  // the empty row
    EXPECT_EQ(c["A3"]["v"], "https://example.com/?a=1&b=<2>");
    EXPECT_EQ(c["A3"]["color"], "FF123456");
    EXPECT_EQ(c["B3"]["v"], 1234);
    EXPECT_EQ(c["B3"]["t"], "n");
    EXPECT_DOUBLE_EQ(c["C3"]["v"].get<double>(), 1234.5);
    // A true value is written as the text "+", not as a boolean cell.
    EXPECT_EQ(c["D3"]["v"], "+");
    EXPECT_DOUBLE_EQ(c["E3"]["v"].get<double>(), 3.5);
    EXPECT_EQ(c["F3"]["v"], "n/a");
    EXPECT_EQ(c["F3"]["t"], "s");
    EXPECT_DOUBLE_EQ(c["G3"]["v"].get<double>(), 0.125);
    EXPECT_EQ(c["ZZ3"]["v"], "zz");
    // Neither this colour nor the one of AAA3 is in kColors: these two styles do not take their
    // colour from SetFontColors.
    EXPECT_EQ(c["ZZ3"]["color"], "FFB30505");
    EXPECT_TRUE(c["ZZ3"]["b"].get<bool>());
    EXPECT_EQ(c["AAA3"]["h"], "center");
    EXPECT_EQ(c["AAA3"]["color"], "FF009900");
    EXPECT_EQ(c["AAB3"]["v"], "bad style");
    EXPECT_FALSE(c["AAB3"]["b"].get<bool>());
    EXPECT_EQ(s1["max_row"], 3);
    const auto& c2 = wb["sheets"][1]["cells"];
    EXPECT_EQ(c2["A1"]["v"], "  padded  ");
    EXPECT_EQ(c2["B1"]["v"], "tab%09here");
    EXPECT_EQ(c2["C1"]["v"], "bad \xEF\xBF\xBD byte %02 and \xEF\xBF\xBD");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.xlsx"});
}

TEST(XlsxExport, HugeCellsAndEmptyWorkbooksStillOpen) {
    TempDir dir;
    {
        TXLSXExport x(dir.file("empty.xlsx"));
        x.Open();
        x.Close();
    }
    auto parts = ReadZipParts(dir.file("empty.xlsx"));
    // A workbook needs at least one sheet, so Close adds one when none was begun.
    EXPECT_TRUE(parts.count("xl/worksheets/sheet1.xml"));
    expectWellFormed(parts);
    EXPECT_EQ(ReadWorkbook(dir.file("empty.xlsx"))["sheets"][0]["title"], "Sheet1");

    std::string title(1 << 20, 'T');
    // The control character grows to the three characters "%07", so the text gets longer before it
    // is cut; the first eight characters checked below show both.
    title[5] = '\x07';
    {
        TXLSXExport x(dir.file("big.xlsx"));
        x.Open();
        x.BeginWorksheet("");
        x.BeginRow();
        x.WriteStrCell(0, title);
        x.EndRow();
        x.Close();  // ends the open sheet
    }
    auto wb = ReadWorkbook(dir.file("big.xlsx"));
    std::string v = wb["sheets"][0]["cells"]["A1"]["v"];
    EXPECT_EQ(Utf16Length(v), kXlsxMaxCellChars);
    EXPECT_EQ(v.substr(0, 8), "TTTTT%07");
    EXPECT_TRUE(v.ends_with(kXlsxCutMarker));
}

TEST(XlsxExport, RowsBeyondTheSheetLimitContinueOnANumberedSheet) {
    TempDir dir;
    auto file = dir.file("rows.xlsx");
    {
        TXLSXExport x(file);
        x.Open();
        x.BeginWorksheet("Big");
        // Two rows more than a sheet holds: 1048576 stay on the first and two go to the second,
        // with no call from here to start it.
        for (int r = 0; r < kXlsxMaxRows + 2; ++r) {
            x.BeginRow();
            x.WriteNumericCell(0, r);
            x.EndRow();
        }
        x.EndWorkSheet();
        x.Close();
    }
    auto parts = ReadZipParts(file);
    ASSERT_TRUE(parts.count("xl/worksheets/sheet2.xml"));
    EXPECT_EQ(dimensionOf(parts["xl/worksheets/sheet1.xml"]), "A1:A1048576");
    EXPECT_EQ(dimensionOf(parts["xl/worksheets/sheet2.xml"]), "A1:A2");
    // The full sheet is checked by its ends (a DOM of a million rows is slow to build).
    EXPECT_TRUE(parts["xl/worksheets/sheet1.xml"].ends_with("</worksheet>"));
    // Values count from 0 and rows from 1, so the last row of the full sheet holds 1048575.
    EXPECT_NE(parts["xl/worksheets/sheet1.xml"].find(
                  "<row r=\"1048576\"><c r=\"A1048576\"><v>1048575</v></c></row>\r\n</sheetData>"),
              std::string::npos);
    // Taken out so that expectWellFormed parses only the small parts.
    parts.erase("xl/worksheets/sheet1.xml");
    expectWellFormed(parts);
    EXPECT_NE(parts["xl/workbook.xml"].find("<sheet name=\"Big (2)\" sheetId=\"2\""), std::string::npos);
    // Row numbers start again at 1 on the new sheet while the values go on, so no row is lost or
    // written twice at the border.
    EXPECT_NE(parts["xl/worksheets/sheet2.xml"].find("<row r=\"1\"><c r=\"A1\"><v>1048576</v>"),
              std::string::npos);
}

TEST(XlsxExport, UnfinishedOrFailedExportsLeaveNoFileUnderTheTargetName) {
    TempDir dir;
    auto file = dir.file("keep.xlsx");
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the export begins.
    std::ofstream(file) << "old";
    {
        TXLSXExport x(file);
        x.Open();
        x.BeginWorksheet("S");
        x.BeginRow();
        x.WriteStrCell(0, "never closed");
        x.EndRow();
    }  // destroyed without Close: a cancelled export
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"keep.xlsx"});
    std::ifstream in(file);
    std::string old;
    in >> old;
    EXPECT_EQ(old, "old");

    {
        // The folder is never created, and Open itself has to report that, before any cell is
        // written.
        TXLSXExport x(dir.path() / "missing" / "a.xlsx");
        try {
            x.Open();
            FAIL() << "no error for a folder that does not exist";
        } catch (const EExportError& e) {
            EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
        }
    }
    if (geteuid() != 0) {  // root writes anywhere
        auto ro = dir.path() / "ro";
        std::filesystem::create_directory(ro);
        ::chmod(ro.c_str(), 0500);
        TXLSXExport x(ro / "a.xlsx");
        try {
            x.Open();
            FAIL() << "no error for a folder that is not writable";
        } catch (const EExportError& e) {
            EXPECT_NE(std::string(e.what()).find("a.xlsx"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
        }
        ::chmod(ro.c_str(), 0700);
        EXPECT_TRUE(filesIn(ro).empty());
    }
}

TEST(XlsxExport, AFullDiskGivesAClearErrorAndNoPartialFile) {
    TempDir dir;
    auto file = dir.file("full.xlsx");
    // A file size limit stands in for a full disk: writes beyond it fail with EFBIG.
    auto old = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit goes down. The hard one stays, so the process may raise the soft limit
    // again afterwards.
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // The message is kept and checked later, because the limit applies to the whole process and
    // has to be lifted before anything else writes.
    std::string error;
    try {
        TXLSXExport x(file);
        x.Open();
        x.BeginWorksheet("S");
        for (int r = 0; r < 200000; ++r) {
            x.BeginRow();
            // Changing numbers keep the compressed data growing past 64 KB. The largest product,
            // 199999 * 7919 = 1583792081, still fits in an int.
            x.WriteStrCell(0, "row " + std::to_string(r) +
                                  " with some text that does not compress to nothing " +
                                  std::to_string(r * 7919));
            x.EndRow();
        }
        // Buffered data may reach the disk only here, so Close belongs inside the try. On an error
        // the export object is destroyed before the handler runs, which is when its working file
        // has to go.
        x.Close();
    } catch (const EExportError& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old);
    EXPECT_NE(error.find("full.xlsx"), std::string::npos) << error;
    // Part of the system's text for EFBIG, so the cause reaches the user and not just the file
    // name.
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
}  // namespace kes
