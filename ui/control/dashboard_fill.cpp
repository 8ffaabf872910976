/*
 * Turns the rows of an SEO statistics tree into a scored report: top-level rows become sections,
 * bullets become severity kinds, and rows without a count or a bullet are dropped on the way.
 */
#include "ui/control/dashboard_fill.h"

#include "platform/ascii.h"
#include "reports/stats_report.h"
#include "ui/control/seo_stats_rows.h"

namespace kes {

int ReportSeverityIndex(TOVTreeInfoMode mode) {
    switch (mode) {
        case imError:
            return rkCritical;
        case imWarning:
            return rkUrgent;
        case imInfo:
            return rkConsider;
        case imOk:
            return rkCompleted;
        default:
            return -1;
    }
}

void FillStatsReport(TStatsReport& report, const TSEOStatsTree& tree, const TProject* project,
                     std::int32_t linksTotal) {
    report.Clear();
    if (!project) return;
    report.Project = project;
    report.Links = linksTotal;
    report.UpdateLogo();
    for (int section : tree.Children(-1)) {
        report.AddSection(tree.Caption(section));
        for (int row : tree.Children(section)) {
            const TSEOStatsTree::TRow& r = tree.Row(row);
            if (!r.IsValue) continue;
            const int kind = ReportSeverityIndex(tree.Bullet(row));
            // The section was added before its rows were looked at, so it stays in the report even
            // when they are all skipped.
            if (kind < 0) continue;
            report.AddRow(tree.Caption(row), kind, r.Value, r.Def->Weight);
        }
    }
}

std::string PdfFileName(const std::string& chosen) {
    const std::size_t n = chosen.size();
    // The length test comes first because n - 4 would wrap round for a shorter name. "a.PDF" is
    // returned as it is, while "pdf" becomes "pdf.pdf".
    if (n >= 4 && LowerAscii(chosen.substr(n - 4)) == ".pdf") return chosen;
    return chosen + ".pdf";
}

}  // namespace kes
