#pragma once
// The projects panel: its caption with the project count, the search box edPSearch and the
// tree lsProjects of groups, projects and sub-domain projects (rules in
// ui/control/projects_tree.h). The window tells it when the list changed (Rebuild) and decides
// whether a focused project may become current.
#include <QAbstractItemModel>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/control/projects_tree.h"

class QLabel;
class QLineEdit;
class QMenu;

namespace kes {

class TMainController;

class TProjectsTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    TProjectsTreeModel(TMainController& controller, QObject* parent = nullptr);

    // Rebuilds the tree from the project list, the groups and the search text.
    void Rebuild(const std::string& search);
    // Repaints when the same projects are listed in the same places, else rebuilds. Never
    // touches a project of an earlier list, which may be gone.
    void Refresh(const std::string& search);
    const TProjectsTree& Tree() const { return tree_; }
    const TProjectsTreeNode* Node(const QModelIndex& index) const;
    QModelIndex IndexOf(const TProjectsTreeNode* node) const;
    QModelIndex IndexOfProject(const TProject* p) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Whether the view shows the node's children (a group's picture follows it).
    std::function<bool(const QModelIndex&)> Expanded;
    // The projects top to bottom, as the list shows them with every group open.
    std::vector<TProject*> ProjectsTopToBottom() const;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    QIcon ProjectIcon(const TProject& p) const;

    TMainController& controller_;
    TProjectsTree tree_;
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::string search_;
    bool built_ = false;
    mutable std::map<int, QIcon> icons_;
    struct TShape {
        const TProject* Project;
        std::int64_t ID;
        std::string Folder;
        const TProject* Parent;
        bool operator==(const TShape&) const = default;
    };
    std::vector<TShape> Shape() const;
    std::vector<TShape> shape_;
};

class TProjectsPanel : public QWidget {
    Q_OBJECT
public:
    TProjectsPanel(TMainController& controller, QWidget* parent = nullptr);

    // The window calls these.
    void Rebuild();
    void Refresh();
    // The chosen projects and the focused one; while a command of the context menu runs, those
    // the menu was opened on.
    std::vector<TProject*> SelectedProjects() const;
    TProject* FocusedProject() const;
    QTreeView* Tree() const { return view_; }
    // The search box over the list (edPSearch).
    QLineEdit* SearchBox() const { return search_; }
    TProjectsTreeModel& Model() { return *model_; }

    // Asked when the user focuses a project; false refuses the change (the focus goes back).
    std::function<bool(TProject*)> OnFocusProject;
    // Runs work that may move the view's current row by itself (the view taking the focus):
    // nothing is chosen, and the row goes back to the current project's.
    void WithoutChoosing(const std::function<void()>& work);
    // The window's commands on the selected projects, for the context menu.
    std::function<void()> OnRescan, OnDelete, OnExport;
    // The list was built again and shows nothing (no project, no group, no search).
    std::function<void()> OnEmpty;
    // The focused row is a group's (the menu's row while its command runs).
    bool GroupFocused() const { return FocusedGroup().has_value(); }
    // Informs of a failed save.
    std::function<void(const std::string&)> OnError;

    // Group operations as the menu runs them (also used by tests).
    bool AddGroup(const std::string& name);
    bool RenameGroup(const std::string& name, const std::string& newName);
    bool DeleteGroup(const std::string& name);
    void MoveSelectedToGroup(const std::string& folder);
    // Asks the focused project's new alias and stores it.
    void AskAlias();
    // Commands of the window shown at the end of the context menu, after a separator.
    void AddToPopup(const QList<QAction*>& actions);
    // The window's imports into the current project, the menu's "Add URLs" submenu.
    void SetAddURLActions(const QList<QAction*>& actions);
    // A drop of the selected projects on the node at index (invalid: empty space). Projects
    // change groups only while no work runs, by the menu or by a drop.
    bool DropSelectedOn(const QModelIndex& target);
    bool CanDropSelectedOn(const QModelIndex& target) const;
    QString Caption() const;
    QMenu* PopupMenu() const { return popup_; }
    void UpdatePopup();
    // The window's state changed: an open menu enables what the work now allows (a right-click
    // on another project opens the menu while that project loads).
    void StatesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TProjectGroupStore Store();
    void Saved(const std::function<void()>& work);
    void AfterReset();
    // userRow: the row is where the user put it (a group stays focused); else the view moved it.
    void FollowCurrentProject(bool userRow);
    void CurrentChanged(const QModelIndex& current);
    void BuildPopup();
    void ApplyPopupStates();
    void AskAddGroup();
    void AskRenameGroup();
    // The rows the context menu is opened on, kept until its command has run.
    void OpenPopup(const QPoint& pos);
    std::vector<TProject*> SelectedInView() const;
    TProject* FocusedInView() const;
    // The focused group's name (the menu's while its command runs), or none when the focused
    // row is not a group.
    std::optional<std::string> FocusedGroup() const;
    std::optional<std::string> GroupInView() const;

    TMainController& controller_;
    TProjectsTreeModel* model_ = nullptr;
    QTreeView* view_ = nullptr;
    QLabel* caption_ = nullptr;
    QLineEdit* search_ = nullptr;
    QMenu* popup_ = nullptr;
    QMenu* moveMenu_ = nullptr;
    QMenu* addURLMenu_ = nullptr;
    TProjectsMenuState popupState_;
    std::set<std::string> expandedGroups_;
    bool firstBuild_ = true;
    bool filling_ = false;
    // The current project the row last followed: only compared, never read.
    const TProject* followed_ = nullptr;
    // A project of the list, found again by its place in memory and its ID when a command runs
    // (the list may have been read again meanwhile); only compared until then.
    struct TKeptProject {
        const TProject* Project = nullptr;
        std::int64_t ID = 0;
    };
    TProject* Find(const TKeptProject& kept) const;
    struct TPopupRows {
        std::vector<TKeptProject> Selected;
        TKeptProject Focused;
        std::optional<std::string> Group;
    };
    std::optional<TPopupRows> popupRows_;
};

}  // namespace kes
