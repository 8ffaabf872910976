#include "model/page_removal.h"

#include <exception>
#include <optional>
#include <unordered_set>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/extracted_table.h"
#include "model/link_graph.h"
#include "model/links_table.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/pages_table.h"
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

// The database and graph part of a regular project's page.
void RemoveFromProject(const TPageRemovalContext& ctx, TURIItem* page, bool withGraph) {
    TProject& project = *ctx.Project;
    TBase& base = ctx.Base ? *ctx.Base : GlobalBase();
    const std::uint8_t type = page->GetPageType();
    if (type == ptHTML && page->IsInternal200()) {
        auto* h = static_cast<TURIHTML*>(page);
        RemoveFromDuplicateStores(h, true);
        if (HasPageModel() && PageModel().ProjectSelfLinks) PageModel().ProjectSelfLinks->RemovePage(h);
    }
    if (type == ptHTML || type == ptRedirect) {
        project.SetPageCount(ctx.Store->Items().HTMLInternal200Count() -
                             (type == ptHTML && page->IsInternal200() ? 1 : 0));
        if (ctx.Nodes) ctx.Nodes->DBRemovePage(page);
    }
    DeletePageRow(&project, page->ID, base);
    DeleteExtractedRow(project, page->ID, base);
    DeleteOutgoingLinks(&project, page->ID, base);
    if (ctx.Nodes && ctx.Nodes->NodeOfPage(page)) {
        // The node goes in any case: it would point to the freed page.
        ctx.Nodes->RemoveLinkedNode(page);
        if (withGraph) {
            Decrement(project.Metrics.NodesListCount);
            ctx.Nodes->Reindex();
        }
    }
    Decrement(project.Metrics.PagesDone);
    Decrement(project.Metrics.PagesTotalPushed);
}

}  // namespace

void DeletePage(const TPageRemovalContext& ctx, TURIItem* page, bool withGraph) {
    if (!ctx.Project || !ctx.Store || !page) return;
    TFilteredPageList& store = *ctx.Store;
    TWriteLock w(store);
    page->AdjustStats(-1);
    if (ctx.Project->Mode() == pmLinksSet) {
        // A links set keeps nothing in the database.
        if (page->GetPageType() == ptHTML) RemoveFromDuplicateStores(static_cast<TURIHTML*>(page), false);
        if (ctx.Nodes) ctx.Nodes->RemoveLinkedNode(page);
    } else {
        TBase& base = ctx.Base ? *ctx.Base : GlobalBase();
        std::exception_ptr failure;
        {
            TBaseLock lock(base);
            // Inside a caller's transaction the removal is part of it; otherwise it is its own.
            std::optional<TTransaction> own;
            if (!base.InTransaction()) own.emplace(base);
            try {
                RemoveFromProject(ctx, page, withGraph);
            } catch (...) {
                failure = std::current_exception();
            }
            // What was removed stays removed, also when a later step failed.
            if (own) own->Commit();
        }
        if (failure) {
            page->AdjustStats(1);
            std::rethrow_exception(failure);
        }
    }
    store.Delete(page);
    ctx.Project->Metrics.PagesCount = store.Count();
}

std::vector<TURIItem*>& RescanPages() {
    static std::vector<TURIItem*> pages;
    return pages;
}

int RemoveRescanPages(const TPageRemovalContext& ctx) {
    auto& list = RescanPages();
    int removed = 0;
    if (!list.empty() && ctx.Store) {
        try {
            TWriteLock w(*ctx.Store);
            std::unordered_set<TURIItem*> seen;
            for (TURIItem* p : list) {
                if (!seen.insert(p).second) continue;
                DeletePage(ctx, p, true);
                ++removed;
            }
        } catch (...) {
            list.clear();
            throw;
        }
    }
    list.clear();
    return removed;
}

}  // namespace kes
