/*
 * Shows the details of one page, or of a group of links that share an anchor or an outside domain:
 * six lists, a search snippet and the downloaded source. Showing something new clears the lists,
 * raises a generation number and starts a short timer. When it fires, a worker reads the link
 * lists and posts each result to the main loop, where it is dropped if the generation has moved
 * on. Long lists grow in portions as the view asks for more. Jobs carry copies of what they need
 * and leave widgets and models to the main loop. Exports have their own worker and read stored
 * links afresh.
 */
#include "ui/main/page_details_frame.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "crawler/chains.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "model/page_store.h"
#include "model/uri_item.h"
#include "platform/main_loop.h"
#include "reports/export_names.h"
#include "reports/tab_exports.h"
#include "reports/xlsx_export.h"
#include "ui/control/page_actions.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/main/cell_copy.h"
#include "ui/main/cell_range_hook.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

// A list of 1200 stored links opens with 500 rows; the next fetch, of up to 1000, brings the other
// 700.
constexpr int kFirstRows = 500;  // rows of a list read with the page
constexpr int kMoreRows = 1000;  // rows read on each fetchMore
// The lists StartLoad reads, in this order. Alternate has to stay last: its result is taken as the
// end of the whole load, and IsUpdating relies on that.
constexpr TDetailsList kLinkLists[] = {TDetailsList::InLinks, TDetailsList::OutLinks, TDetailsList::Images,
                                       TDetailsList::Alternate};
// Both name tables are indexed by the value of TDetailsList, so their order must follow the enum.
// It is not the order of the tabs on screen.
const char* const kTabNames[kDetailsListCount] = {"TabInLinks",   "TabOutLinks", "TabCanonical",
                                                  "TabRedirects", "TabImages",   "TabAlternate"};
const char* const kListNames[kDetailsListCount] = {"lsInLinks",   "lsOutLinks", "lsCanonical",
                                                   "lsRedirects", "lsImages",   "lsAlternate"};

// "export_" + the current project's domain, the start of the suggested file names.
std::string ExportNameOf(QWidget* w) {
    // The frame finds the main window through the widget tree. Under a window that is no
    // IWindowHost, or with no project open, the neutral name is used.
    auto* main = dynamic_cast<IWindowHost*>(w ? w->window() : nullptr);
    const TProject* p = main ? main->Controller().CurrentProject() : nullptr;
    return p ? p->ExportName() : std::string("export_noname");
}

// Tells the lists read by a worker from Canonical and Redirects, whose rows come whole with the
// page snapshot. Sorting and both exports depend on this split.
bool IsLinkList(TDetailsList l) {
    return l != TDetailsList::Canonical && l != TDetailsList::Redirects;
}

// A list that says "Loading" while its rows are read, and why it could not be read, and
// whose cells are selected as blocks.
class TDetailsTable : public QTableView {
public:
    explicit TDetailsTable(QWidget* parent) : QTableView(parent), hook(new TCellRangeHook(this)) {}
    TCellRangeHook* const hook;
    // The context menu, at the pointer or (from the keyboard) at the current cell.
    std::function<void(const QPoint& global)> OnMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override {
        QPoint at = e->globalPos();
        // From the keyboard the menu comes below the current cell.
        if (e->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid())
            at = viewport()->mapToGlobal(visualRect(currentIndex()).bottomLeft());
        if (OnMenu) OnMenu(at);
        // Accepting the event keeps it from going on to the parent widgets, which could open a
        // second menu.
        e->accept();
    }
    bool viewportEvent(QEvent* e) override {
        // The database's own words, for whoever wants them, over the translated error.
        auto* m = static_cast<TDetailsListModel*>(model());
        // A failed list has no rows, so there is no cell hint to lose: the error detail answers
        // over the whole viewport. The cast holds because the frame gives these tables no other
        // kind of model.
        if (e->type() == QEvent::ToolTip && m && !m->ErrorDetail().isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), m->ErrorDetail(), viewport());
            return true;
        }
        return QTableView::viewportEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        // The base class paints first and is done with its painter before another is opened on the
        // same viewport; the text then lies over the empty list.
        QTableView::paintEvent(e);
        auto* m = static_cast<TDetailsListModel*>(model());
        if (!m) return;
        // Loading wins over an error; a list with neither gets no text.
        const QString text = m->Loading() ? LangText("Loading") : m->Error();
        if (text.isEmpty()) return;
        QPainter p(viewport());
        QFont f = font();
        f.setPointSize(10);
        p.setFont(f);
        p.setPen(m->Loading() ? QColor(Qt::gray) : QColor(191, 0, 0));
        p.drawText(viewport()->rect().adjusted(5, 5, -5, -5), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   text);
    }
};

}  // namespace

// ---- list model ----------------------------------------------------------------------------

