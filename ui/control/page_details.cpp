/*
 * Gathers what the details tabs show about one page, one anchor text or one external domain, and
 * writes it to a sheet or an HTML snippet. A snapshot is copied from the page first, so that later
 * steps need no page object. TLinkPager then reads the links table in portions and keeps its
 * position between calls, while LoadMemoryLinks answers from links held in memory.
 * TDetailsSheetRows feeds rows from either source to WriteDetailsSheet. TDetailsWorker runs queued
 * jobs one at a time on its own thread, with a cancel flag for each job.
 */
#include "ui/control/page_details.h"

#include "crawler/chains.h"
#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/number_format.h"
#include "foundation/url_functions.h"
#include "model/hashed_url.h"
#include "model/link_targets.h"
#include "model/links_table.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/uri_item.h"
#include "platform/ascii.h"
#include "platform/main_loop.h"
#include "platform/utf8.h"
#include "reports/custom_report.h"
#include "reports/export_error.h"
#include "reports/xlsx_export.h"

namespace kes {

// Alternate links share the name of ordinary links, and a type not listed gives an empty name,
// which leaves the cell blank.
std::string LinkTypeName(int type) {
    switch (type) {
        case ltLink:
        case ltAlternate:
            return "AHref";
        case ltScript:
            return "JS";
        case ltImage:
            return "Image";
        case ltPrevNext:
            return "Link";
        case ltRedirect:
            return "Redirect";
        default:
            return {};
    }
}

// A count of 0 gives the bare name, without "(0)".
std::string DetailsTabCaption(std::string_view name, std::int64_t count) {
    std::string r(name);
    if (count != 0) r += " (" + FormatCount(count) + ")";
    return r;
}

// Makes text fit for HTML in pure ASCII, so the result reads the same whatever character set the
// viewer assumes. The input is repaired first because the decoding below relies on complete UTF-8
// sequences.
std::string SnippetEscape(std::string_view text) {
    const std::string s = RepairUtf8(text);
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '<':
                    r += "&lt;";
                    break;
                case '>':
                    r += "&gt;";
                    break;
                case '&':
                    r += "&amp;";
                    break;
                case '"':
                    r += "&quot;";
                    break;
                default:
                    r += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t n = Utf8SequenceLength(s, i);
        // The mask strips the length bits of the lead byte, and each further byte adds six bits.
        // For "é" (C3 A9) that is 3, then 3 * 64 + 41 = 233, written as "&#233;".
        char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        r += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
        // A length of 0 still moves on by one byte, so the loop always ends.
        i += n ? n : 1;
    }
    return r;
}

namespace {

// Only the part before the '#' goes through RenderURL; the '#' part is appended exactly as stored.
std::string RenderLinkURL(std::string_view stored) {
    const std::size_t hash = stored.find('#');
    std::string_view base = hash == std::string_view::npos ? stored : stored.substr(0, hash);
    std::string r = THashedURL::RenderURL(base);
    if (hash != std::string_view::npos) r += stored.substr(hash);
    return r;
}

std::string CutAtHash(std::string_view s) {
    return std::string(s.substr(0, s.find('#')));
}

}  // namespace

