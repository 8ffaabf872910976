#pragma once
// Spreadsheet-like cell selection on a table view: the view's keys and mouse reach its
// TTreeSelection before the view, the cells inside it are drawn selected (and, while a block is
// active, only those), and a copy takes the selected cells as lines of tab-separated cells.
// The view keeps its own current cell, the anchor of keys and of the context menu.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui/control/tree_selection.h"

class QModelIndex;
class QTableView;

namespace kes {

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
    class Geometry;
    void Changed() {
        if (OnChanged) OnChanged();
    }

    QTableView* view_;
    QTimer autoscroll_;  // before the selection, which may stop it when destroyed
    std::unique_ptr<Geometry> geometry_;
    std::unique_ptr<TTreeSelection> selection_;
};

// A Qt key as the cell selection knows keys: the arrows and A by their own codes, keys that
// leave a block alone (Tab, Return, Escape, the modifiers, the Menu key) as 0, any other key
// above 32.
int CellRangeKey(int qtKey);

}  // namespace kes
