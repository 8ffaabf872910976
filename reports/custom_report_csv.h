#pragma once
// The CSV export of one custom report for the whole project, built afresh apart from the
// custom-report tab (which keeps its own report, filter and order).
#include <filesystem>
#include <string>

#include "reports/custom_report.h"
#include "reports/sheet_rows.h"

namespace kes {

class TProject;

// Builds the report of a mode into report (cleared first; the self-links report takes every
// self link), ordered as the export lists it: the top external domains by count, largest
// first, the others by their first column. False when it was cancelled.
bool BuildCustomReportForExport(TCustomReport& report, const TProject* project, TCustomReportMode mode);

// ""custom_<export name>"", the column names of the mode (the redirect report adds the target
// URL), one line per row (its number, then its texts), the credit line. The file takes its name
// only when complete. Throws EExportCancelled when progress says stop, std::system_error on file
// errors.
void WriteCustomReportCSV(const std::filesystem::path& fileName, const TCustomReport& report,
                          const std::string& credit, const TExportProgress& progress = {});

}  // namespace kes
