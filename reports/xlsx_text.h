#pragma once
// The text rules of the workbook writer, apart from any file: column letters, what a cell's
// text becomes, which texts are numbers, and the names spreadsheet programs accept for sheets.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kes {

// Limits of spreadsheet programs that read the files.
inline constexpr int kXlsxMaxRows = 1048576;
inline constexpr int kXlsxMaxColumns = 16384;            // A .. XFD
inline constexpr std::size_t kXlsxMaxCellChars = 32767;  // UTF-16 code units
inline constexpr std::size_t kXlsxMaxSheetName = 31;     // UTF-16 code units
// What ends a cell text cut at the limit.
inline constexpr std::string_view kXlsxCutMarker = " [...]";

// 0 = A, 25 = Z, 26 = AA, 701 = ZZ, 702 = AAA, 16383 = XFD. Negative gives "".
std::string ColumnLetters(int index);

// The text of a string cell before XML escaping: CR and LF removed, other characters below 32
// written "%" and two upper-case hex digits, bytes that are not UTF-8 (and U+FFFE, U+FFFF)
// made U+FFFD, and a text longer than the cell limit cut, ending in the marker.
std::string CellText(std::string_view s);
// Appends the cell text escaped for XML; the fast path for short clean texts copies in one go.
// Returns whether the text starts or ends with a blank (space must then be preserved).
bool AppendCellXml(std::string& out, std::string_view s);

// Length in UTF-16 code units of valid UTF-8.
std::size_t Utf16Length(std::string_view s);
// The longest prefix of valid UTF-8 s within the given UTF-16 length, cut on a character.
std::string_view CutUtf16(std::string_view s, std::size_t maxUnits);

// The value of a numeric cell, when the text is a number: blanks (also no-break) used as
// digit groups are dropped; with both "," and "." the last one is the decimal point and the
// other groups digits; a single "," alone is a decimal comma, several group digits (so "3,5"
// is 3.5, "1,234.5" is 1234.5, "1.234,5" is 1234.5, "1,234,567" is 1234567). Anything else
// (words, "1.2.3x", an empty text, infinities) is not a number.
std::optional<std::string> NumberText(std::string_view s);

// Sheet names as spreadsheet programs accept them: the characters \ / ? * [ ] : and controls
// removed, no apostrophe at either end, at most 31 characters, never empty, and unique
// without regard to case ("History" is reserved). Continuation sheets get " (2)", " (3)", ...
class TSheetNames {
public:
    // The name to use for a sheet requested as `requested`; remembers it.
    std::string Take(std::string_view requested);
    static std::string Clean(std::string_view requested);
    std::size_t Count() const { return taken_.size(); }

private:
    bool isTaken(const std::string& name) const;
    std::set<std::string> taken_;  // folded
};

}  // namespace kes
