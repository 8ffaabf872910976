#include "reports/custom_report.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "foundation/base.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "model/anchors.h"
#include "model/field_ids.h"
#include "model/filter_rules.h"
#include "model/link_rows.h"
#include "model/links_table.h"
#include "model/page_field.h"
#include "model/page_lists.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/text_lower.h"
#include "model/uri_item.h"

namespace kes {

namespace {

std::string_view CutAtHash(std::string_view s) {
    std::size_t p = s.find('#');
    return p == std::string_view::npos ? s : s.substr(0, p);
}

// Whether the page-pair rows of the mode exist.
bool IsLinkMode(TCustomReportMode m) {
    return (m >= cstAllImages && m <= cstAllOutcomingLinks) ||
           (m >= cstNoResponce && m <= cstServerErrResponce);
}

// Where a build reads the links: a connection of their own, so a write on the main one (the
// window's record of a Delete URL) never waits for the pass. Without one the pass holds the main
// connection, whose writers would otherwise change the table under its statement.
TBase& LinksBase(TBase& main, std::optional<TBaseLock>& hold) {
    TBase& reader = main.Reader();
    if (&reader == &main) hold.emplace(reader);
    return reader;
}

}  // namespace

// ---- free helpers ----

std::vector<std::int32_t> GetCustomReportFieldIDs(TCustomReportMode m) {
    switch (m) {
        case cstAllImages:
        case cstAllExternalLinks:
        case cstAllIncomingLinks:
        case cstAllOutcomingLinks:
            return {0x20001, fidURL, fidCode, fidDestination};
        case cstTopExternalDomains:
            return {0x20001, fidDomain, fidLinksToDomain};
        case cstNoResponce:
        case cstSuccessResponce:
        case cstRedirResponce:
        case cstClientErrResponce:
        case cstServerErrResponce:
            return {0x20001, fidSource, fidDestination, fidCode};
        case cstLotsOfOutLinks:
            return {0x20001, fidURL, 0x20020, 0x110009};
        case cstLackOfInLinks:
            return {0x20001, fidURL, 0x20038, 0x110009};
        case cstTopAnchors:
            return {0x20001, fidAnchor, fidRep};
        case cstSelfLinks:
            return {0x20001, fidURL, fidLinkTo, fidNoFollow, fidAnchor};
        default:
            return {};
    }
}

std::string CustomReportFileName(TCustomReportMode m) {
    static const char* const kNames[] = {"",
                                         "all_images",
                                         "all_external_links",
                                         "all_inlinks",
                                         "all_outlinks",
                                         "top_external_domains",
                                         "no_responce_(0xx)_inlinks",
                                         "success_(200)_inlinks",
                                         "redirection_(3xx)_inlinks",
                                         "client_error_(4xx)_inlinks",
                                         "server_error_(5xx)_inlinks",
                                         "lots_of_out_links",
                                         "lack_of_incoming_links",
                                         "top_anchors",
                                         "self_links"};
    return m <= cstSelfLinks ? kNames[m] : "";
}

void TBoundWhere::Bind(TFastQuery& q, int first) const {
    for (std::size_t i = 0; i < Params.size(); ++i) q.BindText(first + static_cast<int>(i), Params[i]);
}

std::string ExternalTargetDomain(std::string_view target) {
    target = CutAtHash(target);
    if (target.empty()) return {};
    if (!THashedURL::IsCompressedURL(target)) return RemoveWWW(ExtractHost(target));
    if (static_cast<unsigned char>(target[0]) & kUrlFlagMainDomain) return {};
    std::string_view rest = target.substr(1);
    return std::string(rest.substr(0, rest.find_first_of("/:?")));
}

// ---- TCustomReport ----

TCustomReport::TCustomReport() : filterRules_(std::make_unique<TFilterRules>()) {}
TCustomReport::~TCustomReport() = default;

TFilteredPageList& TCustomReport::Store() const {
    // The page store is the one source every build reads.
    if (!PageStore) throw std::logic_error("the custom report has no page store");
    return *PageStore;
}
void TCustomReport::ReadFrom(TProjectData* data) {
    PageStore = data ? &data->PageStore : nullptr;
    MemoryLinks = data ? data->InMemoryLinkList.get() : nullptr;
    LinksAnchors = data ? data->ProjectAnchors.get() : nullptr;
    SelfLinks = data ? data->ProjectSelfLinks.get() : nullptr;
}

TBase& TCustomReport::Db() const {
    return Base ? *Base : GlobalBase();
}

void TCustomReport::Clear() {
    projectID_ = -1;
    inMemory_ = false;
    links_.clear();
    links_.shrink_to_fit();
    ted_.clear();
    view_.clear();
    view_.shrink_to_fit();
    progress_.store(0);
    cancelled_.store(false);
}

void TCustomReport::SetProject(const TProject* p) {
    projectID_ = p ? p->ID : -1;
    inMemory_ = p && p->InMemory();
}

void TCustomReport::SetFilterRules(const TFilterRules& r) {
    filterRules_->Assign(r);
    filterRules_->SetQuickFilter(r.QuickFilter());
    filterRules_->SetFilterMode(r.FilterMode());
    filterRules_->SetFilterSimpleRule(r.FilterSimpleRule());
}

void TCustomReport::SetProgress(std::int64_t done, std::int64_t total) {
    if (total <= 0) return;
    progress_.store(static_cast<std::int32_t>(done * 100 / total), std::memory_order_relaxed);
}

void TCustomReport::AddPair(TURIHTML* src, TURIItem* dst) {
    links_.push_back({src, dst});
    view_.push_back(static_cast<std::int32_t>(links_.size() - 1));
}

bool TCustomReport::CreateReport(TCustomReportMode modeValue) {
    Mode = modeValue;
    try {
        switch (modeValue) {
            case cstAllImages:
            case cstAllExternalLinks:
            case cstAllIncomingLinks:
            case cstAllOutcomingLinks:
            case cstNoResponce:
            case cstSuccessResponce:
            case cstRedirResponce:
            case cstClientErrResponce:
            case cstServerErrResponce:
                BuildLinkRows(modeValue);
                break;
            case cstTopExternalDomains:
                BuildTopExternalDomains();
                break;
            case cstTopAnchors:
                BuildTopAnchors();
                break;
            default:
                break;
        }
    } catch (const EDatabaseError&) {
        // The rows found before the error stay; the report shows what could be read.
    }
    return !Cancelled();
}

// What a build reads of the page store, copied under the store's lock in one short hold: the
// pass over the links then reads no page record and holds no lock. Pages are not removed while
// a build runs (their removal stops it first), so the records named here stay.
struct TCustomReport::TPagesCopy {
    struct TPage {
        TURIItem* Page = nullptr;
        std::int32_t Key = INT32_MAX;  // store position; INT32_MAX for a page the store lists not
        std::uint16_t Code = 0;
        std::uint8_t Type = 0;
        bool Internal = false;
        bool RobotsBlocked = false;
        bool HasIncoming = false;  // incoming internal links counted
    };
    std::vector<TPage> pages;
    std::unordered_map<const TURIItem*, std::int32_t> byPage;
    std::unordered_map<std::int32_t, std::int32_t> byID;
    std::string urlText;  // the URL keys, one after another
    std::unordered_map<std::string_view, std::int32_t> byURL;
    std::int32_t httpHome = -1, httpsHome = -1;

