#pragma once
// The work behind the main window's export commands, without widgets: the project workbook of
// chosen tabs, the dashboard's summary, the mind-map tree of the site structure. The window
// runs these on a worker thread (they take the page store's read lock themselves) and shows
// their progress from TExportProgressState.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reports/custom_report.h"
#include "reports/mind_map.h"
#include "reports/sitemap_generator.h"
#include "reports/tab_exports.h"
#include "ui/control/custom_report_build.h"
#include "ui/control/window_types.h"

namespace kes {

class TCustomReport;
class TFilteredPageList;
class TPageFieldList;
class TProject;
class TSimplePagesList;
class TSortedSimplePagesList;
class TProjectData;
class TSiteStructure;
class TStats;
struct TExportProgressState;

// The dashboard sheet's data: the project's counts, today's date and the SEO statistics rows
// with their counts and severities (from stats; none when stats is null).
TReportMeterData CollectReportMeterData(const TProject& project, TStats* stats, const std::string& today);
// Writes the workbook of the given tabs (in the order given; the analytics tab is skipped,
// the dashboard tab writes meter) from the store under its read lock. Throws
// EExportCancelled, EExportError.
// What some sheets hold beside the store's pages: the "Custom Filters" sheet the built report
// (customReport) or the pages of a page report (customPages, with customFields), else its header
// alone; the "Scraping" sheet a column per rule result (scrapingFields, else the tab's columns).
struct TWorkbookViews {
    const TCustomReport* customReport = nullptr;
    const TSimplePagesList* customPages = nullptr;
    const TPageFieldList* customFields = nullptr;
    const TPageFieldList* scrapingFields = nullptr;
};
void ExportProjectWorkbook(const std::filesystem::path& file, TFilteredPageList& store,
                           const std::vector<int>& tabIDs, bool linksSet, const TReportMeterData& meter,
                           const std::string& credit, TExportProgressState& progress,
                           const TWorkbookViews& views = {});

// The site structure as the mind-map text exports walk it: the root (the domain), then its
// folders and pages; a node's caption is its page's first H1, else its path segment.
std::vector<TMindMapNode> MindMapTree(const TSiteStructure& structure);

// The one question before files are replaced: "File exists" with the file's path, or with
// several files (all in one folder) "Files exist" with the folder and their names.
std::string ReplaceFilesQuestion(const std::vector<std::filesystem::path>& files);

// ---- the loaded project's exports: what the window's export commands run on their worker ----

// The exports of the loaded project's data, as the controller hands them out. A copy reads the
// same data, which outlives the window and its workers.
class TLoadedExports {
public:
    // shown: what the custom-report tab shows, which the exports of that tab build again from
    // the pages as they are (never a report half built or built before the pages changed);
    // project: the loaded project.
    explicit TLoadedExports(TProjectData& data, TShownReportSpec shown = {},
                            const TProject* project = nullptr, int shownCount = -1)
        : data_(&data),
          shown_(std::make_shared<const TShownReportSpec>(std::move(shown))),
          project_(project),
          shownCount_(shownCount) {}

    // The statistics the SEO tree and the dashboard show (their duplicate counts brought up to
    // date). Every export of them starts here.
    TStats* ShownSEOStats() const;
    // Whether the loaded project has any page.
    bool LoadedProjectHasPages() const;
    // The rows a tab export of the grid would write: the chains of a chain view, the custom
    // report's rows (customRows; 1 while they are being built again), else the pages the view
    // shows.
    int ExportableRowCount(TPagesMode mode, bool customRows) const;
    // The project workbook of the loaded project's pages.
    void ExportLoadedProjectWorkbook(const std::filesystem::path& file, const std::vector<int>& tabIDs,
                                     bool linksSet, const TReportMeterData& meter, const std::string& credit,
                                     TExportProgressState& progress) const;
    // One tab as CSV: the redirect or canonical chains, the custom report's rows, or the pages the
    // view shows, with the grid's columns (the tab's default ones when the grid has none).
    void WriteViewTabCSV(const std::filesystem::path& file, const std::string& caption, TPagesMode mode,
                         int tab, const std::string& credit, const TExportProgress& progress) const;
    // One tab as a workbook: the dashboard's summary (meter), or the pages the view shows.
    void WriteViewTabWorkbook(const std::filesystem::path& file, int tab, const std::string& tabName,
                              const std::string& credit, const TReportMeterData& meter,
                              const TExportProgress& progress) const;
    // A sheet of rows that point into the loaded pages (the analytics rows), read under the lock.
    void WriteLoadedRowsWorkbook(const std::filesystem::path& file, const std::string& sheetName,
                                 const ISheetRows& rows, const std::string& credit,
                                 const TExportProgress& progress) const;
    // A custom report built over the loaded data (see BuildCustomReportForExport); false when
    // it was cancelled.
    bool BuildCustomReport(TCustomReport& report, const TProject* project, TCustomReportMode mode) const;
    // A page report (lots of outgoing links, or fewer incoming links than limit) of every loaded
    // page as CSV, with the report's columns and in its order, under the tab caption. Returns the
    // rows written; with none no file is written.
    std::int64_t WritePageReportCSV(const std::filesystem::path& file, TCustomReportMode mode, int limit,
                                    const std::string& caption, const std::string& credit,
                                    const TExportProgress& progress) const;
    // A built custom report over the loaded pages as CSV.
    void WriteLoadedCustomReportCSV(const std::filesystem::path& file, const TCustomReport& report,
                                    const std::string& credit, const TExportProgress& progress) const;
    // The loaded pages' sitemap up to the writer's Prepare (the caller asks, then commits).
    TSitemapResult PrepareLoadedSitemap(TSitemapWriter& writer, bool checkRelCanonical,
                                        const TImageLinksLoader& loadImages) const;
    // The site structure of the loaded pages as the mind map's text or Markdown.
    void WriteLoadedMindMap(const std::filesystem::path& file, const std::string& domain,
                            const std::string& url, bool markdown) const;
    // Every loaded page as a MindManager workbook.
    void WriteLoadedMindManager(const std::filesystem::path& file) const;

private:
    // The shown report built again over the loaded data into report; false when none is shown or
    // the build was cancelled.
    bool BuildShown(TCustomReport& report) const;

    TProjectData* data_;
    std::shared_ptr<const TShownReportSpec> shown_;
    const TProject* project_;
    int shownCount_;
};

// The scraping tab's columns for an export: the tab's own, with one column per result of each
// rule of the active rule set (as many as the pages hold at most).
std::unique_ptr<TPageFieldList> ScrapingExportFields(const TPageFieldList& tabFields,
                                                     const TProjectData& data);
// The pages a page report (lots of outgoing links, lack of incoming links) shows, in its order.
void CollectPageReportPages(const TFilteredPageList& store, const TShownReportSpec& spec,
                            TSortedSimplePagesList& out);

}  // namespace kes
