#include "ui/main/view_filter_host.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPointer>

#include "foundation/locked_object.h"
#include "model/field_ids.h"
#include "model/page_view_rules.h"
#include "reports/custom_report.h"
#include "ui/control/main_controller.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"

namespace kes {

TViewFilterHost::TViewFilterHost(IWindowHost& window)
    : QObject(&window.Window()),
      window_(window),
      view_(window.Controller().Loaded().Pages(), window.Controller().CustomReport().FilterRules(),
            [this](TViewRefilter::TChange change) {
                // The grid takes the pages as the worker listed them rather than reading the view.
                TLandedRows pages = view_.TakeLanded();
                if (change == TViewRefilter::TChange::Reordered) {
                    if (TPagesGrid* g = PagesGrid()) g->Model().ViewReordered(&pages);
                    window_.PagesChanged();
                } else {
                    if (TPagesGrid* g = PagesGrid()) g->Model().Reload(&pages);
                    window_.PagesChanged();
                }
                emit ViewRefiltered();
            }) {
    setObjectName("ViewFilterHost");
    // Sorts, tab switches and refilters all run through the one off-thread refilter.
    // The hooks may outlive the host while the window's children go: they check it is still there.
    QPointer<TViewFilterHost> self(this);
    if (TPagesGrid* g = PagesGrid())
        g->Model().ResortView = [self](const TViewOrder& o) {
            if (self) self->ResortView(o);
        };
    // The saved layout keeps the view's order and the builder's conditions with the columns.
    TTabLayoutSet& layouts = window_.ResultTabs().FieldLists();
    layouts.ReadViewState = [self] { return self ? self->view_.ViewState() : TTabLayoutSet::TViewState{}; };
    layouts.RestoreViewState = [self](const TFilterRules& rules, int rulesTab) {
        if (self) self->view_.RestoreViewState(rules, rulesTab);
    };
    window_.ResultTabs().ChangeView = [self](const std::function<void()>& change,
                                             std::function<void()> then) {
        if (self)
            self->ChangeView(change, std::move(then));
        else
            change();
    };
    // A tab's change puts the view in that tab's own order.
    window_.ResultTabs().WantOrder = [self](const TViewOrder& order) {
        if (self) self->view_.WantOrder(order);
    };
    // A refilter that has not landed yet lists pages a removal is about to free: it must not land.
    window_.AddPagesGoingHook([self](bool whole) {
        if (self && !whole) self->view_.Invalidate();
    });
}

// The store outlives the window; the view control gives it the rules without our default
// columns when it goes.
TViewFilterHost::~TViewFilterHost() = default;

void TViewFilterHost::ApplyRules() {
    view_.ApplyRules(Columns());
    emit UserRulesApplied();
}

void TViewFilterHost::ChangeView(const std::function<void()>& change, std::function<void()> then) {
    view_.ChangeView(change, std::move(then));
}

void TViewFilterHost::ChangeViewAfter(TPreparedViewChange prepare, std::function<void()> then) {
    QPointer<TViewFilterHost> self(this);
    view_.ChangeViewAfter(std::move(prepare), std::move(then), [self](const std::string& error) {
        if (self) self->window_.Controller().LogMessage(Lvl_Error, LangText("Settings").toStdString(), error);
    });
}

void TViewFilterHost::ResortView(const TViewOrder& order) {
    // Each tab keeps the order the user gave it.
    TResultTabsView& tabs = window_.ResultTabs();
    tabs.FieldLists().SetOrder(tabs.ActiveTab(), order);
    view_.Resort(order);
}

const TPageFieldList* TViewFilterHost::Columns() {
    if (TPagesGrid* g = PagesGrid(); g && g->Model().Fields()) return g->Model().Fields();
    if (const TPageFieldList* f = view_.StoreColumns()) return f;
    if (!defaultColumns_) {
        defaultColumns_ = std::make_unique<TPageFieldList>();
        defaultColumns_->Add({fidURL, fidCode, fidStatus, fidContentType, fidTitle, fidDescription, fidH1});
        defaultColumns_->Update();
    }
    return defaultColumns_.get();
}

void TViewFilterHost::RefilterPages() {
    view_.Refilter(Columns());
    emit UserRulesApplied();
}

QAbstractItemView* TViewFilterHost::Grid() const {
    return window_.Widgets().lsPages;
}

TPagesGrid* TViewFilterHost::PagesGrid() const {
    return window_.Widgets().lsPages;
}

TURIItem* TViewFilterHost::PageOfRow(int row) const {
    if (row < 0) return nullptr;
    if (TPagesGrid* g = PagesGrid()) return g->Model().PageAt(row);
    return LoadedPageAtRow(view_.Store(), row);
}

TURIItem* TViewFilterHost::FocusedPage() const {
    if (TPagesGrid* g = PagesGrid()) return g->FocusedPage();
    QAbstractItemView* v = Grid();
    return v && v->currentIndex().isValid() ? PageOfRow(v->currentIndex().row()) : nullptr;
}

TTreeSelection* TViewFilterHost::CellSelection() const {
    TPagesGrid* g = PagesGrid();
    return g ? &g->CellSelection() : nullptr;
}

std::vector<TURIItem*> TViewFilterHost::SelectedRowPages() const {
    std::vector<TURIItem*> pages;
    QAbstractItemView* v = Grid();
    if (!v || !v->model()) return pages;
    const int rows = v->model()->rowCount();
    if (TTreeSelection* s = CellSelection()) {
        if (!s->IsSelectionActive()) return pages;
        for (int row = 0; row < rows; ++row)
            if (s->IsRowInSelection(row)) pages.push_back(PageOfRow(row));
        return pages;
    }
    if (!v->selectionModel()) return pages;
    for (const QModelIndex& i : v->selectionModel()->selectedRows()) pages.push_back(PageOfRow(i.row()));
    return pages;
}

std::vector<TURIItem*> TViewFilterHost::AllRowPages() const {
    std::vector<TURIItem*> pages;
    QAbstractItemView* v = Grid();
    if (!v || !v->model()) return pages;
    const int rows = v->model()->rowCount();
    pages.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) pages.push_back(PageOfRow(row));
    return pages;
}

void TViewFilterHost::ReloadGrid() {
    if (TPagesGrid* g = PagesGrid()) g->Model().Reload();
    window_.PagesChanged();
}

TViewFilterHost& ViewFilterHost(IWindowHost& window) {
    TViewFilterHost*& host = window.Parts().ViewFilterHost;
    if (!host) host = new TViewFilterHost(window);
    return *host;
}

}  // namespace kes
