#include "model/page_removal.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/anchors.h"
#include "model/extracted_table.h"
#include "model/link_graph.h"
#include "model/links_table.h"
#include "model/page_anchors.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/uri_item.h"

namespace kes {

namespace {

void RemoveFromDuplicateStores(TURIHTML* h, bool withContent) {
    h->RemoveFromStorage(stIndexTitle);
    h->RemoveFromStorage(stIndexDescription);
    h->RemoveFromHStorage();
    if (withContent) h->RemoveFromMD5HStorage();
}

void Decrement(std::atomic<std::int32_t>& counter) {
    if (counter.load() > 0) counter.fetch_sub(1);
}

// What went with a page's rows: its graph rows (how many) and its own anchors (when kept).
struct TRowsGone {
    std::int64_t GraphRows = 0;
    std::string Anchors;
};

// The rows of a regular project's page, inside the caller's unit.
TRowsGone RemoveRows(const TPageRemovalContext& ctx, TURIItem* page, TBase& base) {
    TProject& project = *ctx.Project;
    const std::uint8_t type = page->GetPageType();
    TRowsGone gone;
    if ((type == ptHTML || type == ptRedirect) && ctx.Nodes)
        gone.GraphRows = ctx.Nodes->DeletePageRows(*page, base, ctx.KeepIncomingGraphRows);
    DeletePageRow(&project, page->ID, base);
    DeleteExtractedRow(project, page->ID, base);
    DeleteOutgoingLinks(&project, page->ID, base);
    if (type == ptHTML) gone.Anchors = TakePageAnchors(project.ID, page->CompressedURL(), base);
    return gone;
}

// The memory part, once the rows are gone: nothing here fails on the database.
void RemoveFromMemory(const TPageRemovalContext& ctx, TURIItem* page, const TRowsGone& gone) {
    TProject& project = *ctx.Project;
    const std::uint8_t type = page->GetPageType();
    if (!gone.Anchors.empty() && HasProjectData() && ProjectData().ProjectAnchors)
        ProjectData().ProjectAnchors->AddPacked(gone.Anchors, -1);
    if (type == ptHTML && page->IsInternal200()) {
        auto* h = static_cast<TURIHTML*>(page);
        RemoveFromDuplicateStores(h, true);
        if (HasProjectData() && ProjectData().ProjectSelfLinks) {
            TSelfLinks& self = *ProjectData().ProjectSelfLinks;
            if (ctx.SelfLinksListed)
                self.RemovePage(h);
            else
                self.RemovePageRows(h);
        }
    }
    if (type == ptHTML || type == ptRedirect)
        project.SetPageCount(ctx.Store->Items().HTMLInternal200Count() -
                             (type == ptHTML && page->IsInternal200() ? 1 : 0));
    // The node goes in any case: it would point to the freed page.
    if (ctx.Nodes && ctx.Nodes->NodeOfPage(page)) ctx.Nodes->RemoveLinkedNode(page);
    // The project's graph counts its stored rows: those that went with the page are out.
    if (gone.GraphRows > 0)
        project.Metrics.NodesListCount.store(static_cast<std::int32_t>(
            std::max<std::int64_t>(0, project.Metrics.NodesListCount.load() - gone.GraphRows)));
    Decrement(project.Metrics.PagesDone);
    Decrement(project.Metrics.PagesTotalPushed);
}

}  // namespace

std::size_t DeletePagesUntil(const TPageRemovalContext& ctx, std::span<TURIItem* const> pages,
                             std::chrono::steady_clock::time_point until, bool withGraph) {
    if (!ctx.Project || !ctx.Store || pages.empty()) return 0;
    TFilteredPageList& store = *ctx.Store;
    std::size_t n = 0;
    if (ctx.Project->Mode() == pmLinksSet) {
        // A links set keeps nothing in the database.
        TWriteLock w(store);
        while (n < pages.size()) {
            TURIItem* page = pages[n++];
            page->AdjustStats(-1);
            if (page->GetPageType() == ptHTML) RemoveFromDuplicateStores(static_cast<TURIHTML*>(page), false);
            if (ctx.Nodes) ctx.Nodes->RemoveLinkedNode(page);
            store.Delete(page);
            if (std::chrono::steady_clock::now() > until) break;
        }
        ctx.Project->Metrics.PagesCount = store.Count();
        return n;
    }
    // The rows of every page in one unit: a database error takes back those of all of them,
    // and every page stays whole in the store.
    std::vector<TRowsGone> gone;
    {
        TBase& base = ctx.Base ? *ctx.Base : GlobalBase();
        TSavepoint unit(base);
        while (n < pages.size()) {
            gone.push_back(RemoveRows(ctx, pages[n++], base));
            if (std::chrono::steady_clock::now() > until) break;
        }
        unit.Release();
    }
    TWriteLock w(store);
    for (std::size_t i = 0; i < n; ++i) {
        TURIItem* page = pages[i];
        page->AdjustStats(-1);
        RemoveFromMemory(ctx, page, gone[i]);
        store.Delete(page);
    }
    if (withGraph && ctx.Nodes) ctx.Nodes->Reindex();
    ctx.Project->Metrics.PagesCount = store.Count();
    return n;
}

void DeletePage(const TPageRemovalContext& ctx, TURIItem* page, bool withGraph) {
    if (!page) return;
    TURIItem* const one[] = {page};
    DeletePagesUntil(ctx, one, std::chrono::steady_clock::time_point::max(), withGraph);
}

void PrepareRescanRemoval(TPageRemovalContext& ctx, const std::vector<TURIItem*>& pages) {
    ctx.KeepIncomingGraphRows = true;
    // One pass over the self links for all the pages, not one per page.
    if (HasProjectData() && ProjectData().ProjectSelfLinks) {
        TWriteLock w(*ctx.Store);
        ProjectData().ProjectSelfLinks->RemoveFromList({pages.begin(), pages.end()});
        ctx.SelfLinksListed = false;
    }
}

int RemoveRescanPages(const TPageRemovalContext& ctx, const std::vector<TURIItem*>& pages) {
    if (pages.empty() || !ctx.Store) return 0;
    std::vector<TURIItem*> once;
    std::unordered_set<TURIItem*> seen;
    for (TURIItem* p : pages)
        if (p && seen.insert(p).second) once.push_back(p);
    TPageRemovalContext again = ctx;
    PrepareRescanRemoval(again, once);
    return static_cast<int>(
        DeletePagesUntil(again, once, std::chrono::steady_clock::time_point::max(), true));
}

void LetGoOfRemovedSources(const TPageRemovalContext& ctx, const std::unordered_set<std::int32_t>& removed) {
    if (removed.empty() || !ctx.Project || !ctx.Store) return;
    std::vector<std::int32_t> released;
    {
        TWriteLock w(*ctx.Store);
        ctx.Store->Items().ForEach([&](TURIItem* p) {
            if (p->SourceID() > 0 && removed.contains(p->SourceID())) {
                p->SetSourceID(-1);
                released.push_back(p->ID);
            }
        });
    }
    if (released.empty() || ctx.Project->InMemory() || ctx.Project->Mode() != pmRegular) return;
    TBase& base = ctx.Base ? *ctx.Base : GlobalBase();
    const std::string pages = ctx.Project->DBPagesTableName();
    TBaseLock lk(base);
    if (pages.empty() || !TableExists(pages, base)) return;
    TTransaction t(base);
    TFastQuery q("UPDATE " + QuoteIdent(pages) + " SET src_id=-1 WHERE id=?", base);
    for (const std::int32_t id : released) q.BindInt(0, id).ExecSQL();
    t.Commit();
}

}  // namespace kes
