#pragma once
// Removing pages from the open project: one page out of the statistics, the duplicate stores,
// the self links, the link graph, the project's tables and the page store; and the pages chosen
// for a rescan before it crawls them again. Runs on the main thread while no crawl or load uses
// the page store, the graph or the database.
#include <vector>

namespace kes {

class TBase;
class TFilteredPageList;
class TNodesList;
class TProject;
class TURIItem;

// Where a removal acts: the project and its page store, graph and database.
struct TPageRemovalContext {
    TProject* Project = nullptr;
    TFilteredPageList* Store = nullptr;
    TNodesList* Nodes = nullptr;  // null: the graph is left alone
    TBase* Base = nullptr;
    // The pages are crawled again under their IDs: the stored graph links other pages have to
    // them stay.
    bool KeepIncomingGraphRows = false;
    // The pages' self links have left the list already (a batch does it in one pass): only
    // their rows go with each page.
    bool SelfLinksListed = true;
};

// Removes one page and frees it. Its graph node always goes (it would point to the freed page);
// withGraph also counts the node out of the project and renumbers the graph. The page's rows go in one
// unit under the database lock (part of the caller's transaction when one is open): on a database error
// none of them goes, the page stays whole in the store and the error is raised. The caller holds no lock
// of the store.
void DeletePage(const TPageRemovalContext& ctx, TURIItem* page, bool withGraph);

// Removes the pages chosen for a rescan (each with its graph update; repeats once) under one
// write lock of the store. A failed removal raises; the pages before it are gone. Returns the
// number of pages removed.
int RemoveRescanPages(const TPageRemovalContext& ctx, const std::vector<TURIItem*>& pages);

}  // namespace kes
