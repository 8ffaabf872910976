#pragma once
// TProjectData: everything the loaded project keeps in memory, in one object. The page model's
// shared state (vocabularies, duplicate storages, meta-data feed, self links, anchors, in-memory
// links and graph rows) is its base; the page store, the link graph, the URL lists, the chains
// and the scraping report are its members. The program makes one after start-up; each test
// makes its own. Exactly one may exist at a time.
//
// The data is emptied in one place, in one order: whoever reads pages (views, counts running on
// a worker) lets go first, then the chains, the meta-data feed, the page store, the graph, the
// URL and link lists, the duplicate storages, the reports, and the charts' and analyses' data.
// Records are freed apart, once nothing points at them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/scraping_engine.h"
#include "model/chain_lists.h"
#include "model/link_graph.h"
#include "model/page_model.h"
#include "model/page_store.h"

namespace kes {

class TProject;

// Anything that reads the project's data past a single call: a view, a chart, a running count,
// an analysis.
class IProjectDataReader {
public:
    virtual ~IProjectDataReader() = default;
    // The data is about to go: stop reading pages and drop every pointer to them.
    virtual void ProjectDataGoing() = 0;
    // The data is empty now: drop what was derived from it (charts, reports, counts) and show
    // the empty project.
    virtual void ProjectDataCleared() = 0;
    // These pages are about to be removed (Delete URL, a rescan): drop every pointer to them
    // before the next paint or export. The rest of the store stays.
    virtual void PagesGoing(const std::vector<TURIItem*>& pages) { (void)pages; }
    // The removal that PagesGoing announced has ended (or stopped part way): read again.
    virtual void PagesRemoved() {}
};

class TProjectData : public TPageModel {
public:
    TProjectData();
    explicit TProjectData(const Options& options);
    ~TProjectData();

    TFilteredPageList PageStore;
    TLockedHashedStringList NotWrittenURLs;
    TNodesList ProjectNodesList;
    TCanonicalChains CanonicalChains;
    TSimpleRedirectList RedirectChainList;
    TScrapingReport ScrapingReport;

    // Readers are told in the order they were added; each must be removed before it goes.
    void AddReader(IProjectDataReader* reader);
    void RemoveReader(IProjectDataReader* reader);

    // A removal of pages from the store tells its readers of each slice of pages just before it
    // goes (in the same main-thread call), and once after the last. Main thread.
    void TellPagesGoing(const std::vector<TURIItem*>& pages);
    void TellPagesRemoved();
    // What the readers looked at while told of pages going, summed over the data's life: each
    // reader counts the entries of its own it visited for the pages, so that a slice of a
    // removal is seen to cost them what it removes, not what they hold. Main thread.
    void CountGoingVisits(std::size_t entries) { goingVisits_ += entries; }
    std::uint64_t GoingVisits() const { return goingVisits_; }

    // Empties the project's memory and keeps the project current: a fresh crawl of the whole
    // site, a cancelled load. Main thread, while no crawl or load writes the data.
    void ClearProjectData();
    // The project leaves: its memory is emptied and nothing (graph, vocabularies, self links,
    // anchors) points at it any more.
    void CloseProject();

private:
    std::vector<IProjectDataReader*> readers_;
    std::uint64_t goingVisits_ = 0;
};

// The one owner; only valid while a TProjectData exists.
TProjectData& ProjectData();
bool HasProjectData();

}  // namespace kes
