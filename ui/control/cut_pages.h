#pragma once
// Work on chosen pages of a stored project (a rescan, a Delete URL) takes each page out of the
// project's tables before it is done; an addition of URLs to a finished project writes its pages
// among the project's. The work is written in the project's row before its first page goes, so a
// project the program left in the middle of it (killed, a power cut) opens with the pages it
// still holds, says what was cut off, and keeps the pages a rescan lost, and the URLs an
// addition never brought in, for a rescan of them.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/project.h"

namespace kes {

class TBase;
class TFilteredPageList;

// Drops the graph rows that name a page the project's pages table no longer holds, and the
// stored links of such pages, in one transaction. Returns the graph rows dropped. Raises on a
// database error (nothing is then dropped).
std::int64_t DropRowsOfMissingPages(const TProject& project, TBase& base);

// The URLs of the list the store does not hold, in order, each once. Takes the store's read lock.
std::vector<std::string> URLsNotHeld(TFilteredPageList& store, const std::vector<std::string>& urls);

// The list followed by the URLs of more it lacks.
std::vector<std::string> MergeURLs(std::vector<std::string> list, const std::vector<std::string>& more);

// The URLs a crawl starting from these lines asks for first, as its pool takes them: each once,
// blank lines left out.
std::vector<std::string> StartLineURLs(const std::vector<std::string>& lines);

// The project's record of cut-off work as it opens with the pages it holds: the log line that
// tells what was cut off (empty when nothing was under way), and CutPages made what a rescan
// lost or an addition did not bring in. Cut and CutURLs are cleared; the caller stores the
// project.
std::string ResolveCutWork(TProject& project, TFilteredPageList& store);

// The log line that offers the project's cut-off pages for a rescan; empty when none.
std::string CutPagesOfferLine(const TProject& project);

}  // namespace kes