TDetailsListModel::TDetailsListModel(TDetailsList list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

// Returns the list to its blank state, dropping the pager and the loading mark as well. A caller
// that wants "Loading" shown has to set it after this call, as Show does.
void TDetailsListModel::Clear() {
    beginResetModel();
    rows_.clear();
    pager_.reset();
    total_ = 0;
    more_ = fetching_ = loading_ = false;
    error_.clear();
    errorDetail_.clear();
    endResetModel();
}

void TDetailsListModel::SetError(const QString& error, const QString& detail) {
    // Clear also empties both error texts, so they are set after it. With no pager left, the view
    // cannot ask a failed list for more rows.
    Clear();
    error_ = error;
    errorDetail_ = detail;
}

// Replaces the content with the first portion and ends the loading state. The pager is kept for
// fetchMore; lists that are already whole pass null.
void TDetailsListModel::Start(std::vector<TDetailsLinkRow> rows, std::int64_t total,
                              std::shared_ptr<TLinkPager> pager, bool more) {
    beginResetModel();
    rows_ = std::move(rows);
    // The total is never below the rows held. Canonical passes 0 with, say, 2 rows and gets 2,
    // while a stored list with 500 rows read out of 1200 keeps 1200 for its tab caption.
    total_ = std::max<std::int64_t>(total, static_cast<std::int64_t>(rows_.size()));
    pager_ = std::move(pager);
    // Without a pager there is nothing to fetch from, whatever the caller says.
    more_ = more && pager_;
    fetching_ = loading_ = false;
    error_.clear();
    errorDetail_.clear();
    endResetModel();
}

// Ends a fetch begun by fetchMore. New rows go to the end even when the list has been sorted, and
// the total stays as Start set it.
void TDetailsListModel::Append(std::vector<TDetailsLinkRow> rows, bool more) {
    // Both flags are set before the early return: an empty portion must still release the list, or
    // canFetchMore would refuse from then on.
    fetching_ = false;
    more_ = more;
    // An empty insert would give beginInsertRows a last row below the first, which Qt does not
    // allow.
    if (rows.empty()) return;
    const int first = static_cast<int>(rows_.size());
    // Both ends are inclusive: 1000 rows added to 500 are announced as 500 to 1499.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (auto& r : rows) rows_.push_back(std::move(r));
    endInsertRows();
}

int TDetailsListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDetailsListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(DetailsColumnKeys(list_).size());
}

QVariant TDetailsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    // The row is formatted afresh on each call, so nothing but rows_ has to be kept in step when
    // rows are sorted or added.
    const TDetailsLinkRow& r = rows_[static_cast<std::size_t>(index.row())];
    const bool links = list_ == TDetailsList::InLinks || list_ == TDetailsList::OutLinks;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const auto cells = DetailsCells(list_, r, false);
            return index.column() < static_cast<int>(cells.size())
                       ? ToQt(cells[static_cast<std::size_t>(index.column())])
                       : QVariant();
        }
        case Qt::DecorationRole:
            // Column 5 of the two link lists marks nofollow links with an icon; the other lists
            // have no such column and answer nothing here.
            if (links && index.column() == 5 && r.NoFollow)
                return QApplication::style()->standardIcon(QStyle::SP_DialogNoButton);
            return {};
        case Qt::BackgroundRole:
            // Every third row tinted, to follow long rows across.
            return (index.row() + 1) % 3 == 0 ? QVariant(QColor(247, 247, 251)) : QVariant();
        case Qt::UserRole:
            return r.NoFollow;
        default:
            return {};
    }
}

QVariant TDetailsListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const auto keys = DetailsColumnKeys(list_);
    return section < static_cast<int>(keys.size()) ? LangText(keys[static_cast<std::size_t>(section)])
                                                   : QVariant();
}

bool TDetailsListModel::canFetchMore(const QModelIndex& parent) const {
    // The view may ask again while a portion is still being read. fetching_ refuses until Append,
    // Start or Clear resets it, so one list has one fetch under way at a time.
    return !parent.isValid() && more_ && !fetching_ && pager_;
}

void TDetailsListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent) || !OnFetchMore) return;
    // Set before the callback, so that a question asked by the view from within it is already
    // refused.
    fetching_ = true;
    OnFetchMore(*this);
}

void TDetailsListModel::sort(int column, Qt::SortOrder order) {
    // Columns that sort: the texts of links (type, source, address, anchor) and of images
    // (address, alt), without regard to case; the rows read so far.
    const bool links = list_ == TDetailsList::InLinks || list_ == TDetailsList::OutLinks;
    // Other columns, and the -1 that stands for no sorting, leave the order as it is. The
    // Alternate list has clickable headers too, but no column of it passes this test.
    if (!(links && column >= 0 && column <= 3) &&
        !(list_ == TDetailsList::Images && (column == 1 || column == 2)))
        return;
    emit layoutAboutToBeChanged();
    // Equal texts keep the order they had, so sorting by type and then by source leaves the types
    // in order within each source. Descending uses c > 0 rather than the negation of c < 0, since
    // equal rows must compare false both ways.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const TDetailsLinkRow& a, const TDetailsLinkRow& b) {
        const QString x = ToQt(DetailsCells(list_, a, false)[static_cast<std::size_t>(column)]);
        const QString y = ToQt(DetailsCells(list_, b, false)[static_cast<std::size_t>(column)]);
        const int c = x.compare(y, Qt::CaseInsensitive);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    // Besides repainting the view, this signal clears the selected block, which addList ties to
    // it.
    emit layoutChanged();
}

// ---- frame ---------------------------------------------------------------------------------

