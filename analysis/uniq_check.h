#pragma once
// Text uniqueness of a project's HTML pages. Each page is downloaded again (no cookies, no
// redirects), its visible text reduced to a shingle set; then every page is compared with
// every other one and gets Uniq = 100 - its highest similarity, stored in the pages table's
// uniq column.
//
// The window drives one TUniqueCheck: queue pages, Start, watch Phase/Progress, Stop or
// Cancel, and take OnDone on the main thread. The results stay in the TUniqResultList the job
// was given, for the similarity window, until the next check or until their pages go.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/shingles.h"
#include "crawler/page_processor.h"

namespace kes {

class TBase;
class TCURLHTTP;
class TProject;
class TSimplePagesList;
class TURIHTML;
class TURIItem;

struct TURLSimilRec {
    std::int32_t Num = 0;   // the other page's running number
    double Similarity = 0;  // percent
};

class TUniqResult {
public:
    TUniqResult(TURIItem* page, std::int32_t num, TShingleHashTable table)
        : Page(page), Num(num), HashTable(std::move(table)) {}
    TURIHTML* URIHTML() const;

    TURIItem* Page;
    std::int32_t Num;
    TShingleHashTable HashTable;
    // Similarities to the other pages are not kept (on a site whose pages share a menu that
    // would be pages x pages numbers); SimilarityRows works them out for one page on demand.
};

class TUniqResultList {
public:
    // Any thread; takes the list's monitor.
    void Add(std::unique_ptr<TUniqResult> r);
    // Main thread, while no check runs.
    void Clear();
    // The results of these pages (about to be removed) no longer name them: each page is looked
    // up, the list is not walked. They leave the list at DropRemoved, once the removal has ended;
    // until then they stay with no page. Returns the entries looked at. Main thread.
    std::size_t RemovePages(const std::vector<TURIItem*>& pages);
    // The results RemovePages let go of leave the list (its order kept). Main thread.
    void DropRemoved();
    int Count() const;
    TUniqResult* operator[](int i) const { return items_[static_cast<std::size_t>(i)].get(); }
    TUniqResult* FindData(const TURIItem* page) const;
    TUniqResult* FindByNum(std::int32_t num) const;
    // Every other result with its similarity to R, in result order: what the similarity
    // window lists (no shared shingle is 0 %). A text without shingles (five words or fewer)
    // is compared with nothing: it has no rows and appears in no other page's rows. Main
    // thread, after the check.
    std::vector<TURLSimilRec> SimilarityRows(const TUniqResult& R) const;

private:
    mutable std::mutex monitor_;
    std::vector<std::unique_ptr<TUniqResult>> items_;
    // The results by page, each with its place in the order they came.
    std::unordered_multimap<const TURIItem*, std::pair<TUniqResult*, std::uint64_t>> byPage_;
    std::uint64_t added_ = 0;
    std::size_t removed_ = 0;  // results without their page, until DropRemoved
};

// Visible text of an HTML document (UTF-8): text pieces and titles in document order, each
// trimmed, joined by single spaces; script and style contents left out.
std::string ExtractVisibleText(std::string_view html);

// Pairwise comparison: sets each page's Uniq to 100 - its highest similarity to another page;
// a page without shingles is not measured and gets -1.
// Runs on up to `threads` threads (0: one per core); stops between results when stop() turns
// true (returns false then). progress gets 0..1 on the calling thread.
bool CalculateUniqueness(TUniqResultList& results, const std::function<bool()>& stop = {},
                         const std::function<void(double)>& progress = {}, int threads = 0);

// "UPDATE <pages table> SET uniq=:UN WHERE (id=:ID)" for every HTML page of pages, under the
// database lock in one transaction. Rows written before an error or a stop stay committed.
// Returns false (error set) on a database error; nothing is written for an in-memory project.
bool SaveUniqToDB(TProject* project, const TSimplePagesList& pages, TBase& base, std::string& error,
                  const std::function<bool()>& stop = {}, const std::function<void(double)>& progress = {});

// ---- the download pool

class TUniqDownloadPool : public TPageProcessor {
public:
    TUniqDownloadPool(TUniqResultList& results, std::string userAgent, int requestTimeoutSec,
                      int requestDelayMs = 0);
    TUniqResultList& Results;
    const std::string UserAgent;
    const int RequestTimeout;
    // 1-based running number of a page, unique within the run.
    std::int32_t NextNumber() { return nextNum_.fetch_add(1) + 1; }

private:
    std::atomic<std::int32_t> nextNum_{0};
};

class TPageUniqCheckThread : public TPageProcessThread {
public:
    TPageUniqCheckThread();
    ~TPageUniqCheckThread() override;
    void ProcessPage(TURIItem* pageValue, int numberValue) override;

private:
    std::unique_ptr<TCURLHTTP> client_;
};

// ---- the pairwise calculation and the save, on a thread of its own

class TUniqCheckerCalc : public TThreadWithLog {
public:
    TUniqCheckerCalc(TUniqResultList& results, TProject* project, const TSimplePagesList* pages, TBase& base);
    ~TUniqCheckerCalc() override;
    double Progress() const { return progress_.load(std::memory_order_relaxed); }
    bool DBError() const { return dbError_.load(); }

protected:
    void Execute() override;

private:
    TUniqResultList& results_;
    TProject* project_;
    const TSimplePagesList* pages_;
    TBase& base_;
    std::atomic<double> progress_{0};
    std::atomic<bool> dbError_{false};
};

// ---- the job the window drives

class TUniqueCheck : public TClassWithLog {
public:
    enum TPhase { phIdle, phDownloading, phCalculating, phDone };

    // pages: every page of the project (the save writes -1 for pages without a result);
    // base: the project database.
    // results: where the check keeps what it found (cleared at Start).
    TUniqueCheck(TProject* project, const TSimplePagesList* pages, TBase& base, TUniqResultList& results);
    ~TUniqueCheck() override;

    // Before Start: the user agent of the downloads, their time-out and the request delay
    // (the settings' values at creation).
    std::string UserAgent;
    int RequestTimeout = 30;
    int RequestDelay = 0;
    std::chrono::milliseconds FirstThreadLead{2000};

    // Main thread, before Start; only HTML pages are handled.
    void AddToQueue(TURIItem* page);
    int QueuedCount() const { return static_cast<int>(queue_.size()); }
    // Clears the results and every queued page's Uniq, then downloads with threadCount threads.
    void Start(int threadCount);
    // Stops downloading; the pages already read are still compared and saved.
    void Stop();
    // Stops everything: no comparison, no save (closing the window).
    void Cancel();

    TPhase Phase() const { return phase_; }
    // 0..1 of the current phase.
    double Progress() const;
    int PagesDone() const;
    bool Cancelled() const { return cancelled_; }
    bool DBError() const { return dbError_; }

    // Main thread, once, when the job has ended (after the save, the stop or the cancel).
    // May destroy the job.
    std::function<void(TUniqueCheck*)> OnDone;

private:
    void DownloadDone();
    void CalcDone();
    void Finish();

    TProject* project_;
    const TSimplePagesList* pages_;
    TBase& base_;
    TUniqResultList& results_;
    std::vector<TURIItem*> queue_;
    std::unique_ptr<TUniqDownloadPool> pool_;
    std::unique_ptr<TUniqCheckerCalc> calc_;
    TPhase phase_ = phIdle;
    int total_ = 0;
    int downloaded_ = 0;
    bool cancelled_ = false;
    bool dbError_ = false;
};

}  // namespace kes
