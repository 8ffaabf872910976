#include "ui/main/custom_reports.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/config.h"
#include "foundation/number_format.h"
#include "foundation/url_functions.h"
#include "model/page_field.h"
#include "reports/custom_report.h"
#include "reports/custom_report_page_filter.h"
#include "reports/export_names.h"
#include "reports/tab_exports.h"
#include "ui/control/column_fit.h"
#include "ui/control/custom_report_build.h"
#include "ui/control/custom_report_cells.h"
#include "ui/control/custom_report_menu.h"
#include "ui/control/custom_report_tree.h"
#include "ui/control/custom_report_view.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/control/tab_columns.h"
#include "ui/dialogs/address_elide.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/main/cell_copy.h"
#include "ui/main/custom_report_model.h"
#include "ui/main/grid_link.h"
#include "ui/main/log_panel.h"
#include "ui/main/menu_keys.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/page_details_places.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/text_fit_table_view.h"
#include "ui/main/tree_choice.h"
#include "ui/main/view_filter_host.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

std::string Translate(const std::string& key) {
    return LangText(key).toStdString();
}

constexpr int kRowNumberWidth = 60;
// A text column keeps this much while the others can make room.
constexpr int kLeastTextColumnWidth = 120;

// Fits the report's columns to their texts and to the grid (FitReportColumnWidths): every
// caption whole, the marked one with its mark, the texts as whole as the grid allows, the
// addresses before the other texts (an anchor gives room to the pages it sits on); the last
// column (a count, mostly) keeps its caption and values whole while the texts before it give it
// room; room left over goes to the last column when it holds a text. Reads only the grid and its
// model; waits for the grid to show (hidden, the header lays nothing out).
void FitReportColumns(QTableView& grid) {
    const auto* m = static_cast<const TCustomReportModel*>(grid.model());
    const int n = m ? m->columnCount() : 0;
    if (n == 0 || !grid.isVisible()) return;
    QHeaderView* h = grid.horizontalHeader();
    // The room the rows will have once laid out: rows that overflow the grid take the vertical
    // scroll bar's width from it, though the bar may not show yet after a reload.
    const QSize room = grid.maximumViewportSize();
    int available = room.width();
    if (grid.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
        grid.verticalHeader()->length() > room.height())
        available -= grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid.verticalScrollBar());
    std::vector<TReportFitColumn> columns(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        TReportFitColumn& c = columns[static_cast<std::size_t>(i)];
        c.content = static_cast<const QAbstractItemView&>(grid).sizeHintForColumn(i);
        c.caption = h->sectionSizeHint(i);
        c.text = i > 0 && !IsNumberReportField(m->Sheet()->ColumnField(i));
        c.address = c.text && IsAddressReportField(m->Sheet()->ColumnField(i));
    }
    const std::vector<int> fitted =
        FitReportColumnWidths(columns, available, kRowNumberWidth, kLeastTextColumnWidth);
    for (int i = 0; i < n; ++i)
        if (fitted[static_cast<std::size_t>(i)] != h->sectionSize(i))
            h->resizeSection(i, fitted[static_cast<std::size_t>(i)]);
}

// Fits the report's columns again whenever the grid's header shows or changes its width (the
// window resized, a scroll bar came or went). A child of the grid that watches the grid's own
// header: it goes with the grid, and a fit it posted goes with it, so no fit ever reads a grid
// or model on their way out, nor runs from inside their teardown.
class TReportColumnsFit : public QObject {
public:
    explicit TReportColumnsFit(QTableView* grid) : QObject(grid), grid_(*grid) {
        grid->horizontalHeader()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && !posted_) {
            posted_ = true;
            QTimer::singleShot(0, this, [this] {
                posted_ = false;
                FitReportColumns(grid_);
            });
        }
        return false;
    }

private:
    QTableView& grid_;
    bool posted_ = false;
};

class TCustomReports : public QObject {
public:
    TCustomReports(IWindowHost& w, QTabWidget* overview);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &w_.Window() && event->type() == QEvent::LanguageChange) Retranslate();
        return QObject::eventFilter(watched, event);
    }