    // The caller holds the store's read lock. A stop is seen every few thousand pages: a removal
    // that waits for the build to end (it holds the lock) waits that long at most. The copy is
    // then partial, for a build that ends.
    TPagesCopy(const TFilteredPageList& store, const std::function<bool()>& stop) {
        const THashedPageList& items = store.Items();
        const auto n = static_cast<std::size_t>(items.Count());
        pages.reserve(n);
        byPage.reserve(n);
        byID.reserve(n);
        std::size_t seen = 0;
        bool stopped = false;
        const auto stops = [&] { return stopped || ((++seen & 4095) == 0 && (stopped = stop())); };
        items.ForEach([&](TURIItem* p) {
            if (stops()) return false;
            const std::int32_t i = Add(p, static_cast<std::int32_t>(pages.size()));
            if (p) byID.try_emplace(p->ID, i);
            return true;
        });
        if (stopped) return;
        httpHome = items.HTTPHomePage ? Add(items.HTTPHomePage, INT32_MAX) : -1;
        httpsHome = items.HTTPSHomePage ? Add(items.HTTPSHomePage, INT32_MAX) : -1;
        // The keys are copied into one text first: the views into it are taken once it is whole.
        const TBasicURLDictionary& dict = items.Dictionary();
        std::size_t bytes = 0;
        dict.ForEach([&](std::string_view key, THashedURL*) { bytes += key.size(); });
        urlText.reserve(bytes);
        std::vector<std::pair<std::size_t, std::int32_t>> keys;
        keys.reserve(static_cast<std::size_t>(dict.Count()));
        dict.ForEach([&](std::string_view key, THashedURL* v) {
            if (!v || stops()) return;
            keys.emplace_back(key.size(), Add(static_cast<TURIItem*>(v), INT32_MAX));
            urlText.append(key);
        });
        if (stopped) return;
        byURL.reserve(keys.size());
        std::size_t at = 0;
        for (const auto& [size, page] : keys) {
            if (stops()) return;
            byURL.emplace(std::string_view(urlText).substr(at, size), page);
            at += size;
        }
    }
    // The page's place in pages, added (with the key given) when it is not there yet.
    std::int32_t Add(TURIItem* p, std::int32_t key) {
        auto [it, added] = byPage.try_emplace(p, static_cast<std::int32_t>(pages.size()));
        if (!added) return it->second;
        TPage c;
        c.Page = p;
        c.Key = key;
        if (p) {
            c.Code = p->Code;
            c.Type = p->GetPageType();
            c.Internal = p->IsInternal();
            c.RobotsBlocked = p->IsSetOptionFlag(optRobotsBlocked);
            c.HasIncoming = c.Type == ptHTML && static_cast<const TURIHTML*>(p)->IncomingIntLinks() > 0;
        }
        pages.push_back(c);
        return it->second;
    }
    std::int32_t OfPage(const TURIItem* p) const {
        auto it = byPage.find(p);
        return it == byPage.end() ? -1 : it->second;
    }
    std::int32_t OfID(std::int64_t id) const {
        if (id <= 0 || id > INT32_MAX) return -1;
        auto it = byID.find(static_cast<std::int32_t>(id));
        return it == byID.end() ? -1 : it->second;
    }
    // The store's look-up of a target by its exact URL: the home page by any of its forms, else
    // the page under that key.
    std::int32_t OfURL(std::string_view url) const {
        bool home = false;
        TProtocol proto = pNA;
        if (THashedURL::IsCompressedURL(url))
            home = THashedURL::IsCompressedHomeURL(url, proto);
        else
            home = THashedURL::IsInternalURL(url) &&
                   THashedURL::IsCompressedHomeURL(THashedURL::CompressURL(url), proto);
        if (home) {
            const std::int32_t h = proto == pHTTP ? httpHome : httpsHome;
            if (h >= 0) return h;
        }
        auto it = byURL.find(url);
        return it == byURL.end() ? -1 : it->second;
    }
};

// Modes 1 to 4 and 6 to 10 read the links once, in one pass (the links table, or an in-memory
// project's link list), and look each target up in the store by its exact compressed URL: no
// LIKE ('%' and '_' of percent-encoded URLs are plain characters), no prefix ("/page-2" is not
// "/page"), case kept; the part after '#' is ignored. The rows are then put in the order of
// the pages they are about, as the store lists them, links in their stored order.
struct TCustomReport::TLinkPass {
    TCustomReportMode mode;
    int low = 0, high = 0;  // response class of modes 6 to 10
    const TPagesCopy& pages;
    struct TPending {
        std::int32_t key;  // store position of the page the row is about
        std::uint32_t seq;
        TURIHTML* first;
        TURIItem* second;
    };
    std::vector<TPending> rows;
    std::uint32_t seq = 0;

