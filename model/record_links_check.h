#pragma once
// A check of the loaded project that every pointer a record holds names a live record: a page's
// source page and graph node, a node's page and the nodes its links lead to, the graph's lists
// and ID index, the store's ID index, URL table, view and home pages, the canonical chains, the
// pages waiting for their source, the self links and the duplicate storages' slots (both ways).
// An edit that frees a record and leaves a pointer to it shows here before anything follows the
// pointer.
//
// Nothing is followed before it is known to be live: the live pages are those the store owns,
// the live nodes those the graph owns, the live slots those the storages list; a pointer is
// looked up among them first. Call on the main thread while no crawl, load or removal runs.
// A pointer to a freed record whose memory the slab pool has given to a new record of the same
// size names that record: the sanitizer build, which keeps freed memory apart, shows it freed.
#include <string>
#include <vector>

namespace kes {

class TProjectData;

// One line per pointer that names no live record (or names a record that does not name its
// holder back, as a page's node that belongs to another page); empty when every one is sound.
std::vector<std::string> DeadRecordLinks(TProjectData& data);

}  // namespace kes
