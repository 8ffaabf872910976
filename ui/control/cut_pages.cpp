#include "ui/control/cut_pages.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "crawler/pages_found_anew.h"
#include "foundation/base.h"
#include "foundation/include_exclude.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/number_format.h"
#include "foundation/projects_table.h"
#include "foundation/url_functions.h"
#include "model/duplicate_marks.h"
#include "model/hashed_url.h"
#include "model/image_element_rows.h"
#include "model/link_graph.h"
#include "model/link_recount.h"
#include "model/link_targets.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_store.h"
#include "model/project_counts.h"
#include "model/uri_item.h"
#include "ui/control/controller_texts.h"
#include "ui/control/link_graph_rebuild.h"

namespace kes {

namespace {

// Whether the store holds an HTML page of that ID (the source a stored link row names).
bool HoldsHTMLPage(TFilteredPageList& store, std::int32_t id) {
    TReadLock r(store);
    const TURIItem* page = store.ItemByID(id);
    return page && page->GetPageType() == ptHTML;
}

// Counts in the log lines grouped as every other count the user reads ("32,491").
std::string CountText(std::size_t n) {
    return FormatCount(static_cast<std::int64_t>(n));
}

// A cut-off line in the form its language gives the count of pages the work was given ("21
// страницы", "1 page"), then the project and what the cut left of them.
std::string CutLine(std::string_view key, std::size_t chosen, const std::string& project, std::size_t left) {
    return FormatLangText(GetLangPlural(key, static_cast<std::int64_t>(chosen)),
                          {CountText(chosen), project, CountText(left)});
}

// A source given to a row, with what the source's element says of an image: an image row is
// what the page it was found on says of it, so its alt and title always come with its source.
struct TGivenSource {
    std::int32_t Row = 0, Source = 0;
    bool Image = false;  // the image's alt, title and bits below are written too
    std::string Alt, Title;
    bool InImgSrc = false, InHEADOnly = false;
};

// The link a page's row in the links table makes to a row: its type and what its element said.
struct TStoredLink {
    std::uint8_t Type = ltLink;
    std::string Alt, Title;
};

// The image takes what the link of its source says of it. The in-img-src and head-only bits,
// which the links table does not keep, come from the source's element when the work that wrote
// the source saw it (element); else, when the image had none from a source, as a crawl reading
// an image element's src in the body sets them; else they stay. The record's statistics follow.
// Nothing for a row that is not an image. The caller holds the store's write lock.
void TakeElement(TURIItem& row, const TStoredLink& link, bool hadSource, TGivenSource& given,
                 const std::optional<TImageElement>& element = std::nullopt) {
    auto* img = dynamic_cast<TURIImage*>(&row);
    if (!img || row.GetPageType() != ptImage) return;
    row.AdjustStats(-1);
    img->ImgAlt = link.Alt;
    img->ImgTitle = link.Title;
    if (element) {
        img->InImgSrc = element->InImgSrc;
        img->InHEADOnly = element->InHEADOnly;
    } else if (!hadSource) {
        img->InImgSrc = link.Type == ltImage;
        img->InHEADOnly = false;
    }
    row.AdjustStats(1);
    given.Image = true;
    given.Alt = link.Alt;
    given.Title = link.Title;
    given.InImgSrc = img->InImgSrc;
    given.InHEADOnly = img->InHEADOnly;
}

std::optional<TImageElement> ElementOf(const TImageElements* elements, std::int32_t source,
                                       std::string_view url) {
    return elements ? elements->Find(source, url) : std::nullopt;
}

// Writes the sources given in memory to the pages table, an image's alt, title and bits with
// its source, in one transaction; the caller holds the database lock.
void StoreSources(const std::string& pagesTable, const std::vector<TGivenSource>& given, TBase& base) {
    if (given.empty()) return;
    TTransaction t(base);
    TFastQuery u("UPDATE " + QuoteIdent(pagesTable) + " SET src_id=? WHERE id=?", base);
    TFastQuery image(
        "UPDATE " + QuoteIdent(pagesTable) + " SET src_id=?, img_alt=?, img_title=?, ext_state=? WHERE id=?",
        base);
    for (const TGivenSource& g : given) {
        if (!g.Image) {
            u.BindInt(0, g.Source).BindInt(1, g.Row).ExecSQL();
            continue;
        }
        // An empty text is stored as a crawl stores it: NULL.
        auto text = [](const std::string& v) { return v.empty() ? std::string_view() : std::string_view(v); };
        image.BindInt(0, g.Source)
            .BindText(1, text(g.Alt))
            .BindText(2, text(g.Title))
            .BindInt(3, (g.InHEADOnly ? 1 : 0) | (g.InImgSrc ? 2 : 0))
            .BindInt(4, g.Row)
            .ExecSQL();
    }
    t.Commit();
}

// The first stored HTML page (by ID) other than the row whose links table rows name the row's
// compressed URL, with its link; false when none does. The caller holds the database lock.
bool EarliestPageLinking(TProject& project, TFilteredPageList& store, TBase& base, const std::string& links,
                         std::int32_t rowID, const std::string& url, std::int32_t& from, TStoredLink& link) {
    TFastQuery q("SELECT url_from_id, url_to, type, alt, title FROM " + QuoteIdent(links) +
                     " WHERE (url_to=? OR (url_to>=? AND url_to<?)) AND url_from_id<>?" +
                     LinkTargetRowsClause(project.ID, {url}) + " ORDER BY url_from_id, id",
                 base);
    q.BindText(0, url).BindText(1, url + "#").BindText(2, url + "$").BindInt(3, rowID);
    for (q.Open(); !q.Eof(); q.Next()) {
        if (CutAnchor(q.AsText(1)) != url) continue;
        const auto id = static_cast<std::int32_t>(q.AsInt(0));
        if (!HoldsHTMLPage(store, id)) continue;
        from = id;
        link = {static_cast<std::uint8_t>(q.AsInt(2)), q.AsText(3), q.AsText(4)};
        return true;
    }
    return false;
}

}  // namespace

std::int64_t DropRowsOfMissingPages(const TProject& project, TBase& base) {
    const std::string pages = project.DBPagesTableName();
    if (project.InMemory() || pages.empty()) return 0;
    TBaseLock lk(base);
    if (!TableExists(pages, base)) return 0;
    const std::string held = "(SELECT id FROM " + QuoteIdent(pages) + ")";
    std::int64_t dropped = 0;
    TTransaction t(base);
    const std::string nodes = NodesTableName(&project);
    if (TableExists(nodes, base)) {
        TFastQuery q("DELETE FROM " + QuoteIdent(nodes) + " WHERE page_id NOT IN " + held +
                         " OR inout_id NOT IN " + held,
                     base);
        dropped = q.ExecSQL();
    }
    const std::string links = LinksTableName(&project);
    if (TableExists(links, base))
        base.ExecSQLChecked("DELETE FROM " + QuoteIdent(links) + " WHERE url_from_id NOT IN " + held);
    t.Commit();
    return dropped;
}

std::unordered_set<std::int32_t> WrittenPages(TFilteredPageList& store,
                                              const std::vector<std::string>& chosen, std::int32_t firstNewID,
                                              const std::unordered_set<std::int32_t>* alsoNew) {
    std::unordered_set<std::int32_t> written;
    TReadLock r(store);
    for (const std::string& u : chosen)
        if (const TURIItem* p = store.FindInItems(THashedURL::CompressURL(u), true)) written.insert(p->ID);
    if (firstNewID > 0 || alsoNew)
        store.Items().ForEach([&](TURIItem* p) {
            if ((firstNewID > 0 && p->ID >= firstNewID) || (alsoNew && alsoNew->contains(p->ID)))
                written.insert(p->ID);
        });
    return written;
}

void GiveSourcesFromPages(TProject& project, TFilteredPageList& store, TBase& base,
                          const std::unordered_set<std::int32_t>& written, const TImageElements* elements) {
    const std::string links = LinksTableName(&project);
    const std::string pages = project.DBPagesTableName();
    if (written.empty() || project.InMemory() || pages.empty()) return;
    std::vector<std::int32_t> sources(written.begin(), written.end());
    std::sort(sources.begin(), sources.end());
    std::vector<TGivenSource> given;
    TBaseLock lk(base);
    if (!TableExists(links, base) || !TableExists(pages, base)) return;
    auto give = [&](TURIItem& row, std::int32_t from, const TStoredLink& link) {
        TGivenSource g{.Row = row.ID, .Source = from};
        const bool hadSource = row.SourceID() > 0;
        row.SetSourceID(from);
        TakeElement(row, link, hadSource, g, ElementOf(elements, from, row.CompressedURL()));
        given.push_back(std::move(g));
    };
    // The project's start page is found on none: a crawl starts there.
    const std::string start(TLink(project.URL()).CompressedURL());
    auto takes = [&](const TURIItem& row) {
        return row.TakesSourcePage() && !row.SourcePage() && row.CompressedURL() != start;
    };
    TFastQuery q(
        "SELECT url_to, type, alt, title FROM " + QuoteIdent(links) + " WHERE url_from_id=? ORDER BY id",
        base);
    for (const std::int32_t id : sources) {
        if (!HoldsHTMLPage(store, id)) continue;
        q.BindInt(0, id);
        for (q.Open(); !q.Eof(); q.Next()) {
            const std::string to = CutAnchor(q.AsText(0));
            TWriteLock w(store);
            TURIItem* row = store.FindInItems(to, true);
            if (!row || row->ID == id || !takes(*row)) continue;
            give(*row, id, {static_cast<std::uint8_t>(q.AsInt(1)), q.AsText(2), q.AsText(3)});
        }
        q.CloseQuery();
    }
    // A row the work brought in by itself (Add URLs of an image, a document) that none of its
    // pages links is found, as a crawl of the site finds it, on the earliest stored page that
    // links it.
    std::vector<std::pair<std::int32_t, std::string>> alone;
    {
        TReadLock r(store);
        for (const std::int32_t id : sources)
            if (const TURIItem* row = store.ItemByID(id); row && takes(*row))
                alone.emplace_back(id, std::string(row->CompressedURL()));
    }
    for (const auto& [id, url] : alone) {
        std::int32_t from = 0;
        TStoredLink link;
        if (!EarliestPageLinking(project, store, base, links, id, url, from, link)) continue;
        TWriteLock w(store);
        TURIItem* row = store.ItemByID(id);
        if (row && !row->SourcePage()) give(*row, from, link);
    }
    StoreSources(pages, given, base);
}

void LinkWrittenPages(TProject& project, TFilteredPageList& store, TNodesList& graph, TBase& base,
                      const std::vector<std::string>& chosen, std::int32_t firstNewID,
                      const std::unordered_set<std::int32_t>* alsoNew) {
    const std::string links = LinksTableName(&project);
    const std::string nodes = NodesTableName(&project);
    {
        TBaseLock lk(base);
        if (!TableExists(links, base) || !TableExists(nodes, base)) return;
    }
    struct TRow {
        std::int32_t Source, Target;
        std::uint16_t State;
    };
    const std::unordered_set<std::int32_t> written = WrittenPages(store, chosen, firstNewID, alsoNew);
    std::vector<TRow> rows;
    LinkPagesNewToTheProject(
        store, graph, base, links, firstNewID,
        [&](std::int32_t s, std::int32_t t, std::uint16_t state) {
            rows.push_back({s, t, state});
        },
        &written, alsoNew, nodes);
    if (rows.empty()) return;
    TBaseLock lk(base);
    TTransaction t(base);
    TFastQuery q("INSERT INTO " + QuoteIdent(nodes) + " (page_id, inout_id, state) VALUES (?, ?, ?)", base);
    for (const TRow& r : rows) q.BindInt(0, r.Source).BindInt(1, r.Target).BindInt(2, r.State).ExecSQL();
    t.Commit();
}

void MoveSourcesOffPagesNoLongerLinking(TProject& project, TFilteredPageList& store, TBase& base,
                                        const std::unordered_set<std::int32_t>& written,
                                        const TImageElements* elements) {
    const std::string links = LinksTableName(&project);
    const std::string pages = project.DBPagesTableName();
    if (written.empty() || project.InMemory() || pages.empty()) return;
    struct TRow {
        std::int32_t ID, Source;
        std::string URL;
    };
    std::vector<TRow> rows;
    {
        TReadLock r(store);
        store.Items().ForEach([&](TURIItem* p) {
            if (p->TakesSourcePage() && p->SourceID() > 0 && written.contains(p->SourceID()))
                rows.push_back({p->ID, p->SourceID(), std::string(p->CompressedURL())});
        });
    }
    if (rows.empty()) return;
    std::vector<TGivenSource> given;
    TBaseLock lk(base);
    if (!TableExists(links, base) || !TableExists(pages, base)) return;
    {
        // The links of each source, by target: the first row names the element.
        std::unordered_map<std::int32_t, std::unordered_map<std::string, TStoredLink>> named;
        TFastQuery q(
            "SELECT url_to, type, alt, title FROM " + QuoteIdent(links) + " WHERE url_from_id=? ORDER BY id",
            base);
        std::erase_if(rows, [&](const TRow& row) {
            auto [it, first] = named.try_emplace(row.Source);
            if (first) {
                q.BindInt(0, row.Source);
                for (q.Open(); !q.Eof(); q.Next())
                    it->second.try_emplace(
                        CutAnchor(q.AsText(0)),
                        TStoredLink{static_cast<std::uint8_t>(q.AsInt(1)), q.AsText(2), q.AsText(3)});
                q.CloseQuery();
            }
            const auto link = it->second.find(row.URL);
            if (link == it->second.end()) return false;
            // Still found there: an image takes what the page, written anew, says of it now.
            const std::optional<TImageElement> element = ElementOf(elements, row.Source, row.URL);
            TWriteLock w(store);
            TURIItem* item = store.ItemByID(row.ID);
            auto* img = dynamic_cast<TURIImage*>(item);
            if (img && item->GetPageType() == ptImage && item->SourceID() == row.Source &&
                (img->ImgAlt.view() != link->second.Alt || img->ImgTitle.view() != link->second.Title ||
                 (element &&
                  (img->InImgSrc != element->InImgSrc || img->InHEADOnly != element->InHEADOnly)))) {
                TGivenSource g{.Row = row.ID, .Source = row.Source};
                TakeElement(*item, link->second, true, g, element);
                given.push_back(std::move(g));
            }
            return true;
        });
    }
    for (const TRow& row : rows) {
        // As a crawl of the site finds it: on the earliest stored page that links it, with what
        // that page's element says of it.
        std::int32_t from = 0;
        TStoredLink link;
        if (!EarliestPageLinking(project, store, base, links, row.ID, row.URL, from, link)) continue;
        TWriteLock w(store);
        TURIItem* item = store.ItemByID(row.ID);
        if (!item || item->SourceID() != row.Source) continue;
        TGivenSource g{.Row = row.ID, .Source = from};
        item->SetSourceID(from);
        TakeElement(*item, link, true, g, ElementOf(elements, from, row.URL));
        given.push_back(std::move(g));
    }
    // A row no stored page links any more keeps the page it was found on.
    StoreSources(pages, given, base);
}

void FinishWrittenPages(TProject& project, TFilteredPageList& store, TNodesList& graph, TBase& base,
                        const std::vector<std::string>& chosen, std::int32_t firstNewID,
                        const std::unordered_set<std::int32_t>& kept, const TImageElements* elements) {
    // Its pages may be pages brought back under their IDs (those it was given, and lost pages it
    // found again), with no rows into them.
    LinkWrittenPages(project, store, graph, base, chosen, firstNewID, &kept);
    const std::unordered_set<std::int32_t> written = WrittenPages(store, chosen, firstNewID, &kept);
    MoveSourcesOffPagesNoLongerLinking(project, store, base, written, elements);
    GiveSourcesFromPages(project, store, base, written, elements);
}

void FinishCutWork(TProject& project, TFilteredPageList& store, TNodesList& graph, TBase& base,
                   const TLinkRecountRules& rules) {
    if ((project.Cut.Kind != ckRescan && project.Cut.Kind != ckAppend) || project.InMemory()) return;
    const std::string links = LinksTableName(&project);
    const std::string pages = project.DBPagesTableName();
    {
        TBaseLock lk(base);
        if (!TableExists(links, base) || !TableExists(pages, base)) return;
    }
    // The graph rows of the pages it wrote go out apart from their page rows: the cut may have
    // come between the two.
    TImageElements elements;
    LoadImageElementRows(project.ID, elements, base);
    FinishWrittenPages(project, store, graph, base, project.Cut.URLs, project.Cut.Start.FirstNewID,
                       project.Cut.KeptIDs(), &elements);
    TLinkRecount recount(rules);
    AddStoredLinks(recount, store, base, links);
    TNoIndexPages noIndex;
    LoadProjectNoIndexPages(project.ID, noIndex, base);
    TakeNoIndexSources(project.ID, noIndex, base);
    // The noindex pages name as sources the pages that link to them now, as the end of the
    // uncut work left them: not the IDs of pages gone, and the pages it wrote among them.
    if (!noIndex.Empty()) {
        {
            TReadLock r(store);
            noIndex.Retain([](std::string_view) { return true; },
                           [&](std::int32_t id) { return store.ItemByID(id) != nullptr; });
        }
        recount.AddSourcesTo(noIndex);
        SaveProjectNoIndexPages(project.ID, noIndex, base);
    }
    ApplyLinkRecount(recount, store, &noIndex, &base, pages);
    SettleGraphDepths(store, graph);
    // The pages read back have filed their digests: those a twin the work wrote joins are marked.
    WriteContentDupMarksOfStore(store, pages, base);
}

std::vector<std::string> URLsNotHeld(TFilteredPageList& store, const std::vector<std::string>& urls) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    TReadLock r(store);
    for (const std::string& u : urls) {
        if (u.empty() || !seen.insert(u).second) continue;
        if (!store.FindInItems(THashedURL::CompressURL(u), true)) out.push_back(u);
    }
    return out;
}

