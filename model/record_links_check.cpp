/*
 * Looks through the loaded project for pointers that lead to no live record, or to one that does
 * not match its holder, and returns a line of text for each. Run first gathers the addresses of
 * the live pages, nodes and duplicate slots, then the Check methods look pointers up among them,
 * so the gathering has to come first. The steps share these sets and the list of findings. The
 * store's read lock and the graph's lock are held from the first step to the last, so the sets
 * stay true while they are used.
 */
#include "model/record_links_check.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/locked_object.h"
#include "model/chain_lists.h"
#include "model/h_container.h"
#include "model/hashed_storage.h"
#include "model/link_graph.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/uri_item.h"

namespace kes {

namespace {

std::string Address(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

class TRecordLinksCheck {
public:
    explicit TRecordLinksCheck(TProjectData& data) : d_(data) {}

    std::vector<std::string> Run() {
        // Store before graph, each taken once for the whole run; both are released in the opposite
        // order on return, also when a step throws.
        TReadLock r(d_.PageStore);
        std::lock_guard<TGraphLock> g(graphLock_);
        TakeLivePages();
        TakeLiveNodes();
        TakeLiveSlots();
        CheckPages();
        CheckStoreIndexes();
        CheckNodes();
        CheckLists();
        return std::move(out_);
    }

private:
    // The graph's lock as a BasicLockable.
    struct TGraphLock {
        TNodesList& g;
        void lock() { g.Lock(); }
        void unlock() { g.Unlock(); }
    };

    bool LivePage(const void* p) const { return pages_.contains(p); }
    bool LiveNode(const TNodeBasic* n) const { return nodes_.contains(n); }
    // A live page by its URL; anything else by its address alone.
    std::string PageName(const TURIItem* p) const {
        // The test comes before the URL and ID are read, so a freed or null pointer ends in the
        // address branch.
        return LivePage(p) ? p->GetURL() + " (ID " + std::to_string(p->ID) + ")" : "freed page " + Address(p);
    }
    std::string NodeName(const TNodeBasic* n) const {
        // A dead node must not be asked for its page. For a live node whose page is freed,
        // PageName still gives that page's address.
        if (!LiveNode(n)) return "dead node " + Address(n);
        const TURIItem* p = n->URIItem();
        return "the node of " + (p ? PageName(p) : std::string("no page"));
    }
    void Report(std::string line) { out_.push_back(std::move(line)); }

    void TakeLivePages() {
        d_.PageStore.Items().ForEach([&](TURIItem* p) {
            // The insert fails for an address already in the set. The page counts as live by then,
            // so PageName can read its URL for the message.
            if (!pages_.insert(p).second) Report("the store holds " + PageName(p) + " twice");
            // The URL table keeps the pages as their URL part.
            urls_.insert(static_cast<const THashedURL*>(p));
            return true;
        });
    }
    void TakeLiveNodes() {
        TNodesList& g = d_.ProjectNodesList;
        for (int i = 0; i < g.Count(); ++i)
            if (!nodes_.insert(g.Items(i)).second)
                Report("the graph holds a node twice (index " + std::to_string(i) + ")");
    }
    void TakeLiveSlots() {
        const std::pair<const char*, THashedStorage*> storages[] = {
            {"content", d_.ContentHashStorage.get()},
            {"content (canonical)", d_.ContentHashStorageRC.get()},
            {"title", d_.TitleStorage.get()},
            {"title (canonical)", d_.TitleStorageRC.get()},
            {"description", d_.DescriptionStorage.get()},
            {"description (canonical)", d_.DescriptionStorageRC.get()},
            {"H1", d_.H1Storage.get()},
            {"H1 (canonical)", d_.H1StorageRC.get()}};
        for (const auto& [name, storage] : storages) {
            if (!storage) continue;
            TStorageLock lk(*storage);
            for (TGenericHashSlot* s = storage->First(); s; s = storage->NextSlot(s)) {
                // Keeping the storage beside the slot lets CheckSlot notice a mix-up: a title slot
                // kept as a description slot is found in this map, but under another storage.
                slots_[s] = storage;
                for (std::uint32_t i = 0; i < s->LinkedCount(); ++i)
                    if (const TURIItem* p = s->LinkedObject(i); !LivePage(p))
                        Report(std::string("a ") + name + " duplicate slot lists " + PageName(p));
            }
        }
    }

    // A page's slot is one its storage lists, and the slot lists the page.
    void CheckSlot(const TURIItem* page, const TGenericHashSlot* slot, const THashedStorage* storage,
                   const char* what) {
        if (!slot) return;
        const auto it = slots_.find(slot);
        // The lookup goes by address, and only a slot found under the expected storage is read
        // further down. With a null storage no entry can match, so a page that still keeps a slot
        // for it is reported.
        if (it == slots_.end() || it->second != storage) {
            Report(PageName(page) + " keeps a " + what + " slot its storage does not hold (" + Address(slot) +
                   ")");
            return;
        }
        for (std::uint32_t i = 0; i < slot->LinkedCount(); ++i)
            if (slot->LinkedObject(i) == page) return;
        Report(PageName(page) + " keeps a " + what + " slot that does not list it");
    }

    void CheckPages() {
        for (const void* v : pages_) {
            const auto* p = static_cast<const TURIItem*>(v);
            if (const TURIHTML* src = p->SourcePage()) {
                if (!LivePage(src))
                    Report(PageName(p) + ": its source page is a " + PageName(src));
                else if (src->GetPageType() != ptHTML)
                    Report(PageName(p) + ": its source page " + PageName(src) + " is not an HTML page");
            }
            // The tie must hold both ways: if page A points at the node of page B, that node is
            // live but its URIItem is B, so A is reported.
            if (const TNodeBasic* n = p->GetNode()) {
                if (!LiveNode(n))
                    Report(PageName(p) + ": its graph node is a " + NodeName(n));
                else if (n->URIItem() != p)
                    Report(PageName(p) + ": its graph node is " + NodeName(n));
            }
            // The slots below belong to TURIHTML, and the cast to it is valid only for pages of
            // this type.
            if (p->GetPageType() != ptHTML) continue;
            const auto* h = static_cast<const TURIHTML*>(p);
            CheckSlot(p, h->MetaTitleSlot(), d_.TitleStorage.get(), "title");
            CheckSlot(p, h->MetaTitleSlotRC(), d_.TitleStorageRC.get(), "title (canonical)");
            CheckSlot(p, h->MetaDescrSlot(), d_.DescriptionStorage.get(), "description");
            CheckSlot(p, h->MetaDescrSlotRC(), d_.DescriptionStorageRC.get(), "description (canonical)");
            CheckSlot(p, h->HTMLHashSlot(), d_.ContentHashStorage.get(), "content");
            CheckSlot(p, h->HTMLHashSlotRC(), d_.ContentHashStorageRC.get(), "content (canonical)");
            // The cast is there to reach the H1 containers; the loops just read them. A container
            // can hold several slots and names its own storage, so each slot is tested against
            // that one.
            auto* mh = const_cast<TURIHTML*>(h);
            for (int i = 0; i < mh->MetaH1().Count(); ++i)
                CheckSlot(p, mh->MetaH1().Slot(i), mh->MetaH1().Storage(), "H1");
            for (int i = 0; i < mh->MetaH1RC().Count(); ++i)
                CheckSlot(p, mh->MetaH1RC().Slot(i), mh->MetaH1RC().Storage(), "H1 (canonical)");
        }
    }

    void CheckStoreIndexes() {
        THashedPageList& items = d_.PageStore.Items();
        // IDs count from 1 and may have gaps, so an empty place is skipped. A live page has to be
        // filed under its own ID: one with ID 7 found under 5 is reported at 5.
        for (std::int32_t id = 1; id <= items.LastPageID(); ++id) {
            const TURIItem* p = items.FiledUnderID(id);
            if (!p) continue;
            if (!LivePage(p))
                Report("the store's ID index files a " + PageName(p) + " under ID " + std::to_string(id));
            else if (p->ID != id)
                Report("the store's ID index files " + PageName(p) + " under ID " + std::to_string(id));
        }
        // The table gives THashedURL pointers, whose address may differ from that of the whole
        // page, so they are looked up in urls_ and not in pages_. An unknown one is named by its
        // address alone.
        items.Dictionary().ForEachValue([&](const THashedURL* u) {
            if (!urls_.contains(u)) Report("the store's URL table holds a freed page " + Address(u));
        });
        d_.PageStore.View().ForEach([&](TURIItem* p) {
            if (!LivePage(p)) Report("the grid's view lists a " + PageName(p));
            return true;
        });
        if (items.HTTPHomePage && !LivePage(items.HTTPHomePage))
            Report("the store's http home page is a " + PageName(items.HTTPHomePage));
        if (items.HTTPSHomePage && !LivePage(items.HTTPSHomePage))
            Report("the store's https home page is a " + PageName(items.HTTPSHomePage));
    }

    void CheckLink(const TNodeBasic* from, const TNodeLinkRec& rec, const char* way) {
        if (rec.Empty()) return;
        // The handle registry knows every node made; one no list owns is a loose node.
        const TNodeBasic* to = rec.LinkedNode();
        if (to && !LiveNode(to))
            Report(NodeName(from) + " has an " + way + " link to a node outside the graph (" + Address(to) +
                   ")");
    }

    void CheckNodes() {
        TNodesList& g = d_.ProjectNodesList;
        for (const TNodeBasic* n : nodes_) {
            if (n->Owner() != &g) Report(NodeName(n) + " names another graph as its owner");
            const TURIItem* p = n->URIItem();
            if (p && !LivePage(p)) Report("a graph node names a " + PageName(p));
            for (const TNodeLinkRec& rec : n->InLinks()) CheckLink(n, rec, "incoming");
            // Outgoing links are kept by kind of node: a list in TNodeInternal, a single link in
            // TNodeRedirect. The cast gives null for a node of another kind, which then has only
            // its incoming links checked.
            if (const auto* in = dynamic_cast<const TNodeInternal*>(n))
                for (const TNodeLinkRec& rec : in->OutLinks()) CheckLink(n, rec, "outgoing");
            if (const auto* r = dynamic_cast<const TNodeRedirect*>(n)) CheckLink(n, r->OutLink(), "outgoing");
        }
        // The redirect and no-incoming lists hold node pointers of their own, so a node that
        // leaves the graph has to leave them too; they are walked apart from the main list.
        for (const TNodeRedirect* r : g.RedirectNodes())
            if (!LiveNode(r)) Report("the graph's redirect list holds a " + NodeName(r));
        for (const TNodeBasic* n : g.NoIncomingList())
            if (!LiveNode(n))
                Report("the graph's list of nodes without incoming links holds a " + NodeName(n));
        // Every ID the store has given: the node filed under it lives and belongs to a page of
        // that ID.
        const std::int32_t last = d_.PageStore.Items().LastPageID();
        for (std::int32_t id = 1; id <= last; ++id) {
            const TNodeBasic* n = g.NodeFiledUnder(id);
            if (!n) continue;
            if (!LiveNode(n)) {
                Report("the graph's ID index files a " + NodeName(n) + " under ID " + std::to_string(id));
                continue;
            }
            const TURIItem* p = n->URIItem();
            // A freed page was already reported with its node in the loop above, and a node
            // without a page has no ID to compare.
            if (p && LivePage(p) && p->ID != id)
                Report("the graph's ID index files " + NodeName(n) + " under ID " + std::to_string(id));
        }
    }

    void CheckLists() {
        for (int c = 0; c < d_.CanonicalChains.ChainsCount(); ++c) {
            const TCanonicalChainItem* chain = d_.CanonicalChains.GetChain(c);
            for (int i = 0; i < chain->ItemsCount(); ++i)
                if (const TURIHTML* h = chain->GetURIHTML(i); !LivePage(h))
                    Report("canonical chain " + std::to_string(c) + " holds a " + PageName(h));
        }
        if (d_.ProjectSelfLinks) {
            // Crawl workers may append to this list under its write lock, so the read lock keeps
            // it still during the walk.
            TReadLock r(*d_.ProjectSelfLinks);
            for (const TSelfLink& l : d_.ProjectSelfLinks->Items())
                if (!LivePage(l.HTMLPage))
                    Report("a self link (to " + l.LinkTo + ") names a " + PageName(l.HTMLPage));
        }
    }

    TProjectData& d_;
    TGraphLock graphLock_{d_.ProjectNodesList};
    // These sets hold addresses: a lookup reads nothing from the record itself, so a pointer to a
    // freed one can be tested.
    std::unordered_set<const void*> pages_;
    std::unordered_set<const THashedURL*> urls_;
    std::unordered_set<const TNodeBasic*> nodes_;
    std::unordered_map<const TGenericHashSlot*, const THashedStorage*> slots_;
    std::vector<std::string> out_;
};

}  // namespace

// Each call makes a new object, so no live set carries over to a later call, when its records may
// have been freed.
std::vector<std::string> DeadRecordLinks(TProjectData& data) {
    return TRecordLinksCheck(data).Run();
}

}  // namespace kes