TFramePageInfo::TFramePageInfo(QWidget* parent)
    : QWidget(parent),
      worker_(std::make_unique<TDetailsWorker>()),
      sourceWorker_(std::make_unique<TDetailsWorker>()),
      exportWorker_(std::make_unique<TDetailsWorker>()) {
    setObjectName("FramePageInfo");
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("PageControl");
    tabs_->setDocumentMode(true);
    l->addWidget(tabs_);
    // Builds one list tab: the table, its model, the block selection hook and the page that holds
    // them, all stored under the enum's value. The tab's place on screen is simply the order of
    // the calls.
    auto addList = [this](TDetailsList list) {
        const int i = static_cast<int>(list);
        auto* t = new TDetailsTable(tabs_);
        t->setObjectName(kListNames[i]);
        models_[i] = new TDetailsListModel(list, t);
        models_[i]->OnFetchMore = [this](TDetailsListModel& m) { FetchMore(m); };
        t->setModel(models_[i]);
        t->verticalHeader()->hide();
        t->verticalHeader()->setDefaultSectionSize(20);
        t->horizontalHeader()->setStretchLastSection(true);
        t->setWordWrap(false);
        t->setSortingEnabled(IsLinkList(list));
        t->horizontalHeader()->setSortIndicatorShown(false);
        // Rows come in the page's order until a column is clicked.
        t->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        t->OnMenu = [this](const QPoint& at) {
            UpdateMenuItems();
            popup_->popup(at);
        };
        // The block goes with the rows it was made on: new rows, or the same in another order.
        connect(models_[i], &QAbstractItemModel::modelReset, t->hook, &TCellRangeHook::Clear);
        connect(models_[i], &QAbstractItemModel::layoutChanged, t->hook, &TCellRangeHook::Clear);
        t->hook->OnChanged = [this] { UpdateMenuItems(); };
        // The connection comes after setModel because that call gives the view a new selection
        // model; one made earlier would watch the old one.
        connect(t->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this] { UpdateMenuItems(); });
        hooks_[i] = t->hook;
        connect(t, &QAbstractItemView::doubleClicked, this, [this, list](const QModelIndex& i) {
            if (list != TDetailsList::InLinks && list != TDetailsList::OutLinks) return;
            // Columns 1 and 2 hold the source and the address of a link; a double click on the
            // type or the anchor does nothing.
            if (i.column() != 1 && i.column() != 2) return;
            // Only web addresses go to the browser (through the program's opener).
            const std::string url = i.data().toString().toStdString();
            if (IsBrowserURL(url)) ShellOpenURL(url);
        });
        tables_[i] = t;
        auto* page = new QWidget(tabs_);
        page->setObjectName(kTabNames[i]);
        auto* pl = new QVBoxLayout(page);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->addWidget(t);
        tabs_->addTab(page, QString());
        if (list == TDetailsList::InLinks || list == TDetailsList::OutLinks) {
            t->setColumnWidth(0, 70);
            t->setColumnWidth(1, 280);
            t->setColumnWidth(2, 280);
            t->setColumnWidth(3, 160);
            t->setColumnWidth(4, 100);
        } else if (list == TDetailsList::Images) {
            t->setColumnWidth(0, 320);
            t->setColumnWidth(1, 320);
        } else if (list == TDetailsList::Redirects || list == TDetailsList::Alternate) {
            t->setColumnWidth(0, 500);
        }
    };
    for (TDetailsList list : {TDetailsList::InLinks, TDetailsList::OutLinks, TDetailsList::Canonical,
                              TDetailsList::Redirects, TDetailsList::Images})
        addList(list);
    snippet_ = new QTextBrowser(tabs_);
    snippet_->setObjectName("SnippetBrowser");
    // A click on a link in the snippet neither loads it into this small browser nor opens it
    // outside.
    snippet_->setOpenLinks(false);
    snippet_->setOpenExternalLinks(false);
    auto* snippetTab = new QWidget(tabs_);
    snippetTab->setObjectName("TabSnippet");
    (new QVBoxLayout(snippetTab))->addWidget(snippet_);
    snippetTab->layout()->setContentsMargins(0, 0, 0, 0);
    tabs_->addTab(snippetTab, QString());
    // Added after the snippet, so Alternate is list 5 but tab 6. Code that needs a tab looks it up
    // by its page widget and does not count.
    addList(TDetailsList::Alternate);
    source_ = new QPlainTextEdit(tabs_);
    source_->setObjectName("memSource");
    source_->setReadOnly(true);
    source_->setLineWrapMode(QPlainTextEdit::NoWrap);
    source_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* sourceTab = new QWidget(tabs_);
    sourceTab->setObjectName("TabSource");
    (new QVBoxLayout(sourceTab))->addWidget(source_);
    sourceTab->layout()->setContentsMargins(0, 0, 0, 0);
    tabs_->addTab(sourceTab, QString());

    popup_ = new QMenu(this);
    popup_->setObjectName("mnuPopup");
    auto add = [this](const char* name, const QString& text) {
        QAction* a = popup_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QAction* copy = add("mmnuCopy", LangText("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action is also added to the frame itself: its shortcut works within the widgets that own
    // the action, and the popup menu alone would not give the lists Ctrl+C.
    addAction(copy);
    connect(copy, &QAction::triggered, this, [this] { CopyToClipboard(); });
    connect(add("mmnuOpenWebArch", LangText("nameOpenInWebArchive")), &QAction::triggered, this, [this] {
        QTableView* t = ActiveTree();
        if (!t || !t->currentIndex().isValid()) return;
        const QModelIndex i = t->currentIndex();
        // The source address is taken when the current cell is in column 1; from the other columns
        // the link's own address in column 2 is used.
        OpenInWebArchive(i.siblingAtColumn(i.column() == 1 ? 1 : 2).data().toString().toStdString());
    });
    popup_->addSeparator();
    connect(add("mmnuExportExcel", LangText("Export to Excel")), &QAction::triggered, this, [this] {
        const QString f = SaveExcelFileDialog(ToQt(ExportNameOf(this) + "_info"), this);
        if (!f.isEmpty()) ExportExcel(f);
    });
    connect(add("mmnuExportCSV", LangText("Export to CSV")), &QAction::triggered, this, [this] {
        // The suggested name takes the tab's hint, which is the plain list name, while the tab's
        // text is built with the row total as well.
        const QString f = SaveCSVFileDialog(
            ToQt(ExportNameOf(this) + "_info_[") + tabs_->tabToolTip(tabs_->currentIndex()) + "]", this);
        if (!f.isEmpty()) ExportCSV(f);
    });
    menuButton_ = new QToolButton(tabs_);
    menuButton_->setObjectName("FExportBtn");
    menuButton_->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogSaveButton));
    menuButton_->setAutoRaise(true);
    menuButton_->setFixedSize(22, 22);
    menuButton_->setToolTip(LangText("Export"));
    connect(menuButton_, &QToolButton::clicked, this, [this] {
        // Refreshed just before showing, since rows may have come or gone since the last update.
        UpdateMenuItems();
        // The button is 22 pixels square, so the menu opens 22 pixels to the left of it and 5
        // below its lower edge, at (-22, 27) in the button's coordinates.
        popup_->popup(menuButton_->mapToGlobal(QPoint(-menuButton_->width(), menuButton_->height() + 5)));
    });
    tabs_->setCornerWidget(menuButton_, Qt::TopRightCorner);

    // Delays the read until the selection rests. When a user steps through three pages 50 ms
    // apart, each Show restarts the timer and only the third page is read, 120 ms after it was
    // chosen.
    loadTimer_ = new QTimer(this);
    loadTimer_->setSingleShot(true);
    loadTimer_->setInterval(120);
    connect(loadTimer_, &QTimer::timeout, this, [this] { StartLoad(); });
    // Connected only once the tabs are built: adding the first tab already changes the current
    // one, and TabChanged needs the snippet and the source editor.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { TabChanged(); });
    // The list worked on is the one that last took the focus; the memo or the snippet taking it
    // leaves none.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus that leaves the frame, or goes nowhere, keeps focused_ as it is, so the commands
        // still act on the list last used.
        if (!now || !isAncestorOf(now)) return;
        focused_ = nullptr;
        for (QTableView* t : tables_)
            if (t == now || t->isAncestorOf(now)) focused_ = t;
        UpdateMenuItems();
    });
    UpdateTabCaptions();
    UpdateMenuItems();
}

