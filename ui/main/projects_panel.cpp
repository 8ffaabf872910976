/*
 * Shows the projects as a sortable two-column tree and turns the user's choices in it into calls
 * on the controller and on the window's callbacks. The model builds its own nodes from the
 * controller's list; each rebuild resets it, and the reset signal leads to AfterReset, which opens
 * the groups again and puts the focus on the current project. filling_ is raised around row
 * changes the panel makes itself, so that only the user's own move opens a project. Group commands
 * run inside Saved, which ends in a rebuild. Commands of the context menu act on the rows kept
 * when it opened.
 */
#include "ui/main/projects_panel.h"

#include <QColor>
#include <QDragMoveEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "platform/ascii.h"
#include "ui/control/main_controller.h"
#include "ui/control/menu_mnemonics.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/project_images.h"
#include "ui/main/cell_copy.h"
#include "ui/main/count_column_fit.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

// Marks a drag as one of project rows. The IDs it carries are not read by the drop, which moves
// the view's selected projects.
constexpr const char* kProjectsMime = "application/x-kestrova-projects";

// Drops are the panel's: it decides by the node under the cursor, not by the model.
class TProjectsTreeView : public QTreeView {
public:
    TProjectsTreeView(TProjectsPanel& panel, QWidget* parent) : QTreeView(parent), panel_(panel) {}

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->source() == this && e->mimeData()->hasFormat(kProjectsMime))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        QTreeView::dragMoveEvent(e);  // auto-scroll and the drop indicator
        // The base class has answered the event by the model's flags; the panel's answer comes
        // after it, so it is the one that stands.
        if (e->source() == this && panel_.CanDropSelectedOn(indexAt(e->position().toPoint())))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override {
        if (e->source() == this && panel_.DropSelectedOn(indexAt(e->position().toPoint()))) {
            // Only the folder changed: nothing is removed from the model by the move.
            e->setDropAction(Qt::CopyAction);
            // Not acceptProposedAction(): that would set the proposed move again, and after a move
            // the view removes the dragged rows.
            e->accept();
        } else {
            e->ignore();
        }
        // The base dropEvent is not called, so its tidying is done here: scrolling ends and the
        // view leaves its dragging state.
        stopAutoScroll();
        setState(NoState);
    }

    void focusInEvent(QFocusEvent* e) override {
        // Taking the focus with no current row, Qt makes the first row current: no choice of the
        // user's, so it must not open that project (the row follows the current project instead).
        panel_.WithoutChoosing([&] { QTreeView::focusInEvent(e); });
    }

private:
    TProjectsPanel& panel_;
};

}  // namespace

// ---- model ---------------------------------------------------------------------------------

TProjectsTreeModel::TProjectsTreeModel(TMainController& controller, QObject* parent)
    : QAbstractItemModel(parent), controller_(controller) {}

void TProjectsTreeModel::Rebuild(const std::string& search) {
    // Indexes carry raw node pointers, and the assignment to tree_ frees the old nodes. The reset
    // makes the view drop its indexes, so none of them outlives its node.
    beginResetModel();
    built_ = true;
    search_ = search;
    icons_.clear();
    tree_ = BuildProjectsTree(controller_.Projects(), AppConfig().ProjectGroups, search);
    SortProjectsTree(tree_, sortColumn_, sortOrder_ == Qt::AscendingOrder);
    // Taken before endResetModel, whose signal runs the panel's AfterReset at once: by then the
    // model is complete.
    shape_ = Shape();
    endResetModel();
}

// Lists, in list order, what decides a project's place. The ID stands beside the pointer because a
// new project may get the address of a freed one. Names and page counts are left out, so a change
// in those alone repaints and does not rebuild.
std::vector<TProjectsTreeModel::TShape> TProjectsTreeModel::Shape() const {
    std::vector<TShape> r;
    for (const auto& p : controller_.Projects().Items()) r.push_back({p.get(), p->ID, p->Folder, p->Parent});
    return r;
}

