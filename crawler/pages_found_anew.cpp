#include "crawler/pages_found_anew.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/link_graph.h"
#include "model/links.h"
#include "model/page_store.h"
#include "model/uri_item.h"

namespace kes {

namespace {
// The links table keeps no canonical mark. The crawl makes one graph link of a page's links to
// one URL, canonical when the page's canonical link is all of them: the page's canonical names
// the URL (an HTML page) and it has no other row to it.
bool IsCanonicalLink(const TNodeBasic* src, const TNodeBasic* to, int rowsToIt) {
    if (rowsToIt != 1) return false;
    const auto* h = dynamic_cast<const TURIHTML*>(src->URIItem());
    const TURIItem* t = to->URIItem();
    if (!h || !t || t->GetPageType() != ptHTML || !h->IsHaveCanonical()) return false;
    std::string c = h->Canonical();
    if (const auto hash = c.find('#'); hash != std::string::npos) c.resize(hash);
    return !c.empty() && THashedURL::CompressURL(c) == t->CompressedURL();
}

// The stored graph rows (source, target page IDs) of the redirects among the rows' sources.
template <class TRows>
std::set<std::pair<std::int32_t, std::int32_t>> StoredRedirectRows(TFilteredPageList& store, TBase& base,
                                                                   const std::string& graphTable,
                                                                   const TRows& rows) {
    std::set<std::int32_t> redirects;
    {
        TReadLock r(store);
        for (const auto& row : rows)
            if (const TURIItem* p = store.ItemByID(row.Src); p && p->GetPageType() == ptRedirect)
                redirects.insert(row.Src);
    }
    std::set<std::pair<std::int32_t, std::int32_t>> out;
    TFastQuery q("SELECT inout_id FROM " + QuoteIdent(graphTable) + " WHERE page_id=?", base);
    for (const std::int32_t id : redirects) {
        q.BindInt(0, id);
        for (q.Open(); !q.Eof(); q.Next()) out.emplace(id, static_cast<std::int32_t>(q.AsInt(0)));
        q.CloseQuery();
    }
    return out;
}

}  // namespace

void LinkPagesNewToTheProject(TFilteredPageList& store, TNodesList& graph, TBase& base,
                              const std::string& linksTable, std::int32_t firstNewID,
                              const TGraphRowSink& sink, const std::unordered_set<std::int32_t>* sources,
                              const std::unordered_set<std::int32_t>* alsoNew,
                              const std::string& graphTable) {
    const bool fromSources = sources && !sources->empty();
    const bool restored = alsoNew && !alsoNew->empty();
    if ((firstNewID <= 0 && !fromSources && !restored) || linksTable.empty()) return;
    auto isNew = [&](const TURIItem* p) {
        return (firstNewID > 0 && p->ID >= firstNewID) || (restored && alsoNew->contains(p->ID));
    };
    // The new pages that have a node, by the URL links name them by.
    std::unordered_map<std::string, TNodeBasic*> anew;
    bool home = false;
    {
        TReadLock r(store);
        store.Items().ForEach([&](TURIItem* p) {
            if (!isNew(p)) return;
            if (TNodeBasic* n = graph.NodeOfPage(p)) {
                anew.emplace(std::string(p->CompressedURL()), n);
                home = home || p->IsHomePage();
            }
        });
    }
    if (anew.empty() && !fromSources) return;
    struct TRow {
        std::int32_t Src;
        bool NoFollow;
        TNodeBasic* To;
    };
    std::vector<TRow> rows;
    std::set<std::pair<std::int32_t, std::int32_t>> storedFromRedirects;
    auto take = [&](TFastQuery& q) {
        for (q.Open(); !q.Eof(); q.Next()) {
            std::string to = q.AsText(2);
            if (const auto hash = to.find('#'); hash != std::string::npos) to.resize(hash);
            TNodeBasic* n = nullptr;
            if (auto it = anew.find(to); it != anew.end()) {
                n = it->second;
            } else if (fromSources && sources->contains(static_cast<std::int32_t>(q.AsInt(0)))) {
                TReadLock r(store);
                if (const TURIItem* t = store.FindInItems(to, true)) n = graph.NodeOfPage(t);
            } else if (home) {
                // The home page answers to its other forms too.
                TReadLock r(store);
                const TURIItem* t = store.FindInItems(to, true);
                if (t && isNew(t) && t->IsHomePage()) n = graph.NodeOfPage(t);
            }
            if (n) rows.push_back({static_cast<std::int32_t>(q.AsInt(0)), q.AsInt(1) != 0, n});
        }
    };
    {
        TBaseLock lk(base);
        const std::string types =
            " type IN (" + std::to_string(ltLink) + "," + std::to_string(ltRedirect) + ")";
        if (!anew.empty()) {
            // Links into the new pages may come from any page: the whole table.
            TFastQuery q("SELECT url_from_id, no_follow, url_to FROM " + linksTable + " WHERE" + types, base);
            take(q);
        } else {
            // Only the sources' own links, through the table's index of sources.
            TFastQuery q("SELECT url_from_id, no_follow, url_to FROM " + linksTable +
                             " WHERE url_from_id=? AND" + types,
                         base);
            for (const std::int32_t id : *sources) {
                q.BindInt(0, id);
                take(q);
                q.CloseQuery();
            }
        }
        if (!graphTable.empty()) storedFromRedirects = StoredRedirectRows(store, base, graphTable, rows);
    }
    graph.Lock();
    // (source node, target node) of the links made: one the crawl made already (the page
    // that found it) or a second row of the same link is not made twice. Looked up once per
    // row, so a home page found again under a million links stays linear.
    std::set<std::pair<const TNodeBasic*, const TNodeBasic*>> linked;
    for (const auto& [url, node] : anew)
        for (const TNodeLinkRec& r : node->InLinks()) linked.emplace(r.LinkedNode(), node);
    if (fromSources) {
        std::unordered_set<const TNodeBasic*> seen;
        for (const TRow& row : rows)
            if (sources->contains(row.Src) && seen.insert(row.To).second)
                for (const TNodeLinkRec& r : row.To->InLinks()) linked.emplace(r.LinkedNode(), row.To);
    }
    std::map<std::pair<std::int32_t, const TNodeBasic*>, int> rowsOfLink;
    for (const TRow& row : rows) ++rowsOfLink[{row.Src, row.To}];
    for (const TRow& row : rows) {
        TNodeBasic* src = graph.OutLinksNode(row.Src);
        if (!src || src == row.To) continue;
        if (!linked.emplace(src, row.To).second) {
            // A graph opened again links each redirect to the page it leads to from the
            // redirect's own record; a cut may have come before that link's row was written.
            const auto* r = dynamic_cast<const TNodeRedirect*>(src);
            if (!graphTable.empty() && r && r->OutLink().LinkedNode() == row.To &&
                storedFromRedirects.emplace(row.Src, row.To->PageID()).second)
                sink(row.Src, row.To->PageID(), r->OutLink().State());
            continue;
        }
        TNodeLinkRec rec;
        if (dynamic_cast<TNodeInternal*>(src))
            rec = src->LinkTo(row.To, row.NoFollow,
                              IsCanonicalLink(src, row.To, rowsOfLink[{row.Src, row.To}]));
        else if (src->IsRedirect() || dynamic_cast<TNodeRedirect*>(src))
            rec = src->LinkTo(row.To, true, false, false);
        if (rec.Empty()) continue;
        sink(row.Src, row.To->PageID(), rec.State());
        storedFromRedirects.emplace(row.Src, row.To->PageID());
    }
    graph.Unlock();
}

}  // namespace kes
