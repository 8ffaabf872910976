#pragma once
// Self links: links of an HTML page back to that page, kept per project with the place they
// point to, their anchor text and nofollow mark, and stored in the table selflinks<ID>.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/locked_object.h"
#include "foundation/progress.h"
#include "model/task_items.h"

namespace kes {

class TBase;
class TFastQuery;
class TProject;
class TURIItem;

// What loaders need of the page store: its lock (taken for reading) and the look-up by ID.
struct TPageLookup {
    TLockedObject* lock = nullptr;
    std::function<TURIItem*(std::int32_t id)> itemByID;
};

class TSelfLinks : public TLockedObject {
public:
    TSelfLinks() = default;

    void Add(TURIHTML* page, std::string_view target, std::string_view anchor, bool noFollow);
    void Append(const TSelfLinks& other);
    // Append under this list's write lock: crawl workers add to the project's list at once.
    void AppendLocked(const TSelfLinks& other);
    void Clear();
    // The page's rows and entries; one pass over the list.
    void RemovePage(TURIHTML* page);
    // The entries of many pages in one pass over the list (their rows stay: RemovePageRows);
    // returned in list order.
    std::vector<TSelfLink> RemoveFromList(const std::vector<const TURIItem*>& pages);
    // Entries taken out by RemoveFromList go back (at the end of the list).
    void PutBack(std::vector<TSelfLink> links);
    void RemovePageRows(const TURIHTML* page);

    std::string TableName() const;
    static std::string TableName(std::int64_t projectID);
    // Creates the table (and its index) when missing.
    static void CreateTable(const std::string& name, TBase& base);
    void ResetTable();
    void DeleteDBTable();
    void DeleteDBTable(std::uint32_t projectID);
    // Writes every entry as one row, all or nothing: on failure no row of this call stays
    // (the caller's transaction is rolled back to where it began), StoredItems is 0 and the
    // error is raised again, so a failed save never records a row count it did not store.
    void DBWrite(const TProgressBarEvent& progress);
    void DBLoad(const TProgressBarEvent& progress, const TPageLookup& pages);

    const std::vector<TSelfLink>& Items() const { return list_; }
    int Count() const { return static_cast<int>(list_.size()); }

    TProject* Project = nullptr;
    std::int32_t StoredItems = 0;
    // The database the tables live in; the program's one database when null.
    TBase* Base = nullptr;

private:
    TBase& Db() const;
    std::vector<TSelfLink> list_;
};

// Writes the self links of pages as their rows are written, in the writer's transaction: a
// program that ends before the project's save keeps them.
class TSelfLinkRowsWriter {
public:
    TSelfLinkRowsWriter(std::int64_t projectID, TBase& base);
    ~TSelfLinkRowsWriter();
    // Replaces the page's rows with these (all of one page). Raises on a database error.
    void Write(std::int32_t pageID, const std::vector<TSelfLink>& links);

private:
    std::unique_ptr<TFastQuery> delete_, insert_;
};

}  // namespace kes