void TProjectsTreeModel::Refresh(const std::string& search) {
    // Without a reset the view keeps its selection, scroll position and open rows, so a rebuild is
    // done only when the rows themselves may differ.
    if (!built_ || search != search_ || Shape() != shape_) {
        Rebuild(search);
        return;
    }
    // A project's picture may have changed although its row did not, so pictures are fetched again
    // as the rows are painted.
    icons_.clear();
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int n = rowCount(parent);
        if (n == 0) return;
        // One dataChanged can cover only rows under the same parent, so the walk sends one for
        // each level, over both columns.
        emit dataChanged(index(0, 0, parent), index(n - 1, 1, parent));
        for (int r = 0; r < n; ++r) walk(index(r, 0, parent));
    };
    walk({});
}

// Null stands for the invalid index, which is the tree's unseen root; callers test for it.
const TProjectsTreeNode* TProjectsTreeModel::Node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const TProjectsTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TProjectsTreeModel::IndexOf(const TProjectsTreeNode* node) const {
    if (!node) return {};
    const int row = node->IndexInParent(tree_.Roots);
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<TProjectsTreeNode*>(node));
}

// A project with no node in the tree gives the invalid index; AfterReset and FollowCurrentProject
// rely on that to leave no row focused.
QModelIndex TProjectsTreeModel::IndexOfProject(const TProject* p) const {
    return IndexOf(tree_.FindProject(p));
}

QModelIndex TProjectsTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const auto& list = parent.isValid() ? Node(parent)->Children : tree_.Roots;
    if (row < 0 || row >= static_cast<int>(list.size()) || column < 0 || column > 1) return {};
    return createIndex(row, column, list[static_cast<std::size_t>(row)].get());
}

// A top-level node has no parent node, so IndexOf gets null and returns the invalid index, Qt's
// sign for the root.
QModelIndex TProjectsTreeModel::parent(const QModelIndex& child) const {
    const TProjectsTreeNode* n = Node(child);
    return n ? IndexOf(n->Parent) : QModelIndex();
}

int TProjectsTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only column 0 has children; otherwise the pages cell would claim the same
    // children again.
    if (parent.column() > 0) return 0;
    return static_cast<int>(parent.isValid() ? Node(parent)->Children.size() : tree_.Roots.size());
}

int TProjectsTreeModel::columnCount(const QModelIndex&) const {
    return 2;
}

QIcon TProjectsTreeModel::ProjectIcon(const TProject& p) const {
    // One decoded picture per place in the list's images, however many rows show it.
    const int i = p.ImageIndex();
    // The cache is filled from data(), which is const, hence the mutable map. emplace returns a
    // pair, whose first is the new entry.
    auto it = icons_.find(i);
    if (it == icons_.end()) it = icons_.emplace(i, ProjectImage(controller_.Projects(), p)).first;
    return it->second;
}

std::vector<TProject*> TProjectsTreeModel::ProjectsTopToBottom() const {
    std::vector<TProject*> r;
    // A node comes before its children, so a project precedes its sub-domain projects. A group
    // adds nothing itself, but its children are visited.
    std::function<void(const std::vector<std::unique_ptr<TProjectsTreeNode>>&)> walk =
        [&](const auto& nodes) {
            for (const auto& n : nodes) {
                if (n->Project) r.push_back(n->Project);
                walk(n->Children);
            }
        };
    walk(tree_.Roots);
    return r;
}

