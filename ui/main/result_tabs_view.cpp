#include "ui/main/result_tabs_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QWheelEvent>
#include <iterator>
#include <string_view>

#include "analysis/uniq_check.h"
#include "foundation/config.h"
#include "foundation/scraping_engine.h"
#include "foundation/url_functions.h"
#include "model/page_store.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "ui/control/custom_report_cells.h"
#include "ui/control/index_query_url.h"
#include "ui/control/main_controller.h"
#include "ui/control/page_actions.h"
#include "ui/dialogs/url_similarity_window.h"
#include "ui/main/pages_grid.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

// Each result tab's picture, by tab ID: a theme icon, or the style's own where the desktop has
// no theme.
QIcon ResultTabIcon(int id) {
    struct TTabIcon {
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    static constexpr TTabIcon kIcons[] = {
        {"view-list-details", QStyle::SP_FileDialogDetailedView},    // all links
        {"go-home", QStyle::SP_DirHomeIcon},                         // internal
        {"network-workgroup", QStyle::SP_DriveNetIcon},              // external
        {"security-high", QStyle::SP_DialogApplyButton},             // protocol
        {"chronometer", QStyle::SP_BrowserReload},                   // response time
        {"document-properties", QStyle::SP_FileDialogInfoView},      // meta robots
        {"format-text-bold", QStyle::SP_FileIcon},                   // title
        {"format-justify-left", QStyle::SP_FileDialogContentsView},  // description
        {"tag", QStyle::SP_FileDialogListView},                      // keywords
        {"format-text-heading", QStyle::SP_TitleBarNormalButton},    // headings
        {"text-x-generic", QStyle::SP_FileIcon},                     // content
        {"image-x-generic", QStyle::SP_DesktopIcon},                 // images
        {"video-x-generic", QStyle::SP_MediaPlay},                   // video
        {"x-office-document", QStyle::SP_FileLinkIcon},              // documents
        {"edit-copy", QStyle::SP_FileDialogBack},                    // duplicates
        {"preferences-desktop-locale", QStyle::SP_ComputerIcon},     // media / hreflang
        {"system-search", QStyle::SP_FileDialogContentsView},        // indexing
        {"view-statistics", QStyle::SP_ArrowUp},                     // PageRank
        {"speedometer", QStyle::SP_MediaSeekForward},                // page speed
        {"edit-find", QStyle::SP_FileDialogContentsView},            // custom search
        {"view-filter", QStyle::SP_FileDialogListView},              // custom filters
        {"edit-paste", QStyle::SP_DialogSaveButton},                 // scraping
        {"view-grid", QStyle::SP_DesktopIcon},                       // dashboard
        {"office-chart-line", QStyle::SP_ArrowRight},                // analytics
    };
    if (id < 0 || id >= static_cast<int>(std::size(kIcons))) return {};
    const TTabIcon& icon = kIcons[id];
    return QIcon::fromTheme(QString::fromLatin1(icon.theme),
                            QApplication::style()->standardIcon(icon.fallback));
}

// Inner pages of the results area.
constexpr int kGridPage = 0;
constexpr int kDashboardPage = 1;
constexpr int kAnalyticsPage = 2;

class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

void OpenWebURL(const std::string& s) {
    // Only web addresses go to the desktop's browser (through the program's opener).
    if (IsBrowserURL(s)) ShellOpenURL(s);
}

}  // namespace

TResultTabBar::TResultTabBar(QWidget* parent) : QTabBar(parent) {
    setObjectName("PageTabs");
    setUsesScrollButtons(true);
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    setDocumentMode(true);
}

void TResultTabBar::wheelEvent(QWheelEvent* e) {
    e->accept();
    if (CanSwitchTabs && !CanSwitchTabs()) return;
    const int dy = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
    if (dy == 0) return;
    const int to = WheelTabIndex(currentIndex(), count(), dy > 0 ? +1 : -1);
    if (to >= 0) setCurrentIndex(to);
}

