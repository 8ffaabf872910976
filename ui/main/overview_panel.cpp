#include "ui/main/overview_panel.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "model/uri_item.h"
#include "platform/locale_info.h"
#include "platform/replacing_file.h"
#include "reports/export_names.h"
#include "ui/control/chain_counters.h"
#include "ui/control/crawl_stats_rows.h"
#include "ui/control/overview_chart_data.h"
#include "ui/control/overview_pick.h"
#include "ui/control/page_data_rows.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/control/site_structure.h"
#include "ui/control/site_structure_job.h"
#include "ui/dialogs/address_elide.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/main/grid_link.h"
#include "ui/main/log_panel.h"
#include "ui/main/overview_chart.h"
#include "ui/main/page_data_model.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/stats_tree_model.h"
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

// The page data list: the captions get the room their texts need, the values the rest of
// whatever width the panel has.
class TPageDataView : public QTreeView {
public:
    explicit TPageDataView(QWidget* parent) : QTreeView(parent) {
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setWordWrap(false);
        ElideAddressesInTheMiddle(this);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        header()->setStretchLastSection(true);
    }
    void setModel(QAbstractItemModel* m) override {
        QTreeView::setModel(m);
        connect(m, &QAbstractItemModel::modelReset, this, [this] { FitColumns(); });
        FitColumns();
    }
    void FitColumns() {
        if (!model()) return;
        const int captions = std::max(sizeHintForColumn(0), header()->sectionSizeHint(0));
        header()->resizeSection(0, PageDataColumnWidths(captions, viewport()->width()).caption);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QTreeView::resizeEvent(e);
        FitColumns();
    }
};

// Owns the trees' rows and wires their views; lives as long as the panel.
class TOverviewPanel : public QObject {
public:
    TOverviewPanel(IWindowHost& w, QWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &w_.Window() && event->type() == QEvent::LanguageChange) Retranslate();
        return QObject::eventFilter(watched, event);
    }

private:
    enum class TTree { Crawl, SEO };
    void Retranslate();
    void Build(QWidget* panel);
    QWidget* BuildStructureSheet(QWidget* parent);
    void Idle();
    void ProjectChanged();
    void RefreshTrees();
    void RowChosen(TTree tree, const QModelIndex& index);
    // No tree row filters the grid any more: none stays marked and the note goes.
    void Unmark();
    // Names the marked row beside the filter buttons (in the language on show).
    void ShowTreeFilter();
    void ChartPointClicked(int point);
    QModelIndex IndexOfRow(TTree tree, int row) const;
    // A tree built again drops its selection: the row that filters the grid is marked again.
    void MarkPickedAgain();
    void ShowChart(TTree tree, int row);
    void FollowOverviewPage();
    void BuildStructure();
    void StructureChanged();
    void SortStructure(int column);
    void ShowStructureSort();
    void PagesGoing();
    void ExportStructure();
    void FillPageData();
    const IStatsTreeRows& Rows(TTree t) const {
        return t == TTree::Crawl ? static_cast<const IStatsTreeRows&>(crawl_) : seo_;
    }
    TStatsTreeView* View(TTree t) const { return t == TTree::Crawl ? crawlView_ : seoView_; }

    IWindowHost& w_;
    TCrawlStatsTree crawl_{Translate};
    TSEOStatsTree seo_{Translate};
    // The tree is built by the controller's job, off the window thread.
    TSiteStructureJob& structure_{w_.Controller().SiteStructure()};
    TSiteStructure::TRows structureRows_{structure_.Tree()};
    QTabWidget* overview_ = nullptr;
    TStatsTreeView* crawlView_ = nullptr;
    TStatsTreeView* seoView_ = nullptr;
    TStatsTreeView* structureView_ = nullptr;
    TOverviewChart* chart_ = nullptr;
    QTabWidget* data_ = nullptr;
    QToolButton* buildTree_ = nullptr;
    QToolButton* exportTree_ = nullptr;
    QToolButton* exportMind_ = nullptr;
    // Beside the filter buttons: which tree row the grid shows.
    QLabel* treeFilter_ = nullptr;
    // The row that filters the grid (-1: none).
    TTree pickedTree_ = TTree::Crawl;
    int pickedRow_ = -1;
    int pickedColumn_ = 0;  // the cell clicked in it, current again when the tree is built again
    TTree chartTree_ = TTree::Crawl;
    // The section each tree's chart showed last (the first section until a row is chosen); the
    // crawl tree's by key, as its rows are built again when the counts add a level.
    std::string crawlChartKey_;
    int seoChartRoot_ = 0;
    TPageDataModel* pageData_ = nullptr;
    std::int32_t pageDataID_ = -1;
    int ticks_ = 0;
    bool choosing_ = false;  // a row of a tree is switching the result tab
};

