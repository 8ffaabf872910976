/*
 * Writes page records as rows of a project's pages table and builds them back. An insert names
 * just the columns of the page's class, so the column lists, the SQL made from them and the
 * parameter numbers in the Fill functions must agree; reading goes by a column's position in the
 * whole table. The prepared inserts are shared by the process, and PrepareProjectInsertQueries has
 * to run before DBInsert can write. Where the database lock and the statements' mutex are both
 * held, the database lock comes first. Loading turns rows into pages one by one and adds them to
 * the store in batches.
 */
#include "model/pages_table.h"

#include <array>
#include <mutex>
#include <vector>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/meta_data_pusher.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

namespace {

struct TColumnDef {
    const char* name;
    const char* type;
};

// Indexed by TColIndex, so the order must match that enumeration. Rows are read by the same
// positions, so a column put in the middle would shift what is read from existing tables; at the
// end, it merely reads as absent there.
constexpr std::array<TColumnDef, kPagesColumnCount> kColumns{{
    {"id", "INTEGER PRIMARY KEY NOT NULL"},  // the row id: UNIQUE would add a second index of it
    {"url", "TEXT NOT NULL"},
    {"code", "INTEGER NOT NULL DEFAULT 0"},
    {"page_type", "INTEGER NOT NULL DEFAULT 0"},
    {"status_id", "INTEGER NOT NULL DEFAULT -1"},
    {"content_type_id", "INTEGER NOT NULL DEFAULT -1"},
    {"server_id", "INTEGER NOT NULL DEFAULT -1"},
    {"title", "TEXT DEFAULT NULL"},
    {"meta_desc", "TEXT DEFAULT NULL"},
    {"meta_keywords", "TEXT DEFAULT NULL"},
    {"meta_robots", "INTEGER DEFAULT 0"},
    {"meta_robots_text", "TEXT"},
    {"h1", "TEXT DEFAULT NULL"},
    {"h2", "TEXT DEFAULT NULL"},
    {"h3", "TEXT DEFAULT NULL"},
    {"h4", "TEXT DEFAULT NULL"},
    {"h5", "TEXT DEFAULT NULL"},
    {"h6", "TEXT DEFAULT NULL"},
    {"size", "INTEGER NOT NULL DEFAULT 0"},
    {"word_count", "INTEGER NOT NULL DEFAULT 0"},
    {"last_modified", "REAL"},
    {"redirect_url", "TEXT"},
    {"time_parse", "INTEGER NOT NULL DEFAULT 0"},
    {"time_response", "INTEGER NOT NULL DEFAULT 0"},
    {"time_load", "INTEGER NOT NULL DEFAULT 0"},
    {"hash_html", "TEXT"},
    {"img_alt", "TEXT"},
    {"img_title", "TEXT"},
    {"internal_link", "INTEGER NOT NULL DEFAULT 1"},
    {"hreflang", "TEXT"},
    {"hreflang_url", "TEXT"},
    {"internal_links", "INTEGER NOT NULL DEFAULT 0"},
    {"external_links", "INTEGER NOT NULL DEFAULT 0"},
    {"canonical", "TEXT"},
    {"next", "TEXT"},
    {"prev", "TEXT"},
    {"refresh", "TEXT"},
    {"content_size", "INTEGER DEFAULT 0"},
    {"yndx_indexed", "INTEGER DEFAULT 0"},
    {"yndx_index_date", "REAL DEFAULT 0"},
    {"alt_media", "TEXT DEFAULT NULL"},
    {"alt_media_url", "TEXT DEFAULT NULL"},
    {"pr", "REAL DEFAULT NULL"},
    {"pr_state", "INTEGER DEFAULT 0"},
    {"ext_state", "BIGINT DEFAULT 0"},
    {"int_inc_lnks", "INTEGER DEFAULT 0"},
    {"alt_lng_lnks", "INTEGER DEFAULT 0"},
    {"uniq", "INTEGER DEFAULT -1"},
    {"score", "INTEGER DEFAULT -1"},
    {"src_id", "INTEGER DEFAULT -1"},
    {"cd", "SMALLINT DEFAULT -1"},
    {"rbt_ln", "SMALLINT DEFAULT -1"},
}};

// The thirteen columns each class writes, as parameters 0 to 12 in the order FillItemParams binds
// them. The class lists below append to this one, so their own values start at 13. They are
// initialised from it in order of definition, so it has to stay above them.
const TColIndexArray kItemCols{pg_col_id,           pg_col_url,          pg_col_Code,
                               pg_col_PageType,     pg_col_StatusID,     pg_col_ContentTypeID,
                               pg_col_ServerID,     pg_col_Size,         pg_col_TimeResponse,
                               pg_col_LastModified, pg_col_InternalLink, pg_col_SrcID,
                               pg_col_RbtLine};

TColIndexArray With(TColIndexArray base, std::initializer_list<TColIndex> more) {
    base.insert(base.end(), more);
    return base;
}

// A redirect counts the links to it as an HTML page does, in the same column.
const TColIndexArray kRedirectCols =
    With(kItemCols, {pg_col_RedirectURL, pg_col_Ext_State, pg_col_Cd, pg_col_Inc_Int_Links});
// A record of no known type keeps them too (an address that could not be fetched).
const TColIndexArray kOtherCols = With(kItemCols, {pg_col_Cd, pg_col_Inc_Int_Links});
const TColIndexArray kImageCols = With(kItemCols, {pg_col_ImgAlt, pg_col_ImgTitle, pg_col_Ext_State});
// FillHTMLParams binds in exactly this order, parameters 13 to 42. Columns left out, such as those
// of the page rank and the score, get the table's defaults when the row is inserted.
const TColIndexArray kHTMLCols = With(kItemCols, {pg_col_Title,
                                                  pg_col_MetaDescription,
                                                  pg_col_MetaKeywords,
                                                  pg_col_MetaRobotsText,
                                                  pg_col_H1,
                                                  pg_col_H2,
                                                  pg_col_H3,
                                                  pg_col_H4,
                                                  pg_col_H5,
                                                  pg_col_H6,
                                                  pg_col_TimeLoad,
                                                  pg_col_TimeParse,
                                                  pg_col_WordCount,
                                                  pg_col_HrefLang,
                                                  pg_col_HrefLangURL,
                                                  pg_col_HashHTML,
                                                  pg_col_InternalLinks,
                                                  pg_col_ExternalLinks,
                                                  pg_col_Canonical,
                                                  pg_col_NextURL,
                                                  pg_col_PrevURL,
                                                  pg_col_RefreshURL,
                                                  pg_col_CharCount,
                                                  pg_col_AltMedia,
                                                  pg_col_AltMediaURL,
                                                  pg_col_Ext_State,
                                                  pg_col_Inc_Int_Links,
                                                  pg_col_Alt_Lng_Lnks,
                                                  pg_col_Uniq,
                                                  pg_col_Cd});

// The shared statements, by class: item, image, HTML, redirect, other.
enum { qItem, qImage, qHTML, qRedirect, qOther, qCount };

// The statements all insert into table on base. base is null while none are prepared, and a single
// entry can be null when its rebuilding after a failed insert failed too.
struct TInsertQueries {
    std::mutex mutex;  // guards preparing against use from another thread
    TBase* base = nullptr;
    std::string table;
    std::array<std::unique_ptr<TFastQuery>, qCount> q;
};
TInsertQueries& Queries() {
    static TInsertQueries q;
    return q;
}

int QueryIndexFor(std::uint8_t pageType) {
    switch (pageType) {
        case ptHTML:
            return qHTML;
        case ptImage:
            return qImage;
        case ptRedirect:
            return qRedirect;
        case ptOther:
            return qOther;
        // A type without a case of its own is written with the common columns alone;
        // FillInsertParams has the matching default and binds nothing more.
        default:
            return qItem;
    }
}

const TColIndexArray& ColsOfQuery(int i) {
    switch (i) {
        case qHTML:
            return kHTMLCols;
        case qImage:
            return kImageCols;
        case qRedirect:
            return kRedirectCols;
        case qOther:
            return kOtherCols;
        default:
            return kItemCols;
    }
}

void BindTextOrNull(TFastQuery& q, int i, bool has, std::string_view v) {
    if (has)
        q.BindText(i, v);
    else
        q.BindNull(i);
}

// Parameters are numbered from 0 and follow kItemCols, so a change in one needs the same change in
// the other.
void FillItemParams(TFastQuery& q, const TURIItem& p) {
    q.BindInt(0, p.ID);
    q.BindText(1, p.CompressedURL());
    q.BindInt(2, p.Code);
    q.BindInt(3, p.GetPageType());
    q.BindInt(4, p.StatusIndex());
    q.BindInt(5, p.ContentTypeIndex());
    q.BindInt(6, p.ServerIndex());
    q.BindInt(7, p.Size);  // all 64 bits: files above 2 GiB keep their size
    q.BindInt(8, p.TimeResponseMs);
    q.BindDouble(9, p.LastModified);
    q.BindInt(10, p.Options());
    q.BindInt(11, p.SourceID());
    q.BindInt(12, p.RobotsMatchLine);
}

void FillRedirectParams(TFastQuery& q, TURIRedirect& p) {
    q.BindText(13, p.RedirectsList().Text());
    q.BindInt(14, StoredIssueBits(p));
    q.BindInt(15, p.MinClickDepth());
    q.BindInt(16, p.IncomingIntLinks());
}

void FillOtherParams(TFastQuery& q, const TURIItem& p) {
    // A page without counters gets -1 and 0, the same values the table has as defaults for these
    // two columns.
    const TURIItemIncCounter* c = p.AsCounter();
    q.BindInt(13, c ? c->MinClickDepth() : -1);
    q.BindInt(14, c ? c->IncomingIntLinks() : 0);
}

void FillImageParams(TFastQuery& q, const TURIImage& p) {
    q.BindText(13, p.ImgAlt.view());
    q.BindText(14, p.ImgTitle.view());
    // Two flags packed into the column that holds issue bits for other classes: bit 0 for
    // InHEADOnly, bit 1 for InImgSrc, so a page with both stores 3. DBRead takes them apart with
    // the same masks.
    q.BindInt(15, (p.InHEADOnly ? 1 : 0) | (p.InImgSrc ? 2 : 0));
}

// The running index must meet the columns in the order of kHTMLCols. SQLite accepts most values in
// most columns, so a line moved here but not in the list would put values into the wrong column
// without an error.
void FillHTMLParams(TFastQuery& q, TURIHTML& p) {
    std::string v;
    int i = 13;
    for (TMetaIndex m : {stIndexTitle, stIndexDescription, stIndexKeywords}) {
        v.clear();
        // Only vlMissing becomes NULL; a value that is present but empty is stored as empty text.
        // ReadHTML tells the two apart by IsNull, so an empty title comes back as set and an
        // absent one does not.
        bool has = p.GetMetaString(m, v) != vlMissing;
        BindTextOrNull(q, i++, has, v);
    }
    q.BindText(i++, p.MetaRobotsText());
    for (int level = 0; level < 6; ++level) {
        v.clear();
        p.GetHEscapedText(level, v);
        // Unlike the texts above, a level with no text is stored as NULL, and ReadHTML then leaves
        // that level alone.
        BindTextOrNull(q, i++, !v.empty(), v);
    }
    const THTMLRareData* r = p.RareData();
    q.BindInt(i++, p.TimeLoad);
    q.BindInt(i++, p.TimeParse);
    q.BindInt(i++, p.WordCount);
    // The rare block may not exist. Its link texts are then stored empty, while the two
    // alternate-media columns below become NULL to keep "not set" apart from "set to nothing".
    q.BindText(i++, r ? std::string_view(r->HrefLang) : std::string_view());
    q.BindText(i++, r ? std::string_view(r->HrefLangURL) : std::string_view());
    q.BindText(i++, p.HashHTML());
    q.BindInt(i++, p.InternalLinks);
    q.BindInt(i++, p.ExternalLinks);
    q.BindText(i++, p.CompressedCanonical());
    q.BindText(i++, p.NextURL());
    q.BindText(i++, p.PrevURL());
    q.BindText(i++, p.RefreshURL());
    q.BindInt(i++, p.CharCount);
    BindTextOrNull(q, i++, r && r->AlternateMedia.IsSet(),
                   r ? std::string_view(r->AlternateMedia.Value()) : "");
    BindTextOrNull(q, i++, r && r->AlternateMediaURL.IsSet(),
                   r ? std::string_view(r->AlternateMediaURL.Value()) : "");
    q.BindInt(i++, StoredIssueBits(p));
    q.BindInt(i++, p.IncomingIntLinks());
    q.BindInt(i++, p.AltLngCount);
    q.BindInt(i++, p.Uniq);
    q.BindInt(i++, p.MinClickDepth());
}

void FillInsertParams(TFastQuery& q, TURIItem& p) {
    FillItemParams(q, p);
    // The casts trust GetPageType to name the real class. A new page type needs a case here
    // together with its column list and its query index, or its own values are not stored.
    switch (p.GetPageType()) {
        case ptHTML:
            FillHTMLParams(q, static_cast<TURIHTML&>(p));
            break;
        case ptImage:
            FillImageParams(q, static_cast<const TURIImage&>(p));
            break;
        case ptRedirect:
            FillRedirectParams(q, static_cast<TURIRedirect&>(p));
            break;
        case ptOther:
            FillOtherParams(q, p);
            break;
        default:
            break;
    }
}

// Accepts exactly 32 digits of either letter case; "fF" gives 15 * 16 + 15 = 255. On a bad digit
// the bytes before it are already written, so out is to be used only after true.
bool HexToBytes(std::string_view hex, std::array<std::uint8_t, 16>& out) {
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() != 32) return false;
    for (std::size_t i = 0; i < 16; ++i) {
        int h = nib(hex[2 * i]), l = nib(hex[2 * i + 1]);
        if (h < 0 || l < 0) return false;
        out[i] = static_cast<std::uint8_t>(h * 16 + l);
    }
    return true;
}

