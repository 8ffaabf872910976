#pragma once
// Derived counters the statistics show that the page records cannot recount themselves: the
// redirect and canonical chains, pages whose H1 has duplicates, and a missing robots file. A
// recount of the statistics (after a crawl, a project load, a change of the scan or SEO
// rules) clears them, so each of those recounts stores them again.
#include <cstdint>
#include <memory>

#include "crawler/chains.h"
#include "model/stats.h"

namespace kes {

class TFilteredPageList;
class TProject;

// Rebuilds the redirect and canonical chains of the page store and stores, in the current
// statistics, the number of redirect chains (Redirects counter 4) and of canonical chains
// (counter 10). With no crawl running.
void UpdateChainCounters();

// On-page counter 7 of the current statistics: internal HTML pages answering 200 whose H1 has
// duplicates. Unforced, only when the H1 store's duplicate total changed since the last count.
void RecountDupH1(bool force);
// The next unforced recount counts again (the duplicate stores were emptied).
void ResetDupH1Count();

// Index counter 6 of both statistics sets is 1 when the project's last crawl found no robots
// rules.
void CountMissingRobots(const TProject* project);

// The statistics recomputed from the page records, then the counters above stored again.
void RecountAllStats(const TProject* project);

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
// Counts under the store's read lock (a worker may hold it while the main thread paints).
std::unique_ptr<TStatsRecount> CountStatsApart(TFilteredPageList& store);
// Main thread: puts the recount in place of the shown statistics and chains (missingRobots: the
// project's last crawl found no robots rules). When records came or went since it was counted,
// it is counted again here first.
void ApplyStatsRecount(TStatsRecount& recount, bool missingRobots);

}  // namespace kes
