/*
 * Measures how unique each page's text is within a set of pages. TUniqueCheck drives the job
 * through its phases: a pool of TPageUniqCheckThread workers downloads pages and adds shingle sets
 * to the TUniqResultList, then TUniqCheckerCalc compares them and writes the scores to the
 * database. The result list is shared by the workers and guarded by its own lock. The phases must
 * not overlap, because the comparison works with positions in the list. A page's Uniq is -1 until
 * it has been measured.
 */
#include "analysis/uniq_check.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

#include "analysis/job_thread.h"
#include "crawler/page_parser.h"
#include "crawler/page_text.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/event_shaper.h"
#include "foundation/project.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "html/html_tokenizer.h"
#include "model/page_lists.h"
#include "model/uri_item.h"

namespace kes {

// ---------------------------------------------------------------- results

TURIHTML* TUniqResult::URIHTML() const {
    // Gives null once RemovePages has detached the page, so callers must test the result.
    return Page && Page->GetPageType() == ptHTML ? static_cast<TURIHTML*>(Page) : nullptr;
}

void TUniqResultList::Add(std::unique_ptr<TUniqResult> r) {
    std::lock_guard g(monitor_);
    // The arrival number is stored with the result so that FindData can tell which of two results
    // for one page came first. The raw pointer is taken before r is moved into items_.
    if (r && r->Page) byPage_.emplace(r->Page, std::make_pair(r.get(), added_++));
    items_.push_back(std::move(r));
}

void TUniqResultList::Clear() {
    std::lock_guard g(monitor_);
    items_.clear();
    byPage_.clear();
    removed_ = 0;
    added_ = 0;
}

std::size_t TUniqResultList::RemovePages(const std::vector<TURIItem*>& pages) {
    std::lock_guard g(monitor_);
    if (byPage_.empty()) return 0;
    for (const TURIItem* p : pages) {
        const auto [from, to] = byPage_.equal_range(p);
        for (auto it = from; it != to; ++it) {
            // The result itself stays in items_ without its page, so positions and result pointers
            // hold until DropRemoved erases it.
            it->second.first->Page = nullptr;
            ++removed_;
        }
        byPage_.erase(from, to);
    }
    return pages.size();
}

void TUniqResultList::DropRemoved() {
    std::lock_guard g(monitor_);
    // Taking and resetting the counter in one step lets a call with nothing detached return
    // without scanning the list. Erasing ends the life of the results, so pointers to them must
    // not be kept across this call.
    if (std::exchange(removed_, 0) == 0) return;
    std::erase_if(items_, [](const std::unique_ptr<TUniqResult>& r) { return !r->Page; });
}

int TUniqResultList::Count() const {
    std::lock_guard g(monitor_);
    return static_cast<int>(items_.size());
}

TUniqResult* TUniqResultList::FindData(const TURIItem* page) const {
    if (!page) return nullptr;
    std::lock_guard g(monitor_);
    // The first that came, should a page have two.
    const auto [from, to] = byPage_.equal_range(page);
    // Equal keys carry no useful order of their own, so the lowest arrival number decides. An
    // empty range yields its end and thus null.
    const auto first = std::min_element(
        from, to, [](const auto& a, const auto& b) { return a.second.second < b.second.second; });
    return first == to ? nullptr : first->second.first;
}

TUniqResult* TUniqResultList::FindByNum(std::int32_t num) const {
    std::lock_guard g(monitor_);
    for (const auto& r : items_)
        if (r->Num == num) return r.get();
    return nullptr;
}

std::vector<TURLSimilRec> TUniqResultList::SimilarityRows(const TUniqResult& R) const {
    std::lock_guard g(monitor_);
    std::vector<TURLSimilRec> rows;
    rows.reserve(items_.size());
    // A text without a five-word window has nothing to compare: no row either way.
    if (R.HashTable.Empty()) return rows;
    for (const auto& o : items_) {
        if (o.get() == &R || o->Num == R.Num || o->HashTable.Empty()) continue;
        rows.push_back({o->Num, ShingleSimilarity(o->HashTable, R.HashTable)});
    }
    return rows;
}

// ---------------------------------------------------------------- text

std::string ExtractVisibleText(std::string_view html) {
    THtmlTokenizer reader(html);
    std::string out;
    while (reader.Next()) {
        const auto kind = reader.Kind();
        // The title counts as visible text along with the body's text; other token kinds are
        // passed over.
        if (kind != THtmlTokenKind::tkText && kind != THtmlTokenKind::tkTitleText) continue;
        const std::string piece = TrimText(reader.Text());
        if (piece.empty()) continue;
        // Pieces are joined by a space so that words from neighbouring elements do not run
        // together.
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

// ---------------------------------------------------------------- comparison

bool CalculateUniqueness(TUniqResultList& results, const std::function<bool()>& stop,
                         const std::function<void(double)>& progress, int threads) {
    // Postings and groups store positions below n, so the list must keep its content until all
    // workers have been joined.
    const int n = results.Count();
    // Inverted index: every shingle with the results holding it, sorted by shingle. Only a
    // shingle held by two or more results can make pages alike. Shingles held by exactly the
    // same results (a menu, a footer) form one group with a weight, so text that every page
    // shares costs one pass per page, not one per shingle.
    struct TPosting {
        std::uint64_t hash;
        std::int32_t idx;
    };
    struct TGroup {
        std::uint32_t start, end;
        std::int32_t weight;
    };
    std::vector<TPosting> all;
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) total += static_cast<std::size_t>(results[i]->HashTable.Count());
    all.reserve(total);
    for (int i = 0; i < n; ++i)
        for (std::uint64_t h : results[i]->HashTable.Items()) all.push_back({h, i});
    // Equal hashes become neighbours, and within one hash the results stand in ascending order, so
    // two member lists can be compared element by element.
    std::sort(all.begin(), all.end(), [](const TPosting& a, const TPosting& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.idx < b.idx;
    });
    // Each group is a range in "all" holding its member list, so "all" must not change from here
    // on. groupsOf gives, for each result, the groups it belongs to.
    std::vector<TGroup> groups;
    std::vector<std::vector<std::uint32_t>> groupsOf(static_cast<std::size_t>(n));
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byMembers;
    for (std::size_t s = 0; s < all.size();) {
        std::size_t e = s + 1;
        while (e < all.size() && all[e].hash == all[s].hash) ++e;
        // If shingles X and Y are both held by results 0 and 2, X opens a group {0, 2} with weight
        // 1 and Y raises it to 2. A shingle held by result 1 alone is dropped.
        if (e - s >= 2) {
            // The key is a hash of the member count and the members. Different member lists can
            // share a key, so each candidate is compared in full before merging.
            std::uint64_t key = 1469598103934665603ull ^ (e - s);
            for (std::size_t k = s; k < e; ++k)
                key = (key ^ static_cast<std::uint64_t>(all[k].idx)) * 1099511628211ull;
            auto& candidates = byMembers[key];
            bool merged = false;
            for (std::uint32_t gid : candidates) {
                TGroup& g = groups[gid];
                // Equal lengths are also what keeps std::equal within the second range.
                if (g.end - g.start != e - s) continue;
                if (!std::equal(all.begin() + g.start, all.begin() + g.end,
                                all.begin() + static_cast<std::ptrdiff_t>(s),
                                [](const TPosting& x, const TPosting& y) { return x.idx == y.idx; }))
                    continue;
                ++g.weight;
                merged = true;
                break;
            }
            if (!merged) {
                const auto gid = static_cast<std::uint32_t>(groups.size());
                groups.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e), 1});
                candidates.push_back(gid);
                // Members are registered only when a group is new; a merged shingle just adds
                // weight, so no result lists a group twice.
                for (std::size_t k = s; k < e; ++k)
                    groupsOf[static_cast<std::size_t>(all[k].idx)].push_back(gid);
            }
        }
        s = e;
    }
    byMembers.clear();

    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> stopped{false};
    // Each worker has its own counters and only reads the index, and "next" gives each position to
    // one worker. The stop callback is called by every worker, so it must allow concurrent calls.
    auto work = [&](bool reporter) {
        std::vector<std::int32_t> common(static_cast<std::size_t>(n), 0);
        // Remembers which counters are in use, so that resetting them costs the number of related
        // results and not n for every result.
        std::vector<std::int32_t> touched;
        for (;;) {
            if (stopped.load(std::memory_order_relaxed) || (stop && stop())) {
                stopped = true;
                return;
            }
            const int r = next.fetch_add(1);
            if (r >= n) return;
            const TUniqResult& R = *results[r];
            touched.clear();
            for (std::uint32_t gid : groupsOf[static_cast<std::size_t>(r)]) {
                const TGroup& g = groups[gid];
                for (std::uint32_t k = g.start; k < g.end; ++k) {
                    const std::int32_t o = all[k].idx;
                    if (o == r) continue;
                    auto& c = common[static_cast<std::size_t>(o)];
                    if (c == 0) touched.push_back(o);
                    // One addition covers all shingles of the group; afterwards c is the number of
                    // hashes that r and o have in common.
                    c += g.weight;
                }
            }
            // The score depends on the single most similar result. With 100 hashes against 60 and
            // 40 in common, similarity is 2 x 40 / 160 x 100 = 50, so Uniq becomes 50. With no
            // related result max stays 0 and Uniq is 100.
            double max = 0;
            for (std::int32_t o : touched) {
                const TUniqResult& O = *results[o];
                const int c = common[static_cast<std::size_t>(o)];
                // Reset before the Num test below, since a skipped entry would otherwise carry its
                // count into this worker's next result.
                common[static_cast<std::size_t>(o)] = 0;
                if (O.Num == R.Num) continue;
                max = std::max(max, 2.0 * c / (O.HashTable.Count() + R.HashTable.Count()) * 100.0);
            }
            // A text too short for one window is not measured: it keeps -1, never "0 % unique".
            if (TURIHTML* h = R.URIHTML())
                h->Uniq = R.HashTable.Empty() ? -1 : static_cast<std::int32_t>(std::nearbyint(100.0 - max));
            // The count covers all workers, but only the calling thread reports it, so the
            // progress callback never runs on a helper.
            const int d = done.fetch_add(1) + 1;
            if (reporter && progress) progress(static_cast<double>(d) / n);
        }
    };
    int count = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0, which becomes 1 here; 32 becomes 16.
    count = std::clamp(count, 1, 16);
    if (n < 200) count = 1;
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread is itself a worker.
    for (int t = 1; t < count; ++t) helpers.emplace_back(work, false);
    work(true);
    for (auto& t : helpers) t.join();
    // After a stop some pages already have a new Uniq and others do not, so false tells the caller
    // not to go on with the scores.
    if (stopped) return false;
    if (progress) progress(1.0);
    return true;
}

