// Which rows a column's fit reads, and which of their texts are measured.
#include "ui/control/column_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace kes {
namespace {

TEST(ColumnFit, RowsReadAreThoseOnShowThenBelowAndAboveInTurn) {
    struct Case {
        int rowCount, top, bottom, precision;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {10, 0, 3, 6, {0, 1, 2, 3, 4, 5}},  // at the top: only below
        {10, 4, 5, 6, {4, 5, 6, 3, 7, 2}},  // in the middle: below, above, in turn
        {10, 7, 9, 5, {7, 8, 9, 6, 5}},     // at the bottom: only above
        {10, 4, 7, 2, {4, 5}},              // fewer than on show
        {10, 4, 5, 0, {4, 5}},              // 0: only those on show
        {4, 1, 1, -1, {1, 0, 2, 3}},        // below 0: every row
        {3, 0, 2, 1000, {0, 1, 2}},         // fewer rows than the precision
        {0, 0, -1, 1000, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColumnFitRows(c.rowCount, c.top, c.bottom, c.precision), c.rows)
            << c.rowCount << " rows, " << c.top << ".." << c.bottom << ", precision " << c.precision;
}

TEST(ColumnFit, WidestTextsFirstAndTheFirstReadOfEqualOnes) {
    const std::vector<int> rows{5, 6, 7, 8};
    const std::vector<int> widths{3, 9, 9, 1};
    EXPECT_EQ(WidestTextRows(rows, widths, 2), (std::vector<int>{6, 7}));
    EXPECT_EQ(WidestTextRows(rows, widths, 10), (std::vector<int>{6, 7, 5, 8}));
    EXPECT_TRUE(WidestTextRows(rows, widths, 0).empty());
}

TEST(ColumnFit, AReportsColumnsFitTheGridDownToTheirCaptions) {
    using C = TReportFitColumn;
    const auto text = [](int content, int caption) { return C{content, caption, true}; };
    const auto number = [](int content, int caption) { return C{content, caption, false}; };
    const auto address = [](int content, int caption) { return C{content, caption, true, true}; };
    const C row = number(20, 30);
    struct Case {
        const char* what;
        std::vector<C> columns;
        int available;
        std::vector<int> fitted;
    };
    // Self links: the row number, URL, Link to, the nofollow mark and the anchor.
    const std::vector<C> selfLinks = {row, text(400, 50), text(400, 80), number(16, 80), text(300, 70)};
    // The same with its page and link target known as addresses.
    const std::vector<C> selfLinkAddresses = {row, address(400, 50), address(400, 80), number(16, 80),
                                              text(300, 70)};
    const Case cases[] = {
        {"room enough: a count stays beside its anchor",
         {row, text(320, 60), number(40, 70)},
         500,
         {60, 320, 70}},
        {"the anchor gives the count its room", {row, text(320, 60), number(40, 70)}, 430, {60, 300, 70}},
        {"the widest gives first, then with the next",
         {row, text(300, 50), text(420, 80), number(40, 90)},
         700,
         {60, 275, 275, 90}},
        {"a text narrower than the least gives nothing",
         {row, text(90, 40), text(400, 50), number(30, 60)},
         400,
         {60, 90, 190, 60}},
        {"the others down to the least, then the last text", selfLinks, 500, {60, 120, 120, 80, 120}},
        {"then the others below the least", selfLinks, 420, {60, 105, 105, 80, 70}},
        {"each down to its caption", selfLinks, 360, {60, 70, 80, 80, 70}},
        {"narrower than the captions: the row number gives, the grid scrolls",
         selfLinks,
         300,
         {30, 50, 80, 80, 70}},
        {"the room left goes to a text at the end", {row, text(90, 50), text(240, 60)}, 1000, {60, 90, 850}},
        {"and never to a number", {row, text(240, 60), number(40, 90)}, 1000, {60, 240, 90}},
        {"the marked caption keeps its mark", {row, text(300, 60), number(40, 90)}, 430, {60, 280, 90}},
        {"a row number of many digits", {number(70, 30), text(200, 50), number(30, 60)}, 1000, {70, 200, 60}},
        {"not laid out yet: as each wants", {row, text(320, 60), text(500, 70)}, 0, {60, 320, 500}},
        {"no columns", {}, 400, {}},
        {"the anchor at the end gives down to its caption before the addresses give",
         selfLinkAddresses,
         700,
         {60, 245, 245, 80, 70}},
        {"then the addresses down to the least and below", selfLinkAddresses, 420, {60, 105, 105, 80, 70}},
        {"an anchor between gives before the address",
         {row, address(400, 50), text(300, 70), number(40, 90)},
         600,
         {60, 330, 120, 90}},
        {"without addresses the widest gives",
         {row, text(400, 50), text(300, 70), number(40, 90)},
         600,
         {60, 225, 225, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitReportColumnWidths(c.columns, c.available, 60, 120), c.fitted);
    }
}

TEST(ColumnFit, AMarkedColumnTakesItsRoomFromTheOthersAndTheGridKeepsItsWidth) {
    struct Case {
        std::vector<int> widths, least;
        int marked, need, available;
        std::vector<int> fitted;
    };
    const Case cases[] = {
        // The widest to the right gives, the columns before the mark stay.
        {{60, 300, 100, 400}, {60, 120, 100, 120}, 2, 130, 860, {60, 300, 130, 370}},
        // The last column marked: the widest before it gives, the right edge stays.
        {{60, 400, 300, 100}, {60, 120, 120, 100}, 3, 130, 860, {60, 370, 300, 130}},
        // Room to spare: nothing else changes.
        {{60, 300, 100}, {60, 120, 100}, 2, 130, 600, {60, 300, 130}},
        // Those to the right give what they can down to their least, then those before.
        {{60, 300, 100, 140}, {60, 120, 100, 120}, 2, 160, 600, {60, 260, 160, 120}},
        // No one can give: the grid scrolls rather than cut a caption.
        {{60, 120, 100}, {60, 120, 100}, 2, 130, 280, {60, 120, 130}},
        // The row number never gives; the marked column already wide enough; not laid out.
        {{300, 100}, {60, 100}, 1, 130, 400, {300, 130}},
        {{60, 300, 140}, {60, 120, 100}, 2, 130, 400, {60, 300, 140}},
        {{60, 300, 100}, {60, 120, 100}, 2, 130, 0, {60, 300, 130}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoomForTheMark(c.widths, c.least, c.marked, c.need, c.available), c.fitted)
            << c.marked << " to " << c.need << " of " << c.available;
}

// A row of tabs too narrow for its captions: the short ones stay whole and the long ones share
// the rest evenly, never one cut to a stub beside one left long.
TEST(ColumnFit, TabsShareTheRowEvenly) {
    struct Case {
        std::vector<int> wanted;
        int room;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {{180, 50, 190}, 500, {180, 50, 190}},  // room for all
        {{180, 50, 190}, 290, {120, 50, 120}},  // the short one whole, the long ones alike
        {{180, 50, 190}, 291, {121, 50, 120}},  // an odd pixel to the first
        {{180, 60, 70}, 200, {70, 60, 70}},     // two short enough, one cut
        {{100, 100, 100}, 30, {10, 10, 10}},   {{}, 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(EvenTabWidths(c.wanted, c.room), c.widths) << c.room;
}

// A count beside names: its caption gives way to the names, its numbers never do.
TEST(ColumnFit, ACountsCaptionGivesWayToTheNames) {
    struct Case {
        const char* what;
        int names, numbers, caption, available, width;
    };
    const Case cases[] = {
        {"room for both", 150, 30, 70, 300, 70},
        {"the caption is cut for the names", 150, 30, 70, 200, 50},
        {"down to the numbers, then the names are cut", 150, 30, 70, 160, 30},
        {"numbers wider than the caption stay whole", 100, 80, 40, 150, 80},
        {"not laid out yet", 150, 30, 70, 0, 70},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountColumnWidth(c.names, c.numbers, c.caption, c.available), c.width) << c.what;
}

}  // namespace
}  // namespace kes
