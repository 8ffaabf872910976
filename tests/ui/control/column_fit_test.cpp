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

TEST(ColumnFit, TheWidestColumnsGiveTheLastOneTheRoomItNeeds) {
    struct Case {
        std::vector<int> widths;
        int lastNeed, available;
        std::vector<int> fitted;
    };
    const Case cases[] = {
        {{60, 320, 90}, 90, 450, {60, 300, 90}},             // the anchor column gives up 20
        {{60, 200, 90}, 90, 450, {60, 200, 90}},             // room enough: unchanged
        {{60, 150, 320, 90}, 90, 450, {60, 150, 150, 90}},   // the widest, down to the minimum
        {{60, 300, 420, 90}, 200, 700, {60, 220, 220, 90}},  // then the next widest
        {{60, 140, 40, 400}, 300, 500, {60, 120, 40, 400}},  // none can give more: the rest stays
        {{60, 320, 90}, 90, 0, {60, 320, 90}},               // not laid out yet: unchanged
        {{60, 90}, 90, 100, {60, 90}},                       // nothing but the first to take from
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoomForTheLastColumn(c.widths, c.lastNeed, c.available, 120), c.fitted)
            << c.lastNeed << " of " << c.available;
}

TEST(ColumnFit, TheRoomLeftGoesToATextInTheLastColumnOnly) {
    struct Case {
        std::vector<int> widths;
        int available;
        bool lastIsText;
        std::vector<int> fitted;
    };
    const Case cases[] = {
        {{60, 240, 90}, 1000, false, {60, 240, 90}},   // a count stays beside its anchor
        {{60, 90, 240}, 1000, true, {60, 90, 850}},    // a text in the last column takes it
        {{60, 300, 120}, 400, true, {60, 300, 120}},   // nothing left: unchanged
        {{60, 240, 90}, 0, true, {60, 240, 90}},       // not laid out yet
        {{900, 240, 90}, 1000, true, {900, 240, 90}},  // nothing left
    };
    for (const Case& c : cases)
        EXPECT_EQ(TheRestToTheLastText(c.widths, c.available, c.lastIsText), c.fitted) << c.available;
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

}  // namespace
}  // namespace kes