TFramePageInfo::~TFramePageInfo() {
    // The lists go after this body: the focus leaving them, or their blocks, tell no one.
    disconnect(focusWatch_);
    for (TCellRangeHook* h : hooks_) h->OnChanged = nullptr;
    *alive_ = false;
    // The workers go before the queue is cleared, so a result posted by a job on its way out is
    // removed as well. The cleared flag covers a call that would still run.
    worker_.reset();
    sourceWorker_.reset();
    exportWorker_.reset();
    if (MainLoop::hasInstance()) MainLoop::instance().removePosted(this);
}

// Brings a worker's result to the main loop. The frame may be gone by the time the call runs, so
// the flag is tested then and not when posting. The frame is also passed as the owner, by which
// the destructor removes waiting calls.
void TFramePageInfo::Post(std::function<void()> fn) {
    std::weak_ptr<bool> alive = alive_;
    MainLoop::instance().post(
        [alive, fn = std::move(fn)] {
            // The locked pointer alone does not prove the frame usable: the flag still exists
            // while the destructor body runs, and is false by then.
            if (auto a = alive.lock(); a && *a) fn();
        },
        this);
}

bool TFramePageInfo::IsUpdating() const {
    // The waiting timer counts too; otherwise the frame would look idle between Show and
    // StartLoad. Fetching further rows and exporting do not count.
    return linkLoadsRunning_ > 0 || sourceLoading_ || loadTimer_->isActive();
}

QString TFramePageInfo::TabName(TDetailsList list) const {
    switch (list) {
        case TDetailsList::InLinks:
            return LangText("nameInLinks");
        case TDetailsList::OutLinks:
            return LangText("nameOutLinks");
        case TDetailsList::Images:
            return LangText("nameImages");
        case TDetailsList::Alternate:
            return LangText("Alternate");
        case TDetailsList::Canonical:
            return LangText("Canonical");
        case TDetailsList::Redirects:
            return LangText("Redirect");
    }
    return {};
}