TResultTabsView::TResultTabsView(TMainController& controller, TResultTabBar* bar, QTabWidget* pages,
                                 TPagesGrid* grid)
    : QObject(bar),
      controller_(controller),
      store_(controller.Loaded().Pages()),
      bar_(bar),
      pages_(pages),
      grid_(grid) {
    setObjectName("ResultTabs");
    tabs_.InitTabs();
    InitPageFieldLists(fieldLists_);
    // The settings keep the layouts: loading them replaces these defaults tab by tab.
    AppConfig().PageFieldListSet = &fieldLists_;
    bar_->CanSwitchTabs = [this] { return !ChangeRefused(); };
    bar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar_, &QWidget::customContextMenuRequested, this, &TResultTabsView::TabMenu);
    connect(bar_, &QTabBar::currentChanged, this, &TResultTabsView::TabChanged);
    // Ctrl+Tab and Ctrl+PgDown step through the tab row itself, so the row and the page under it
    // change together (the page control would otherwise take Ctrl+Tab and switch only its page).
    // Each key once: X11 delivers Ctrl+Shift+Tab as Ctrl+Shift+Backtab, which the shortcut map
    // also finds under Ctrl+Shift+Tab; a second binding of it would leave the key to neither.
    QWidget* area = bar_->parentWidget() ? bar_->parentWidget() : bar_;
    for (auto [keys, direction] : {std::pair{"Ctrl+Tab", +1}, std::pair{"Ctrl+PgDown", +1},
                                   std::pair{"Ctrl+Shift+Tab", -1}, std::pair{"Ctrl+PgUp", -1}}) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), area);
        // Ctrl+PgDown/PgUp switch the results from anywhere in the window (a tree beside them
        // would take them as a page step); Ctrl+Tab stays with the page control it is in.
        const bool anywhere = std::string_view(keys).find("Pg") != std::string_view::npos;
        shortcut->setContext(anywhere ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, d = direction] { StepTab(d); });
    }

    QHeaderView* h = grid_->header();
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(h, &QWidget::customContextMenuRequested, this, &TResultTabsView::HeaderMenu);
    connect(h, &QHeaderView::sectionMoved, this, [this] { HeaderMoved(); });
    connect(h, &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { HeaderResized(logical, size); });
    grid_->Model().SetReport(&controller_.CustomReport());
    connect(grid_, &QAbstractItemView::clicked, this, &TResultTabsView::GridClicked);
    connect(grid_, &QAbstractItemView::doubleClicked, this, &TResultTabsView::GridDoubleClicked);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { emit CurrentPageChanged(FocusedPage()); });
    RebuildPageTabs();
    SwitchPageTab();
    // The controller goes before the window's children; the view may go first in a test.
    controller_.AddSettledListener([self = QPointer<TResultTabsView>(this)] {
        if (self) self->PagesSettled();
    });
}

TResultTabsView::~TResultTabsView() {
    if (AppConfig().PageFieldListSet == &fieldLists_) AppConfig().PageFieldListSet = nullptr;
    ReleaseStoreColumns(store_, pageFields_);
}

bool TResultTabsView::ChangeRefused() const {
    return TabChangeRefused(controller_.WorkingStatus());
}

int TResultTabsView::TabIDAt(int index) const {
    return index >= 0 && index < bar_->count() ? bar_->tabData(index).toInt() : -1;
}

int TResultTabsView::IndexOfTab(int id) const {
    for (int i = 0; i < bar_->count(); ++i)
        if (TabIDAt(i) == id) return i;
    return -1;
}

void TResultTabsView::RebuildPageTabs() {
    rebuilding_ = true;
    while (bar_->count() > 0) bar_->removeTab(0);
    for (int id : tabs_.VisibleIDs()) {
        const int i = bar_->addTab(ResultTabIcon(id), ToQt(TTabInfo::GetTabName(id)));
        bar_->setTabData(i, id);
    }
    const int at = IndexOfTab(activeTab_);
    bar_->setCurrentIndex(at >= 0 ? at : 0);
    shownIndex_ = bar_->currentIndex();
    rebuilding_ = false;
}

void TResultTabsView::ApplyLanguage() {
    // Only the words change: the tab keeps what it shows (a statistics row's pages and columns
    // among them), now captioned in the new language.
    fieldLists_.Translate();
    RebuildPageTabs();
    SwitchPageTab();
}

void TResultTabsView::StoreVisibleTabs() {
    AppConfig().VisibleTabs = tabs_.GetVisibleColumnsAsString();
}

