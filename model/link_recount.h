#pragma once
// Incoming-link counts and click depths recounted from a project's stored links, so they do
// not depend on the order pages were crawled in, nor on a pause, a restart or a rescan.
//
// A page's incoming links are the pages that link to it: every stored page whose links the
// crawl follows (an internal HTML page with code 200 that is not nofollow, or a redirect)
// counts once for each page it links to with a link or a redirect. An HTML page's canonical
// link does not count for the page it names; a redirect counts whatever led to it. The click
// depth is the fewest such links from the start page (a breadth-first walk); the start page and
// the pages a crawl started from are at 0, and a page the walk does not reach keeps the depth
// the crawl gave it.
#include <cstdint>
#include <string>
#include <string_view>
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

class TLinkRecount {
public:
    struct TChange {
        TURIItemIncCounter* Page = nullptr;
        std::int32_t Incoming = 0;
        std::int32_t ClickDepth = -1;
    };
    struct TSummary {
        int Pages = 0;    // HTML pages and redirects recounted
        int Reached = 0;  // of those, reached from the start
        int MaxDepth = -1;
        int Changed = 0;  // pages whose records held other values
    };

    // The caller holds the store's read lock in each call (the pages must not change between).
    TLinkRecount(const TFilteredPageList& store, TLinkRecountRules rules);

    // One stored link: its source page, its type and its target as stored (the compressed URL,
    // possibly followed by a '#' part).
    void AddLink(std::int32_t srcID, std::uint8_t type, std::string_view to);
    void AddLink(const TURIItem* src, std::uint8_t type, std::string_view to);
    // Computes the counts and depths of every HTML page and redirect, in ID order.
    std::vector<TChange> Finish();
    const TSummary& Summary() const { return summary_; }

private:
    bool Follows(const TURIItem& page) const;

    const TFilteredPageList& store_;
    TLinkRecountRules rules_;
    std::int32_t maxID_ = -1;
    // Per source: whether its canonical link was met (one row is its canonical link).
    std::vector<bool> canonicalMet_;
    const TURIItem* lastSrc_ = nullptr;
    std::string lastCanonical_;
    // (source ID << 32 | target ID) << 1 | canonical
    std::vector<std::uint64_t> edges_;
    TSummary summary_;
};

// Recounts the current project's pages from its links table (base given) or from the
// in-memory links (links given), sets the page records and, with a database, rewrites the rows
// that hold other values in one transaction. Raises on a database error (nothing
// is then changed in the database). Caller: no lock held.
TLinkRecount::TSummary RecountIncomingLinks(TFilteredPageList& store, const TLinkRecountRules& rules,
                                            TBase* base, const std::string& linksTable,
                                            const std::string& pagesTable, const TSharedLinkList* links);

}  // namespace kes
