#pragma once
// Spreadsheet-like cell selection on a table view: the view's keys and mouse reach its
// TTreeSelection before the view, the cells inside it are drawn selected (and, while a block is
// active, only those), and a copy takes the selected cells as lines of tab-separated cells.
// The view keeps its own current cell, the anchor of keys and of the context menu.
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/control/tree_selection.h"

class QModelIndex;
class QTableView;

namespace kes {

// The modifier keys and mouse buttons of an event as the cell selection knows them.
std::uint8_t SelectionShift(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton);

// A table view as the cell selection sees it: rows of the model and columns in the order the
// header shows them (a column dragged elsewhere is selected where it stands), points in the
// viewport; a drag near an edge runs the autoscroll timer given.
class TTableSelectionGeometry : public IGridGeometry {
public:
    TTableSelectionGeometry(QTableView& view, QTimer& autoscroll) : view_(view), autoscroll_(autoscroll) {}
    bool HitTest(int x, int y, int& row, int& column) const override;
    int RowCount() const override;
    int ColumnCount() const override;
    int FocusedRow() const override;
    int FocusedColumn() const override;
    void Repaint() override;
    int DefaultRowHeight() const override;
    int ClientHeight() const override;
    int PointerY() const override;
    void ScrollBy(int dy) override;
    void SetAutoscroll(bool on) override;

private:
    QTableView& view_;
    QTimer& autoscroll_;
};

class TCellRangeHook : public QObject {
public:
    // Installs itself on the view and its viewport and gives the view its cell-drawing delegate
    // (addresses cut in the middle); the view owns the hook.
    explicit TCellRangeHook(QTableView* view);
    ~TCellRangeHook() override;

    TTreeSelection& Selection() { return *selection_; }
    const TTreeSelection& Selection() const { return *selection_; }
    bool Active() const { return selection_->IsSelectionActive(); }
    // Whether a cell lies inside the active block.
    bool InSelection(const QModelIndex& index) const;
    void Clear() { selection_->Clear(); }
    // The selected cells: tab between cells, CR LF after every line with some text; empty
    // without an active block.
    QString SelectionText() const;
    // After an event that may have changed the block (or the view's current cell).
    std::function<void()> OnChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Changed() {
        if (OnChanged) OnChanged();
    }

    QTableView* view_;
    // Kept apart from the view: events still come while the view is being destroyed, when it
    // can no longer be asked for its viewport.
    QWidget* viewport_;
    QTimer autoscroll_;  // before the selection, which may stop it when destroyed
    std::unique_ptr<TTableSelectionGeometry> geometry_;
    std::unique_ptr<TTreeSelection> selection_;
};

// A Qt key as the cell selection knows keys: the arrows and A by their own codes, keys that
// leave a block alone (Tab, Return, Escape, the modifiers, the Menu key) as 0, any other key
// above 32.
int CellRangeKey(int qtKey);

}  // namespace kes
