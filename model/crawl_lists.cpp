/*
 * Keeps one process-wide TCrawlLists: the constructor publishes the object through an atomic
 * pointer, CrawlLists() hands it out or throws, and the destructor withdraws it.
 */
#include "model/crawl_lists.h"

#include <atomic>
#include <stdexcept>

#include "model/page_model.h"

namespace kes {

namespace {
std::atomic<TCrawlLists*> g_lists{nullptr};
}

TCrawlLists::TCrawlLists() {
    TCrawlLists* expected = nullptr;
    // The exchange succeeds only from null, so a second live instance throws and leaves the first
    // one registered.
    if (!g_lists.compare_exchange_strong(expected, this))
        throw std::logic_error("TCrawlLists already exists");
    ProjectNodesList.SetPageStore(&PageStore);
    if (HasPageModel()) ProjectNodesList.SetInMemoryRows(PageModel().InMemoryNodeLinkRows.get());
}

TCrawlLists::~TCrawlLists() {
    // Nodes point at pages: the graph goes first.
    ProjectNodesList.Clear();
    PageStore.Clear();
    g_lists.store(nullptr);
}

TCrawlLists& CrawlLists() {
    TCrawlLists* l = g_lists.load();
    if (!l) throw std::logic_error("no TCrawlLists");
    return *l;
}

bool HasCrawlLists() {
    return g_lists.load() != nullptr;
}

}  // namespace kes