void TResultTabsView::TabChanged(int index) {
    if (rebuilding_) return;
    if (ChangeRefused()) {
        rebuilding_ = true;
        bar_->setCurrentIndex(shownIndex_);
        rebuilding_ = false;
        return;
    }
    if (index < 0) return;
    modifier_ = cmDefault;
    newDupMode_ = dmNone;
    forcedHIndex_ = -1;
    chainMode_ = pmDefault;
    // The user's own tab change: a statistics row's pages give way to the user's filters.
    userRulesWanted_ = true;
    SwitchPageTab();
    StoreVisibleTabs();
}

void TResultTabsView::StepTab(int direction) {
    if (ChangeRefused()) return;
    const int to = WheelTabIndex(bar_->currentIndex(), bar_->count(), direction);
    if (to < 0) return;
    bar_->setCurrentIndex(to);
    // The keys go on working from the page shown: when the focused control went with the old
    // page, the grid or else the tab row takes the focus.
    QWidget* area = bar_->parentWidget();
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->isVisible() && area && area->isAncestorOf(focus)) return;
    if (grid_->isVisible())
        grid_->setFocus();
    else
        bar_->setFocus();
}

void TResultTabsView::SelectPageTab(int id) {
    // A chain view lasts until another tab is chosen.
    chainMode_ = pmDefault;
    SelectTab(id);
}

void TResultTabsView::SelectTab(int id) {
    const int i = IndexOfTab(id);
    if (i >= 0) {
        if (bar_->currentIndex() == i) {
            SwitchPageTab();
        } else {
            rebuilding_ = true;
            bar_->setCurrentIndex(i);
            rebuilding_ = false;
            SwitchPageTab();
        }
    }
    StoreVisibleTabs();
}

void TResultTabsView::ShowTabWith(int id, TColumnsModificator modifier, TPageDupMode dupMode,
                                  std::int32_t forcedHIndex, TPagesMode chainMode) {
    if (ChangeRefused()) return;
    if (!tabs_.IsVisible(id)) {
        tabs_.ShowTab(id);
        RebuildPageTabs();
    }
    modifier_ = modifier;
    newDupMode_ = dupMode;
    forcedHIndex_ = forcedHIndex;
    chainMode_ = chainMode == pmRedirChain || chainMode == pmCanonicalChains ? chainMode : pmDefault;
    SelectTab(id);
}

void TResultTabsView::ShowTab(int id) {
    const int active = activeTab_;
    tabs_.ShowTab(id);
    RebuildPageTabs();
    SelectPageTab(active);
}

void TResultTabsView::HideTab(int id) {
    const int at = IndexOfTab(id);
    // The last shown tab stays.
    if (at < 0 || tabs_.VisibleCount() <= 1) return;
    tabs_.HideTab(id);
    if (id != activeTab_) {
        RebuildPageTabs();
        StoreVisibleTabs();
        return;
    }
    activeTab_ = -1;
    RebuildPageTabs();
    rebuilding_ = true;
    bar_->setCurrentIndex(IndexAfterHiding(at, bar_->count()));
    rebuilding_ = false;
    modifier_ = cmDefault;
    newDupMode_ = dmNone;
    chainMode_ = pmDefault;
    userRulesWanted_ = true;
    SwitchPageTab();
    StoreVisibleTabs();
}

void TResultTabsView::SwitchPageTab() {
    // A switch asked for while one runs (a part answering the page change) is made once the
    // running one has ended, from the tab selected then: two switches interleaved would leave
    // the page control showing one page while it counts another as current.
    if (switching_) {
        switchAgain_ = true;
        return;
    }
    switching_ = true;
    do {
        switchAgain_ = false;
        SwitchOnce();
    } while (switchAgain_);
    switching_ = false;
    userRulesWanted_ = false;
}

void TResultTabsView::ShowPage(int page) {
    QWidget* target = pages_->widget(page);
    QWidget* old = pages_->currentWidget();
    if (!target || target == old) return;
    QWidget* focus = QApplication::focusWidget();
    const bool focusOnOld = focus && old && old->isAncestorOf(focus);
    // The focus leaves the old page first: hidden with it, it would wander to the next control
    // of the window, and a control that acts on getting the focus would act mid-switch.
    if (focusOnOld) bar_->setFocus(Qt::OtherFocusReason);
    pages_->setCurrentIndex(page);
    if (pages_->currentWidget() != target)
        if (auto* stack = pages_->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly))
            stack->setCurrentWidget(target);
    if (!focusOnOld) return;
    // The keys go on working from the page shown: its grid, else the control it last had
    // focused, else its first control that takes the focus, else the tab row.
    QWidget* to = nullptr;
    if (target->isAncestorOf(grid_) && grid_->isVisible())
        to = grid_;
    else if (QWidget* last = target->focusWidget(); last && last->isVisible() && last->isEnabled())
        to = last;
    else
        for (QWidget* w : target->findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
                to = w;
                break;
            }
    if (to) to->setFocus(Qt::OtherFocusReason);
}

