#pragma once
// The audit report behind the dashboard and the PDF export, filled from the SEO statistics
// rows; the PDF file name the user typed; the stored sizes of the window's four folding panels.
#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/control/stats_tree_rows.h"

namespace kes {

class TProject;
class TSEOStatsTree;
class TStatsReport;

// The report row kind of a bullet: error 0, warning 1, information 2, ok 3; -1 for none.
int ReportSeverityIndex(TOVTreeInfoMode mode);

// Clears the report and fills it from the tree, top to bottom: sections, then every row with
// a count (rows without a bullet are left out). Nothing but Clear without a project.
void FillStatsReport(TStatsReport& report, const TSEOStatsTree& tree, const TProject* project,
                     std::int32_t linksTotal);

// The name with ".pdf" appended unless it already ends so (any case).
std::string PdfFileName(const std::string& chosen);

// Panel sizes in the settings: -1 for a folded panel, 0 for the designed size.
inline int StoredPanelSize(int size) {
    return size <= 0 ? -1 : size;
}
// A panel size restored into a splitter of `total` pixels: a folded panel (0) stays folded;
// otherwise at least the panel's minimum and at most what leaves the other panels theirs.
// Sizes kept from a smaller window then neither squeeze a panel nor crowd out its neighbours.
inline int ClampedPanelSize(int want, int minimum, int total, int othersMinimum) {
    if (want <= 0) return 0;
    const int most = std::max(minimum, total - othersMinimum);
    return std::clamp(want, minimum, most);
}
enum class TPanelRestore : std::uint8_t { Designed, Collapse, Apply };
inline TPanelRestore PanelRestore(int stored) {
    return stored == -1 ? TPanelRestore::Collapse
           : stored > 0 ? TPanelRestore::Apply
                        : TPanelRestore::Designed;
}

}  // namespace kes
