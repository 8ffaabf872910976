#pragma once
// The pages grid lsPages: a flat tree view over TPagesGridModel whose header follows the tab's
// column list (order, widths, hidden columns) and shows the sort mark the model reports.
#include <QTreeView>

#include "ui/main/pages_grid_model.h"

namespace kes {

class TPagesGrid : public QTreeView {
    Q_OBJECT
public:
    TPagesGrid(TFilteredPageList& store, QWidget* parent = nullptr);

    TPagesGridModel& Model() { return *model_; }
    // The header rebuild: columns, positions, widths and hidden columns from the list.
    void FillPagesHeader(const TPageFieldList* fields);
    // The page of the focused row (null when none).
    TURIItem* FocusedPage() const;
    // Focuses and selects the row of a page; false when it is not shown.
    bool SelectPage(std::int32_t pageID);

private:
    void ShowSortMark(int column, Qt::SortOrder order);
    TPagesGridModel* model_;
};

}  // namespace kes