bool SaveUniqToDB(TProject* project, const TSimplePagesList& pages, TBase& base, std::string& error,
                  const std::function<bool()>& stop, const std::function<void(double)>& progress) {
    // Having nowhere to write counts as success: no project, one held in memory, or no table name.
    if (!project || project->InMemory()) return true;
    const std::string table = project->DBPagesTableName();
    if (table.empty()) return true;
    int htmlCount = 0;
    for (TURIHTML* h : pages.HTMLItems()) {
        (void)h;
        ++htmlCount;
    }
    bool ok = true;
    try {
        TTransaction t(base);
        try {
            // The query lives in the inner block, so it is destroyed before the commit.
            TFastQuery q("UPDATE " + table + " SET uniq=:UN WHERE (id=:ID)", base);
            int written = 0;
            for (TURIHTML* h : pages.HTMLItems()) {
                // A stop only ends the loop; the rows written so far are committed and the
                // function still returns true.
                if (stop && stop()) break;
                q.BindInt("UN", h->Uniq).BindInt("ID", h->ID);
                q.ExecSQL();
                ++written;
                if (progress && htmlCount > 0) progress(static_cast<double>(written) / htmlCount);
            }
        } catch (const std::exception& e) {
            // The failure is recorded without leaving the outer block, so the commit still runs.
            // If that fails too, the first message is kept.
            error = e.what();
            ok = false;
        }
        // What was written stays: the column is a measurement, not a unit that must be whole.
        t.Commit();
    } catch (const std::exception& e) {
        // No transaction, or its commit failed and it was rolled back.
        if (ok) error = e.what();
        ok = false;
    }
    return ok;
}