QVariant TProjectsTreeModel::data(const QModelIndex& index, int role) const {
    const TProjectsTreeNode* n = Node(index);
    if (!n) return {};
    // Null on a group's row: each role below rules out groups or tests p before reading it.
    const TProject* p = n->Project;
    switch (role) {
        case Qt::DisplayRole:
            if (n->IsGroup()) return index.column() == 0 ? ToQt(GroupNodeText(*n)) : QVariant();
            return index.column() == 0 ? ToQt(p->DisplayName()) : ToQt(ProjectPagesText(*p));
        case kCopyTextRole:
            // Only a project's pages cell has a text of its own for copying; other cells answer
            // with an empty value.
            return n->IsGroup() || index.column() == 0 ? QVariant() : ToQt(ProjectPagesCopyText(*p));
        case Qt::DecorationRole:
            if (index.column() != 0) return {};
            if (n->IsGroup()) return GroupImage(Expanded && Expanded(index));
            return ProjectIcon(*p);
        // Rows count from 0 under each parent: rows 2, 5 and 8 are tinted, and the count starts
        // afresh below the next parent.
        case Qt::BackgroundRole:
            // Every third row of each level is banded, as in the program's grids.
            return (index.row() + 1) % 3 == 0 ? QVariant(QColor(0xF7, 0xF7, 0xFB)) : QVariant();
        case Qt::ToolTipRole: {
            if (!p) return {};
            TProjectHintTexts t;
            t.SourceURL = LangText("Source URL:").toStdString();
            t.LastScan = LangText("nameLastScan").toStdString();
            t.ScanTime = LangText("nameScantime").toStdString();
            t.NotAvailable = LangText("n/a").toStdString();
            return ToQt(ProjectHint(*p, t));
        }
        case Qt::TextAlignmentRole:
            return index.column() == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        case Qt::FontRole:
            // The current project is asked for at each paint, so when another becomes current the
            // rows need a repaint, such as Refresh sends, before the bold type moves.
            if (p && p == controller_.CurrentProject()) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        case Qt::UserRole:
            return p ? QVariant::fromValue<qlonglong>(p->ID) : QVariant();
        default:
            return {};
    }
}

QVariant TProjectsTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? LangText("Project") : LangText("Pages");
}

Qt::ItemFlags TProjectsTreeModel::flags(const QModelIndex& index) const {
    const TProjectsTreeNode* n = Node(index);
    // The invalid index stands for the empty space around the rows. A drop may land there; whether
    // it is taken is for DropFolder to say.
    if (!n) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (n->IsGroup()) f |= Qt::ItemIsDropEnabled;
    if (CanDragNode(n)) f |= Qt::ItemIsDragEnabled;
    return f;
}

void TProjectsTreeModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column > 1) return;
    sortColumn_ = column;
    sortOrder_ = order;
    // The nodes are built again, not reordered, so the view loses its rows' state and AfterReset
    // has to restore it. The search text stays as it was.
    Rebuild(search_);
}

QStringList TProjectsTreeModel::mimeTypes() const {
    return {QString::fromLatin1(kProjectsMime)};
}

QMimeData* TProjectsTreeModel::mimeData(const QModelIndexList& indexes) const {
    QStringList ids;
    // A selected row brings an index for each column, so only column 0 is taken: rows with IDs 12
    // and 15 give "12,15". Groups are passed over.
    for (const QModelIndex& i : indexes)
        if (const TProjectsTreeNode* n = Node(i); n && n->Project && i.column() == 0)
            ids << QString::number(n->Project->ID);
    auto* m = new QMimeData;
    m->setData(kProjectsMime, ids.join(',').toUtf8());
    return m;
}

// ---- panel ---------------------------------------------------------------------------------