    TLinkPass(TCustomReportMode m, const TPagesCopy& p) : mode(m), pages(p) {
        if (m >= cstNoResponce) {
            low = m == cstNoResponce ? 0 : (m - cstSuccessResponce + 2) * 100;
            high = low == 0 ? 0 : low + 99;
        }
    }
    // One link: its source page (its place in the copy, -1 for none), type, internal mark and
    // stored target.
    void Link(std::int32_t from, std::uint8_t type, bool internal, std::string_view target) {
        ++seq;
        if (from < 0) return;
        const TPagesCopy::TPage& s = pages.pages[static_cast<std::size_t>(from)];
        if (s.Type != ptHTML) return;
        auto* html = static_cast<TURIHTML*>(s.Page);
        const std::int32_t to = pages.OfURL(CutAtHash(target));
        if (to < 0) return;
        const TPagesCopy::TPage& t = pages.pages[static_cast<std::size_t>(to)];
        switch (mode) {
            case cstAllImages:
                if (type == ltImage && s.Internal && t.Type == ptImage) Add(s.Key, html, t.Page);
                break;
            case cstAllExternalLinks:
                if (!internal && s.Internal && t.Type == ptHTML) Add(s.Key, html, t.Page);
                break;
            case cstAllIncomingLinks:
                // A page's links to itself are self links, not incoming links.
                if (type == ltLink && to != from && t.Type == ptHTML && t.Internal && t.HasIncoming)
                    Add(t.Key, static_cast<TURIHTML*>(t.Page), s.Page);
                break;
            case cstAllOutcomingLinks:
                if (type == ltLink && s.Internal && t.Type == ptHTML) Add(s.Key, html, t.Page);
                break;
            default:
                if (!t.RobotsBlocked && t.Code >= low && t.Code <= high) Add(t.Key, html, t.Page);
                break;
        }
    }
    void Add(std::int32_t key, TURIHTML* a, TURIItem* b) { rows.push_back({key, seq, a, b}); }

