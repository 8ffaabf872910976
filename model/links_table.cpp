/*
 * Stores the links of a crawl as rows of a per-project SQL table and reads them back as incoming,
 * outgoing or hreflang links of one page. An inserter is first prepared for a table, then copies
 * the rows it is given into a buffer and writes them in multi-row INSERTs, noting the new row ids
 * by target when asked to. The loaders come in pairs, one querying the table under the database
 * lock and one walking an in-memory list, and both apply the same type mask. Links to the home
 * page are matched through a set of equivalent compressed URLs, which both incoming loaders share.
 */
#include "model/links_table.h"

#include <unordered_set>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/link_targets.h"
#include "model/uri_item.h"
#include "platform/ascii.h"

namespace kes {

namespace {

// url_to holds the compressed URL followed by its '#' part: a link reaches the page when
// url_to is the URL itself or the URL followed by '#...'. '$' is the character after '#', so
// the range is exactly the texts that begin with URL + "#".
constexpr const char* kTargetTest = "(url_to=? OR (url_to>=? AND url_to<?))";

// Fills the three parameters of one kTargetTest and moves i on by three, so calls can follow one
// another for several targets. For "ab" it binds "ab", "ab#" and "ab$": "ab#top" falls inside the
// range, "abc" does not.
void BindTarget(TFastQuery& q, int& i, const std::string& u) {
    q.BindText(i++, u);
    q.BindText(i++, u + "#");
    q.BindText(i++, u + "$");
}

// Text without '#' comes back whole; text that starts with '#' gives an empty string.
std::string CutAtHash(std::string_view s) {
    std::size_t p = s.find('#');
    return std::string(p == std::string_view::npos ? s : s.substr(0, p));
}

// Without a lookup function the result is null. The lock is optional too: when given, it is held
// for reading just for the call itself.
TURIItem* LookupPage(const TPageLookup& pages, std::int32_t id) {
    if (!pages.itemByID) return nullptr;
    if (!pages.lock) return pages.itemByID(id);
    TReadLock g(*pages.lock);
    return pages.itemByID(id);
}

}  // namespace

// Project 7 gets "lnk7".
std::string GetLinksTableName(std::int64_t projectID) {
    return "lnk" + std::to_string(projectID);
}

// The empty name tells callers that there is no table to work on, so creating and deleting return
// early on it.
std::string LinksTableName(const TProject* project) {
    if (!project || project->InMemory()) return {};
    return GetLinksTableName(project->ID);
}

void CreateLinksTable(TProject* project, TBase& base) {
    const std::string name = LinksTableName(project);
    if (name.empty()) return;
    // The row id is the key itself: UNIQUE on it would keep a second index of the same ids
    // (files made with it keep that index and work as before).
    base.ExecuteSQL(
        "CREATE  TABLE IF NOT EXISTS " + name +
        " (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,type INTEGER NOT NULL,"
        "url_from_id INTEGER NOT NULL,url_to TEXT,text TEXT,title TEXT,alt TEXT,no_follow INTEGER,"
        "hreflang TEXT,internal INTEGER)");
    // The table name is part of the index name because index names are shared by the whole
    // database: for lnk7 the index is url_fromlnk7. With a fixed name, IF NOT EXISTS would
    // silently skip the index of a second project.
    base.ExecuteSQL("CREATE INDEX IF NOT EXISTS url_from" + name + " ON " + name + "(url_from_id)");
    // The index on url_to follows once the crawl has written the table (see link_targets.h).
    base.ExecuteSQL("CREATE INDEX IF NOT EXISTS int_url" + name + " ON " + name + "(internal)");
}

void DropLinksTable(TProject* project, TBase& base) {
    // The noted rows go with the table, since their ids refer to rows that are about to disappear.
    if (project) SetLinkTargetRows(project->ID, nullptr);
    base.DropTable(LinksTableName(project));
}

void DeleteOutgoingLinks(TProject* project, std::int32_t pageID, TBase& base) {
    const std::string name = LinksTableName(project);
    if (name.empty()) return;
    // Taken before the table test, so the test and the DELETE run under one hold of the lock.
    TBaseLock lk(base);
    // Like the other table operations: a missing table leaves nothing to delete. Any other
    // error is raised, so a removal that needs these rows gone is not taken for done.
    if (!TableExists(name, base)) return;
    TFastQuery q("DELETE FROM " + QuoteIdent(name) + " WHERE (url_from_id=:ID)", base);
    q.BindInt(0, pageID);
    q.ExecSQL();
}

// Returns an empty list for anything but a main-domain home page, and callers use that emptiness
// as the test for falling back to the page's own URL.
std::vector<std::string> HomePageTargetForms(const TURIItem& pageValue) {
    std::uint16_t flags = 0;
    std::string_view u = pageValue.CompressedURL();
    if (!THashedURL::IsCompressedURL(u, flags) || !(flags & kUrlFlagMainDomain)) return {};
    // The first character of a compressed URL carries its flags; the rest is the text that all
    // forms have in common.
    std::string_view rest = u.substr(1);
    if (!THashedURL::IsHomePath(rest)) return {};
    // A site on its own port keeps ":port" after the flag; the page itself is stored without
    // the trailing slash, while links name it either way.
    if (rest.ends_with('/')) rest.remove_suffix(1);
    // Four flag sets times two endings give eight forms. With a rest of ":8080/" the slash is cut
    // first, so each flag character is followed once by ":8080" and once by ":8080/".
    std::vector<std::string> forms;
    for (const std::uint16_t f :
         {kUrlFlagNotSubdomain | kUrlFlagMainDomain, kUrlFlagNotSubdomain | kUrlFlagMainDomain | kUrlFlagWWW,
          kUrlFlagNotSubdomain | kUrlFlagMainDomain | kUrlFlagHTTP,
          kUrlFlagNotSubdomain | kUrlFlagMainDomain | kUrlFlagHTTP | kUrlFlagWWW})
        for (const char* slash : {"", "/"}) {
            std::string form(1, static_cast<char>(f));
            form.append(rest);
            form.append(slash);
            forms.push_back(std::move(form));
        }
    return forms;
}

bool IsHomePageForLinks(const TURIItem& pageValue) {
    return !HomePageTargetForms(pageValue).empty();
}

// ---- TLinksInserter ----

TLinksInserter::~TLinksInserter() = default;

// Drops all statements before anything else, as the chunk statements have the old table name in
// their SQL and belong to the old database. With an empty name the inserter stays unprepared and
// its write methods return 0.
void TLinksInserter::Prepare(const std::string& tableName, TBase& base) {
    q_.reset();
    for (auto& q : chunkQ_) q.reset();
    table_.clear();
    base_ = nullptr;
    if (tableName.empty()) return;
    q_ = std::make_unique<TFastQuery>(
        "INSERT INTO " + tableName +
            " (type, url_from_id, url_to, text, title, alt, no_follow, hreflang, internal) VALUES"
            " (:TYPE, :FROM_ID, :TO, :TEXT, :TITLE, :ALT, :NFL, :HREFLNG, :INT);",
        base);
    table_ = tableName;
    base_ = &base;
}

// Builds the statement for a chunk size on first use and keeps it until the next Prepare. Size
// index 2 means 4 rows, so 36 parameters.
TFastQuery& TLinksInserter::ChunkQuery(int sizeIndex) {
    auto& q = chunkQ_[sizeIndex];
    if (!q) {
        std::string sql =
            "INSERT INTO " + table_ +
            " (type, url_from_id, url_to, text, title, alt, no_follow, hreflang, internal) VALUES ";
        for (int r = 0; r < kChunkSizes[sizeIndex]; ++r)
            sql += r ? ",(?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?)";
        q = std::make_unique<TFastQuery>(sql, *base_);
    }
    return *q;
}

// Texts are bound without copying: the rows outlive the statement's run, and every parameter
// is bound again before the next run.
void TLinksInserter::BindRow(TFastQuery& q, int row, const TLinkRows::TRow& l) {
    // Each row takes nine parameters, so row 3 starts at 27. The order below must match the column
    // list of both INSERT texts, where title comes before alt.
    const int b = row * 9;
    q.BindInt(b, l.LinkType)
        .BindInt(b + 1, l.SrcURLID())
        .BindTextStatic(b + 2, l.To)
        .BindTextStatic(b + 3, l.Anchor)
        .BindTextStatic(b + 4, l.Title)
        .BindTextStatic(b + 5, l.Alt)
        .BindInt(b + 6, l.IsNoFollow() ? 1 : 0)
        .BindTextStatic(b + 7, l.Hreflang)
        .BindInt(b + 8, l.Internal ? 1 : 0);
}

// The rows of one INSERT get consecutive ids ending with the last one inserted.
void TLinksInserter::NoteTargets(std::size_t first, std::size_t count) {
    // Must run right after its INSERT, before another one changes the last row id. With last = 100
    // and count = 4 the rows get 97, 98, 99 and 100.
    if (!Targets) return;
    const std::int64_t last = base_->LastInsertRowId();
    for (std::size_t r = 0; r < count; ++r)
        Targets->Add(pending_[first + r].To, last - static_cast<std::int64_t>(count - 1 - r));
}

int TLinksInserter::WriteLink(const TLink& l) {
    if (!q_ || l.IsRejected()) return 0;
    TLinkRows rows;
    rows.Add(l);
    return WriteLinks(rows);
}

int TLinksInserter::WriteLinks(const TSimpleLinkList& links) {
    if (!q_) return 0;
    TLinkRows rows;
    rows.AddAll(links);
    return WriteLinks(rows);
}

int TLinksInserter::WriteLinks(const TLinkRows& rowsValue) {
    if (!q_) return 0;
    // The buffer is filled completely before the first bind and left alone while statements run,
    // because the bound texts are not copied.
    pending_.clear();
    rowsValue.ForEach([&](const TLinkRows::TRow& r) { pending_.push_back(r); });
    std::size_t i = 0;
    int written = 0;
    // Takes as many chunks of each size as fit, largest first. 90 rows go in as 64, 16, 4 and 4,
    // and the last 2 one by one.
    for (int si = 0; si < 3; ++si) {
        const auto size = static_cast<std::size_t>(kChunkSizes[si]);
        while (pending_.size() - i >= size) {
            TFastQuery& q = ChunkQuery(si);
            for (std::size_t r = 0; r < size; ++r) BindRow(q, static_cast<int>(r), pending_[i + r]);
            q.ExecNoRows();
            NoteTargets(i, size);
            i += size;
            written += static_cast<int>(size);
        }
    }
    // At most three rows are left here, one fewer than the smallest chunk.
    for (; i < pending_.size(); ++i) {
        BindRow(*q_, 0, pending_[i]);
        q_->ExecNoRows();
        NoteTargets(i, 1);
        ++written;
    }
    return written;
}

// ---- loaders ----

void LoadIncomingLinksFromDB(TLinkList& list, std::int64_t projectID, const TURIItem& pageValue,
                             std::uint16_t types, const TPageLookup& pagesValue, TBase& base) {
    if (pageValue.GetPageType() != ptHTML) return;
    const std::string u = pageValue.GetURL();
    std::vector<std::string> forms = HomePageTargetForms(pageValue);
    // Any page but the home page is looked up by one form, its own compressed URL.
    if (forms.empty()) forms.push_back(std::string(pageValue.CompressedURL()));
    std::string sql = "SELECT type, url_from_id, text, alt, no_follow FROM " +
                      QuoteIdent(GetLinksTableName(projectID)) + " WHERE (";
    // One test per form, joined by OR; eight home page forms make 24 parameters, bound below in
    // the same order.
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (i) sql += " OR ";
        sql += kTargetTest;
    }
    sql += ")";
    sql += LinkTargetRowsClause(projectID, forms);
    TBaseLock lk(base);
    TFastQuery q(sql, base);
    int p = 0;
    for (const std::string& f : forms) BindTarget(q, p, f);
    for (q.Open(); !q.Eof(); q.Next()) {
        std::int64_t type = q.AsInt(0);
        // The range is checked before the cast to eight bits, otherwise a stored 256 would turn
        // into 0 and pass as an ordinary link.
        if (type < 0 || type > 255 || !LinkTypeSelected(static_cast<std::uint8_t>(type), types)) continue;
        std::int64_t from = q.AsInt(1);
        // A page's links to itself do not count as incoming.
        if (from == pageValue.ID) continue;
        auto l = std::make_unique<TLink>();
        l->LinkType = static_cast<std::uint8_t>(type);
        // The link gets the page's own URL and not the stored target, so home page variants and
        // '#' parts all show as the same address.
        l->SetURL(u);
        l->Anchor = q.AsText(2);
        l->Alt = q.AsText(3);
        l->SetIsNoFollow(q.AsInt(4) > 0);
        // The list owns the link from here on and l is empty, so the source page is set through
        // the returned pointer.
        TLink* added = list.Add(l.release());
        added->SrcPage = LookupPage(pagesValue, static_cast<std::int32_t>(from));
    }
}