TProjectsPanel::TProjectsPanel(TMainController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName("ProjectsPanel");
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    caption_ = new QLabel(this);
    caption_->setObjectName("lblProjects");
    caption_->setContentsMargins(4, 2, 4, 0);
    l->addWidget(caption_);
    search_ = new QLineEdit(this);
    search_->setObjectName("edPSearch");
    search_->setPlaceholderText(LangText("Search projects"));
    search_->setClearButtonEnabled(true);
    l->addWidget(search_);
    model_ = new TProjectsTreeModel(controller_, this);
    view_ = new TProjectsTreeView(*this, this);
    view_->setObjectName("lsProjects");
    view_->setModel(model_);
    // The view remembers open rows by their first-column index, so an index from the pages column
    // is moved there before asking.
    model_->Expanded = [this](const QModelIndex& i) { return view_->isExpanded(i.siblingAtColumn(0)); };
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setDragEnabled(true);
    view_->setAcceptDrops(true);
    view_->setDropIndicatorShown(true);
    view_->setDragDropMode(QAbstractItemView::DragDrop);
    view_->setSortingEnabled(true);
    // Sorting builds the tree at once, before modelReset is connected below, so AfterReset does
    // not run for this build. The groups are opened by a later Rebuild.
    view_->sortByColumn(0, Qt::AscendingOrder);
    // Lets the view measure one row and use its height for all, which holds only while every row
    // is equally high.
    view_->setUniformRowHeights(true);
    // A narrow panel keeps both ends of a name: the host's start and its port or path.
    view_->setTextElideMode(Qt::ElideMiddle);
    setMinimumWidth(170);  // never squeezed down to a letter of each name
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The names keep their room; the pages column's caption is cut first.
    new TCountColumnFit(view_);
    view_->installEventFilter(this);
    l->addWidget(view_, 1);
    // Has to come before the connections, as one of them is made on popup_.
    BuildPopup();

    connect(search_, &QLineEdit::textChanged, this, [this] { Rebuild(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { AfterReset(); });
    // setModel gives the view a new selection model, so this connection must follow it; a later
    // setModel would leave it on the old one.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { CurrentChanged(current); });
    // A group's folder opens and closes with it.
    auto folderChanged = [this](const QModelIndex& i) {
        emit model_->dataChanged(i, i, {Qt::DecorationRole});
    };
    connect(view_, &QTreeView::expanded, this, [this, folderChanged](const QModelIndex& i) {
        const TProjectsTreeNode* n = model_->Node(i);
        if (!n || !n->IsGroup()) return;
        folderChanged(i);
        // Open groups are remembered by name, because nodes do not survive a rebuild. Rows opened
        // by the panel itself, as during a search, do not count as the user's choice.
        if (!filling_) expandedGroups_.insert(n->Group);
    });
    connect(view_, &QTreeView::collapsed, this, [this, folderChanged](const QModelIndex& i) {
        const TProjectsTreeNode* n = model_->Node(i);
        if (!n) return;
        if (n->IsGroup()) {
            folderChanged(i);
            if (!filling_) expandedGroups_.erase(n->Group);
        } else if (!filling_) {
            view_->expand(i);  // a project with sub-domain projects stays open
        }
    });
    connect(view_, &QWidget::customContextMenuRequested, this, &TProjectsPanel::OpenPopup);
    // The menu's command runs as the menu closes: the rows it was opened on are dropped once it
    // has run.
    connect(popup_, &QMenu::aboutToHide, this, [this] {
        // A zero timer waits for the next pass of the event loop. The menu may be open again by
        // then, on newly kept rows, and those must stay.
        QTimer::singleShot(0, this, [this] {
            if (!popup_->isVisible()) popupRows_.reset();
        });
    });
}

void TProjectsPanel::Rebuild() {
    model_->Rebuild(search_->text().toStdString());
}

void TProjectsPanel::Refresh() {
    model_->Refresh(search_->text().toStdString());
    caption_->setText(Caption());
    // With no current project the focused row is left alone. True means that a group the user
    // focused may keep the row.
    if (controller_.CurrentProject()) FollowCurrentProject(true);
}

// The focused row is the current project's, chosen when no row is (the list's commands act on
// the chosen rows); with none, or one outside the list, no row is, so choosing any listed
// project is a change that opens it. A group the user focused keeps the row until another
// project becomes current.
void TProjectsPanel::FollowCurrentProject(bool userRow) {
    TProject* current = controller_.CurrentProject();
    // followed_ takes the new project even when the function returns early below, so a change of
    // project overrides a focused group only once.
    const bool sameCurrent = std::exchange(followed_, current) == current;
    if (userRow && sameCurrent && GroupInView()) return;
    // Leaving a correct row untouched also keeps a selection of several rows. A focused group
    // makes FocusedInView null too, so with no current project the index itself is tested.
    if (FocusedInView() == current &&
        (current ? view_->selectionModel()->hasSelection() : !view_->currentIndex().isValid()))
        return;
    const QModelIndex i = model_->IndexOfProject(current);
    // The former value is put back below, not false, so that a caller which had raised the flag
    // still has it raised.
    const bool filling = std::exchange(filling_, true);
    if (current && i.isValid()) {
        view_->selectionModel()->setCurrentIndex(
            i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view_->scrollTo(i);
    } else {
        view_->selectionModel()->clear();
    }
    filling_ = filling;
}

void TProjectsPanel::WithoutChoosing(const std::function<void()>& work) {
    // Persistent, because the work may change the model's rows and a plain index would then be
    // stale.
    const QPersistentModelIndex before = view_->currentIndex();
    const bool filling = std::exchange(filling_, true);
    work();
    filling_ = filling;
    // Only a row the work made current by itself goes back.
    if (!filling_ && (view_->currentIndex() != before || !before.isValid())) FollowCurrentProject(false);
}

void TProjectsPanel::AfterReset() {
    // Raised so that opening groups is not stored as the user's choice and setting the row does
    // not open a project. This also runs without a reset, after a refused change of focus.
    filling_ = true;
    // An empty first list does not use up the flag: the groups are opened with the first tree that
    // has rows.
    if (firstBuild_ && !model_->Tree().Roots.empty()) {
        // Groups start open; afterwards the user's choice is kept.
        for (const auto& n : model_->Tree().Roots)
            if (n->IsGroup()) expandedGroups_.insert(n->Group);
        firstBuild_ = false;
    }
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model_->rowCount(parent); ++r) {
            const QModelIndex i = model_->index(r, 0, parent);
            const TProjectsTreeNode* n = model_->Node(i);
            if (n->Children.empty()) continue;
            // While searching every match is shown open.
            if (!n->IsGroup() || expandedGroups_.contains(n->Group) || model_->Tree().Searching)
                view_->expand(i);
            // Closed groups are walked too, so the projects inside already show their sub-domain
            // projects when the user opens the group.
            walk(i);
        }
    };
    walk({});
    // Branch marks only when a row has children: a flat list gives their room to the names.
    bool branches = false;
    // A group counts even when it is empty.
    for (const auto& n : model_->Tree().Roots) branches = branches || !n->Children.empty() || n->IsGroup();
    view_->setRootIsDecorated(branches);
    // The next Refresh then sees no change of project and leaves a group that the user has focused
    // since.
    followed_ = controller_.CurrentProject();
    const QModelIndex cur = model_->IndexOfProject(controller_.CurrentProject());
    if (cur.isValid()) {
        view_->selectionModel()->setCurrentIndex(
            cur, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view_->scrollTo(cur);
    } else if (controller_.CurrentProject()) {
        // The current project has no row here, for instance when the search leaves it out. clear()
        // drops the current index as well as the selection, so no other row stands in for it.
        view_->selectionModel()->clear();
    }
    filling_ = false;
    caption_->setText(Caption());
    // Nothing listed: the address field is where the first project begins. Not while a search
    // is typed, which keeps its box.
    if (model_->Tree().Roots.empty() && !model_->Tree().Searching && OnEmpty) OnEmpty();
}

QString TProjectsPanel::Caption() const {
    return ToQt(
        ProjectsCaption(LangText("Projects").toStdString(), model_->Tree(), controller_.Projects().Count()));
}

void TProjectsPanel::CurrentChanged(const QModelIndex& current) {
    if (filling_) return;
    const TProjectsTreeNode* n = model_->Node(current);
    // A focused group opens nothing, and coming back to the current project is no change.
    if (!n || !n->Project || n->Project == controller_.CurrentProject()) return;
    // With no handler set nothing is refused. The way back goes through a zero timer, because the
    // view is still in the middle of changing its current index here.
    if (OnFocusProject && !OnFocusProject(n->Project)) {
        // Refused while work runs: the focus goes back to the current project.
        QTimer::singleShot(0, this, [this] { AfterReset(); });
    }
}

std::vector<TProject*> TProjectsPanel::SelectedProjects() const {
    // Kept rows are looked up one by one in the present list, so a project deleted since the menu
    // opened simply drops out.
    if (!popupRows_) return SelectedInView();
    std::vector<TProject*> r;
    for (const TKeptProject& kept : popupRows_->Selected)
        if (TProject* p = Find(kept)) r.push_back(p);
    return r;
}

TProject* TProjectsPanel::FocusedProject() const {
    // Null when the focused row was a group's, or when the kept project is no longer listed.
    return popupRows_ ? Find(popupRows_->Focused) : FocusedInView();
}

std::vector<TProject*> TProjectsPanel::SelectedInView() const {
    std::vector<TProject*> r;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows(0))
        if (const TProjectsTreeNode* n = model_->Node(i); n && n->Project) r.push_back(n->Project);
    return r;
}

TProject* TProjectsPanel::FocusedInView() const {
    const TProjectsTreeNode* n = model_->Node(view_->currentIndex());
    return n ? n->Project : nullptr;
}

std::optional<std::string> TProjectsPanel::FocusedGroup() const {
    return popupRows_ ? popupRows_->Group : GroupInView();
}

std::optional<std::string> TProjectsPanel::GroupInView() const {
    const TProjectsTreeNode* n = model_->Node(view_->currentIndex().siblingAtColumn(0));
    return n && n->IsGroup() ? std::optional<std::string>(n->Group) : std::nullopt;
}

TProject* TProjectsPanel::Find(const TKeptProject& kept) const {
    if (!kept.Project) return nullptr;
    // Both must match: if a project with ID 7 was freed and one with ID 9 now has its address, the
    // result is null.
    for (const auto& p : controller_.Projects().Items())
        if (p.get() == kept.Project && p->ID == kept.ID) return p.get();
    return nullptr;
}

void TProjectsPanel::OpenPopup(const QPoint& pos) {
    // The rows as the user sees them when the menu opens: what moves them afterwards (the
    // focus coming back as the menu closes, a refresh) does not change what its commands act on.
    popupRows_.reset();
    // Filled apart from popupRows_, which stays empty through UpdatePopup. The focused project
    // asked for there thus comes from the view, the same row as is kept here.
    TPopupRows rows;
    for (TProject* p : SelectedInView()) rows.Selected.push_back({p, p->ID});
    if (TProject* p = FocusedInView()) rows.Focused = {p, p->ID};
    rows.Group = GroupInView();
    UpdatePopup();
    popupRows_ = std::move(rows);
    // popup() returns while the menu is still open, so the rows must live in a member and not in
    // this function.
    popup_->popup(view_->viewport()->mapToGlobal(pos));
}

TProjectGroupStore TProjectsPanel::Store() {
    // Gives the group functions the names held in the settings, the projects, and a way to save
    // each: a project's row through the controller, the groups through the settings file.
    return TProjectGroupStore{AppConfig().ProjectGroups, controller_.Projects(),
                              [this](TProject& p) { controller_.ProjectControl().SaveRow(p); },
                              [] { AppConfig().SaveGlobalSettingsToFile(ConfigJSONFile()); }};
}

void TProjectsPanel::Saved(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        if (OnError) OnError(e.what());
    }
    // Done after a failure too: part of the work may have taken effect before the exception, and
    // the list has to show the actual state.
    Rebuild();
}

