/*
 * Gathers what the export commands need from a project and passes it to the workbook, CSV, sitemap
 * and mind-map writers. The free functions work on data handed in; TLoadedExports binds them to
 * the loaded project and the report shown in it. The workbook and CSV exports hold the page
 * store's read lock until the file is written, because their rows are read from the store's pages
 * during the writing. A custom report that has to be rebuilt is built before that lock is taken.
 * TWorkbookViews only borrows its pointers, so whoever fills it keeps the objects alive for the
 * whole export.
 */
#include "ui/control/export_jobs.h"

#include <algorithm>
#include <functional>
#include <span>

#include "crawler/chains.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "foundation/text_helpers.h"
#include "model/filter_rules.h"
#include "model/page_lists.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "reports/custom_report_csv.h"
#include "reports/custom_report_page_filter.h"
#include "reports/export_progress.h"
#include "reports/stats_report.h"
#include "reports/xlsx_export.h"
#include "ui/control/dashboard_fill.h"
#include "ui/control/export_tab_rows.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/control/site_structure.h"
#include "ui/control/tab_columns.h"

namespace kes {

// Builds the statistics tree once and uses it twice: row by row for the sheet's nodes, then
// through FillStatsReport for the score and the problem count. With null stats there are no nodes,
// and the score text is that of a report without rows.
TReportMeterData CollectReportMeterData(const TProject& project, TStats* stats, const std::string& today) {
    TReportMeterData d;
    d.Date = today;
    d.Domain = project.SiteKey();
    d.Found = project.Metrics.PagesTotalPushed.load();
    d.Analyzed = project.Metrics.PagesDone.load();
    d.Pages = project.PageCount();
    d.Links = project.Metrics.PagesCount.load();
    TStatsReport report;
    // This matters when stats is null. Otherwise FillStatsReport clears the report and sets the
    // project again.
    report.Project = &project;
    if (stats) {
        TSEOStatsTree tree([](const std::string& key) { return GetLangMsg(key); });
        tree.Refresh(*stats);
        for (int i = 0; i < tree.Count(); ++i) {
            const auto& row = tree.Row(i);
            TReportMeterData::TNode n;
            n.Caption = tree.Caption(i);
            // A row below another is passed on as a value even if the tree does not mark it as
            // one, so only a top-level row can end up false here. FillStatsReport is stricter and
            // skips such unmarked child rows.
            n.IsValue = row.IsValue || row.Parent >= 0;
            n.Value = row.Value;
            switch (tree.Bullet(i)) {
                case imError:
                    n.Severity = TReportMeterData::Critical;
                    break;
                case imWarning:
                    n.Severity = TReportMeterData::Urgent;
                    break;
                case imInfo:
                    n.Severity = TReportMeterData::Consider;
                    break;
                case imOk:
                    n.Severity = TReportMeterData::Completed;
                    break;
                // Without a bullet the node keeps the severity it was constructed with.
                default:
                    break;
            }
            d.Nodes.push_back(std::move(n));
        }
        // The score and the problem count as the dashboard and its PDF reckon them.
        FillStatsReport(report, tree, &project, stats->PageStatsTotal().Total());
    }
    d.MeterText = report.ScoreText();
    // Kinds 0 to 2 are errors, warnings and information; kind 3, the passed checks, is left out.
    // If the three calls give 2, 5 and 1, they add 8.
    for (int k = 0; k < 3; ++k) d.AllErrors += report.ProblemsOfKind(k);
    return d;
}

// Works in two passes: the loop turns each tab into a name and a lambda, then WriteProjectWorkbook
// runs the lambdas to fill the sheets. Tabs are therefore chosen up front, but their rows are read
// late.
void ExportProjectWorkbook(const std::filesystem::path& file, TFilteredPageList& store,
                           const std::vector<int>& tabIDs, bool linksSet, const TReportMeterData& meter,
                           const std::string& credit, TExportProgressState& progress,
                           const TWorkbookViews& views) {
    // Taken before the tabs are prepared and held until WriteProjectWorkbook returns, since the
    // lambdas read the store's pages inside that call.
    TReadLock lock(store);
    std::vector<TWorkbookTab> tabs;
    for (int id : tabIDs) {
        if (id == tabAnalytics) continue;
        const std::string name = ResultTabName(id);
        if (id == tabDashboard) {
            // name is captured by value because it ends with this pass of the loop, while the
            // lambda runs after the loop. meter and credit belong to the caller and outlive the
            // call, so references are enough. The lambdas below follow the same rule for id and
            // fields.
            tabs.push_back(
                {name, [&, name](TXLSXExport& x) { WriteReportMeterSheet(x, name, meter, credit); }});
            continue;
        }
        const TPageFieldList* fields = ExportTabFields(id);
        // A tab without an export column list gets no sheet, so the workbook can hold fewer sheets
        // than tabIDs has entries.
        if (!fields) continue;
        // Replaced before the lambda below copies the pointer; a later change would not reach the
        // sheet.
        if (id == tabScraping && views.scrapingFields) fields = views.scrapingFields;
        if (id == tabCustomFilters) {
            tabs.push_back({name, [&, name, fields](TXLSXExport& x) {
                                // The tab shows the custom report chosen in the right panel;
                                // without one only the header.
                                if (views.customReport) {
                                    WritePagesSheet(x, name, TCustomReportRows(*views.customReport), credit,
                                                    progress.RowsProgress());
                                } else if (views.customPages && views.customFields) {
                                    // A page report needs its pages and its columns together. With
                                    // only one of them set, the sheet falls through to the
                                    // header-only case.
                                    WritePagesSheet(x, name,
                                                    TTabSheetRows(*views.customPages, tabCustomFilters,
                                                                  *views.customFields),
                                                    credit, progress.RowsProgress());
                                } else {
                                    const TSimplePagesList none;
                                    WritePagesSheet(x, name, TTabSheetRows(none, tabCustomFilters, *fields),
                                                    credit, progress.RowsProgress());
                                }
                            }});
            continue;
        }
        tabs.push_back({name, [&, id, name, fields](TXLSXExport& x) {
                            // The tab's rows are taken only when its turn comes, so one tab's
                            // rows are held at a time.
                            TTabSheetRows rows(store, id, *fields, linksSet);
                            WritePagesSheet(x, name, rows, credit, progress.RowsProgress());
                        }});
    }
    WriteProjectWorkbook(file, tabs, progress);
}

// Works on a copy of the tab's columns, so the rule columns added for the export do not appear in
// the list passed in. The caller owns the result and must keep it until the sheet is written.
std::unique_ptr<TPageFieldList> ScrapingExportFields(const TPageFieldList& tabFields,
                                                     const TProjectData& data) {
    auto own = std::make_unique<TPageFieldList>(tabFields.TabIndex(), tabFields.FilterMode());
    for (int i = 0; i < tabFields.Count(); ++i) {
        const TPageField& f = tabFields.Item(i);
        // Add creates the column in the new list; the assignment then carries over the remaining
        // settings of the source column.
        TPageField* n = own->Add(f.FieldID(), f.FieldIndex());
        *n = f;
    }
    // The columns the tab gets when it is opened, whether or not it was.
    BuildScraperPageFields(*own,
                           AppConfig().UseScrapRules ? AppConfig().ScrapRulesSets.ActiveRuleSet() : nullptr,
                           data.ScrapingReport.MaxRuleResults());
    return own;
}

// Serves just the two page-report modes and returns with out untouched for the others. It takes no
// lock itself: its callers hold the store's read lock around the call.
void CollectPageReportPages(const TFilteredPageList& store, const TShownReportSpec& spec,
                            TSortedSimplePagesList& out) {
    const bool lots = spec.Mode == cstLotsOfOutLinks;
    if (!lots && spec.Mode != cstLackOfInLinks) return;
    // spec.Limit shapes only the incoming-links filter; the outgoing-links preset takes no limit
    // from the spec. The quick text applies to both.
    const TCustomPageFilter filter(lots ? LotsOfOutLinksPreset() : LackOfInLinksPreset(spec.Limit),
                                   spec.PageQuickText);
    // The pages by the count the report is about: the most outgoing links first, the fewest
    // incoming links first.
    const TSortColumn by{lots ? 0x20020u : 0x20038u, 0, 0};
    out.SetSortField(&by);
    out.SortInverted = lots;
    const std::vector<std::int32_t> ids = GetCustomReportFieldIDs(spec.Mode);
    // Match is given the report's own columns, not those the grid happens to show.
    TPageFieldList fields;
    fields.Add(std::span<const TFieldID>(ids.data(), ids.size()));
    fields.Update();
    // Walks the store's whole page list rather than its view, so a filter set in the grid does not
    // narrow the report.
    store.Items().ForEach([&](TURIItem* p) {
        if (filter.Match(*p, &fields)) out.Add(p);
    });
}

namespace {

// Appends node i with its whole subtree to out. The children are collected in n before it is
// moved, so they travel with it. The recursion goes as deep as the site structure does.
void addNode(const TSiteStructure& s, int i, std::vector<TMindMapNode>& out) {
    const auto& node = s.Node(i);
    TMindMapNode n;
    n.Caption = node.Caption;
    // The page as the store holds it now: a removed page keeps its folder caption.
    if (const TURIItem* page = s.PageOf(i); page && page->IsHTML()) {
        std::string h1;
        // An H1 that exists but is empty counts as missing, so the node keeps its folder caption.
        // A folder "blog" whose page has the H1 "Our news" is shown as "Our news".
        if (GetPropertyAsString(*page, MakeFieldID(ftText, fnum::H1), 0, h1, false) == vlExists &&
            !h1.empty())
            n.Caption = h1;
    }
    for (int c : s.ChildrenOf(i)) addNode(s, c, n.Children);
    out.push_back(std::move(n));
}

}  // namespace

// Reads pages through addNode, so the caller holds the store's read lock. A structure without a
// root gives an empty list.
std::vector<TMindMapNode> MindMapTree(const TSiteStructure& structure) {
    std::vector<TMindMapNode> roots;
    // The tree's one top node is the root (the domain); the pages hang below it.
    for (int i = 0; i < structure.Count(); ++i)
        if (structure.Node(i).IsRoot && structure.Node(i).Parent < 0) addNode(structure, i, roots);
    return roots;
}

// ---- the loaded project's exports ----

std::string ReplaceFilesQuestion(const std::vector<std::filesystem::path>& files) {
    // A single file is shown with its full path. For out/a.csv and out/b.csv the other message
    // gets the folder "out" and the names "a.csv, b.csv".
    if (files.size() == 1) return FormatLangText(GetLangMsg("File exists"), {files[0].string()});
    std::string names;
    for (const auto& f : files) names = AddDelimited(names, ", ", f.filename().string());
    // Only the first file is asked for its folder, which relies on all of them sharing it. An
    // empty list has no first file, hence the separate case.
    const std::filesystem::path folder = files.empty() ? std::filesystem::path() : files[0].parent_path();
    return FormatLangText(GetLangMsg("Files exist"), {folder.string(), names});
}

// The update comes first, so callers do not see old duplicate counts. The pointer refers to the
// project's own statistics and is not the caller's to delete.
TStats* TLoadedExports::ShownSEOStats() const {
    UpdateMetaStats(*data_);
    return &data_->CurrentStats();
}

// Asks the store rather than its view, so a filter that hides every page does not turn the answer
// to false.
bool TLoadedExports::LoadedProjectHasPages() const {
    TReadLock r(data_->PageStore);
    return data_->PageStore.Count() > 0;
}

int TLoadedExports::ExportableRowCount(TPagesMode mode, bool customRows) const {
    if (mode == pmRedirChain) return data_->RedirectChainList.Count();
    if (mode == pmCanonicalChains) return data_->CanonicalChains.ChainsCount();
    if (customRows) {
        // Zero is a real count here; a negative one, the constructor's default, means that the
        // count is not known.
        if (shownCount_ >= 0) return shownCount_;
        // Being built again: the export builds the rows itself.
        return shown_->Mode != cstNone ? 1 : 0;
    }
    TReadLock r(data_->PageStore);
    return data_->PageStore.View().Count();
}

// Prepares the extra views only for the tabs asked for, then leaves locking and writing to
// ExportProjectWorkbook. The report, page list and column lists are locals of this method because
// views merely points to them during that call.
void TLoadedExports::ExportLoadedProjectWorkbook(const std::filesystem::path& file,
                                                 const std::vector<int>& tabIDs, bool linksSet,
                                                 const TReportMeterData& meter, const std::string& credit,
                                                 TExportProgressState& progress) const {
    TWorkbookViews views;
    const bool custom = std::find(tabIDs.begin(), tabIDs.end(), tabCustomFilters) != tabIDs.end();
    // The shown report built again from the pages as they are, before the store's lock is taken.
    TCustomReport report;
    // BuildShown refuses the two page-report modes handled below, so customReport and customPages
    // are never both set.
    if (custom && BuildShown(report)) views.customReport = &report;
    TSortedSimplePagesList pages;
    std::unique_ptr<TPageFieldList> pageFields;
    if (custom && (shown_->Mode == cstLotsOfOutLinks || shown_->Mode == cstLackOfInLinks)) {
        {
            TReadLock lock(data_->PageStore);
            CollectPageReportPages(data_->PageStore, *shown_, pages);
        }
        const std::vector<std::int32_t> ids = GetCustomReportFieldIDs(shown_->Mode);
        pageFields = std::make_unique<TPageFieldList>(static_cast<std::uint8_t>(tabCustomFilters));
        pageFields->Add(std::span<const TFieldID>(ids.data(), ids.size()));
        pageFields->Update();
        views.customPages = &pages;
        views.customFields = pageFields.get();
    }
    std::unique_ptr<TPageFieldList> scraping;
    // If the tab has no column list, scrapingFields stays null and ExportProjectWorkbook leaves
    // the sheet out for the same reason.
    if (std::find(tabIDs.begin(), tabIDs.end(), tabScraping) != tabIDs.end())
        if (const TPageFieldList* tab = ExportTabFields(tabScraping)) {
            scraping = ScrapingExportFields(*tab, *data_);
            views.scrapingFields = scraping.get();
        }
    ExportProjectWorkbook(file, data_->PageStore, tabIDs, linksSet, meter, credit, progress, views);
}

// The two page-report modes give false because CollectPageReportPages supplies their rows instead.
// After false the report must not be written, as a cancelled build can leave it incomplete.
bool TLoadedExports::BuildShown(TCustomReport& report) const {
    if (shown_->Mode == cstNone || shown_->Mode == cstLotsOfOutLinks || shown_->Mode == cstLackOfInLinks)
        return false;
    report.ReadFrom(data_);
    TCustomReportView view(report);
    return BuildShownReport(report, *shown_, project_, view) && !report.Cancelled();
}

// Chooses the row source by mode. When BuildShown returns false, as it does for the page-report
// modes, the last branch writes the pages of the view.
void TLoadedExports::WriteViewTabCSV(const std::filesystem::path& file, const std::string& caption,
                                     TPagesMode mode, int tab, const std::string& credit,
                                     const TExportProgress& progress) const {
    TFilteredPageList& store = data_->PageStore;
    TCustomReport report;
    // Built before the lock below is taken, and only in custom-report mode, as the && skips the
    // build otherwise.
    const bool custom = mode == pmCustomReport && BuildShown(report);
    TReadLock lock(store);
    // Used for canonical chains and pages; the redirect chains and the custom report are written
    // without this list.
    const TPageFieldList* fields = store.PageFields ? store.PageFields : ExportTabFields(tab);
    if (mode == pmRedirChain)
        WriteTabCSV(file, caption, TRedirectChainRows(data_->RedirectChainList), credit, progress);
    else if (mode == pmCanonicalChains)
        WriteTabCSV(file, caption, TTabSheetRows(data_->CanonicalChains, tab, *fields), credit, progress);
    else if (custom)
        WriteTabCSV(file, caption, TCustomReportRows(report), credit, progress);
    else
        WriteTabCSV(file, caption, TTabSheetRows(store.View(), tab, *fields), credit, progress);
}

// Writes through the same path as the project workbook, with a span of one sheet. The lambda may
// capture everything by reference because it runs before this method returns.
void TLoadedExports::WriteViewTabWorkbook(const std::filesystem::path& file, int tab,
                                          const std::string& tabName, const std::string& credit,
                                          const TReportMeterData& meter,
                                          const TExportProgress& progress) const {
    TFilteredPageList& store = data_->PageStore;
    TReadLock lock(store);
    const TPageFieldList* fields = store.PageFields ? store.PageFields : ExportTabFields(tab);
    TWorkbookTab sheet{tabName, [&](TXLSXExport& x) {
                           if (tab == tabDashboard)
                               WriteReportMeterSheet(x, tabName, meter, credit);
                           else
                               WritePagesSheet(x, tabName, TTabSheetRows(store.View(), tab, *fields), credit,
                                               progress);
                       }};
    // WriteProjectWorkbook requires a state, but this one is local and the caller cannot watch it.
    // The caller follows the rows through progress, which the dashboard sheet does not use.
    TExportProgressState state;
    WriteProjectWorkbook(file, std::span<const TWorkbookTab>(&sheet, 1), state);
}

void TLoadedExports::WriteLoadedRowsWorkbook(const std::filesystem::path& file, const std::string& sheetName,
                                             const ISheetRows& rows, const std::string& credit,
                                             const TExportProgress& progress) const {
    // The caller made rows earlier, but the lambda reads them inside WriteProjectWorkbook, so the
    // lock has to come before that call.
    TReadLock lock(data_->PageStore);
    TWorkbookTab sheet{sheetName,
                       [&](TXLSXExport& x) { WritePagesSheet(x, sheetName, rows, credit, progress); }};
    TExportProgressState state;
    WriteProjectWorkbook(file, std::span<const TWorkbookTab>(&sheet, 1), state);
}

// ReadFrom ties the report to the loaded data before the build uses it. The project is the one
// passed in, not project_.
bool TLoadedExports::BuildCustomReport(TCustomReport& report, const TProject* project,
                                       TCustomReportMode mode) const {
    report.ReadFrom(data_);
    return BuildCustomReportForExport(report, project, mode);
}

// Collects, counts and writes under one read lock, so the returned number fits the pages handed to
// the writer.
std::int64_t TLoadedExports::WritePageReportCSV(const std::filesystem::path& file, TCustomReportMode mode,
                                                int limit, const std::string& caption,
                                                const std::string& credit,
                                                const TExportProgress& progress) const {
    // Starts from a fresh spec instead of shown_, so the quick text of the shown report does not
    // narrow this one.
    TShownReportSpec spec;
    spec.Mode = mode;
    spec.Limit = limit;
    TSortedSimplePagesList pages;
    TReadLock lock(data_->PageStore);
    CollectPageReportPages(data_->PageStore, spec, pages);
    // A mode other than the two page reports also ends here, because CollectPageReportPages leaves
    // the list empty for it.
    if (pages.Count() == 0) return 0;
    const std::vector<std::int32_t> ids = GetCustomReportFieldIDs(mode);
    TPageFieldList fields(static_cast<std::uint8_t>(tabCustomFilters));
    fields.Add(std::span<const TFieldID>(ids.data(), ids.size()));
    fields.Update();
    WriteTabCSV(file, caption, TTabSheetRows(pages, tabCustomFilters, fields), credit, progress);
    return pages.Count();
}

void TLoadedExports::WriteLoadedCustomReportCSV(const std::filesystem::path& file,
                                                const TCustomReport& report, const std::string& credit,
                                                const TExportProgress& progress) const {
    // WriteCustomReportCSV is not given the store, so the lock over the pages behind the report
    // has to be taken here.
    TReadLock lock(data_->PageStore);
    WriteCustomReportCSV(file, report, credit, progress);
}

// Hands the store over without locking it first. The prepared writer stays with the caller, who
// decides whether to commit.
TSitemapResult TLoadedExports::PrepareLoadedSitemap(TSitemapWriter& writer, bool checkRelCanonical,
                                                    const TImageLinksLoader& loadImages) const {
    return PrepareSitemap(data_->PageStore, writer, checkRelCanonical, loadImages);
}

void TLoadedExports::WriteLoadedMindMap(const std::filesystem::path& file, const std::string& domain,
                                        const std::string& url, bool markdown) const {
    TSiteStructure structure;
    structure.Build(data_->PageStore, domain, url);
    std::vector<TMindMapNode> roots;
    {
        // MindMapTree looks up pages to read their H1, which needs the lock. The roots hold
        // captions of their own, so the file is written after the lock is released and a slow disk
        // does not keep the store locked.
        TReadLock lock(data_->PageStore);
        roots = MindMapTree(structure);
    }
    if (markdown)
        WriteMindMapMarkdown(file, roots);
    else
        WriteMindMapText(file, roots);
}

void TLoadedExports::WriteLoadedMindManager(const std::filesystem::path& file) const {
    TFilteredPageList& store = data_->PageStore;
    // Held through ExportToMindManager, unlike in the text export, because the map is filled with
    // page pointers rather than finished captions.
    TReadLock lock(store);
    TMindMap map;
    // Goes through the whole store, so pages hidden by the current view are exported too.
    store.Items().ForEach([&](TURIItem* page) { map.AddPage(page); });
    map.ExportToMindManager(file);
}

}  // namespace kes
