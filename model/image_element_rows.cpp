/*
 * Keeps image-element flags in one database table per project: a writer stores them, a load copies
 * them into a TImageElements, and a drop removes the table. The writer's constructor makes the
 * table and prepares one insert, which Write then binds and runs again for every row. A project
 * without the table loads as empty.
 */
#include "model/image_element_rows.h"

#include "foundation/base.h"

namespace kes {

namespace {
// Both flags share one stored integer, so 3 means both and 0 neither. Changing a value would
// misread rows already stored.
constexpr int kInImgSrc = 2, kInHEADOnly = 1;
}

std::string ImageElementRowsTableName(std::int64_t projectID) {
    return "imgel" + std::to_string(projectID);
}

void LoadImageElementRows(std::int64_t projectID, TImageElements& elements, TBase& base) {
    const std::string table = ImageElementRowsTableName(projectID);
    TBaseLock lk(base);
    if (!TableExists(table, base)) return;
    TFastQuery q("SELECT src, url, bits FROM " + QuoteIdent(table), base);
    for (q.Open(); !q.Eof(); q.Next()) {
        const std::int64_t bits = q.AsInt(2);
        elements.Note(static_cast<std::int32_t>(q.AsInt(0)), q.AsText(1),
                      {.InImgSrc = (bits & kInImgSrc) != 0, .InHEADOnly = (bits & kInHEADOnly) != 0});
    }
}

void DropImageElementRows(std::int64_t projectID, TBase& base) {
    TBaseLock lk(base);
    base.ExecSQLChecked("DROP TABLE IF EXISTS " + QuoteIdent(ImageElementRowsTableName(projectID)));
}

TImageElementRowsWriter::TImageElementRowsWriter(std::int64_t projectID, TBase& base) {
    const std::string table = QuoteIdent(ImageElementRowsTableName(projectID));
    base.ExecSQLChecked(
        "CREATE TABLE IF NOT EXISTS " + table +
        " (src INTEGER NOT NULL, url TEXT NOT NULL, bits INTEGER NOT NULL, PRIMARY KEY (src, url))");
    // The primary key on (src, url) with OR IGNORE lets the first row of a pair win; a later one
    // is dropped without an error.
    insert_ = std::make_unique<TFastQuery>(
        "INSERT OR IGNORE INTO " + table + " (src, url, bits) VALUES (?, ?, ?)", base);
}

TImageElementRowsWriter::~TImageElementRowsWriter() = default;

void TImageElementRowsWriter::Write(std::int32_t source, std::string_view url, TImageElement element) {
    insert_->BindInt(0, source)
        .BindText(1, url)
        .BindInt(2, (element.InImgSrc ? kInImgSrc : 0) | (element.InHEADOnly ? kInHEADOnly : 0))
        .ExecNoRows();
}

}  // namespace kes