// Reads by position; columns the table does not have read as NULL.
struct TRowReader {
    const TFastQuery& t;
    int count;
    bool Has(TColIndex c) const { return c < count; }
    bool IsNull(TColIndex c) const { return !Has(c) || t.IsNull(c); }
    // def covers a column the table does not have. A NULL in a column that exists still goes
    // through AsInt, so callers that must tell NULL from a number ask IsNull first.
    std::int64_t Int(TColIndex c, std::int64_t def = 0) const { return Has(c) ? t.AsInt(c) : def; }
    double Real(TColIndex c) const { return Has(c) ? t.AsDouble(c) : 0.0; }
    std::string Text(TColIndex c) const { return Has(c) ? t.AsText(c) : std::string(); }
};

// Clamps instead of wrapping: 3000000000 becomes 2147483647 and not a negative number.
std::int32_t ToInt32(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

void ReadHTML(TURIHTML& p, const TRowReader& r) {
    // Canonical before the issue set, so the stored HasCanonical/NonCanonical bits stand.
    std::string canonical = r.Text(pg_col_Canonical);
    if (!canonical.empty()) p.SetCanonical(canonical);
    // Replaces the issue set as a whole, so it has to come before the robots text, whose setter
    // derives its bits anew; in the other order the stored bits would overwrite the derived ones.
    p.SetOnPageErrors(static_cast<std::uint64_t>(r.Int(pg_col_Ext_State)));
    // Positions count from 0 and this column is at 50, so a table needs 51 columns to have it. In
    // a shorter one the page keeps the depth it was created with. The other tests of count below
    // work the same way.
    if (r.count > 50) p.SetMinClickDepth(ToInt32(r.Int(pg_col_Cd, -1)));
    std::string robots = r.Text(pg_col_MetaRobotsText);
    if (!robots.empty()) p.SetMetaRobotsText(robots);  // re-derives the robots bits

    p.TimeLoad = ToInt32(r.Int(pg_col_TimeLoad));
    p.TimeParse = ToInt32(r.Int(pg_col_TimeParse));
    p.WordCount = ToInt32(r.Int(pg_col_WordCount));
    p.InternalLinks = ToInt32(r.Int(pg_col_InternalLinks));
    p.ExternalLinks = ToInt32(r.Int(pg_col_ExternalLinks));
    p.CharCount = ToInt32(r.Int(pg_col_CharCount));
    std::int64_t indexing = r.Int(pg_col_YNDX);
    // A number outside the range becomes ndxNA, so the cast is not made from a value beyond
    // ndxSkippedError. The page-rank state below is checked in the same manner.
    p.SetIndexing(indexing >= 0 && indexing <= ndxSkippedError ? static_cast<TPageIndexing>(indexing)
                                                               : ndxNA);
    if (r.t.FieldType(pg_col_PR) == TFieldType::ftFloat || r.t.FieldType(pg_col_PR) == TFieldType::ftInteger)
        p.PageRank = static_cast<float>(r.Real(pg_col_PR));
    std::int64_t prState = r.Int(pg_col_PR_State);
    p.SetPageRankError(prState >= 0 && prState <= prerrNoLinks ? static_cast<TPRStatusError>(prState)
                                                               : prerrNO);
    p.SetIncomingIntLinks(ToInt32(r.Int(pg_col_Inc_Int_Links)));
    if (r.count > 46) p.AltLngCount = ToInt32(r.Int(pg_col_Alt_Lng_Lnks));
    if (r.count >= 48) p.Uniq = ToInt32(r.Int(pg_col_Uniq, -1));

    // Fields few pages have go to the rare block only when they hold something.
    std::string hrefLang = r.Text(pg_col_HrefLang), hrefLangURL = r.Text(pg_col_HrefLangURL);
    std::string next = r.Text(pg_col_NextURL), prev = r.Text(pg_col_PrevURL),
                refresh = r.Text(pg_col_RefreshURL);
    double indexDate = r.Real(pg_col_YNDX_DT);
    std::int64_t score = r.count > 48 ? r.Int(pg_col_Score, -1) : -1;
    bool media = !r.IsNull(pg_col_AltMedia), mediaURL = !r.IsNull(pg_col_AltMediaURL);
    if (!hrefLang.empty() || !hrefLangURL.empty() || !next.empty() || !prev.empty() || !refresh.empty() ||
        indexDate != 0 || score != -1 || media || mediaURL) {
        // One field with content is enough to fill the block with all of them, the empty ones and
        // a score of -1 included. The test has to stay ahead of the moves, which take the texts
        // out of the local strings.
        THTMLRareData& rare = p.Rare();
        rare.HrefLang = std::move(hrefLang);
        rare.HrefLangURL = std::move(hrefLangURL);
        rare.NextURL = std::move(next);
        rare.PrevURL = std::move(prev);
        rare.RefreshURL = std::move(refresh);
        rare.IndexingCheckDate = indexDate;
        rare.PageSpeedScore = ToInt32(score);
        if (media) rare.AlternateMedia.SetValue(r.Text(pg_col_AltMedia));
        if (mediaURL) rare.AlternateMediaURL.SetValue(r.Text(pg_col_AltMediaURL));
    }

    // Duplicate keys only for internal pages that answered 200.
    if (!p.IsInternal200()) return;
    // Title, description and H1 travel in this container to the pusher, while keywords and H2 to
    // H6 are set on the page directly. If the three are all NULL, push stays false and the
    // container is freed unused. Pages turned away by the test above get none of these texts from
    // the row, and no hash either.
    auto container = std::make_unique<TMetaDataContainer>(&p);
    bool push = false;
    if (!r.IsNull(pg_col_Title)) {
        container->Title().SetValue(r.Text(pg_col_Title));
        push = true;
    }
    if (!r.IsNull(pg_col_MetaDescription)) {
        container->Description().SetValue(r.Text(pg_col_MetaDescription));
        push = true;
    }
    TStringWithTrigger keywords;
    if (!r.IsNull(pg_col_MetaKeywords)) keywords.SetValue(r.Text(pg_col_MetaKeywords));
    if (keywords.IsSet()) p.SetMetaStringLocked(stIndexKeywords, keywords);
    if (!r.IsNull(pg_col_H1)) {
        container->H1.SetValue(r.Text(pg_col_H1));
        push = true;
    }
    for (int level = 1; level < 6; ++level) {
        // Relies on the six heading columns being neighbours: level 3 gives the third column after
        // H1, which is H4.
        auto col = static_cast<TColIndex>(pg_col_H1 + level);
        if (!r.IsNull(col)) p.SetEscapedHText(level, r.Text(col));
    }
    std::array<std::uint8_t, 16> md5{};
    // An empty or malformed hash is passed over and neither MD5 is stored. The second one is for
    // pages whose canonical matches, so the canonical address must have been set by now, as it is
    // at the top.
    if (HexToBytes(r.Text(pg_col_HashHTML), md5)) {
        p.StoreMD5(md5);
        if (p.IsCanonicalMatched()) p.StoreMD5RC(md5);
    }
    if (push) {
        auto& m = ProjectData();
        if (m.MetaDataPusher) m.MetaDataPusher->Push(std::move(container));
    }
}

}  // namespace

