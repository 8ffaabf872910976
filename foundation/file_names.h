#pragma once
// The extension rules of the save dialogs, apart from any dialog.
#include <string>
#include <string_view>

namespace kes {

enum class TSaveFileKind { Csv, Text, Excel };

// The name the writer gets for a name the user chose:
//  - Csv / Text: kept when it ends in ".csv" / ".txt" (any case), else the extension is
//    appended ("report.txt" -> "report.txt.csv").
//  - Excel: kept when it ends in ".xlsx" (any case); an old ".xls" becomes ".xlsx", since
//    what is written is a workbook of the newer format; anything else gets ".xlsx" appended.
// An empty name stays empty.
std::string SaveFileNameWithExtension(std::string_view chosen, TSaveFileKind kind);

}  // namespace kes
