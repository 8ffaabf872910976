#pragma once
// The pages grid lsPages: a flat table over TPagesGridModel whose header follows the tab's
// column list (order, widths, hidden columns) and shows the sort mark the model reports.
// A table rather than a tree: a tree view lays out every row again after each reset or
// reorder (tens of milliseconds at a million pages), a table only the rows on screen.
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/control/grid_pointer.h"
#include "ui/control/tree_selection.h"
#include "ui/main/pages_grid_model.h"

namespace kes {

class TPagesGrid : public QTableView {
    Q_OBJECT
public:
    // Over the loaded pages and chains.
    explicit TPagesGrid(const TLoadedData& data, QWidget* parent = nullptr);
    ~TPagesGrid() override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    TPagesGridModel& Model() { return *model_; }
    // The column header.
    QHeaderView* header() const { return horizontalHeader(); }
    // The header rebuild: columns, positions, widths and hidden columns from the list. keepRows:
    // the rows stay until a refilter brings new ones (see TPagesGridModel::SetFields).
    void FillPagesHeader(const TPageFieldList* fields, bool keepRows = false);
    // Narrows the URL column, never below its caption, so the column after it ends in sight: a
    // report whose subject is that column shows it on a small screen too.
    void KeepColumnAfterURLInSight();
    // The page of the focused row (null when none).
    TURIItem* FocusedPage() const;
    // Focuses and selects the row of a page; false when it is not shown.
    bool SelectPage(std::int32_t pageID);
    // Focuses and selects, in the column given, the row of the first of the pages shown (the
    // focus after a removal); false when none is.
    bool FocusFirstShown(const std::vector<std::int32_t>& pageIDs, int column);
    // Another project's rows come: a page awaited back is not this project's.
    void ForgetAwaitedFocus() { awaited_ = {}; }
    // A page gone from the rows (removed to be crawled again) gets the focus back when it returns.
    bool AwaitsFocus() const { return awaited_.page >= 0; }
    // The spreadsheet-like cell selection (cleared when the rows are rebuilt).
    TTreeSelection& CellSelection() { return *selection_; }
    // The selected cells as text: tab between cells, CR LF after every line.
    QString SelectionText() const;
    // Whether the window is idle (no crawl, load, removal or analysis runs): the pointer over
    // the rows follows the column under it only then, and shows the work on leaving.
    void SetIdle(bool idle) { idle_ = idle; }

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TPagesGrid(TPagesGridModel* model, QWidget* parent);
    void ShowSortMark(int column, Qt::SortOrder order);
    // Notes the focused page before the rows change (or the page still awaited back).
    void KeepFocus();
    // Puts the focus back on the page that had it before the rows were reset, when still shown;
    // a page gone from the rows (removed to be crawled again) gets it back when it returns,
    // unless the user has moved the focus meanwhile.
    void RestoreFocus();
    void ShowPointer(TGridPointer pointer);

    TPagesGridModel* model_;
    QTimer autoscroll_;  // before the selection, which may stop it when destroyed
    std::unique_ptr<IGridGeometry> geometry_;
    std::unique_ptr<TTreeSelection> selection_;
    std::function<int()> rowHeight_;  // of the font and style in use
    // The focused page across a reset of the rows (page -1: none).
    struct TKeptFocus {
        std::int32_t page = -1;
        std::string url;  // the page back under its ID is the same page
        int column = 0;
        bool selected = false;
    } kept_, awaited_;
    bool restoring_ = false;
    bool focusing_ = false;
    bool idle_ = true;
};

}  // namespace kes
