// The site structure: folders from URL paths, counts, and the text export.
#include "ui/control/site_structure.h"

#include <gtest/gtest.h>

#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/sample_pages.h"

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
    Page("/broken", 404);
    TSiteStructure s;
    s.Build(lists_->PageStore, "www.example.com", "https://example.com/");
    EXPECT_EQ(s.Node(0).Caption, "example.com");
    EXPECT_EQ(s.TotalPages(), 5);
    EXPECT_EQ(s.Node(0).SubItems, 5);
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
    EXPECT_EQ(s.PagesShown(c), 1);
    EXPECT_EQ(Child(s, 0, "broken"), -1);
    // Children are in caption order.
    EXPECT_EQ(s.Node(s.ChildrenOf(0)[0]).Caption, "2024");

    const std::string text = s.ExportText(",", Tr, "Made with Kestrova");
    EXPECT_NE(text.find("Site structure: example.com\r\n"), std::string::npos);
    EXPECT_NE(text.find("Total pages: 5\r\n\n"), std::string::npos);
    EXPECT_NE(text.find(",URL,Pages,Structure\r\n,https://example.com/,5,/\r\n"), std::string::npos);
    EXPECT_NE(text.find(",'2024\r\n"), std::string::npos);  // digits are kept as text
    EXPECT_NE(text.find(",https://example.com/a/b/c,1,"), std::string::npos);
    EXPECT_NE(text.find(",A\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 21), "\nMade with Kestrova\r\n");
    EXPECT_TRUE(s.ExportText(",", Tr, "", [] { return true; }).empty());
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

}  // namespace
}  // namespace kes