std::vector<std::string> ColumnNamesOf(const TColIndexArray& cols) {
    std::vector<std::string> r;
    r.reserve(cols.size());
    for (TColIndex c : cols) r.emplace_back(kColumns[c].name);
    return r;
}

// An existing table is left as it is, even one with fewer columns, which is why the readers check
// the column count. The text begins, for a table pg7, with CREATE TABLE IF NOT EXISTS pg7 ("id"
// INTEGER PRIMARY KEY NOT NULL,"url" TEXT NOT NULL, and the last column closes the bracket in
// place of a comma.
std::string PagesTableCreateSQL(const std::string& name) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + name + " (";
    for (int i = 0; i < kPagesColumnCount; ++i) {
        sql += '"';
        sql += kColumns[i].name;
        sql += "\" ";
        sql += kColumns[i].type;
        sql += i + 1 < kPagesColumnCount ? "," : ")";
    }
    return sql;
}

const TColIndexArray& GetArrayOfFieldIndexes(std::uint8_t pageType) {
    return ColsOfQuery(QueryIndexFor(pageType));
}

// Project 7 has table "pg7". The inserts are prepared with this name, while creating, deleting and
// loading ask the project for DBPagesTableName, so the two must give the same result.
std::string PagesTableNameByID(std::uint32_t AID) {
    return "pg" + std::to_string(AID);
}