// ---------------------------------------------------------------- download pool

TUniqDownloadPool::TUniqDownloadPool(TUniqResultList& results, std::string userAgent, int requestTimeoutSec,
                                     int requestDelayMs)
    : TPageProcessor(ProcessingThreadClassOf<TPageUniqCheckThread>(), requestDelayMs),
      Results(results),
      UserAgent(std::move(userAgent)),
      RequestTimeout(requestTimeoutSec) {}

TPageUniqCheckThread::TPageUniqCheckThread() = default;
TPageUniqCheckThread::~TPageUniqCheckThread() = default;

void TPageUniqCheckThread::ProcessPage(TURIItem* pageValue, int) {
    auto& pool = static_cast<TUniqDownloadPool&>(*Pool);
    // Numbered here rather than by the pool's counter, which two threads may read alike.
    const std::int32_t num = pool.NextNumber();
    try {
        // Each thread creates its client at its first page and reuses it, so settings are read
        // once per thread and later changes do not reach it.
        if (!client_) {
            client_ = std::make_unique<TCURLHTTP>(nullptr, cookNone);
            // The crawled site's pages: asked as the crawl asks them.
            const auto cfg = ConfigSnapshot();
            ApplyCustomHeaders(*client_, *cfg);
            ApplyRandomProxy(*client_, *cfg);
            if (!pool.UserAgent.empty()) client_->SetUserAgent(pool.UserAgent);
            client_->SetTimeout(std::clamp(pool.RequestTimeout, 1, 3600));
            // The text measured is what this address itself answers, not that of a redirect's
            // target.
            client_->FollowRedirects = false;
            client_->ContentMode = ccmOnlyHTML;
            client_->AbortCheck = [this] { return Terminated(); };
        }
        if (TEventShaper* shaper = pool.Shaper()) {
            // With a shaper set, the thread tries for a turn every 10 ms. Termination during the
            // wait leaves the page without a result.
            while (!shaper->TryTake())
                if (!InterruptibleSleep(10, [this] { return Terminated(); })) return;
        }
        client_->HTTPGet(EncodeURLForRequest(pageValue->URL()));
        // A body of another kind than HTML says nothing about the page's text.
        if (client_->Aborted() || Terminated()) return;
        const std::string body = RemoveScriptBlocks(client_->Content());
        // html is a view, so body and storage must stay in scope until the shingle set has been
        // built.
        std::string storage, charset;
        const std::string_view html = ApplyPageCharset(client_->PageContentType(), body, storage, charset);
        auto set = BuildShingleSet(NormalizeUniqText(ExtractVisibleText(html)), 5);
        // Only the hashes are kept, not the text. A page with fewer than five words is added too,
        // with an empty set, and ends with Uniq -1.
        pool.Results.Add(std::make_unique<TUniqResult>(pageValue, num, std::move(set)));
    } catch (...) {
        // A page that cannot be read keeps Uniq -1 and has no result.
    }
}

