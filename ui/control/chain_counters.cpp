/*
 * Works out the statistics that need more than one page at a time: chain counts, pages with a
 * duplicated H1, and the full recount. A full recount is gathered in a separate result and then
 * put in place in one go. The last H1 total tells a tick whether a new count is needed, and the
 * generation tells a finished background count whether a newer one has overtaken it.
 */
#include "ui/control/chain_counters.h"

#include <algorithm>
#include <atomic>

#include "crawler/chains.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/hashed_storage.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {
namespace {

// The H1 store's duplicate total at the last count (-1: none yet).
std::atomic<int> lastH1Dupes{-1};
// Moves on with every count stored in place: a count on a worker that began before it (while a
// project was still loading, say) is dropped rather than overwrite the newer one.
std::atomic<unsigned> dupH1Generation{0};

// Sets the value rather than adding to it, so a repeated call does not count twice. False leaves
// the old value alone; it does not clear it.
void MarkMissingRobots(TPageModel& m, bool missing) {
    if (!missing) return;
    if (m.PlainStats) m.PlainStats->IndexStats().SetValue(6, 1);
    if (m.CanonicalStats) m.CanonicalStats->IndexStats().SetValue(6, 1);
}

// The chain counts of the chains as built.
void StoreChainCounts(TProjectData& data) {
    const TSimpleRedirectList& redirects = data.RedirectChainList;
    int chains = 0;
    // The highest chain number serves as the count: rows numbered 1, 1, 2 give 2, and an empty
    // list gives 0.
    for (int i = 0; i < redirects.Count(); ++i) chains = std::max(chains, redirects[i]->ChainNo);
    TStats& stats = data.CurrentStats();
    stats.Redirects().SetValue(4, chains);
    stats.Redirects().SetValue(10, data.CanonicalChains.ChainsCount());
}

int H1DupesTotal(TPageModel& m) {
    // The same setting picks the H1 store here and in the full recount; the two totals are
    // compared with each other, so they must come from the same store.
    THashedStorage* h1 = m.Settings.CheckRelCanonical ? m.H1StorageRC.get() : m.H1Storage.get();
    if (!h1) return 0;
    TStorageLock lock(*h1);
    return h1->TotalDupes();
}

}  // namespace

void UpdateChainCounters(TProjectData& data) {
    BuildCanonicalChains(data.PageStore, data.CanonicalChains);
    BuildRedirectChains(data.PageStore, data.RedirectChainList);
    StoreChainCounts(data);
}

// Counts on the calling thread under the read lock. Without force, an unchanged duplicate total is
// taken to mean an unchanged page count, and nothing is done.
void RecountDupH1(TProjectData& data, bool force) {
    const int total = H1DupesTotal(data);
    if (!force && total == lastH1Dupes.load()) return;
    // Noted before the pages are counted, so a total that moves during the count differs at the
    // next check and brings a new one.
    lastH1Dupes = total;
    ++dupH1Generation;
    int count = 0;
    {
        TFilteredPageList& store = data.PageStore;
        TReadLock r(store);
        store.Items().ForEach([&count](TURIItem* p) {
            if (p->GetPageType() == ptHTML && p->IsInternal200() &&
                static_cast<TURIHTML*>(p)->GetH1HaveDupesLocked())
                ++count;
        });
    }
    data.CurrentStats().OnPage().SetValue(7, count);
}

void ResetDupH1Count() {
    // No count of duplicates is -1, so the next unforced check finds a difference and counts.
    lastH1Dupes = -1;
}

int CountDupH1InSlices(TFilteredPageList& store, const std::atomic<bool>& stop) {
    constexpr int kSlice = 8192;
    int count = 0;
    // The read lock is let go after each slice so that writers get a turn, and the page count is
    // read afresh each time. With 10000 pages the slices are 0 to 8191 and 8192 to 9999; the next
    // start, 16384, ends the loop. A stopped count returns what it has so far, which is only a
    // part.
    for (int from = 0; !stop.load(std::memory_order_relaxed); from += kSlice) {
        TReadLock r(store);
        const int n = store.Items().Count();
        if (from >= n) break;
        for (int i = from; i < std::min(n, from + kSlice); ++i) {
            const TURIItem* p = store.Items()[i];
            if (p->GetPageType() == ptHTML && p->IsInternal200() &&
                static_cast<const TURIHTML*>(p)->GetH1HaveDupesLocked())
                ++count;
        }
    }
    return count;
}

