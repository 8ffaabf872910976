#pragma once
// Rebuilds the link graph of the open project from the page store and the stored graph links.
#include <atomic>

#include "foundation/progress.h"

namespace kes {

class TFilteredPageList;
class TNodesList;
class TProjectData;

// One node per page by kind, click depths and PageRank from the pages, a node per hop of every
// redirect chain (hops of the same URL at the same position shared), then the stored links.
// Holds the database's lock and the graph's for the whole rebuild (in the order of locks,
// foundation/lock_rank.h), so a reader of the graph never sees it half built, and the store's
// read lock while it reads the pages (not while the stored links load: the caller keeps pages
// from being removed meanwhile). Returns false when cancelled (the graph is then
// emptied). A failure to read the stored links raises after the graph has been made consistent.
// Last, every page is hung on the skeleton of the links that remain (HangEveryPage).
bool RebuildLinkGraph(TFilteredPageList& store, TNodesList& graph, const std::atomic<bool>& cancelled,
                      TProgress2Model* progress);
// The click depths of the nodes become their pages' again, as a rebuild gives them: a crawl
// sets a node's depth when it fetches the page, and a shallower link found later lowers only
// the page's. The caller holds the graph's lock and the store's read lock.
void TakePageDepths(TNodesList& graph);
// A page whose skeleton link went with a removed page is hung on the links that remain, or on
// its own when nobody links to it any more, in memory and in the stored rows. The caller holds
// the graph's lock. Raises on a database error (the graph in memory is done by then).
void HangEveryPage(TNodesList& graph);
// The graph after its pages' depths changed (a crawl's end, a recount) or pages went: the nodes
// take the pages' depths, redirects their skeleton links, and every page is hung (after a
// removal at a cost that follows what went, model/link_skeleton). Takes the store's read lock
// while it reads the pages and the graph's while it changes the graph, in that order, and
// writes the marks' rows once it holds neither (no page goes meanwhile: the caller's work keeps
// removals out).
void SettleGraphDepths(TFilteredPageList& store, TNodesList& graph);

// What the site graph window draws from: the loaded project's link graph and pages.
struct TLinkGraphSources {
    TNodesList* Nodes = nullptr;
    TFilteredPageList* Pages = nullptr;
};
TLinkGraphSources LoadedLinkGraphSources(TProjectData& data);
// The rebuild of those sources' graph from their pages (nothing without them); stopped once
// cancelled is set, leaving the graph empty.
void RebuildLoadedLinkGraph(const TLinkGraphSources& sources);
void RebuildLoadedLinkGraph(const TLinkGraphSources& sources, const std::atomic<bool>& cancelled);

}  // namespace kes
