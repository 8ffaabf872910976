#pragma once
// What the exports of the main window read of a result tab without showing it: the tab's
// name and file name, its columns, and its rows computed the way the grid computes them (the
// page store's filter test for the tab's filter mode, the view's filter rules and sort order),
// so a workbook of many tabs never switches the visible tab. Also the rows of the two other
// grid modes: the redirect and canonical chains and the custom report.
//
// The page rows point into the page store: build and read them under the store's read lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/page_field.h"
#include "model/page_lists.h"
#include "model/page_store.h"
#include "reports/sheet_rows.h"
#include "ui/control/window_types.h"

namespace kes {

class TCanonicalChains;
class TCustomReport;
class TSimpleRedirectList;

// The result tabs in the order the window shows them (Analytics before Dashboard).
std::vector<int> ResultTabOrder();
// "nameAllLinks" translated, "MetaRobots" as it stands, ...; empty outside 0..23.
std::string ResultTabName(int tabID);
// "all_links", "response time", ...; empty outside 0..23.
std::string ResultTabFileName(int tabID);
// The tab's default columns.
std::vector<TFieldID> DefaultTabFieldIDs(int tabID);
TPageListFilterMode DefaultTabFilterMode(int tabID);

// The tab's column list: the settings' layout when the window has given one for the tab,
// otherwise the default columns. The list lives as long as the program.
const TPageFieldList* ExportTabFields(int tabID);

// The page set a tab shows: its column list's filter mode, with the tabs that narrow it
// (indexing and scraping: internal HTML, or all HTML in a links set; page speed).
TPageListFilterMode TabViewFilterMode(int tabID, const TPageFieldList& fields, bool linksSet);

// The rows of a page tab. The columns are the tab's list, except that the H1-H6 tab gets one
// text and length pair per heading occurrence up to the largest count of each level, and the
// indexing tab leaves its link-image column (the fourth) out.
class TTabSheetRows : public ISheetRows {
public:
    // Rows from the store for the tab; the store's sort order and filter rules apply.
    TTabSheetRows(const TFilteredPageList& store, int tabID, const TPageFieldList& fields, bool linksSet);
    // The current tab's own view, as the grid shows it.
    TTabSheetRows(const TSimplePagesList& view, int tabID, const TPageFieldList& fields);
    // The canonical-chain view: the first page of each chain, in the chains' order.
    TTabSheetRows(const TCanonicalChains& chains, int tabID, const TPageFieldList& fields);

    int ColumnCount() const override { return rows_->ColumnCount(); }
    bool ColumnExported(int column) const override;
    std::string ColumnCaption(int column) const override { return rows_->ColumnCaption(column); }
    TFieldID ColumnField(int column) const override { return rows_->ColumnField(column); }
    std::int64_t RowCount() const override { return rows_->RowCount(); }
    TRowInfo Row(std::int64_t row) const override { return rows_->Row(row); }
    void CellText(std::int64_t row, int column, std::string& out) const override {
        rows_->CellText(row, column, out);
    }
    const TPageFieldList& Fields() const { return *fieldsInUse_; }

private:
    void Init(const TSimplePagesList& view, const TPageFieldList& fields);

    int tabID_;
    TSortedSimplePagesList own_;
    std::unique_ptr<TPageFieldList> headings_;
    const TPageFieldList* fieldsInUse_ = nullptr;
    std::unique_ptr<TPageViewRows> rows_;
};

// The redirect-chain view: one row per hop of the chain list.
class TRedirectChainRows : public ISheetRows {
public:
    explicit TRedirectChainRows(const TSimpleRedirectList& list);
    int ColumnCount() const override { return fields_.Count(); }
    bool ColumnExported(int) const override { return true; }
    std::string ColumnCaption(int column) const override { return fields_.Item(column).Name(); }
    TFieldID ColumnField(int column) const override { return fields_.Item(column).FieldID(); }
    std::int64_t RowCount() const override;
    TRowInfo Row(std::int64_t row) const override;
    void CellText(std::int64_t row, int column, std::string& out) const override;

private:
    const TSimpleRedirectList& list_;
    TPageFieldList fields_;
};

// The custom report's view (in the report's order) with the mode's columns; the redirect
// report adds the target URL column.
class TCustomReportRows : public ISheetRows {
public:
    explicit TCustomReportRows(const TCustomReport& report);
    int ColumnCount() const override { return static_cast<int>(ids_.size()); }
    bool ColumnExported(int) const override { return true; }
    std::string ColumnCaption(int column) const override;
    TFieldID ColumnField(int column) const override;
    std::int64_t RowCount() const override;
    TRowInfo Row(std::int64_t row) const override;
    void CellText(std::int64_t row, int column, std::string& out) const override;

private:
    const TCustomReport& report_;
    std::vector<std::int32_t> ids_;
};

}  // namespace kes