// ---------------------------------------------------------------- calculation thread

TUniqCheckerCalc::TUniqCheckerCalc(TUniqResultList& results, TProject* project, const TSimplePagesList* pages,
                                   TBase& base)
    : results_(results), project_(project), pages_(pages), base_(base) {}

TUniqCheckerCalc::~TUniqCheckerCalc() {
    // Execute uses members and references of this object, so the thread must have ended before
    // they go away.
    Terminate();
    WaitFor();
}

void TUniqCheckerCalc::Execute() {
    auto stop = [this] { return Terminated(); };
    if (!CalculateUniqueness(results_, stop,
                             [this](double p) { progress_.store(p, std::memory_order_relaxed); }))
        return;
    if (Terminated() || !pages_) return;
    // Saving is a second pass with its own progress from 0 to 1.
    progress_.store(0);
    std::string error;
    if (!SaveUniqToDB(project_, *pages_, base_, error, stop,
                      [this](double p) { progress_.store(p, std::memory_order_relaxed); })) {
        dbError_.store(true);
        LogMessage(Lvl_Error, error);
    }
}

// ---------------------------------------------------------------- the job

TUniqueCheck::TUniqueCheck(TProject* project, const TSimplePagesList* pages, TBase& base,
                           TUniqResultList& results)
    : project_(project), pages_(pages), base_(base), results_(results) {
    // These are starting values; Start reads the fields, so changes made before it take effect.
    const auto cfg = ConfigSnapshot();
    RequestTimeout = cfg->RequestTimeout();
    RequestDelay = cfg->RequestDelay();
}