void CreatePagesTable(TProject* project, TBase& base) {
    if (!project) return;
    const std::string name = project->DBPagesTableName();
    if (name.empty()) return;
    base.ExecuteSQL(PagesTableCreateSQL(name));
    // Rows are looked up by URL.
    base.ExecuteSQL("CREATE INDEX IF NOT EXISTS url" + name + " ON " + name + "(url)");
}

void DropPagesTable(TProject* project, TBase& base) {
    if (project) base.DropTable(project->DBPagesTableName());
}

void DeletePageRow(TProject* project, std::int32_t AID, TBase& base) {
    // An ID of 0 or below is taken as a page without a row, and nothing is sent to the database.
    if (!project || AID <= 0) return;
    const std::string name = project->DBPagesTableName();
    if (name.empty()) return;
    TBaseLock lk(base);
    TFastQuery q("DELETE FROM " + QuoteIdent(name) + " WHERE (id=:ID)", base);
    q.BindInt(0, AID);
    q.ExecSQL();
}

void PrepareProjectInsertQueries(std::int32_t projectID, TBase& base) {
    // The statements' mutex guards only the pointers: it is never held while SQLite (and with
    // it the database lock) is reached, so the two locks are never taken in both orders.
    TBaseLock dbLock(base);
    auto& s = Queries();
    std::array<std::unique_ptr<TFastQuery>, qCount> fresh;
    std::string table;
    // Project 0 switches inserting off: the set is swapped for an empty one and DBInsert then
    // reports that nothing is prepared. Otherwise the whole set is built before the swap, so an
    // exception while building leaves the former statements in place.
    if (projectID != 0) {
        table = PagesTableNameByID(static_cast<std::uint32_t>(projectID));
        for (int i = 0; i < qCount; ++i)
            fresh[i] = std::make_unique<TFastQuery>(
                BuildInsertSQL(table, ColumnNamesOf(ColsOfQuery(i)), false), base);
    }
    {
        std::lock_guard g(s.mutex);
        s.q.swap(fresh);
        s.table = std::move(table);
        s.base = projectID != 0 ? &base : nullptr;
    }
    // The old statements are finalised here, outside the mutex.
}

