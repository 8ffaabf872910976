#pragma once
// Graph links into pages new to a project. A crawl of chosen pages (a rescan, added URLs) links
// a page it finds only from the page that led it there; a crawl of the whole site would link it
// from every page that links to it. These are the links it then lacks, made from the stored
// links table.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

namespace kes {

class TBase;
class TFilteredPageList;
class TNodesList;

// A graph row to store: source page ID, target page ID, link state.
using TGraphRowSink = std::function<void(std::int32_t source, std::int32_t target, std::uint16_t state)>;

// Links every page with an ID from firstNewID on that has a node from each stored page whose
// links name it (a link or a redirect), in the graph and through sink; and, when sources is
// given, each of those pages to every page with a node its stored links name (without new pages
// only the sources' rows are read). Pages with an ID of alsoNew count as new too (pages brought
// back under the IDs they had). A link the graph has already is not made twice. With graphTable
// (the graph's stored rows, of a project opened again after a cut), a redirect's link to its page
// that the graph holds without a stored row gets its row. No lock held; raises on a database error.
void LinkPagesNewToTheProject(TFilteredPageList& store, TNodesList& graph, TBase& base,
                              const std::string& linksTable, std::int32_t firstNewID,
                              const TGraphRowSink& sink,
                              const std::unordered_set<std::int32_t>* sources = nullptr,
                              const std::unordered_set<std::int32_t>* alsoNew = nullptr,
                              const std::string& graphTable = {});

}  // namespace kes
