#pragma once
// TCrawlLists: the process-wide page store, the not-written URL set, the pending source pages,
// and the link graph of the open project (which reads the page model's in-memory graph-link rows). The
// program creates one after the page model (tests make their own); destruction runs in reverse order, the
// graph before the pages its nodes point to.
#include <memory>
#include <vector>

#include "model/link_graph.h"
#include "model/page_store.h"

namespace kes {

class TCrawlLists {
public:
    TCrawlLists();
    ~TCrawlLists();
    TCrawlLists(const TCrawlLists&) = delete;
    TCrawlLists& operator=(const TCrawlLists&) = delete;

    TFilteredPageList PageStore;
    TLockedHashedStringList NotWrittenURLs;
    TPendingSourcePages PendingSourcePages;
    TNodesList ProjectNodesList;
};

// Only valid while a TCrawlLists exists.
TCrawlLists& CrawlLists();
bool HasCrawlLists();
inline TFilteredPageList& PageStore() {
    return CrawlLists().PageStore;
}
inline TLockedHashedStringList& NotWrittenURLs() {
    return CrawlLists().NotWrittenURLs;
}
inline TPendingSourcePages& PendingSourcePages() {
    return CrawlLists().PendingSourcePages;
}
inline TNodesList& ProjectNodesList() {
    return CrawlLists().ProjectNodesList;
}

}  // namespace kes
