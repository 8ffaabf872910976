/*
 * Tracks which grid cells are selected as a block between two corner cells and two lists:
 * selected_ for single cells beside the block and unselected_ for cells taken out of it. Inside
 * the block a cell counts unless it is in unselected_; outside, only if it is in selected_. A
 * plain press remembers the clicked cell, and a later drag, Shift+click or Ctrl+click builds on
 * it, so mouse events must arrive in the order they happen. A corner or bound of -1 means there is
 * none.
 */
#include "ui/control/tree_selection.h"

#include <algorithm>

namespace kes {

// ---- TCellList ----

void TCellList::Clear() {
    rows_.clear();
    count_ = 0;
}

TCellList::TRow* TCellList::FindRow(std::int32_t row) {
    for (auto& r : rows_)
        if (r.Index == row) return &r;
    return nullptr;
}

const TCellList::TRow* TCellList::FindRow(std::int32_t row) const {
    for (const auto& r : rows_)
        if (r.Index == row) return &r;
    return nullptr;
}

void TCellList::Add(TCell c) {
    TRow* r = FindRow(c.Row);
    if (!r) {
        rows_.push_back({c.Row, {}});
        // push_back may move the rows, so the pointer is taken anew from the vector.
        r = &rows_.back();
    }
    if (std::find(r->Columns.begin(), r->Columns.end(), c.Column) != r->Columns.end()) return;
    r->Columns.push_back(c.Column);
    ++count_;
}

bool TCellList::Remove(TCell c) {
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (it->Index != c.Row) continue;
        auto col = std::find(it->Columns.begin(), it->Columns.end(), c.Column);
        if (col == it->Columns.end()) return false;
        it->Columns.erase(col);
        --count_;
        // A row goes with its last column, so RowsCount counts only rows that hold a cell. The
        // iterator is dead after this, hence the return.
        if (it->Columns.empty()) rows_.erase(it);
        return true;
    }
    return false;
}

bool TCellList::IsCellInList(TCell c) const {
    const TRow* r = FindRow(c.Row);
    return r && std::find(r->Columns.begin(), r->Columns.end(), c.Column) != r->Columns.end();
}

bool TCellList::IsAnyCellInRow(std::int32_t row) const {
    const TRow* r = FindRow(row);
    return r && !r->Columns.empty();
}

void TCellList::RecalculateMinMax(std::int32_t& minRow, std::int32_t& maxRow, std::int32_t& minCol,
                                  std::int32_t& maxCol) const {
    // With cells (5,2) and (3,7) as row and column the result is rows 3 to 5 and columns 2 to 7.
    // The first cell sets the bounds, so the starting 0 does not count as a minimum.
    minRow = maxRow = minCol = maxCol = 0;
    bool first = true;
    for (const auto& r : rows_) {
        if (first) {
            minRow = maxRow = r.Index;
        } else {
            minRow = std::min(minRow, r.Index);
            maxRow = std::max(maxRow, r.Index);
        }
        for (std::int32_t c : r.Columns) {
            if (first) {
                minCol = maxCol = c;
                first = false;
            }
            minCol = std::min(minCol, c);
            maxCol = std::max(maxCol, c);
        }
    }
}

// ---- TTreeSelection ----

TTreeSelection::~TTreeSelection() {
    // A drag still running would leave the owner's timer on; the grid must outlive the selection
    // for this call.
    if (mouseSelecting_ && grid_) grid_->SetAutoscroll(false);
}

void TTreeSelection::SetMouseSelecting(bool on) {
    // The autoscroll timer runs only while a drag does.
    if (on != mouseSelecting_ && grid_) grid_->SetAutoscroll(on);
    mouseSelecting_ = on;
}

// The clicked cell is kept, so a following Shift+click can still start from it.
void TTreeSelection::Clear() {
    selected_.Clear();
    unselected_.Clear();
    active_ = false;
    SetMouseSelecting(false);
    minListRow_ = maxListRow_ = minListCol_ = maxListCol_ = -1;
    firstCol_ = lastCol_ = firstRow_ = lastRow_ = -1;
    Repaint();
}