// Copies everything the tabs need out of the page, so the caller must keep the page from changing
// during the call; TLoadedPageDetails::PageSnapshot does so with the store's read lock. The
// snapshot can then go to another thread.
TPageSnapshot TakePageSnapshot(const TURIItem& page, std::int64_t projectID, bool inMemory,
                               const TCanonicalChains& chains) {
    TPageSnapshot s;
    s.Mode = TInfoMode::Page;
    s.ID = page.ID;
    s.ProjectID = projectID;
    s.InMemory = inMemory;
    s.PageType = page.GetPageType();
    s.URL = page.GetURL();
    s.Host = ExtractHost(s.URL);
    // Links reach the home page by any of its forms.
    s.TargetForms = HomePageTargetForms(page);
    // There must be at least one form: FetchIncoming and Count loop over this list and would find
    // no links with an empty one. The forms are compared with url_to directly, hence the
    // compressed address without its '#' part.
    if (s.TargetForms.empty()) s.TargetForms.push_back(CutAtHash(page.CompressedURL()));
    if (const auto* html = dynamic_cast<const TURIHTML*>(&page)) {
        html->GetMetaString(stIndexTitle, s.Title);
        html->GetMetaString(stIndexDescription, s.Description);
        bool inChain = false;
        for (int i = 0; i < chains.ChainsCount() && !inChain; ++i) {
            const TCanonicalChainItem* chain = chains.GetChain(i);
            // A chain counts only when this page is its first item; the items after it are then
            // the destinations in order. A page further down a chain falls back to its own
            // canonical address below.
            if (chain->ItemsCount() == 0 || chain->GetURIHTML(0)->ID != page.ID) continue;
            inChain = true;
            for (int k = 1; k < chain->ItemsCount(); ++k)
                s.Canonical.push_back(chain->GetURIHTML(k)->GetURL());
        }
        if (!inChain && html->IsHaveCanonical()) s.Canonical.push_back(html->Canonical());
    }
    if (const auto* redirect = dynamic_cast<const TURIRedirect*>(&page)) {
        const int n = redirect->RedirectCount();
        std::string target, url, status;
        int code = 0;
        for (int i = 0; i < n; ++i) {
            TURIRedirect::DecodeRedirect(redirect->GetRedirectsWithCodes(i), target, url, code, status);
            // Copied now, because decoding the next hop overwrites target. With hops to B and then
            // to C, where the second hop has code 302, the rows are B with "302" and C with an
            // empty code.
            std::string dest = target;
            std::string next;
            // The response at the destination is the next hop's code; the last one has none.
            if (i + 1 < n) {
                TURIRedirect::DecodeRedirect(redirect->GetRedirectsWithCodes(i + 1), target, url, code,
                                             status);
                next = std::to_string(code);
            }
            s.Redirects.emplace_back(dest, next);
        }
    }
    return s;
}

// Builds the snapshot for a group of links instead of a page. Any mode but Anchor stores the text
// as the domain, and the page fields keep their defaults, so users must test IsPage before relying
// on ID.
TPageSnapshot GroupSnapshot(TInfoMode mode, const std::string& text, std::int64_t projectID, bool inMemory) {
    TPageSnapshot s;
    s.Mode = mode;
    s.ProjectID = projectID;
    s.InMemory = inMemory;
    (mode == TInfoMode::Anchor ? s.Anchor : s.ExtDomain) = text;
    s.URL = text;  // the title line of the exports
    return s;
}

// The cells must stay in the order and number of the keys in DetailsColumnKeys, since captions and
// cells are matched by position. For redirects the Anchor field carries the text shown under
// "Response code".
std::vector<std::string> DetailsCells(TDetailsList list, const TDetailsLinkRow& r, bool noFollowAsPlus) {
    switch (list) {
        case TDetailsList::InLinks:
        case TDetailsList::OutLinks:
            return {LinkTypeName(r.Type),
                    r.Source,
                    r.URL,
                    r.Anchor,
                    r.Alt,
                    r.NoFollow && noFollowAsPlus ? "+" : ""};
        case TDetailsList::Images:
            return {r.Source, r.URL, r.Alt};
        case TDetailsList::Alternate:
            return {r.URL, r.Hreflang};
        case TDetailsList::Canonical:
            return {r.URL};
        case TDetailsList::Redirects:
            return {r.URL, r.Anchor};
    }
    return {};
}

std::vector<std::string> DetailsColumnKeys(TDetailsList list) {
    switch (list) {
        case TDetailsList::InLinks:
        case TDetailsList::OutLinks:
            return {"Type", "Source", "Address", "Link text", "Alt text", "NoFollow"};
        case TDetailsList::Images:
            return {"Source", "Address", "Alt text"};
        case TDetailsList::Alternate:
            return {"URL", "hreflang"};
        case TDetailsList::Canonical:
            return {"nameDestination"};
        case TDetailsList::Redirects:
            return {"nameDestination", "Response code"};
    }
    return {};
}

// ---- TLinkPager ----------------------------------------------------------------------------