TUniqueCheck::~TUniqueCheck() {
    // The pool goes first because its done handler is what creates calc_.
    pool_.reset();
    StopAndJoin(calc_);
}

void TUniqueCheck::AddToQueue(TURIItem* page) {
    if (phase_ != phIdle) throw std::logic_error("TUniqueCheck::AddToQueue after Start");
    if (page) queue_.push_back(page);
}

void TUniqueCheck::Start(int threadCount) {
    if (phase_ != phIdle) throw std::logic_error("TUniqueCheck::Start twice");
    // Old scores are wiped for every HTML page in pages_, queued or not, so values from an earlier
    // run do not mix with new ones.
    results_.Clear();
    if (pages_)
        for (TURIHTML* h : pages_->HTMLItems()) h->Uniq = -1;
    pool_ = std::make_unique<TUniqDownloadPool>(results_, UserAgent, RequestTimeout, RequestDelay);
    pool_->Project = project_;
    pool_->OnLogMessage = OnLogMessage;
    pool_->FirstThreadLead = FirstThreadLead;
    total_ = 0;
    for (TURIItem* p : queue_) {
        // Only HTML pages count towards total_, though others are queued as well. With 10 queued
        // and 8 of them HTML, Progress would reach 10 / 8, hence its cap at 1.0.
        if (p->GetPageType() == ptHTML) {
            ++total_;
            static_cast<TURIHTML*>(p)->Uniq = -1;
        }
        pool_->AddToQueue(p);
    }
    // The handler and the phase are set before the pool starts, so they are in place however soon
    // it finishes.
    pool_->OnDone = [this](TProcessingPool*) { DownloadDone(); };
    phase_ = phDownloading;
    pool_->Start(std::clamp(threadCount, 1, 100));
}

void TUniqueCheck::Stop() {
    // Stopping the download keeps what has been fetched: cancelled_ stays false, so DownloadDone
    // goes on to compare those pages. Stopping the calculation cancels the job.
    if (phase_ == phDownloading && pool_) {
        pool_->Stop();
    } else if (phase_ == phCalculating && calc_) {
        cancelled_ = true;
        calc_->Terminate();
    }
}

void TUniqueCheck::Cancel() {
    // Unlike Stop, this sets the flag in any phase, so DownloadDone skips the comparison and
    // finishes at once.
    cancelled_ = true;
    if (pool_) pool_->Stop();
    if (calc_) calc_->Terminate();
}

double TUniqueCheck::Progress() const {
    switch (phase_) {
        case phDownloading:
            return total_ > 0 && pool_ ? std::min(1.0, static_cast<double>(pool_->ItemsProcessed()) / total_)
                                       : 0.0;
        case phCalculating:
            return calc_ ? calc_->Progress() : 0.0;
        case phDone:
            return 1.0;
        default:
            return 0.0;
    }
}

int TUniqueCheck::PagesDone() const {
    // Once the download is over the pool is gone, and the count saved by DownloadDone is used.
    if (phase_ == phDownloading && pool_) return pool_->ItemsProcessed();
    return downloaded_;
}

void TUniqueCheck::DownloadDone() {
    // Must be read before the pool is released on the next line.
    downloaded_ = pool_ ? pool_->ItemsProcessed() : 0;
    pool_.reset();  // allowed inside the pool's own done handler
    if (cancelled_) {
        Finish();
        return;
    }
    calc_ = std::make_unique<TUniqCheckerCalc>(results_, project_, pages_, base_);
    calc_->OnLogMessage = OnLogMessage;
    calc_->OnTerminate = [this](TThread*) { CalcDone(); };
    phase_ = phCalculating;
    calc_->Start();
}

void TUniqueCheck::CalcDone() {
    // Read before calc_ is given up. This runs inside calc_'s own OnTerminate handler, which is
    // why the thread goes to ReleaseAfterHandler and is not destroyed directly.
    dbError_ = calc_ && calc_->DBError();
    ReleaseAfterHandler(calc_);
    Finish();
}

void TUniqueCheck::Finish() {
    phase_ = phDone;
    // The handler is called through a copy and no member is touched afterwards, so it may replace
    // OnDone or delete this job.
    if (auto handler = OnDone) handler(this);
}

}  // namespace kes