void TFramePageInfo::UpdateTabCaptions() {
    for (int i = 0; i < kDetailsListCount; ++i) {
        const auto list = static_cast<TDetailsList>(i);
        // The tab is found through the table's page because the snippet sits between the lists;
        // the list's number is not its tab position.
        const int tab = tabs_->indexOf(tables_[i]->parentWidget());
        const QString name = TabName(list);
        tabs_->setTabText(tab, ToQt(DetailsTabCaption(name.toStdString(), models_[i]->Total())));
        // The hint keeps the name without the total; the CSV export builds its file name from it.
        tabs_->setTabToolTip(tab, name);
    }
    tabs_->setTabText(tabs_->indexOf(snippet_->parentWidget()), LangText("nameSnippet"));
    tabs_->setTabText(tabs_->indexOf(source_->parentWidget()), LangText("nameSourceCode"));
    tabs_->setTabToolTip(tabs_->indexOf(snippet_->parentWidget()), LangText("nameSnippet"));
    tabs_->setTabToolTip(tabs_->indexOf(source_->parentWidget()), LangText("nameSourceCode"));
}

// Null while the snippet or the source is in front, which is how the exports know there are no
// rows to write.
QTableView* TFramePageInfo::ShownTable() const {
    for (QTableView* t : tables_)
        if (t->parentWidget() == tabs_->currentWidget()) return t;
    return nullptr;
}

QTableView* TFramePageInfo::ActiveTree() const {
    // A list on a tab no longer shown is not worked on: the menu would act on what is not seen.
    return focused_ && focused_ == ShownTable() ? focused_ : nullptr;
}

// Null only for a table that is not one of the lists. ActiveTree returns one of them or null, so
// callers that have tested its result may use the hook directly.
TCellRangeHook* TFramePageInfo::HookOf(const QTableView* t) const {
    for (int i = 0; i < kDetailsListCount; ++i)
        if (tables_[i] == t) return hooks_[i];
    return nullptr;
}

void TFramePageInfo::UpdateMenuItems() {
    // The lists' signals lead here and are connected in the constructor before the popup is made.
    if (!popup_) return;
    auto item = [this](const char* name) { return popup_->findChild<QAction*>(QString::fromLatin1(name)); };
    // The exports follow the rows on show: none on the snippet and source tabs.
    QTableView* shown = ShownTable();
    const bool rows = shown && shown->model()->rowCount() > 0;
    item("mmnuExportExcel")->setEnabled(rows);
    item("mmnuExportCSV")->setEnabled(rows);
    QTableView* t = ActiveTree();
    if (!t) {
        item("mmnuOpenWebArch")->setEnabled(false);
        item("mmnuCopy")->setEnabled(false);
        return;
    }
    // Tables 0 and 1 are the incoming and outgoing links, the lists whose columns 1 and 2 the
    // archive command reads.
    const bool linkTab = t == tables_[0] || t == tables_[1];
    item("mmnuOpenWebArch")->setEnabled(linkTab && t->currentIndex().isValid());
    item("mmnuCopy")->setEnabled(HookOf(t)->Active() || t->selectionModel()->hasSelection());
}

TProject* TFramePageInfo::CurrentProject() const {
    auto* w = dynamic_cast<IWindowHost*>(window());
    return w ? w->Controller().CurrentProject() : nullptr;
}

TLoadedPageDetails TFramePageInfo::Details() const {
    auto* w = dynamic_cast<IWindowHost*>(window());
    // Without a main window the result is built over null; with one, it is the controller's
    // reader, which jobs take by value.
    return w ? w->Controller().PageDetails() : TLoadedPageDetails(nullptr);
}

std::uint64_t TFramePageInfo::Settles() const {
    auto* w = dynamic_cast<IWindowHost*>(window());
    return w ? w->Controller().Settles() : 0;
}

bool TFramePageInfo::ReadBeforeSettle() const {
    // Lists read when the settle counter stood at 4 are out of date once it is 5. While nothing
    // has been read yet the answer is no: the load still to come will see the newest data.
    return listsRead_ && Settles() > readAtSettle_;
}

void TFramePageInfo::PagesSettled() {
    if (ReadBeforeSettle()) Reload();
}

void TFramePageInfo::Reload() {
    // Shows the same subject again from current data. A group passes through ShowGroup, which lets
    // it by when its lists are out of date and, since the group is already shown, leaves the
    // chosen tab in front.
    switch (page_.Mode) {
        case TInfoMode::Page: {
            TProject* project = CurrentProject();
            Show(
                Details().PageSnapshot(page_.ID, project ? project->ID : 0, !project || project->InMemory()));
            break;
        }
        case TInfoMode::Anchor:
            ShowAnchor(std::string(page_.Anchor));
            // The text is copied because page_ is replaced on the way, and a reference into it
            // would change during the call.
            break;
        case TInfoMode::ExtDomain:
            ShowExternalDomain(std::string(page_.ExtDomain));
            break;
        case TInfoMode::Empty:
            break;
    }
}

bool TFramePageInfo::AnyListFailed() const {
    return std::ranges::any_of(models_, [](const TDetailsListModel* m) { return !m->Error().isEmpty(); });
}

void TFramePageInfo::ShowPage(std::int32_t pageID) {
    // Choosing the shown page again does nothing, so its scrolled and sorted lists survive. It is
    // read again if the pages have settled since or if a list failed, which makes a second click a
    // retry. Negative IDs never count as the shown page.
    if (pageID == page_.ID && pageID >= 0 && page_.IsPage() && !ReadBeforeSettle() && !AnyListFailed())
        return;
    TProject* project = CurrentProject();
    Show(Details().PageSnapshot(pageID, project ? project->ID : 0, !project || project->InMemory()));
}