    // Orders the rows and hands them to the report; modes 1 and 6 to 10 keep each pair once.
    void Finish(TCustomReport& r) {
        const bool distinct = mode == cstAllImages || mode >= cstNoResponce;
        if (distinct) {
            std::sort(rows.begin(), rows.end(), [](const TPending& x, const TPending& y) {
                if (x.key != y.key) return x.key < y.key;
                if (x.first != y.first) return std::less<>()(x.first, y.first);
                if (x.second != y.second) return std::less<>()(x.second, y.second);
                return x.seq < y.seq;
            });
            rows.erase(std::unique(rows.begin(), rows.end(),
                                   [](const TPending& x, const TPending& y) {
                                       return x.key == y.key && x.first == y.first && x.second == y.second;
                                   }),
                       rows.end());
        }
        std::sort(rows.begin(), rows.end(), [](const TPending& x, const TPending& y) {
            return x.key != y.key ? x.key < y.key : x.seq < y.seq;
        });
        r.links_.reserve(r.links_.size() + rows.size());
        r.view_.reserve(r.view_.size() + rows.size());
        for (const TPending& p : rows) r.AddPair(p.first, p.second);
        rows.clear();
        rows.shrink_to_fit();
    }
};

void TCustomReport::BuildLinkRows(TCustomReportMode mode) {
    std::unique_ptr<TPagesCopy> copy;
    {
        TFilteredPageList& store = Store();
        TReadLock storeLock(store);
        copy = std::make_unique<TPagesCopy>(store, [this] { return Stop(); });
    }
    if (Stop()) return;
    TLinkPass pass(mode, *copy);
    if (inMemory_) {
        TSharedLinkList* mem = MemoryLinks;
        if (!mem) return;
        const int total = std::max(1, mem->Count());
        int done = 0;
        mem->ForEach([&](const TLinkRows::TRow& r) {
            if (Stop()) return;
            if ((++done & 1023) == 0) SetProgress(done, total);
            pass.Link(copy->OfPage(r.SrcPage), r.LinkType, r.Internal, r.To);
        });
    } else {
        // A database error ends the pass; the rows found before it are still reported.
        try {
            std::optional<TBaseLock> hold;
            TBase& db = LinksBase(Db(), hold);
            if (PassHook) PassHook();
            const std::string table = QuoteIdent(GetLinksTableName(projectID_));
            std::string where;
            if (mode == cstAllImages) where = " WHERE (type=2)";
            if (mode == cstAllExternalLinks) where = " WHERE (internal=0)";
            if (mode == cstAllIncomingLinks || mode == cstAllOutcomingLinks) where = " WHERE (type=0)";
            std::int64_t total = 1;
            {
                TFastQuery last("SELECT max(id) FROM " + table, db);
                last.Open();
                if (!last.Eof() && !last.IsNull(0)) total = std::max<std::int64_t>(1, last.AsInt(0));
            }
            TFastQuery q("SELECT id, url_from_id, type, internal, url_to FROM " + table + where, db);
            std::int64_t done = 0;
            for (q.Open(); !q.Eof() && !Stop(); q.Next()) {
                const std::int64_t type = q.AsInt(2);
                pass.Link(copy->OfID(q.AsInt(1)),
                          type >= 0 && type < 256 ? static_cast<std::uint8_t>(type) : 255, q.AsInt(3) != 0,
                          q.AsText(4));
                if ((++done & 1023) == 0) SetProgress(q.AsInt(0), total);
            }
            q.CloseQuery();
        } catch (const EDatabaseError&) {
            // The pass ends here; the rows found before the error are reported (see above).
        }
    }
    if (Stop()) return;
    pass.Finish(*this);
    progress_.store(100);
}

// Mode 5: the external domains of the store, then one pass over the external links counting
// each link for the host it points to (hosts compared whole: "a.com" never counts "ba.com").
void TCustomReport::BuildTopExternalDomains() {
    ted_.clear();
    std::unordered_map<std::string, std::size_t> index;
    {
        TFilteredPageList& store = Store();
        TReadLock storeLock(store);
        const int n = store.Count();
        for (int i = 0; i < n && !Stop(); ++i) {
            TURIItem* p = store.Items()[i];
            if (!p || p->IsInternal()) continue;
            std::string d = ExternalTargetDomain(p->CompressedURL());
            if (d.empty() || index.count(d)) continue;
            index.emplace(d, ted_.size());
            ted_.push_back({d, 0});
        }
    }
    if (ted_.empty() || Stop()) return;

    auto count = [&](std::string_view target) {
        auto it = index.find(ExternalTargetDomain(target));
        if (it != index.end()) ++ted_[it->second].LinksCount;
    };
    if (inMemory_) {
        TSharedLinkList* mem = MemoryLinks;
        if (mem) {
            const int total = std::max(1, mem->Count());
            int done = 0;
            mem->ForEach([&](const TLinkRows::TRow& r) {
                if (Stop()) return;
                if ((++done & 1023) == 0) SetProgress(done, total);
                if (!r.Internal) count(r.To);
            });
        }
    } else {
        std::optional<TBaseLock> hold;
        TBase& db = LinksBase(Db(), hold);
        if (PassHook) PassHook();
        const std::string name = GetLinksTableName(projectID_);
        const std::string table = QuoteIdent(name);
        const std::int64_t total = TableRecordCount(name, "internal=0", db);
        TFastQuery q("SELECT url_to FROM " + table + " WHERE (internal=0)", db);
        std::int64_t done = 0;
        for (q.Open(); !q.Eof() && !Stop(); q.Next()) {
            count(q.AsText(0));
            if ((++done & 1023) == 0) SetProgress(done, total);
        }
        q.CloseQuery();
    }
    if (Stop()) return;
    for (std::size_t i = 0; i < ted_.size(); ++i) view_.push_back(static_cast<std::int32_t>(i));
    progress_.store(100);
}

void TCustomReport::BuildTopAnchors() {
    TAnchors* a = LinksAnchors;
    if (!a) return;
    a->UpdateAnchorsArrays();
    a->SortAnchorsArrayDesc();
    view_.clear();
    for (std::size_t i = 0; i < a->AnchorsCountArray.size(); ++i)
        view_.push_back(static_cast<std::int32_t>(i));
    progress_.store(100);
}

TBoundWhere TCustomReport::SQLWhereTopExtDomains(std::string_view domain) {
    // The stored target of an external link is its flag character, the host without "www."
    // and the rest: the host is the text from the second character up to the first "/", ":",
    // "?" or "#", compared whole.
    std::string d = RemoveWWW(domain);
    TBoundWhere w;
    w.Clause =
        " WHERE ((internal=0) AND ((substr(url_to, 2) = ?1) OR (substr(url_to, 2, length(?1) + 1) IN (?2, "
        "?3, ?4, "
        "?5))))";
    w.Params = {d, d + "/", d + ":", d + "?", d + "#"};
    return w;
}

// ---- view ----

int TCustomReport::RowCount() const {
    switch (Mode) {
        case cstTopExternalDomains:
            return static_cast<int>(ted_.size());
        case cstTopAnchors: {
            TAnchors* a = LinksAnchors;
            return a ? static_cast<int>(a->AnchorsCountArray.size()) : 0;
        }
        case cstSelfLinks: {
            TSelfLinks* s = SelfLinks;
            return s ? s->Count() : 0;
        }
        default:
            return IsLinkMode(Mode) ? static_cast<int>(links_.size()) : 0;
    }
}

bool TCustomReport::RowMatches(int row, const TFilterRules& f, const TPageFieldList& fields) const {
    const auto r = static_cast<std::size_t>(row);
    switch (Mode) {
        case cstTopExternalDomains:
            return f.Match(ted_[r], fields);
        case cstTopAnchors: {
            const auto& a = LinksAnchors->AnchorsCountArray[r];
            return f.Match(a.first, a.second, fields);
        }
        case cstSelfLinks:
            return f.Match(SelfLinks->Items()[r], fields);
        default:
            return f.Match(links_[r], fields);
    }
}

void TCustomReport::FilterInto(std::vector<std::int32_t>& rows, TFilterRules& f,
                               const TPageFieldList* fields) const {
    rows.clear();
    TSelfLinks* s = nullptr;
    if (Mode == cstSelfLinks) s = SelfLinks;
    if (s) s->BeginRead();
    // Only the stages that can narrow anything take part: an empty quick text or an empty
    // rule list would otherwise drop every row.
    const TFilterRulesModeSet saved = f.FilterMode();
    TFilterRulesModeSet active;
    if (saved.Has(fltQuick) && !f.QuickFilter().empty()) active.Include(fltQuick);
    if (saved.Has(fltRules) && f.Count() > 0) active.Include(fltRules);
    const bool filtering = !active.Empty() && fields;
    f.SetFilterMode(active);
    const int n = RowCount();
    for (int i = 0; i < n; ++i)
        if (!filtering || RowMatches(i, f, *fields)) rows.push_back(i);
    f.SetFilterMode(saved);
    if (s) s->EndRead();
}

void TCustomReport::Refilter() {
    FilterInto(view_, *filterRules_, PageFields);
}

std::vector<std::int32_t> TCustomReport::FilteredRows(TFilterRules& rules, const TPageFieldList* fields,
                                                      int sortColumn, bool inverted) const {
    std::vector<std::int32_t> rows;
    FilterInto(rows, rules, fields);
    if (sortColumn >= 0) SortRows(rows, sortColumn, inverted);
    return rows;
}

std::string TCustomReport::RowText(int row, std::int32_t fid) const {
    if (row < 0 || row >= RowCount()) return {};
    const auto r = static_cast<std::size_t>(row);
    switch (Mode) {
        case cstTopExternalDomains:
            return ted_[r].GetStringByColumn(fid);
        case cstTopAnchors: {
            const auto& a = LinksAnchors->AnchorsCountArray[r];
            if (fid == fidAnchor) {
                if (!a.first.empty()) return a.first;
                return NoAnchorText.empty() ? GetLangMsg("nameNoAnchorText") : NoAnchorText;
            }
            if (fid == fidRep) return std::to_string(a.second);
            return {};
        }
        case cstSelfLinks: {
            TSelfLinks* s = SelfLinks;
            TReadLock g(*s);
            if (row >= s->Count()) return {};
            return s->Items()[r].GetStringByColumn(fid);
        }
        default: {
            if (!IsLinkMode(Mode)) return {};
            const TSourceTargetRec& rec = links_[r];
            if (fid == kFieldRedirectTarget) {
                if (Mode >= cstNoResponce && rec.TargetPage && rec.TargetPage->GetPageType() == ptRedirect)
                    return static_cast<const TURIRedirect*>(rec.TargetPage)->LastRedirectURL();
                return {};
            }
            return rec.GetStringByColumn(fid);
        }
    }
}

std::string TCustomReport::GetText(int rowValue, std::int32_t fieldID) const {
    if (rowValue < 0 || rowValue >= Count()) return {};
    return RowText(view_[static_cast<std::size_t>(rowValue)], fieldID);
}

TTEDRec TCustomReport::GetTEDReportRec(int rowValue) const {
    if (Mode != cstTopExternalDomains || rowValue < 0 || rowValue >= Count()) return {};
    const auto r = static_cast<std::size_t>(view_[static_cast<std::size_t>(rowValue)]);
    return r < ted_.size() ? ted_[r] : TTEDRec{};
}

bool TCustomReport::GetTopAnchordRec(int rowValue, std::pair<std::string, std::int32_t>& recValue) const {
    if (Mode != cstTopAnchors || rowValue < 0 || rowValue >= Count()) return false;
    TAnchors* a = LinksAnchors;
    const auto r = static_cast<std::size_t>(view_[static_cast<std::size_t>(rowValue)]);
    if (!a || r >= a->AnchorsCountArray.size()) return false;
    recValue = a->AnchorsCountArray[r];
    return true;
}

TSourceTargetRec TCustomReport::GetLinkRec(int rowValue) const {
    if (!IsLinkMode(Mode) || rowValue < 0 || rowValue >= Count()) return {};
    const auto r = static_cast<std::size_t>(view_[static_cast<std::size_t>(rowValue)]);
    return r < links_.size() ? links_[r] : TSourceTargetRec{};
}

void TCustomReport::Sort(int columnIndex) {
    SortRows(view_, columnIndex, SortInverted);
}

void TCustomReport::SortRows(std::vector<std::int32_t>& rows, int columnIndex, bool inv) const {
    if (columnIndex < 0 || columnIndex > 2) return;
    // The field behind each sortable column; number columns sort by value, text columns by
    // their lower-cased text. The keys are computed once per row, not per comparison.
    std::int32_t fid = 0;
    bool numeric = false;
    switch (Mode) {
        case cstTopExternalDomains:
            if (columnIndex == 2) return;
            fid = columnIndex == 0 ? fidDomain : fidLinksToDomain;
            numeric = columnIndex == 1;
            break;
        case cstTopAnchors:
            if (columnIndex == 2) return;
            fid = columnIndex == 0 ? fidAnchor : fidRep;
            numeric = columnIndex == 1;
            break;
        case cstSelfLinks:
            fid = columnIndex == 0 ? fidURL : columnIndex == 1 ? fidLinkTo : fidAnchor;
            break;
        default:
            if (!IsLinkMode(Mode)) return;
            fid = columnIndex == 0 ? fidURL : columnIndex == 1 ? fidDestination : fidCode;
            numeric = columnIndex == 2;
            break;
    }
    const std::size_t n = rows.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    if (numeric) {
        std::vector<std::int64_t> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            const int row = rows[i];
            const auto r = static_cast<std::size_t>(row);
            if (Mode == cstTopExternalDomains) {
                keys[i] = ted_[r].LinksCount;
            } else if (Mode == cstTopAnchors) {
                keys[i] = LinksAnchors->AnchorsCountArray[r].second;
            } else {
                keys[i] = links_[r].TargetPage ? links_[r].TargetPage->Code : 0;
            }
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return inv ? keys[b] < keys[a] : keys[a] < keys[b];
        });
    } else {
        std::vector<std::string> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = Utf8Lower(RowText(rows[i], fid));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return inv ? keys[b] < keys[a] : keys[a] < keys[b];
        });
    }
    std::vector<std::int32_t> sorted(n);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = rows[order[i]];
    rows.swap(sorted);
}

// ---- TCustomReportJob ----

TCustomReportJob::TCustomReportJob(TCustomReport& reportValue, TCustomReportMode modeValue,
                                   std::function<void()> then)
    : report_(reportValue) {
    report_.ResetCancel();
    thread_ = std::thread([this, modeValue, then = std::move(then)] {
        try {
            ok_ = report_.CreateReport(modeValue);
            if (ok_ && then && !report_.Cancelled()) then();
        } catch (const std::exception& e) {
            error_ = e.what();
            ok_ = false;
        }
        finished_.store(true, std::memory_order_release);
    });
}

TCustomReportJob::~TCustomReportJob() {
    if (thread_.joinable()) {
        report_.Cancel();
        thread_.join();
    }
}

bool TCustomReportJob::Wait() {
    if (thread_.joinable()) thread_.join();
    return ok_;
}

}  // namespace kes
