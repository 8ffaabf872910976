/*
 * Recomputes, from gathered links, how many distinct pages link to each counted page and how many
 * clicks it lies from the start pages. AddStoredLinks or AddKeptLinks feed a TLinkRecount; its
 * Finish turns the links into vertex pairs, groups them by source, counts and walks them, and
 * ApplyLinkRecount writes the results to the pages table and then to the pages in memory.
 * TNoIndexPages holds pages outside the store that links still pass through; they join the graph
 * as extra vertices after the stored IDs. Finish spends the gathered links, so AddSourcesTo, which
 * reads them, has to run earlier. The remaining functions keep the noindex pages and their sources
 * in per-project tables.
 */
#include "model/link_recount.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/url_functions.h"
#include "model/hashed_url.h"
#include "model/link_graph.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

namespace {
// Null gives false, so a look-up result can be passed in directly. The casts to TURIItemIncCounter
// in WalkDepths and CollectChanges rest on this test, so widening it means checking those casts
// too.
bool Counted(const TURIItem* p) {
    return p && CountsIncomingLinks(*p);
}
}  // namespace

// ---- TNoIndexPages ----

void TNoIndexPages::Add(std::string url, std::vector<std::pair<std::string, bool>> targets) {
    // Only the targets are replaced: a page added again keeps the sources it has gathered so far.
    std::lock_guard g(m_);
    auto& p = pages_[std::move(url)];
    p.Targets = std::move(targets);
}

// A URL that is not among the pages is ignored, so the pages must be added before their sources.
// Repeated IDs are appended as they come; Save merges them.
void TNoIndexPages::AddSource(std::string_view url, std::int32_t id) {
    std::lock_guard g(m_);
    // Spares building the string key when there is nothing to find.
    if (pages_.empty()) return;
    auto it = pages_.find(std::string(url));
    if (it != pages_.end()) it->second.Sources.push_back(id);
}

bool TNoIndexPages::Empty() const {
    std::lock_guard g(m_);
    return pages_.empty();
}

void TNoIndexPages::Clear() {
    std::lock_guard g(m_);
    pages_.clear();
}

namespace {
// A URL of the line form: tabs and line breaks would end a field or the line.
std::string LineField(std::string_view u) {
    // Load does not decode this, so a URL that holds one of these characters comes back in its
    // encoded form.
    return PercentEncodeChars(u, "\t\r\n");
}

// Empty fields are kept, so positions stay meaningful: "a\t\tb" gives three fields, and an empty
// line gives one empty field. The views point into the caller's text and live no longer than it.
std::vector<std::string_view> SplitTabs(std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t pos = 0;;) {
        const std::size_t e = s.find('\t', pos);
        out.push_back(s.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos));
        if (e == std::string_view::npos) return out;
        pos = e + 1;
    }
}
}  // namespace

