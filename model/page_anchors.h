#pragma once
// Each page's own anchor texts, kept per project in the table pageanchors<ID> (one row per page
// URL whose anchors the statistics count, the texts packed with how often each occurs). The
// anchor statistics are the sum of these rows: a page crawled again replaces its row and its
// counts, a page removed takes its counts out, and a project whose work was cut off counts
// them again from the rows. A project crawled before the table existed has none; its edits
// add to the statistics without taking out what they replace.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kes {

class TAnchors;
class TBase;
class TFastQuery;
class TProject;

std::string PageAnchorsTableName(std::int64_t projectID);
void CreatePageAnchorsTable(const TProject& project, TBase& base);
void DropPageAnchorsTable(const TProject& project, TBase& base);
// True for a stored project whose table exists.
bool KeepsPageAnchors(const TProject& project, TBase& base);

// The texts of one page, each once with how often it occurs, in the order first met.
std::string PackAnchors(const std::vector<std::string>& texts);
// Calls fn for each packed text; a damaged pack ends the walk where the damage begins.
void ForEachPackedAnchor(std::string_view packed,
                         const std::function<void(std::string_view, std::int32_t)>& fn);

// Removes the page's row and returns what it held (empty: none, or no table).
std::string TakePageAnchors(std::int64_t projectID, std::string_view compressedURL, TBase& base);
// The statistics made again from the rows and saved, when the project keeps them; false when
// it does not (the statistics are left as they are).
bool RecountAnchorsFromRows(const TProject& project, TAnchors& anchors, TBase& base);

// The page writer's part: the rows workers hand over go out with the writer's batches, and
// the statistics change only once a batch is committed.
class TPageAnchorRows {
public:
    // replacing: a page may have a row already (a crawl of chosen pages, a resumed one); a
    // fresh crawl of the whole site writes each page once and reads none back.
    TPageAnchorRows(std::int64_t projectID, bool replacing);
    ~TPageAnchorRows();

    // Any thread.
    void Queue(std::string compressedURL, std::string packed);
    bool HasQueued() const;

    // The writer's thread, inside its transaction: writes what is queued, replacing a page's
    // earlier row. Raises on a database error.
    void WriteQueued(TBase& base);
    // After the commit: the statistics take out the replaced rows and count the new ones.
    void Committed(TAnchors* anchors);
    // After a rollback: the rows taken go back to the queue, to go with the next batch.
    void RolledBack();
    // What could not be written is given up; returns how many rows.
    std::size_t DropTaken();

private:
    std::int64_t projectID_;
    bool replacing_;
    mutable std::mutex m_;
    std::vector<std::pair<std::string, std::string>> queued_;
    std::vector<std::pair<std::string, std::string>> taken_;
    std::vector<std::pair<std::string, std::int32_t>> changes_;  // packed texts, +1 or -1
    std::unique_ptr<TFastQuery> read_, write_;
    TBase* preparedOn_ = nullptr;
};

}  // namespace kes