TLinkPager::TLinkPager(TDetailsList list, const TPageSnapshot& page, TBase& base, TFilteredPageList* store)
    : list_(list),
      page_(page),
      // A read-only connection of its own: the lists never wait for a crawl's write batch.
      base_(base.Reader()),
      store_(store),
      table_(QuoteIdent(GetLinksTableName(page.ProjectID))) {
    // Images of an image page are the pages that show it: its incoming links.
    if (list_ == TDetailsList::Images && page_.PageType == ptImage) list_ = TDetailsList::InLinks;
    // This tests the parameter, not list_, which the line above may just have changed to InLinks.
    // The flag makes the incoming queries keep image links only.
    imagesAsIncoming_ = list == TDetailsList::Images && page_.PageType == ptImage;
    // These two lists come from the snapshot, not from the links table, so the pager starts at its
    // end.
    if (list == TDetailsList::Canonical || list == TDetailsList::Redirects) done_ = true;
    // A group of links fills the incoming list only.
    if (!page_.IsPage() && list != TDetailsList::InLinks) done_ = true;
    // Outgoing and alternate links are read for HTML pages only.
    if ((list == TDetailsList::OutLinks || list == TDetailsList::Alternate) && page_.PageType != ptHTML)
        done_ = true;
}

// Takes the store's lock for one lookup and returns the address as a string of its own, so no page
// pointer outlives the lock. An empty result means that there is no store or that the page is no
// longer in it.
std::string TLinkPager::SourceURL(std::int32_t pageID) {
    if (!store_) return {};
    TReadLock g(*store_);
    const TURIItem* p = store_->ItemByID(pageID);
    return p ? p->GetURL() : std::string();
}

// Appends the next portion to out and returns whether another call may bring more. A true result
// can come with fewer than max new rows, or none, because some rows are read and then left out;
// callers should loop until it is false. Once it has returned false, later calls add nothing.
bool TLinkPager::Fetch(std::vector<TDetailsLinkRow>& out, int max) {
    if (done_ || max <= 0) return !done_;
    bool more = false;
    if (selfLinks_) {
        more = FetchSelfLinks(out, max);
    } else if (!page_.IsPage()) {
        const std::size_t before = out.size();
        more = FetchGroup(out, max);
        // An anchor's stored links are all read: its self links come after them.
        if (!more && page_.Mode == TInfoMode::Anchor) {
            selfLinks_ = true;
            // Self links live in another table with ids of their own, so the position starts again
            // from the beginning.
            lastID_ = -1;
            // Only the room left in this portion is filled. When none is left, the existence of
            // the table decides whether another call is worthwhile.
            const int left = max - static_cast<int>(out.size() - before);
            more = left > 0 ? FetchSelfLinks(out, left) : HasSelfLinksTable();
        }
    } else {
        more = list_ == TDetailsList::InLinks ? FetchIncoming(out, max) : FetchFrom(out, max);
    }
    if (!more) done_ = true;
    return more;
}

// Goes through the target forms one by one and resumes by key instead of by offset: form_,
// lastURL_ and lastID_ name the last row delivered. Links from the page to itself are excluded by
// the test on url_from_id.
bool TLinkPager::FetchIncoming(std::vector<TDetailsLinkRow>& out, int max) {
    TBaseLock lk(base_);
    const std::string typeTest = imagesAsIncoming_ ? " AND type=" + std::to_string(ltImage) : std::string();
    const std::string cols = "SELECT id, type, url_from_id, url_to, text, alt, no_follow FROM " + table_;
    auto take = [&](TFastQuery& q) {
        int n = 0;
        for (q.Open(); !q.Eof(); q.Next()) {
            ++n;
            // The position moves with each row read, so the next query, in this call or a later
            // one, starts right behind it.
            lastID_ = q.AsInt(0);
            lastURL_ = q.AsText(3);
            const auto from = static_cast<std::int32_t>(q.AsInt(2));
            TDetailsLinkRow r;
            r.Type = static_cast<int>(q.AsInt(1));
            r.Source = SourceURL(from);
            r.URL = page_.URL;
            r.Anchor = q.AsText(4);
            r.Alt = q.AsText(5);
            r.NoFollow = q.AsInt(6) > 0;
            out.push_back(std::move(r));
        }
        return n;
    };
    while (form_ < page_.TargetForms.size()) {
        const std::string& f = page_.TargetForms[form_];
        // While a crawl writes the table it has no index on url_to: the rows kept in memory say
        // where to look.
        const std::string rows = LinkTargetRowsClause(page_.ProjectID, {f});
        // A new form starts at the bare address with an id below those to be read, so the first
        // query takes the links without a '#' part.
        if (!started_) {
            lastURL_ = f;
            lastID_ = -1;
            started_ = true;
        }
        const int want = max;
        // The rest of the current address by id, then the next addresses of the range (the
        // address itself or the address with a '#' part) in index order.
        TFastQuery same(
            cols + " WHERE url_to=? AND id>? AND url_from_id<>?" + typeTest + rows + " ORDER BY id LIMIT ?",
            base_);
        same.BindText(0, lastURL_).BindInt(1, lastID_).BindInt(2, page_.ID).BindInt(3, want);
        int got = take(same);
        if (got < want) {
            // '$' is the character right after '#', so the range from f + "#" up to but excluding
            // f + "$" holds exactly the addresses that begin with f + "#". The url_to > lastURL_
            // test skips addresses already finished.
            TFastQuery next(cols + " WHERE url_to>? AND url_to>=? AND url_to<? AND url_from_id<>?" +
                                typeTest + rows + " ORDER BY url_to, id LIMIT ?",
                            base_);
            next.BindText(0, lastURL_).BindText(1, f + "#").BindText(2, f + "$").BindInt(3, page_.ID);
            // Both queries share one limit: if the first one found 60 of 100 rows, this one may
            // read 40.
            next.BindInt(4, want - got);
            got += take(next);
        }
        // A full portion leaves form_ and started_ alone, so the next call continues inside the
        // same form.
        if (got == want) return true;
        max -= got;
        ++form_;
        started_ = false;
        if (max <= 0) return form_ < page_.TargetForms.size();
    }
    return false;
}