void LoadIncomingLinksFromMemory(TLinkList& list, const TSharedLinkList& memory, const TURIItem& pageValue,
                                 std::uint16_t types) {
    if (pageValue.GetPageType() != ptHTML) return;
    std::vector<std::string> forms = HomePageTargetForms(pageValue);
    if (forms.empty()) forms.push_back(CutAtHash(pageValue.CompressedURL()));
    memory.ForEach([&](const TLinkRows::TRow& l) {
        // The source is compared by page object here, where the database loader compares ids.
        if (l.SrcPage == &pageValue || !LinkTypeSelected(l.LinkType, types)) return;
        const std::string_view cu = l.CompressedURL();
        bool match = false;
        for (const std::string& f : forms) match = match || cu == f;
        if (!match) return;
        TLink* c = list.Add(l.ToLink());
        // The '#' part is dropped because the links are listed by the page they reach, not by the
        // place on it.
        c->HashAnchor.clear();
    });
}

void LoadOutgoingLinksFromDB(TLinkList& list, std::int64_t projectID, TURIItem& pageValue,
                             std::uint16_t types, TBase& base) {
    TBaseLock lk(base);
    TFastQuery q("SELECT type, url_to, text, title, alt, no_follow FROM " +
                     QuoteIdent(GetLinksTableName(projectID)) + " WHERE (url_from_id=:ParamFrom)",
                 base);
    q.BindInt(0, pageValue.ID);
    // Holds the lower-cased targets already listed, so each target appears once and the first row
    // read supplies its anchor, title and alt. Rows refused by the type mask never get in and so
    // cannot hide a later row of a selected type.
    std::unordered_set<std::string> taken;
    for (q.Open(); !q.Eof(); q.Next()) {
        std::int64_t type = q.AsInt(0);
        if (type < 0 || type > 255 || !LinkTypeSelected(static_cast<std::uint8_t>(type), types)) continue;
        std::string to = CutAtHash(q.AsText(1));
        // "Page#a" and "page#b" both become "page" and count as one target; a target that is only
        // a '#' part is skipped.
        if (to.empty() || !taken.insert(LowerAscii(to)).second) continue;
        auto l = std::make_unique<TLink>();
        l->SrcPage = &pageValue;
        l->LinkType = static_cast<std::uint8_t>(type);
        l->SetURL(to);
        l->Anchor = q.AsText(2);
        l->Title = q.AsText(3);
        l->Alt = q.AsText(4);
        l->SetIsNoFollow(q.AsInt(5) > 0);
        list.Add(l.release());
    }
}

