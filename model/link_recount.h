#pragma once
// Incoming-link counts and click depths recounted from a crawl's links, so they do not depend
// on the order pages were crawled in, nor on a pause, a restart or a rescan.
//
// A page's incoming links are the pages that link to it: every page whose links the crawl
// follows (an internal HTML page with code 200 that is not nofollow, or a redirect) counts once
// for each page it links to with a link or a redirect. A page the crawl follows but does not
// store (noindex) counts too, and leads on like a stored page. An HTML page's canonical link
// does not count for the page it names; a redirect counts whatever led to it. An address that
// could not be fetched (code 0) and names no file type is counted as an HTML page. The click depth
// is the fewest such links from the start page (a breadth-first walk); the start page and the
// pages a crawl started from are at 0, and a page the walk does not reach keeps the depth the
// crawl gave it.
//
// The links are gathered while the crawl writes them (their targets kept once each, by URL),
// so the end of a crawl reads no table.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kes {

class TBase;
class TFilteredPageList;
class TSharedLinkList;
class TURIItem;
class TURIItemIncCounter;

struct TLinkRecountRules {
    // The crawl's settings that decide whether a page's links were followed.
    bool CheckXRobots = true;
    bool CheckMetaRobots = true;
    bool CheckRelNoFollow = true;
    // The project's start URL (its page is at depth 0).
    std::string StartURL;
};

// The pages a crawl followed but did not store (noindex), by compressed URL: the links they
// have and the stored pages whose links to them were turned away once they were known. Workers
// add to it; the saved queue keeps it across a pause.
class TNoIndexPages {
public:
    struct TPage {
        std::vector<std::int32_t> Sources;
        // Compressed URL, and whether the link is the page's canonical link.
        std::vector<std::pair<std::string, bool>> Targets;
    };
    void Add(std::string url, std::vector<std::pair<std::string, bool>> targets);
    // Notes that the stored page id links to url, when url is a page of this list.
    void AddSource(std::string_view url, std::int32_t id);
    bool Empty() const;
    void Clear();
    // One line per page (no line ends inside); Load replaces the list and skips broken lines.
    std::vector<std::string> Save() const;
    void Load(const std::vector<std::string_view>& lines);
    // A copy, for the recount.
    std::unordered_map<std::string, TPage> Snapshot() const;
    // Keeps the pages keepPage accepts and, of theirs, the sources keepSource accepts. Returns
    // how many pages and sources went.
    std::size_t Retain(const std::function<bool(std::string_view url)>& keepPage,
                       const std::function<bool(std::int32_t id)>& keepSource);
    // Drops the pages nothing leads to any more (no source, not the start page root, and no
    // page kept links to them): a crawl of the site would not find them. Returns how many went;
    // their URLs are added to dropped when given.
    std::size_t DropUnlinked(std::string_view root, std::vector<std::string>* dropped = nullptr);

private:
    mutable std::mutex m_;
    std::unordered_map<std::string, TPage> pages_;
};

class TLinkRecount {
public:
    struct TChange {
        TURIItemIncCounter* Page = nullptr;
        std::int32_t Incoming = 0;
        std::int32_t ClickDepth = -1;
    };
    struct TSummary {
        int Pages = 0;    // HTML pages, redirects and failed fetches recounted
        int Reached = 0;  // of those, reached from the start
        int MaxDepth = -1;
        int Changed = 0;  // pages whose records held other values
    };

    explicit TLinkRecount(TLinkRecountRules rules);

    // One stored link of the stored page src: its type and its target as stored (the
    // compressed URL, possibly followed by a '#' part). src's code and marks are final. One
    // thread adds. lasting: to's text stays where it is until Finish has returned (links kept
    // in memory), so it is not copied.
    void AddLink(const TURIItem* src, std::uint8_t type, std::string_view to, bool lasting = false);
    // Room for this many more links, when the count is known beforehand.
    void Reserve(std::size_t links) { edges_.reserve(edges_.size() + links); }
    // Computes the counts and depths of every HTML page and redirect of the store, in ID order.
    // The caller holds the store's read lock.
    std::vector<TChange> Finish(const TFilteredPageList& store, const TNoIndexPages* noIndex);
    const TSummary& Summary() const { return summary_; }
    // Notes in pages the sources of the links gathered so far to each of its pages (before
    // those links are dropped from the links table).
    void AddSourcesTo(TNoIndexPages& pages) const;

private:
    struct TVertices;
    struct TAdjacency;