TOverviewPanel::TOverviewPanel(IWindowHost& w, QWidget* panel) : QObject(panel), w_(w) {
    Build(panel);
    w.AddIdleHook([this] { Idle(); });
    w.AddProjectHook([this] { ProjectChanged(); });
    w.AddPagesGoingHook([this](bool) { PagesGoing(); });
    structure_.OnChanged = [this] { StructureChanged(); };
    // Captions follow the language: the window sends LanguageChange after switching it.
    w.WatchWindow(this);
    // The structure's export follows the tree: its nodes below the root.
    w.AddStateFacts([this](TMainWindowState& s) {
        s.structureNodeCount =
            std::max<std::int64_t>(0, static_cast<std::int64_t>(structure_.Tree().Count()) - 1);
    });
}

void TOverviewPanel::Build(QWidget* panel) {
    overview_ = w_.Widgets().pgOverview;
    auto* layout = panel->layout();
    layout->removeWidget(overview_);
    auto* split = new QSplitter(Qt::Vertical, panel);
    split->setObjectName("AdditionalDataSplitter");
    split->setChildrenCollapsible(true);
    layout->addWidget(split);
    split->addWidget(overview_);

    crawlView_ = new TStatsTreeView(crawl_, "lsCrawlStats", overview_);
    seoView_ = new TStatsTreeView(seo_, "lsSEOStats", overview_);
    w_.Parts().lsCrawlStats = crawlView_;
    w_.Parts().lsSEOStats = seoView_;
    for (auto [view, sheet, caption] : {std::tuple{crawlView_, "tsCrawlStats", "Crawl statistics"},
                                        std::tuple{seoView_, "tsSEOStats", "SEO"}}) {
        view->setProperty("sheet", QString::fromLatin1(sheet));
        view->setHeaderHidden(true);
        view->setIndentation(12);
        overview_->addTab(view, LangText(caption));
    }
    for (TTree t : {TTree::Crawl, TTree::SEO})
        ConnectRowChoice(View(t), this, [this, t](const QModelIndex& index) { RowChosen(t, index); });
    // The chart speaks of the tree on show: another page shows that tree's last chart.
    connect(overview_, &QTabWidget::currentChanged, this, [this] { FollowOverviewPage(); });
    // A row stands for what the grid shows: another result tab, or the user's own filters
    // handed to the grid, leave no row marked.
    connect(&w_.ResultTabs(), &TResultTabsView::ActiveTabChanged, this, [this] { Unmark(); });
    connect(&ViewFilterHost(w_), &TViewFilterHost::UserRulesApplied, this, [this] { Unmark(); });
    connect(&ViewFilterHost(w_), &TViewFilterHost::ViewCaptioned, this, [this](QObject* by) {
        if (by != this) Unmark();
    });
    if (QWidget* filterBar = w_.Widgets().pnlFilter; filterBar && filterBar->layout()) {
        treeFilter_ = new QLabel(filterBar);
        treeFilter_->setObjectName("lblTreeFilter");
        QFont bold = treeFilter_->font();
        bold.setBold(true);
        treeFilter_->setFont(bold);
        treeFilter_->hide();
        filterBar->layout()->addWidget(treeFilter_);
    }

    auto* chartPanel = new QWidget(split);
    chartPanel->setObjectName("ChartPanel");
    w_.Parts().ChartPanel = chartPanel;
    auto* cl = new QVBoxLayout(chartPanel);
    cl->setContentsMargins(0, 0, 0, 0);
    chart_ = new TOverviewChart(chartPanel);
    cl->addWidget(chart_);
    connect(chart_, &TOverviewChart::PointClicked, this, [this](int p) { ChartPointClicked(p); });
    split->addWidget(chartPanel);

    auto* data = data_ = new QTabWidget(split);
    data->setObjectName("AdditionalDataTabs");
    auto* pageData = new TPageDataView(data);
    pageData->setObjectName("lsPageData");
    pageData_ = new TPageDataModel(pageData);
    pageData->setModel(pageData_);
    pageData->setProperty("sheet", "tsGeneral");
    data->addTab(pageData, LangText("General"));
    data->addTab(BuildStructureSheet(data), LangText("Structure"));
    split->addWidget(data);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setStretchFactor(2, 2);
    split->setSizes({300, 170, 200});
    ShowChart(TTree::Crawl, 0);
}