private:
    void BuildReportTab();
    // A page of the results shows: the report's own takes the filter panel and the details.
    void ResultPageShown(QTabWidget* tabs);
    // The filter panel sits above the rows shown: the pages grid's or the report's.
    void FollowFilterPanel(QTabWidget* tabs);
    // The details below the report show what its focused cell stands for: the row's domain or
    // anchor, or the page whose address the cell shows; nothing for any other cell.
    void ShowCellDetails();
    // A double-click opens the address the cell shows in the browser.
    void OpenCell(const QModelIndex& cell);
    void RowChosen(int row);
    void RowDoubleClicked(int row);
    // A page report on the report's tab: the pages grid in the report's columns, narrowed to
    // the report's pages and put in the report's order.
    void ShowPageReport(TCustomReportMode mode, int limit = kLackOfInLinksLimit);
    // Narrows the pages to the page report (and the quick filter's text); firstOrder: in the
    // report's own order, else in the order the user gave the tab since.
    void ApplyPageReport(TCustomReportMode mode, int limit, bool firstOrder);
    void ShowPageReportCaption(TCustomReportMode mode, int limit);
    // The report's tab shown again, or the quick filter changed: the pages grid took the user's
    // filters, and the page report narrows them again.
    void NarrowToPageReportAgain();
    // The report's tab shows the report's own grid, or the pages grid for a page report.
    void FollowReportPage();
    bool ReportTabActive() const { return w_.ResultTabs().ActiveTab() == tabCustomFilters; }
    void CreateCustomReport(TCustomReportMode mode);
    // The report's build tells what happened to its rows.
    void ReportEvent(TCustomReportBuild::TEvent e);
    void BuildFinished();
    void CloseProgress();
    void ShowReport(bool makeCurrent = true);
    void ExportCSV();
    void HeaderClicked(int column);
    // PopupMenuCustom on the cell under the mouse.
    void ShowPopup(const QPoint& at);
    // The header marks the column the rows are sorted by (none while a build runs).
    void ShowSortMark();
    void FilterChanged();
    std::string QuickText() const;
    // The report was emptied: the tab asks for one to be chosen.
    void DropReport();
    // Rows of a built report on show, for the window's states.
    std::int64_t ShownRows() const;
    TCustomReport& Report() const { return w_.Controller().CustomReport(); }
    TCustomReportBuild& Build() const { return w_.Controller().CustomReportBuild(); }
    void Retranslate();
    // Shows a result tab for the chosen report; any other change of tab leaves no row marked.
    void ShowReportTab(int tab);
    void Unmark();
    void MarkShownReport();

    IWindowHost& w_;
    TCustomReportTree tree_{Translate};
    TStatsTreeView* view_ = nullptr;
    QWidget* reportTab_ = nullptr;
    QWidget* rows_ = nullptr;  // the caption and the grid
    QLabel* caption_ = nullptr;
    // Beside the filter buttons: which page report the grid shows (the relinking chart's bar).
    QLabel* pageReport_ = nullptr;
    QToolButton* csv_ = nullptr;
    QTableView* grid_ = nullptr;
    TCustomReportModel* model_ = nullptr;
    QProgressDialog* progress_ = nullptr;
    QTimer* poll_ = nullptr;
    bool choosing_ = false;  // a report is switching the result tab
    bool detailsPlaced_ = false;
};