void TFramePageInfo::ShowAnchor(const std::string& anchor) {
    ShowGroup(TInfoMode::Anchor, anchor);
}

void TFramePageInfo::ShowExternalDomain(const std::string& domain) {
    ShowGroup(TInfoMode::ExtDomain, domain);
}

void TFramePageInfo::ShowGroup(TInfoMode mode, const std::string& text) {
    // A group is the same one when both its kind and its text match; an anchor "news" and a domain
    // "news" are different groups.
    const bool shown =
        page_.Mode == mode && (mode == TInfoMode::Anchor ? page_.Anchor : page_.ExtDomain) == text;
    if (shown && !ReadBeforeSettle() && !AnyListFailed()) return;
    TProject* project = CurrentProject();
    // With no project there is nothing to read from, and the empty snapshot clears the frame.
    if (!project) return Show({});
    Show(GroupSnapshot(mode, text, project->ID, project->InMemory()));
    // A new group's links are in the incoming list: it comes forward.
    if (!shown) tabs_->setCurrentWidget(tables_[static_cast<int>(TDetailsList::InLinks)]->parentWidget());
}

// The one way to change what the frame shows. Everything of the old subject is stopped and cleared
// before page_ changes; the parts at hand are filled at once and the link lists are left to the
// timer.
void TFramePageInfo::Show(TPageSnapshot page) {
    // Cancelling reaches jobs that still run, but not results already waiting on the main loop;
    // those are recognised by their old generation and dropped. Exports go on, since they hold
    // their own copy of the page.
    ++generation_;
    worker_->CancelAll();
    sourceWorker_->CancelAll();
    // A cancelled job may end without posting anything, so its running marks are reset here and
    // not left to it.
    linkLoadsRunning_ = 0;
    sourceLoading_ = false;
    // Forgets which page the source belongs to, so the source tab downloads again even for the
    // same page.
    sourceFor_ = -1;
    listsRead_ = false;
    for (auto* m : models_) m->Clear();
    for (auto* h : hooks_) h->Clear();
    source_->clear();
    snippet_->clear();
    loadTimer_->stop();
    page_ = std::move(page);
    TProject* project = CurrentProject();
    const bool linksSet = project && project->Mode() == pmLinksSet;
    if (!page_.Empty()) {
        std::vector<TDetailsLinkRow> canonical, redirects;
        for (const auto& u : page_.Canonical) canonical.push_back({.URL = u});
        for (const auto& [dest, code] : page_.Redirects) redirects.push_back({.URL = dest, .Anchor = code});
        // These rows come with the snapshot, so both lists are complete at once: no pager, and a
        // total of 0 that Start raises to the number of rows.
        Model(TDetailsList::Canonical)->Start(std::move(canonical), 0, nullptr, false);
        Model(TDetailsList::Redirects)->Start(std::move(redirects), 0, nullptr, false);
        // A links-set project keeps no links to show; an in-memory one no anchors.
        const bool none = linksSet || (page_.Mode == TInfoMode::Anchor && page_.InMemory);
        if (!none) {
            for (TDetailsList l : kLinkLists) Model(l)->SetLoading(true);
            loadTimer_->start();
        }
    }
    UpdateTabCaptions();
    UpdateMenuItems();
    // The "Loading" text is drawn by paintEvent and is no part of the rows, so the tables are told
    // to repaint.
    for (QTableView* t : tables_) t->viewport()->update();
    // The tab in front may be the snippet or the source, which are filled only on this call;
    // without it they would stay blank until the user changed tabs.
    TabChanged();
}

// Reads the four link lists in one job and posts each as soon as it is ready, so the incoming
// links can be seen while the others are still being read.
void TFramePageInfo::StartLoad() {
    if (page_.Empty()) return;
    const std::uint64_t gen = generation_;
    const TPageSnapshot page = page_;
    linkLoadsRunning_ = 1;
    listsRead_ = true;
    // Noted before the job starts: if the pages settle while it reads, the lists count as out of
    // date and are read again.
    readAtSettle_ = Settles();
    worker_->Run(
        [this, gen, page, details = Details()](const std::atomic<bool>& cancelled) {
            for (TDetailsList list : kLinkLists) {
                if (cancelled) return;
                std::vector<TDetailsLinkRow> rows;
                std::shared_ptr<TLinkPager> pager;
                std::int64_t total = 0;
                bool more = false;
                QString error;
                try {
                    // A project in memory gives each list whole. A stored one gives a pager, its
                    // count and the first 500 rows; the pager then goes to the model for the later
                    // portions.
                    if (page.InMemory) {
                        rows = details.MemoryLinks(list, page);
                        total = static_cast<std::int64_t>(rows.size());
                    } else {
                        pager = details.Pager(list, page);
                        total = pager->Count();
                        // Counting a large table can take long, so cancelling is looked at again
                        // before the rows are fetched.
                        if (cancelled) return;
                        more = pager->Fetch(rows, kFirstRows);
                    }
                } catch (const std::exception& e) {
                    // A failure is kept to its own list: the loop goes on and the other lists are
                    // still read.
                    error = QString::fromUtf8(e.what());
                }
                const bool last = list == TDetailsList::Alternate;
                Post([this, gen, list, rows = std::move(rows), total, pager, more, last, error]() mutable {
                    if (gen != generation_) return;  // a newer page is shown
                    // A list that could not be read says so rather than showing none.
                    if (!error.isEmpty())
                        Model(list)->SetError(LangText("nameDetailsListError"), error);
                    else
                        Model(list)->Start(std::move(rows), total, pager, more);
                    // One job reads all the lists, so the mark falls only with the last one,
                    // whether that was read or failed.
                    if (last) linkLoadsRunning_ = 0;
                    UpdateTabCaptions();
                    UpdateMenuItems();
                });
            }
        },
        true);
}

