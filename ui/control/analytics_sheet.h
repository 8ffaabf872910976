#pragma once
// The analytics tab's list as export rows: the columns of the active service's tab and one row
// per analysed page, with the same cell texts as the list.
#include <string>
#include <vector>

#include "analysis/qma_data.h"
#include "reports/sheet_rows.h"

namespace kes {

class TQmaSheetRows : public ISheetRows {
public:
    // items: the rows in list order (not owned); yes/no: the indexed and not-indexed words.
    TQmaSheetRows(std::vector<const TQmaItem*> items, TQmaMode mode, std::string yes, std::string no);
    int ColumnCount() const override;
    bool ColumnExported(int) const override { return true; }
    std::string ColumnCaption(int column) const override;
    TFieldID ColumnField(int column) const override;
    std::int64_t RowCount() const override { return static_cast<std::int64_t>(items_.size()); }
    TRowInfo Row(std::int64_t) const override;
    void CellText(std::int64_t row, int column, std::string& out) const override;

private:
    std::vector<const TQmaItem*> items_;
    TQmaMode mode_;
    std::string yes_, no_;
};

}  // namespace kes