bool TProjectsPanel::AddGroup(const std::string& name) {
    // Stays false when the work throws, since Saved catches the exception and reports it through
    // OnError.
    bool ok = false;
    Saved([&] {
        TProjectGroupStore s = Store();
        ok = AddProjectGroup(s, name);
    });
    // Stored without outer spaces, so " News " is kept as "News". Saved has already rebuilt the
    // list, so this counts from the next rebuild on.
    if (ok) expandedGroups_.insert(std::string(TrimAsciiSpace(name)));
    return ok;
}

bool TProjectsPanel::RenameGroup(const std::string& name, const std::string& newName) {
    bool ok = false;
    Saved([&] {
        TProjectGroupStore s = Store();
        ok = RenameProjectGroup(s, name, newName);
    });
    // erase returns 0 for a group that was closed, and then the new name is not entered: the open
    // state passes on only where there was one.
    if (ok && expandedGroups_.erase(name)) expandedGroups_.insert(std::string(TrimAsciiSpace(newName)));
    return ok;
}

bool TProjectsPanel::DeleteGroup(const std::string& name) {
    bool ok = false;
    Saved([&] {
        TProjectGroupStore s = Store();
        ok = DeleteProjectGroup(s, name);
    });
    return ok;
}

void TProjectsPanel::MoveSelectedToGroup(const std::string& folder) {
    // The rows are saved and the list built again: not while a crawl or a load runs.
    if (!controller_.PagesSettled()) return;
    const auto projects = SelectedProjects();
    Saved([&] {
        TProjectGroupStore s = Store();
        MoveProjectsToGroup(s, projects, folder);
    });
    if (!folder.empty()) expandedGroups_.insert(folder);
    // Saved has built the list once, before the target folder was entered as open; this second
    // build is what opens it. An empty folder names no group, so nothing is entered for it.
    Rebuild();
}