bool TTreeSelection::InBlock(std::int32_t row, std::int32_t column) const {
    // Without all four corners set there is no block; a hit outside the columns, which gives
    // column -1, also ends up here.
    if (firstRow_ < 0 || lastRow_ < 0 || firstCol_ < 0 || lastCol_ < 0) return false;
    return row >= std::min(firstRow_, lastRow_) && row <= std::max(firstRow_, lastRow_) &&
           column >= std::min(firstCol_, lastCol_) && column <= std::max(firstCol_, lastCol_);
}

bool TTreeSelection::IsCellInSelection(std::int32_t row, std::int32_t column) const {
    const TCell c{row, column};
    return InBlock(row, column) ? !unselected_.IsCellInList(c) : selected_.IsCellInList(c);
}

bool TTreeSelection::IsRowInBlockSelection(std::int32_t row) const {
    if (firstRow_ < 0 || lastRow_ < 0) return false;
    return row >= std::min(firstRow_, lastRow_) && row <= std::max(firstRow_, lastRow_);
}

bool TTreeSelection::IsRowInSelection(std::int32_t row) const {
    // In a block row one cell taken out is enough to make the row not selected; outside the block
    // one selected cell is enough to make it selected.
    if (IsRowInBlockSelection(row)) return !unselected_.IsAnyCellInRow(row);
    return selected_.IsAnyCellInRow(row);
}

// Makes a block of one cell and leaves the lists and the repaint to the caller.
void TTreeSelection::StartSelection(std::int32_t row, std::int32_t column) {
    if (!grid_) return;
    firstRow_ = lastRow_ = row;
    firstCol_ = lastCol_ = column;
    active_ = true;
}

void TTreeSelection::AddSelectedCell(TCell c) {
    selected_.Add(c);
    selected_.RecalculateMinMax(minListRow_, maxListRow_, minListCol_, maxListCol_);
}

// The block never grows past the grid: copies hold no cells that do not exist.
void TTreeSelection::ExpandLeft() {
    if (firstCol_ > 0) --firstCol_;
    Repaint();
}
void TTreeSelection::ExpandRight() {
    if (!grid_ || lastCol_ < grid_->ColumnCount() - 1) ++lastCol_;
    Repaint();
}
void TTreeSelection::ExpandUp() {
    if (firstRow_ > 0) --firstRow_;
    Repaint();
}
void TTreeSelection::ExpandDown() {
    if (!grid_ || lastRow_ < grid_->RowCount() - 1) ++lastRow_;
    Repaint();
}

void TTreeSelection::KeyPress(int key, std::uint8_t shift) {
    if (!grid_ || key <= 32) return;
    // Button bits are masked out; Shift and Ctrl together match none of the cases below.
    const std::uint8_t mods = shift & (ssShift | ssCtrl);
    if (mods == ssNone) {
        if (active_) {
            Clear();
            if (grid_->FocusedRow() >= 0) {
                clickedRow_ = grid_->FocusedRow();
                clickedCol_ = grid_->FocusedColumn();
            }
        }
        return;
    }
    if (mods == ssShift) {
        if (key != vk::Left && key != vk::Right && key != vk::Up && key != vk::Down) return;
        if (!active_) {
            if (grid_->FocusedRow() < 0) return;
            StartSelection(grid_->FocusedRow(), std::max(0, grid_->FocusedColumn()));
        }
        // A block dragged right-to-left or upwards is first put in order, so the keys grow
        // the edge they name.
        if (firstCol_ > lastCol_) std::swap(firstCol_, lastCol_);
        // A block dragged from row 6 up to row 2 has corners 6 and 2; swapped, they are 2 and 6,
        // and Down extends it to row 7 if there is one.
        if (firstRow_ > lastRow_) std::swap(firstRow_, lastRow_);
        switch (key) {
            case vk::Left:
                ExpandLeft();
                break;
            case vk::Up:
                ExpandUp();
                break;
            case vk::Right:
                ExpandRight();
                break;
            default:
                ExpandDown();
                break;
        }
        return;
    }
    if (mods == ssCtrl && key == vk::A && grid_->RowCount() > 0) {
        // Cells taken out earlier would otherwise stay as holes in the full block.
        selected_.Clear();
        unselected_.Clear();
        StartSelection(0, 0);
        lastRow_ = grid_->RowCount() - 1;
        lastCol_ = std::max(0, grid_->ColumnCount() - 1);
        Repaint();
    }
}

