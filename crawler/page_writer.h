#pragma once
// The one thread that keeps the database in step with a running crawl.
//
// TDBPageWriter takes each page a worker decided to write, with its out-links packed (TLinkRows), and
// writes them in batches (2000 pages, or whatever arrived within a second) under the database
// lock in one transaction: the page rows and their link rows, the graph links queued since
// (TNodesWriter, whose own thread a crawl into the database does not start) and, at most once a
// pass gap, the incoming-link counts and click depths that changed on pages written earlier
// (TCounterUpdates). One commit a batch instead of three writers taking turns on the lock. An
// in-memory project only marks its pages saved and keeps the links in InMemoryLinkList.
//
// A page that names another page as canonical is held until that page is in the page store,
// so a canonical pointing at an error page can be flagged. Held pages are indexed by their
// canonical target and released by the store notices workers send (NoteStored); their links
// are written at once, so a held page costs only a pointer. The final flush writes every page
// still held.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crawler/writer_gate.h"
#include "foundation/log.h"
#include "model/extracted_table.h"
#include "model/image_element_rows.h"
#include "model/link_recount.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/page_anchors.h"
#include "model/self_links.h"

namespace kes {

class TBase;
class TProject;
class TProjectData;
class TURIItem;
class TURIHTML;
class TURIItemIncCounter;
class TLinksInserter;
class TLinkTargetRows;
class TNodesWriter;

// The pages whose incoming-link count or click depth changed after their row was written: the
// queue thread marks them, the page writer rewrites their rows in its own transaction.
class TCounterUpdates {
public:
    // A pass rewrites rows all over the pages table, so it costs more the larger the project
    // is: the gap after a pass is at least this many times the pass's own length, so passes
    // take at most a fifth of the writer's time, and the pages that change again and again
    // while links to them keep arriving are written once for all the changes meanwhile (a pass
    // a second rewrote each page of a 100,000-page crawl ten times). The final pass writes
    // what changed since the last one, so the gap also bounds the work left for the crawl's end.
    static constexpr int kMinPassGapMs = 5000;
    static constexpr int kGapPerPassTime = 4;

    // counterMutex: the one the queue thread changes the pages' counters under.
    explicit TCounterUpdates(std::recursive_mutex& counterMutex) : counterMutex_(counterMutex) {}

    struct TRow {
        TURIItemIncCounter* Page = nullptr;
        std::int32_t ID = 0, Incoming = 0, ClickDepth = 0;
        bool HasIncoming = false, HasClickDepth = false;
    };

    // The queue thread: the page's counters changed.
    void Push(TURIItemIncCounter* pageValue);
    bool Empty() const;
    // The rows to write, in ID order, each page once: the values are read and the pages'
    // marks cleared under the counter mutex. A page not written yet is left out: its row
    // carries the current values when it is written.
    std::vector<TRow> Take();
    // The rows were rolled back: their pages are marked again and wait for the next pass.
    void Restore(const std::vector<TRow>& rows);
    // Rewrites the rows in the caller's transaction; raises on failure.
    static void Write(const std::vector<TRow>& rows, const std::string& pagesTable, TBase& base);

private:
    std::recursive_mutex& counterMutex_;
    mutable std::mutex m_;
    std::vector<TURIItemIncCounter*> in_;
};

class TDBPageWriter : public TThreadWithLog {
public:
    // data: the project's memory the crawl fills; it outlives the writer.
    TDBPageWriter(TBase& base, TProjectData& data);
    ~TDBPageWriter() override;

    // A batch is one transaction: large ones keep the link indexes' upkeep and the commits
    // rare; the delay bounds how long a page waits.
    static constexpr std::size_t kQueueSize = 2000;
    static constexpr int kMaxBatchDelayMs = 1000;

    // Set before Start.
    TProject* Project = nullptr;
    // The graph links to store with the pages (a crawl into the database); not owned, kept
    // alive until this writer has ended.
    TNodesWriter* Graph = nullptr;
    bool IncludeExternal = true;
    // Links to pages that were fetched but not written (noindex) are left out: workers reject
    // those met after the page, and the end of the crawl removes those written before it (from
    // the links table, or from an in-memory project's links), so the outcome does not depend
    // on the order pages were crawled in.
    bool DropLinksToNotWritten = false;
    // At the end, once every page and link is stored, the incoming-link counts and click depths
    // are recounted from the stored links (a site crawl): the counts kept while crawling depend
    // on the order pages came in and are lost in part by a pause.
    bool RecountLinks = false;
    TLinkRecountRules RecountRules;
    // The links table holds rows of an earlier run of this crawl (a resume, an appending crawl):
    // they count with the ones this run writes.
    bool RecountStoredLinks = false;
    // A rescan's or an addition's: what each written page's image elements say of where they
    // stand is kept with its links (image_element_rows.h), for the rows the work's end gives a
    // source.
    bool KeepImageElements = false;
    // The pages followed but not written (noindex); their links count and lead on. Not owned.
    TNoIndexPages* NoIndex = nullptr;
    // A crawl of chosen pages (a rescan, added URLs): the first ID a page new to the project
    // gets. Such a page (one removed earlier and found again, say) is linked in the graph from
    // every page whose stored links lead to it, as a crawl of the whole site links it. 0: none.
    std::int32_t FirstNewID = 0;
    // Pages brought back under the IDs they had, linked as pages new to the project are.
    std::unordered_set<std::int32_t> RestoredIDs;
    // The rows of the pages' own anchors, for a project that keeps them; workers queue them
    // (null: workers count the anchors into the statistics themselves).
    std::unique_ptr<TPageAnchorRows> PageAnchors;