bool TProjectsPanel::CanDropSelectedOn(const QModelIndex& target) const {
    // Asked for each move of the drag. The focused project alone decides, though a drop then moves
    // all the selected ones.
    return controller_.PagesSettled() && CanDropOn(FocusedInView(), model_->Node(target.siblingAtColumn(0)));
}

bool TProjectsPanel::DropSelectedOn(const QModelIndex& target) {
    const auto folder = DropFolder(FocusedInView(), model_->Node(target.siblingAtColumn(0)));
    // No value refuses the drop, while an empty folder is a value and takes the projects out of
    // their group. The work is tested here too, because MoveSelectedToGroup returns without a word
    // and the drop would count as done.
    if (!folder || !controller_.PagesSettled()) return false;
    MoveSelectedToGroup(*folder);
    return true;
}

bool TProjectsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
        // Reads the list from the database again; the controller keeps the current project.
        if (controller_.PagesSettled()) controller_.ReloadProjects();
        // F5 is consumed even when the reload is not allowed now, so the tree does not handle it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TProjectsPanel::BuildPopup() {
    popup_ = new QMenu(this);
    popup_->setObjectName("PopupProjects");
    // The object names are how UpdatePopup and ApplyPopupStates find the items again. They use the
    // result of findChild untested, so a name changed here must change there too.
    auto add = [this](const char* name, const QString& text, const std::function<void()>& fn) {
        QAction* a = popup_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    add("pmRescan", LangText("nameRescan"), [this] {
        if (OnRescan) OnRescan();
    });
    add("pmDelete", LangText("Delete project(s)"), [this] {
        if (OnDelete) OnDelete();
    });
    addURLMenu_ = popup_->addMenu(LangText("Add URLs to the project"));
    addURLMenu_->setObjectName("pmAddURL");
    add("pmCopyURL", LangText("Copy URL"), [this] {
        QStringList urls;
        // Only projects are listed, one URL to a line; groups in the selection add nothing.
        for (TProject* p : SelectedProjects()) urls << ToQt(p->URL());
        PutOnClipboard(urls.join('\n'));
    });
    add("pmExport", LangText("Export to Excel"), [this] {
        if (OnExport) OnExport();
    });
    popup_->addSeparator();
    moveMenu_ = popup_->addMenu(LangText("nameMoveToGroup"));
    moveMenu_->setObjectName("pmMoveToGroup");
    add("pmRemoveFromGroup", LangText("nameRemoveFromGroup"), [this] { MoveSelectedToGroup({}); });
    popup_->addSeparator();
    add("pmAddGroup", LangText("nameAddNewGroup"), [this] { AskAddGroup(); });
    add("pmRenameGroup", LangText("nameRenameGroup"), [this] { AskRenameGroup(); });
    add("pmDeleteGroup", LangText("nameDeleteGroup"), [this] {
        if (const auto group = FocusedGroup()) DeleteGroup(*group);
    });
}