TCustomReports::TCustomReports(IWindowHost& w, QTabWidget* overview) : QObject(overview), w_(w) {
    // The relinking chart asks for the pages lacking incoming links below the limit it was
    // clicked on (the action's data).
    QAction* lack = w.AddAction("ActionLackOfInLinksReport", QString());
    connect(lack, &QAction::triggered, this, [this, lack] {
        const QVariant limit = lack->data();
        ShowPageReport(cstLackOfInLinks, limit.isValid() ? limit.toInt() : kLackOfInLinksLimit);
    });
    view_ = new TStatsTreeView(tree_, "lsCustom", overview);
    view_->setProperty("sheet", "tsCustom");
    view_->setHeaderHidden(true);
    view_->setColumnHidden(1, true);
    view_->setIndentation(12);
    // The list is named as the results tab that shows its reports.
    overview->addTab(view_, ToQt(TTabInfo::GetTabName(tabCustomFilters)));
    ConnectRowChoice(view_, this,
                     [this](const QModelIndex& index) { RowChosen(view_->Model().RowOf(index)); });
    connect(view_, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { RowDoubleClicked(view_->Model().RowOf(index)); });
    BuildReportTab();
    if (QWidget* filterBar = w.Widgets().pnlFilter; filterBar && filterBar->layout()) {
        pageReport_ = new QLabel(filterBar);
        pageReport_->setObjectName("lblPageReport");
        QFont bold = pageReport_->font();
        bold.setBold(true);
        pageReport_->setFont(bold);
        pageReport_->hide();
        filterBar->layout()->addWidget(pageReport_);
        // Another tab or the user's own rules: the grid no longer shows the report.
        connect(&w.ResultTabs(), &TResultTabsView::ActiveTabChanged, pageReport_, &QLabel::hide);
        connect(&ViewFilterHost(w), &TViewFilterHost::UserRulesApplied, pageReport_, &QLabel::hide);
        // A statistics row's pages in the grid: the report's caption no longer speaks for it.
        connect(&ViewFilterHost(w), &TViewFilterHost::ViewCaptioned, pageReport_, [this](QObject* by) {
            if (by != this) pageReport_->hide();
        });
    }
    poll_ = new QTimer(this);
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (progress_ && Build().Running()) progress_->setValue(std::clamp(Build().Progress(), 0, 99));
    });
    // The report's rows point at the project's page records: its build tells before they change.
    Build().AddListener([this](TCustomReportBuild::TEvent e) { ReportEvent(e); });
    // The quick filter and the builder's rules narrow the report's rows too.
    connect(&ViewFilterHost(w), &TViewFilterHost::ReportRulesChanged, this, [this] { FilterChanged(); });
    // A marked report stands for what the results show: another tab leaves it unmarked, and
    // its own tab, shown again, marks it again.
    connect(&w.ResultTabs(), &TResultTabsView::ActiveTabChanged, this, [this] {
        Unmark();
        MarkShownReport();
        NarrowToPageReportAgain();
    });
    // The CSV export writes the rows shown: there are none before a report is built and shown.
    w.AddStateFacts([this](TMainWindowState& s) { s.customReportRows = ShownRows(); });
    w.WatchWindow(this);
}

std::int64_t TCustomReports::ShownRows() const {
    if (!Build().Current() || !model_->Sheet() || Report().Mode == cstNone) return 0;
    return model_->rowCount();
}

void TCustomReports::ShowReportTab(int tab) {
    choosing_ = true;
    ShowResultTab(w_, tab);
    choosing_ = false;
}

void TCustomReports::Unmark() {
    if (choosing_) return;
    view_->selectionModel()->clearCurrentIndex();
    view_->clearSelection();
}

