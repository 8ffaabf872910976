#include "foundation/csv_export.h"

#include "platform/locale_info.h"

namespace kes {

TCSVExport::TCSVExport(const std::filesystem::path& fileName) : TCSVExport(fileName, LocaleListSeparator()) {}

TCSVExport::TCSVExport(const std::filesystem::path& fileName, std::string separator)
    : stream_(fileName, TFileOpenMode::CreateWithBOM), separator_(std::move(separator)) {}

void TCSVExport::AddCell(std::string_view cell) {
    cells_.emplace_back(cell);
}

void TCSVExport::EndLine() {
    if (cells_.empty()) return;
    stream_.WriteLine(FormatLine(cells_, separator_));
    cells_.clear();
}

std::string TCSVExport::QuoteCell(std::string_view cell, std::string_view separator) {
    bool quote = !separator.empty() && cell.find(separator) != std::string_view::npos;
    for (unsigned char c : cell) {
        if (quote) break;
        quote = c == '"' || c <= 32;
    }
    if (!quote) return std::string(cell);
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string TCSVExport::FormatLine(const std::vector<std::string>& cells, std::string_view separator) {
    // A lone empty cell would be an empty line, which readers skip.
    if (cells.size() == 1 && cells[0].empty()) return "\"\"";
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line.append(separator);
        line += QuoteCell(cells[i], separator);
    }
    return line;
}

}  // namespace kes
