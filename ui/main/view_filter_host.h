#pragma once
// What the window's filter commands and page commands share: the two rule sets with their
// changes, the off-thread refilter of the page store's view, and reaching the pages grid
// (a TPagesGrid, or the plain table that stands in for it).
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "model/page_field.h"
#include "ui/control/page_view_control.h"

class QAbstractItemView;

namespace kes {

class IWindowHost;
class TPagesGrid;
class TTreeSelection;
class TURIItem;

class TViewFilterHost : public QObject {
    Q_OBJECT
public:
    explicit TViewFilterHost(IWindowHost& window);
    ~TViewFilterHost() override;

    TViewFilters& Filters() { return view_.Filters(); }
    // Hands the page rules to the store and refilters its view on a worker; the grid takes
    // the new view when it is in.
    void RefilterPages();
    // Only hands the rules to the store (pages still to come are filtered as they arrive).
    void ApplyRules();
    // The custom report's rules changed: its grid filters its rows again.
    void RefilterReport() { emit ReportRulesChanged(); }
    // A part put its pages in the grid and says so in its caption: the others' captions go.
    void CaptionShown(QObject* by) { emit ViewCaptioned(by); }
    // Changes what the view test reads (a tab's modes and columns, a statistics pick, recounted
    // pages) and refilters on a worker; then runs once the grid shows the result.
    void ChangeView(const std::function<void()>& change, std::function<void()> then = {});
    // The same for a change that needs a pass over the pages first (a recount of the
    // statistics): the pass runs on a worker, then the change and the refilter.
    void ChangeViewAfter(TPreparedViewChange prepare, std::function<void()> then = {});
    // A header click: the shown pages are put in order on a worker.
    void ResortView(const TViewOrder& order);
    bool Refiltering() const { return view_.Running(); }

    // The columns the quick filter and the builder work on: the grid's, else the store's, else
    // the texts a user would look for (URL, code, status, type, title, description, H1).
    const TPageFieldList* Columns();

    QAbstractItemView* Grid() const;
    TPagesGrid* PagesGrid() const;
    TURIItem* FocusedPage() const;
    // The grid's cell selection; null for the stand-in table.
    TTreeSelection* CellSelection() const;
    // The pages of the selected rows (cell selection, or selected rows of the stand-in).
    std::vector<TURIItem*> SelectedRowPages() const;
    // The page of every row shown.
    std::vector<TURIItem*> AllRowPages() const;
    // The grid takes the whole view again.
    void ReloadGrid();

signals:
    void ViewRefiltered();
    // The user's filters (quick filter, rules) went to the store in place of whatever the view
    // showed before, a statistics row's pages among them.
    void UserRulesApplied();
    void ReportRulesChanged();
    void ViewCaptioned(QObject* by);

private:
    TURIItem* PageOfRow(int row) const;

    IWindowHost& window_;
    // Before the view: the store's rules may name the default columns until the view goes.
    std::unique_ptr<TPageFieldList> defaultColumns_;
    TPageViewControl view_;
};

// The window's host, made on first use.
TViewFilterHost& ViewFilterHost(IWindowHost& window);

}  // namespace kes
