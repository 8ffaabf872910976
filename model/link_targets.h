#pragma once
// A crawl writes its links table without the index on the link targets (url_to): targets come
// in random order, so keeping that index up to date rewrote most of it at every commit and
// made the page writer the crawl's bottleneck. Meanwhile TLinkTargetRows keeps, in memory,
// which rows link to each address (8 bytes a row), so the lists of links to a page stay fast;
// after the crawl the index is built on a side connection (TLinkTargetIndexBuild) and the rows
// in memory are dropped once it is in place.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/thread.h"

namespace kes {

class TBase;
class TSideConnection;

class TLinkTargetRows {
public:
    // The writer's thread: a row written in the open transaction; kept by Commit, dropped by
    // Rollback.
    void Add(std::string_view AURLTo, std::int64_t rowID);
    void Commit();
    void Rollback();
    // The rows whose target may be form (the compressed URL, with or without a '#' part), in
    // ascending order: every such row is there, with a few others whose target merely hashes
    // alike, so callers still test the target.
    std::vector<std::int64_t> Rows(std::string_view form) const;
    std::size_t Count() const;

private:
    struct TEntry {
        std::uint32_t Hash, Row;
        bool operator<(const TEntry& o) const { return Hash != o.Hash ? Hash < o.Hash : Row < o.Row; }
    };
    static std::uint32_t HashOf(std::string_view target);
    mutable std::shared_mutex m_;
    // Sorted runs, each at least twice the size of the next, so a lookup searches few of them.
    std::vector<std::vector<TEntry>> runs_;
    std::vector<TEntry> pending_;  // the writer's thread only
};

// The rows kept for a project's links table while it has no target index (null when it has
// one, or when nothing keeps them: the project's table is then searched whole).
std::shared_ptr<TLinkTargetRows> LinkTargetRows(std::int64_t projectID);
void SetLinkTargetRows(std::int64_t projectID, std::shared_ptr<TLinkTargetRows> rowsValue);
// " AND id IN (...)" restricting a query of the project's links table to the rows that may link
// to one of the forms, while rows are kept in memory; empty otherwise.
std::string LinkTargetRowsClause(std::int64_t projectID, const std::vector<std::string>& formsValue);

// The name of the target index of a links table, and whether it is there.
std::string LinkTargetIndexName(const std::string& linksTable);
bool HasLinkTargetIndex(const std::string& linksTable, TBase& base);
// Whether the project's links and graph tables (those that exist) have every index a crawl
// leaves out while it writes them: the links table's on its targets, the graph table's two.
bool HasCrawlIndexes(std::int64_t projectID, TBase& base);
// Fills rows from the table (a crawl that goes on over a table written earlier).
void LoadLinkTargetRows(TLinkTargetRows& rowsValue, const std::string& linksTable, TBase& base);

// Builds the indexes a crawl left out (the target index of the project's links table, then
// those of its graph table) on a side connection, so the database stays free for everything
// else; gives way whenever the main connection writes and tries again once it has been left
// alone for a while. Drops the project's rows in memory once the target index is in.
class TLinkTargetIndexBuild : public TThread {
public:
    // Opens the side connection and finds the missing indexes on the caller's thread (raises
    // when it cannot).
    TLinkTargetIndexBuild(TBase& base, std::int64_t projectID);
    ~TLinkTargetIndexBuild() override;
    // Ends the build now (what was built is rolled back); the thread ends soon after.
    void Cancel();
    // Blocks until the build has ended by itself (it is not asked to stop).
    void WaitUntilEnded();
    bool Built() const { return built_.load(); }
    std::string Error() const;

protected:
    void Execute() override;

private:
    struct TStep {
        std::string SQL;
        bool LinkTargets = false;  // the links table's: the rows in memory go once it is in
    };
    void Build();
    // False when the build is to end (cancelled, failed, or the main connection closed).
    bool Run(const TStep& step);
    std::vector<TStep> steps_;
    std::unique_ptr<TSideConnection> side_;  // under m_
    std::int64_t projectID_;
    std::atomic<bool> built_{false};
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool cancel_ = false;
    bool ended_ = false;
    std::string error_;
};

// The one build at a time: started after a crawl, cancelled before anything else touches the
// project's tables (another crawl, another project). Start waits for an earlier build to end.
void StartLinkTargetIndexBuild(TBase& base, std::int64_t projectID);
void CancelLinkTargetIndexBuild();
// Waits for the build to end by itself (tests and headless tools; a window never waits for
// it): true when the index is in place.
bool WaitLinkTargetIndexBuild();

}  // namespace kes
