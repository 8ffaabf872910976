/*
 * Presents a page view and its column list as the rows and columns that sheet writers read. Calls
 * go straight through to the two referenced objects and nothing is copied, so both must outlive
 * the adapter and row numbers must be within the view.
 */
#include "reports/sheet_rows.h"

#include "model/page_field.h"
#include "model/page_lists.h"
#include "model/page_values.h"
#include "model/uri_item.h"

namespace kes {

int TPageViewRows::ColumnCount() const {
    return fields_.Count();
}

bool TPageViewRows::ColumnExported(int column) const {
    return fields_.Item(column).Visible();
}

std::string TPageViewRows::ColumnCaption(int column) const {
    return fields_.Item(column).Name();
}

TFieldID TPageViewRows::ColumnField(int column) const {
    return fields_.Item(column).FieldID();
}

std::int64_t TPageViewRows::RowCount() const {
    return view_.Count();
}

ISheetRows::TRowInfo TPageViewRows::Row(std::int64_t row) const {
    const TURIItem* p = view_[static_cast<int>(row)];
    return {p->GetPageType(), p->IsHTTPS(), p->IsInternal()};
}

void TPageViewRows::CellText(std::int64_t row, int column, std::string& out) const {
    out.clear();
    const TURIItem* p = view_[static_cast<int>(row)];
    // A vlNA result gives an empty cell, whatever text the call may have put into out.
    if (GetPropertyAsString(*p, fields_.Item(column), out, false) == vlNA) out.clear();
}

}  // namespace kes
