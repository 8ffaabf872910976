#pragma once
// A table of plain texts whose columns fit their contents at a fraction of the cost: of the rows
// the table's own fit reads, only those whose texts look widest are measured. A report of many
// rows is fitted on the window thread each time it is shown.
#include <QTableView>

namespace kes {

class TTextFitTableView : public QTableView {
public:
    using QTableView::QTableView;
    // How many of a column's widest-looking texts are measured.
    static constexpr int kMeasuredTexts = 32;

protected:
    int sizeHintForColumn(int column) const override;
};

}  // namespace kes