// The clause uses numbered parameters, and FetchGroup numbers its own after them. Fetching and
// counting both use it, so they select the same stored rows.
TBoundWhere TLinkPager::GroupWhere() const {
    if (page_.Mode == TInfoMode::ExtDomain) return TCustomReport::SQLWhereTopExtDomains(page_.ExtDomain);
    TBoundWhere where;
    where.Clause = " WHERE (text=?1)";
    where.Params = {page_.Anchor};
    return where;
}

bool TLinkPager::FetchGroup(std::vector<TDetailsLinkRow>& out, int max) {
    TBaseLock lk(base_);
    const bool anchor = page_.Mode == TInfoMode::Anchor;
    TBoundWhere where = GroupWhere();
    // For an anchor there is one parameter, so the id limit becomes ?2 and the row limit ?3. Bind
    // positions count from 0, which is why index n0 reaches parameter n0 + 1.
    const int n0 = static_cast<int>(where.Params.size());
    TFastQuery q("SELECT id, type, url_from_id, url_to, text, alt, no_follow FROM " + table_ + where.Clause +
                     " AND id>?" + std::to_string(n0 + 1) + " ORDER BY id LIMIT ?" + std::to_string(n0 + 2),
                 base_);
    where.Bind(q, 0);
    q.BindInt(n0, lastID_).BindInt(n0 + 1, max);
    int n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        ++n;
        lastID_ = q.AsInt(0);
        std::string source;
        bool html = false;
        if (store_) {
            // Taken for each row while the lock on base_ is already held, and released before the
            // next row is read, so the store is not blocked for the whole query.
            TReadLock g(*store_);
            if (const TURIItem* p = store_->ItemByID(static_cast<std::int32_t>(q.AsInt(2)))) {
                source = p->GetURL();
                html = p->IsHTML();
            }
        }
        // Links whose source page is gone (or, for a domain, is no HTML page) are left out.
        if (source.empty() || (!anchor && !html)) continue;
        TDetailsLinkRow r;
        r.Type = static_cast<int>(q.AsInt(1));
        r.Source = std::move(source);
        r.URL = RenderLinkURL(q.AsText(3));
        r.Anchor = anchor ? page_.Anchor : q.AsText(4);
        r.Alt = q.AsText(5);
        r.NoFollow = q.AsInt(6) > 0;
        out.push_back(std::move(r));
    }
    // Judged by the rows read, not the rows added: skipped rows must not make the list look
    // finished. When the total is an exact multiple of max, one more call finds nothing and ends
    // it.
    return n == max;
}

bool TLinkPager::HasSelfLinksTable() {
    TBaseLock lk(base_);
    return TableExists(TSelfLinks::TableName(page_.ProjectID), base_);
}