std::vector<std::string> TNoIndexPages::Save() const {
    // URL, then the source IDs (space separated), then each target as a mark ('c' canonical,
    // 'l' other) followed by its URL.
    std::lock_guard g(m_);
    std::vector<std::string> lines;
    lines.reserve(pages_.size());
    for (const auto& [url, page] : pages_) {
        // A page /a with sources 7, 3, 7, a canonical target /b and another target /c becomes the
        // fields "/a", "3 7", "c/b" and "l/c". With no sources the second field is empty but still
        // there, which Load requires.
        std::string line = LineField(url);
        line += '\t';
        // A page that linked to it in several crawls is one source.
        std::vector<std::int32_t> sources = page.Sources;
        std::sort(sources.begin(), sources.end());
        sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (i) line += ' ';
            line += std::to_string(sources[i]);
        }
        for (const auto& [t, canonical] : page.Targets) {
            line += '\t';
            line += canonical ? 'c' : 'l';
            line += LineField(t);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Replaces all pages with those in the lines. The parsing fills a local map without the lock, and
// the lock is held only for the final move. If a URL occurs on two lines, the later one wins.
void TNoIndexPages::Load(const std::vector<std::string_view>& lines) {
    std::unordered_map<std::string, TPage> pages;
    for (std::string_view line : lines) {
        const auto f = SplitTabs(line);
        // A usable line has a URL and a source field, even an empty one; others are skipped
        // without failing the load.
        if (f.size() < 2 || f[0].empty()) continue;
        TPage p;
        for (std::size_t pos = 0; pos < f[1].size();) {
            std::size_t e = f[1].find(' ', pos);
            if (e == std::string_view::npos) e = f[1].size();
            std::int32_t id = 0;
            const auto part = f[1].substr(pos, e - pos);
            // A part that does not start with a number, or whose number does not fit 32 bits, is
            // dropped alone and the other IDs of the line are kept. The same covers the empty part
            // between two spaces.
            if (std::from_chars(part.data(), part.data() + part.size(), id).ec == std::errc())
                p.Sources.push_back(id);
            pos = e + 1;
        }
        // A target needs its mark and at least one character of URL; a field with another mark is
        // passed over.
        for (std::size_t i = 2; i < f.size(); ++i)
            if (f[i].size() > 1 && (f[i][0] == 'c' || f[i][0] == 'l'))
                p.Targets.emplace_back(std::string(f[i].substr(1)), f[i][0] == 'c');
        pages[std::string(f[0])] = std::move(p);
    }
    std::lock_guard g(m_);
    pages_ = std::move(pages);
}

// Returns a copy, so a caller can go through the pages without holding the lock, and can call
// AddSource meanwhile, as AddSourcesTo does.
std::unordered_map<std::string, TNoIndexPages::TPage> TNoIndexPages::Snapshot() const {
    std::lock_guard g(m_);
    return pages_;
}

// Returns the number of removals, pages and sources together, so zero means nothing changed and
// DropNoIndexSources can skip saving. Sources that go with a removed page are not added: dropping
// one page with five sources, and two sources of another page, gives 3. Targets are left as they
// are.
std::size_t TNoIndexPages::Retain(const std::function<bool(std::string_view)>& keepPage,
                                  const std::function<bool(std::int32_t)>& keepSource) {
    std::lock_guard g(m_);
    std::size_t gone = std::erase_if(pages_, [&](const auto& e) { return !keepPage(e.first); });
    for (auto& [url, page] : pages_)
        gone += std::erase_if(page.Sources, [&](std::int32_t id) { return !keepSource(id); });
    return gone;
}

// Removes the noindex pages that no page with a source, nor the root, leads to. If A has a source
// and links to B, while C and D link only to each other, A and B stay and C and D go, although
// each of those has a link to it.
std::size_t TNoIndexPages::DropUnlinked(std::string_view root, std::vector<std::string>* dropped) {
    std::lock_guard g(m_);
    // These views refer to the keys in pages_. Only unreached pages are erased below, so the keys
    // behind the views outlast the erasing.
    std::unordered_set<std::string_view> reached;
    std::vector<std::string_view> todo;
    for (const auto& [url, page] : pages_) {
        if (!page.Sources.empty() || url == root) {
            reached.insert(url);
            todo.push_back(url);
        }
    }
    while (!todo.empty()) {
        const auto it = pages_.find(std::string(todo.back()));
        todo.pop_back();
        for (const auto& [target, canonical] : it->second.Targets)
            if (auto t = pages_.find(target); t != pages_.end() && reached.insert(t->first).second)
                todo.push_back(t->first);
    }
    return std::erase_if(pages_, [&](const auto& e) {
        if (reached.contains(e.first)) return false;
        if (dropped) dropped->push_back(e.first);
        return true;
    });
}

// ---- TLinkRecount ----

TLinkRecount::TLinkRecount(TLinkRecountRules rules) : rules_(std::move(rules)) {}

bool TLinkRecount::Follows(const TURIItem& p) const {
    // The pages whose out-links a crawl queues: redirects, and internal HTML pages with code
    // 200 that no robots directive keeps from being followed.
    const auto type = p.GetPageType();
    if (type == ptRedirect) return true;
    // The type test also makes the cast to TURIHTML below valid, so it has to stay ahead of it.
    if (type != ptHTML || !p.IsInternal() || p.Code != 200) return false;
    if (rules_.CheckXRobots && p.IsSetOptionFlag(optXRobotsNoFollow)) return false;
    if (rules_.CheckMetaRobots && rules_.CheckRelNoFollow &&
        static_cast<const TURIHTML&>(p).IsSetOnPageErrorFlag(issue::MetaNoFollow))
        return false;
    return true;
}

// Gives each distinct text one index, so that a link needs only a number. With lasting set, the
// caller's text itself is referred to and must stay in place until Finish; otherwise a copy in
// owned_ backs the views in keys_ and keyIndex_.
std::uint32_t TLinkRecount::Intern(std::string_view key, bool lasting) {
    auto it = keyIndex_.find(key);
    if (it != keyIndex_.end()) return it->second;
    const auto idx = static_cast<std::uint32_t>(keys_.size());
    if (!lasting) key = owned_.emplace_back(key);
    keys_.push_back(key);
    keyIndex_.emplace(key, idx);
    return idx;
}

// Gathers one link as a packed number, leaving the target unresolved until Finish. Links of other
// types, or from pages a crawl would not follow, are dropped here. The order of calls matters: of
// a page's links to its canonical, only the first is marked as the canonical one.
void TLinkRecount::AddLink(const TURIItem* src, std::uint8_t type, std::string_view to, bool lasting) {
    if (!src || (type != ltLink && type != ltRedirect)) return;
    // A negative ID could not be packed into the upper half of an edge or serve as an index.
    if (src->ID < 0 || !Follows(*src)) return;
    // Links that differ only in their fragment share one target: "/a#x" and "/a#y" both become
    // "/a".
    const std::string_view key = to.substr(0, to.find('#'));
    const auto id = static_cast<std::size_t>(src->ID);
    bool canonical = false;
    if (src->GetPageType() == ptHTML) {
        // Grows a quarter beyond need, so rising IDs do not resize it each time: ID 100 gives 100
        // + 1 + 25 = 126 entries.
        if (canonicalMet_.size() <= id) canonicalMet_.resize(id + 1 + id / 4, false);
        if (!canonicalMet_[id]) {
            // Links of one page tend to be handed over in a run, so its canonical is worked out
            // once per run. A page that comes up again later is worked out again, but
            // canonicalMet_ still remembers that its mark was given.
            if (src != lastSrc_) {
                lastSrc_ = src;
                const auto* h = static_cast<const TURIHTML*>(src);
                lastCanonical_.clear();
                // A page that names itself keeps no link to its canonical (a self link).
                if (h->IsHaveCanonical() && h->CompressedCanonical() != h->CompressedURL())
                    lastCanonical_ = h->CompressedCanonical();
            }
            if (!lastCanonical_.empty() && key == lastCanonical_) {
                canonicalMet_[id] = true;
                canonical = true;
            }
        }
    }
    // The upper 32 bits are the source ID, bit 31 marks a redirect, bit 30 the canonical link, and
    // the low 30 bits are the key index, which must therefore stay below 2^30. A redirect from
    // page 5 to key 3 is 0x580000003. ResolveLinks and AddSourcesTo take it apart with the same
    // layout.
    edges_.push_back((static_cast<std::uint64_t>(src->ID) << 32) | (type == ltRedirect ? 1u << 31 : 0u) |
                     (canonical ? 1u << 30 : 0u) | Intern(key, lasting));
}

// Records which pages linked to the noindex pages, by comparing key indexes rather than texts. It
// reads edges_ and keyIndex_, which Finish empties, so it has to run before that.
void TLinkRecount::AddSourcesTo(TNoIndexPages& pages) const {
    if (pages.Empty()) return;
    std::unordered_map<std::uint32_t, std::string> wanted;
    for (const auto& [url, page] : pages.Snapshot())
        if (auto it = keyIndex_.find(url); it != keyIndex_.end()) wanted.emplace(it->second, url);
    if (wanted.empty()) return;
    for (const std::uint64_t e : edges_)
        if (auto it = wanted.find(static_cast<std::uint32_t>(e & 0x3FFFFFFF)); it != wanted.end())
            pages.AddSource(it->second, static_cast<std::int32_t>(e >> 32));
}

// The vertices of the recount: the stored pages by ID, then the noindex pages the crawl went
// through (each keeps its links and the stored pages that linked to it).
struct TLinkRecount::TVertices {
    std::int32_t MaxID = -1;
    std::size_t Stored = 0;  // MaxID + 1
    std::size_t Count = 0;   // Stored + the noindex pages
    // HubIndex and HubList refer to the keys and values in this map. Moving the whole struct keeps
    // them valid, as a moved map keeps its nodes; copying it would leave the copy pointing into
    // the original.
    std::unordered_map<std::string, TNoIndexPages::TPage> Hubs;
    std::unordered_map<std::string_view, std::uint32_t> HubIndex;
    std::vector<const TNoIndexPages::TPage*> HubList;
    bool Stores(std::int32_t id) const { return id >= 0 && id <= MaxID; }
};

// The links by source, each (source, target) once: Targets[First[s]..First[s + 1]) are the pages
// s links to.
struct TLinkRecount::TAdjacency {
    std::vector<std::uint32_t> First;
    std::vector<std::uint32_t> Targets;
};

namespace {
// (source << 32 | target << 1 | canonical): one link between two vertices.
std::uint64_t PairOf(std::uint64_t src, std::uint64_t tgt, bool canonical) {
    // The target takes 31 bits beside the mark, so vertex numbers must stay below 2^31. Source 5
    // with canonical target 7 gives 0x50000000F, whose low half is 15, and 15 >> 1 is 7 again.
    return (src << 32) | (tgt << 1) | (canonical ? 1u : 0u);
}
}  // namespace

TLinkRecount::TVertices TLinkRecount::CollectVertices(const TFilteredPageList& store,
                                                      const TNoIndexPages* noIndex) const {
    TVertices v;
    const auto& items = store.Items();
    for (int i = 0; i < items.Count(); ++i) v.MaxID = std::max(v.MaxID, items[i]->ID);
    v.Stored = static_cast<std::size_t>(v.MaxID + 1);
    if (noIndex) v.Hubs = noIndex->Snapshot();
    for (const auto& [url, page] : v.Hubs) {
        // A page stored after all (a later crawl of it) is not a noindex page.
        if (store.FindInItems(url, false)) continue;
        // Noindex pages are numbered on from the stored ones: if the highest ID is 9, Stored is 10
        // and the hubs are 10, 11 and so on. IDs without a page keep their unused slots, so an ID
        // can serve directly as a vertex number.
        v.HubIndex.emplace(url, static_cast<std::uint32_t>(v.Stored + v.HubList.size()));
        v.HubList.push_back(&page);
    }
    v.Count = v.Stored + v.HubList.size();
    return v;
}

std::vector<std::uint64_t> TLinkRecount::ResolveLinks(const TFilteredPageList& store, const TVertices& v) {
    // The look-up the crawl queue makes: a link to the home page in any form finds it, a
    // redirect's target only as written. -2: not looked up yet, -1: no counted page.
    std::vector<std::int32_t> byLink(keys_.size(), -2), byRedirect(keys_.size(), -2);
    auto resolve = [&](std::uint32_t k, bool redirect) -> std::int32_t {
        // The reference is into the cache, so each key is looked up at most once per form, however
        // many links share it.
        std::int32_t& found = (redirect ? byRedirect : byLink)[k];
        if (found != -2) return found;
        found = -1;
        const TURIItem* t = store.FindInItems(keys_[k], !redirect);
        // A stored page that is not counted ends the search with -1; the noindex pages are tried
        // only when the store has nothing under this URL.
        if (Counted(t) && v.Stores(t->ID))
            found = t->ID;
        else if (!t)
            if (auto h = v.HubIndex.find(keys_[k]); h != v.HubIndex.end())
                found = static_cast<std::int32_t>(h->second);
        return found;
    };
    // Made in place of the gathered links.
    std::vector<std::uint64_t> pairs;
    pairs.swap(edges_);
    std::size_t kept = 0;
    // kept never passes i, so each result overwrites a link that was already read and no second
    // array is needed.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::uint64_t e = pairs[i];
        const auto src = static_cast<std::uint32_t>(e >> 32);
        if (src > static_cast<std::uint32_t>(v.MaxID)) continue;
        const std::int32_t tgt = resolve(static_cast<std::uint32_t>(e & 0x3FFFFFFF), ((e >> 31) & 1) != 0);
        if (tgt < 0) continue;
        pairs[kept++] = PairOf(src, static_cast<std::uint64_t>(tgt), ((e >> 30) & 1) != 0);
    }
    pairs.resize(kept);
    // The targets are resolved: their texts go before the walk needs its own room.
    keys_ = {};
    owned_ = {};
    keyIndex_ = {};
    return pairs;
}

// Adds the links into and out of the noindex pages, which the gathered links may lack because
// these pages are not stored. A pair that ResolveLinks already produced may be added again;
// CountIncoming drops repeats.
void TLinkRecount::AddNoIndexLinks(const TFilteredPageList& store, const TVertices& v,
                                   std::vector<std::uint64_t>& pairs) {
    auto resolveURL = [&](const std::string& url) -> std::int32_t {
        const TURIItem* t = store.FindInItems(url, true);
        if (Counted(t) && v.Stores(t->ID)) return t->ID;
        if (t) return -1;
        auto h = v.HubIndex.find(url);
        return h == v.HubIndex.end() ? -1 : static_cast<std::int32_t>(h->second);
    };
    for (std::size_t h = 0; h < v.HubList.size(); ++h) {
        const auto self = static_cast<std::uint64_t>(v.Stored + h);
        // Sources were recorded earlier, so each ID is checked again: its page may be gone or no
        // longer counted.
        for (std::int32_t src : v.HubList[h]->Sources)
            if (v.Stores(src) && Counted(store.ItemByID(src)))
                pairs.push_back(PairOf(static_cast<std::uint64_t>(src), self, false));
        for (const auto& [url, canonical] : v.HubList[h]->Targets) {
            const std::int32_t tgt = resolveURL(url);
            if (tgt >= 0 && static_cast<std::uint64_t>(tgt) != self)
                pairs.push_back(PairOf(self, static_cast<std::uint64_t>(tgt), canonical));
        }
    }
}

TLinkRecount::TAdjacency TLinkRecount::PlaceBySource(std::vector<std::uint64_t>& pairs, std::size_t n) {
    // A counting sort, no comparisons; the pairs are spent.
    TAdjacency a;
    a.First.assign(n + 1, 0);
    // Counting one slot ahead makes the running sum yield the start positions: for sources 0, 2, 2
    // and n = 3 the counts are 0, 1, 0, 2 and First becomes 0, 1, 1, 3, so source 1 has an empty
    // range.
    for (const std::uint64_t e : pairs) ++a.First[(e >> 32) + 1];
    for (std::size_t i = 1; i <= n; ++i) a.First[i] += a.First[i - 1];
    // target << 1 | canonical, by source
    a.Targets.resize(pairs.size());
    // A separate write position per source, so that First keeps the starts. The cast below cuts
    // off the source and leaves the target with its mark.
    std::vector<std::uint32_t> at(a.First.begin(), a.First.end() - 1);
    for (const std::uint64_t e : pairs) a.Targets[at[e >> 32]++] = static_cast<std::uint32_t>(e);
    pairs.clear();
    pairs.shrink_to_fit();
    return a;
}

std::vector<std::int32_t> TLinkRecount::CountIncoming(const TFilteredPageList& store, const TVertices& v,
                                                      TAdjacency& a) {
    // A target's repeats within its source's list are dropped, and the canonical marks with
    // them: a target counts the source once if any of its links there is no canonical link, or
    // if it is a redirect. A page's link to itself is no incoming link (the home page's link to
    // "/" among them), though the walk may follow it.
    const std::size_t n = v.Count;
    std::vector<std::int32_t> incoming(n, 0);
    std::vector<std::uint32_t> seenFrom(n, UINT32_MAX);
    std::vector<std::uint8_t> plain(n, 0);
    std::uint32_t kept = 0, begin = 0;
    // The lists are compacted within the same array. That works because kept never passes r, and
    // because First[s + 1] is read before the next round overwrites it, with begin carrying the
    // old start over.
    for (std::size_t s = 0; s < n; ++s) {
        const std::uint32_t end = a.First[s + 1];
        const std::uint32_t from = kept;
        a.First[s] = from;
        for (std::uint32_t r = begin; r < end; ++r) {
            const std::uint32_t t = a.Targets[r] >> 1;
            const bool plainLink = !(a.Targets[r] & 1);
            // seenFrom holds the last source that reached each target, so nothing needs clearing
            // between sources. If source 4 lists 7 as canonical, plain and canonical again, 7 is
            // kept once, its plain mark turns to 1, and it gains one incoming link.
            if (seenFrom[t] != s) {
                seenFrom[t] = static_cast<std::uint32_t>(s);
                plain[t] = plainLink;
                a.Targets[kept++] = t;
            } else if (plainLink) {
                plain[t] = 1;
            }
        }
        // Counting waits until the whole list is read, since a later plain link can still lift a
        // canonical one. A target left uncounted stays in the list, so the walk follows it all the
        // same.
        for (std::uint32_t k = from; k < kept; ++k) {
            const std::uint32_t t = a.Targets[k];
            if (t >= v.Stored || t == s) continue;
            const TURIItem* page = store.ItemByID(static_cast<std::int32_t>(t));
            if (plain[t] || (page && page->GetPageType() == ptRedirect)) ++incoming[t];
        }
        begin = end;
    }
    a.First[n] = kept;
    a.Targets.resize(kept);
    a.Targets.shrink_to_fit();
    return incoming;
}

// Returns the fewest clicks from any root to each vertex, or -1 where no path leads. A noindex
// page costs a click like any other: start to hub to B gives 0, 1 and 2.
std::vector<std::int32_t> TLinkRecount::WalkDepths(const TFilteredPageList& store, const TVertices& v,
                                                   const TAdjacency& a) const {
    // Breadth-first from the start page and the pages a crawl started from.
    const auto& items = store.Items();
    std::vector<std::int32_t> depth(v.Count, -1);
    std::deque<std::int32_t> todo;
    auto root = [&](const TURIItem* p) {
        // The depth test keeps a page from being queued twice when it is both the start URL and a
        // crawl's starting page. All roots are queued before the walk begins.
        if (!Counted(p) || !v.Stores(p->ID) || depth[static_cast<std::size_t>(p->ID)] == 0) return;
        depth[static_cast<std::size_t>(p->ID)] = 0;
        todo.push_back(p->ID);
    };
    if (!rules_.StartURL.empty()) root(store.FindInItems(THashedURL::CompressURL(rules_.StartURL), true));
    for (int i = 0; i < items.Count(); ++i) {
        const TURIItem* p = items[i];
        if (Counted(p) && p->IsInit() && static_cast<const TURIItemIncCounter*>(p)->MinClickDepth() == 0)
            root(p);
    }
    while (!todo.empty()) {
        const auto s = static_cast<std::size_t>(todo.front());
        todo.pop_front();
        for (std::uint32_t k = a.First[s]; k < a.First[s + 1]; ++k) {
            auto& d = depth[static_cast<std::size_t>(a.Targets[k])];
            // The queue hands out vertices by rising depth, so the first depth a vertex gets is
            // its smallest and is never revised.
            if (d >= 0) continue;
            d = depth[s] + 1;
            todo.push_back(static_cast<std::int32_t>(a.Targets[k]));
        }
    }
    return depth;
}

// Lists all counted pages, not only those whose values differ in memory, because a page's table
// row may differ even when its memory does not. Summary counts the real differences. Both vectors
// are indexed by page ID, so the store must be the same as in CollectVertices.
std::vector<TLinkRecount::TChange> TLinkRecount::CollectChanges(const TFilteredPageList& store,
                                                                const std::vector<std::int32_t>& incoming,
                                                                const std::vector<std::int32_t>& depth) {
    const auto& items = store.Items();
    std::vector<TChange> changes;
    summary_ = {};
    for (int i = 0; i < items.Count(); ++i) {
        TURIItem* p = items[i];
        if (!Counted(p) || p->ID < 0) continue;
        auto* c = static_cast<TURIItemIncCounter*>(p);
        const auto id = static_cast<std::size_t>(p->ID);
        ++summary_.Pages;
        // A page the walk did not reach keeps its earlier depth, and that depth also enters
        // MaxDepth; its incoming count is replaced even so. With depth -1 and an earlier value of
        // 4, it stays at 4.
        const std::int32_t d = depth[id] >= 0 ? depth[id] : c->MinClickDepth();
        if (depth[id] >= 0) ++summary_.Reached;
        summary_.MaxDepth = std::max(summary_.MaxDepth, d);
        if (incoming[id] != c->IncomingIntLinks() || d != c->MinClickDepth()) ++summary_.Changed;
        changes.push_back({c, incoming[id], d});
    }
    std::sort(changes.begin(), changes.end(),
              [](const TChange& a, const TChange& b) { return a.Page->ID < b.Page->ID; });
    return changes;
}

// Expects the caller to hold the store's read lock across all steps, as ApplyLinkRecount does,
// because IDs found in one step index the arrays of the next. The links are used up, so a second
// call would need them gathered again.
std::vector<TLinkRecount::TChange> TLinkRecount::Finish(const TFilteredPageList& store,
                                                        const TNoIndexPages* noIndex) {
    const TVertices v = CollectVertices(store, noIndex);
    std::vector<std::uint64_t> pairs = ResolveLinks(store, v);
    AddNoIndexLinks(store, v, pairs);
    TAdjacency links = PlaceBySource(pairs, v.Count);
    const std::vector<std::int32_t> incoming = CountIncoming(store, v, links);
    const std::vector<std::int32_t> depth = WalkDepths(store, v, links);
    std::vector<TChange> changes = CollectChanges(store, incoming, depth);
    // The gathered links are spent.
    canonicalMet_ = {};
    lastSrc_ = nullptr;
    return changes;
}

void AddStoredLinks(TLinkRecount& recount, TFilteredPageList& store, TBase& base,
                    const std::string& linksTable) {
    if (linksTable.empty() || !TableExists(linksTable, base)) return;
    // The rows are read in slices, each matched to the pages under the store's read lock (the
    // database lock first, as the project loader takes them): a window that sorts or filters
    // the store waits for one slice, not for the whole table.
    struct TRowRead {
        std::int32_t Src;
        std::uint8_t Type;
        std::string To;
    };
    constexpr std::size_t kSlice = 20000;
    std::vector<TRowRead> slice;
    slice.reserve(kSlice);
    TBaseLock lk(base);
    // The row texts die with slice.clear(), so they must not be passed as lasting.
    auto take = [&] {
        TReadLock r(store);
        for (const TRowRead& row : slice) recount.AddLink(store.ItemByID(row.Src), row.Type, row.To);
        slice.clear();
    };
    // The order by id decides which of several links to a page's canonical is marked, so it
    // affects the result and not just the speed.
    TFastQuery q("SELECT url_from_id, type, url_to FROM " + linksTable + " WHERE type IN (" +
                     std::to_string(ltLink) + "," + std::to_string(ltRedirect) + ") ORDER BY id",
                 base);
    for (q.Open(); !q.Eof(); q.Next()) {
        slice.push_back(
            {static_cast<std::int32_t>(q.AsInt(0)), static_cast<std::uint8_t>(q.AsInt(1)), q.AsText(2)});
        if (slice.size() >= kSlice) take();
    }
    // Hands over the last, partly filled slice.
    take();
}

void AddKeptLinks(TLinkRecount& recount, TFilteredPageList& store, const TSharedLinkList& links) {
    TReadLock r(store);
    // The list's texts stay put while the recount runs: nothing adds or drops links then.
    recount.Reserve(static_cast<std::size_t>(links.Count()));
    links.ForEach(
        [&](const TLinkRows::TRow& row) { recount.AddLink(row.SrcPage, row.LinkType, row.To, true); });
}

// Works in three stages: compute under the store's read lock, update the table, then update
// memory. The read lock is released before the database lock is taken, so the two are not nested
// in the opposite order to AddStoredLinks. The changes hold page pointers that are used after the
// read lock ends, so the pages must stay alive until this returns.
TLinkRecount::TSummary ApplyLinkRecount(TLinkRecount& recount, TFilteredPageList& store,
                                        const TNoIndexPages* noIndex, TBase* base,
                                        const std::string& pagesTable) {
    std::vector<TLinkRecount::TChange> changes;
    TLinkRecount::TSummary summary;
    {
        TReadLock r(store);
        changes = recount.Finish(store, noIndex);
        summary = recount.Summary();
    }
    if (base && !pagesTable.empty()) {
        // Only the rows that hold other values are rewritten (a page read back from the tables
        // may hold other values in memory than its row); each is found by its key, so the
        // pages table is not read whole.
        TBaseLock lk(*base);
        RunInTransaction(
            [&] {
                // IS NOT also compares NULL, so a row that has no value yet is filled in, which <>
                // would miss. The repeated names share one parameter each, hence the three
                // positions bound below: 0 for LNKS, 1 for CD and 2 for ID.
                TFastQuery q("UPDATE " + pagesTable +
                                 " SET int_inc_lnks=:LNKS, cd=:CD WHERE id=:ID AND"
                                 " (int_inc_lnks IS NOT :LNKS OR cd IS NOT :CD)",
                             *base);
                for (const auto& c : changes) {
                    q.BindInt(0, c.Incoming).BindInt(1, c.ClickDepth).BindInt(2, c.Page->ID);
                    q.ExecNoRows();
                }
            },
            *base);
    }
    // Stays empty, locking nothing, when no project data exists.
    std::unique_lock<std::recursive_mutex> counters;
    if (HasProjectData()) counters = std::unique_lock(ProjectData().CounterMutex);
    for (const auto& c : changes) {
        if (c.Page->IncomingIntLinks() == c.Incoming && c.Page->MinClickDepth() == c.ClickDepth) continue;
        c.Page->SetIncomingIntLinks(c.Incoming);
        c.Page->SetMinClickDepth(c.ClickDepth);
        // The page's node, if it has one, keeps a click depth of its own that has to follow the
        // page's.
        if (TNodeBasic* node = c.Page->Node()) node->SetClickDepth(c.ClickDepth);
    }
    return summary;
}

std::string NoIndexTableName(std::int64_t projectID) {
    return "noindex" + std::to_string(projectID);
}

void SaveProjectNoIndexPages(std::int64_t projectID, const TNoIndexPages& pages, TBase& base) {
    const std::string table = NoIndexTableName(projectID);
    // The lines are taken before the database is locked, so the pages' own lock is not held while
    // waiting for it.
    const std::vector<std::string> lines = pages.Save();
    TBaseLock lk(base);
    // Emptying and refilling share one transaction, so the table does not end up committed with
    // only part of the pages.
    RunInTransaction(
        [&] {
            base.ExecSQLChecked("CREATE TABLE IF NOT EXISTS " + table + " (line TEXT)");
            base.ExecSQLChecked("DELETE FROM " + table);
            TFastQuery add("INSERT INTO " + table + " (line) VALUES (:L)", base);
            for (const std::string& line : lines) {
                add.BindText(0, line);
                add.ExecNoRows();
            }
        },
        base);
}

namespace {
std::string NoIndexSourcesTableName(std::int64_t projectID) {
    return "noindexsrc" + std::to_string(projectID);
}
}  // namespace

// Appends one row per URL for a single source page. Repeats from several crawls are allowed, as
// Save merges them later. It takes neither TBaseLock nor a transaction itself.
void WriteNoIndexSources(std::int64_t projectID, std::int32_t sourceID, const std::vector<std::string>& urls,
                         TBase& base) {
    const std::string table = NoIndexSourcesTableName(projectID);
    base.ExecSQLChecked("CREATE TABLE IF NOT EXISTS " + table + " (url TEXT, src_id INTEGER)");
    TFastQuery add("INSERT INTO " + table + " (url, src_id) VALUES (?, ?)", base);
    for (const std::string& u : urls) {
        add.BindText(0, u).BindInt(1, sourceID);
        add.ExecNoRows();
    }
}

// Moves the noted sources into the pages and drops their table. Rows whose URL is not among the
// pages are lost with it, so the pages have to be filled first and saved afterwards.
void TakeNoIndexSources(std::int64_t projectID, TNoIndexPages& pages, TBase& base) {
    const std::string table = NoIndexSourcesTableName(projectID);
    TBaseLock lk(base);
    if (!TableExists(table, base)) return;
    {
        // The query's scope ends before the table is dropped, since SQLite refuses to drop a table
        // that a statement is still reading.
        TFastQuery q("SELECT url, src_id FROM " + table, base);
        for (q.Open(); !q.Eof(); q.Next())
            pages.AddSource(q.AsText(0), static_cast<std::int32_t>(q.AsInt(1)));
    }
    // This takes TBaseLock again while it is already held here, so the code relies on that lock
    // being reentrant.
    ClearNoIndexSources(projectID, base);
}

void ClearNoIndexSources(std::int64_t projectID, TBase& base) {
    const std::string table = NoIndexSourcesTableName(projectID);
    TBaseLock lk(base);
    base.ExecSQLChecked("DROP TABLE IF EXISTS " + table);
}

// Removes the given source pages from both places that hold them: the saved noindex pages,
// rewritten only if something was removed, and the rows not yet taken over by TakeNoIndexSources.
void DropNoIndexSources(std::int64_t projectID, const std::function<bool(std::int32_t)>& gone, TBase& base) {
    TNoIndexPages pages;
    LoadProjectNoIndexPages(projectID, pages, base);
    if (pages.Retain([](std::string_view) { return true; }, [&](std::int32_t id) { return !gone(id); }) > 0)
        SaveProjectNoIndexPages(projectID, pages, base);
    const std::string table = NoIndexSourcesTableName(projectID);
    TBaseLock lk(base);
    if (!TableExists(table, base)) return;
    // The row IDs are collected first and deleted once the query is closed, so the table does not
    // change while it is being read.
    std::vector<std::int64_t> rows;
    {
        TFastQuery q("SELECT rowid, src_id FROM " + table, base);
        for (q.Open(); !q.Eof(); q.Next())
            if (gone(static_cast<std::int32_t>(q.AsInt(1)))) rows.push_back(q.AsInt(0));
    }
    if (rows.empty()) return;
    RunInTransaction(
        [&] {
            TFastQuery d("DELETE FROM " + table + " WHERE rowid=?", base);
            for (const std::int64_t row : rows) {
                d.BindInt(0, row);
                d.ExecNoRows();
            }
        },
        base);
}

// Without a table the list of lines stays empty and the load leaves pages empty, replacing
// whatever they held.
void LoadProjectNoIndexPages(std::int64_t projectID, TNoIndexPages& pages, TBase& base) {
    const std::string table = NoIndexTableName(projectID);
    std::vector<std::string> lines;
    {
        TBaseLock lk(base);
        if (TableExists(table, base)) {
            TFastQuery q("SELECT line FROM " + table, base);
            for (q.Open(); !q.Eof(); q.Next()) lines.push_back(q.AsText(0));
        }
    }
    // The views only need to last for this call, as Load copies what it keeps into strings of its
    // own.
    pages.Load(std::vector<std::string_view>(lines.begin(), lines.end()));
}

}  // namespace kes