    // Worker threads. The page belongs to the page store; the links are copied as packed rows
    // (rejected ones left out), so a page waiting for its batch costs little more than its texts.
    // selfLinks: the page's own links to itself, written with its links (null: none).
    // noIndexTargets: the noindex pages it links to (their links were turned away).
    void Push(TURIItem* pageValue, const TSimpleLinkList* outLinks,
              const std::vector<TSelfLink>* selfLinks = nullptr,
              const std::vector<std::string>* noIndexTargets = nullptr);
    // The queue has ended: write what is left and end now instead of at the next poll.
    void QueueEnded();
    // A page with this compressed URL is now in the page store.
    void NoteStored(std::string_view compressedURL);

    // Where the queue marks pages whose counters changed; written with the batches.
    const std::shared_ptr<TCounterUpdates>& Counters() const { return counters_; }
    // Holds the workers while pages wait for this writer faster than it stores them; the pool
    // enables it for a crawl into the database. Released when the writer ends.
    TWriterGate& Gate() { return gate_; }
    // Pages per second of the last batch.
    double WritingSpeed() const { return writingSpeed_.load(std::memory_order_relaxed); }
    std::int64_t PagesWritten() const { return pagesWritten_.load(std::memory_order_relaxed); }
    std::int64_t LinksWritten() const { return linksWritten_.load(std::memory_order_relaxed); }
    std::int64_t HeldPages() const { return heldCount_.load(std::memory_order_relaxed); }
    // Noindex pages analysed by the crawl that its end found no page leads to any more: gone
    // from the site's crawl and from its counts, which the pool changes once the writer has
    // ended (read it then).
    std::int32_t DroppedNoIndexPages() const { return droppedNoIndex_; }
    // True when the page may be written now (public for tests); marks the page when its
    // canonical target answered with an error.
    bool CanonicalSettled(TURIHTML& pageValue, std::string* waitKey);

protected:
    void Execute() override;

private:
    struct TItem {
        TURIItem* Page = nullptr;
        TLinkRows Links;
        std::vector<TSelfLink> SelfLinks;
        std::vector<std::string> NoIndexTargets;
    };
    // One step of a batch: a page's links and, unless the page waits for its canonical,
    // its row.
    struct TWrite {
        TURIItem* Page = nullptr;
        TLinkRows Links;
        bool Row = true;
        std::vector<TSelfLink> SelfLinks;
        std::vector<std::string> NoIndexTargets;
    };
    void TakeIncoming(std::vector<TItem>& items, std::vector<std::string>& stored);
    void Flush(std::vector<TItem>& items, std::vector<std::string>& stored, bool final);
    // Decides what the batch writes: held pages stay back, released ones join.
    // Keeps the noindex pages, with the stored pages that linked to them, with the project and,
    // for a paused crawl, in its saved queue (its rows to them are removed now, its queue was
    // saved before).
    void SaveNoIndexPages();
    void LinkPagesFoundAnew();
    std::vector<TWrite> PlanBatch(std::vector<TItem>& items, std::vector<std::string>& stored, bool final);
    void WriteInTransactions(std::vector<TWrite>& plan, bool final);
    // All of it in one transaction, or none: false (with the error) after a rollback. With
    // extras, the graph links taken and the counter rows due go in the same transaction.
    bool TryWrite(TWrite* first, std::size_t count, bool extras, bool final, std::string& error);
    // Graph links queued or counter changes waiting (and, before the final flush, due).
    bool ExtrasWaiting(bool final) const;
    bool CounterPassDue(bool final) const;
    // Writes the graph links taken and the counter rows due; the rows taken come back in
    // counterRows so a rollback can restore them.
    void WriteExtras(bool final, std::vector<TCounterUpdates::TRow>& counterRows);
    // The final flush: graph links the database kept refusing are given up and told.
    void GiveUpExtras();
    bool WritePage(TURIItem& pageValue);
    int WriteLinks(TURIItem& pageValue, TLinkRows& linksValue);
    void CheckCanonicalLate(TURIItem& pageValue);
    void DropWrittenLinksToNotWrittenPages();
    void DropKeptLinksToNotWrittenPages();
    void RecountIncoming();
    // The rows of pages a twin joined after they were written take their duplicate marks.
    void WriteContentDupMarks();
    // The pages whose canonical or x-default target the crawl wrote anew take the marks its
    // answer gives (model/target_marks.h).
    void FollowTargetMarks();
    // A page the database refused, counted by kind (what failed and the error) instead of
    // logged one line each: a full disk refuses every page.
    void CountFailure(const std::string& kind, const std::string& error, const TURIItem& page);
    // One log line per kind counted, then the counts start again.
    void LogFailures();

    TBase& base_;
    TProjectData& data_;
    TWriterGate gate_;
    std::unique_ptr<TLinksInserter> links_;
    std::unique_ptr<TExtractedWriter> extracted_;
    std::unique_ptr<TSelfLinkRowsWriter> selfLinks_;
    std::unique_ptr<TImageElementRowsWriter> imageElements_;
    // The links written, for the recount at the end.
    std::unique_ptr<TLinkRecount> recount_;
    std::string pagesTable_;
    std::int32_t droppedNoIndex_ = 0;
    std::shared_ptr<TCounterUpdates> counters_;
    std::chrono::steady_clock::time_point lastCounterPass_{};
    std::chrono::milliseconds counterPassGap_{TCounterUpdates::kMinPassGapMs};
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
    // The recount at the end rewrites every counted row that differs: the final flush leaves
    // the counters that changed since the last pass to it (written after all if it fails).
    bool recountAhead_ = false;
    struct TFailures {
        std::set<const TURIItem*> Pages;  // a page tried again counts once
        std::string FirstURL;
    };
    std::map<std::pair<std::string, std::string>, TFailures> failures_;  // writer thread only
    std::set<std::string> rollbacksLogged_;
};

}  // namespace kes