void TCustomReports::MarkShownReport() {
    if (choosing_ || !reportTab_ || !ReportTabActive()) return;
    const QModelIndex index = view_->Model().IndexOf(tree_.RowOfMode(Build().ShownMode()));
    // Made current without choosing it: the report shown stays as it is.
    if (index.isValid())
        view_->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TCustomReports::Retranslate() {
    view_->Model().Retranslate();
    if (auto* overview = qobject_cast<QTabWidget*>(parent()))
        overview->setTabText(overview->indexOf(view_), ToQt(TTabInfo::GetTabName(tabCustomFilters)));
    if (QTabWidget* tabs = w_.Widgets().pcResults; reportTab_)
        tabs->setTabText(tabs->indexOf(reportTab_), ToQt(TTabInfo::GetTabName(tabCustomFilters)));
    if (csv_) csv_->setText(LangText("Export to CSV"));
    // The page report's caption speaks the new language too.
    if (pageReport_ && pageReport_->isVisible() && ReportRowsArePages(Report().Mode))
        ShowPageReportCaption(Report().Mode, Build().PageReportLimit());
    if (model_->rowCount() > 0 || tree_.RowOfMode(Build().ShownMode()) < 0) ShowReport(false);
}

void TCustomReports::ReportEvent(TCustomReportBuild::TEvent e) {
    FollowReportPage();
    switch (e) {
        case TCustomReportBuild::TEvent::Started:
            // The worker fills the rows: none is read until it is done. The report shown before
            // another project came is built with its progress too when its tab is in front.
            model_->Clear();
            if (Build().UserBuild() || (Build().Reopening() && ReportTabActive())) {
                progress_ = new QProgressDialog(LangText("Building the report..."), LangText("Cancel"), 0,
                                                100, &w_.Window());
                progress_->setObjectName("CustomReportProgress");
                progress_->setWindowModality(Qt::WindowModal);
                progress_->setMinimumDuration(0);
                progress_->setAutoClose(false);
                progress_->setAutoReset(false);
                progress_->setValue(0);
                connect(progress_, &QProgressDialog::canceled, this, [this] { Build().Cancel(); });
            }
            ShowReport(false);
            poll_->start();
            break;
        case TCustomReportBuild::TEvent::Built:
            BuildFinished();
            break;
        case TCustomReportBuild::TEvent::Changed:
            CloseProgress();
            if (Report().Mode == cstNone)
                DropReport();
            else if (ReportRowsArePages(Report().Mode))
                model_->Clear();
            else
                ShowReport(false);
            break;
        case TCustomReportBuild::TEvent::PageReportReopened:
            // Shown on its tab, the pages are narrowed at once; else when the tab is shown.
            if (ReportTabActive()) {
                ShowPageReport(Report().Mode, Build().PageReportLimit());
                MarkShownReport();
            }
            break;
    }
}

void TCustomReports::FollowReportPage() {
    if (!reportTab_) return;
    // The result tabs show a tab's own page when it has one; without, the pages grid.
    if (ReportRowsArePages(Build().ShownMode())) {
        reportTab_->setProperty("TabID", QVariant());
        return;
    }
    reportTab_->setProperty("TabID", static_cast<int>(tabCustomFilters));
    // The filter panel goes with the tab to the report's own grid: a page report's caption no
    // longer speaks for what it shows.
    if (pageReport_) pageReport_->hide();
}

void TCustomReports::CloseProgress() {
    poll_->stop();
    if (progress_) {
        progress_->deleteLater();
        progress_ = nullptr;
    }
}

void TCustomReports::DropReport() {
    model_->Reload();
    ShowSortMark();
    // The tree no longer marks a report the tab does not show.
    if (view_->selectionModel()) view_->selectionModel()->clearSelection();
    view_->setCurrentIndex(QModelIndex());
    caption_->setText(LangText("nameCustomReportHint"));
    w_.StateChanged();
}

void TCustomReports::BuildReportTab() {
    QTabWidget* tabs = w_.Widgets().pcResults;
    reportTab_ = new QWidget(tabs);
    reportTab_->setObjectName("tsCustomReport");
    reportTab_->setProperty("TabID", static_cast<int>(tabCustomFilters));
    auto* l = new QVBoxLayout(reportTab_);
    l->setContentsMargins(2, 2, 2, 2);
    // The report's caption and rows, below the filter panel and above the page details: the
    // details then sit where they sit on the pages tab, at the same height.
    rows_ = new QWidget(reportTab_);
    rows_->setObjectName("pnlCustomReportRows");
    auto* rl = new QVBoxLayout(rows_);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout();
    caption_ = new QLabel(rows_);
    caption_->setObjectName("lblCustomReport");
    QFont f = caption_->font();
    f.setBold(true);
    caption_->setFont(f);
    // Until a report is chosen the page says where to choose one.
    caption_->setText(LangText("nameCustomReportHint"));
    // A long caption wraps rather than widen the results past a small screen, and its row is as
    // high as its lines (a policy set after the wrap would drop the height for the width).
    QSizePolicy wraps(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    caption_->setSizePolicy(wraps);
    caption_->setWordWrap(true);
    bar->addWidget(caption_, 1);
    auto* csv = csv_ = new QToolButton(rows_);
    csv->setObjectName("btnCustomReportCSV");
    csv->setText(LangText("Export to CSV"));
    csv->setIcon(QIcon::fromTheme("document-save"));
    csv->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(csv, &QToolButton::clicked, this, [this] { ExportCSV(); });
    bar->addWidget(csv);
    rl->addLayout(bar);
    grid_ = new TTextFitTableView(rows_);
    grid_->setObjectName("lsCustomReport");
    w_.Parts().lsCustomReport = grid_;
    model_ = new TCustomReportModel(grid_, Report());
    grid_->setModel(model_);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(22);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setAlternatingRowColors(true);
    grid_->setWordWrap(false);
    ElideAddressesInTheMiddle(grid_);
    grid_->horizontalHeader()->setSectionsClickable(true);
    // The fit gives the last column the rest of the grid (FitReportColumns).
    grid_->horizontalHeader()->setStretchLastSection(false);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { HeaderClicked(c); });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowPopup(at); });
    new TReportColumnsFit(grid_);
    // The focused cell drives the details below the grid, from a click or a key; a click on the
    // cell shown reads again the lists that could not be read. Rows built or narrowed anew
    // leave no cell focused.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ShowCellDetails(); });
    connect(grid_, &QAbstractItemView::clicked, this, [this] { ShowCellDetails(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { ShowCellDetails(); });
    connect(grid_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& cell) { OpenCell(cell); });
    rl->addWidget(grid_);
    l->addWidget(rows_);
    tabs->addTab(reportTab_, ToQt(TTabInfo::GetTabName(tabCustomFilters)));
    connect(tabs, &QTabWidget::currentChanged, this, [this, tabs] { ResultPageShown(tabs); });
}