void TDupH1Recount::Tick() {
    if (step_.Busy()) return;
    const int total = H1DupesTotal(data_);
    if (total == lastH1Dupes.load()) return;
    lastH1Dupes = total;
    // Shared by the worker, which writes it, and the finished call, which reads it after the
    // thread has been joined; so a plain int is enough.
    auto count = std::make_shared<int>(0);
    const unsigned generation = dupH1Generation.load();
    step_.Run([count, &store = data_.PageStore](
                  const std::atomic<bool>& stop) { *count = CountDupH1InSlices(store, stop); },
              [&data = data_, count, generation](const std::string& error) {
                  // A count stored meanwhile (the forced one of a load) is newer than this one.
                  if (generation != dupH1Generation.load()) return;
                  if (!error.empty()) {
                      // The total was noted at the start, so without this the failed count would
                      // pass for done and not be tried again.
                      ResetDupH1Count();
                      return;
                  }
                  data.CurrentStats().OnPage().SetValue(7, *count);
              });
}

void TDupH1Recount::Cancel() {
    if (!step_.Busy()) return;
    step_.Cancel();
    // The count that was dropped did not store its total: the next tick counts again.
    ResetDupH1Count();
}

void CountMissingRobots(TProjectData& data, const TProject* project) {
    MarkMissingRobots(data, project && project->IsMissingOREmptyRobots);
}

// Takes no lock on the page store itself; both calls in this file hold the write lock. The
// project's statistics stay untouched, but the pages' own limit flags are recalculated on the way.
std::unique_ptr<TStatsRecount> CountStatsApart(TProjectData& data) {
    TFilteredPageList& store = data.PageStore;
    auto r = std::make_unique<TStatsRecount>();
    r->Plain = std::make_unique<TStats>();
    r->Canonical = std::make_unique<TStats>();
    // Together these two mark the state of the store that was counted, for the check made before
    // the result is applied.
    r->Items = store.Count();
    r->Removals = store.RemovalCount();
    TPageModel& m = data;
    store.Items().ForEach([&r](TURIItem* p) {
        // The limit flags are atomic: painting may read them meanwhile.
        if (p->GetPageType() == ptHTML) static_cast<TURIHTML*>(p)->CalculateSEOLimitFlags();
        p->AdjustStatsIn(*r->Canonical, 1, true);
        p->AdjustStatsIn(*r->Plain, 1, false);
    });
    THashedStorage* h1 = m.Settings.CheckRelCanonical ? m.H1StorageRC.get() : m.H1Storage.get();
    if (h1) {
        TStorageLock lock(*h1);
        // Read before the pages are gone through, so a later change of the total shows up at the
        // next tick.
        r->H1Dupes = h1->TotalDupes();
    }
    store.Items().ForEach([&r](TURIItem* p) {
        if (p->GetPageType() == ptHTML && p->IsInternal200() &&
            static_cast<TURIHTML*>(p)->GetH1HaveDupesLocked())
            ++r->DupH1;
    });
    BuildCanonicalChains(store, r->CanonicalChains);
    BuildRedirectChains(store, r->RedirectChains);
    return r;
}

namespace {

// Puts a finished recount in place and moves the chains out of it, so the result cannot be used
// twice.
void PutStatsRecount(TProjectData& data, TStatsRecount& r, bool missingRobots) {
    TPageModel& m = data;
    if (m.PlainStats) m.PlainStats->Assign(*r.Plain);
    if (m.CanonicalStats) m.CanonicalStats->Assign(*r.Canonical);
    // Has to follow the two assignments, which would overwrite the mark. The same goes for the H1
    // count below.
    MarkMissingRobots(m, missingRobots);
    lastH1Dupes = r.H1Dupes;
    ++dupH1Generation;
    m.CurrentStats().OnPage().SetValue(7, r.DupH1);
    data.CanonicalChains = std::move(r.CanonicalChains);
    data.RedirectChainList = std::move(r.RedirectChains);
    StoreChainCounts(data);
}

}  // namespace

void ApplyStatsRecount(TProjectData& data, TStatsRecount& r, bool missingRobots) {
    TFilteredPageList& store = data.PageStore;
    bool changed;
    {
        TReadLock lock(store);
        // The page count alone would miss a swap: one page removed and one added leaves 100 at
        // 100, but the removal count goes from 3 to 4.
        changed = store.Count() != r.Items || store.RemovalCount() != r.Removals;
    }
    if (changed) {
        // Counted on a store that has changed since: the counts would miss pages.
        TWriteLock w(store);
        r = std::move(*CountStatsApart(data));
    }
    PutStatsRecount(data, r, missingRobots);
}

void RecountAllStats(TProjectData& data, const TProject* project) {
    TFilteredPageList& store = data.PageStore;
    std::unique_ptr<TStatsRecount> r;
    {
        TWriteLock w(store);
        // The write lock covers the counting only and is released before the result is stored.
        r = CountStatsApart(data);
    }
    PutStatsRecount(data, *r, project && project->IsMissingOREmptyRobots);
}

}  // namespace kes
