#pragma once
// The link-graph writer: crawl threads hand every link they add to the link graph to one
// writer thread, which stores them in batches in the project's nodes table nd<ID> (or, for a
// project kept in memory, in the page model's InMemoryNodeLinkRows), so the graph of a saved
// project can be rebuilt when it is opened again.
//
// Producers resolve the link's target page ID while they hold the graph's lock, so the writer
// never reads graph nodes from its own thread.
//
// A crawl into the database does not start this thread: the page writer takes the queued rows
// (TakeQueued, InsertTaken, TakenCommitted) and stores them in its own transactions, so one
// thread and one commit a batch write everything a crawl stores.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/thread.h"
#include "model/link_graph.h"
#include "model/node_link_rows.h"

namespace kes {

class TBase;
class TFastQuery;
class TProject;
class TURIItem;

// "nd" + the project's ID; empty for no project or an in-memory one.
std::string NodesTableName(const TProject* projectValue);
std::string GetNodesTableName(std::int64_t projectID);
// Creates the table without its indexes: the crawl that writes it builds them after its end.
void CreateNodesTable(TProject* projectValue, TBase& base);
// The table's indexes, {name, statement}: on page_id (a page's links, the load's order) and
// on inout_id (the links to a page).
std::vector<std::pair<std::string, std::string>> NodesTableIndexes(const std::string& tableValue);
void DropNodesTable(TProject* projectValue, TBase& base);

class TNodesWriter : public TThread {
public:
    // Links are flushed once more than this many are buffered.
    static constexpr std::size_t kFlushAbove = 98;
    // ...but not sooner than this after the last flush: during a crawl links arrive by the
    // thousand a second, and a transaction per hundred of them kept the page writer waiting
    // for the database lock; each commit also writes the touched index pages to the log again.
    static constexpr int kMinFlushGapMs = 1000;
    static constexpr int kMemoryFlushGapMs = 100;

    // Prepares the insert into tableName (nothing for an empty name: the writer must then be
    // InMemory). The thread is started by Start(), after InMemory is set.
    explicit TNodesWriter(const std::string& tableName, TBase& base);
    ~TNodesWriter() override;

    bool InMemory = false;
    // Error lines (failed flushes and links that could not be stored); called on the writer's thread.
    TLogMessageEvent OnLog;

    // Queues one graph link: source page ID, target page ID, the link's state flags. Never
    // waits for the database.
    void AddRow(std::int32_t sourcePageID, std::int32_t targetPageID, std::uint16_t stateValue);
    void AddRow(const TURIItem* sourcePage, std::int32_t targetPageID, std::uint16_t stateValue);
    // Queues the link a graph node made (what LinkTo returned) from the source page. The
    // caller holds the graph's lock, so the target node is still alive: its page ID is read
    // here. Nothing is queued without a source page or when the record names no live node
    // (its target was removed); returns whether a row was queued.
    bool Add(const TURIItem* sourcePage, const TNodeLinkRec& outLink);
    bool Add(std::int32_t sourcePageID, const TNodeLinkRec& outLink);
    // Asks the thread to end; it stores what is queued before it does.
    void Stop();

    // For a writer whose thread is not started, on the one thread that stores its rows:
    // moves the queued rows to those taken and returns how many are taken.
    std::size_t TakeQueued();
    // Rows queued or taken and not yet stored.
    bool HasRows();
    // Inserts the rows taken in the caller's transaction; raises on failure. They stay taken
    // until TakenCommitted, so a rolled back transaction loses none.
    void InsertTaken();
    // The transaction that inserted them has committed.
    void TakenCommitted();
    // Gives up on the rows taken (the database refused them to the end): counted and logged.
    void DropTaken();

    std::int32_t StoredItems() const { return stored_.load(); }
    std::int32_t BufferCount() const { return bufferCount_.load(); }
    std::int32_t BufferFlushCount() const { return flushes_.load(); }
    // Flushes whose transaction failed (their links were kept and tried again).
    std::int32_t FailedFlushes() const { return failedFlushes_.load(); }
    // Links that could not be stored in the end (reported through OnLog).
    std::int32_t LostItems() const { return lost_.load(); }

protected:
    void Execute() override;

private:
    using TRow = TNodeLinkListRec;  // InOutID is the target page
    void TakeIncoming();
    void Flush();
    bool FlushToDB();
    void FlushToMemory();
    void Log(const std::string& msg);

    // Rows go in as multi-row INSERTs of this many (the rest one by one), so the per-statement
    // work is paid once per chunk.
    static constexpr std::size_t kChunkRows = 100;

    TBase& base_;
    std::string table_;
    std::unique_ptr<TFastQuery> query_;
    std::unique_ptr<TFastQuery> chunkQuery_;
    std::mutex incomingMutex_;
    std::condition_variable incomingEvent_;
    bool signalled_ = false;
    std::vector<TRow> incoming_;
    std::vector<TRow> buffer_;  // the writer's thread only
    std::atomic<std::int32_t> stored_{0}, bufferCount_{0}, flushes_{0}, failedFlushes_{0}, lost_{0};
};

}  // namespace kes
