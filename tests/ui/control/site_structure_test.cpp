// The site structure: folders from URL paths, counts, and the text export.
#include "ui/control/site_structure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/hashed_url.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/sample_pages.h"
#include "support/test_main_loop.h"
#include "ui/control/site_structure_job.h"

namespace kes {
namespace {

class SiteStructureTest : public test::CrawlListsTest {
protected:
    void Page(const std::string& path, int code = 200) {
        auto p = std::make_unique<TURIHTML>("https://example.com" + path);
        p->Code = static_cast<std::uint16_t>(code);
        test::AddPage(lists_->PageStore, std::move(p));
    }
    int Child(const TSiteStructure& s, int parent, const std::string& caption) {
        for (int c : s.ChildrenOf(parent))
            if (s.Node(c).Caption == caption) return c;
        return -1;
    }
    static std::string Tr(const std::string& k) { return k; }
};

TEST_F(SiteStructureTest, FoldersPagesAndCounts) {
    Page("/");
    Page("/a/b/");
    Page("/a/b/c");
    Page("/A/b");
    Page("/2024/news");
    Page("/x/y/z");
    Page("/broken", 404);
    TSiteStructure s;
    s.Build(lists_->PageStore, "www.example.com", "https://example.com/");
    EXPECT_EQ(s.Node(0).Caption, "example.com");
    EXPECT_EQ(s.TotalPages(), 6);
    EXPECT_EQ(s.Node(0).SubItems, 6);
    const int a = Child(s, 0, "a"), A = Child(s, 0, "A");
    ASSERT_GE(a, 0);
    ASSERT_GE(A, 0);  // letter case makes a sibling
    EXPECT_FALSE(s.HasPage(a));
    const int b = Child(s, a, "b");
    ASSERT_GE(b, 0);
    ASSERT_TRUE(s.HasPage(b));
    EXPECT_EQ(s.PageOf(b)->RelativePath(), "/a/b/");
    const int c = Child(s, b, "c");
    ASSERT_GE(c, 0);
    // "Pages": the total at the root; a folder's pages one level down (a page with pages under it
    // among them); nothing for a leaf, nor for a folder whose children are folders.
    const int x = Child(s, 0, "x"), y = Child(s, x, "y"), z = Child(s, y, "z");
    ASSERT_GE(z, 0);
    const std::pair<int, std::int32_t> shown[] = {{0, 6}, {a, 1}, {b, 2}, {c, 0}, {x, 0}, {y, 1}, {z, 0}};
    for (const auto& [node, pages] : shown) EXPECT_EQ(s.PagesShown(node), pages) << s.Node(node).Caption;
    EXPECT_EQ(TSiteStructure::TRows(s).ValueText(c), "");
    EXPECT_EQ(Child(s, 0, "broken"), -1);
    // Children are in caption order.
    EXPECT_EQ(s.Node(s.ChildrenOf(0)[0]).Caption, "2024");

    const std::string text = s.ExportText(",", Tr, "Made with Kestrova");
    EXPECT_NE(text.find("Site structure: example.com\r\n"), std::string::npos);
    EXPECT_NE(text.find("Total pages: 6\r\n\n"), std::string::npos);
    EXPECT_NE(text.find(",URL,Pages,Structure\r\n,https://example.com/,6,/\r\n"), std::string::npos);
    EXPECT_NE(text.find(",'2024\r\n"), std::string::npos);  // digits are kept as text
    EXPECT_NE(text.find(",https://example.com/a/b/c,1,"), std::string::npos);
    EXPECT_NE(text.find(",A\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 21), "\nMade with Kestrova\r\n");
    EXPECT_TRUE(s.ExportText(",", Tr, "", [] { return true; }).empty());
}

// The tree orders each node's children by a column: captions without regard to case, or the
// number of children (more first) and then the pages below (fewer first); either way round.
TEST_F(SiteStructureTest, ChildrenSortByEitherColumnEitherWay) {
    for (const char* path : {"/b/1", "/b/2", "/b/3",  // 3 children
                             "/A/1",                  // 1 child
                             "/c/x", "/c/x/1", "/c/x/2", "/c/x/3", "/c/x/4", "/c/x/5", "/c/x/6", "/c/x/7",
                             "/c/y",                                         // 2, 9 below
                             "/D/p", "/D/p/1", "/D/p/2", "/D/p/3", "/D/q"})  // 2, 5 below
        Page(path);
    TSiteStructure s;
    s.Build(lists_->PageStore, "example.com", "https://example.com/");
    auto order = [&s] {
        std::string r;
        for (int c : s.ChildrenOf(0)) r += s.Node(c).Caption;
        return r;
    };
    EXPECT_EQ(order(), "AbcD");  // a build leaves the captions in order, whatever their case
    EXPECT_EQ(s.Node(Child(s, 0, "c")).SubItems, 9);
    EXPECT_EQ(s.Node(Child(s, 0, "D")).SubItems, 5);
    const struct {
        int column;
        bool descending;
        const char* order;
    } cases[] = {{1, false, "bDcA"}, {1, true, "AcDb"}, {0, true, "DcbA"}, {0, false, "AbcD"}};
    for (const auto& c : cases) {
        s.Sort(c.column, c.descending);
        EXPECT_EQ(order(), c.order) << c.column << (c.descending ? " descending" : "");
    }
    // Deeper levels too: /c/x's pages.
    s.Sort(0, true);
    EXPECT_EQ(s.Node(s.ChildrenOf(Child(s, Child(s, 0, "c"), "x")).front()).Caption, "7");
}

TEST_F(SiteStructureTest, ASiteOnItsOwnPortStartsBelowThePort) {
    M().SetCurrentProjectDomain("example.com:8443", false);
    for (const char* path : {"/", "/docs/a.html", "/docs/b.html"}) {
        auto p = std::make_unique<TURIHTML>(std::string("https://example.com:8443") + path);
        p->Code = 200;
        test::AddPage(lists_->PageStore, std::move(p));
    }
    TSiteStructure s;
    s.Build(lists_->PageStore, "example.com", "https://example.com:8443/");
    ASSERT_EQ(s.ChildrenOf(0).size(), 1u);
    const int docs = Child(s, 0, "docs");
    ASSERT_GE(docs, 0);
    EXPECT_EQ(s.ChildrenOf(docs).size(), 2u);
    EXPECT_EQ(s.Node(0).SubItemsWithURL, 1);  // the home page
}

TEST_F(SiteStructureTest, NoPagesGiveTheRootAloneAndNoExport) {
    Page("/gone", 404);
    TSiteStructure s;
    s.Build(lists_->PageStore, "example.com", "https://example.com/");
    EXPECT_EQ(s.Count(), 1);
    EXPECT_TRUE(s.ExportText(",", Tr, "credit").empty());
}

// The job builds the tree on a worker and hands it over on the main loop; a build made stale by a
// newer one is dropped; a removal of pages has the tree built again from the pages left once the
// window is idle, and the project's data going empties it.
TEST_F(SiteStructureTest, TheJobBuildsApartAndAgainAfterARemoval) {
    test::ScopedMainLoop loop;
    for (int i = 0; i < 3000; ++i) Page("/folder" + std::to_string(i % 7) + "/page" + std::to_string(i));
    Page("/gone/alone");
    TProject project;
    project.SetURL("https://example.com/");
    TSiteStructureJob job(*lists_);
    int changes = 0;
    job.OnChanged = [&] { ++changes; };
    auto wait = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end)
            loop.loop().processEvents(std::chrono::milliseconds(5));
        return done();
    };
    auto child = [&](const std::string& caption) { return Child(job.Tree(), 0, caption); };

    job.Start(project);
    job.Start(project);  // the first build is stale: only the second is handed over
    ASSERT_TRUE(wait([&] { return !job.Running() && changes > 0; }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(job.Tree().TotalPages(), 3001);
    ASSERT_GE(child("gone"), 0);
    EXPECT_EQ(job.Tree().Node(child("folder3")).Children.size(), 3000u / 7u + 1u);

    TURIItem* gone = nullptr;
    {
        TReadLock r(lists_->PageStore);
        gone = lists_->PageStore.FindInItems(THashedURL::CompressURL("https://example.com/gone/alone"), true);
    }
    ASSERT_NE(gone, nullptr);
    // The user orders the tree by its count, fewer children first: a build after the removal keeps
    // that order.
    job.Sort(1, true);
    lists_->TellPagesGoing({gone});
    {
        TWriteLock w(lists_->PageStore);
        lists_->PageStore.Delete(gone);
    }
    lists_->TellPagesRemoved();
    // Built again only once the owner says the pages have settled.
    EXPECT_TRUE(job.RebuildDue());
    EXPECT_FALSE(job.Running());
    job.PagesSettled(&project);
    ASSERT_TRUE(wait([&] { return !job.Running() && changes > 1; }));
    EXPECT_EQ(job.Tree().TotalPages(), 3000);
    EXPECT_EQ(child("gone"), -1);
    EXPECT_FALSE(job.RebuildDue());
    std::string order;
    for (int c : job.Tree().ChildrenOf(0)) order += job.Tree().Node(c).Caption + " ";
    EXPECT_EQ(order, "folder4 folder5 folder6 folder0 folder1 folder2 folder3 ");  // 428, then 429 each

    lists_->ClearProjectData();
    EXPECT_EQ(job.Tree().Count(), 0);
}

}  // namespace
}  // namespace kes
