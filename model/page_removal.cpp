#include "model/page_removal.h"

#include <algorithm>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/anchors.h"
#include "model/duplicate_marks.h"
#include "model/extracted_table.h"
#include "model/hashed_storage.h"
#include "model/link_graph.h"
#include "model/link_recount.h"
#include "model/links_table.h"
#include "model/page_anchors.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/pages_table.h"
#include "model/project_counts.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/uri_item.h"

namespace kes {

namespace {

// The HTML pages of the list out of the duplicate storages (a links set files the internal ones
// it kept, a site only its internal pages with code 200): each page leaves the slots it keeps, so
// the cost follows the pages, not the storages.
void RemoveFromDuplicateStores(std::span<TURIItem* const> pages, bool site) {
    std::vector<TURIHTML*> html;
    std::unordered_set<const TURIItem*> set;
    for (TURIItem* p : pages)
        if (p->GetPageType() == ptHTML && (!site || p->IsInternal200()) && set.insert(p).second)
            html.push_back(static_cast<TURIHTML*>(p));
    if (html.empty() || !HasProjectData()) return;
    TPageModel& m = ProjectData();
    const auto remove = [&](THashedStorage* st, auto slotsOf) {
        if (!st) return;
        std::unordered_set<TGenericHashSlot*> slots;
        for (TURIHTML* h : html) slotsOf(h, slots);
        if (!slots.empty()) st->RemovePages(set, slots);
    };
    using TSlots = std::unordered_set<TGenericHashSlot*>;
    const auto one = [](TGenericHashSlot* s, TSlots& out) {
        if (s) out.insert(s);
    };
    const auto heads = [](THashedHContainer& c, TSlots& out) {
        for (int i = 0; i < c.Count(); ++i)
            if (c.Slot(i)) out.insert(c.Slot(i));
    };
    remove(m.TitleStorage.get(), [&](TURIHTML* h, TSlots& s) { one(h->MetaTitleSlot(), s); });
    remove(m.TitleStorageRC.get(), [&](TURIHTML* h, TSlots& s) { one(h->MetaTitleSlotRC(), s); });
    remove(m.DescriptionStorage.get(), [&](TURIHTML* h, TSlots& s) { one(h->MetaDescrSlot(), s); });
    remove(m.DescriptionStorageRC.get(), [&](TURIHTML* h, TSlots& s) { one(h->MetaDescrSlotRC(), s); });
    remove(m.H1Storage.get(), [&](TURIHTML* h, TSlots& s) {
        if (h->MetaH1().Storage() == m.H1Storage.get()) heads(h->MetaH1(), s);
    });
    remove(m.H1StorageRC.get(), [&](TURIHTML* h, TSlots& s) {
        if (h->MetaH1RC().Storage() == m.H1StorageRC.get()) heads(h->MetaH1RC(), s);
    });
    if (!site) return;
    remove(m.ContentHashStorage.get(), [&](TURIHTML* h, TSlots& s) { one(h->HTMLHashSlot(), s); });
    remove(m.ContentHashStorageRC.get(), [&](TURIHTML* h, TSlots& s) { one(h->HTMLHashSlotRC(), s); });
}

void Decrement(std::atomic<std::int32_t>& counter) {
    if (counter.load() > 0) counter.fetch_sub(1);
}

// What went with the rows of a regular project's pages: each page's own anchors (when kept).
struct TRowsGone {
    std::vector<std::string> Anchors;  // by page, in order
};

// The rows of the pages, inside the caller's unit: the graph rows of all of them at once (until
// the graph table's indexes are built, a statement reads it whole), the rest page by page.
void RemoveRows(const TPageRemovalContext& ctx, std::span<TURIItem* const> pages, TBase& base,
                TRowsGone& gone) {
    TProject& project = *ctx.Project;
    std::vector<std::int32_t> linked;
    for (const TURIItem* page : pages)
        if (page->GetPageType() == ptHTML || page->GetPageType() == ptRedirect) linked.push_back(page->ID);
    if (ctx.Nodes && !ctx.GraphRowsLater) ctx.Nodes->DeletePagesRows(linked, base, ctx.KeepIncomingGraphRows);
    for (TURIItem* page : pages) {
        DeletePageRow(&project, page->ID, base);
        DeleteExtractedRow(project, page->ID, base);
        DeleteOutgoingLinks(&project, page->ID, base);
        gone.Anchors.push_back(page->GetPageType() == ptHTML
                                   ? TakePageAnchors(project.ID, page->CompressedURL(), base)
                                   : std::string());
    }
}

// The memory part of one page, once the rows are gone and the batch has left the duplicate
// storages, the self links list and the graph: nothing here fails on the database.
void RemoveFromMemory(const TPageRemovalContext& ctx, TURIItem* page, const std::string& anchors) {
    TProject& project = *ctx.Project;
    if (!anchors.empty() && HasProjectData() && ProjectData().ProjectAnchors)
        ProjectData().ProjectAnchors->AddPacked(anchors, -1);
    if (page->GetPageType() == ptHTML && page->IsInternal200() && HasProjectData() &&
        ProjectData().ProjectSelfLinks)
        ProjectData().ProjectSelfLinks->RemovePageRows(static_cast<TURIHTML*>(page));
    Decrement(project.Metrics.PagesDone);
    CountFoundURLs(project, project.Metrics.PagesTotalPushed.load(), -1);
}

}  // namespace

std::size_t DeletePages(const TPageRemovalContext& ctx, std::span<TURIItem* const> pages) {
    if (!ctx.Project || !ctx.Store || pages.empty()) return 0;
    TFilteredPageList& store = *ctx.Store;
    const std::size_t n = pages.size();
    if (ctx.Project->Mode() == pmLinksSet) {
        // A links set keeps nothing in the database.
        TWriteLock w(store);
        for (TURIItem* page : pages) page->AdjustStats(-1);
        RemoveFromDuplicateStores(pages, false);
        if (ctx.Nodes) ctx.Nodes->RemoveLinkedNodes(pages);
        store.DeleteAll(pages);
        CountHeldPages(*ctx.Project, store);
        return n;
    }
    // The rows of every page in one unit: a database error takes back those of all of them,
    // and every page stays whole in the store.
    TRowsGone gone;
    std::vector<TDupMarks> marks;
    TBase& base = ctx.Base ? *ctx.Base : GlobalBase();
    // The database's lock before the store's (the self links' rows go with the records below).
    TBaseLock db(base);
    {
        TSavepoint unit(base);
        RemoveRows(ctx, pages, base, gone);
        // A page left the last of its content group is no duplicate any more: its row says so
        // with the rows that go, its record once they have left the storages.
        marks = MarksLeftByRemoval(pages);
        if (!ctx.Project->InMemory()) WriteDupMarks(marks, ctx.Project->DBPagesTableName(), base);
        unit.Release();
    }
    TWriteLock w(store);
    for (TURIItem* page : pages) page->AdjustStats(-1);
    RemoveFromDuplicateStores(pages, true);
    ApplyDupMarks(marks);
    if (HasProjectData() && ProjectData().ProjectSelfLinks) {
        ProjectData().ProjectSelfLinks->RemoveFromList({pages.begin(), pages.end()});
        // The count the project keeps is the list's (a rescan's list is counted as it ends).
        ctx.Project->Metrics.SelfLinksCount = ProjectData().ProjectSelfLinks->Count();
    }
    bool linked = false;
    for (std::size_t i = 0; i < n; ++i) {
        RemoveFromMemory(ctx, pages[i], gone.Anchors[i]);
        linked = linked || pages[i]->GetPageType() == ptHTML || pages[i]->GetPageType() == ptRedirect;
    }
    // The nodes go in any case: they would point to the freed pages. The list closes up in one
    // pass, numbered as it goes.
    if (ctx.Nodes) ctx.Nodes->RemoveLinkedNodes(pages);
    store.DeleteAll(pages);
    if (linked) ctx.Project->SetPageCount(store.Items().HTMLInternal200Count());
    CountHeldPages(*ctx.Project, store);
    return n;
}

void DeleteGraphRowsOfGonePages(const std::string& table, const std::vector<std::int32_t>& ids, TBase& base,
                                const std::atomic<bool>& stop) {
    if (table.empty() || ids.empty()) return;
    {
        TBaseLock lk(base);
        if (!TableExists(table, base)) return;
    }
    constexpr std::size_t kPerStatement = 400;
    constexpr int kRowsPerStatement = 4096;
    for (std::size_t from = 0; from < ids.size() && !stop.load(); from += kPerStatement) {
        const std::size_t n = std::min(kPerStatement, ids.size() - from);
        std::string list;
        for (std::size_t i = 0; i < n; ++i) list += (i ? "," : "") + std::to_string(ids[from + i]);
        for (const char* column : {"page_id", "inout_id"}) {
            const std::string sql = "DELETE FROM " + QuoteIdent(table) +
                                    " WHERE rowid IN (SELECT rowid FROM " + QuoteIdent(table) + " WHERE " +
                                    column + " IN (" + list + ") LIMIT " + std::to_string(kRowsPerStatement) +
                                    ")";
            for (std::int64_t gone = kRowsPerStatement; gone >= kRowsPerStatement && !stop.load();) {
                TBaseLock lk(base);
                TFastQuery q(sql, base);
                gone = q.ExecSQL();
            }
        }
    }
}

std::unordered_set<std::int32_t> SourcesNotHeld(TFilteredPageList& store,
                                                const std::unordered_set<std::int32_t>& kept) {
    std::unordered_set<std::int32_t> out;
    TReadLock r(store);
    store.Items().ForEach([&](TURIItem* p) {
        const std::int32_t id = p->SourceID();
        if (id > 0 && !kept.contains(id) && !out.contains(id) && !store.ItemByID(id)) out.insert(id);
    });
    return out;
}

std::vector<std::int32_t> ReleaseRemovedSources(TFilteredPageList& store,
                                                const std::unordered_set<std::int32_t>& removed) {
    std::vector<std::int32_t> released;
    if (removed.empty()) return released;
    TWriteLock w(store);
    store.Items().ForEach([&](TURIItem* p) {
        if (p->SourceID() > 0 && removed.contains(p->SourceID())) {
            p->SetSourceID(-1);
            released.push_back(p->ID);
        }
    });
    return released;
}

std::vector<std::int32_t> PagesSourcedBy(const TFilteredPageList& store,
                                         const std::unordered_set<std::int32_t>& removed) {
    std::vector<std::int32_t> pages;
    if (removed.empty()) return pages;
    store.Items().ForEach([&](const TURIItem* p) {
        if (p->SourceID() > 0 && removed.contains(p->SourceID())) pages.push_back(p->ID);
    });
    return pages;
}

void ReleaseSources(TFilteredPageList& store, const std::vector<std::int32_t>& pages) {
    if (pages.empty()) return;
    TWriteLock w(store);
    for (const std::int32_t id : pages)
        if (TURIItem* p = store.Items().ItemByID(id)) p->SetSourceID(-1);
}

void WriteReleasedSources(const TProject& project, const std::unordered_set<std::int32_t>& removed,
                          const std::vector<std::int32_t>& released, TBase& base) {
    if (removed.empty() || project.InMemory() || project.Mode() != pmRegular) return;
    // The noindex lines a rescan or an addition starts from name only pages the project holds.
    DropNoIndexSources(
        project.ID, [&](std::int32_t id) { return removed.contains(id); }, base);
    if (released.empty()) return;
    const std::string pages = project.DBPagesTableName();
    TBaseLock lk(base);
    if (pages.empty() || !TableExists(pages, base)) return;
    TTransaction t(base);
    TFastQuery q("UPDATE " + QuoteIdent(pages) + " SET src_id=-1 WHERE id=?", base);
    for (const std::int32_t id : released) q.BindInt(0, id).ExecSQL();
    t.Commit();
}

}  // namespace kes
