#pragma once
// The exports of a result tab from its rows (ISheetRows): one worksheet of a project workbook,
// and the CSV file of the current tab.
#include <filesystem>
#include <string>
#include <string_view>

#include "reports/sheet_rows.h"

namespace kes {

class TXLSXExport;

// One worksheet named after the tab: the title row, an empty row, the captions of the
// exported columns (bold) at their grid column index, one row per grid row (the row number
// in the row-number column, numbers as numbers, the HTTPS and internal columns as Boolean
// cells, a colour by the page's type), an empty row and the credit line. Throws
// EExportCancelled when progress says stop, EExportError on a write error.
void WritePagesSheet(TXLSXExport& xlsx, std::string_view tabName, const ISheetRows& rows,
                     const std::string& credit, const TExportProgress& progress = {});

// The CSV file of a tab: the title line, the captions of the exported columns, one line per
// row (line feeds removed, carriage returns made blanks), the credit line. The file takes its
// name only when complete. Throws as WritePagesSheet (std::system_error for file errors).
void WriteTabCSV(const std::filesystem::path& fileName, std::string_view tabCaption, const ISheetRows& rows,
                 const std::string& credit, const TExportProgress& progress = {});

}  // namespace kes