bool TLinkPager::FetchSelfLinks(std::vector<TDetailsLinkRow>& out, int max) {
    // The table may not exist, and then there are no self links to read.
    if (!HasSelfLinksTable()) return false;
    TBaseLock lk(base_);
    TFastQuery q("SELECT id, page_id, linkto, nofollow FROM " +
                     QuoteIdent(TSelfLinks::TableName(page_.ProjectID)) +
                     " WHERE anchor=?1 AND id>?2 ORDER BY id LIMIT ?3",
                 base_);
    q.BindText(0, page_.Anchor).BindInt(1, lastID_).BindInt(2, max);
    int n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        ++n;
        lastID_ = q.AsInt(0);
        // The link leads back to its page: the page's address, then the rest of the target.
        std::string source = SourceURL(static_cast<std::int32_t>(q.AsInt(1)));
        if (source.empty()) continue;
        TDetailsLinkRow r;
        r.Type = ltLink;
        // The address is built before source is moved into r.Source; the other order would read a
        // string already moved from.
        r.URL = source + q.AsText(2);
        r.Source = std::move(source);
        r.Anchor = page_.Anchor;
        r.NoFollow = q.AsInt(3) > 0;
        out.push_back(std::move(r));
    }
    return n == max;
}

// Reads the links that start on this page, of the single type that belongs to the list.
bool TLinkPager::FetchFrom(std::vector<TDetailsLinkRow>& out, int max) {
    TBaseLock lk(base_);
    const int type = list_ == TDetailsList::OutLinks ? ltLink
                     : list_ == TDetailsList::Images ? ltImage
                                                     : ltAlternate;
    TFastQuery q("SELECT id, url_to, text, alt, no_follow, hreflang FROM " + table_ +
                     " WHERE url_from_id=? AND id>? AND type=? ORDER BY id LIMIT ?",
                 base_);
    q.BindInt(0, page_.ID).BindInt(1, lastID_).BindInt(2, type).BindInt(3, max);
    int n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        ++n;
        lastID_ = q.AsInt(0);
        const std::string to = q.AsText(1);
        // One row per address, whatever its case or '#' part.
        if (list_ != TDetailsList::Alternate && !taken_.insert(LowerAscii(CutAtHash(to))).second) continue;
        TDetailsLinkRow r;
        r.Type = type;
        r.Source = page_.URL;
        // Outgoing links keep the '#' part of the first row met; images and alternates lose it.
        // The cut string is a temporary that lives until the end of this statement, so the view is
        // valid during the call.
        r.URL = RenderLinkURL(list_ == TDetailsList::OutLinks ? std::string_view(to)
                                                              : std::string_view(CutAtHash(to)));
        r.Anchor = q.AsText(2);
        r.Alt = q.AsText(3);
        r.NoFollow = q.AsInt(4) > 0;
        r.Hreflang = std::string(TrimAsciiSpace(q.AsText(5)));
        out.push_back(std::move(r));
    }
    return n == max;
}

// Counts with queries of its own and leaves the reading position alone, so it may be called
// before, during or after fetching. The early returns match the cases in which the constructor
// marks the pager as finished.
std::int64_t TLinkPager::Count() {
    if (list_ == TDetailsList::Canonical || list_ == TDetailsList::Redirects) return 0;
    if ((list_ == TDetailsList::OutLinks || list_ == TDetailsList::Alternate) && page_.PageType != ptHTML)
        return 0;
    if (!page_.IsPage() && list_ != TDetailsList::InLinks) return 0;
    TBaseLock lk(base_);
    if (!page_.IsPage()) {
        // The stored rows; rows whose source page is gone are left out as they are read.
        TBoundWhere where = GroupWhere();
        TFastQuery q("SELECT COUNT(*) FROM " + table_ + where.Clause, base_);
        where.Bind(q, 0);
        q.Open();
        std::int64_t total = q.Eof() ? 0 : q.AsInt(0);
        const std::string self = TSelfLinks::TableName(page_.ProjectID);
        if (page_.Mode == TInfoMode::Anchor && TableExists(self, base_)) {
            TFastQuery s("SELECT COUNT(*) FROM " + QuoteIdent(self) + " WHERE anchor=?1", base_);
            s.BindText(0, page_.Anchor);
            s.Open();
            if (!s.Eof()) total += s.AsInt(0);
        }
        return total;
    }
    if (list_ == TDetailsList::InLinks) {
        std::int64_t total = 0;
        const std::string typeTest =
            imagesAsIncoming_ ? " AND type=" + std::to_string(ltImage) : std::string();
        // The same range as in FetchIncoming, written as one condition because no position is
        // needed; the counts of the forms are added up.
        for (const std::string& f : page_.TargetForms) {
            TFastQuery q("SELECT COUNT(*) FROM " + table_ +
                             " WHERE (url_to=? OR (url_to>=? AND url_to<?)) AND url_from_id<>?" + typeTest +
                             LinkTargetRowsClause(page_.ProjectID, {f}),
                         base_);
            q.BindText(0, f).BindText(1, f + "#").BindText(2, f + "$").BindInt(3, page_.ID);
            q.Open();
            if (!q.Eof()) total += q.AsInt(0);
        }
        return total;
    }
    const int type = list_ == TDetailsList::OutLinks ? ltLink
                     : list_ == TDetailsList::Images ? ltImage
                                                     : ltAlternate;
    // Repeats in SQL the merging that FetchFrom does with taken_: the '#' part is cut and the case
    // ignored. Alternate links are not merged there, so they are counted row by row here.
    const std::string what = list_ == TDetailsList::Alternate
                                 ? std::string("COUNT(*)")
                                 : "COUNT(DISTINCT lower(CASE WHEN instr(url_to,'#')>0 THEN "
                                   "substr(url_to,1,instr(url_to,'#')-1) ELSE url_to END))";
    TFastQuery q("SELECT " + what + " FROM " + table_ + " WHERE url_from_id=? AND type=?", base_);
    q.BindInt(0, page_.ID).BindInt(1, type);
    q.Open();
    return q.Eof() ? 0 : q.AsInt(0);
}

