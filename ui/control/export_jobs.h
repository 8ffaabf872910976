#pragma once
// The work behind the main window's export commands, without widgets: the project workbook of
// chosen tabs, the dashboard's summary, the mind-map tree of the site structure. The window
// runs these on a worker thread (they take the page store's read lock themselves) and shows
// their progress from TExportProgressState.
#include <filesystem>
#include <string>
#include <vector>

#include "reports/mind_map.h"
#include "reports/tab_exports.h"

namespace kes {

class TFilteredPageList;
class TProject;
class TSiteStructure;
class TStats;
struct TExportProgressState;

// The dashboard sheet's data: the project's counts, today's date and the SEO statistics rows
// with their counts and severities (from stats; none when stats is null).
TReportMeterData CollectReportMeterData(const TProject& project, TStats* stats, const std::string& today);

// Writes the workbook of the given tabs (in the order given; the analytics tab is skipped,
// the dashboard tab writes meter) from the store under its read lock. Throws
// EExportCancelled, EExportError.
void ExportProjectWorkbook(const std::filesystem::path& file, TFilteredPageList& store,
                           const std::vector<int>& tabIDs, bool linksSet, const TReportMeterData& meter,
                           const std::string& credit, TExportProgressState& progress);

// The site structure as the mind-map text exports walk it: the root (the domain), then its
// folders and pages; a node's caption is its page's first H1, else its path segment.
std::vector<TMindMapNode> MindMapTree(const TSiteStructure& structure);

}  // namespace kes
