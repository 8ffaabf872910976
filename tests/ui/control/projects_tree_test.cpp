/*
 * Checks how a project list becomes the tree of groups, projects and subdomains, and what
 * searching, sorting, dragging, the menu and the group operations do with it. Each test fills a
 * fixture's list and builds the tree from the list, the group names and a search text. The nodes
 * point at the list's own projects, so a test that changes the list or the search builds a new
 * tree. Sorting is a separate step after the build, and the tests that compare the order of the
 * roots run it first.
 */
#include "ui/control/projects_tree.h"

#include <gtest/gtest.h>

#include "foundation/project.h"

using namespace kes;

namespace {

// The list and the group names, with a store that works on both directly. The store's callbacks
// only record: `saved` takes the name of each project whose row would be written, `groupSaves`
// counts the writes of the group names. They capture `this`, so a fixture must stay where it was
// made and not be copied.
struct Fixture {
    TProjectList list;
    std::vector<std::string> groups{"Clients", "Own"};
    std::vector<std::string> saved;
    int groupSaves = 0;
    // Declared after everything it is built from, because members are initialised in the order of
    // their declaration.
    TProjectGroupStore store{groups, list, [this](TProject& p) { saved.push_back(p.DisplayName()); },
                             [this] { ++groupSaves; }};

    // The list takes ownership and the returned pointer is for the test to compare with. IDs run
    // 1, 2, 3 as long as nothing is deleted between two calls.
    TProject* Add(const char* url, const char* folder = "", int pages = 0) {
        auto p = std::make_unique<TProject>();
        p->SetURL(url);
        p->Folder = folder;
        p->SetPageCount(pages);
        p->ID = list.Count() + 1;
        return list.Add(std::move(p));
    }
};

// Goes through one level only: children are not listed, so a nested project shows up here just
// through its group's count.
std::vector<std::string> Texts(const std::vector<std::unique_ptr<TProjectsTreeNode>>& nodes) {
    std::vector<std::string> r;
    for (const auto& n : nodes) r.push_back(n->IsGroup() ? GroupNodeText(*n) : n->Project->DisplayName());
    return r;
}

}  // namespace

// A subdomain nests under its parent site only inside the same group: blog goes under shop, while
// api stays directly under Own although its parent site is listed too. A project whose group is
// not among the names stands at the root, like one without a group.
TEST(ProjectsTree, GroupsProjectsAndSubdomainsNest) {
    Fixture f;
    TProject* shop = f.Add("https://shop.example/", "Clients", 1500);
    TProject* blog = f.Add("https://blog.shop.example/", "Clients");
    TProject* api = f.Add("https://api.shop.example/", "Own");  // parent in another group
    f.Add("https://loose.example/");
    f.Add("https://lost.example/", "No such group");
    TProjectsTree t = BuildProjectsTree(f.list, f.groups, "");
    SortProjectsTree(t, 0, true);
    // Clients counts 2 because blog is included, although only shop is its direct child.
    EXPECT_EQ(Texts(t.Roots),
              (std::vector<std::string>{"Clients (2)", "Own (1)", "loose.example", "lost.example"}));
    const TProjectsTreeNode* shopNode = t.FindProject(shop);
    ASSERT_NE(shopNode, nullptr);
    EXPECT_EQ(shopNode->Parent, t.FindGroup("Clients"));
    ASSERT_EQ(shopNode->Children.size(), 1u);
    EXPECT_EQ(shopNode->Children[0]->Project, blog);
    EXPECT_EQ(t.FindProject(api)->Parent, t.FindGroup("Own"));
    // The page count as the language writes numbers (English without one set).
    EXPECT_EQ(ProjectPagesText(*shop), "1,500");
    // The caption counts projects at every depth: five here, with four nodes at the root.
    EXPECT_EQ(ProjectsCaption("Projects", t, f.list.Count()), "Projects: 5");
}