void TProjectsPanel::UpdatePopup() {
    std::vector<const TProjectsTreeNode*> selected;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows(0)) selected.push_back(model_->Node(i));
    const TProjectsTreeNode* focused = model_->Node(view_->currentIndex().siblingAtColumn(0));
    // What the rows allow is worked out once, as the menu opens, and kept; what the running work
    // allows is asked again in ApplyPopupStates.
    popupState_ = ProjectsMenuState(selected, focused, AppConfig().ProjectGroups);
    const TProjectsMenuState& s = popupState_;
    auto item = [this](const char* name) { return popup_->findChild<QAction*>(QString::fromLatin1(name)); };
    // One project gets no suffix, three give " (3)".
    const QString count = s.Selected > 1 ? QString(" (%1)").arg(s.Selected) : QString();
    item("pmRescan")->setText(LangText("nameRescan") + count);
    item("pmExport")->setText(LangText("Export to Excel") + count);
    item("pmExport")->setVisible(static_cast<bool>(OnExport));  // offered once a part exports projects
    // Deletes the entries of the last opening, which the menu owns; otherwise the targets would
    // pile up.
    moveMenu_->clear();
    for (const std::string& g : s.MoveTargets) {
        QAction* a = moveMenu_->addAction(GroupImage(false), ToQt(g));
        // The name is captured as a copy, since popupState_ and its list are replaced the next
        // time the menu opens.
        connect(a, &QAction::triggered, this, [this, g] { MoveSelectedToGroup(g); });
    }
    ApplyPopupStates();
}