void TResultTabsView::SwitchOnce() {
    const int index = bar_->currentIndex();
    if (index < 0) return;
    TWaitCursor wait;
    shownIndex_ = index;
    const int previousTab = activeTab_;
    activeTab_ = TabIDAt(index);
    facts_.activeTab = activeTab_;
    int page = kGridPage;
    switch (activeTab_) {
        case tabPageSpeed:
            pagesMode_ = pmPageSpeed;
            break;
        case tabCustomFilters:
            pagesMode_ = ReportRowsArePages(controller_.CustomReport().Mode) ? pmDefault : pmCustomReport;
            break;
        case tabScraping:
            pagesMode_ = pmScraping;
            break;
        case tabDashboard:
            page = kDashboardPage;
            break;
        case tabAnalytics:
            page = kAnalyticsPage;
            break;
        default:
            // A chain view chosen from the statistics stays until the next tab change.
            pagesMode_ = chainMode_;
            break;
    }
    facts_.pagesMode = pagesMode_;
    // A part may give a tab a page of its own (the custom reports' grid).
    for (int i = 0; i < pages_->count(); ++i)
        if (const QVariant own = pages_->widget(i)->property("TabID");
            own.isValid() && own.toInt() == activeTab_)
            page = i;
    ShowPage(page);
    ChangeTab(true);
    // Duplicates are read best beside each other.
    const TFieldID dupColumn = newDupMode_ == dmHTML          ? fidHTMLHash
                               : newDupMode_ == dmTitle       ? fidTitleMeta
                               : newDupMode_ == dmDescription ? fidDescriptionMeta
                               : newDupMode_ == dmH1          ? fidH1Meta
                                                              : 0;
    if (dupColumn != 0 && pageFields_) {
        const int c = pageFields_->IndexByFieldID(dupColumn);
        if (c >= 0) grid_->Model().sort(c, Qt::AscendingOrder);
    }
    // Another tab has other columns: it opens at its first one.
    if (activeTab_ != previousTab) grid_->horizontalScrollBar()->setValue(0);
    if (StatesChanged) StatesChanged();
    if (activeTab_ != previousTab) emit ActiveTabChanged(activeTab_);
}

void TResultTabsView::ChangeTab(bool keepRows) {
    // The focused page keeps the focus; a page awaited back (a rescan's) keeps its claim, over
    // the row the grid fell on meanwhile.
    const TURIItem* focused = grid_->AwaitsFocus() ? nullptr : grid_->FocusedPage();
    const std::int32_t focusID = focused ? focused->ID : -1;
    if (activeTab_ == tabAnalytics || activeTab_ < 0) {
        pageFields_ = nullptr;
        facts_.hasPageFields = false;
        FillHeader();
        return;
    }
    if (activeTab_ == tabScraping) {
        if (TPageFieldList* l = fieldLists_.GetPageFieldList(tabScraping)) {
            BuildScraperPageFields(
                *l, AppConfig().UseScrapRules ? AppConfig().ScrapRulesSets.ActiveRuleSet() : nullptr,
                controller_.Loaded().ScrapingRuleMaxima());
            ++scrapingColumnBuilds_;
        }
    }
    TTabColumnsContext c;
    c.tab = activeTab_;
    c.modifier = modifier_;
    c.dupMode = newDupMode_;
    c.forcedHIndex = forcedHIndex_;
    c.reportMode = controller_.CustomReport().Mode;
    c.linksSet = controller_.CurrentProject() && controller_.CurrentProject()->Mode() == pmLinksSet;
    c.userRules = userRulesWanted_;
    const auto change = [this, &c] {
        pageFields_ = ApplyTabColumnsToStore(store_, fieldLists_, c, scratch_);
        if (WantOrder) WantOrder(TabOrder());
    };
    const unsigned switchNo = ++tabSwitch_;
    auto refiltered = [this, c, switchNo, focusID]() mutable {
        if (switchNo != tabSwitch_) return;
        if (activeTab_ == tabHeadings || activeTab_ == tabDuplicates) {
            pageFields_ = ApplyHeadingColumnsToStore(store_, fieldLists_, c, scratch_);
            facts_.hasPageFields = pageFields_ != nullptr;
            // The rows have just come in.
            FillHeader(ChangeView != nullptr);
        }
        if (focusID >= 0) grid_->SelectPage(focusID);
    };
    // Without the window's refilter (a bare view in tests) the columns change and nothing
    // refilters.
    if (ChangeView)
        ChangeView(change, refiltered);
    else
        change();
    facts_.hasPageFields = pageFields_ != nullptr;
    grid_->Model().SetPagesMode(pagesMode_);
    grid_->Model().SetScrapingResults(controller_.Loaded().HasScrapingResults());
    FillHeader(keepRows && ChangeView);
    if (!ChangeView) refiltered();
}