std::vector<std::string> StartLineURLs(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& l : lines) {
        const std::string t = Trim(l);
        if (t.empty()) continue;
        // As the crawl's pool takes a start line.
        std::string url = RebuildURL(t);
        if (IsRootURL(url)) url = RemoveTrailingSlash(url);
        if (seen.insert(url).second) out.push_back(std::move(url));
    }
    return out;
}

void CountFromCutStart(TProject& project, TFilteredPageList& store) {
    const TCutWork::TStart& start = project.Cut.Start;
    if (start.Rows < 0) return;
    std::int64_t rows = 0;
    {
        TReadLock r(store);
        rows = store.Count();
    }
    const std::int64_t change = rows - start.Rows + project.Metrics.NoIndexNotListed.load() - start.NoIndex;
    auto& m = project.Metrics;
    CountFoundURLs(project, start.Found, change);
    m.PagesDone = static_cast<std::int32_t>(std::max<std::int64_t>(0, start.Analyzed + change));
    m.PrevPagesDone = m.PagesDone.load();
}

std::map<std::string, TCutRow> ImagesLeftByCutWork(const TProject& project, TFilteredPageList& store,
                                                   TBase& base) {
    std::map<std::string, TCutRow> out;
    const TCutWork& cut = project.Cut;
    if ((cut.Kind != ckRescan && cut.Kind != ckAppend) || project.InMemory()) return out;
    const std::string links = LinksTableName(&project);
    std::vector<std::int32_t> sources;
    {
        const std::unordered_set<std::int32_t> kept = cut.KeptIDs();
        const std::unordered_set<std::int32_t> written =
            WrittenPages(store, cut.URLs, cut.Start.FirstNewID, &kept);
        sources.assign(written.begin(), written.end());
    }
    if (sources.empty() || links.empty()) return out;
    std::sort(sources.begin(), sources.end());
    TImageElements elements;
    LoadImageElementRows(project.ID, elements, base);
    TBaseLock lk(base);
    if (!TableExists(links, base)) return out;
    TFastQuery q("SELECT url_to, alt, title FROM " + QuoteIdent(links) +
                     " WHERE url_from_id=? AND type=" + std::to_string(ltImage) + " ORDER BY id",
                 base);
    for (const std::int32_t id : sources) {
        if (!HoldsHTMLPage(store, id)) continue;
        q.BindInt(0, id);
        for (q.Open(); !q.Eof(); q.Next()) {
            const std::string to = CutAnchor(q.AsText(0));
            {
                TReadLock r(store);
                if (store.FindInItems(to, true)) continue;
            }
            // Found first on the page with the lowest ID, as a crawl of the site finds it, with
            // what its element said (an image element's src when that is not known).
            const TImageElement element =
                ElementOf(&elements, id, to).value_or(TImageElement{.InImgSrc = true});
            out.try_emplace(THashedURL::RenderURL(to),
                            TCutRow{.Source = id,
                                    .Image = TCutRow::TImage{.Alt = q.AsText(1),
                                                             .Title = q.AsText(2),
                                                             .InImgSrc = element.InImgSrc,
                                                             .InHEADOnly = element.InHEADOnly}});
        }
        q.CloseQuery();
    }
    return out;
}

