/*
 * Builds a custom report apart from the tab and writes it as CSV. The report object carries
 * everything between the two steps: the build leaves the mode and the sorted view in it, and the
 * writer takes its columns and rows from these.
 */
#include "reports/custom_report_csv.h"

#include "foundation/csv_export.h"
#include "foundation/lang_msg.h"
#include "model/page_field.h"
#include "reports/export_error.h"

namespace kes {

bool BuildCustomReportForExport(TCustomReport& report, const TProject* project, TCustomReportMode mode) {
    report.Clear();
    report.SetProject(project);
    if (!report.CreateReport(mode)) return false;
    report.Refilter();
    report.SortInverted = mode == cstTopExternalDomains;
    report.Sort(mode == cstTopExternalDomains ? 1 : 0);
    // A cancel can also arrive during the filtering and sorting above, so the flag is read once
    // more.
    return !report.Cancelled();
}

void WriteCustomReportCSV(const std::filesystem::path& fileName, const TCustomReport& report,
                          const std::string& credit, const TExportProgress& progress) {
    std::vector<std::int32_t> ids = GetCustomReportFieldIDs(report.Mode);
    if (report.Mode == cstRedirResponce) ids.push_back(kFieldRedirectTarget);
    TCSVExport csv(fileName);
    csv.WriteLine("\"custom_" + CustomReportFileName(report.Mode) + "\"\n");
    for (std::int32_t id : ids)
        csv.AddCell(id == kFieldRedirectTarget ? GetLangMsg("nameTargetURL") : TPageField(id).GetName());
    csv.EndLine();
    const int total = report.Count();
    // Asked before the first row as well, so a stop also works on an empty report; two rows give
    // the calls (0, 2), (1, 2), (2, 2).
    if (progress && !progress(0, total)) throw EExportCancelled();
    for (int i = 0; i < total; ++i) {
        csv.AddCell(std::to_string(i + 1));
        for (std::size_t k = 1; k < ids.size(); ++k) csv.AddCell(report.GetText(i, ids[k]));
        csv.EndLine();
        if (progress && !progress(i + 1, total)) throw EExportCancelled();
    }
    csv.WriteLine("\n" + credit);
    csv.Close();
}

}  // namespace kes