TViewOrder TResultTabsView::TabOrder() const {
    const TViewOrder* kept = fieldLists_.Order(activeTab_);
    if (!kept || !kept->Column) return {};
    // The heading and duplicate tabs build their columns once the rows are in: their order
    // stands. Elsewhere an order by a column the tab no longer has gives way to the arrival
    // order, so a sorted grid always shows its mark.
    if (activeTab_ == tabHeadings || activeTab_ == tabDuplicates || !pageFields_) return *kept;
    for (int i = 0; i < pageFields_->Count(); ++i) {
        const TPageField& f = pageFields_->Item(i);
        if (static_cast<std::uint32_t>(f.FieldID()) == kept->Column->FieldID &&
            f.IntIndex() == kept->Column->IntIndex && f.IntIndex2() == kept->Column->IntIndex2)
            return *kept;
    }
    return {};
}

void TResultTabsView::FillHeader(bool keepRows) {
    fillingHeader_ = true;
    grid_->FillPagesHeader(pageFields_, keepRows);
    // A page report's count stands beside the address; the field keeps its own width.
    if (activeTab_ == tabCustomFilters && pagesMode_ == pmDefault) grid_->KeepColumnAfterURLInSight();
    fillingHeader_ = false;
}

void TResultTabsView::HeaderMoved() {
    if (fillingHeader_ || !pageFields_) return;
    const QHeaderView* h = grid_->header();
    for (int i = 0; i < pageFields_->Count() && i < h->count(); ++i) {
        TPageField& f = pageFields_->Item(i);
        f.SetColPos(h->visualIndex(i));
        if (!h->isSectionHidden(i)) f.SetWidth(h->sectionSize(i));
    }
}

void TResultTabsView::HeaderResized(int logical, int newSize) {
    // A hidden column reports width 0; its width stays for when it is shown again.
    if (fillingHeader_ || !pageFields_ || newSize <= 0 || logical < 0 || logical >= pageFields_->Count())
        return;
    pageFields_->Item(logical).SetWidth(newSize);
}

void TResultTabsView::HeaderMenu(const QPoint& pos) {
    if (!pageFields_) return;
    auto* menu = new QMenu(grid_);
    menu->setObjectName("PopupMenuHeader");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < pageFields_->Count(); ++i) {
        const TPageField& f = pageFields_->Item(i);
        QAction* a = menu->addAction(ToQt(f.Name()));
        a->setObjectName(QString("miHeaderPopUp%1").arg(i));
        a->setCheckable(true);
        a->setChecked(f.Visible());
        // The first column cannot be hidden.
        a->setEnabled(i > 0);
        TPageFieldList* list = pageFields_;
        connect(a, &QAction::triggered, this, [this, list, i](bool on) {
            if (list != pageFields_ || i >= list->Count()) return;
            list->Item(i).SetVisible(on);
            grid_->header()->setSectionHidden(i, !on);
            if (on && grid_->header()->sectionSize(i) < 20)
                grid_->header()->resizeSection(i, std::max(40, list->Item(i).Width()));
        });
    }
    menu->popup(grid_->header()->mapToGlobal(pos));
}

void TResultTabsView::TabMenu(const QPoint& pos) {
    auto* menu = new QMenu(bar_);
    menu->setObjectName("PopupMenuTabs");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool onlyOne = tabs_.VisibleCount() <= 1;
    for (int i = 0; i < tabs_.Count(); ++i) {
        const TTabInfo& t = tabs_.Item(i);
        QAction* a = menu->addAction(ToQt(t.Name()));
        a->setObjectName(QString("miTabPopUp%1").arg(t.ID));
        a->setCheckable(true);
        a->setChecked(t.Visible);
        a->setEnabled(!(t.Visible && onlyOne));
        const int id = t.ID;
        connect(a, &QAction::triggered, this, [this, id](bool on) {
            if (on)
                ShowTab(id);
            else
                HideTab(id);
        });
    }
    menu->popup(bar_->mapToGlobal(pos));
}