    bool Follows(const TURIItem& page) const;
    std::uint32_t Intern(std::string_view key, bool lasting);

    // The steps of Finish, in order.
    TVertices CollectVertices(const TFilteredPageList& store, const TNoIndexPages* noIndex) const;
    // The gathered links between vertices (the targets looked up once each); the texts go.
    std::vector<std::uint64_t> ResolveLinks(const TFilteredPageList& store, const TVertices& v);
    // The links to and from the noindex pages.
    static void AddNoIndexLinks(const TFilteredPageList& store, const TVertices& v,
                                std::vector<std::uint64_t>& pairs);
    static TAdjacency PlaceBySource(std::vector<std::uint64_t>& pairs, std::size_t n);
    // Leaves each source's targets once each; the counts by vertex.
    static std::vector<std::int32_t> CountIncoming(const TFilteredPageList& store, const TVertices& v,
                                                   TAdjacency& a);
    std::vector<std::int32_t> WalkDepths(const TFilteredPageList& store, const TVertices& v,
                                         const TAdjacency& a) const;
    std::vector<TChange> CollectChanges(const TFilteredPageList& store,
                                        const std::vector<std::int32_t>& incoming,
                                        const std::vector<std::int32_t>& depth);

    TLinkRecountRules rules_;
    // The targets, each once; a key's index is its place. The texts are the copies in owned_,
    // or the caller's own for lasting links.
    std::vector<std::string_view> keys_;
    std::deque<std::string> owned_;
    std::unordered_map<std::string_view, std::uint32_t> keyIndex_;
    // Per source ID: whether its canonical link was met (one link is its canonical link).
    std::vector<bool> canonicalMet_;
    const TURIItem* lastSrc_ = nullptr;
    std::string lastCanonical_;
    // source ID << 32 | redirect << 31 | canonical << 30 | target key
    std::vector<std::uint64_t> edges_;
    TSummary summary_;
};

// Adds the links of a project's links table (the rows a crawl wrote before this run).
// Caller: no lock held.
void AddStoredLinks(TLinkRecount& recount, TFilteredPageList& store, TBase& base,
                    const std::string& linksTable);
// Adds the links an in-memory project keeps. Caller: no lock held.
void AddKeptLinks(TLinkRecount& recount, TFilteredPageList& store, const TSharedLinkList& links);

// Sets the page records from the recount and, with a database, rewrites the rows that hold
// other values in one transaction. Raises on a database error (nothing is then changed in the
// database). Caller: no lock held.
TLinkRecount::TSummary ApplyLinkRecount(TLinkRecount& recount, TFilteredPageList& store,
                                        const TNoIndexPages* noIndex, TBase* base,
                                        const std::string& pagesTable);

// A project's noindex pages outlive its crawl (in the project's own table): a later rescan or
// addition of pages counts the links that lead through them. Save replaces what the table held
// and raises on a database error; Load gives an empty list when nothing was kept.
std::string NoIndexTableName(std::int64_t projectID);
// The stored pages that linked to noindex pages, written with the pages' rows while a crawl
// goes (the lines above are written at its end): work cut before its end loses none of them.
// Writes within the caller's transaction; the table is made when missing.
void WriteNoIndexSources(std::int64_t projectID, std::int32_t sourceID, const std::vector<std::string>& urls,
                         TBase& base);
// Adds the rows to pages and empties the table.
void TakeNoIndexSources(std::int64_t projectID, TNoIndexPages& pages, TBase& base);
void ClearNoIndexSources(std::int64_t projectID, TBase& base);
void SaveProjectNoIndexPages(std::int64_t projectID, const TNoIndexPages& pages, TBase& base);
void LoadProjectNoIndexPages(std::int64_t projectID, TNoIndexPages& pages, TBase& base);
// Takes the pages gone accepts (by ID) out of the sources the project keeps, in the lines and in
// the rows of a crawl cut before its end; the noindex pages themselves stay. Raises on a
// database error.
void DropNoIndexSources(std::int64_t projectID, const std::function<bool(std::int32_t id)>& gone,
                        TBase& base);

}  // namespace kes
