/*
 * Checks how crawled pages become a mind map, as a workbook and as indented text or Markdown.
 * Pages go into a TMindMap, which filters them and works out the columns; the exported package is
 * then read back through the package_reader helpers and compared cell by cell. The row splitting
 * is also tested directly, without a file. The text writers take a hand-built node tree, and their
 * output is compared byte for byte, including the byte order mark and line ends.
 */
#include "reports/mind_map.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/lang_msg.h"
#include "model/uri_item.h"
#include "package_reader.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

// Binary mode keeps the CRLF pairs and the byte order mark for an exact comparison.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class MindMapTest : public test::ModelTest {
protected:
    // The returned pointer stays valid as pages_ grows, because the vector moves the owning
    // pointers, not the pages. With an empty h1 no heading is set, which the workbook test needs
    // for cell E4.
    TURIHTML* page(const std::string& url, const std::string& h1 = {}) {
        auto p = std::make_unique<TURIHTML>(url);
        p->Code = 200;
        if (!h1.empty()) p->SetHString(0, h1);
        TURIHTML* raw = p.get();
        pages_.push_back(std::move(p));
        return raw;
    }
    std::vector<std::unique_ptr<TURIItem>> pages_;
};

TEST_F(MindMapTest, WorkbookHasOneColumnPerLevelThenUrlAndH1ForInternalHtmlPages) {
    TMindMap map;
    map.AddPage(page("https://www.example.com/", "Home"));
    map.AddPage(page("https://www.example.com/a/b", "B page"));
    map.AddPage(page("https://www.example.com/a/b/"));
    map.AddPage(page("https://www.example.com/x?u=/p"));
    map.AddPage(page("https://other.org/deep/deeper/deepest/page"));  // external: left out
    auto img = std::make_unique<TURIImage>("https://www.example.com/i/m/g/e.png");
    map.AddPage(img.get());  // not an HTML page: left out
    ASSERT_EQ(map.Count(), 4u);
    // Level 0 is the site, so /a/b reaches level 2. Levels 0 to 2 take columns A to C, leaving
    // index 3 (D) for the URL and 4 (E) for the H1.
    ASSERT_EQ(map.MaxLevel(), 2);
    EXPECT_EQ(map.URLCol(), 3);
    EXPECT_EQ(map.H1Col(), 4);

    test::TempDir dir;
    // The extension changes from .xls to .xlsx, so later reads must use the returned path.
    auto written = map.ExportToMindManager(dir.file("example_MindManager.xls"));
    EXPECT_EQ(written, dir.file("example_MindManager.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("example_MindManager.xls")));
    for (const auto& [name, xml] : test::ReadZipParts(written)) EXPECT_EQ(test::XmlError(xml), "") << name;
    auto wb = test::ReadWorkbook(written);
    ASSERT_EQ(wb["sheets"].size(), 1u);
    EXPECT_EQ(wb["sheets"][0]["title"], "MindMap");
    const auto& c = wb["sheets"][0]["cells"];
    // Slashes inside a query split too: /x?u=/p gives "x?u=" in B5 and "p" in C5.
    const std::pair<const char*, const char*> expected[] = {
        {"A1", "Level1"},
        {"B1", "Level2"},
        {"C1", "Level3"},
        {"D1", "URL"},
        {"E1", "H1"},
        {"A2", "example.com"},
        {"D2", "https://www.example.com/"},
        {"E2", "Home"},
        {"A3", "example.com"},
        {"B3", "a"},
        {"C3", "b"},
        {"D3", "https://www.example.com/a/b"},
        {"E3", "B page"},
        {"B4", "a"},
        {"C4", "b/"},  // a surplus empty segment stays in the last level column
        {"B5", "x?u="},
        {"C5", "p"}};
    // The cells are const, where operator[] must not meet a missing key; value() turns an absent
    // cell into an ordinary mismatch.
    for (auto [cell, text] : expected)
        EXPECT_EQ(c.value(cell, nlohmann::json{{"v", nullptr}})["v"], text) << cell;
    EXPECT_FALSE(c.contains("B2"));
    EXPECT_EQ(c["E4"]["v"], GetLangMsg("fltNULL"));
    // One header row plus four accepted pages.
    EXPECT_EQ(wb["sheets"][0]["max_row"], 5);
    EXPECT_FALSE(c["A1"]["b"].get<bool>());  // no styles
}

TEST(MindMapRows, TheSiteColumnKeepsAPortOtherThanTheDefault) {
    using Row = std::vector<std::string>;
    // The second argument is the last level, so 2 gives three segments; a shorter URL is padded
    // with empty strings.
    EXPECT_EQ(TMindMap::RowSegments("http://127.0.0.1:8081/a/b", 2), (Row{"127.0.0.1:8081", "a", "b"}));
    EXPECT_EQ(TMindMap::RowSegments("http://www.site.test:8082/", 1), (Row{"site.test:8082", ""}));
    EXPECT_EQ(TMindMap::RowSegments("https://www.site.test:443/a", 1), (Row{"site.test", "a"}));
}

TEST(MindMapText, TabsAndHeadingsFollowTheTree) {
    std::vector<TMindMapNode> roots(1);
    roots[0].Caption = "Root";
    // The nameless node writes no line but still counts as a level, so its child gets three tabs,
    // or ###. The line break inside the caption becomes one space.
    roots[0].Children = {
        {"First", true, {}}, {"", false, {{"Grandchild\r\nline", true, {}}}}, {"Second", true, {}}};
    test::TempDir dir;
    WriteMindMapText(dir.file("m.txt"), roots);
    EXPECT_EQ(
        readAll(dir.file("m.txt")),
        "\xEF\xBB\xBFMindMap for domain\r\n\tRoot\r\n\t\tFirst\r\n\t\t\tGrandchild line\r\n\t\tSecond\r\n");
    WriteMindMapMarkdown(dir.file("m.md"), roots);
    EXPECT_EQ(readAll(dir.file("m.md")),
              "\xEF\xBB\xBF# Root\r\n## First\r\n### Grandchild line\r\n## Second\r\n");
}

}  // namespace
}  // namespace kes
