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

// The rows of a regular project's page, all in one savepoint: inside a caller's transaction
// they are part of it, otherwise their own; a failed step takes back the steps before it.
// Returns how many graph rows went; anchors receives the page's own anchors (when kept).
std::int64_t RemoveRows(const TPageRemovalContext& ctx, TURIItem* page, TBase& base, std::string& anchors) {
    TProject& project = *ctx.Project;
    const std::uint8_t type = page->GetPageType();
    TSavepoint unit(base);
    std::int64_t graphRows = 0;
    if ((type == ptHTML || type == ptRedirect) && ctx.Nodes)
        graphRows = ctx.Nodes->DeletePageRows(*page, base, ctx.KeepIncomingGraphRows);
    DeletePageRow(&project, page->ID, base);
    DeleteExtractedRow(project, page->ID, base);
    DeleteOutgoingLinks(&project, page->ID, base);
    if (type == ptHTML) anchors = TakePageAnchors(project.ID, page->CompressedURL(), base);
    unit.Release();
    return graphRows;
}

// The memory part, once the rows are gone: nothing here fails on the database.
void RemoveFromMemory(const TPageRemovalContext& ctx, TURIItem* page, bool withGraph, std::int64_t graphRows,
                      const std::string& anchors) {
    TProject& project = *ctx.Project;
    const std::uint8_t type = page->GetPageType();
    if (!anchors.empty() && HasProjectData() && ProjectData().ProjectAnchors)
        ProjectData().ProjectAnchors->AddPacked(anchors, -1);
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
    if (ctx.Nodes && ctx.Nodes->NodeOfPage(page)) {
        // The node goes in any case: it would point to the freed page.
        ctx.Nodes->RemoveLinkedNode(page);
        if (withGraph) ctx.Nodes->Reindex();
    }
    // The project's graph counts its stored rows: those that went with the page are out.
    if (graphRows > 0)
        project.Metrics.NodesListCount.store(static_cast<std::int32_t>(
            std::max<std::int64_t>(0, project.Metrics.NodesListCount.load() - graphRows)));
    Decrement(project.Metrics.PagesDone);
    Decrement(project.Metrics.PagesTotalPushed);
}

}  // namespace

void DeletePage(const TPageRemovalContext& ctx, TURIItem* page, bool withGraph) {
    if (!ctx.Project || !ctx.Store || !page) return;
    TFilteredPageList& store = *ctx.Store;
    TWriteLock w(store);
    if (ctx.Project->Mode() == pmLinksSet) {
        // A links set keeps nothing in the database.
        page->AdjustStats(-1);
        if (page->GetPageType() == ptHTML) RemoveFromDuplicateStores(static_cast<TURIHTML*>(page), false);
        if (ctx.Nodes) ctx.Nodes->RemoveLinkedNode(page);
    } else {
        // A database error leaves the page whole, in the tables and in memory, and is raised.
        std::string anchors;
        const std::int64_t graphRows = RemoveRows(ctx, page, ctx.Base ? *ctx.Base : GlobalBase(), anchors);
        page->AdjustStats(-1);
        RemoveFromMemory(ctx, page, withGraph, graphRows, anchors);
    }
    store.Delete(page);
    ctx.Project->Metrics.PagesCount = store.Count();
}

int RemoveRescanPages(const TPageRemovalContext& ctx, const std::vector<TURIItem*>& pages) {
    int removed = 0;
    if (pages.empty() || !ctx.Store) return 0;
    TWriteLock w(*ctx.Store);
    TPageRemovalContext again = ctx;
    again.KeepIncomingGraphRows = true;
    // One pass over the self links for all the pages, not one per page.
    if (HasProjectData() && ProjectData().ProjectSelfLinks) {
        ProjectData().ProjectSelfLinks->RemoveFromList({pages.begin(), pages.end()});
        again.SelfLinksListed = false;
    }
    std::unordered_set<TURIItem*> seen;
    for (TURIItem* p : pages) {
        if (!p || !seen.insert(p).second) continue;
        DeletePage(again, p, true);
        ++removed;
    }
    return removed;
}

}  // namespace kes
