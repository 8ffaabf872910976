// The page commands' logic: copying cells, choosing pages to rescan, browser addresses, URL files.
#include "ui/control/page_actions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unordered_set>
#include <vector>

#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"
#include "ui/control/tree_selection.h"

namespace kes {
namespace {

// A fixed grid of 5 rows and 4 columns without scrolling or focus, so that the mouse positions
// passed to the selection translate into known cells.
class Grid : public IGridGeometry {
public:
    // Cells are 100 wide and 20 high: (250, 90) gives row 4, column 2. From y = 100 down the
    // result is false, although row and column are still written.
    bool HitTest(int x, int y, int& row, int& column) const override {
        row = y / 20;
        column = x / 100;
        return row < 5;
    }
    int RowCount() const override { return 5; }
    int ColumnCount() const override { return 4; }
    int FocusedRow() const override { return -1; }
    int FocusedColumn() const override { return -1; }
    void Repaint() override {}
    int DefaultRowHeight() const override { return 20; }
    int ClientHeight() const override { return 100; }
    int PointerY() const override { return 0; }
    void ScrollBy(int) override {}
    void SetAutoscroll(bool) override {}
};

// Both special values lie inside the block that the copy test selects: the empty one must show up
// as a leading tab, the lone \r as \r\n.
std::string Cell(int row, int col) {
    if (col == 1 && row == 1) return "";  // an empty first cell
    if (row == 2 && col == 2) return "a\rb";
    return "r" + std::to_string(row) + "c" + std::to_string(col);
}

// A \r\n pair counts as one break, a lone \r or \n as one each, so "\r\r\n\n" is read as \r, \r\n,
// \n and gives three breaks, not four.
TEST(PageActions, LineBreaksBecomeCrLf) {
    EXPECT_EQ(NormalizeLineBreaks("a\r\nb\rc\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(NormalizeLineBreaks("\r\r\n\n"), "\r\n\r\n\r\n");
    EXPECT_EQ(NormalizeLineBreaks(""), "");
}

TEST(PageActions, CopyOfACellBlock) {
    Grid g;
    TTreeSelection s(&g);
    EXPECT_EQ(CopyCellSelection(s, 5, Cell), "");  // nothing selected
    s.StartSelection(1, 1);
    s.ExpandRight();
    s.ExpandDown();  // rows 1-2, columns 1-2
    // Every value stays in its column: an empty first cell keeps its place.
    EXPECT_EQ(CopyCellSelection(s, 5, Cell), "\tr1c2\r\nr2c1\ta\r\nb\r\n");
    // A cell added singly below the block keeps its column; a row of the block with a cell
    // taken out no longer counts as selected (as the grid's selection counts rows).
    s.MouseDown(mbLeft, 250, 90, ssCtrl | ssLeft);  // row 4, column 2
    s.MouseDown(mbLeft, 250, 30, ssCtrl | ssLeft);  // row 1, column 2 out
    // Row 1 drops out whole, though only its column 2 was clicked away. Row 4 has column 2 alone,
    // and its leading tab holds the place of column 1, which row 2 still uses.
    EXPECT_EQ(CopyCellSelection(s, 5, Cell), "r2c1\ta\r\nb\r\n\tr4c2\r\n");
    // A hidden column is left out altogether.
    EXPECT_EQ(CopyCellSelection(s, 5, Cell, [](int col) { return col != 1; }), "a\r\nb\r\nr4c2\r\n");
}

class PageActionsPages : public test::ModelTest {};

// The pick keeps the order of the selection and passes over null entries. A single focused page is
// judged less strictly than a selection.
TEST_F(PageActionsPages, RescanPicksSkipRobotsBlockedAndMultiHopRedirects) {
    TURIHTML ok("https://example.com/a"), blocked("https://example.com/b");
    blocked.SetOptions(blocked.Options() | optRobotsBlocked);
    TURIRedirect oneHop("https://example.com/r1"), twoHops("https://example.com/r2"),
        ext("https://other.org/r");
    oneHop.AddRedirect("https://example.com/r1", "https://example.com/a", 301, "301");
    twoHops.AddRedirect("https://example.com/r2", "https://example.com/x", 301, "301");
    twoHops.AddRedirect("https://example.com/x", "https://example.com/a", 301, "301");
    // Two hops as well, but on another host: unlike twoHops this redirect stays in the pick.
    ext.AddRedirect("https://other.org/r", "https://other.org/", 301, "301");
    ext.AddRedirect("https://other.org/", "https://other.org/x", 301, "301");
    const auto picked = PickRescanFromSelection({&ok, &blocked, nullptr, &oneHop, &twoHops, &ext});
    EXPECT_EQ(picked, (std::vector<TURIItem*>{&ok, &oneHop, &ext}));
    EXPECT_TRUE(PickRescanFocused(&blocked).empty());
    // The same two-hop redirect that the selection skips is picked when it is the focused page;
    // the robots block holds in both cases.
    EXPECT_EQ(PickRescanFocused(&twoHops).size(), 1u);
    EXPECT_TRUE(PickRescanFocused(nullptr).empty());

    TURIHTML never("https://example.com/n"), neverBlocked("https://example.com/nb");
    never.Code = 0;
    neverBlocked.Code = 0;
    neverBlocked.SetOptions(optRobotsBlocked);
    // With a real response code this page is no longer a candidate, which leaves `never` as the
    // one page with code 0 that robots rules do not block.
    ok.Code = 200;
    EXPECT_EQ(PickCode0Pages({&ok, &never, &neverBlocked, nullptr}), (std::vector<TURIItem*>{&never}));
}

// After a removal the focus goes to the row after the focused one, or to the last row when the
// focused one was last; a removal cancelled before the focused page leaves it the focus.
TEST(PageActions, TheFocusAfterARemovalGoesToTheRowAfter) {
    const std::vector<std::int32_t> rows = {10, 11, 12, 13, 14};
    const auto idOf = [&](int row) { return rows[static_cast<std::size_t>(row)]; };
    // The first candidate still shown once the pages that went have gone.
    const auto focusAfter = [&](int focused, const std::unordered_set<std::int32_t>& removed,
                                const std::unordered_set<std::int32_t>& went) {
        // FocusAfterRemoval returns page IDs in order of preference, so the first one still shown
        // gets the focus; -1 means that none is left.
        for (const std::int32_t id : FocusAfterRemoval(5, focused, idOf, removed))
            if (!went.contains(id)) return id;
        return -1;
    };
    // `removed` holds the pages whose removal was asked for, `went` those that were really gone
    // when it ended. The two differ when the removal was cancelled midway.
    struct Case {
        const char* what;
        int focused;
        std::unordered_set<std::int32_t> removed, went;
        std::int32_t focus;
    };
    // In the last case the focus is on row 1, ID 11. Of 11, 12 and 13 the first two went, so 13 is
    // next although it was to be removed too: candidates must include the pages marked for
    // removal.
    const Case cases[] = {
        {"one row", 2, {12}, {12}, 13},
        {"the last row", 4, {14}, {14}, 13},
        {"the first row", 0, {10}, {10}, 11},
        {"a block with the focus in it", 1, {11, 12, 13}, {11, 12, 13}, 14},
        {"a block to the end", 2, {12, 13, 14}, {12, 13, 14}, 11},
        {"every row", 2, {10, 11, 12, 13, 14}, {10, 11, 12, 13, 14}, -1},
        {"cancelled before the focused page", 2, {11, 12, 13}, {11}, 12},
        {"cancelled after the focused page", 1, {11, 12, 13}, {11, 12}, 13},
    };
    for (const Case& c : cases) EXPECT_EQ(focusAfter(c.focused, c.removed, c.went), c.focus) << c.what;
    EXPECT_TRUE(FocusAfterRemoval(5, -1, idOf, {12}).empty());
}

// The scheme must be http or https in either letter case, and something must follow the "//".
TEST(PageActions, OnlyWebAddressesOpenInTheBrowser) {
    EXPECT_TRUE(IsBrowserURL("https://example.com/a"));
    EXPECT_TRUE(IsBrowserURL("HTTP://example.com"));
    EXPECT_FALSE(IsBrowserURL("file:///etc/passwd"));
    EXPECT_FALSE(IsBrowserURL("javascript:alert(1)"));
    EXPECT_FALSE(IsBrowserURL("example.com"));
    EXPECT_FALSE(IsBrowserURL("http://"));
    // Scheme, host and port are kept, while path and query give way to /robots.txt; an address
    // with another scheme gives an empty string.
    EXPECT_EQ(RobotsAddressOf("https://example.com:8080/a/b?x"), "https://example.com:8080/robots.txt");
    EXPECT_EQ(RobotsAddressOf("ftp://example.com/"), "");
}

TEST(PageActions, UrlListFilesByKind) {
    test::TempDir dir;
    auto write = [&](const char* name, const std::string& text) {
        // Binary mode keeps the \r\n as written, and the temporary stream is closed at the end of
        // this statement, so the file is complete before its path is returned.
        std::ofstream(dir.file(name), std::ios::binary) << text;
        return dir.file(name);
    };
    // The extension is matched without regard to case, both kinds of line end are accepted, and
    // the final one adds no empty line.
    auto txt = ReadURLListFile(write("a.TXT", "https://example.com/a\r\nhttps://example.com/b\n"));
    EXPECT_EQ(txt.Kind, TURLFileKind::Text);
    EXPECT_EQ(txt.Lines.size(), 2u);
    // Both sitemap kinds share the .xml extension, so the content has to tell an index from a list
    // of pages.
    auto index = ReadURLListFile(write(
        "i.xml", R"(<?xml version="1.0"?><sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)"
                 R"(<sitemap><loc>https://example.com/s1.xml</loc></sitemap></sitemapindex>)"));
    EXPECT_EQ(index.Kind, TURLFileKind::SitemapIndex);
    EXPECT_EQ(index.Lines, std::vector<std::string>{"https://example.com/s1.xml"});
    auto map = ReadURLListFile(write(
        "m.xml",
        R"(<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9"><url><loc>https://example.com/p</loc></url></urlset>)"));
    EXPECT_EQ(map.Kind, TURLFileKind::Sitemap);
    EXPECT_EQ(map.Lines, std::vector<std::string>{"https://example.com/p"});
    // Broken XML, an extension that is not supported and a missing file all end in the kind None.
    EXPECT_EQ(ReadURLListFile(write("bad.xml", "<urlset><url>")).Kind, TURLFileKind::None);
    EXPECT_EQ(ReadURLListFile(write("a.csv", "x")).Kind, TURLFileKind::None);
    EXPECT_EQ(ReadURLListFile(dir.file("missing.txt")).Kind, TURLFileKind::None);
}

}  // namespace
}  // namespace kes
