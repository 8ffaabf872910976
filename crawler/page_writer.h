#pragma once
// The two threads that keep the database in step with a running crawl.
//
// TDBPageWriter takes each page a worker decided to write, with its out-links packed (TLinkRows), and
// writes them in batches (2000 pages, or whatever arrived within a second) under the database
// lock in one transaction: the page row, then its link rows. An in-memory project only marks
// its pages saved and keeps the links in InMemoryLinkList.
//
// A page that names another page as canonical is held until that page is in the page store,
// so a canonical pointing at an error page can be flagged. Held pages are indexed by their
// canonical target and released by the store notices workers send (NoteStored); their links
// are written at once, so a held page costs only a pointer. The final flush writes every page
// still held.
//
// TInLinksUpdater (owned by the queue) rewrites the incoming-link count and click depth of
// stored pages whose counters changed after their row was written.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "crawler/writer_gate.h"
#include "foundation/log.h"
#include "model/link_rows.h"
#include "model/links.h"

namespace kes {

class TBase;
class TProject;
class TURIItem;
class TURIHTML;
class TURIItemIncCounter;
class TLinksInserter;
class TLinkTargetRows;

class TDBPageWriter : public TThreadWithLog {
public:
    explicit TDBPageWriter(TBase& base);
    ~TDBPageWriter() override;

    // A batch is one transaction: large ones keep the link indexes' upkeep and the commits
    // rare; the delay bounds how long a page waits.
    static constexpr std::size_t kQueueSize = 2000;
    static constexpr int kMaxBatchDelayMs = 1000;

    // Set before Start.
    TProject* Project = nullptr;
    bool IncludeExternal = true;
    // Links to pages that were fetched but not written (noindex) are left out: workers reject
    // those met after the page, and the end of the crawl removes those written before it (from
    // the links table, or from an in-memory project's links), so the outcome does not depend
    // on the order pages were crawled in.
    bool DropLinksToNotWritten = false;

    // Worker threads. The page belongs to the page store; the links are copied as packed rows
    // (rejected ones left out), so a page waiting for its batch costs little more than its texts.
    void Push(TURIItem* pageValue, const TSimpleLinkList* outLinks);
    // The queue has ended: write what is left and end now instead of at the next poll.
    void QueueEnded();
    // A page with this compressed URL is now in the page store.
    void NoteStored(std::string_view compressedURL);

    // Holds the workers while pages wait for this writer faster than it stores them; the pool
    // enables it for a crawl into the database. Released when the writer ends.
    TWriterGate& Gate() { return gate_; }
    // Pages per second of the last batch.
    double WritingSpeed() const { return writingSpeed_.load(std::memory_order_relaxed); }
    std::int64_t PagesWritten() const { return pagesWritten_.load(std::memory_order_relaxed); }
    std::int64_t LinksWritten() const { return linksWritten_.load(std::memory_order_relaxed); }
    std::int64_t HeldPages() const { return heldCount_.load(std::memory_order_relaxed); }
    // True when the page may be written now (public for tests); marks the page when its
    // canonical target answered with an error.
    bool CanonicalSettled(TURIHTML& pageValue, std::string* waitKey);

protected:
    void Execute() override;

private:
    struct TItem {
        TURIItem* Page = nullptr;
        TLinkRows Links;
    };
    // One step of a batch: a page's links and, unless the page waits for its canonical,
    // its row.
    struct TWrite {
        TURIItem* Page = nullptr;
        TLinkRows Links;
        bool Row = true;
    };
    void TakeIncoming(std::vector<TItem>& items, std::vector<std::string>& stored);
    void Flush(std::vector<TItem>& items, std::vector<std::string>& stored, bool final);
    // Decides what the batch writes: held pages stay back, released ones join.
    std::vector<TWrite> PlanBatch(std::vector<TItem>& items, std::vector<std::string>& stored, bool final);
    void WriteInTransactions(std::vector<TWrite>& plan);
    // All of it in one transaction, or none: false (with the error) after a rollback.
    bool TryWrite(TWrite* first, std::size_t count, std::string& error);
    bool WritePage(TURIItem& pageValue);
    int WriteLinks(TURIItem& pageValue, TLinkRows& linksValue);
    void CheckCanonicalLate(TURIItem& pageValue);
    void DropWrittenLinksToNotWrittenPages();
    void DropKeptLinksToNotWrittenPages();
    // A page the database refused, counted by kind (what failed and the error) instead of
    // logged one line each: a full disk refuses every page.
    void CountFailure(const std::string& kind, const std::string& error, const TURIItem& page);
    // One log line per kind counted, then the counts start again.
    void LogFailures();

    TBase& base_;
    TWriterGate gate_;
    std::unique_ptr<TLinksInserter> links_;
    // Which rows link where, while the links table has no index on its targets.
    std::shared_ptr<TLinkTargetRows> targets_;
    std::mutex incomingMutex_;
    std::condition_variable incomingCv_;
    std::vector<TItem> incoming_;
    std::vector<std::string> storedNotes_;
    // Pages waiting for their canonical target, by the target's compressed URL.
    std::unordered_map<std::string, std::vector<TURIItem*>> held_;
    std::atomic<double> writingSpeed_{0};
    std::atomic<std::int64_t> pagesWritten_{0}, linksWritten_{0}, heldCount_{0};
    // A rolled back batch took vocabulary texts with it: the tables are rewritten before the
    // next write.
    bool vocabulariesLost_ = false;
    struct TFailures {
        std::set<const TURIItem*> Pages;  // a page tried again counts once
        std::string FirstURL;
    };
    std::map<std::pair<std::string, std::string>, TFailures> failures_;  // writer thread only
    std::set<std::string> rollbacksLogged_;
};

class TInLinksUpdater : public TThread {
public:
    // Where failures are told; set before Start, called on the updater's thread.
    TLogMessageEvent2 OnError;
    static constexpr int kMinPassGapMs = 1000;
    // A pass rewrites rows all over the pages table, so it costs more the larger the project
    // is: the gap after a pass is at least this many times the pass's own length, so the
    // updater never holds the database for more than a quarter of the time.
    static constexpr int kGapPerPassTime = 4;
    // Rows of a pass written in one transaction.
    static constexpr std::size_t kRowsPerTransaction = 4000;
    TInLinksUpdater(TBase& base, std::string pagesTable);
    ~TInLinksUpdater() override;
    // The queue thread: the page's counters changed.
    void Push(TURIItemIncCounter* pageValue);
    void Stop();

protected:
    void Execute() override;

private:
    void WritePass(std::vector<TURIItemIncCounter*>& list);
    TBase& base_;
    std::string table_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::vector<TURIItemIncCounter*> in_;
};

}  // namespace kes