void LoadOutgoingLinksFromMemory(TLinkList& list, const TSharedLinkList& memory, const TURIItem& pageValue,
                                 std::uint16_t types) {
    std::unordered_set<std::string> taken;
    memory.ForEach([&](const TLinkRows::TRow& l) {
        if (l.SrcPage != &pageValue || !LinkTypeSelected(l.LinkType, types)) return;
        std::unique_ptr<TLink> c = l.ToLink();
        // The link is built before this test because its URL without the '#' part is the key; a
        // repeated one is freed on return.
        if (!taken.insert(LowerAscii(c->URLNoHashAnchor())).second) return;
        c->HashAnchor.clear();
        list.Add(std::move(c));
    });
}

// Unlike the outgoing loader, this keeps repeated targets and the '#' part, so every declared
// alternate is listed.
void LoadHreflangLinksFromDB(TLinkList& list, std::int64_t projectID, TURIItem& pageValue, TBase& base) {
    TBaseLock lk(base);
    TFastQuery q("SELECT url_to, hreflang FROM " + QuoteIdent(GetLinksTableName(projectID)) +
                     " WHERE (([url_from_id]=:FROM_ID) AND ([type]=:TYPE))",
                 base);
    q.BindInt(0, pageValue.ID).BindInt(1, ltAlternate);
    for (q.Open(); !q.Eof(); q.Next()) {
        auto l = std::make_unique<TLink>();
        l->SrcPage = &pageValue;
        l->LinkType = ltAlternate;
        l->SetURL(q.AsText(0));
        std::string h = q.AsText(1);
        std::size_t a = h.find_first_not_of(" \t\r\n"), b = h.find_last_not_of(" \t\r\n");
        // Trims blanks at both ends: " en-us " has a = 1 and b = 5, giving five characters. An
        // all-blank value is handled apart, since substr would throw on a start of npos.
        l->Hreflang = a == std::string::npos ? std::string() : h.substr(a, b - a + 1);
        list.Add(l.release());
    }
}

void LoadHreflangLinksFromMemory(TLinkList& list, const TSharedLinkList& memory, const TURIItem& pageValue) {
    memory.ForEach([&](const TLinkRows::TRow& l) {
        if (l.SrcPage == &pageValue && l.LinkType == ltAlternate) list.Add(l.ToLink());
    });
}

}  // namespace kes