bool InsertQueriesPrepared() {
    auto& s = Queries();
    std::lock_guard g(s.mutex);
    // The set is prepared together, so the statement for common items is taken as the sign for
    // all.
    return s.q[qItem] != nullptr;
}

// The pointer still belongs to the shared set. It dies when the statements are prepared again or
// when a failed insert replaces this one, so it is for immediate use and not for keeping. Null
// when nothing is prepared.
TFastQuery* InsertQueryFor(std::uint8_t pageType) {
    auto& s = Queries();
    std::lock_guard g(s.mutex);
    return s.q[QueryIndexFor(pageType)].get();
}

// Each way out sets optSavedToDB to match the outcome. A failed insert is reported by false and
// the error text, not by an exception, so callers have to look at the result.
bool DBInsert(TURIItem& pageValue, std::string* error) {
    auto& s = Queries();
    const int qi = QueryIndexFor(pageValue.GetPageType());
    TBase* base = nullptr;
    {
        // This first look only finds out which database to lock. The mutex is let go before that
        // lock is taken, since holding it while waiting would reverse the order used when
        // preparing.
        std::lock_guard g(s.mutex);
        base = s.q[qi] ? s.base : nullptr;
    }
    if (!base) {
        pageValue.SetOptionFlag(optSavedToDB, false);
        if (error) *error = "The page insert statements are not prepared";
        return false;
    }
    // The database lock serialises the inserts; the statement is used outside the mutex.
    TBaseLock lk(*base);
    TFastQuery* q = nullptr;
    std::string table;
    {
        // Asked again because the set may have been replaced or emptied while this thread waited
        // for the database; the answer from before the wait is not relied on.
        std::lock_guard g(s.mutex);
        q = s.q[qi].get();
        table = s.table;
    }
    if (!q) {
        pageValue.SetOptionFlag(optSavedToDB, false);
        if (error) *error = "The page insert statements are not prepared";
        return false;
    }
    try {
        FillInsertParams(*q, pageValue);
        q->ExecNoRows();
        pageValue.SetOptionFlag(optSavedToDB, true);
        return true;
    } catch (const std::exception& e) {
        pageValue.SetOptionFlag(optSavedToDB, false);
        if (error) *error = e.what();
        // A failed statement may be left unusable: the next insert gets a fresh one.
        std::unique_ptr<TFastQuery> fresh;
        // Has its own try so that a failure to prepare does not escape from the handler. The text
        // in error stays that of the insert, which is the one the caller needs.
        try {
            fresh = std::make_unique<TFastQuery>(BuildInsertSQL(table, ColumnNamesOf(ColsOfQuery(qi)), false),
                                                 *base);
        } catch (const std::exception&) {
            // Left empty: the next insert reports that it cannot run.
        }
        {
            std::lock_guard g(s.mutex);
            // The swap leaves the failed statement in fresh, which frees it at the end of the
            // handler: after the mutex is released, with the database lock still held.
            s.q[qi].swap(fresh);
        }
        return false;
    }
}

