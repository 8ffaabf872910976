#pragma once
// The item model of the pages grid lsPages: one row per page of the page store's view, one
// column per field of the tab's column list. The rows are the page store's own records
// (TPagesGridRows); cells are rendered on demand into one reused buffer.
#include <QAbstractTableModel>
#include <QIcon>
#include <functional>
#include <utility>

#include "model/page_view_rules.h"
#include "ui/control/loaded_data.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/control/tree_selection.h"
#include "ui/main/cell_copy.h"

namespace kes {

class TCustomReport;
class TFilteredPageList;
class TPageFieldList;
struct TSimpleRedirect;

class TPagesGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Over the loaded pages and chains.
    explicit TPagesGridModel(const TLoadedData& data, QObject* parent = nullptr);

    // The tab's columns (not owned; null: none). Takes the whole view again, unless keepRows:
    // then the rows stay as shown until a refilter brings the new ones (a tab switch).
    void SetFields(const TPageFieldList* fields, bool keepRows = false);
    const TPageFieldList* Fields() const { return fields_; }
    void SetPagesMode(TPagesMode mode);
    TPagesMode PagesMode() const { return mode_; }
    // The rows of the custom-report mode (not owned; null: none). Call Reload after a build.
    void SetReport(const TCustomReport* report) { report_ = report; }
    // Whether the rows are pages of the view (else chains, report rows, or none at all).
    bool PageRows() const;
    // The scraping mode shows rows only once scraping results exist.
    void SetScrapingResults(bool on);

    // Per update tick: takes in the pages workers added to the view since the last tick.
    void Refresh();
    // After a refilter or a removal: takes the whole view again.
    // whole: the view's pages as the refilter that just landed computed them (see FetchAll).
    void Reload(TLandedRows* whole = nullptr);
    // Shows no row at once: the pages behind the rows are about to be freed.
    void DropRows();

    // A header click: moves the sort mark and, when the column can be sorted, asks ResortView
    // to put the shown pages in that order on a worker (ViewReordered takes them in).
    void HeaderClick(int column);
    std::function<void(const TViewOrder&)> ResortView;
    // The view holds the same pages in another order: selection and focus follow their pages.
    void ViewReordered(TLandedRows* whole = nullptr);
    Qt::SortOrder SortMarkOrder() const {
        return sort_.Descending() ? Qt::DescendingOrder : Qt::AscendingOrder;
    }

    // The page of a row: the view's, or a canonical chain's first page; none for other rows.
    TURIItem* PageAt(int row) const;
    std::int32_t PageIDAt(int row) const;
    int RowOfPage(std::int32_t pageID) const { return PageRows() ? rows_.RowOfPage(pageID) : -1; }
    // The redirect hop of a row in the redirect-chain mode (null otherwise).
    const TSimpleRedirect* RedirectAt(int row) const;
    const TPageField* FieldAt(int column) const;
    // Cells inside it are drawn selected (not owned; null: none). The selection holds columns
    // by their shown position, which VisualColumn gives for a model column (none: the same).
    void SetCellSelection(const TTreeSelection* selection) { cellSelection_ = selection; }
    std::function<int(int)> VisualColumn;
    // The first and last row on screen (none: every row). A tick repaints only those: telling
    // the view that a million rows changed costs it seconds.
    std::function<std::pair<int, int>()> ShownRows;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // The sort mark moved (or was cleared: column -1).
    void SortMarkChanged(int column, Qt::SortOrder order);

private:
    void ApplyReorder();
    // Puts the sort mark on the column the view is sorted by (none when it has no such column).
    void MarkViewOrder();
    bool InCellSelection(const QModelIndex& index) const;
    QVariant Decoration(const TURIItem& page, const TPageField& field) const;
    QVariant ReportData(const QModelIndex& index, int role) const;
    QVariant RedirectData(const QModelIndex& index, int role) const;
    void TakeListCounts();
    void LoadIcons();

    const TPageFieldList* fields_ = nullptr;
    TPagesMode mode_ = pmDefault;
    mutable TPagesGridRows rows_;
    TGridSortState sort_;
    const TTreeSelection* cellSelection_ = nullptr;
    const TCustomReport* report_ = nullptr;
    int reportRows_ = 0;
    TChainGridRows chains_;
    bool scrapingResults_ = false;
    QIcon tick_, cross_, skipped_, browser_, similar_, pageAnswered_, pageOther_;
};

}  // namespace kes
