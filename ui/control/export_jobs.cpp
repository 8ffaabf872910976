#include "ui/control/export_jobs.h"

#include <functional>

#include "crawler/chains.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "foundation/text_helpers.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "reports/custom_report_csv.h"
#include "reports/export_progress.h"
#include "reports/stats_report.h"
#include "reports/xlsx_export.h"
#include "ui/control/dashboard_fill.h"
#include "ui/control/export_tab_rows.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/control/site_structure.h"

namespace kes {

TReportMeterData CollectReportMeterData(const TProject& project, TStats* stats, const std::string& today) {
    TReportMeterData d;
    d.Date = today;
    d.Domain = project.SiteKey();
    d.Found = project.Metrics.PagesTotalPushed.load();
    d.Analyzed = project.Metrics.PagesDone.load();
    d.Pages = project.PageCount();
    d.Links = project.Metrics.PagesCount.load();
    TStatsReport report;
    report.Project = &project;
    if (stats) {
        TSEOStatsTree tree([](const std::string& key) { return GetLangMsg(key); });
        tree.Refresh(*stats);
        for (int i = 0; i < tree.Count(); ++i) {
            const auto& row = tree.Row(i);
            TReportMeterData::TNode n;
            n.Caption = tree.Caption(i);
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
                default:
                    break;
            }
            d.Nodes.push_back(std::move(n));
        }
        // The score and the problem count as the dashboard and its PDF reckon them.
        FillStatsReport(report, tree, &project, stats->PageStatsTotal().Total());
    }
    d.MeterText = report.ScoreText();
    for (int k = 0; k < 3; ++k) d.AllErrors += report.ProblemsOfKind(k);
    return d;
}