// Reads the next portion for a list that was scrolled to its end. The pager and the list's kind
// are taken now; the job itself does not touch the model and finds it again on the main loop.
void TFramePageInfo::FetchMore(TDetailsListModel& m) {
    const std::uint64_t gen = generation_;
    std::shared_ptr<TLinkPager> pager = m.Pager();
    const TDetailsList list = m.List();
    worker_->Run(
        [this, gen, pager, list](const std::atomic<bool>& cancelled) {
            if (cancelled || !pager) return;
            std::vector<TDetailsLinkRow> rows;
            bool more = false;
            try {
                more = pager->Fetch(rows, kMoreRows);
            } catch (const std::exception&) {
                // Append still has to be posted after a failure, since it resets the model's
                // fetching mark.
                more = false;  // the rows read so far stay; the list ends here
            }
            Post([this, gen, list, rows = std::move(rows), more]() mutable {
                // The list may have been cleared for another page meanwhile, and these rows would
                // be added to the wrong one.
                if (gen != generation_) return;
                Model(list)->Append(std::move(rows), more);
            });
        },
        false);
}

void TFramePageInfo::TabChanged() {
    QWidget* cur = tabs_->currentWidget();
    // The snippet is built from the snapshot each time its tab comes forward, so it also takes up
    // a changed language. Groups of links have none.
    if (cur == snippet_->parentWidget() && page_.IsPage()) {
        TSnippetTexts t;
        t.TitleWord = LangText("Title").toStdString();
        t.DescriptionWord = LangText("Description").toStdString();
        t.Chars = LangText("characters").toStdString();
        t.NoSnippet = LangText("msgSnippetEmpty").toStdString();
        snippet_->setHtml(ToQt(BuildSnippetHTML(page_, t)));
    }
    if (cur == source_->parentWidget()) LoadSource();
    UpdateMenuItems();
}

