#pragma once
// TCSVExport: writes CSV files line by line. Cells are joined by the list separator
// ("," or ";" when the locale's decimal separator is ","); a cell holding a double quote,
// the separator or any character from 0 to 32 (space, tab, line breaks) is quoted with its
// quotes doubled, so every value reads back unchanged. Lines end with CR LF. The file is
// UTF-8 with a byte-order mark and replaces an existing one only when it is complete
// (see TFileStringStream).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_string_stream.h"

namespace kes {

class TCSVExport {
public:
    explicit TCSVExport(const std::filesystem::path& fileName);
    TCSVExport(const std::filesystem::path& fileName, std::string separator);

    void AddCell(std::string_view cell);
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
