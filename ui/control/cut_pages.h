#pragma once
// Work on chosen pages of a stored project (a rescan, a Delete URL) takes each page out of the
// project's tables before it is done; an addition of URLs to a finished project writes its pages
// among the project's. The work is written in the project's row before its first page goes, so a
// project the program left in the middle of it (killed, a power cut) opens with the pages it
// still holds, says what was cut off, and keeps the pages a rescan lost, and the URLs an
// addition never brought in, for a rescan of them.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "crawler/queue_manager.h"
#include "foundation/project.h"
#include "model/image_elements.h"
#include "model/link_recount.h"

namespace kes {

class TBase;
class TFilteredPageList;
class TNodesList;

// Drops the graph rows that name a page the project's pages table no longer holds, and the
// stored links of such pages, in one transaction. Returns the graph rows dropped. Raises on a
// database error (nothing is then dropped).
std::int64_t DropRowsOfMissingPages(const TProject& project, TBase& base);

// Work that stores pages (a rescan, an addition) cut off after it had written some: what its
// end would have made of them is made from the stored tables, so the project opens as the work
// would have left it. The graph links into the pages new to the project (from every stored page
// that links to them), then the incoming-link counts and click depths of every page, recounted
// from the stored links and the project's noindex pages, and the graph's depths and skeleton.
// The graph has been loaded; no lock held. Raises on a database error.
void FinishCutWork(TProject& project, TFilteredPageList& store, TNodesList& graph, TBase& base,
                   const TLinkRecountRules& rules);

// Links in the graph (and its table) the chosen pages the store holds, and those from
// firstNewID on, to what their stored links name, and the pages from firstNewID on from every
// page that links to them, where the graph lacks those links: what a crawl of them stopped or cut
// off before its end may not have made. Pages with an ID of alsoNew are linked as those from
// firstNewID on. The graph has been loaded; no lock held.
void LinkWrittenPages(TProject& project, TFilteredPageList& store, TNodesList& graph, TBase& base,
                      const std::vector<std::string>& chosen, std::int32_t firstNewID,
                      const std::unordered_set<std::int32_t>* alsoNew = nullptr);

// The end of work that stores pages, the same whether it ends live or in a project opened after
// a cut: links the pages it wrote (LinkWrittenPages, with the IDs the record keeps as alsoNew)
// and gives the rows without a source one of them (GiveSourcesFromPages). What the live end made
// already is not made twice. elements: what the written pages' image elements said, when the
// work's end is live (see GiveSourcesFromPages).
void FinishWrittenPages(TProject& project, TFilteredPageList& store, TNodesList& graph, TBase& base,
                        const std::vector<std::string>& chosen, std::int32_t firstNewID,
                        const std::unordered_set<std::int32_t>& kept,
                        const TImageElements* elements = nullptr);

// The pages work on chosen pages wrote: those chosen the store holds, those from firstNewID on and
// those with an ID of alsoNew. Takes the store's read lock.
std::unordered_set<std::int32_t> WrittenPages(TFilteredPageList& store,
                                              const std::vector<std::string>& chosen, std::int32_t firstNewID,
                                              const std::unordered_set<std::int32_t>* alsoNew = nullptr);

// Rows a crawl notes the source of (TakesSourcePage) that have no source the project holds take
// as their source one of the written HTML pages whose stored links name them, as a crawl of the
// whole site would have noted one (a page deleted for good and found again, or a row whose source
// went and whose rescan had none to give it). In memory and in the pages table; no lock held.
// Raises on a database error. An image given a source takes its alt and title from the source's
// link, and whether it is "in img src" or named in the head only from elements when they know
// the source's element; else, with no source before, as an image element in the body.
void GiveSourcesFromPages(TProject& project, TFilteredPageList& store, TBase& base,
                          const std::unordered_set<std::int32_t>& written,
                          const TImageElements* elements = nullptr);

// Rows whose source is one of the written pages, which no longer links them (the site changed),
// take as their source the stored HTML page with the lowest ID whose links name them, as a crawl
// of the site would have found them on a page that links them. In memory and in the pages table;
// no lock held. Raises on a database error. An image still found on its written source takes
// what that page's element says of it now (elements as for GiveSourcesFromPages).
void MoveSourcesOffPagesNoLongerLinking(TProject& project, TFilteredPageList& store, TBase& base,
                                        const std::unordered_set<std::int32_t>& written,
                                        const TImageElements* elements = nullptr);

// The URLs of the list the store does not hold, in order, each once. Takes the store's read lock.
std::vector<std::string> URLsNotHeld(TFilteredPageList& store, const std::vector<std::string>& urls);

// The URLs a crawl starting from these lines asks for first, as its pool takes them: each once,
// blank lines left out.
std::vector<std::string> StartLineURLs(const std::vector<std::string>& lines);

// Found and Analyzed as work on chosen pages leaves them when it ends with pages it took out and
// did not bring back (cut off, stopped): those it began with, changed by the pages (stored or
// noindex) it added or took out, so the pages are counted once when a rescan brings them back.
// Nothing without the record's start.
void CountFromCutStart(TProject& project, TFilteredPageList& store);

// The images the pages written by work cut off (a rescan, an addition) lead to that the project
// does not hold: the uncut work would have fetched them next. By URL, each with the written page
// that names it first (the lowest ID) as its source and what that page's element said of it.
// No lock held; raises on a database error.
std::map<std::string, TCutRow> ImagesLeftByCutWork(const TProject& project, TFilteredPageList& store,
                                                   TBase& base);

// The project's record of cut-off work as it opens with the pages it holds: the log line that
// tells what was cut off (empty when nothing was under way), and the pages offered made what a
// rescan lost or an addition did not bring in, with the images its written pages lead to that
// it never fetched (left, see ImagesLeftByCutWork). The work and its start are cleared; the
// caller stores the project.
std::string ResolveCutWork(TProject& project, TFilteredPageList& store,
                           const std::map<std::string, TCutRow>& left = {});

// The project's Cut is set for work about to take pages out of it or add to it (the rows the
// store holds and the ID a page new to the project will get, as the work begins, and what is
// kept of its pages), and the writing of a copy of it is given back: a worker stores it before
// the work's first change, so the press never waits for the database. Cut off unrecorded, the
// work would hide what it left.
std::function<void()> BeginCutRecord(TProject& project, TCutKind kind, std::vector<std::string> urls,
                                     TFilteredPageList& store, TBase& base,
                                     std::map<std::string, TCutRow> rows = {});

// The project's work on chosen pages ends (TCutWork::End) with what the store holds. Takes the
// store's read lock.
void EndCutRecord(TProject& project, TFilteredPageList& store, bool cutOff,
                  const std::map<std::string, TCutRow>& alsoLeft = {});

// The links a stopped rescan left queued, handed over as its crawl ends: offered for a rescan of
// them, which starts from the page each was found on with what its element said.
void LeaveQueuedLinks(TProject& project, std::vector<TQueueManager::TLeftLink> links);

// The log line that offers the project's cut-off pages for a rescan; empty when none.
std::string CutPagesOfferLine(const TProject& project);

}  // namespace kes