std::string ResolveCutWork(TProject& project, TFilteredPageList& store,
                           const std::map<std::string, TCutRow>& left) {
    TCutWork& cut = project.Cut;
    std::string line;
    const std::size_t missing = URLsNotHeld(store, cut.URLs).size();
    const std::size_t chosen = cut.URLs.size();
    if (cut.Kind == ckRescan)
        line = CutLine("nameCutRescan", chosen, project.DisplayName(), missing);
    else if (cut.Kind == ckDelete)
        line = CutLine("nameCutDelete", chosen, project.DisplayName(), chosen - missing);
    else if (cut.Kind == ckAppend)
        line = CutLine("nameCutAppend", chosen, project.DisplayName(), missing);
    CountFromCutStart(project, store);
    EndCutRecord(project, store, true,
                 cut.Kind == ckRescan || cut.Kind == ckAppend ? left : std::map<std::string, TCutRow>{});
    cut.Start = {};
    return line;
}

std::function<void()> BeginCutRecord(TProject& project, TCutKind kind, std::vector<std::string> urls,
                                     TFilteredPageList& store, TBase& base,
                                     std::map<std::string, TCutRow> rows) {
    std::int64_t held = 0;
    std::int32_t firstNew = 0;
    {
        TReadLock r(store);
        held = store.Count();
        firstNew = store.Items().LastPageID() + 1;
    }
    BeginProjectCut(project, kind, std::move(urls), held, firstNew, std::move(rows));
    return [cut = project.Cut, id = project.ID, base = &base] { WriteProjectCut(id, cut, *base); };
}

