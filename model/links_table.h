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

std::string GetLinksTableName(std::int64_t AProjectID);
// The name for a project; empty for none or an in-memory project.
std::string LinksTableName(const TProject* AProject);
void CreateLinksTable(TProject* AProject, TBase& base);
void DropLinksTable(TProject* AProject, TBase& base);
void DeleteOutgoingLinks(TProject* AProject, std::int32_t APageID, TBase& base);

// True when a link of the type passes the mask (0: every type; else bit n selects type n).
inline bool LinkTypeSelected(std::uint8_t type, std::uint16_t types) {
    return types == 0 || (type < 16 && ((types >> type) & 1u));
}

// The prepared links insert the page writer uses: one row per link that is not rejected.
class TLinksInserter {
public:
    TLinksInserter() = default;
    TLinksInserter(const std::string& ATableName, TBase& base) { Prepare(ATableName, base); }
    ~TLinksInserter();
    void Prepare(const std::string& ATableName, TBase& base);
    bool Prepared() const { return q_ != nullptr; }
    // Writes the links of one page (FROM_ID: each link's source page; -1 without one). The
    // caller holds the database lock and its transaction. Returns the rows written; raises
    // on a database error (rows written before it stay).
    int WriteLinks(const TSimpleLinkList& ALinks);
    int WriteLinks(const TLinkRows& ARows);
    int WriteLink(const TLink& ALink);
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

// Loaders: links are added to AList with its HtmlFirst placement. The database loaders run
// under the database lock (taken here as well; it is re-entrant) and let database errors
// through; the links added before an error stay.
void LoadIncomingLinksFromDB(TLinkList& AList, std::int64_t AProjectID, const TURIItem& APage,
                             std::uint16_t ATypes, const TPageLookup& APages, TBase& base);
void LoadIncomingLinksFromMemory(TLinkList& AList, const TSharedLinkList& AMemory, const TURIItem& APage,
                                 std::uint16_t ATypes);
void LoadOutgoingLinksFromDB(TLinkList& AList, std::int64_t AProjectID, TURIItem& APage, std::uint16_t ATypes,
                             TBase& base);
void LoadOutgoingLinksFromMemory(TLinkList& AList, const TSharedLinkList& AMemory, const TURIItem& APage,
                                 std::uint16_t ATypes);
void LoadHreflangLinksFromDB(TLinkList& AList, std::int64_t AProjectID, TURIItem& APage, TBase& base);
void LoadHreflangLinksFromMemory(TLinkList& AList, const TSharedLinkList& AMemory, const TURIItem& APage);

// The four compressed forms by which links reach the home page: https, https www, http,
// http www, each followed by "/".
bool IsHomePageForLinks(const TURIItem& APage);

}  // namespace kes