std::vector<TDetailsLinkRow> LoadMemoryLinks(TDetailsList list, const TPageSnapshot& page,
                                             TFilteredPageList& store, const TSharedLinkList* memoryLinks) {
    std::vector<TDetailsLinkRow> rows;
    if (!memoryLinks) return rows;
    const TSharedLinkList& memory = *memoryLinks;
    // Held until the rows are complete, because the links point to pages of the store while their
    // addresses are copied.
    TReadLock g(store);
    // Null in the group modes, so only the page cases of the switch below may dereference it.
    TURIItem* p = page.IsPage() ? store.ItemByID(page.ID) : nullptr;
    if (!p && page.IsPage()) return rows;
    TLinkList links;
    if (page.Mode == TInfoMode::ExtDomain && list == TDetailsList::InLinks) {
        // The same selection as the table's: external links whose host is the domain.
        const std::string want =
            LowerAscii(page.ExtDomain.rfind("www.", 0) == 0 ? page.ExtDomain.substr(4) : page.ExtDomain);
        memory.ForEach([&](const TLinkRows::TRow& row) {
            std::unique_ptr<TLink> l = row.ToLink();
            std::string host = LowerAscii(ExtractHost(l->GetURL()));
            if (host.rfind("www.", 0) == 0) host.erase(0, 4);
            // Hosts must match exactly, so another subdomain is not included. Links without a
            // source page or from a page that is not HTML are left out, as FetchGroup does for a
            // domain.
            if (host != want || l->Has(lnkIntLink) || !l->SrcPage || !l->SrcPage->IsHTML()) return;
            // The pointer is released so that links takes over the object made for this row.
            links.Add(l.release());
        });
    }
    // Canonical leads to the default branch of the switch, so the links already gathered for a
    // domain pass through untouched and p is not used.
    if (page.Mode != TInfoMode::Page) list = TDetailsList::Canonical;  // nothing else in group modes
    switch (list) {
        case TDetailsList::InLinks:
            LoadIncomingLinksFromMemory(links, memory, *p, 0);
            break;
        case TDetailsList::OutLinks:
            if (page.PageType == ptHTML) LoadOutgoingLinksFromMemory(links, memory, *p, 1u << ltLink);
            break;
        case TDetailsList::Images:
            if (page.PageType == ptImage)
                LoadIncomingLinksFromMemory(links, memory, *p, 1u << ltImage);
            else
                LoadOutgoingLinksFromMemory(links, memory, *p, 1u << ltImage);
            break;
        case TDetailsList::Alternate:
            if (page.PageType == ptHTML) LoadHreflangLinksFromMemory(links, memory, *p);
            break;
        default:
            break;
    }
    for (const TLink* l : links.Items()) {
        TDetailsLinkRow r;
        r.Type = l->LinkType;
        r.Source = l->SrcPage ? l->SrcPage->GetURL() : std::string();
        r.URL = l->GetURL();
        r.Anchor = l->Anchor;
        r.Alt = l->Alt;
        r.NoFollow = l->IsNoFollow();
        r.Hreflang = l->Hreflang;
        rows.push_back(std::move(r));
    }
    return rows;
}

