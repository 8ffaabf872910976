#pragma once
// A table of plain texts whose columns fit their contents at a fraction of the cost: of the rows
// the table's own fit reads, only those whose texts look widest are measured. A report of many
// rows is fitted on the window thread each time it is shown. Its header keeps room for the sort
// mark in the marked column only, so a mark shown widens no other column's caption.
#include <QHeaderView>
#include <QTableView>

namespace kes {

class TMarkedSectionHeader : public QHeaderView {
public:
    explicit TMarkedSectionHeader(QWidget* parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

class TTextFitTableView : public QTableView {
public:
    explicit TTextFitTableView(QWidget* parent = nullptr);
    // How many of a column's widest-looking texts are measured.
    static constexpr int kMeasuredTexts = 32;

protected:
    int sizeHintForColumn(int column) const override;
};

}  // namespace kes