void EndCutRecord(TProject& project, TFilteredPageList& store, bool cutOff,
                  const std::map<std::string, TCutRow>& alsoLeft) {
    TReadLock r(store);
    project.Cut.End(
        cutOff,
        [&](const std::string& u) { return store.FindInItems(THashedURL::CompressURL(u), true) != nullptr; },
        alsoLeft);
}

void LeaveQueuedLinks(TProject& project, std::vector<TQueueManager::TLeftLink> links) {
    for (TQueueManager::TLeftLink& l : links) {
        TCutRow row;
        if (l.SrcPageID > 0) row.Source = l.SrcPageID;
        if (l.InImgSrc || l.FromHEAD || !l.Alt.empty() || !l.Title.empty())
            row.Image = TCutRow::TImage{.Alt = std::move(l.Alt),
                                        .Title = std::move(l.Title),
                                        .InImgSrc = l.InImgSrc,
                                        .InHEADOnly = l.FromHEAD};
        project.Cut.Leave(l.URL, row);
    }
}

std::string CutPagesOfferLine(const TProject& project) {
    if (project.Cut.Offered.empty()) return {};
    const std::size_t n = project.Cut.Offered.size();
    return FormatLangText(GetLangPlural("nameCutPagesOffered", static_cast<std::int64_t>(n)),
                          {CountText(n), project.DisplayName()});
}

}  // namespace kes