TEST(ProjectsTree, SearchIgnoresCaseAndCountsMatches) {
    Fixture f;
    f.Add("https://Alpha.example/", "Own");
    f.Add("https://beta.example/");
    f.Add("https://пример.рф/");
    // The spaces around the search text are dropped and case is ignored, so this finds
    // alpha.example alone.
    TProjectsTree t = BuildProjectsTree(f.list, f.groups, "  ALPHA ");
    EXPECT_TRUE(t.Searching);
    EXPECT_EQ(t.ShownProjects, 1);
    EXPECT_EQ(ProjectsCaption("Projects", t, f.list.Count()), "Projects: 1");
    EXPECT_EQ(t.FindGroup("Own")->Children.size(), 1u);

    // Nothing matches: the groups stay, the count is 0; clearing shows all again.
    t = BuildProjectsTree(f.list, f.groups, "zzz");
    SortProjectsTree(t, 0, true);
    EXPECT_EQ(Texts(t.Roots), (std::vector<std::string>{"Clients (0)", "Own (0)"}));
    EXPECT_EQ(ProjectsCaption("Projects", t, f.list.Count()), "Projects: 0");
    // Case is ignored beyond ASCII as well; folding only A to Z would miss this match.
    EXPECT_TRUE(ProjectSearchMatches("ПРИМЕР.РФ", "пример"));
    t = BuildProjectsTree(f.list, f.groups, "");
    EXPECT_EQ(ProjectsCaption("Projects", t, f.list.Count()), "Projects: 3");
}

TEST(ProjectsTree, SortKeepsGroupsFirstAndOrdersByNameOrPages) {
    Fixture f;
    f.Add("https://b.example/", "", 10);
    f.Add("https://A.example/", "", 200);
    f.Add("https://c.example/", "", 30);
    TProjectsTree t = BuildProjectsTree(f.list, f.groups, "");
    // Descending order turns the groups round among themselves, but they still come before the
    // projects.
    SortProjectsTree(t, 0, false);
    EXPECT_EQ(Texts(t.Roots),
              (std::vector<std::string>{"Own (0)", "Clients (0)", "c.example", "b.example", "a.example"}));
    // Column 1 compares page counts as numbers: 10, 30, 200. Compared as text, 200 would come
    // before 30.
    SortProjectsTree(t, 1, true);
    EXPECT_EQ(Texts(t.Roots),
              (std::vector<std::string>{"Clients (0)", "Own (0)", "b.example", "c.example", "a.example"}));
}

TEST(ProjectsTree, DragAndDropRules) {
    Fixture f;
    TProject* grouped = f.Add("https://g.example/", "Clients");
    TProject* loose = f.Add("https://l.example/");
    TProjectsTree t = BuildProjectsTree(f.list, f.groups, "");
    const TProjectsTreeNode* clients = t.FindGroup("Clients");
    const TProjectsTreeNode* own = t.FindGroup("Own");
    EXPECT_FALSE(CanDragNode(clients));
    EXPECT_TRUE(CanDragNode(t.FindProject(grouped)));
    // Onto its own group: refused; onto another group: moved there; onto a project: refused.
    EXPECT_FALSE(CanDropOn(grouped, clients));
    // DropFolder gives the new group's name, an empty string for leaving the group, or no value
    // when the drop changes nothing. The last two must stay distinct, or a refused drop would take
    // a project out of its group.
    EXPECT_EQ(DropFolder(grouped, own), "Own");
    EXPECT_FALSE(CanDropOn(grouped, t.FindProject(loose)));
    EXPECT_EQ(DropFolder(grouped, t.FindProject(loose)), std::nullopt);
    // Onto empty space: a grouped project leaves its group; an ungrouped one changes nothing.
    EXPECT_EQ(DropFolder(grouped, nullptr), "");
    EXPECT_EQ(DropFolder(loose, nullptr), std::nullopt);
}

