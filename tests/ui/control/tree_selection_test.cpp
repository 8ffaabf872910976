// Cell-range selection over a fake grid of 20-pixel rows and 100-pixel columns.
#include "ui/control/tree_selection.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

class FakeGrid : public IGridGeometry {
public:
    int rows = 10, cols = 6, focusedRow = -1, focusedCol = -1, pointerY = 100, scrolled = 0, repaints = 0;
    bool autoscroll = false;
    int timerStarts = 0;
    bool HitTest(int x, int y, int& row, int& column) const override {
        row = y / 20;
        column = x / 100 < cols ? x / 100 : -1;
        return y >= 0 && row < rows;
    }
    int RowCount() const override { return rows; }
    int ColumnCount() const override { return cols; }
    int FocusedRow() const override { return focusedRow; }
    int FocusedColumn() const override { return focusedCol; }
    void Repaint() override { ++repaints; }
    int DefaultRowHeight() const override { return 20; }
    int ClientHeight() const override { return 200; }
    int PointerY() const override { return pointerY; }
    void ScrollBy(int dy) override { scrolled += dy; }
    void SetAutoscroll(bool on) override {
        autoscroll = on;
        timerStarts += on;
    }
};

// Pixel centre of a cell.
int X(int col) {
    return col * 100 + 50;
}
int Y(int row) {
    return row * 20 + 10;
}

TEST(TreeSelection, CtrlAOnEmptyAndFullGrids) {
    FakeGrid g;
    g.rows = 0;
    TTreeSelection s(&g);
    s.KeyPress(vk::A, ssCtrl);
    EXPECT_FALSE(s.IsSelectionActive());
    g.rows = 10;
    s.KeyPress(vk::A, ssCtrl);
    EXPECT_TRUE(s.IsSelectionActive());
    EXPECT_EQ(s.FirstRow(), 0);
    EXPECT_EQ(s.LastRow(), 9);
    EXPECT_EQ(s.FirstColumn(), 0);
    EXPECT_EQ(s.LastColumn(), 5);
    EXPECT_EQ(s.RowsWithSelectedCells(), 10);
    // Shift+Right at the last column: the block stays inside the grid.
    s.KeyPress(vk::Right, ssShift);
    EXPECT_EQ(s.LastColumn(), 5);
    // A plain key clears and takes the focused cell as the anchor.
    g.focusedRow = 3;
    g.focusedCol = 2;
    s.KeyPress(vk::Down, ssNone);
    EXPECT_FALSE(s.IsSelectionActive());
}

TEST(TreeSelection, DragRunsTheAutoscrollTimerOnlyWhileDragging) {
    FakeGrid g;
    TTreeSelection s(&g);
    EXPECT_FALSE(g.autoscroll);  // nothing runs for a grid nobody drags in
    s.MouseDown(mbLeft, X(1), Y(2), ssLeft);
    s.MouseMove(X(1), Y(2), ssLeft);
    EXPECT_FALSE(s.IsMouseSelecting());
    s.MouseMove(X(3), Y(5), ssLeft);
    EXPECT_TRUE(s.IsMouseSelecting());
    EXPECT_TRUE(g.autoscroll);
    g.pointerY = 10;
    s.AutoscrollTick();
    EXPECT_EQ(g.scrolled, 60);
    g.pointerY = 190;
    s.AutoscrollTick();
    EXPECT_EQ(g.scrolled, 0);
    s.MouseUp(X(3), Y(5), ssNone);
    EXPECT_FALSE(g.autoscroll);
    // A plain mouse-up after the drag keeps the block.
    EXPECT_TRUE(s.IsSelectionActive());
    EXPECT_TRUE(s.IsCellInSelection(4, 2));
    EXPECT_FALSE(s.IsCellInSelection(6, 2));
    EXPECT_EQ(s.RowsWithSelectedCells(), 4);
    EXPECT_EQ(g.timerStarts, 1);
    s.AutoscrollTick();
    EXPECT_EQ(g.scrolled, 0);
}

