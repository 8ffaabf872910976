#pragma once
// TXLSXExport: a streaming writer of Office Open XML workbooks (SpreadsheetML, transitional),
// without any spreadsheet library. The caller opens the workbook, begins a worksheet, writes
// rows cell by cell, ends the worksheet, as often as it likes, and closes the workbook.
//
// Memory: one row. A worksheet's rows are compressed as they are ended into an anonymous
// temporary file beside the target (no name, nothing shared between exports) and go into the
// ZIP when the sheet ends, behind a head that carries the sheet's real dimension. The ZIP
// itself is written to a temporary file and takes the target's name only in Close, so an
// error, a cancel or a destructor without Close leaves no partial file under that name.
//
// The files open in spreadsheet programs whatever the data: any column index up to the
// programs' limit (XFD), more rows than a sheet holds continue on a sheet named "<name> (2)",
// longer cell texts are cut with a marker, sheet names are made acceptable and unique, texts
// that are not UTF-8 or hold controls are repaired, and numbers are written in the one form
// readers take.
//
// Cell styles are the fixed indexes 0 to 13 (TXLSXStyle); 0 and out-of-range indexes write no
// style. Errors throw EExportError naming the file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/config.h"

namespace kes {

class TZipPackage;
class TDeflateSpool;
class TSheetNames;

enum TXLSXStyle : int {
    xsPlain = 0,
    xsHeader = 1,  // bold: column headings, section captions
    xsHTML = 2,    // the page-kind colours of the settings, in the order of TFontColorKind
    xsCSS = 3,
    xsVideo = 4,
    xsImage = 5,
    xsDocument = 6,
    xsJS = 7,
    xsOther = 8,
    xsCritical = 9,    // bold dark red
    xsUrgent = 10,     // bold orange
    xsConsider = 11,   // bold ochre
    xsTasks = 12,      // bold, centred
    xsCompleted = 13,  // bold green, centred
};
inline constexpr int kXLSXStyleCount = 14;

class TXLSXExport {
public:
    // Keeps the target; touches no file. The page-kind colours are the settings' at Close
    // unless SetFontColors gave others.
    explicit TXLSXExport(std::filesystem::path filePath);
    ~TXLSXExport();
    TXLSXExport(const TXLSXExport&) = delete;
    TXLSXExport& operator=(const TXLSXExport&) = delete;

    void SetFontColors(const std::array<TColor, kFontColorCount>& colors) { fontColors_ = colors; }
    // Deflate level of the parts (1 fastest .. 9 smallest); 1 by default.
    void SetCompressionLevel(int level) { level_ = level; }

    // Starts the package in a temporary file beside the target.
    void Open();
    // Starts the next worksheet; the row counter restarts at 1. A sheet still open is ended.
    void BeginWorksheet(std::string_view name);
    void EndWorkSheet();

    void BeginRow();
    // Cells of a row go in ascending column order; a cell at or left of the row's last cell,
    // or beyond the last column, is left out.
    void WriteStrCell(int index, std::string_view str, int styleIndex = 0);
    // A number given as text (see NumberText); a text that is no number becomes a string cell.
    void WriteNumericCell(int index, std::string_view numberAsStr, int styleIndex = 0);
    void WriteNumericCell(int index, const char* numberAsStr, int styleIndex = 0) {
        WriteNumericCell(index, std::string_view(numberAsStr), styleIndex);
    }
    void WriteNumericCell(int index, std::int64_t number, int styleIndex = 0);
    void WriteNumericCell(int index, int number, int styleIndex = 0) {
        WriteNumericCell(index, static_cast<std::int64_t>(number), styleIndex);
    }
    void WriteNumericCell(int index, double number, int styleIndex = 0);
    // "+" for true, "-" for false, as string cells.
    void WriteBooleanCell(int index, bool value, int styleIndex = 0);
    // Writes the pending row with the current row number and advances the counter.
    void EndRow();
    // Advances the counter without writing: an empty row.
    void IncRow();

    // Ends an open sheet, writes the remaining parts (an empty sheet when none was begun) and
    // puts the file in place.
    void Close();
    // Drops everything written; the target stays as it was.
    void Discard();

    // Every character below 32 as "%" and two hex digits, then "&", ">", "<" escaped.
    static std::string ProtectSymbols(std::string_view str);

    std::int32_t RowCounter() const { return rowCounter_; }
    std::int32_t WorkSheetIndex() const { return sheetIndex_; }
    // The names the sheets got, in order.
    const std::vector<std::string>& SheetNames() const { return sheetNames_; }
    const std::filesystem::path& FilePath() const { return filePath_; }

private:
    void beginSheet(const std::string& finalName);
    void ensureRow();
    bool startCell(int index, int styleIndex);
    void appendRef(int index);
    std::string stylesXml() const;
    std::string sheetHead() const;

    std::filesystem::path filePath_;
    std::optional<std::array<TColor, kFontColorCount>> fontColors_;
    int level_ = 1;
    std::unique_ptr<TZipPackage> zip_;
    std::unique_ptr<TDeflateSpool> sheet_;
    std::unique_ptr<TSheetNames> names_;
    std::vector<std::string> sheetNames_;
    std::string sheetRequestedName_;
    int continuation_ = 1;
    bool closed_ = false;
    std::int32_t sheetIndex_ = 0;
    std::int32_t rowCounter_ = 1;

    // The pending row.
    std::string row_;
    std::string rowNumber_;
    bool rowOpen_ = false;
    int lastCol_ = -1;

    // The used range of the open sheet.
    std::int32_t minRow_ = 0, maxRow_ = 0;
    int minCol_ = 0, maxCol_ = 0;
    bool anyCell_ = false;

    std::vector<std::string> letters_;
};

}  // namespace kes