void TTreeSelection::MouseDown(TMouseButton button, int x, int y, std::uint8_t shift) {
    if (button != mbLeft) {
        // MouseUp is not told which button was released, so this flag makes the next release count
        // as the other button's.
        otherButton_ = true;
        return;
    }
    int row, col;
    if (!grid_ || !grid_->HitTest(x, y, row, col)) return;
    const TCell hit{row, col};
    if (shift & ssShift) {
        if (!active_) StartSelection(clickedRow_, clickedCol_);
        lastRow_ = row;
        lastCol_ = col;
        Repaint();
    } else if (shift & ssCtrl) {
        // The clicked cell joins the single cells; before any plain click there is none.
        const bool clicked = clickedRow_ >= 0 && clickedCol_ >= 0;
        if (!active_) {
            // A click on (2,1) and then Ctrl+click on (5,3) selects both: the first cell was only
            // remembered until now.
            if (clicked) AddSelectedCell({clickedRow_, clickedCol_});
            active_ = true;
        }
        if (InBlock(row, col)) {
            selected_.Remove(hit);
            unselected_.Add(hit);
        } else {
            if (firstRow_ == lastRow_ && firstRow_ >= 0 && selected_.Count() == 0 && clicked)
                AddSelectedCell({clickedRow_, clickedCol_});
            unselected_.Remove(hit);
            AddSelectedCell(hit);
        }
        Repaint();
    } else {
        Clear();
        clickedRow_ = row;
        clickedCol_ = col;
    }
}

void TTreeSelection::MouseMove(int x, int y, std::uint8_t shift) {
    int row, col;
    if (!grid_ || !grid_->HitTest(x, y, row, col)) return;
    if (mouseSelecting_) {
        lastRow_ = row;
        lastCol_ = col;
        Repaint();
        return;
    }
    // A drag starts when the held left button reaches another cell, so a small movement inside the
    // clicked cell selects nothing.
    if ((shift & ssLeft) && !(shift & (ssShift | ssCtrl)) && clickedRow_ >= 0 &&
        (row != clickedRow_ || col != clickedCol_)) {
        StartSelection(clickedRow_, clickedCol_);
        lastRow_ = row;
        lastCol_ = col;
        SetMouseSelecting(true);
        Repaint();
    }
}

void TTreeSelection::MouseUp(int, int, std::uint8_t shift) {
    if (otherButton_) {
        otherButton_ = false;
        return;
    }
    if (!grid_) return;
    if (mouseSelecting_) {
        SetMouseSelecting(false);
        return;
    }
    if (!(shift & (ssShift | ssCtrl)) && active_) Clear();
}

void TTreeSelection::AutoscrollTick() {
    if (!mouseSelecting_ || !grid_) return;
    const int h = grid_->DefaultRowHeight();
    const int y = grid_->PointerY();
    // With rows 20 high and a client height of 400, a pointer at y under 40 scrolls by 60 and one
    // at y over 360 by -60.
    if (y < 2 * h)
        grid_->ScrollBy(3 * h);
    else if (grid_->ClientHeight() - y < 2 * h)
        grid_->ScrollBy(-3 * h);
}

std::int32_t TTreeSelection::FirstColumn() const {
    // A plain minimum would choose -1 as soon as block or list is missing: for a block at columns
    // 3 to 5 and no list the answer must be 3.
    std::int32_t a = firstCol_ >= 0 && lastCol_ >= 0 ? std::min(firstCol_, lastCol_) : -1, b = minListCol_;
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

std::int32_t TTreeSelection::LastColumn() const {
    return std::max({std::max(firstCol_, lastCol_), maxListCol_, -1});
}

std::int32_t TTreeSelection::FirstRow() const {
    std::int32_t a = firstRow_ >= 0 && lastRow_ >= 0 ? std::min(firstRow_, lastRow_) : -1, b = minListRow_;
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

std::int32_t TTreeSelection::LastRow() const {
    return std::max({std::max(firstRow_, lastRow_), maxListRow_, -1});
}

int TTreeSelection::RowsWithSelectedCells() const {
    // Corners 6 and 2 give 5 rows, whichever way the block was dragged.
    const int block = firstRow_ >= 0 && lastRow_ >= 0 ? std::abs(lastRow_ - firstRow_) + 1 : 0;
    return block + selected_.RowsCount() - unselected_.RowsCount();
}

}  // namespace kes