void TCustomReports::ResultPageShown(QTabWidget* tabs) {
    // The details part installs after this one: its frame is placed when the report first shows.
    if (!detailsPlaced_ && tabs->currentWidget() == reportTab_ && w_.Parts().PageDetails) {
        detailsPlaced_ = true;
        PlacePageDetailsBelow(w_, rows_, [this](TFramePageInfo&) { ShowCellDetails(); });
    }
    FollowFilterPanel(tabs);
}

void TCustomReports::ShowCellDetails() {
    TFramePageInfo* frame = PageDetailsBelow(w_, rows_);
    if (!frame) return;
    const QModelIndex cell = grid_->currentIndex();
    const TCustomReportSheet* sheet = model_->Sheet();
    TReportDetails d;
    if (cell.isValid() && sheet && Build().Current() && !Build().Running())
        d = CustomReportCellDetails(Report(), cell.row(), sheet->ColumnField(cell.column()),
                                    w_.Controller().Loaded().Pages());
    switch (d.Kind) {
        case TReportDetailsKind::Page:
            frame->ShowPage(d.PageID);
            break;
        case TReportDetailsKind::Anchor:
            frame->ShowAnchor(d.Text);
            break;
        case TReportDetailsKind::ExtDomain:
            frame->ShowExternalDomain(d.Text);
            break;
        case TReportDetailsKind::None:
            frame->ShowPage(-1);
            break;
    }
}

void TCustomReports::OpenCell(const QModelIndex& cell) {
    const TCustomReportSheet* sheet = model_->Sheet();
    if (!sheet || !cell.isValid() || !Build().Current() || Build().Running()) return;
    std::string text;
    sheet->CellText(cell.row(), cell.column(), text);
    const std::string url = CustomReportCellOpenURL(sheet->ColumnField(cell.column()), text);
    if (url.empty() || ShellOpenURL(url)) return;
    // No browser to start: the user gets the address to open elsewhere.
    MessageBoxes().Show(&w_.Window(), LangText("Open in browser"),
                        LangText("nameNoBrowserOpened") + "\n" + ToQt(url), TMessageBoxes::Icon::Information);
}

void TCustomReports::FollowFilterPanel(QTabWidget* tabs) {
    QWidget* panel = w_.Widgets().pnlFilter;
    QWidget* page = tabs->currentWidget();
    if (!page || panel->parentWidget() == page) return;
    if (page != reportTab_ && page != w_.Widgets().tsPages) return;
    auto* l = qobject_cast<QVBoxLayout*>(page->layout());
    if (!l) return;
    // Moved, the panel keeps what the control states last made of it.
    const bool shown = !panel->isHidden();
    l->insertWidget(0, panel);
    panel->setVisible(shown);
}

std::string TCustomReports::QuickText() const {
    QCheckBox* check = w_.Widgets().chkQFilter;
    QLineEdit* edit = w_.Widgets().edQFilter;
    if (!check->isChecked()) return {};
    return edit->text().trimmed().toStdString();
}

void TCustomReports::RowChosen(int row) {
    const TCustomReportMode mode = tree_.ModeOf(row);
    switch (CustomReportAction(mode)) {
        case TCustomReportAction::LotsOfOutLinks:
        case TCustomReportAction::LackOfInLinks:
            ShowPageReport(mode);
            break;
        case TCustomReportAction::Build:
            CreateCustomReport(mode);
            break;
        case TCustomReportAction::None:
            break;
    }
}