bool InsertPageRow(TProject* project, TURIItem& pageValue, std::string* error) {
    // The project is tested for null and not used further: the row goes to the table whose
    // statements are prepared. With a null project error is left untouched.
    if (!project) return false;
    return DBInsert(pageValue, error);
}

void DBRead(TURIItem& p, const TFastQuery& t, int columnCount) {
    TRowReader r{t, columnCount};
    p.ID = ToInt32(r.Int(pg_col_id));
    std::int64_t code = r.Int(pg_col_Code);
    // A code that does not fit 16 bits becomes 0 instead of wrapping: 70000 would otherwise turn
    // into 4464.
    p.Code = code >= 0 && code <= 0xFFFF ? static_cast<std::uint16_t>(code) : 0;
    p.SetVocabularyIndexes(ToInt32(r.Int(pg_col_StatusID, -1)), ToInt32(r.Int(pg_col_ContentTypeID, -1)),
                           ToInt32(r.Int(pg_col_ServerID, -1)));
    // The row holds the options as they were just before the insert, saving flags included. Those
    // spoke of the page in memory at that time, so they are cleared and the loaded page starts
    // without them.
    p.SetOptions(ToInt32(r.Int(pg_col_InternalLink, 1)) & ~(optSavedToDB | optWriteToDB | optUnused2000));
    p.Size = r.Int(pg_col_Size);
    p.TimeResponseMs = ToInt32(r.Int(pg_col_TimeResponse));
    p.LastModified = r.Real(pg_col_LastModified);
    p.SetSourceID(ToInt32(r.Int(pg_col_SrcID, -1)));
    // This is the last column, so a table has it only with the full count. A value beyond 16 bits
    // becomes -1 as well; 40000 would otherwise wrap to -25536.
    std::int64_t rbt = columnCount >= kPagesColumnCount ? r.Int(pg_col_RbtLine, -1) : -1;
    p.RobotsMatchLine = static_cast<std::int16_t>(rbt >= INT16_MIN && rbt <= INT16_MAX ? rbt : -1);
    if (p.Code == 775 || p.Code == 777 || p.Code == 999) p.Code = 0;

    // The casts rely on the page having been created from this row's own page type, as ReadPageRow
    // does before it calls here.
    switch (p.GetPageType()) {
        case ptHTML:
            ReadHTML(static_cast<TURIHTML&>(p), r);
            break;
        case ptRedirect: {
            auto& rd = static_cast<TURIRedirect&>(p);
            rd.SetOnPageErrors(static_cast<std::uint64_t>(r.Int(pg_col_Ext_State)));
            if (columnCount > 50) rd.SetMinClickDepth(ToInt32(r.Int(pg_col_Cd, -1)));
            rd.SetIncomingIntLinks(ToInt32(r.Int(pg_col_Inc_Int_Links)));
            std::string chain = r.Text(pg_col_RedirectURL);
            if (!chain.empty()) rd.RedirectsList().SetText(chain);
            break;
        }
        case ptImage: {
            auto& im = static_cast<TURIImage&>(p);
            std::int64_t bits = r.Int(pg_col_Ext_State);
            im.SetOnPageErrors(static_cast<std::uint64_t>(bits));
            im.ImgAlt = r.Text(pg_col_ImgAlt);
            im.ImgTitle = r.Text(pg_col_ImgTitle);
            im.InHEADOnly = bits & 1;
            im.InImgSrc = bits & 2;
            break;
        }
        default:
            if (auto* f = dynamic_cast<TURIItemWithFlags*>(&p))
                f->SetOnPageErrors(static_cast<std::uint64_t>(r.Int(pg_col_Ext_State)));
            // In this branch the type does not tell the class, so the object itself is asked
            // whether it carries issue bits and link counters.
            if (TURIItemIncCounter* c = p.AsCounter()) {
                if (columnCount > 50) c->SetMinClickDepth(ToInt32(r.Int(pg_col_Cd, -1)));
                c->SetIncomingIntLinks(ToInt32(r.Int(pg_col_Inc_Int_Links)));
            }
            break;
    }
}