void ExportProjectWorkbook(const std::filesystem::path& file, TFilteredPageList& store,
                           const std::vector<int>& tabIDs, bool linksSet, const TReportMeterData& meter,
                           const std::string& credit, TExportProgressState& progress,
                           const TCustomReport* customReport) {
    TReadLock lock(store);
    std::vector<TWorkbookTab> tabs;
    for (int id : tabIDs) {
        if (id == tabAnalytics) continue;
        const std::string name = ResultTabName(id);
        if (id == tabDashboard) {
            tabs.push_back(
                {name, [&, name](TXLSXExport& x) { WriteReportMeterSheet(x, name, meter, credit); }});
            continue;
        }
        const TPageFieldList* fields = ExportTabFields(id);
        if (!fields) continue;
        if (id == tabCustomFilters) {
            tabs.push_back({name, [&, name, fields](TXLSXExport& x) {
                                // The tab shows the custom report chosen in the right panel;
                                // without one (or for its two page views) only the header.
                                if (customReport && customReport->Mode != cstNone &&
                                    customReport->Mode != cstLotsOfOutLinks &&
                                    customReport->Mode != cstLackOfInLinks) {
                                    WritePagesSheet(x, name, TCustomReportRows(*customReport), credit,
                                                    progress.RowsProgress());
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

namespace {

void addNode(const TSiteStructure& s, int i, std::vector<TMindMapNode>& out) {
    const auto& node = s.Node(i);
    TMindMapNode n;
    n.Caption = node.Caption;
    // The page as the store holds it now: a removed page keeps its folder caption.
    if (const TURIItem* page = s.PageOf(i); page && page->IsHTML()) {
        std::string h1;
        if (GetPropertyAsString(*page, MakeFieldID(ftText, fnum::H1), 0, h1, false) == vlExists &&
            !h1.empty())
            n.Caption = h1;
    }
    for (int c : s.ChildrenOf(i)) addNode(s, c, n.Children);
    out.push_back(std::move(n));
}

}  // namespace

std::vector<TMindMapNode> MindMapTree(const TSiteStructure& structure) {
    std::vector<TMindMapNode> roots;
    // The tree's one top node is the root (the domain); the pages hang below it.
    for (int i = 0; i < structure.Count(); ++i)
        if (structure.Node(i).IsRoot && structure.Node(i).Parent < 0) addNode(structure, i, roots);
    return roots;
}

// ---- the loaded project's exports ----

std::string ReplaceFilesQuestion(const std::vector<std::filesystem::path>& files) {
    if (files.size() == 1) return FormatLangText(GetLangMsg("File exists"), {files[0].string()});
    std::string names;
    for (const auto& f : files) names = AddDelimited(names, ", ", f.filename().string());
    const std::filesystem::path folder = files.empty() ? std::filesystem::path() : files[0].parent_path();
    return FormatLangText(GetLangMsg("Files exist"), {folder.string(), names});
}

TStats* TLoadedExports::ShownSEOStats() const {
    UpdateMetaStats(*data_);
    return &data_->CurrentStats();
}

bool TLoadedExports::LoadedProjectHasPages() const {
    TReadLock r(data_->PageStore);
    return data_->PageStore.Count() > 0;
}

int TLoadedExports::ExportableRowCount(TPagesMode mode, bool customRows) const {
    if (mode == pmRedirChain) return data_->RedirectChainList.Count();
    if (mode == pmCanonicalChains) return data_->CanonicalChains.ChainsCount();
    if (customRows) return customReport_ ? customReport_->Count() : 0;
    TReadLock r(data_->PageStore);
    return data_->PageStore.View().Count();
}

void TLoadedExports::ExportLoadedProjectWorkbook(const std::filesystem::path& file,
                                                 const std::vector<int>& tabIDs, bool linksSet,
                                                 const TReportMeterData& meter, const std::string& credit,
                                                 TExportProgressState& progress) const {
    ExportProjectWorkbook(file, data_->PageStore, tabIDs, linksSet, meter, credit, progress, customReport_);
}

void TLoadedExports::WriteViewTabCSV(const std::filesystem::path& file, const std::string& caption,
                                     TPagesMode mode, int tab, const std::string& credit,
                                     const TExportProgress& progress) const {
    TFilteredPageList& store = data_->PageStore;
    TReadLock lock(store);
    const TPageFieldList* fields = store.PageFields ? store.PageFields : ExportTabFields(tab);
    if (mode == pmRedirChain)
        WriteTabCSV(file, caption, TRedirectChainRows(data_->RedirectChainList), credit, progress);
    else if (mode == pmCanonicalChains)
        WriteTabCSV(file, caption, TTabSheetRows(data_->CanonicalChains, tab, *fields), credit, progress);
    else if (mode == pmCustomReport && customReport_)
        WriteTabCSV(file, caption, TCustomReportRows(*customReport_), credit, progress);
    else
        WriteTabCSV(file, caption, TTabSheetRows(store.View(), tab, *fields), credit, progress);
}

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
    TExportProgressState state;
    WriteProjectWorkbook(file, std::span<const TWorkbookTab>(&sheet, 1), state);
}

void TLoadedExports::WriteLoadedRowsWorkbook(const std::filesystem::path& file, const std::string& sheetName,
                                             const ISheetRows& rows, const std::string& credit,
                                             const TExportProgress& progress) const {
    TReadLock lock(data_->PageStore);
    TWorkbookTab sheet{sheetName,
                       [&](TXLSXExport& x) { WritePagesSheet(x, sheetName, rows, credit, progress); }};
    TExportProgressState state;
    WriteProjectWorkbook(file, std::span<const TWorkbookTab>(&sheet, 1), state);
}

bool TLoadedExports::BuildCustomReport(TCustomReport& report, const TProject* project,
                                       TCustomReportMode mode) const {
    report.ReadFrom(data_);
    return BuildCustomReportForExport(report, project, mode);
}

void TLoadedExports::WriteLoadedCustomReportCSV(const std::filesystem::path& file,
                                                const TCustomReport& report, const std::string& credit,
                                                const TExportProgress& progress) const {
    TReadLock lock(data_->PageStore);
    WriteCustomReportCSV(file, report, credit, progress);
}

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
    TReadLock lock(store);
    TMindMap map;
    store.Items().ForEach([&](TURIItem* page) { map.AddPage(page); });
    map.ExportToMindManager(file);
}

}  // namespace kes
