#pragma once
// TCSVExport: writes CSV files line by line. Cells are joined by the list separator
// ("," or ";" when the locale's decimal separator is ","); a cell holding a double quote,
// the separator or any character from 0 to 32 (space, tab, line breaks) is quoted with its
// quotes doubled, so every value reads back unchanged. Lines end with CR LF. The file is
// UTF-8 with a byte-order mark and replaces an existing one only when it is complete
// (see TFileStringStream). Every cell goes through CsvSafeCell, so no text a crawled site
// controls becomes a live formula when the file is opened in a spreadsheet.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_string_stream.h"

namespace kes {

// How a cell must read in a spreadsheet: Value keeps numbers as numbers; Text keeps a cell
// text even when it reads as a number (a caption "2024").
enum class TCsvCell { Value, Text };

// The cell as written: a text that a spreadsheet would take for a formula (it starts with
// "=", "+", "-", "@", a tab or a CR) gets a leading apostrophe. A number ("-12", "+3.5",
// "1e-3") and a lone sign are no formula and stay as they are. As Text, every cell that
// starts with a character up to "@" (digits, signs, punctuation) gets the apostrophe.
std::string CsvSafeCell(std::string_view cell, TCsvCell kind = TCsvCell::Value);

class TCSVExport {
public:
    explicit TCSVExport(const std::filesystem::path& fileName);
    TCSVExport(const std::filesystem::path& fileName, std::string separator);

    // Adds the cell as CsvSafeCell gives it.
    void AddCell(std::string_view cell, TCsvCell kind = TCsvCell::Value);
    // EndLine, then an empty pending line.
    void StartLine() { EndLine(); }
    // Writes the pending cells as one line; nothing when none are pending.
    void EndLine();
    // Drops the pending cells. Cells still pending when the export is closed are dropped too.
    void ClearLine() { cells_.clear(); }
    // The text + CR LF as it stands, beside the pending line.
    void WriteLine(std::string_view text) { stream_.WriteLine(text); }
    // Finishes the file (see TFileStringStream::Close); the destructor does it otherwise.
    void Close() { stream_.Close(); }

    const std::string& Separator() const { return separator_; }
    std::size_t PendingCells() const { return cells_.size(); }

    static std::string QuoteCell(std::string_view cell, std::string_view separator);
    // One line without its CR LF.
    static std::string FormatLine(const std::vector<std::string>& cells, std::string_view separator);

private:
    TFileStringStream stream_;
    std::string separator_;
    std::vector<std::string> cells_;
};

}  // namespace kes
