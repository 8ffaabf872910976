/*
 * Turns a list of analysed pages into export rows by looking up each caption, field and cell in
 * the column table of the one mode given at construction. The items are held as plain pointers, so
 * they must outlive this object. Row and column numbers index straight into the lists and must lie
 * within the counts.
 */
#include "ui/control/analytics_sheet.h"

#include "foundation/lang_msg.h"
#include "model/uri_item.h"
#include "ui/control/qma_frame_logic.h"

namespace kes {

namespace {
// Column field IDs of their own, outside the page fields, so the writers know the kind only.
constexpr TFieldID kFirstQmaField = 0x7000;
}  // namespace

TQmaSheetRows::TQmaSheetRows(std::vector<const TQmaItem*> items, TQmaMode mode, std::string yes,
                             std::string no)
    : items_(std::move(items)), mode_(mode), yes_(std::move(yes)), no_(std::move(no)) {}

int TQmaSheetRows::ColumnCount() const {
    return static_cast<int>(QmaColumns(mode_).size());
}

std::string TQmaSheetRows::ColumnCaption(int column) const {
    const std::string header = QmaColumns(mode_)[static_cast<std::size_t>(column)].Header;
    // A header that starts with "name" is a key for the language table; others go out as written.
    return header.starts_with("name") ? GetLangMsg(header) : header;
}

TFieldID TQmaSheetRows::ColumnField(int column) const {
    // Column 0 takes the row number field; column 3, say, becomes 0x7003.
    if (column == 0) return MakeFieldID(ftInt, fnum::RowNumber);
    const auto kind = QmaColumns(mode_)[static_cast<std::size_t>(column)].Kind;
    return MakeFieldID(kind == TQmaCellKind::Number ? ftReal : ftText, kFirstQmaField + column);
}

ISheetRows::TRowInfo TQmaSheetRows::Row(std::int64_t) const {
    return {ptHTML, false, true};
}

void TQmaSheetRows::CellText(std::int64_t row, int column, std::string& out) const {
    out =
        QmaCellText(*items_[static_cast<std::size_t>(row)], static_cast<int>(row), mode_, column, yes_, no_);
}

}  // namespace kes