QWidget* TOverviewPanel::BuildStructureSheet(QWidget* parent) {
    auto* sheet = new QWidget(parent);
    sheet->setObjectName("tsStructure");
    auto* l = new QVBoxLayout(sheet);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto* bar = new QToolBar(sheet);
    bar->setObjectName("ToolBar2");
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto addButton = [&](const char* name, const char* text, const char* icon) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(LangText(text));
        b->setToolTip(LangText(text));
        b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->addWidget(b);
        return b;
    };
    buildTree_ = addButton("tbBuildTree", "Build Tree", "view-refresh");
    connect(buildTree_, &QToolButton::clicked, this, [this] { BuildStructure(); });
    exportTree_ = addButton("tbExportTree", "Export to CSV", "document-save");
    connect(exportTree_, &QToolButton::clicked, this, [this] { ExportStructure(); });
    // The mind-map exports of the Tools menu, behind their own button.
    QToolButton* mind = exportMind_ = addButton("tbExportMind", "Mind map", "x-office-presentation");
    mind->setMenu(w_.Menu("miMindMap"));
    mind->setPopupMode(QToolButton::InstantPopup);
    l->addWidget(bar);
    structureView_ = new TStatsTreeView(structureRows_, "treeStructure", sheet, "Pages");
    structureView_->ExpandTopOnly = true;
    // A click on a column's title orders the tree by it, a second click the other way round.
    QHeaderView* header = structureView_->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    ShowStructureSort();
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { SortStructure(column); });
    l->addWidget(structureView_);
    return sheet;
}

void TOverviewPanel::Unmark() {
    if (choosing_) return;
    pickedRow_ = -1;
    for (TStatsTreeView* v : {crawlView_, seoView_}) {
        v->selectionModel()->clearCurrentIndex();
        v->clearSelection();
    }
    ShowTreeFilter();
}