void TResultTabsView::Tick() {
    if (!settingsApplied_ && controller_.DatabaseOpen()) {
        // The stored layouts came with the settings; the shown set is applied here.
        settingsApplied_ = true;
        tabs_.UpdateVisibility(AppConfig().VisibleTabs);
        if (tabs_.VisibleCount() == 0) tabs_.InitTabs();
        RebuildPageTabs();
        SwitchPageTab();
    }
}

void TResultTabsView::PagesSettled() {
    // A crawl's end, a load or a removal settles duplicates, link counts, headings and the
    // scraping columns' counts: the view is taken again with the tab's columns.
    ChangeTab();
}

void TResultTabsView::PagesChanged() {
    // The scraping tab lists pages once some have results (a crawl brings the first ones).
    if (pagesMode_ == pmScraping)
        grid_->Model().SetScrapingResults(controller_.Loaded().HasScrapingResults());
    grid_->Model().Refresh();
}

void TResultTabsView::DropPageRows() {
    grid_->Model().DropRows();
}

void TResultTabsView::ProjectChanged() {
    grid_->ForgetAwaitedFocus();
    // Custom-search columns belong to the search that made them.
    if (TPageFieldList* l = fieldLists_.GetPageFieldList(tabCustomSearch); l && l->Count() > 3) {
        l->Clear();
        l->Add({fidRowNumber, fidURL});
    }
    ChangeTab();
}

TURIItem* TResultTabsView::FocusedPage() const {
    return grid_->FocusedPage();
}

TURIItem* TResultTabsView::FocusedHTMLPage() const {
    TURIItem* p = FocusedPage();
    return p && p->GetPageType() == ptHTML ? p : nullptr;
}

std::vector<std::string> TResultTabsView::SelectedProjectsURL() const {
    std::vector<std::string> urls;
    if (!SelectedProjects) return urls;
    for (const TProject* p : SelectedProjects()) urls.push_back(p->URL());
    return urls;
}

std::vector<std::string> TResultTabsView::AllProjectsURL() const {
    std::vector<std::string> urls;
    for (const auto& p : controller_.Projects().Items()) urls.push_back(p->URL());
    return urls;
}

void TResultTabsView::GridClicked(const QModelIndex& index) {
    if (!index.isValid() || controller_.WorkingStatus() == wsCalcPR) return;
    TURIItem* page = grid_->Model().PageAt(index.row());
    emit CurrentPageChanged(page);
    const TPageField* f = grid_->Model().FieldAt(index.column());
    if (!page || !f || page->GetPageType() != ptHTML) return;
    if (activeTab_ == tabIndexing && pagesMode_ == pmDefault && f->FieldID() == fidOpenInBrowser)
        OpenWebURL(IndexQuerySearchURL(page->GetURL()));
    // The uniqueness of a page: how alike the other pages of the last check are. Not while a
    // check fills the results.
    if (activeTab_ == tabContent && pagesMode_ == pmDefault &&
        (f->FieldID() == fidUniq || f->FieldID() == fidQuestion) &&
        controller_.WorkingStatus() != wsCheckingUniq && SimilaritySource) {
        if (const TUniqResultList* results = SimilaritySource())
            ShowURLSimilarity(page, grid_->window(), *results);
    }
}

void TResultTabsView::GridDoubleClicked(const QModelIndex& index) {
    if (!index.isValid() || activeTab_ == tabPageSpeed) return;
    const TPageField* f = grid_->Model().FieldAt(index.column());
    // On the report tab the column decides, the page reports' rows of pages too: an address
    // cell opens what it shows, a domain as https, any other cell nothing.
    if (activeTab_ == tabCustomFilters) {
        if (f)
            OpenWebURL(CustomReportCellOpenURL(BaseFieldID(f->FieldID()),
                                               grid_->Model().data(index).toString().toStdString()));
        return;
    }
    if (const TURIItem* p = grid_->Model().PageAt(index.row())) OpenWebURL(p->GetURL());
}

}  // namespace kes
