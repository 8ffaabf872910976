#pragma once
// The links table lnk<ID>: one row per kept link of a crawl, and the loaders that answer
// which links point to a page, which links a page holds and which hreflang alternates it
// declares. An in-memory project keeps its links in the page model's InMemoryLinkList; the
// memory twins of the loaders read that.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/link_rows.h"
#include "model/links.h"
#include "model/self_links.h"  // TPageLookup

namespace kes {

class TBase;
class TFastQuery;
class TLinkTargetRows;
class TProject;

std::string GetLinksTableName(std::int64_t projectID);
// The name for a project; empty for none or an in-memory project.
std::string LinksTableName(const TProject* projectValue);
void CreateLinksTable(TProject* projectValue, TBase& base);
void DropLinksTable(TProject* projectValue, TBase& base);
void DeleteOutgoingLinks(TProject* projectValue, std::int32_t pageID, TBase& base);

// True when a link of the type passes the mask (0: every type; else bit n selects type n).
inline bool LinkTypeSelected(std::uint8_t type, std::uint16_t types) {
    return types == 0 || (type < 16 && ((types >> type) & 1u));
}

// The prepared links insert the page writer uses: one row per link that is not rejected.
class TLinksInserter {
public:
    TLinksInserter() = default;
    TLinksInserter(const std::string& tableName, TBase& base) { Prepare(tableName, base); }
    ~TLinksInserter();
    void Prepare(const std::string& tableName, TBase& base);
    bool Prepared() const { return q_ != nullptr; }
    // Writes the links of one page (FROM_ID: each link's source page; -1 without one). The
    // caller holds the database lock and its transaction. Returns the rows written; raises
    // on a database error (rows written before it stay).
    int WriteLinks(const TSimpleLinkList& linksValue);
    int WriteLinks(const TLinkRows& rowsValue);
    int WriteLink(const TLink& linkValue);
    // Where the rows written are noted while the table has no index on its targets; the
    // owner commits or rolls back its rows with the transaction.
    TLinkTargetRows* Targets = nullptr;

private:
    // A page's links go in as multi-row INSERTs of these sizes (largest first), so the
    // per-statement work (the AUTOINCREMENT counter, the engine's set-up) is paid once per
    // chunk and not once per link.
    static constexpr int kChunkSizes[] = {64, 16, 4};
    TFastQuery& ChunkQuery(int sizeIndex);
    void BindRow(TFastQuery& q, int row, const TLinkRows::TRow& l);
    void NoteTargets(std::size_t first, std::size_t count);

    std::unique_ptr<TFastQuery> q_;
    std::unique_ptr<TFastQuery> chunkQ_[3];
    std::string table_;
    TBase* base_ = nullptr;
    std::vector<TLinkRows::TRow> pending_;
};

// Loaders: links are added to list with its HtmlFirst placement. The database loaders run
// under the database lock (taken here as well; it is re-entrant) and let database errors
// through; the links added before an error stay.
void LoadIncomingLinksFromDB(TLinkList& list, std::int64_t projectID, const TURIItem& pageValue,
                             std::uint16_t typesValue, const TPageLookup& pages, TBase& base);
void LoadIncomingLinksFromMemory(TLinkList& list, const TSharedLinkList& memoryValue,
                                 const TURIItem& pageValue, std::uint16_t typesValue);
void LoadOutgoingLinksFromDB(TLinkList& list, std::int64_t projectID, TURIItem& pageValue,
                             std::uint16_t typesValue, TBase& base);
void LoadOutgoingLinksFromMemory(TLinkList& list, const TSharedLinkList& memoryValue,
                                 const TURIItem& pageValue, std::uint16_t typesValue);
void LoadHreflangLinksFromDB(TLinkList& list, std::int64_t projectID, TURIItem& pageValue, TBase& base);
void LoadHreflangLinksFromMemory(TLinkList& list, const TSharedLinkList& memoryValue,
                                 const TURIItem& pageValue);

// The compressed forms by which links reach the home page (https, https www, http, http www,
// each with and without "/", after the site's ":port" when it has one); empty for any other page.
std::vector<std::string> HomePageTargetForms(const TURIItem& pageValue);
bool IsHomePageForLinks(const TURIItem& pageValue);

}  // namespace kes
