#pragma once
// The projects panel without widgets: the tree of groups, projects and sub-domain projects
// built from the project list, the case-insensitive search, the node order, the drag and drop
// rules, the group operations (saved at once) and the texts of nodes, hints and the panel's
// caption.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class TProject;
class TProjectList;

struct TProjectsTreeNode {
    std::string Group;            // the group's name; empty for a project node
    TProject* Project = nullptr;  // null for a group node
    TProjectsTreeNode* Parent = nullptr;
    std::vector<std::unique_ptr<TProjectsTreeNode>> Children;

    bool IsGroup() const { return Project == nullptr; }
    // Nodes below this one, all levels.
    int Descendants() const;
    int IndexInParent(const std::vector<std::unique_ptr<TProjectsTreeNode>>& roots) const;
};

struct TProjectsTree {
    std::vector<std::unique_ptr<TProjectsTreeNode>> Roots;
    int ShownProjects = 0;
    bool Searching = false;  // a search text was given (the count is then the matches)

    const TProjectsTreeNode* FindProject(const TProject* p) const;
    const TProjectsTreeNode* FindGroup(std::string_view name) const;
};

// True when the display name contains the search text, without regard to case (Unicode
// lower case); an empty or blank search matches everything.
bool ProjectSearchMatches(std::string_view displayName, std::string_view search);

// The tree: one node per group in list order; each shown project without a shown parent below
// its group (top level when it has none or names no group); a project whose parent domain's
// project is shown and in the same group below that project, otherwise below its own group.
// Projects' Parent links are found first (TProjectList::FindParents).
TProjectsTree BuildProjectsTree(TProjectList& projects, const std::vector<std::string>& groups,
                                std::string_view search);

// Sorts every level: groups ahead of projects; groups by name, projects by display name
// (column 0) or page count (column 1), names without regard to case.
void SortProjectsTree(TProjectsTree& tree, int column, bool ascending);

// Texts.
std::string GroupNodeText(const TProjectsTreeNode& group);  // "name (nodes below)"
std::string ProjectPagesText(const TProject& p);            // digits grouped by three
std::string ProjectPagesCopyText(const TProject& p);        // the count as a copy takes it
struct TProjectHintTexts {
    std::string SourceURL = "Source URL:", LastScan = "Last scan", ScanTime = "Scan time",
                NotAvailable = "n/a";
};
std::string ProjectHint(const TProject& p, const TProjectHintTexts& texts);
// "Projects: n" with the search's matches while searching, else every project.
std::string ProjectsCaption(std::string_view projectsWord, const TProjectsTree& tree, int allProjects);

// Drag and drop: only project nodes are dragged; empty space accepts; a project node refuses;
// a group accepts when the dragged project is in another group.
bool CanDragNode(const TProjectsTreeNode* node);
bool CanDropOn(const TProject* dragged, const TProjectsTreeNode* target);
// The folder the selected projects get by the drop, or none when the drop changes nothing
// (onto a project, or an ungrouped project onto empty space).
std::optional<std::string> DropFolder(const TProject* dragged, const TProjectsTreeNode* target);

// The group operations. Groups and projects are saved at once through the store's functions;
// a save that fails throws and the caller reports it.
struct TProjectGroupStore {
    std::vector<std::string>& Groups;
    TProjectList& Projects;
    std::function<void(TProject&)> SaveProject;  // stored projects only
    std::function<void()> SaveGroups;
};
// False for a blank name or one that exists already.
bool AddProjectGroup(TProjectGroupStore& store, std::string_view name);
// False when the group is missing or the new name is blank or taken by another group.
bool RenameProjectGroup(TProjectGroupStore& store, std::string_view name, std::string_view newName);
// The group's projects stay, without a group.
bool DeleteProjectGroup(TProjectGroupStore& store, std::string_view name);
// Puts the projects into the group (empty: none); saves only those that changed.
int MoveProjectsToGroup(TProjectGroupStore& store, const std::vector<TProject*>& projects,
                        std::string_view folder);
// The user's name for a project, stored without leading and trailing blanks (blank: no alias).
void SetProjectAlias(TProjectGroupStore& store, TProject& project, std::string_view alias);

// The context menu's states from the selection and the focused node.
struct TProjectsMenuState {
    int Selected = 0;
    bool Rescan = false, Delete = false, CopyURL = false, Export = false;
    bool MoveToGroup = false, RemoveFromGroup = false, DeleteGroup = false, RenameGroup = false;
    std::vector<std::string> MoveTargets;  // sorted group names
};
TProjectsMenuState ProjectsMenuState(const std::vector<const TProjectsTreeNode*>& selected,
                                     const TProjectsTreeNode* focused,
                                     const std::vector<std::string>& groups);

}  // namespace kes