// Downloads the page's source, and only when its tab is in front, so browsing the lists sends no
// requests.
void TFramePageInfo::LoadSource() {
    // Going back to the tab finds the text already there or on its way. A failed download counts
    // as well, until Show resets sourceFor_.
    if (!page_.IsPage() || sourceFor_ == page_.ID) return;
    // Source is offered for HTML pages and style sheets; for an image, say, the tab stays empty
    // and no request is made.
    if (page_.PageType != ptHTML && page_.PageType != ptStyleSheet) {
        source_->clear();
        return;
    }
    sourceFor_ = page_.ID;
    sourceLoading_ = true;
    source_->setPlainText(LangText("Loading"));
    const std::uint64_t gen = generation_;
    const std::string url = page_.URL;
    TProject* project = nullptr;
    if (auto* w = dynamic_cast<IWindowHost*>(window())) project = w->Controller().CurrentProject();
    // Worked out on the main loop, because the project may be gone by the time the job runs; the
    // job gets only the resulting text.
    const std::string agent = AppConfig().UserAgentForCurl(project);
    sourceWorker_->Run(
        [this, gen, url, agent](const std::atomic<bool>& cancelled) {
            std::string body;
            try {
                body = HTTPGetFollowRedirects(EncodeURLForRequest(url), false, agent);
            } catch (const std::exception& e) {
                // The error text takes the place of the source, so the user sees why there is
                // none.
                body = e.what();
            }
            // Nothing is posted for a cancelled download; Show has already reset the loading mark.
            if (cancelled) return;
            Post([this, gen, body = std::move(body)] {
                // Show can come between the test above and this call, so the generation is tested
                // as well.
                if (gen != generation_) return;  // the result of an earlier page
                sourceLoading_ = false;
                source_->setPlainText(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
            });
        },
        true);
}

QString TFramePageInfo::SelectionText() const {
    QTableView* t = ActiveTree();
    if (!t) return {};
    // A selected block comes before the current cell. Without either, or with no list in use, the
    // text is empty.
    if (const TCellRangeHook* hook = HookOf(t); hook->Active()) return hook->SelectionText();
    return t->currentIndex().isValid() ? CellCopyText(*t->model(), t->currentIndex()) : QString();
}

void TFramePageInfo::CopyToClipboard() {
    QTableView* t = ActiveTree();
    // The block, or without one the current cell as the list shows it.
    if (t && (HookOf(t)->Active() || t->currentIndex().isValid())) PutOnClipboard(SelectionText());
}

// Writes all six lists into one workbook, a sheet for each. Names, captions and rows held in the
// models are gathered first on the main loop; the worker then does the reading of stored links and
// the writing.
void TFramePageInfo::ExportExcel(const QString& file) {
    if (page_.Empty()) return;
    struct TSheet {
        TDetailsList List;
        std::string Name;
        std::vector<std::string> Captions;
        std::vector<TDetailsLinkRow> Rows;  // lists kept whole
    };
    std::vector<TSheet> sheets;
    for (TDetailsList list : {TDetailsList::InLinks, TDetailsList::OutLinks, TDetailsList::Canonical,
                              TDetailsList::Redirects, TDetailsList::Images, TDetailsList::Alternate}) {
        TSheet s{
            list,
            tabs_->tabText(tabs_->indexOf(tables_[static_cast<int>(list)]->parentWidget())).toStdString(),
            {},
            {}};
        for (const auto& k : DetailsColumnKeys(list)) s.Captions.push_back(LangText(k).toStdString());
        TDetailsListModel* m = Model(list);
        // Only lists complete in the model are copied from it. A stored list may hold 500 of its
        // 1200 rows, so its sheet gets no rows here and a pager in the job.
        if (!IsLinkList(list) || page_.InMemory)
            for (int r = 0; r < m->rowCount(); ++r) s.Rows.push_back(m->Row(r));
        sheets.push_back(std::move(s));
    }
    const TPageSnapshot page = page_;
    const std::string credit = GeneratedWith(AppConfig());
    const std::filesystem::path path = file.toStdString();
    exportWorker_->Run(
        [this, sheets = std::move(sheets), page, credit, path, file,
         details = Details()](const std::atomic<bool>& cancelled) mutable {
            // Closing the window stops a long export; the target stays as it was.
            const TExportProgress going = [&cancelled](std::int64_t, std::int64_t) { return !cancelled; };
            QString error;
            try {
                TXLSXExport x(path);
                x.Open();
                for (auto& s : sheets) {
                    // Each sheet gets a new pager and not the one on screen, which has already
                    // moved past the rows shown. Lists with rows of their own keep it null, with a
                    // total of 0.
                    std::unique_ptr<TLinkPager> pager;
                    std::int64_t total = 0;
                    // Stored links are read again from the table, every row of them.
                    if (IsLinkList(s.List) && !page.InMemory) {
                        pager = details.Pager(s.List, page);
                        total = pager->Count();
                    }
                    TDetailsSheetRows rows(s.List, s.Captions, std::move(s.Rows), std::move(pager), total);
                    WriteDetailsSheet(x, s.Name, page.URL, rows, credit, going);
                }
                x.Close();
            } catch (const std::exception& e) {
                // One failure ends the whole workbook, unlike loading, where each list fails
                // alone.
                error = QString::fromUtf8(e.what());
            }
            Post([this, file, error] {
                // An empty error tells the receiver that the file was written. Post drops the call
                // when the frame is gone.
                if (OnExported) OnExported(file, error);
            });
        },
        false);
}

// Writes just the list in front, so the snippet and source tabs write nothing. As in ExportExcel,
// stored links are read anew in the job while complete lists are copied from the model.
void TFramePageInfo::ExportCSV(const QString& file) {
    QTableView* t = ShownTable();
    if (!t || page_.Empty()) return;
    auto* m = static_cast<TDetailsListModel*>(t->model());
    const TDetailsList list = m->List();
    std::vector<std::string> captions;
    for (const auto& k : DetailsColumnKeys(list)) captions.push_back(LangText(k).toStdString());
    std::vector<TDetailsLinkRow> rows;
    const bool fromTable = IsLinkList(list) && !page_.InMemory;
    if (!fromTable)
        for (int r = 0; r < m->rowCount(); ++r) rows.push_back(m->Row(r));
    const TPageSnapshot page = page_;
    // The heading joins the tab's text as shown and the page's address, and is built now because
    // the tab may have changed when the job runs.
    const std::string caption = tabs_->tabText(tabs_->currentIndex()).toStdString() + " - URL: " + page_.URL;
    const std::string credit = GeneratedWith(AppConfig());
    const std::filesystem::path path = file.toStdString();
    exportWorker_->Run(
        [this, list, captions, rows = std::move(rows), fromTable, page, caption, credit, path, file,
         details = Details()](const std::atomic<bool>& cancelled) mutable {
            const TExportProgress going = [&cancelled](std::int64_t, std::int64_t) { return !cancelled; };
            QString error;
            try {
                std::unique_ptr<TLinkPager> pager;
                std::int64_t total = 0;
                if (fromTable) {
                    pager = details.Pager(list, page);
                    total = pager->Count();
                }
                TDetailsSheetRows sheet(list, captions, std::move(rows), std::move(pager), total);
                WriteTabCSV(path, caption, sheet, credit, going);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            Post([this, file, error] {
                if (OnExported) OnExported(file, error);
            });
        },
        false);
}

void TFramePageInfo::ApplyLanguage() {
    UpdateTabCaptions();
    // headerData translates on each call, so announcing a change of all columns is enough to get
    // the new words. The last section is inclusive, hence the minus one, and a list without
    // columns is skipped to avoid a range ending at -1.
    for (TDetailsListModel* m : models_)
        if (m->columnCount() > 0) emit m->headerDataChanged(Qt::Horizontal, 0, m->columnCount() - 1);
}

}  // namespace kes
