#pragma once
// The figures a project keeps of what it holds, each counted in one place from what is there:
// work that changes the pages or the graph table counts them here as it ends, and a project
// counts them as it opens; nothing else sets them (the project's row stores them).
namespace kes {

class TBase;
class TFilteredPageList;
class TNodeLinkRows;
class TProject;

// Pages: the page records the store holds for the project.
void CountHeldPages(TProject& project, const TFilteredPageList& store);

// Nodes: the rows of the project's graph table, counted whole, or for a project kept in memory
// the rows it keeps there (none without them). Takes the database lock.
void CountGraphRows(TProject& project, TBase& base, const TNodeLinkRows* inMemoryRows = nullptr);

}  // namespace kes
