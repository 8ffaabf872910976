#pragma once
// The pages grid lsPages: a flat tree view over TPagesGridModel whose header follows the tab's
// column list (order, widths, hidden columns) and shows the sort mark the model reports.
#include <QTimer>
#include <QTreeView>
#include <memory>

#include "ui/control/tree_selection.h"
#include "ui/main/pages_grid_model.h"

namespace kes {

class TPagesGrid : public QTreeView {
    Q_OBJECT
public:
    TPagesGrid(TFilteredPageList& store, QWidget* parent = nullptr);
    // Over the loaded pages.
    explicit TPagesGrid(QWidget* parent);
    ~TPagesGrid() override;

    TPagesGridModel& Model() { return *model_; }
    // The header rebuild: columns, positions, widths and hidden columns from the list.
    void FillPagesHeader(const TPageFieldList* fields);
    // The page of the focused row (null when none).
    TURIItem* FocusedPage() const;
    // Focuses and selects the row of a page; false when it is not shown.
    bool SelectPage(std::int32_t pageID);
    // The spreadsheet-like cell selection (cleared when the rows are rebuilt).
    TTreeSelection& CellSelection() { return *selection_; }
    // The selected cells as text: tab between cells, CR LF after every line.
    QString SelectionText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Geometry;
    TPagesGrid(TPagesGridModel* model, QWidget* parent);
    void ShowSortMark(int column, Qt::SortOrder order);

    TPagesGridModel* model_;
    QTimer autoscroll_;  // before the selection, which may stop it when destroyed
    std::unique_ptr<Geometry> geometry_;
    std::unique_ptr<TTreeSelection> selection_;
};

}  // namespace kes
