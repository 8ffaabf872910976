/*
 * Turns the flat project list into the panel's tree and applies the group changes the user makes.
 * BuildProjectsTree lays the nodes out in list order, and SortProjectsTree then orders each level
 * in place. Nodes own their children but hold plain pointers to projects, so a tree must be
 * rebuilt once a project is deleted. A project belongs to a group through the text in its Folder
 * alone, which is why renaming or deleting a group walks the projects too.
 */
#include "ui/control/projects_tree.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "foundation/number_format.h"
#include "foundation/project.h"
#include "foundation/text_helpers.h"
#include "model/page_values.h"
#include "model/text_lower.h"
#include "platform/ascii.h"

namespace kes {

int TProjectsTreeNode::Descendants() const {
    int n = 0;
    for (const auto& c : Children) n += 1 + c->Descendants();
    return n;
}

// For a top-level node the siblings are `roots`, so the caller has to pass the Roots of the tree
// this node is in; with another tree's roots the result is -1. Sorting changes the index.
int TProjectsTreeNode::IndexInParent(const std::vector<std::unique_ptr<TProjectsTreeNode>>& roots) const {
    const auto& siblings = Parent ? Parent->Children : roots;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return static_cast<int>(i);
    return -1;
}

namespace {

template <class F>
const TProjectsTreeNode* FindNode(const std::vector<std::unique_ptr<TProjectsTreeNode>>& nodes,
                                  const F& pred) {
    for (const auto& n : nodes) {
        if (pred(*n)) return n.get();
        if (const TProjectsTreeNode* f = FindNode(n->Children, pred)) return f;
    }
    return nullptr;
}

// The returned pointer stays good while `to` grows, because the vector moves the unique_ptr and
// not the node. BuildProjectsTree relies on this when it keeps node pointers in its maps.
TProjectsTreeNode* Append(std::vector<std::unique_ptr<TProjectsTreeNode>>& to, TProjectsTreeNode* parent,
                          std::unique_ptr<TProjectsTreeNode> node) {
    node->Parent = parent;
    to.push_back(std::move(node));
    return to.back().get();
}

}  // namespace

const TProjectsTreeNode* TProjectsTree::FindProject(const TProject* p) const {
    // Group nodes have a null Project, so without this check a null `p` would find the first
    // group.
    if (!p) return nullptr;
    return FindNode(Roots, [p](const TProjectsTreeNode& n) { return n.Project == p; });
}

const TProjectsTreeNode* TProjectsTree::FindGroup(std::string_view name) const {
    for (const auto& n : Roots)
        if (n->IsGroup() && n->Group == name) return n.get();
    return nullptr;
}

bool ProjectSearchMatches(std::string_view displayName, std::string_view search) {
    const std::string_view s = TrimAsciiSpace(search);
    if (s.empty()) return true;
    return Utf8Lower(displayName).find(Utf8Lower(s)) != std::string::npos;
}

TProjectsTree BuildProjectsTree(TProjectList& projects, const std::vector<std::string>& groups,
                                std::string_view search) {
    TProjectsTree tree;
    tree.Searching = !TrimAsciiSpace(search).empty();
    // The parentOf helper below reads the Parent links, so they must be set before any node is
    // placed.
    projects.FindParents();
    std::unordered_map<std::string, TProjectsTreeNode*> groupNodes;
    for (const std::string& g : groups) {
        if (groupNodes.contains(g)) continue;  // a name listed twice gets one node
        auto node = std::make_unique<TProjectsTreeNode>();
        node->Group = g;
        groupNodes[g] = Append(tree.Roots, nullptr, std::move(node));
    }
    std::unordered_set<const TProject*> inList;
    for (const auto& p : projects.Items()) inList.insert(p.get());
    auto shown = [&](const TProject* p) { return ProjectSearchMatches(p->DisplayName(), search); };
    // A parent link is followed only to a project still in the list and shown.
    auto parentOf = [&](const TProject* p) -> TProject* {
        // The order of the tests matters: membership in the list is checked by address before
        // shown() reads through the pointer, so a link to a project that is gone is not followed.
        // A project naming itself as its parent counts as having none.
        return p->Parent && p->Parent != p && inList.contains(p->Parent) && shown(p->Parent) ? p->Parent
                                                                                             : nullptr;
    };
    std::unordered_map<const TProject*, TProjectsTreeNode*> projectNodes;
    auto addBelowGroup = [&](TProject* p) {
        auto node = std::make_unique<TProjectsTreeNode>();
        node->Project = p;
        auto g = p->Folder.empty() ? groupNodes.end() : groupNodes.find(p->Folder);
        TProjectsTreeNode* parent = g == groupNodes.end() ? nullptr : g->second;
        projectNodes[p] = Append(parent ? parent->Children : tree.Roots, parent, std::move(node));
    };
    // The first pass places the projects without a usable parent, which gives the sub-domain
    // projects something to attach to. When a search hides a parent, its child is placed here too.
    for (const auto& p : projects.Items()) {
        if (!shown(p.get())) continue;
        ++tree.ShownProjects;
        if (!parentOf(p.get())) addBelowGroup(p.get());
    }
    // Sub-domain projects after their parents, so that chains of sub-domains nest; a parent
    // in another group leaves the project in its own group.
    std::vector<TProject*> pending;
    for (const auto& p : projects.Items())
        if (shown(p.get()) && parentOf(p.get())) pending.push_back(p.get());
    // Each pass places the projects whose parent already has a node and puts the others off. With
    // A placed and pending holding C (below B) and then B (below A), the first pass places B and
    // the second C.
    while (!pending.empty()) {
        std::vector<TProject*> later;
        for (TProject* p : pending) {
            TProject* parent = parentOf(p);
            if (parent->Folder != p->Folder) {
                // This records the node in projectNodes as well, so the project's own sub-domain
                // projects can still nest below it.
                addBelowGroup(p);
                continue;
            }
            auto it = projectNodes.find(parent);
            if (it == projectNodes.end()) {
                later.push_back(p);
                continue;
            }
            auto node = std::make_unique<TProjectsTreeNode>();
            node->Project = p;
            projectNodes[p] = Append(it->second->Children, it->second, std::move(node));
        }
        if (later.size() == pending.size()) {
            // A cycle of parent links: place the rest in their groups.
            for (TProject* p : later) addBelowGroup(p);
            break;
        }
        pending.swap(later);
    }
    return tree;
}

namespace {

int CompareNoCase(std::string_view a, std::string_view b) {
    return Utf8Lower(a).compare(Utf8Lower(b));
}

void SortLevel(std::vector<std::unique_ptr<TProjectsTreeNode>>& nodes, int column, bool ascending) {
    std::stable_sort(nodes.begin(), nodes.end(), [&](const auto& a, const auto& b) {
        // Decided before the direction is applied, so groups stay on top in a descending sort as
        // well.
        if (a->IsGroup() != b->IsGroup()) return a->IsGroup();
        int c = 0;
        if (a->IsGroup())
            c = CompareNoCase(a->Group, b->Group);
        else if (column == 1)
            c = a->Project->PageCount() < b->Project->PageCount()
                    ? -1
                    : a->Project->PageCount() > b->Project->PageCount();
        else
            c = CompareNoCase(a->Project->DisplayName(), b->Project->DisplayName());
        // Strict in both directions: equal keys give false either way, which stable_sort requires
        // and which leaves them in their earlier order.
        return ascending ? c < 0 : c > 0;
    });
    for (auto& n : nodes) SortLevel(n->Children, column, ascending);
}

}  // namespace

void SortProjectsTree(TProjectsTree& tree, int column, bool ascending) {
    SortLevel(tree.Roots, column, ascending);
}

std::string GroupNodeText(const TProjectsTreeNode& group) {
    return group.Group + " (" + std::to_string(group.Descendants()) + ")";
}

std::string ProjectPagesText(const TProject& p) {
    return FormatCount(p.PageCount());
}

std::string ProjectPagesCopyText(const TProject& p) {
    return FormatCount(p.PageCount(), CopyNumberFormat());
}

std::string ProjectHint(const TProject& p, const TProjectHintTexts& texts) {
    std::string r = texts.SourceURL + " " + p.URL() + "\n" + texts.LastScan + ": ";
    if (p.IsNeverScanned()) {
        r += texts.NotAvailable;
    } else {
        std::string when;
        DateTimeToTextInto(p.LastScanDate, when);
        r += when;
    }
    // Read once so that the test and the text use the same value; zero or less shows as "-/-".
    const std::int64_t secs = p.Metrics.ElapsedTimeSec.load();
    r += "\n" + texts.ScanTime + ": " + (secs > 0 ? SecondsToText(secs) : std::string("-/-"));
    return r;
}

std::string ProjectsCaption(std::string_view projectsWord, const TProjectsTree& tree, int allProjects) {
    return std::string(projectsWord) + ": " +
           std::to_string(tree.Searching ? tree.ShownProjects : allProjects);
}

bool CanDragNode(const TProjectsTreeNode* node) {
    return node && !node->IsGroup();
}

// A null target stands for empty space and is accepted even for a project without a group;
// DropFolder then decides whether anything changes.
bool CanDropOn(const TProject* dragged, const TProjectsTreeNode* target) {
    if (!target) return true;
    if (!target->IsGroup()) return false;
    return dragged && dragged->Folder != target->Group;
}

// The two empty results differ: nullopt means do nothing, while an empty string means take the
// project out of its group.
std::optional<std::string> DropFolder(const TProject* dragged, const TProjectsTreeNode* target) {
    if (!dragged || !CanDropOn(dragged, target)) return std::nullopt;
    // A group with an empty name gives no folder, because an empty text would read as "no group".
    if (target) return target->Group.empty() ? std::nullopt : std::optional<std::string>(target->Group);
    if (dragged->Folder.empty()) return std::nullopt;
    return std::string();
}

namespace {

bool HasGroup(const std::vector<std::string>& groups, std::string_view name) {
    return std::find(groups.begin(), groups.end(), name) != groups.end();
}

void SaveIfStored(TProjectGroupStore& store, TProject& p) {
    if (!p.InMemory() && store.SaveProject) store.SaveProject(p);
}

}  // namespace

bool AddProjectGroup(TProjectGroupStore& store, std::string_view name) {
    const std::string n(TrimAsciiSpace(name));
    if (n.empty() || HasGroup(store.Groups, n)) return false;
    store.Groups.push_back(n);
    if (store.SaveGroups) store.SaveGroups();
    return true;
}

bool RenameProjectGroup(TProjectGroupStore& store, std::string_view name, std::string_view newName) {
    const std::string n(TrimAsciiSpace(newName));
    auto it = std::find(store.Groups.begin(), store.Groups.end(), name);
    if (it == store.Groups.end() || n.empty()) return false;
    // Renaming "News" to " News " ends here as a success without a save, before the check for a
    // taken name would find the group itself.
    if (n == *it) return true;
    if (HasGroup(store.Groups, n)) return false;
    // Copied before the overwrite, since the projects still carry the old name and are matched by
    // it below.
    const std::string old = *it;
    *it = n;
    if (store.SaveGroups) store.SaveGroups();
    for (const auto& p : store.Projects.Items()) {
        if (p->Folder != old) continue;
        p->Folder = n;
        SaveIfStored(store, *p);
    }
    return true;
}

bool DeleteProjectGroup(TProjectGroupStore& store, std::string_view name) {
    auto it = std::find(store.Groups.begin(), store.Groups.end(), name);
    if (it == store.Groups.end()) return false;
    const std::string old = *it;
    store.Groups.erase(it);
    if (store.SaveGroups) store.SaveGroups();
    for (const auto& p : store.Projects.Items()) {
        if (p->Folder != old) continue;
        p->Folder.clear();
        SaveIfStored(store, *p);
    }
    return true;
}

// Returns how many projects changed folder; null entries and projects already there are neither
// counted nor saved. `folder` is not checked against store.Groups.
int MoveProjectsToGroup(TProjectGroupStore& store, const std::vector<TProject*>& projects,
                        std::string_view folder) {
    int moved = 0;
    for (TProject* p : projects) {
        if (!p || p->Folder == folder) continue;
        p->Folder = std::string(folder);
        SaveIfStored(store, *p);
        ++moved;
    }
    return moved;
}

void SetProjectAlias(TProjectGroupStore& store, TProject& project, std::string_view alias) {
    project.Alias = std::string(TrimAsciiSpace(alias));
    SaveIfStored(store, project);
}

TProjectsMenuState ProjectsMenuState(const std::vector<const TProjectsTreeNode*>& selected,
                                     const TProjectsTreeNode* focused,
                                     const std::vector<std::string>& groups) {
    TProjectsMenuState s;
    s.Selected = static_cast<int>(selected.size());
    s.Rescan = s.Delete = s.CopyURL = s.Export = s.Selected > 0;
    s.MoveToGroup = !groups.empty();
    if (!focused) return s;
    if (focused->IsGroup()) {
        s.DeleteGroup = s.RenameGroup = true;
        // A focused group turns Delete off even when projects are selected with it, and
        // MoveTargets stays empty.
        s.Delete = false;
        return s;
    }
    s.MoveTargets = groups;
    std::sort(s.MoveTargets.begin(), s.MoveTargets.end(),
              [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    // One grouped project in the selection is enough. Group nodes are ruled out before Project is
    // read, as theirs is null.
    s.RemoveFromGroup = std::any_of(selected.begin(), selected.end(), [](const TProjectsTreeNode* n) {
        return n && !n->IsGroup() && !n->Project->Folder.empty();
    });
    return s;
}

}  // namespace kes
