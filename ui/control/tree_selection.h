#pragma once
// Spreadsheet-like cell selection for a grid: a rectangular block (dragged with the mouse or
// grown with Shift and the arrows), single cells added or taken out with Ctrl+click, the whole
// grid with Ctrl+A, and scrolling while a drag nears the top or bottom edge. The grid is reached
// through IGridGeometry, so the logic runs without a window.
#include <cstdint>
#include <vector>

namespace kes {

struct TCell {
    std::int32_t Row = -1;
    std::int32_t Column = -1;
};
inline TCell MakeCell(std::int32_t row, std::int32_t column) {
    return {row, column};
}

// Cells grouped by row, each row's columns in the order added.
class TCellList {
public:
    void Clear();
    void Add(TCell c);
    bool Remove(TCell c);
    bool IsCellInList(TCell c) const;
    bool IsAnyCellInRow(std::int32_t row) const;
    // All four 0 when empty.
    void RecalculateMinMax(std::int32_t& minRow, std::int32_t& maxRow, std::int32_t& minCol,
                           std::int32_t& maxCol) const;
    int Count() const { return count_; }
    int RowsCount() const { return static_cast<int>(rows_.size()); }

private:
    struct TRow {
        std::int32_t Index;
        std::vector<std::int32_t> Columns;
    };
    TRow* FindRow(std::int32_t row);
    const TRow* FindRow(std::int32_t row) const;
    std::vector<TRow> rows_;
    int count_ = 0;
};

// What the selection needs of its grid.
class IGridGeometry {
public:
    virtual ~IGridGeometry() = default;
    // The cell at a client point; false when no row is there (column -1 outside columns).
    virtual bool HitTest(int x, int y, int& row, int& column) const = 0;
    virtual int RowCount() const = 0;
    virtual int ColumnCount() const = 0;
    // -1 when nothing is focused.
    virtual int FocusedRow() const = 0;
    virtual int FocusedColumn() const = 0;
    virtual void Repaint() = 0;
    virtual int DefaultRowHeight() const = 0;
    virtual int ClientHeight() const = 0;
    // The pointer's vertical position in the client area.
    virtual int PointerY() const = 0;
    // Moves the content: positive shows rows further up.
    virtual void ScrollBy(int dy) = 0;
    // Starts or stops the owner's 100 ms timer that calls AutoscrollTick.
    virtual void SetAutoscroll(bool on) = 0;
};

enum TShift : std::uint8_t { ssNone = 0, ssShift = 1, ssCtrl = 2, ssLeft = 4, ssRight = 8 };
enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };
namespace vk {
constexpr int Left = 37, Up = 38, Right = 39, Down = 40, A = 65;
}

class TTreeSelection {
public:
    explicit TTreeSelection(IGridGeometry* grid) : grid_(grid) {}
    ~TTreeSelection();

    void Clear();
    bool IsCellInSelection(std::int32_t row, std::int32_t column) const;
    bool IsRowInBlockSelection(std::int32_t row) const;
    bool IsRowInSelection(std::int32_t row) const;

    void StartSelection(std::int32_t row, std::int32_t column);
    void ExpandLeft();
    void ExpandRight();
    void ExpandUp();
    void ExpandDown();

    // The grid's events, forwarded by the owner; shift holds the modifier keys only.
    void KeyPress(int key, std::uint8_t shift);
    void MouseDown(TMouseButton button, int x, int y, std::uint8_t shift);
    void MouseMove(int x, int y, std::uint8_t shift);
    void MouseUp(int x, int y, std::uint8_t shift);
    // Called by the owner's timer while a drag runs.
    void AutoscrollTick();

    bool IsSelectionActive() const { return active_; }
    bool IsMouseSelecting() const { return mouseSelecting_; }
    std::int32_t FirstColumn() const;
    std::int32_t LastColumn() const;
    std::int32_t FirstRow() const;
    std::int32_t LastRow() const;
    int RowsWithSelectedCells() const;
    const TCellList& SelectedCells() const { return selected_; }
    const TCellList& UnSelectedCells() const { return unselected_; }

private:
    bool InBlock(std::int32_t row, std::int32_t column) const;
    void AddSelectedCell(TCell c);
    void SetMouseSelecting(bool on);
    void Repaint() {
        if (grid_) grid_->Repaint();
    }

    IGridGeometry* grid_;
    bool otherButton_ = false;
    std::int32_t minListRow_ = -1, maxListRow_ = -1, minListCol_ = -1, maxListCol_ = -1;
    TCellList selected_, unselected_;
    std::int32_t clickedRow_ = -1, clickedCol_ = -1;
    std::int32_t firstCol_ = -1, lastCol_ = -1, firstRow_ = -1, lastRow_ = -1;
    bool active_ = false;
    bool mouseSelecting_ = false;
};

}  // namespace kes
