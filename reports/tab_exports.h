#pragma once
// The exports of a result tab from its rows (ISheetRows): one worksheet of a project workbook,
// and the CSV file of the current tab.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reports/sheet_rows.h"

namespace kes {

class TXLSXExport;
struct TExportProgressState;

// One worksheet of a project workbook: the window makes its tab current in Write and writes
// it (WritePagesSheet, WriteReportMeterSheet, ...).
struct TWorkbookTab {
    std::string Name;
    std::function<void(TXLSXExport&)> Write;
};

// The project workbook: the tabs in order, counted in progress (tabs to write, written).
// The file takes its name only when every tab is written; an error or a cancel leaves the
// target as it was and reaches the caller.
void WriteProjectWorkbook(const std::filesystem::path& filePath, std::span<const TWorkbookTab> tabs,
                          TExportProgressState& progress);

// One worksheet named after the tab: the title row, an empty row, the captions of the
// exported columns (bold) at their grid column index, one row per grid row (the row number
// in the row-number column, numbers as numbers, the HTTPS and internal columns as Boolean
// cells, a colour by the page's type), an empty row and the credit line. Throws
// EExportCancelled when progress says stop, EExportError on a write error.
void WritePagesSheet(TXLSXExport& xlsx, std::string_view tabName, const ISheetRows& rows,
                     const std::string& credit, const TExportProgress& progress = {});

// The dashboard as a worksheet: the audit summary and one row per node of the SEO statistics
// tree, filled by the window from the audit report and the tree.
struct TReportMeterData {
    enum TSeverity { NotSet, Critical, Urgent, Consider, Completed };
    struct TNode {
        std::string Caption;
        bool IsValue = false;  // a value row; otherwise a group caption
        TSeverity Severity = NotSet;
        std::int64_t Value = 0;
    };
    std::string MeterText;  // "87/100" or "N/A"
    std::string Date;       // today in the short date format
    std::string Domain;
    std::int64_t Found = 0, Analyzed = 0, Pages = 0, Links = 0, AllErrors = 0;
    std::vector<TNode> Nodes;  // in tree order
};

// The title row and an empty row; the summary rows (key, value, unit); an empty row; the
// severity headings; one row per node (a group caption in bold; a value row with its count
// in the column of its severity, "0" in the others, and the severity word; an unset
// severity leaves the row empty); an empty row and the credit line.
void WriteReportMeterSheet(TXLSXExport& xlsx, std::string_view tabName, const TReportMeterData& data,
                           const std::string& credit);

// The CSV file of a tab: the title line, the captions of the exported columns, one line per
// row (line feeds removed, carriage returns made blanks), the credit line. The file takes its
// name only when complete. Throws as WritePagesSheet (std::system_error for file errors).
void WriteTabCSV(const std::filesystem::path& fileName, std::string_view tabCaption, const ISheetRows& rows,
                 const std::string& credit, const TExportProgress& progress = {});

}  // namespace kes
