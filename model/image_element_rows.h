#pragma once
// What the elements of the pages written by work on chosen pages (a rescan, an addition) said of
// the images they lead to (an image element's src, the head only), kept in a table of the
// project beside its links: the page writer writes them with the links, in the same
// transactions, and the work's end reads them, live or in a project opened after the work was
// cut off, then drops the table. The links table keeps each link's type and texts, not these.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/image_elements.h"

namespace kes {

class TBase;
class TFastQuery;

std::string ImageElementRowsTableName(std::int64_t projectID);

// Reads the project's rows into elements (none when it has no table). Takes the database lock.
void LoadImageElementRows(std::int64_t projectID, TImageElements& elements, TBase& base);

// The work is over: the table goes. Takes the database lock.
void DropImageElementRows(std::int64_t projectID, TBase& base);

// Writes the rows of one work; the table is made when missing. Made and used under the
// database lock, inside the writer's transactions.
class TImageElementRowsWriter {
public:
    TImageElementRowsWriter(std::int64_t projectID, TBase& base);
    ~TImageElementRowsWriter();
    // The first element of a page leading to the image counts, as the first links-table row does.
    void Write(std::int32_t source, std::string_view url, TImageElement element);

private:
    std::unique_ptr<TFastQuery> insert_;
};

}  // namespace kes