void TProjectsPanel::StatesChanged() {
    // Only the enabled states change, so the texts and targets stay put under the pointer. A
    // closed menu gets its states when it is next opened.
    if (popup_->isVisible()) ApplyPopupStates();
}

void TProjectsPanel::ApplyPopupStates() {
    const TProjectsMenuState& s = popupState_;
    // Copying URLs and renaming or deleting a group do not depend on this; the other items set
    // here are disabled until the pages have settled.
    const bool idle = controller_.PagesSettled();
    auto item = [this](const char* name) { return popup_->findChild<QAction*>(QString::fromLatin1(name)); };
    item("pmRescan")->setEnabled(s.Rescan && idle && OnRescan);
    item("pmDelete")->setEnabled(s.Delete && idle && OnDelete);
    item("pmCopyURL")->setEnabled(s.CopyURL);
    item("pmExport")->setEnabled(s.Export && idle && OnExport);
    item("pmRemoveFromGroup")->setEnabled(s.RemoveFromGroup && idle);
    item("pmRenameGroup")->setEnabled(s.RenameGroup);
    item("pmDeleteGroup")->setEnabled(s.DeleteGroup);
    moveMenu_->menuAction()->setEnabled(s.MoveToGroup && !s.MoveTargets.empty() && idle);
    // URLs go into the current project: the menu's row must be it.
    const TProject* p = FocusedProject();
    // A submenu without actions is disabled as well, as it is until SetAddURLActions has filled
    // it.
    addURLMenu_->menuAction()->setEnabled(idle && p && p == controller_.CurrentProject() &&
                                          p->Mode() == pmRegular && !addURLMenu_->isEmpty());
}

void TProjectsPanel::AskAddGroup() {
    if (const auto name = AskTextLine(this, LangText("nameAddGroup"), LangText("nameEnterGroupName") + ":"))
        AddGroup(name->toStdString());
}

void TProjectsPanel::AskAlias() {
    TProject* p = FocusedProject();
    if (!p) return;
    const auto alias = AskTextLine(this, ToQt(FormatLangText(GetLangMsg("nameChangeAlias"), {p->SiteKey()})),
                                   LangText("nameNewAlias"), ToQt(p->DisplayName()));
    // No value ends it without saving; an empty text is still a value and goes on to
    // SetProjectAlias.
    if (!alias) return;
    Saved([&] {
        TProjectGroupStore s = Store();
        SetProjectAlias(s, *p, alias->toStdString());
    });
}

void TProjectsPanel::AddToPopup(const QList<QAction*>& actions) {
    // Each call adds to the end with a separator of its own, unlike SetAddURLActions, which
    // replaces what was there.
    popup_->addSeparator();
    popup_->addActions(actions);
}

void TProjectsPanel::SetAddURLActions(const QList<QAction*>& actions) {
    // clear() deletes only actions the menu owns, so those passed in earlier live on with their
    // own parent.
    addURLMenu_->clear();
    addURLMenu_->addActions(actions);
}

void TProjectsPanel::AskRenameGroup() {
    // Taken before the question is asked: while the user types, the event loop runs and the zero
    // timer may drop the kept rows, after which FocusedGroup would answer from the view.
    const auto group = FocusedGroup();
    if (!group) return;
    const std::string old = *group;
    const auto name = AskTextLine(
        this, QString::fromStdU32String(MenuCaptionAsTitle(LangText("nameRenameGroup").toStdU32String())),
        LangText("nameNewGroupName") + ":", ToQt(old));
    if (name) RenameGroup(old, name->toStdString());
}

}  // namespace kes