void TCustomReports::RowDoubleClicked(int row) {
    const TCustomReportMode mode = tree_.ModeOf(row);
    const char* name = mode == cstTopExternalDomains ? "ActionTopExtDomains"
                       : mode == cstTopAnchors       ? "ActionTopAnchorsChart"
                                                     : nullptr;
    if (!name) return;
    if (QAction* a = w_.Action(name); a && a->isEnabled()) a->trigger();
}

void TCustomReports::ShowPageReport(TCustomReportMode mode, int limit) {
    TMainController& c = w_.Controller();
    if (!c.CurrentProject() || c.WorkingStatus() == wsLoadingDB || Build().Running()) return;
    ApplyPageReport(mode, limit, true);
    SetGridPagesMode(w_, pmDefault);
    ShowReportTab(tabCustomFilters);
    ShowPageReportCaption(mode, limit);
    ClearErrorDescription(w_);
    w_.PagesChanged();
    w_.StateChanged();
}

void TCustomReports::ApplyPageReport(TCustomReportMode mode, int limit, bool firstOrder) {
    TMainController& c = w_.Controller();
    const std::string quick = QuickText();
    Build().ShowPageReport(mode, limit, quick);
    FollowReportPage();
    TResultTabsView& tabs = w_.ResultTabs();
    if (firstOrder) tabs.FieldLists().SetOrder(tabCustomFilters, PageReportOrder(mode));
    const TViewOrder* kept = tabs.FieldLists().Order(tabCustomFilters);
    const TViewOrder order = kept ? *kept : TViewOrder{};
    // The view is filtered again, and put in order, off the main thread.
    ViewFilterHost(w_).ChangeView([&c, &tabs, mode, limit, &quick, &order] {
        SetLoadedPageReportFilter(c.Loaded().Pages(), mode, limit, quick);
        if (tabs.WantOrder) tabs.WantOrder(order);
    });
}

void TCustomReports::ShowPageReportCaption(TCustomReportMode mode, int limit) {
    if (!pageReport_) return;
    const int row = tree_.RowOfMode(mode);
    QString caption = row >= 0 ? ToQt(tree_.Caption(row)) : QString();
    // The chart's bars ask for other limits than the tree's row.
    if (mode == cstLackOfInLinks && limit != kLackOfInLinksLimit)
        caption = LangText("nameLackOfInlinks") + QStringLiteral(" (<%1)").arg(limit);
    pageReport_->setText(LangText("nameTreeFilter").replace("%s", caption));
    pageReport_->setVisible(!caption.isEmpty());
    ViewFilterHost(w_).CaptionShown(this);
}

void TCustomReports::NarrowToPageReportAgain() {
    TMainController& c = w_.Controller();
    const TCustomReportMode mode = Report().Mode;
    if (choosing_ || !ReportTabActive() || !ReportRowsArePages(mode) || Build().Running() ||
        !c.CurrentProject() || c.WorkingStatus() == wsLoadingDB)
        return;
    const int limit = Build().PageReportLimit();
    ApplyPageReport(mode, limit, false);
    ShowPageReportCaption(mode, limit);
}

void TCustomReports::CreateCustomReport(TCustomReportMode mode) {
    TMainController& c = w_.Controller();
    if (!c.CurrentProject() || !c.PagesSettled()) return;
    if (!Build().Start(mode)) return;
    // The tab showed a page report's pages: it shows the report's own grid from the start.
    if (ReportTabActive() && w_.Widgets().pcResults->currentWidget() != reportTab_)
        ShowReportTab(tabCustomFilters);
}

void TCustomReports::BuildFinished() {
    const bool user = progress_ != nullptr;
    CloseProgress();
    ShowReport(user);
    MarkShownReport();
    if (const std::string error = Build().TakeError(); !error.empty())
        MessageBoxes().Show(&w_.Window(), LangText("Error"), ToQt(error), TMessageBoxes::Icon::Error);
    w_.StateChanged();
}

