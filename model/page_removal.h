#pragma once
// Removing pages from the open project: one page out of the statistics, the duplicate stores,
// the self links, the link graph, the project's tables and the page store; and the pages chosen
// for a rescan before it crawls them again. Runs on the main thread while no crawl or load uses
// the page store, the graph or the database.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "model/task_items.h"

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
    // The pages go for good and their graph rows are left to DeleteGraphRowsOfGonePages, once
    // they have gone: a row that names a page no longer stored is skipped by loading, and the ID
    // is never given again, so the rows may go later (or, after a kill, never) without harm. A
    // page linked from every page has a graph row for each of them: its rows cost more than a
    // slice of pages may take.
    bool GraphRowsLater = false;
};

// Removes the pages and frees them: the rows of all of them go in one unit under the database
// lock (part of the caller's transaction when one is open), then each leaves the memory. On a
// database error none of their rows goes, every page stays whole in the store and the error is
// raised. A page's graph node always goes (it would point to the freed page), and the graph's list
// closes up numbered in order; the records the nodes staying hold of it wait for the caller's
// TNodesList::DropRecordsOfRemovedNodes once its last part has gone (a page linked from every
// page is cleaned once, not once a part). The work on memory follows the pages, not the
// project's size.
// The caller holds no lock of the store. Returns how many pages went.
std::size_t DeletePages(const TPageRemovalContext& ctx, std::span<TURIItem* const> pages);

// The graph rows of pages gone for good (by ID), in statements of a few thousand rows that each
// hold the database's lock alone: another thread's work waits for one statement at the most.
// Returns early once stop is set (the rows left are skipped by loading).
void DeleteGraphRowsOfGonePages(const std::string& table, const std::vector<std::int32_t>& ids, TBase& base,
                                const std::atomic<bool>& stop);

// The pages whose source was one of the removed pages (by ID) let go of it, in memory and in
// their rows, and so do the project's noindex lines: a page deleted for good is nobody's source,
// and its ID is never given again. In two halves: the records let go (under the store's write
// lock) and the IDs of the pages that did are returned; then the rows follow, which may run on
// another thread (it takes the database's lock only).
std::vector<std::int32_t> ReleaseRemovedSources(TFilteredPageList& store,
                                                const std::unordered_set<std::int32_t>& removed);
// ReleaseRemovedSources in two steps, so that the pass over the store runs on a worker: the pages
// (by ID) whose source was one of the removed pages, read under the store's read lock the caller
// holds; then those pages let go of it (under the store's write lock, at a cost that follows them).
std::vector<std::int32_t> PagesSourcedBy(const TFilteredPageList& store,
                                         const std::unordered_set<std::int32_t>& removed);
void ReleaseSources(TFilteredPageList& store, const std::vector<std::int32_t>& pages);
void WriteReleasedSources(const TProject& project, const std::unordered_set<std::int32_t>& removed,
                          const std::vector<std::int32_t>& released, TBase& base);
// The sources (by ID) rows name that the store does not hold, less those of kept (pages lost and
// offered, which come back under their IDs): what a Delete URL cut off before its end left
// named. Takes the store's read lock.
std::unordered_set<std::int32_t> SourcesNotHeld(TFilteredPageList& store,
                                                const std::unordered_set<std::int32_t>& kept);

}  // namespace kes