// ---- export rows ---------------------------------------------------------------------------

TDetailsSheetRows::TDetailsSheetRows(TDetailsList list, std::vector<std::string> captions,
                                     std::vector<TDetailsLinkRow> rows, std::unique_ptr<TLinkPager> pager,
                                     std::int64_t total)
    : list_(list),
      captions_(std::move(captions)),
      rows_(std::move(rows)),
      pager_(std::move(pager)),
      total_(total) {
    // Without a pager the rows given are all there are, so their number replaces the total passed
    // in.
    if (!pager_) total_ = static_cast<std::int64_t>(rows_.size());
}

// Serves cells from the last row converted and from one portion of rows at a time. Rows must be
// asked for in ascending order: a row before the current portion has been dropped and gives an
// empty text, as does a row past the end.
void TDetailsSheetRows::CellText(std::int64_t row, int column, std::string& out) const {
    out.clear();
    if (row != cellsRow_) {
        // The writers read rows in order: the next page replaces the rows read.
        while (pager_ && row >= first_ + static_cast<std::int64_t>(rows_.size()) && !pager_->AtEnd()) {
            first_ += static_cast<std::int64_t>(rows_.size());
            rows_.clear();
            pager_->Fetch(rows_, 2000);
        }
        const std::int64_t i = row - first_;
        if (i < 0 || i >= static_cast<std::int64_t>(rows_.size())) return;
        cells_ = DetailsCells(list_, rows_[static_cast<std::size_t>(i)], true);
        // Remembered only after the cells are ready, so the other columns of this row need no new
        // conversion.
        cellsRow_ = row;
    }
    if (column >= 0 && column < static_cast<int>(cells_.size()))
        out = cells_[static_cast<std::size_t>(column)];
}

// Writes the address line, the column captions, the data rows and the credit line, in that order.
void WriteDetailsSheet(TXLSXExport& xlsx, std::string_view sheetName, const std::string& pageURL,
                       const ISheetRows& rows, const std::string& credit, const TExportProgress& progress) {
    xlsx.BeginWorksheet(sheetName);
    xlsx.BeginRow();
    xlsx.WriteStrCell(0, "URL: " + pageURL);
    xlsx.EndRow();
    xlsx.IncRow();
    xlsx.BeginRow();
    for (int c = 0; c < rows.ColumnCount(); ++c) xlsx.WriteStrCell(c, rows.ColumnCaption(c), xsHeader);
    xlsx.EndRow();
    std::string text;
    const std::int64_t total = rows.RowCount();
    for (std::int64_t r = 0; r < total; ++r) {
        // Asked before row 0 and then every 1000 rows. A false answer throws, which leaves the
        // worksheet without its closing calls, so the caller has to give up the export.
        if (progress && r % 1000 == 0 && !progress(r, total)) throw EExportCancelled();
        xlsx.BeginRow();
        for (int c = 0; c < rows.ColumnCount(); ++c) {
            rows.CellText(r, c, text);
            // Empty texts write no cell; the column index keeps the others in place.
            if (!text.empty()) xlsx.WriteStrCell(c, text);
        }
        xlsx.EndRow();
    }
    xlsx.IncRow();
    xlsx.BeginRow();
    xlsx.WriteStrCell(0, credit);
    xlsx.EndRow();
    xlsx.EndWorkSheet();
}

// ---- snippet -------------------------------------------------------------------------------

