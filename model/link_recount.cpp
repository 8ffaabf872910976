#include "model/link_recount.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/hashed_url.h"
#include "model/link_graph.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/uri_item.h"

namespace kes {

namespace {
bool Counted(const TURIItem* p) {
    return p && (p->GetPageType() == ptHTML || p->GetPageType() == ptRedirect);
}
}  // namespace

TLinkRecount::TLinkRecount(const TFilteredPageList& store, TLinkRecountRules rules)
    : store_(store), rules_(std::move(rules)) {
    const auto& items = store_.Items();
    for (int i = 0; i < items.Count(); ++i) maxID_ = std::max(maxID_, items[i]->ID);
    canonicalMet_.assign(static_cast<std::size_t>(maxID_ + 1), false);
}

bool TLinkRecount::Follows(const TURIItem& p) const {
    // The pages whose out-links a crawl queues: redirects, and internal HTML pages with code
    // 200 that no robots directive keeps from being followed.
    const auto type = p.GetPageType();
    if (type == ptRedirect) return true;
    if (type != ptHTML || !p.IsInternal() || p.Code != 200) return false;
    if (rules_.CheckXRobots && p.IsSetOptionFlag(optXRobotsNoFollow)) return false;
    if (rules_.CheckMetaRobots && rules_.CheckRelNoFollow &&
        static_cast<const TURIHTML&>(p).IsSetOnPageErrorFlag(issue::MetaNoFollow))
        return false;
    return true;
}

void TLinkRecount::AddLink(std::int32_t srcID, std::uint8_t type, std::string_view to) {
    if (srcID < 0 || srcID > maxID_) return;
    AddLink(store_.ItemByID(srcID), type, to);
}

void TLinkRecount::AddLink(const TURIItem* src, std::uint8_t type, std::string_view to) {
    if (!src || (type != ltLink && type != ltRedirect)) return;
    if (src->ID < 0 || src->ID > maxID_ || !Follows(*src)) return;
    const std::string_view key = to.substr(0, to.find('#'));
    // The look-up the crawl queue makes: a link to the home page in any form finds it, a
    // redirect's target only as written.
    const TURIItem* target = store_.FindInItems(key, type != ltRedirect);
    if (!Counted(target) || target->ID < 0 || target->ID > maxID_) return;
    bool canonical = false;
    if (src->GetPageType() == ptHTML && !canonicalMet_[static_cast<std::size_t>(src->ID)]) {
        if (src != lastSrc_) {
            lastSrc_ = src;
            const auto* h = static_cast<const TURIHTML*>(src);
            lastCanonical_.clear();
            // A page that names itself keeps no link to its canonical (a self link).
            if (h->IsHaveCanonical() && h->CompressedCanonical() != h->CompressedURL())
                lastCanonical_ = h->CompressedCanonical();
        }
        if (!lastCanonical_.empty() && key == lastCanonical_) {
            canonicalMet_[static_cast<std::size_t>(src->ID)] = true;
            canonical = true;
        }
    }
    edges_.push_back((static_cast<std::uint64_t>(src->ID) << 32) |
                     (static_cast<std::uint64_t>(target->ID) << 1) | (canonical ? 1u : 0u));
}

std::vector<TLinkRecount::TChange> TLinkRecount::Finish() {
    const std::size_t n = static_cast<std::size_t>(maxID_ + 1);
    std::sort(edges_.begin(), edges_.end());
    std::vector<std::int32_t> incoming(n, 0);
    // The links as adjacency lists by source (the edges are sorted by source).
    std::vector<std::uint32_t> first(n + 1, 0);
    std::vector<std::int32_t> next;
    next.reserve(edges_.size());
    for (std::size_t i = 0; i < edges_.size();) {
        const std::uint64_t pair = edges_[i] >> 1;
        bool plain = false;
        std::size_t j = i;
        for (; j < edges_.size() && (edges_[j] >> 1) == pair; ++j)
            if (!(edges_[j] & 1)) plain = true;
        const auto src = static_cast<std::int32_t>(pair >> 31);
        const auto tgt = static_cast<std::int32_t>(pair & 0x7FFFFFFF);
        const TURIItem* t = store_.ItemByID(tgt);
        if (plain || (t && t->GetPageType() == ptRedirect)) ++incoming[static_cast<std::size_t>(tgt)];
        ++first[static_cast<std::size_t>(src) + 1];
        next.push_back(tgt);
        i = j;
    }
    for (std::size_t i = 1; i <= n; ++i) first[i] += first[i - 1];

    // Breadth-first from the start page and the pages a crawl started from.
    std::vector<std::int32_t> depth(n, -1);
    std::deque<std::int32_t> todo;
    auto root = [&](const TURIItem* p) {
        if (!Counted(p) || p->ID < 0 || p->ID > maxID_ || depth[static_cast<std::size_t>(p->ID)] == 0) return;
        depth[static_cast<std::size_t>(p->ID)] = 0;
        todo.push_back(p->ID);
    };
    if (!rules_.StartURL.empty()) root(store_.FindInItems(THashedURL::CompressURL(rules_.StartURL), true));
    const auto& items = store_.Items();
    for (int i = 0; i < items.Count(); ++i) {
        const TURIItem* p = items[i];
        if (Counted(p) && p->IsInit() && static_cast<const TURIItemIncCounter*>(p)->MinClickDepth() == 0)
            root(p);
    }
    while (!todo.empty()) {
        const auto s = static_cast<std::size_t>(todo.front());
        todo.pop_front();
        for (std::uint32_t k = first[s]; k < first[s + 1]; ++k) {
            auto& d = depth[static_cast<std::size_t>(next[k])];
            if (d >= 0) continue;
            d = depth[s] + 1;
            todo.push_back(next[k]);
        }
    }

    std::vector<TChange> changes;
    summary_ = {};
    for (int i = 0; i < items.Count(); ++i) {
        TURIItem* p = items[i];
        if (!Counted(p) || p->ID < 0) continue;
        auto* c = static_cast<TURIItemIncCounter*>(p);
        const auto id = static_cast<std::size_t>(p->ID);
        ++summary_.Pages;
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

TLinkRecount::TSummary RecountIncomingLinks(TFilteredPageList& store, const TLinkRecountRules& rules,
                                            TBase* base, const std::string& linksTable,
                                            const std::string& pagesTable, const TSharedLinkList* links) {
    std::vector<TLinkRecount::TChange> changes;
    TLinkRecount::TSummary summary;
    // What the rows hold now: a page read back from the tables may hold other values in memory.
    std::unordered_map<std::int32_t, std::pair<std::int32_t, std::int32_t>> rows;
    std::unique_ptr<TLinkRecount> recount;
    {
        TReadLock r(store);
        recount = std::make_unique<TLinkRecount>(store, rules);
    }
    if (base && !linksTable.empty()) {
        // The rows are read in slices, each matched to the pages under the store's read lock
        // (the database lock first, as the project loader takes them): a window that sorts or
        // filters the store waits for one slice, not for the whole table.
        struct TRowRead {
            std::int32_t Src;
            std::uint8_t Type;
            std::string To;
        };
        constexpr std::size_t kSlice = 20000;
        std::vector<TRowRead> slice;
        slice.reserve(kSlice);
        TBaseLock lk(*base);
        auto take = [&] {
            TReadLock r(store);
            for (const TRowRead& row : slice) recount->AddLink(row.Src, row.Type, row.To);
            slice.clear();
        };
        TFastQuery q("SELECT url_from_id, type, url_to FROM " + linksTable + " WHERE type IN (" +
                         std::to_string(ltLink) + "," + std::to_string(ltRedirect) + ")",
                     *base);
        for (q.Open(); !q.Eof(); q.Next()) {
            slice.push_back(
                {static_cast<std::int32_t>(q.AsInt(0)), static_cast<std::uint8_t>(q.AsInt(1)), q.AsText(2)});
            if (slice.size() >= kSlice) take();
        }
        take();
        if (!pagesTable.empty()) {
            TFastQuery p("SELECT id, int_inc_lnks, cd FROM " + pagesTable, *base);
            for (p.Open(); !p.Eof(); p.Next())
                rows[static_cast<std::int32_t>(p.AsInt(0))] = {static_cast<std::int32_t>(p.AsInt(1)),
                                                               static_cast<std::int32_t>(p.AsInt(2))};
        }
    } else if (links) {
        TReadLock r(store);
        links->ForEach(
            [&](const TLinkRows::TRow& row) { recount->AddLink(row.SrcPage, row.LinkType, row.To); });
    }
    {
        TReadLock r(store);
        changes = recount->Finish();
        summary = recount->Summary();
    }
    if (base && !pagesTable.empty()) {
        RunInTransaction(
            [&] {
                TFastQuery q("UPDATE " + pagesTable + " SET int_inc_lnks=:LNKS, cd=:CD WHERE (id=:ID)",
                             *base);
                for (const auto& c : changes) {
                    auto it = rows.find(c.Page->ID);
                    if (it == rows.end() || it->second == std::make_pair(c.Incoming, c.ClickDepth)) continue;
                    q.BindInt(0, c.Incoming).BindInt(1, c.ClickDepth).BindInt(2, c.Page->ID);
                    q.ExecNoRows();
                }
            },
            *base);
    }
    std::unique_lock<std::recursive_mutex> counters;
    if (HasPageModel()) counters = std::unique_lock(PageModel().CounterMutex);
    for (const auto& c : changes) {
        if (c.Page->IncomingIntLinks() == c.Incoming && c.Page->MinClickDepth() == c.ClickDepth) continue;
        c.Page->SetIncomingIntLinks(c.Incoming);
        c.Page->SetMinClickDepth(c.ClickDepth);
        if (TNodeBasic* node = c.Page->Node()) node->SetClickDepth(c.ClickDepth);
    }
    return summary;
}

}  // namespace kes