void TCustomReports::ShowReport(bool makeCurrent) {
    // While the rows are being built (again) the grid shows none and the caption says so.
    if (Build().Running())
        model_->Clear();
    else
        model_->Reload();
    // Before the fit: a shown mark takes room in every caption.
    ShowSortMark();
    // From the moment a build starts the caption names the report it builds.
    const int row = tree_.RowOfMode(Build().ShownMode());
    const QString count =
        Build().Current() ? ToQt(FormatCount(Report().Count())) : LangText("Building the report...");
    caption_->setText(row >= 0 ? ToQt(tree_.Caption(row)) + QStringLiteral(": ") + count
                               : LangText("nameCustomReportHint"));
    FitReportColumns(*grid_);
    if (reportTab_ && makeCurrent) ShowReportTab(tabCustomFilters);
    w_.StateChanged();
}

void TCustomReports::HeaderClicked(int column) {
    // The header has moved its own mark by now: the report's order puts it back where it belongs.
    if (!Build().Running() && Build().View().SortByColumn(column)) model_->Reload();
    ShowSortMark();
}

void TCustomReports::ShowPopup(const QPoint& at) {
    const QModelIndex cell = grid_->indexAt(at);
    const TCustomReportSheet* sheet = model_->Sheet();
    TCustomReportMenuInput in;
    in.idle = w_.Controller().WorkingStatus() == wsIdle && Build().Current() && !Build().Running();
    in.cellHit = sheet && cell.isValid();
    if (in.cellHit) {
        in.field = sheet->ColumnField(cell.column());
        sheet->CellText(cell.row(), cell.column(), in.cellText);
    }
    const TCustomReportMenuStates states = CustomReportMenuStates(in);
    QMenu menu(grid_);
    menu.setObjectName("PopupMenuCustom");
    QAction* archive = menu.addAction(LangText("nameOpenInWebArchive"));
    archive->setObjectName("miCustomWebArchive");
    archive->setEnabled(states.archive);
    connect(archive, &QAction::triggered, this, [this, url = WebArchiveURL(states.archiveURL)] {
        if (ShellOpenURL(url)) return;
        MessageBoxes().Show(&w_.Window(), LangText("nameOpenInWebArchive"),
                            LangText("nameNoBrowserOpened") + "\n" + ToQt(url),
                            TMessageBoxes::Icon::Information);
    });
    menu.addSeparator();
    QAction* copy = menu.addAction(LangText("Copy"));
    copy->setObjectName("miCustomCopy");
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(states.copy);
    connect(copy, &QAction::triggered, this, [this, cell = QPersistentModelIndex(cell)] {
        if (cell.isValid()) PutOnClipboard(CellCopyText(*model_, cell));
    });
    PlaceMenuKeys(&menu);
    menu.exec(grid_->viewport()->mapToGlobal(at));
}

void TCustomReports::ShowSortMark() {
    QHeaderView* h = grid_->horizontalHeader();
    const TCustomReportView::TSortMark mark =
        Build().Running() || !model_->Sheet() ? TCustomReportView::TSortMark{} : Build().View().SortMark();
    h->setSortIndicatorShown(mark.Column >= 0);
    h->setSortIndicator(mark.Column, mark.Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // The mark takes room in its caption only: the columns are fitted again around it, so the
    // mark and every caption stay in sight without a scroll bar.
    FitReportColumns(*grid_);
}

void TCustomReports::FilterChanged() {
    if (ReportRowsArePages(Report().Mode)) {
        NarrowToPageReportAgain();
        return;
    }
    // Only a shown report: a build in progress filters its rows when it is done.
    if (Build().Running() || Report().Mode == cstNone) return;
    Build().View().Refilter();
    ShowReport(false);
}

void TCustomReports::ExportCSV() {
    TCustomReport& r = Report();
    const TCustomReportSheet* sheet = model_->Sheet();
    if (!Build().Current() || !sheet || r.Mode == cstNone || r.Count() == 0) return;
    const QString file = SaveCSVFileDialog(ToQt(CustomReportFileName(r.Mode)), &w_.Window());
    if (file.isEmpty()) return;
    try {
        WriteTabCSV(file.toStdString(), caption_->text().toStdString(), *sheet, GeneratedWith(AppConfig()));
    } catch (const std::exception& e) {
        MessageBoxes().Show(&w_.Window(), LangText("Error"), ToQt(e.what()), TMessageBoxes::Icon::Error);
    }
}

}  // namespace

void InstallCustomReports(IWindowHost& w) {
    new TCustomReports(w, w.Widgets().pgOverview);
}

}  // namespace kes