// Any failure becomes null with its reason in error, so one bad row costs that row and not the
// whole load.
std::unique_ptr<TURIItem> ReadPageRow(const TFastQuery& t, int columnCount, std::string* error) {
    try {
        // page_type is at position 3, so the table needs at least four columns before the reads
        // below make sense.
        if (columnCount <= pg_col_PageType) throw std::runtime_error("the table has no page_type column");
        std::string url = t.AsText(pg_col_url);
        if (url.empty()) throw std::runtime_error("the row has no URL");
        std::int64_t type = t.AsInt(pg_col_PageType);
        // A type outside 0 to 255 is read as 0 rather than cut down to 8 bits, where 257 would
        // pass for type 1.
        auto page = CreateURIItemByType(type >= 0 && type <= 255 ? static_cast<std::uint8_t>(type) : 0, url);
        DBRead(*page, t, columnCount);
        return page;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
}

// Leaves out two bits that are thus not kept from one session to the next. The rest is stored as a
// signed number and cast back on reading, so even the highest bit survives the trip.
std::int64_t StoredIssueBits(const TURIItemWithFlags& p) {
    return static_cast<std::int64_t>(p.OnPageErrors() & ~(issue::IncomingChanged | issue::ClickDepthChanged));
}

std::int64_t LoadProjectPagesInto(TProject* project, const TPageSink& add,
                                  const TProgressBarEvent& progressValue, TBase& base,
                                  const TLogMessageEvent& log) {
    if (!project) return 0;
    const std::string name = project->DBPagesTableName();
    if (name.empty()) return 0;
    // Held for the whole read, and add runs under it. LoadProjectPages takes the store's write
    // lock inside add, so the order is database first, then store; a thread that waits for the
    // database while holding the store's lock could deadlock with a load.
    TBaseLock lk(base);
    // The count kept is the progress's measure (the pages read are counted when they are in).
    std::int64_t n = project->Metrics.PagesCount.load();
    if (n <= 0) n = TableRecordCount(name, {}, base);
    if (n <= 0) return 0;
    if (progressValue) progressValue(pbSetMax, ToInt32(n));
    TFastTable table(name, base);
    const int columns = table.FieldCount();
    if (columns < kPagesMinReadableColumns && log)
        log(Lvl_Warning, "Pages table " + name + " has " + std::to_string(columns) +
                             " columns; missing columns are read as their defaults");
    auto& model = ProjectData();
    std::int64_t added = 0;
    std::string error;
    // Cancelling takes effect between rows. Pages handed over before that stay with the receiver
    // and are part of the returned count.
    for (table.Open(); !table.Eof() && !model.ProjectLoadCancelled.load(); table.Next()) {
        std::unique_ptr<TURIItem> page = ReadPageRow(table, columns, &error);
        if (page) {
            add(page);
            ++added;
        } else if (log) {
            log(Lvl_Warning,
                "Pages table " + name + ": row " + std::to_string(table.AsInt(0)) + " skipped: " + error);
        }
        // Skipped rows count as steps too, since the maximum was set from the number of records
        // and not of readable pages.
        if (progressValue) progressValue(pbStep2, 1);
    }
    table.CloseQuery();
    return added;
}

std::int64_t LoadProjectPages(TProject* project, TFilteredPageList& list,
                              const TProgressBarEvent& progressValue, TBase& base,
                              const TLogMessageEvent& log) {
    // Pages go in by batches, each under a short write hold, so readers (the window's grid) are
    // never held for the whole read of the table and see the rows as they arrive.
    constexpr std::size_t kPagesPerHold = 4096;
    std::vector<std::unique_ptr<TURIItem>> batch;
    batch.reserve(kPagesPerHold);
    std::int64_t added = 0;
    auto addBatch = [&] {
        TWriteLock w(list);
        for (auto& page : batch) {
            // Taken before Add, which empties the unique_ptr when it accepts the page.
            TURIItem* p = page.get();
            if (!list.Add(page, true)) continue;  // a second copy of a URL: freed with the batch
            list.Items().RememberLoadedHomePage(p);
            ++added;
        }
        batch.clear();
    };
    // The row count arrives as the progress maximum, before the first row.
    TProgressBarEvent progress = [&](TPBSetMode mode, std::int32_t value) {
        // The space for the expected pages is reserved once, ahead of the first batch. This
        // wrapper is passed down even when the caller gave no progress function, hence the test
        // before forwarding.
        if (mode == pbSetMax) {
            TWriteLock w(list);
            list.SetCapacity(value);
        }
        if (progressValue) progressValue(mode, value);
    };
    LoadProjectPagesInto(
        project,
        [&](std::unique_ptr<TURIItem>& page) {
            batch.push_back(std::move(page));
            if (batch.size() >= kPagesPerHold) addBatch();
        },
        progress, base, log);
    // Takes in the rest that did not fill a batch: 10000 pages go in as 4096, 4096 and 1808. The
    // count returned leaves out duplicates, so it can be lower than that of LoadProjectPagesInto.
    addBatch();
    return added;
}

}  // namespace kes