TEST(ProjectsTree, GroupOperationsSaveAtOnce) {
    Fixture f;
    TProject* a = f.Add("https://a.example/", "Clients");
    TProject* b = f.Add("https://b.example/", "Clients");
    TProject* c = f.Add("https://c.example/", "Own");
    // A blank name and a name already in use are refused without a save, so after the three calls
    // the group names have been saved just once, with the spaces round the new name gone.
    EXPECT_FALSE(AddProjectGroup(f.store, "   "));
    EXPECT_FALSE(AddProjectGroup(f.store, "Own"));
    EXPECT_TRUE(AddProjectGroup(f.store, " New "));
    EXPECT_EQ(f.groups.back(), "New");
    EXPECT_EQ(f.groupSaves, 1);

    // Renaming moves every project along and saves each project's row.
    EXPECT_TRUE(RenameProjectGroup(f.store, "Clients", "Customers"));
    EXPECT_EQ(a->Folder, "Customers");
    EXPECT_EQ(b->Folder, "Customers");
    // One save for each of the two moved projects; the one in Own is left alone.
    EXPECT_EQ(f.saved.size(), 2u);
    EXPECT_FALSE(RenameProjectGroup(f.store, "Missing", "X"));
    // Renaming to another group's name is refused; it does not merge the two.
    EXPECT_FALSE(RenameProjectGroup(f.store, "Customers", "Own"));

    // Deleting keeps the projects, without a group.
    f.saved.clear();
    EXPECT_TRUE(DeleteProjectGroup(f.store, "Own"));
    EXPECT_EQ(c->Folder, "");
    EXPECT_EQ(f.saved, (std::vector<std::string>{"c.example"}));
    EXPECT_FALSE(DeleteProjectGroup(f.store, "Own"));
    EXPECT_EQ(f.groups, (std::vector<std::string>{"Customers", "New"}));

    // Moving saves only the projects that changed; in-memory projects are never saved.
    f.saved.clear();
    c->SetInMemory(true);
    // The result counts projects moved, not rows saved: both change group, giving 2, but only
    // a.example is written because the other is in memory.
    EXPECT_EQ(MoveProjectsToGroup(f.store, {a, c}, "New"), 2);
    EXPECT_EQ(f.saved, (std::vector<std::string>{"a.example"}));
    // The project is already in New, so nothing counts as moved.
    EXPECT_EQ(MoveProjectsToGroup(f.store, {a}, "New"), 0);
}

TEST(ProjectsTree, MenuStatesAndHint) {
    Fixture f;
    TProject* a = f.Add("https://a.example/", "Clients");
    TProject* b = f.Add("https://b.example/");
    TProjectsTree t = BuildProjectsTree(f.list, f.groups, "");
    const TProjectsTreeNode* na = t.FindProject(a);
    const TProjectsTreeNode* nb = t.FindProject(b);
    // The groups to move to come back sorted, whatever order they are passed in.
    TProjectsMenuState s = ProjectsMenuState({na, nb}, na, {"b", "A"});
    EXPECT_EQ(s.Selected, 2);
    EXPECT_TRUE(s.Rescan && s.Delete && s.Export && s.MoveToGroup && s.RemoveFromGroup);
    EXPECT_FALSE(s.DeleteGroup || s.RenameGroup);
    EXPECT_EQ(s.MoveTargets, (std::vector<std::string>{"A", "b"}));
    s = ProjectsMenuState({nb}, nb, {});
    // This project has no group to leave, and the empty list of groups offers none to move to.
    EXPECT_FALSE(s.RemoveFromGroup || s.MoveToGroup);
    s = ProjectsMenuState({t.FindGroup("Clients")}, t.FindGroup("Clients"), f.groups);
    EXPECT_TRUE(s.DeleteGroup && s.RenameGroup);
    EXPECT_FALSE(s.Delete);

    EXPECT_EQ(ProjectHint(*b, {}), "Source URL: https://b.example/\nLast scan: n/a\nScan time: -/-");
    // 65 seconds are written as one minute and five seconds; with a scan date set as well, no n/a
    // is left in the hint.
    b->Metrics.ElapsedTimeSec = 65;
    b->LastScanDate = 45000.5;
    const std::string hint = ProjectHint(*b, {});
    EXPECT_NE(hint.find("Scan time: 1m 5s"), std::string::npos);
    EXPECT_EQ(hint.find("n/a"), std::string::npos);
}

// The child already has its parent set when the parent is deleted from the list. A tree built
// afterwards must put the child at the root, not look for the deleted project.
TEST(ProjectsTree, DeletedParentIsNotFollowed) {
    Fixture f;
    TProject* parent = f.Add("https://p.example/");
    TProject* child = f.Add("https://x.p.example/");
    f.list.FindParents();
    ASSERT_EQ(child->Parent, parent);
    f.list.Delete(parent);
    TProjectsTree t = BuildProjectsTree(f.list, f.groups, "");
    EXPECT_EQ(t.FindProject(child)->Parent, nullptr);
}