std::string BuildSnippetHTML(const TPageSnapshot& page, const TSnippetTexts& texts) {
    const std::string head =
        "<html><body style=\"font-family:Arial,'Liberation Sans',sans-serif;margin:12px\">";
    // A page that is not HTML has no title or description to preview, so a single centred message
    // replaces the snippet.
    if (page.PageType != ptHTML)
        return head + "<table width=\"100%\" style=\"color:#808080\"><tr><td align=\"center\">" +
               SnippetEscape(texts.NoSnippet) + "</td></tr></table></body></html>";
    // Measures the original text in code points, before escaping makes it longer.
    auto length = [](const std::string& s) {
        std::size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    auto counter = [&](const std::string& word, std::size_t n, std::size_t limit) {
        // The limit itself is still within bounds: a title of 70 characters is grey, one of 71 is
        // red.
        const char* colour = n > limit ? "#bf0000" : "#404040";
        return "<div style=\"color:" + std::string(colour) + ";font-size:11px\">" + SnippetEscape(word) +
               ": " + std::to_string(n) + " " + SnippetEscape(texts.Chars) + " (" + std::to_string(limit) +
               ")</div>";
    };
    return head + "<div style=\"color:#202124;font-size:13px\">" + SnippetEscape(page.Host) +
           "</div><div style=\"color:#1a0dab;font-size:20px\">" + SnippetEscape(page.Title) +
           "</div><div style=\"color:#4d5156;font-size:13px;width:600px\">" +
           SnippetEscape(page.Description) + "</div><br>" + counter(texts.TitleWord, length(page.Title), 70) +
           counter(texts.DescriptionWord, length(page.Description), 150) + "</body></html>";
}

// ---- worker --------------------------------------------------------------------------------

TDetailsWorker::TDetailsWorker() : thread_([this] { Loop(); }) {}

// The stop flag is set under the mutex so that the waiting thread cannot miss it. Queued jobs are
// not run; a running one is told to cancel, and join waits until it returns, so long work must
// watch its flag.
TDetailsWorker::~TDetailsWorker() {
    {
        std::lock_guard g(m_);
        stop_ = true;
        for (auto& j : jobs_) j.Cancelled->store(true);
        if (running_) running_->store(true);
    }
    cv_.notify_all();
    thread_.join();
}

// Does not wait: a job already running only has its flag set and may go on for a while after this
// returns.
void TDetailsWorker::CancelAll() {
    std::lock_guard g(m_);
    for (auto& j : jobs_) j.Cancelled->store(true);
    jobs_.clear();
    if (running_) running_->store(true);
}

// The work receives its own cancel flag by reference. The flag is shared between the job and
// running_, so it can be set from another thread while the job runs.
void TDetailsWorker::Run(std::function<void(const std::atomic<bool>&)> work, bool cancelOthers) {
    if (cancelOthers) CancelAll();
    {
        std::lock_guard g(m_);
        jobs_.push_back({std::move(work), std::make_shared<std::atomic<bool>>(false)});
    }
    cv_.notify_all();
}

// A job counts as busy from the moment it leaves the queue, because Loop does both under one lock;
// there is no gap in which a started job looks idle.
bool TDetailsWorker::Idle() const {
    std::lock_guard g(m_);
    return jobs_.empty() && !busy_;
}

void TDetailsWorker::Loop() {
    for (;;) {
        TJob job;
        {
            std::unique_lock g(m_);
            cv_.wait(g, [this] { return stop_ || !jobs_.empty(); });
            // Stop is tested before the queue, so jobs still waiting are dropped at shutdown.
            if (stop_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = job.Cancelled;
            busy_ = true;
        }
        try {
            // The flag is read again because the job may have been cancelled between leaving the
            // queue and this point. The work runs without the mutex, so Run and CancelAll stay
            // available meanwhile.
            if (!job.Cancelled->load()) job.Work(*job.Cancelled);
        } catch (...) {
            // The work reports its own errors; a stray one must not end the thread.
        }
        std::lock_guard g(m_);
        running_.reset();
        busy_ = false;
    }
}

TPageSnapshot TLoadedPageDetails::PageSnapshot(std::int32_t pageID, std::int64_t projectID,
                                               bool inMemory) const {
    // A negative ID, absent data or a page no longer in the store all give a default snapshot.
    if (pageID < 0 || !data_) return {};
    TFilteredPageList& store = data_->PageStore;
    TReadLock r(store);
    const TURIItem* p = store.ItemByID(pageID);
    return p ? TakePageSnapshot(*p, projectID, inMemory, data_->CanonicalChains) : TPageSnapshot{};
}

std::unique_ptr<TLinkPager> TLoadedPageDetails::Pager(TDetailsList list, const TPageSnapshot& page) const {
    // Without loaded data the pager gets no store, and then source addresses cannot be looked up.
    return std::make_unique<TLinkPager>(list, page, GlobalBase(), data_ ? &data_->PageStore : nullptr);
}

std::vector<TDetailsLinkRow> TLoadedPageDetails::MemoryLinks(TDetailsList list,
                                                             const TPageSnapshot& page) const {
    if (!data_) return {};
    return LoadMemoryLinks(list, page, data_->PageStore, data_->InMemoryLinkList.get());
}

}  // namespace kes
