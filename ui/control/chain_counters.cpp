#include "ui/control/chain_counters.h"

#include <algorithm>
#include <atomic>

#include "crawler/chains.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/crawl_lists.h"
#include "model/hashed_storage.h"
#include "model/page_model.h"
#include "model/uri_item.h"

namespace kes {
namespace {

// The H1 store's duplicate total at the last count (-1: none yet).
std::atomic<int> lastH1Dupes{-1};

}  // namespace

void UpdateChainCounters() {
    BuildCanonicalChains();
    BuildRedirectChains();
    const TSimpleRedirectList& redirects = RedirectChainList();
    int chains = 0;
    for (int i = 0; i < redirects.Count(); ++i) chains = std::max(chains, redirects[i]->ChainNo);
    TStats& stats = PageModel().CurrentStats();
    stats.Redirects().SetValue(4, chains);
    stats.Redirects().SetValue(10, CanonicalChains().ChainsCount());
}

void RecountDupH1(bool force) {
    if (!HasPageModel() || !HasCrawlLists()) return;
    TPageModel& m = PageModel();
    THashedStorage* h1 = m.Settings.CheckRelCanonical ? m.H1StorageRC.get() : m.H1Storage.get();
    int total = 0;
    if (h1) {
        TStorageLock lock(*h1);
        total = h1->TotalDupes();
    }
    if (!force && total == lastH1Dupes.load()) return;
    lastH1Dupes = total;
    int count = 0;
    {
        TFilteredPageList& store = PageStore();
        TReadLock r(store);
        store.Items().ForEach([&count](TURIItem* p) {
            if (p->GetPageType() == ptHTML && p->IsInternal200() &&
                static_cast<TURIHTML*>(p)->GetH1HaveDupesLocked())
                ++count;
        });
    }
    m.CurrentStats().OnPage().SetValue(7, count);
}

void ResetDupH1Count() {
    lastH1Dupes = -1;
}

void CountMissingRobots(const TProject* project) {
    if (!project || !project->IsMissingOREmptyRobots || !HasPageModel()) return;
    TPageModel& m = PageModel();
    if (m.PlainStats) m.PlainStats->IndexStats().SetValue(6, 1);
    if (m.CanonicalStats) m.CanonicalStats->IndexStats().SetValue(6, 1);
}

void RecountAllStats(const TProject* project) {
    if (!HasCrawlLists()) return;
    {
        TFilteredPageList& store = PageStore();
        TWriteLock w(store);
        store.ReCalculateStats();
    }
    CountMissingRobots(project);
    RecountDupH1(true);
    UpdateChainCounters();
}

}  // namespace kes
