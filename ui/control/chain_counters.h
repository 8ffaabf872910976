#pragma once
// Derived counters the statistics show that the page records cannot recount themselves: the
// redirect and canonical chains, pages whose H1 has duplicates, and a missing robots file. A
// recount of the statistics (after a crawl, a project load, a change of the scan or SEO
// rules) clears them, so each of those recounts stores them again.
#include <atomic>
#include <cstdint>
#include <memory>

#include "crawler/chains.h"
#include "model/stats.h"
#include "ui/control/background_step.h"

namespace kes {

class TFilteredPageList;
class TProject;
class TProjectData;

// Rebuilds the redirect and canonical chains of the page store and stores, in the current
// statistics, the number of redirect chains (Redirects counter 4) and of canonical chains
// (counter 10). With no crawl running.
void UpdateChainCounters(TProjectData& data);

// On-page counter 7 of the current statistics: internal HTML pages answering 200 whose H1 has
// duplicates. Unforced, only when the H1 store's duplicate total changed since the last count.
void RecountDupH1(TProjectData& data, bool force);
// The next unforced recount counts again (the duplicate stores were emptied).
void ResetDupH1Count();
// The same count read in slices of the store: the store's read lock is held for one slice at a
// time, so pages added meanwhile neither wait for the whole count nor make the window wait.
// Returns early (with a partial count) once stop is set.
int CountDupH1InSlices(TFilteredPageList& store, const std::atomic<bool>& stop);

// RecountDupH1(false) for the main thread while pages come in: the count runs on a worker and
// its result reaches the statistics on the main thread. At most one count runs; a tick while it
// runs starts none, and the next tick counts again if the total has moved on meanwhile.
class TDupH1Recount {
public:
    explicit TDupH1Recount(TProjectData& data) : data_(data) {}
    // Main thread.
    void Tick();
    // Drops the running count (a project change, a forced recount that follows).
    void Cancel();
    bool Busy() const { return step_.Busy(); }
    // Blocks until a running count has ended (tests).
    void Join() { step_.Join(); }

private:
    TProjectData& data_;
    TBackgroundStep step_;
};

// Index counter 6 of both statistics sets is 1 when the project's last crawl found no robots
// rules.
void CountMissingRobots(TProjectData& data, const TProject* project);

// The statistics recomputed from the page records, then the counters above stored again.
void RecountAllStats(TProjectData& data, const TProject* project);

// A recount of everything RecountAllStats counts, made apart from what the window shows: both
// statistics sets, the chains and the H1 duplicate count. The pages' SEO limit and chain-head
// flags are set while counting.
struct TStatsRecount {
    std::unique_ptr<TStats> Plain, Canonical;
    TCanonicalChains CanonicalChains;
    TSimpleRedirectList RedirectChains;
    int DupH1 = 0, H1Dupes = 0;
    int Items = 0;               // the store's record count when counted
    std::uint64_t Removals = 0;  // and its removal count
};
// Counts the data's page store under its read lock (a worker may hold it while the main thread
// paints).
std::unique_ptr<TStatsRecount> CountStatsApart(TProjectData& data);
// Main thread: puts the recount in place of the shown statistics and chains (missingRobots: the
// project's last crawl found no robots rules). When records came or went since it was counted,
// it is counted again here first.
void ApplyStatsRecount(TProjectData& data, TStatsRecount& recount, bool missingRobots);

}  // namespace kes
