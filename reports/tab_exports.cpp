/*
 * Writes the rows of a result tab to a worksheet or a CSV file, and the dashboard summary to a
 * worksheet. WriteProjectWorkbook owns the TXLSXExport and lends it to the Write callback of each
 * tab in turn. A sheet writer begins its worksheet, sends title, headings, data and credit line
 * row by row, and then ends it. The two exports that read ISheetRows report progress after each
 * data row; a refusal throws EExportCancelled, so the final Close is not reached.
 */
#include "reports/tab_exports.h"

#include <charconv>
#include <type_traits>

#include "foundation/csv_export.h"
#include "foundation/lang_msg.h"
#include "model/field_ids.h"
#include "model/uri_item.h"
#include "reports/export_error.h"
#include "reports/export_progress.h"
#include "reports/xlsx_export.h"

namespace kes {

namespace {

constexpr TFieldID kRowNumber = MakeFieldID(ftInt, fnum::RowNumber);

// Page types without a case of their own share the xsOther style, so a new type needs no change
// here to be exported.
int styleOf(std::uint8_t pageType) {
    switch (pageType) {
        case ptHTML:
            return xsHTML;
        case ptImage:
            return xsImage;
        case ptScript:
            return xsJS;
        case ptStyleSheet:
            return xsCSS;
        case ptDocument:
            return xsDocument;
        case ptVideo:
            return xsVideo;
        default:
            return xsOther;
    }
}

// The whole text must be a number: "12" passes, while "1.5" and "12 " stop early and fail. After
// such a failure v may already hold the leading digits, so it counts only when the result is true.
// Values beyond 64 bits fail as well.
bool parseInt(const std::string& s, std::int64_t& v) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

// An empty progress function means that nothing is reported and nothing can stop the export here.
// Otherwise a false answer becomes an exception, which leaves the row loops without a check in
// them.
void step(const TExportProgress& progress, std::int64_t done, std::int64_t total) {
    if (progress && !progress(done, total)) throw EExportCancelled();
}

}  // namespace

void WriteProjectWorkbook(const std::filesystem::path& filePath, std::span<const TWorkbookTab> tabs,
                          TExportProgressState& progress) {
    // x is local, so an exception from a tab destroys it before Close, and its destructor discards
    // the unfinished package.
    TXLSXExport x(filePath);
    x.Open();
    progress.TabsCount = static_cast<std::int32_t>(tabs.size());
    progress.TabsDone = 0;
    for (const auto& tab : tabs) {
        if (progress.Cancelled) throw EExportCancelled();
        // Counted before the tab is written, so TabsDone reads 1 while the first tab is in work. A
        // tab without a Write function is counted too but adds no sheet.
        ++progress.TabsDone;
        if (tab.Write) tab.Write(x);
    }
    x.Close();
}

// The PageSpeed sizes are shown with "kb" after each value but written as bare numbers: their
// unit goes into the heading.
static std::string ExportedCaption(const ISheetRows& rows, int column) {
    std::string caption = rows.ColumnCaption(column);
    const TFieldID field = BaseFieldID(rows.ColumnField(column));
    // This is a range test on the ID values: a field numbered between these two ends gets the unit
    // as well.
    if (field >= fidSizeHTML && field <= fidSizeTotal) caption += ", KB";
    return caption;
}

void WritePagesSheet(TXLSXExport& x, std::string_view tabName, const ISheetRows& rows,
                     const std::string& credit, const TExportProgress& progress) {
    x.BeginWorksheet(tabName);
    x.BeginRow();
    x.WriteStrCell(0, FormatLangText(GetLangMsg("Exported data of the tab \"%s\""), {tabName}));
    x.EndRow();
    // Row 1 holds the title and row 2 is skipped, which puts the captions in row 3 and grid row r
    // in sheet row r + 4, as long as one sheet holds them all.
    x.IncRow();
    const int cols = rows.ColumnCount();
    x.BeginRow();
    for (int c = 0; c < cols; ++c)
        if (rows.ColumnExported(c)) x.WriteStrCell(c, ExportedCaption(rows, c), xsHeader);
    x.EndRow();

    const std::int64_t total = rows.RowCount();
    // Asked before the first row, so a cancel also takes effect on a tab without rows.
    step(progress, 0, total);
    std::string text;
    for (std::int64_t r = 0; r < total; ++r) {
        const auto info = rows.Row(r);
        const int style = styleOf(info.PageType);
        x.BeginRow();
        for (int c = 0; c < cols; ++c) {
            const TFieldID field = BaseFieldID(rows.ColumnField(c));
            // Skipping a column leaves its index unused instead of moving the next cells left, so
            // values stay under their captions.
            if (field == 0 || !rows.ColumnExported(c)) continue;
            // The row number is counted here from the zero-based r and not read from the grid: r =
            // 0 is written as 1.
            if (field == kRowNumber) {
                x.WriteNumericCell(c, static_cast<std::int64_t>(r + 1), style);
                continue;
            }
            const TFieldID number = FieldNumber(field);
            switch (FieldType(field)) {
                case ftBool:
                    if (number == fnum::HTTPS)
                        x.WriteBooleanCell(c, info.HTTPS, style);
                    else if (number == fnum::InternalLink)
                        x.WriteBooleanCell(c, info.Internal, style);
                    // This continues the column loop, not the switch, so Boolean fields never
                    // reach CellText. One that is neither HTTPS nor InternalLink leaves its cell
                    // out.
                    continue;
                default:
                    break;
            }
            rows.CellText(r, c, text);
            switch (FieldType(field)) {
                case ftText:
                case ftDateTime:
                    // These two media fields show a dash when empty; other empty texts write no
                    // cell at all.
                    if (text.empty() && (number == fnum::AlternateMedia || number == fnum::MediaURL))
                        text = "-";
                    if (!text.empty()) x.WriteStrCell(c, text, style);
                    break;
                case ftInt:
                case ftLength:
                case ftPixels: {
                    std::int64_t v;
                    // These three fields have an integer type but go out as the text the grid
                    // gives, with no attempt to read a number.
                    bool asText =
                        number == fnum::Size || number == fnum::Indexing || number == fnum::PRStatus;
                    // "15" is written through the integer overload. "0.52" fails parseInt and goes
                    // to the text overload, which itself falls back to a string cell if the text
                    // is no number.
                    if (!asText && parseInt(text, v))
                        x.WriteNumericCell(c, v, style);
                    else if (!asText && !text.empty())
                        // Times are shown in seconds with decimals: still numbers.
                        x.WriteNumericCell(c, std::string_view(text), style);
                    else if (!text.empty())
                        x.WriteStrCell(c, text, style);
                    break;
                }
                case ftReal:
                    if (text.empty()) break;
                    if (number == fnum::PageRank)
                        x.WriteStrCell(c, text, style);
                    else
                        x.WriteNumericCell(c, std::string_view(text), style);
                    break;
                default:
                    if (!text.empty()) x.WriteStrCell(c, text, style);
            }
        }
        x.EndRow();
        // A throw here leaves the worksheet open. The exception must reach the owner of x, because
        // a later Close would end the partial sheet and commit it.
        step(progress, r + 1, total);
    }
    x.IncRow();
    x.BeginRow();
    x.WriteStrCell(0, credit);
    x.EndRow();
    x.EndWorkSheet();
}

void WriteReportMeterSheet(TXLSXExport& x, std::string_view tabName, const TReportMeterData& d,
                           const std::string& credit) {
    x.BeginWorksheet(tabName);
    x.BeginRow();
    x.WriteStrCell(0, FormatLangText(GetLangMsg("Exported data of the tab \"%s\""), {tabName}));
    x.EndRow();
    x.IncRow();
    // The type of value picks the kind of cell: exactly std::int64_t gives a number, anything else
    // goes to WriteStrCell, hence the string_view wrappers in the calls. An empty key or unit
    // leaves its cell out.
    auto keyRow = [&](const std::string& key, auto value, const std::string& unit) {
        x.BeginRow();
        if (!key.empty()) x.WriteStrCell(0, key);
        if constexpr (std::is_same_v<decltype(value), std::int64_t>)
            x.WriteNumericCell(1, value);
        else
            x.WriteStrCell(1, value);
        if (!unit.empty()) x.WriteStrCell(2, unit);
        x.EndRow();
    };
    keyRow(GetLangMsg("nameMeterHead"), std::string_view(d.MeterText), {});
    keyRow(GetLangMsg("nameDate"), std::string_view(d.Date), {});
    keyRow("URL", std::string_view(d.Domain), {});
    keyRow(GetLangMsg("nameFound"), d.Found, GetLangPlural("URLs", d.Found));
    keyRow(GetLangMsg("nameAnalyzed"), d.Analyzed, GetLangPlural("URLs", d.Analyzed));
    // The empty key keeps column 0 blank, so pages and links read as further lines of the analyzed
    // row above.
    keyRow({}, d.Pages, GetLangPlural("Pages", d.Pages));
    keyRow({}, d.Links, GetLangPlural("nameLinks2", d.Links));
    keyRow(GetLangMsg("nameAllErrors"), d.AllErrors, {});
    x.IncRow();
    x.BeginRow();
    // The severities as the dashboard's table and legend name them.
    x.WriteStrCell(1, GetLangMsg("ChartCrit"), xsCritical);
    x.WriteStrCell(2, GetLangMsg("ChartUrgent"), xsUrgent);
    x.WriteStrCell(3, GetLangMsg("ChartConsid"), xsConsider);
    x.WriteStrCell(4, GetLangMsg("nameTasks"), xsTasks);
    x.EndRow();
    for (const auto& n : d.Nodes) {
        x.BeginRow();
        // A value row with severity NotSet matches neither branch; it is still begun and ended, so
        // one sheet row remains per node.
        if (!n.IsValue) {
            x.WriteStrCell(0, n.Caption, xsHeader);
        } else if (n.Severity != TReportMeterData::NotSet) {
            x.WriteStrCell(0, n.Caption, xsHTML);
            // Completed maps to 0, which matches none of the columns 1 to 3, so all three show 0
            // and only the word in column 4 tells the state. Urgent with a value of 7 gives 0, 7,
            // 0.
            const int col = n.Severity == TReportMeterData::Critical   ? 1
                            : n.Severity == TReportMeterData::Urgent   ? 2
                            : n.Severity == TReportMeterData::Consider ? 3
                                                                       : 0;
            // The style is computed from the column, so the three severity styles must follow one
            // another from xsCritical in the order of the headings.
            for (int c = 1; c <= 3; ++c)
                x.WriteNumericCell(c, c == col ? n.Value : std::int64_t{0}, xsCritical + c - 1);
            switch (n.Severity) {
                case TReportMeterData::Critical:
                    x.WriteStrCell(4, GetLangMsg("Critical"), xsCritical);
                    break;
                case TReportMeterData::Urgent:
                    x.WriteStrCell(4, GetLangMsg("Urgent"), xsUrgent);
                    break;
                case TReportMeterData::Consider:
                    x.WriteStrCell(4, GetLangMsg("Consider"), xsConsider);
                    break;
                default:
                    x.WriteStrCell(4, GetLangMsg("Completed"), xsCompleted);
                    break;
            }
        }
        x.EndRow();
    }
    x.IncRow();
    x.BeginRow();
    x.WriteStrCell(0, credit);
    x.EndRow();
    x.EndWorkSheet();
}

void WriteTabCSV(const std::filesystem::path& fileName, std::string_view tabCaption, const ISheetRows& rows,
                 const std::string& credit, const TExportProgress& progress) {
    TCSVExport csv(fileName);
    // The title is quoted by hand as one CSV field with doubled inner quotes: a caption Pages
    // gives "Export tab ""Pages""", which reads back as Export tab "Pages".
    csv.WriteLine("\"" + GetLangMsg("Export tab") + " \"\"" + std::string(tabCaption) + "\"\"\"\n");
    const int cols = rows.ColumnCount();
    // Cells are appended one after another, so columns that are not exported close up here, unlike
    // in the worksheet. The row loop must skip the same columns to stay under these captions.
    for (int c = 0; c < cols; ++c)
        if (rows.ColumnExported(c)) csv.AddCell(ExportedCaption(rows, c));
    csv.EndLine();
    const std::int64_t total = rows.RowCount();
    step(progress, 0, total);
    std::string text, clean;
    for (std::int64_t r = 0; r < total; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (!rows.ColumnExported(c)) continue;
            const TFieldID field = BaseFieldID(rows.ColumnField(c));
            if (field == kRowNumber)
                text = std::to_string(r + 1);
            else
                rows.CellText(r, c, text);
            clean.clear();
            // A line break must not split the record: "a\r\nb" becomes "a b", while a lone line
            // feed vanishes and "a\nb" becomes "ab".
            for (char ch : text) {
                if (ch == '\n') continue;
                clean += ch == '\r' ? ' ' : ch;
            }
            csv.AddCell(clean);
        }
        // A row of only empty cells still takes its line.
        if (csv.PendingCells() == 0) csv.AddCell("");
        csv.EndLine();
        step(progress, r + 1, total);
    }
    csv.WriteLine("\n" + credit);
    csv.Close();
}

}  // namespace kes
