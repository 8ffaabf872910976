/*
 * Builds CSV lines from cells and hands them to a file stream. AddCell passes each cell through
 * CsvSafeCell and stores the result; EndLine then joins the pending cells with FormatLine, which
 * quotes them through QuoteCell. Guarding therefore comes before quoting, and the apostrophe lands
 * inside the quotes: with separator ",", the cell =A1,B1 is written as "'=A1,B1".
 */
#include "foundation/csv_export.h"

#include "platform/locale_info.h"

namespace kes {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits with an optional sign, one decimal point or comma and an exponent: what a
// spreadsheet reads as a number.
bool IsPlainNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    // At least one digit is needed on either side of the point: "5." and ",5" pass, "-." does not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t at = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        if (i == at) return false;
    }
    // Leftover characters mean an expression: "-1+2" stops at the second sign and is no number.
    return i == s.size();
}

}  // namespace

std::string CsvSafeCell(std::string_view cell, TCsvCell kind) {
    if (cell.empty()) return {};
    // Unsigned, so UTF-8 bytes from 0x80 up compare above '@' rather than as negatives.
    const unsigned char first = static_cast<unsigned char>(cell[0]);
    bool guard = false;
    if (kind == TCsvCell::Text) {
        guard = first <= '@';
    } else if (first == '=' || first == '@' || first == '\t' || first == '\r') {
        guard = true;
    } else if (first == '+' || first == '-') {
        guard = cell.size() > 1 && !IsPlainNumber(cell);
    }
    if (!guard) return std::string(cell);
    std::string out;
    out.reserve(cell.size() + 1);
    out += '\'';
    out += cell;
    return out;
}

TCSVExport::TCSVExport(const std::filesystem::path& fileName) : TCSVExport(fileName, LocaleListSeparator()) {}

TCSVExport::TCSVExport(const std::filesystem::path& fileName, std::string separator)
    : stream_(fileName, TFileOpenMode::CreateWithBOM), separator_(std::move(separator)) {}

void TCSVExport::AddCell(std::string_view cell, TCsvCell kind) {
    cells_.push_back(CsvSafeCell(cell, kind));
}

void TCSVExport::EndLine() {
    // Keeps StartLine on a fresh export from writing a blank line.
    if (cells_.empty()) return;
    stream_.WriteLine(FormatLine(cells_, separator_));
    // Reached only after the write returns; if it throws, the cells stay pending.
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
        // Empty cells keep their column: a, empty, b gives "a,,b".
        if (i > 0) line.append(separator);
        line += QuoteCell(cells[i], separator);
    }
    return line;
}

}  // namespace kes