void TOverviewPanel::MarkPickedAgain() {
    if (pickedRow_ < 0) return;
    TStatsTreeView* v = View(pickedTree_);
    const QModelIndex index = IndexOfRow(pickedTree_, pickedRow_);
    if (!index.isValid()) return;
    v->selectionModel()->setCurrentIndex(index.siblingAtColumn(pickedColumn_),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TOverviewPanel::ShowTreeFilter() {
    if (!treeFilter_) return;
    QString row;
    for (TStatsTreeView* v : {crawlView_, seoView_})
        if (v->selectionModel()->hasSelection() && v->currentIndex().isValid())
            row = v->currentIndex().siblingAtColumn(0).data().toString().simplified();
    if (row.isEmpty()) {
        treeFilter_->clear();
        treeFilter_->hide();
        return;
    }
    treeFilter_->setText(LangText("nameTreeFilter").replace("%s", row));
    treeFilter_->show();
}

void TOverviewPanel::Retranslate() {
    for (TStatsTreeView* v : {crawlView_, seoView_, structureView_}) v->Model().Retranslate();
    overview_->setTabText(overview_->indexOf(crawlView_), LangText("Crawl statistics"));
    overview_->setTabText(overview_->indexOf(seoView_), LangText("SEO"));
    data_->setTabText(0, LangText("General"));
    data_->setTabText(1, LangText("Structure"));
    buildTree_->setText(LangText("Build Tree"));
    exportTree_->setText(LangText("Export to CSV"));
    exportMind_->setText(LangText("Mind map"));
    ShowChart(chartTree_, chart_->Data().Root);
    ShowTreeFilter();
    pageDataID_ = -1;  // refilled with the new captions on the next pass
}

void TOverviewPanel::Idle() {
    FillPageData();
    // Counts are cheap to read; four passes a second are more than the eye needs.
    if (++ticks_ % 4 != 1) return;
    RefreshTrees();
}

void TOverviewPanel::ProjectChanged() {
    // Another project's pages: no row of the last one's trees stands for them.
    Unmark();
    structure_.Clear();
    pageDataID_ = -1;
    pageData_->FillPageDataList(nullptr);
    RefreshTrees();
}

void TOverviewPanel::PagesGoing() {
    // The built tree names its pages by ID: it stays until its job builds it again.
    pageDataID_ = -1;
    pageData_->FillPageDataList(nullptr);
}

void TOverviewPanel::RefreshTrees() {
    if (!w_.Controller().CurrentProject()) {
        // No project (the current one was deleted or closed): the trees count nothing.
        TStats none;
        crawlView_->RowsRefreshed(crawl_.Refresh(none, false, {}).StructureChanged);
        if (!seo_.Refresh(none).empty()) seoView_->RowsRefreshed(false);
    } else {
        const TLoadedData loaded = w_.Controller().Loaded();
        TStats& stats = loaded.RefreshedStats();
        // The H1 store fills after a load has ended: count again once its total moved.
        w_.Controller().RecountDupH1Apart();
        const bool linksSet = w_.Controller().CurrentProject()->Mode() == pmLinksSet;
        auto typeText = [&loaded](int i) { return loaded.ContentTypeText(i); };
        const bool rebuilt = crawl_.Refresh(stats, linksSet, typeText).StructureChanged;
        crawlView_->RowsRefreshed(rebuilt);
        if (rebuilt) MarkPickedAgain();
        if (!seo_.Refresh(stats).empty()) seoView_->RowsRefreshed(false);
    }
    // The chart follows the counts (a project gone counts nothing), and is built again when its
    // section's rows were rebuilt.
    TOverviewChartData data = chart_->Data();
    if (data.Root < 0) return;
    if (UpdateOverviewChartValues(data, Rows(chartTree_)))
        chart_->UpdateValues(data);
    else if (chartTree_ == TTree::Crawl)
        ShowChart(chartTree_, std::max(0, crawl_.Find(crawlChartKey_)));
    else
        ShowChart(chartTree_, data.Root);
}

void TOverviewPanel::ShowChart(TTree tree, int row) {
    chartTree_ = tree;
    auto typeOf = [this, tree](int root) {
        return tree == TTree::Crawl ? CrawlSectionChartType(crawl_.Node(root).Key) : chPie;
    };
    chart_->Show(BuildOverviewChartData(Rows(tree), row, typeOf));
    if (const int root = chart_->Data().Root; root >= 0) {
        if (tree == TTree::Crawl)
            crawlChartKey_ = crawl_.Node(root).Key;
        else
            seoChartRoot_ = root;
    }
}

void TOverviewPanel::FollowOverviewPage() {
    QWidget* page = overview_->currentWidget();
    // Only the tree on show keeps a marked row (the report list among them): a row of a tree
    // out of sight marks nothing, and no longer names what the grid shows.
    for (int i = 0; i < overview_->count(); ++i) {
        auto* tree = qobject_cast<QTreeView*>(overview_->widget(i));
        if (!tree || tree == page) continue;
        tree->selectionModel()->clearCurrentIndex();
        tree->clearSelection();
    }
    if (pickedRow_ >= 0 && View(pickedTree_) != page) pickedRow_ = -1;
    ShowTreeFilter();
    if (page == crawlView_ && chartTree_ != TTree::Crawl)
        ShowChart(TTree::Crawl, std::max(0, crawl_.Find(crawlChartKey_)));
    else if (page == seoView_ && chartTree_ != TTree::SEO)
        ShowChart(TTree::SEO, seoChartRoot_);
}

void TOverviewPanel::RowChosen(TTree tree, const QModelIndex& index) {
    const int row = View(tree)->Model().RowOf(index);
    if (row < 0) return;
    const TOverviewPick pick = tree == TTree::Crawl ? PickCrawlRow(crawl_, row) : PickSEORow(seo_, row);
    if (!pick.Valid) return;
    ShowErrorDescription(w_, ToQt(pick.InfoTag));
    if (pick.PagesMode == pmDefault) ShowChart(tree, row);
    TMainController& c = w_.Controller();
    if (!c.CurrentProject() || c.WorkingStatus() == wsLoadingDB) return;
    // The other tree's row no longer stands for the grid.
    TStatsTreeView* other = View(tree == TTree::Crawl ? TTree::SEO : TTree::Crawl);
    other->selectionModel()->clearCurrentIndex();
    other->clearSelection();
    choosing_ = true;
    ViewFilterHost(w_).ChangeView([&c, &pick] { SetOverviewPickRules(c.Loaded().Pages(), pick); });
    ShowResultTab(w_, pick.Tab, pick.ColMo, pick.DupMode, pick.PagesMode);
    choosing_ = false;
    pickedTree_ = tree;
    pickedRow_ = row;
    pickedColumn_ = std::max(0, View(tree)->currentIndex().column());
    ShowTreeFilter();
    ViewFilterHost(w_).CaptionShown(this);
    w_.PagesChanged();
    w_.StateChanged();
}

QModelIndex TOverviewPanel::IndexOfRow(TTree tree, int row) const {
    // The row's model index, from the top down.
    std::vector<int> path;
    for (int r = row; r >= 0; r = Rows(tree).ParentOf(r)) path.insert(path.begin(), r);
    QModelIndex index;
    int prev = -1;
    for (int r : path) {
        const auto& siblings = Rows(tree).ChildrenOf(prev);
        const auto it = std::find(siblings.begin(), siblings.end(), r);
        if (it == siblings.end()) return {};
        index = View(tree)->Model().index(static_cast<int>(it - siblings.begin()), 0, index);
        prev = r;
    }
    return index;
}

void TOverviewPanel::ChartPointClicked(int point) {
    const TOverviewChartData& data = chart_->Data();
    if (point < 0 || point >= static_cast<int>(data.Points.size())) return;
    // Only in the tree on show, as the chart speaks of it.
    TStatsTreeView* v = View(chartTree_);
    if (overview_->currentWidget() != v) return;
    const QModelIndex index = IndexOfRow(chartTree_, data.Points[static_cast<std::size_t>(point)].Row);
    if (!index.isValid()) return;
    v->setFocus();
    ChooseTreeRow(v, index);
}

void TOverviewPanel::BuildStructure() {
    TProject* p = w_.Controller().CurrentProject();
    if (!p) return;
    structure_.Start(*p);
}

void TOverviewPanel::StructureChanged() {
    structureView_->RowsRefreshed(true);
    ShowStructureSort();
    w_.StateChanged();
}

void TOverviewPanel::SortStructure(int column) {
    const bool descending = column == structure_.SortColumn() && !structure_.SortDescending();
    structureView_->Model().RowsReordered([&] { structure_.Sort(column, descending); });
    ShowStructureSort();
}

void TOverviewPanel::ShowStructureSort() {
    structureView_->header()->setSortIndicator(
        structure_.SortColumn(), structure_.SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TOverviewPanel::ExportStructure() {
    TProject* p = w_.Controller().CurrentProject();
    if (!p || structure_.Tree().Count() <= 1) return;
    const QString file = SaveCSVFileDialog(ToQt(p->SiteFileName() + "_struct"), &w_.Window());
    if (file.isEmpty()) return;
    const std::string text =
        structure_.Tree().ExportLoadedText(LocaleListSeparator(), Translate, GeneratedWith(AppConfig()));
    try {
        WriteFileReplacing(file.toStdString(), text);
    } catch (const std::exception& e) {
        MessageBoxes().Show(&w_.Window(), LangText("Error"), ToQt(e.what()), TMessageBoxes::Icon::Error);
    }
}

void TOverviewPanel::FillPageData() {
    TURIItem* page = FocusedGridPage(w_);
    const std::int32_t id = page ? page->ID : -1;
    if (id == pageDataID_) return;
    pageDataID_ = id;
    pageData_->SetRows(LoadedPageDataRows(w_.Controller().Loaded().Pages(), page, Translate));
}

}  // namespace

void InstallOverviewPanel(IWindowHost& w) {
    new TOverviewPanel(w, w.Widgets().AdditionalDataPanel);
}

}  // namespace kes
