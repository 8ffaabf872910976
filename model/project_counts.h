#pragma once
// The figures a project keeps of what it holds, each counted in one place from what is there:
// work that changes the pages or the graph table counts them here as it ends, and a project
// counts them as it opens; nothing else sets them (the project's row stores them).
#include <cstdint>

namespace kes {

class TBase;
class TFilteredPageList;
class TNodeLinkRows;
class TProject;

// Pages: the page records the store holds for the project.
void CountHeldPages(TProject& project, const TFilteredPageList& store);

// Found: the URLs the project's crawls took in, analysed or still queued. Work that changes it
// gives the count it starts from and what it changed: a crawl of the whole site starts from none,
// one that adds pages to the project's (an addition, a rescan) or work that takes pages out from
// the project's count, a paused crawl from the pages it analysed (its saved queue is the rest),
// and work cut off from the count its record kept; the change is the URLs it took in, or the
// pages it took out. Never below none.
void CountFoundURLs(TProject& project, std::int64_t from, std::int64_t change);

// Nodes: the rows of the project's graph table, counted whole, or for a project kept in memory
// the rows it keeps there (none without them). Takes the database lock.
void CountGraphRows(TProject& project, TBase& base, const TNodeLinkRows* inMemoryRows = nullptr);

}  // namespace kes