TEST(TreeSelection, CtrlClicksRightClicksAndShiftKeys) {
    FakeGrid g;
    TTreeSelection s(&g);
    s.MouseDown(mbLeft, X(0), Y(1), ssLeft);
    s.MouseUp(X(0), Y(1), ssNone);
    s.MouseDown(mbLeft, X(2), Y(3), ssShift | ssLeft);  // block rows 1-3, columns 0-2
    EXPECT_TRUE(s.IsRowInSelection(2));
    // Ctrl+click inside the block takes that cell out, and its row no longer counts.
    s.MouseDown(mbLeft, X(1), Y(2), ssCtrl | ssLeft);
    EXPECT_FALSE(s.IsCellInSelection(2, 1));
    EXPECT_FALSE(s.IsRowInSelection(2));
    EXPECT_TRUE(s.IsRowInBlockSelection(2));
    // Ctrl+click outside adds a single cell, twice counts once.
    s.MouseDown(mbLeft, X(5), Y(8), ssCtrl | ssLeft);
    s.MouseDown(mbLeft, X(5), Y(8), ssCtrl | ssLeft);
    EXPECT_EQ(s.SelectedCells().Count(), 1);
    EXPECT_TRUE(s.IsCellInSelection(8, 5));
    EXPECT_EQ(s.LastRow(), 8);
    EXPECT_EQ(s.LastColumn(), 5);
    // A right click changes nothing, and its mouse-up is swallowed.
    s.MouseDown(mbRight, X(0), Y(0), ssNone);
    s.MouseUp(X(0), Y(0), ssNone);
    EXPECT_TRUE(s.IsSelectionActive());
    // Shift+arrows grow the block, never past the first row or column.
    s.KeyPress(vk::Up, ssShift);
    s.KeyPress(vk::Up, ssShift);
    s.KeyPress(vk::Left, ssShift);
    EXPECT_EQ(s.FirstRow(), 0);
    EXPECT_EQ(s.FirstColumn(), 0);
    // A plain click clears.
    s.MouseDown(mbLeft, X(0), Y(0), ssLeft);
    EXPECT_FALSE(s.IsSelectionActive());
    // Shift+Down from a focused cell without a selection starts one there.
    g.focusedRow = 4;
    g.focusedCol = 1;
    s.KeyPress(vk::Down, ssShift);
    EXPECT_TRUE(s.IsCellInSelection(5, 1));
    EXPECT_TRUE(s.IsCellInSelection(4, 1));
    EXPECT_FALSE(s.IsCellInSelection(4, 2));
}

// Ctrl+clicks before any plain click pick exactly the cells clicked: there is no clicked cell to
// join them, and the bounds stay on cells that exist.
TEST(TreeSelection, CtrlClicksBeforeAnyPlainClick) {
    FakeGrid g;
    TTreeSelection s(&g);
    s.MouseDown(mbLeft, X(2), Y(3), ssCtrl | ssLeft);
    s.MouseDown(mbLeft, X(4), Y(5), ssCtrl | ssLeft);
    EXPECT_EQ(s.SelectedCells().Count(), 2);
    EXPECT_EQ(s.FirstRow(), 3);
    EXPECT_EQ(s.FirstColumn(), 2);
    EXPECT_EQ(s.LastRow(), 5);
    EXPECT_EQ(s.LastColumn(), 4);
    EXPECT_EQ(s.RowsWithSelectedCells(), 2);
}

TEST(CellList, RowsAndBounds) {
    TCellList l;
    l.Add({3, 4});
    l.Add({1, 7});
    l.Add({3, 2});
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l.RowsCount(), 2);
    std::int32_t a, b, c, d;
    l.RecalculateMinMax(a, b, c, d);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(d, 7);
    EXPECT_TRUE(l.Remove({1, 7}));
    EXPECT_FALSE(l.Remove({1, 7}));
    EXPECT_EQ(l.RowsCount(), 1);
    EXPECT_FALSE(l.IsAnyCellInRow(1));
}

}  // namespace
}  // namespace kes
