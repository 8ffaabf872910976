#include "model/project_data.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "foundation/locked_object.h"
#include "model/anchors.h"
#include "model/free_apart.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/meta_data_pusher.h"
#include "model/node_link_rows.h"
#include "model/self_links.h"
#include "model/stored_vocabulary.h"

namespace kes {

namespace {
std::atomic<TProjectData*> gData{nullptr};
}

TProjectData::TProjectData() : TProjectData(Options{}) {}

TProjectData::TProjectData(const Options& options) : TPageModel(options) {
    TProjectData* expected = nullptr;
    if (!gData.compare_exchange_strong(expected, this)) throw std::logic_error("project data exists already");
    PageStore.SetModel(this);
    ProjectNodesList.SetPageStore(&PageStore);
    ProjectNodesList.SetInMemoryRows(InMemoryNodeLinkRows.get());
}

TProjectData::~TProjectData() {
    // The feed's thread ends before the pages it may still hold are freed; nodes point at
    // pages, so the graph goes before the store.
    if (MetaDataPusher) MetaDataPusher->Stop();
    CanonicalChains.Clear();
    RedirectChainList.Clear();
    ProjectNodesList.Clear();
    PageStore.Clear();
    gData.store(nullptr);
}

void TProjectData::AddReader(IProjectDataReader* reader) {
    if (reader && std::find(readers_.begin(), readers_.end(), reader) == readers_.end())
        readers_.push_back(reader);
}

void TProjectData::RemoveReader(IProjectDataReader* reader) {
    std::erase(readers_, reader);
}

void TProjectData::TellPagesGoing(const std::vector<TURIItem*>& pages) {
    const std::vector<IProjectDataReader*> readers = readers_;
    for (IProjectDataReader* r : readers) r->PagesGoing(pages);
}

void TProjectData::TellPagesRemoved() {
    const std::vector<IProjectDataReader*> readers = readers_;
    for (IProjectDataReader* r : readers) r->PagesRemoved();
}

void TProjectData::ClearProjectData() {
    // A reader may remove itself while told: walk a copy.
    const std::vector<IProjectDataReader*> readers = readers_;
    for (IProjectDataReader* r : readers) r->ProjectDataGoing();
    // The chains point at pages of the store.
    CanonicalChains.Clear();
    RedirectChainList.Clear();
    // The meta-data feed may still be filing a loaded page's titles: it lets go of the pages.
    if (MetaDataPusher) MetaDataPusher->Clear();
    std::vector<TURIItem*> pages;
    {
        TWriteLock w(PageStore);
        pages = PageStore.ClearTakingPages();
    }
    std::vector<TNodeBasic*> nodes;
    ProjectNodesList.Lock();
    nodes = ProjectNodesList.ClearTakingNodes();
    ProjectNodesList.Unlock();
    NotWrittenURLs.Clear();
    if (InMemoryLinkList) InMemoryLinkList->Clear();
    if (InMemoryNodeLinkRows) InMemoryNodeLinkRows->Clear();
    // Self links point at pages of the store; anchors would count twice.
    if (ProjectSelfLinks) ProjectSelfLinks->Clear();
    if (ProjectAnchors) {
        ProjectAnchors->Clear();
        // Clear keeps the by-length groups: the chart would show the old project's bars.
        ProjectAnchors->AnchorsWorldCountArray.clear();
    }
    ClearStorages();
    ScrapingReport.Clear();
    // Nothing points at the old records now; a large project's take long to free.
    FreeApart(std::move(nodes), std::move(pages));
    for (IProjectDataReader* r : readers) r->ProjectDataCleared();
}

void TProjectData::CloseProject() {
    ClearProjectData();
    ProjectNodesList.SetProject(nullptr);
    SetVocabulariesProject(*this, nullptr);
    if (ProjectSelfLinks) ProjectSelfLinks->Project = nullptr;
    if (ProjectAnchors) ProjectAnchors->Project = nullptr;
}

TProjectData& ProjectData() {
    TProjectData* d = gData.load(std::memory_order_acquire);
    if (!d) throw std::logic_error("no project data");
    return *d;
}

bool HasProjectData() {
    return gData.load(std::memory_order_acquire) != nullptr;
}

}  // namespace kes
