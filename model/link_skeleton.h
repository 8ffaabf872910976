#pragma once
// The skeleton of the link graph made to follow the links it holds now. After pages went (Delete
// URL, a rescan) a page whose skeleton link came from a removed page hangs on nothing, and a
// drawing that follows the skeleton from the start page never reaches it nor what lies below it.
//
// Derivation, deterministic from the links and the click depths alone, so that a graph loaded
// again from its stored rows comes out the same: the tree the skeleton reaches from the start
// page (through internal pages' skeleton links and redirects' hops) is kept; a page it does not
// reach is hung on a reached page that links to it and lies shallower (the deepest such page,
// the lowest page ID of equals), in order of click depth, until no more can be hung; a page hung
// so keeps that one skeleton parent (another mark into it, from a page the tree does not reach,
// goes). What is left
// hangs on its own: the shallowest such page starts a tree of its own, marked hanging, and the
// pages it links to that are left too hang below it the same way. Without a start page (it was
// deleted) the shallowest pages left take its place, unmarked. A graph whose every page the
// start page reaches is left exactly as it is.
#include <cstdint>
#include <vector>

namespace kes {

class TBase;
class TNodeBasic;
class TNodesList;

// A link that became a skeleton link (Set), or one that is one no more.
struct TSkeletonMark {
    std::int32_t SourceID = 0;
    std::int32_t TargetID = 0;
    bool Set = true;
};

// The page the graph grows from: the start page, while no page lies shallower than it (a page
// a rescan started from carries the start mark too, at its own depth). Null once it is gone:
// the shallowest pages left then stand in for it. The caller holds the graph's lock.
TNodeBasic* GraphStartNode(const TNodesList& graph);

// The caller holds the graph's lock. Returns the links that became skeleton links and those that
// are skeleton links no more.
std::vector<TSkeletonMark> DeriveSkeleton(TNodesList& graph);

// Marks those links as skeleton links, or clears the mark, in the graph's stored rows, in their
// order (nothing for a project without a nodes table), in one unit: all or none. Raises on a
// database error.
void StoreSkeletonMarks(const TNodesList& graph, const std::vector<TSkeletonMark>& marks, TBase& base);

}  // namespace kes
