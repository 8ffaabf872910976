/*
 * Moves projects between the `projects` table and memory, and keeps each project's cookies and
 * unfinished page work in the same row. LoadProjects upgrades the layout first, then builds one
 * TProject per usable row, decoding the JSON of the `counters` and `cut` columns. Saving is split
 * by column: SaveProject writes the general fields, SetProjectWrt `wrt`, WriteProjectCut `cut` and
 * SaveProjectCookies `cookies`, so none overwrites another's data. A new project needs SaveProject
 * first, because the others find their row by the ID it assigns. ReadCut and CutRecordText are a
 * pair, and a change of the JSON in one needs the same change in the other.
 */
#include "foundation/projects_table.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/config_storage.h"
#include "foundation/project.h"
#include "foundation/secure_file.h"

namespace kes {

using nlohmann::json;

// Runs as one transaction, so a failing step leaves the old layout and the next load starts again
// from it. The steps look at what is there, not only at the version: a table just created and a
// table from an older layout both go through the column loop.
void UpgradeProjectsTable(TBase& base, TConfig& cfg) {
    const int version = cfg.DBVersionLoaded();
    TTransaction t(base);
    if (!TableExists("projects", base)) base.ExecSQLChecked(kCreateProjectsTableSQL);
    static const std::pair<const char*, const char*> kColumns[] = {
        {"grp", "TEXT"},      {"last_scan", "REAL"}, {"cookies", "BLOB"}, {"elapsed_time", "INTEGER"},
        {"counters", "TEXT"}, {"wrt", "INTEGER"},    {"alias", "TEXT"},   {"cut", "TEXT"}};
    // SQLite has no IF NOT EXISTS for ADD COLUMN and raises an error on a duplicate, hence the
    // test before each one. A new column holds NULL in existing rows, which the readers below must
    // accept.
    for (const auto& [name, type] : kColumns)
        if (!base.HasColumn("projects", name))
            base.ExecSQLChecked(std::string("ALTER TABLE projects ADD COLUMN ") + name + " " + type);
    if (version <= 3) CreateQmaTokensTable(base);
    if (version < kCurrentDBVersion) cfg.SaveGlobalSettingsToDB(base);
    t.Commit();
}

namespace {
// Parsing is told not to throw: bad or empty text gives a discarded value that is no object, so
// each counter becomes 0 and Robots ends up empty. A single missing or non-integer entry also
// counts as 0 without spoiling the others; {"Pages": 12, "Nodes": "x"} gives 12 pages and 0 nodes.
void ReadCounters(TProject& p, const std::string& text) {
    json js = json::parse(text, nullptr, false);
    auto num = [&](const char* k) -> std::int32_t {
        if (!js.is_object()) return 0;
        auto it = js.find(k);
        return it != js.end() && it->is_number_integer() ? static_cast<std::int32_t>(it->get<long long>())
                                                         : 0;
    };
    p.Metrics.PagesCount = num("Pages");
    p.Metrics.NodesListCount = num("Nodes");
    p.Metrics.SelfLinksCount = num("SelfLinks");
    p.Metrics.AnchorsCount = num("Anchors");
    p.Metrics.NoIndexNotListed = num("NoIndexNotListed");
    p.Metrics.LastPageID = num("LastPageID");
    p.Robots.clear();
    if (js.is_object())
        if (auto it = js.find("CustomRobots"); it != js.end() && it->is_string())
            p.Robots = SplitLines(it->get<std::string>());
}

// Keeps the order and any duplicates of the stored array, and skips elements that are not strings.
// A missing key or a value of another type gives an empty list, so callers need no check of their
// own.
std::vector<std::string> StringsOf(const json& js, const char* key) {
    std::vector<std::string> r;
    auto it = js.find(key);
    if (it == js.end() || !it->is_array()) return r;
    for (const auto& v : *it)
        if (v.is_string()) r.push_back(v.get<std::string>());
    return r;
}

// The IDs of one part of the record into that part of the rows: values that are no ID are left out.
void ReadIDs(const json& js, const char* key, std::map<std::string, TCutRow>& rows,
             std::optional<std::int32_t> TCutRow::*part) {
    auto it = js.find(key);
    if (it == js.end() || !it->is_object()) return;
    // The range is tested on 64 bits before narrowing, or a large number would wrap into a false
    // ID. Of {"a": 7, "b": 0, "c": 3000000000} only a gets a value. Since rows[url] creates the
    // row on first use, a refused value must not reach it, or an empty row would appear.
    for (const auto& [url, id] : it->items())
        if (id.is_number_integer() && id.get<std::int64_t>() > 0 && id.get<std::int64_t>() <= INT32_MAX)
            rows[url].*part = static_cast<std::int32_t>(id.get<std::int64_t>());
}

// A text that is not the JSON written here (or none) is no work under way and nothing offered.
// The rows are stored in three parts by URL (the IDs, the sources, the images).
void ReadCut(TProject& p, const std::string& text) {
    TCutWork& cut = p.Cut;
    cut = {};
    if (text.empty()) return;
    json js = json::parse(text, nullptr, false);
    if (!js.is_object()) return;
    std::string op;
    if (auto it = js.find("op"); it != js.end() && it->is_string()) op = it->get<std::string>();
    // An unknown or missing op reads as ckNone. The URLs and the start counts are then ignored,
    // while the offer and the rows below are still read, as an offer can exist without work under
    // way.
    cut.Kind = op == "rescan" ? ckRescan : op == "delete" ? ckDelete : op == "append" ? ckAppend : ckNone;
    if (cut.Kind != ckNone) cut.URLs = StringsOf(js, "urls");
    if (auto it = js.find("start"); cut.Kind != ckNone && it != js.end() && it->is_object()) {
        // -1 marks a missing or non-integer number, which is distinct from a stored 0.
        auto num = [&](const char* key) {
            auto v = it->find(key);
            return v != it->end() && v->is_number_integer() ? v->get<std::int64_t>() : std::int64_t{-1};
        };
        // The start counts are taken together or not at all: rows, found and analyzed must be
        // present and not negative. The other two are optional and fall back to 0, so {"rows": 10,
        // "found": 12, "analyzed": 9} gives NoIndex 0 and FirstNewID 0, while the same text
        // without "found" leaves Start at its default.
        if (num("rows") >= 0 && num("found") >= 0 && num("analyzed") >= 0)
            cut.Start = {
                .Rows = num("rows"),
                .Found = num("found"),
                .Analyzed = num("analyzed"),
                .NoIndex = std::max<std::int64_t>(0, num("noindex")),
                .FirstNewID = static_cast<std::int32_t>(std::max<std::int64_t>(0, num("first_new")))};
    }
    cut.Offered = StringsOf(js, "offer");
    // Joins the separately stored parts by URL. A URL listed under both "ids" and "images" ends as
    // one row with both set, and one listed only under "no_depth" still gets a row.
    std::map<std::string, TCutRow> rows;
    ReadIDs(js, "ids", rows, &TCutRow::ID);
    ReadIDs(js, "sources", rows, &TCutRow::Source);
    for (const std::string& url : StringsOf(js, "no_depth")) rows[url].NoDepth = true;
    if (auto it = js.find("images"); it != js.end() && it->is_object())
        for (const auto& [url, image] : it->items()) {
            if (!image.is_object()) continue;
            auto text = [&](const char* key) {
                auto v = image.find(key);
                return v != image.end() && v->is_string() ? v->get<std::string>() : std::string();
            };
            auto flag = [&](const char* key) {
                auto v = image.find(key);
                return v != image.end() && v->is_boolean() && v->get<bool>();
            };
            // An image object sets Image even when it is empty: missing texts become "" and
            // missing flags false. Having an image without an alt text thus stays different from
            // having no image.
            rows[url].Image = TCutRow::TImage{.Alt = text("alt"),
                                              .Title = text("title"),
                                              .InImgSrc = flag("img_src"),
                                              .InHEADOnly = flag("head")};
        }
    cut.TakeStoredRows(std::move(rows));
}
}  // namespace

// Holds the base lock from the upgrade to the last row. Unusable rows are counted in Dropped and
// described in Message instead of stopping the load, so one bad row doesn't hide the other
// projects.
TLoadProjectsResult LoadProjects(TProjectList& list, TConfig& cfg, TBase& base) {
    TLoadProjectsResult r;
    TBaseLock lk(base);
    // Has to come before the query, which names columns that only the upgrade adds to an older
    // table; without them the SELECT itself would fail.
    UpgradeProjectsTable(base, cfg);
    // The loop reads columns by their position here, from 0 for id to 15 for cut. A new column
    // belongs at the end, or the numbers below must move with it.
    TFastQuery q(
        "SELECT id, url, alias, pages_count, state, pages_done, pages_qued, pages_total_pushed, "
        "elapsed_time, "
        "avg_pg_dl_speed, grp, icon, last_scan, counters, wrt, cut FROM projects ORDER BY rowid",
        base);
    for (q.Open(); !q.Eof(); q.Next()) {
        auto p = std::make_unique<TProject>();
        if (q.FieldType(0) != TFieldType::ftInteger || q.IsNull(1) || q.AsText(1).empty()) {
            ++r.Dropped;
            r.Message += "Project row " + q.AsText(0) + " has no id or URL and was skipped. ";
            continue;
        }
        p->ID = q.AsInt(0);
        p->SetURL(q.AsText(1));
        p->Alias = Trim(q.AsText(2));
        p->SetPageCount(q.AsInt(3));
        // Two flags share one integer, packed the same way by SaveProject: bit 1 is paused, bit 2
        // a missing or empty robots file. A stored 3 sets both, a stored 2 only the second.
        const auto state = q.AsInt(4);
        p->SetIsPaused((state & 1) != 0);
        p->IsMissingOREmptyRobots = (state & 2) != 0;
        p->Metrics.PagesDone = static_cast<std::int32_t>(q.AsInt(5));
        p->Metrics.PagesQued = static_cast<std::int32_t>(q.AsInt(6));
        p->Metrics.PagesTotalPushed = static_cast<std::int32_t>(q.AsInt(7));
        p->Metrics.ElapsedTimeSec = static_cast<std::int32_t>(q.AsInt(8));
        p->AvgPgDlSpeed = q.AsDouble(9);
        p->Folder = q.AsText(10);
        p->IconStream = q.AsBlob(11);
        const auto ls = q.FieldType(12);
        // NULL or text in last_scan becomes -1. Integers are accepted beside floats, as a whole
        // number may be stored as either.
        p->LastScanDate = (ls == TFieldType::ftFloat || ls == TFieldType::ftInteger) ? q.AsDouble(12) : -1;
        ReadCounters(*p, q.AsText(13));
        // SetProjectWrt stores the numeric value of TablesStatus, so ptsNotSaved must stay 1 and
        // ptsAllSaved 2. NULL or any other number reads as ptsNA.
        const auto wrt = q.AsInt(14);
        p->TablesStatus = wrt == 1 ? ptsNotSaved : wrt == 2 ? ptsAllSaved : ptsNA;
        // Must be read before the page count is judged below, since that test depends on Cut.Kind.
        ReadCut(*p, q.IsNull(15) ? std::string() : q.AsText(15));
        // A crawl that never finished saving (the program was killed) left no pages to open:
        // its list row must not promise the count it reached. A rescan or Delete URL cut off
        // left the pages it had not reached, and an addition cut off the pages it had stored:
        // they open, and the count is set right then.
        if (p->TablesStatus == ptsNotSaved && p->Cut.Kind == ckNone) p->SetPageCount(0);
        list.Add(std::move(p));
        ++r.Loaded;
    }
    return r;
}

// Counterpart of ReadCounters, so the key names must match there. The error handler replaces
// invalid UTF-8 with U+FFFD; the default one would throw, and a single bad byte in the robots text
// would then prevent the project from being saved.
std::string ProjectCountersJSON(const TProject& p) {
    json js = json::object();
    js["Pages"] = p.Metrics.PagesCount.load();
    js["Nodes"] = p.Metrics.NodesListCount.load();
    js["SelfLinks"] = p.Metrics.SelfLinksCount.load();
    js["Anchors"] = p.Metrics.AnchorsCount.load();
    js["NoIndexNotListed"] = p.Metrics.NoIndexNotListed.load();
    js["LastPageID"] = p.Metrics.LastPageID.load();
    js["CustomRobots"] = JoinLines(p.Robots);
    return js.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Updates the row when the project has an ID and inserts one when the ID is 0. Both statements use
// the same parameter names, so the bindings below serve either; a field added to one must be added
// to the other. The savepoint undoes the row if a later step throws.
void SaveProject(TProject& p, TBase& base) {
    if (p.InMemory()) return;
    const std::string counters = ProjectCountersJSON(p);
    TSavepoint sp(base);
    TFastQuery q;
    if (p.ID != 0) {
        q.SetQuery(
            "UPDATE projects SET url=:URL, alias=:ALIAS, pages_count=:PCNT, state=:STATE, "
            "pages_done=:PG_DONE, "
            "pages_qued=:PG_QUED, pages_total_pushed=:PG_TP, avg_pg_dl_speed=:PG_AVG_SPEED,  icon=:ICON, "
            "grp=:GROUP, "
            "last_scan=:LSTSCAN, elapsed_time=:ELAPSED, counters=:COUNTERS WHERE (id=:PID)",
            base);
        q.BindInt("PID", p.ID);
    } else {
        q.SetQuery(
            "INSERT INTO projects (url, alias, pages_count, state, pages_done, pages_qued, "
            "pages_total_pushed, "
            "avg_pg_dl_speed, icon, grp, last_scan, elapsed_time, counters) VALUES (:URL, :ALIAS, :PCNT, "
            ":STATE, "
            ":PG_DONE, :PG_QUED, :PG_TP, :PG_AVG_SPEED, :ICON, :GROUP, :LSTSCAN, :ELAPSED, :COUNTERS)",
            base);
    }
    q.BindText("URL", p.URL());
    q.BindText("ALIAS", p.Alias);
    q.BindInt("PCNT", p.PageCount());
    q.BindInt("STATE", (p.IsPaused() ? 1 : 0) + (p.IsMissingOREmptyRobots ? 2 : 0));
    q.BindInt("PG_DONE", p.Metrics.PagesDone.load());
    q.BindInt("PG_QUED", p.Metrics.PagesQued.load());
    q.BindInt("PG_TP", p.Metrics.PagesTotalPushed.load());
    q.BindDouble("PG_AVG_SPEED", p.AvgPgDlSpeed);
    q.BindBlob("ICON", p.IconStream.data(), p.IconStream.size());
    q.BindText("GROUP", p.Folder);
    q.BindDouble("LSTSCAN", p.LastScanDate);
    q.BindDouble("ELAPSED", p.Metrics.ElapsedTimeSec.load());
    q.BindText("COUNTERS", counters);
    q.ExecSQL();
    std::int64_t newId = p.ID;
    if (p.ID == 0) {
        // SQLite keeps the last ID given out for an AUTOINCREMENT table in sqlite_sequence.
        // Reading it inside the savepoint, right after the INSERT, yields the ID of this row.
        TFastQuery s("SELECT seq FROM sqlite_sequence WHERE name=:N", base);
        s.BindText(0, "projects");
        s.Open();
        if (s.Eof()) throw EDatabaseError("No id was assigned to the new project row");
        newId = s.AsInt(0);
    }
    sp.Release();
    // Assigned only after the savepoint is released. If anything above throws, the project keeps
    // ID 0 and the next save inserts it again instead of updating a row that was rolled back.
    p.ID = newId;
}

void SetProjectWrt(const TProject* p, TBase& base) {
    if (!p) return;
    TBaseLock lk(base);
    TFastQuery q("UPDATE projects SET wrt=:WRT WHERE (id=:ID)", base);
    q.BindInt(0, static_cast<int>(p->TablesStatus)).BindInt(1, p->ID);
    q.ExecSQL();
}

// Takes the found, analyzed and noindex counts from the current metrics, so it has to be called
// before the work changes them. The record exists only in memory until SaveProjectCut or
// WriteProjectCut stores it.
void BeginProjectCut(TProject& p, TCutKind kind, std::vector<std::string> urls, std::int64_t rowsHeld,
                     std::int32_t firstNewID, std::map<std::string, TCutRow> rows) {
    p.Cut.Begin(kind, std::move(urls),
                {.Rows = rowsHeld,
                 .Found = p.Metrics.PagesTotalPushed.load(),
                 .Analyzed = p.Metrics.PagesDone.load(),
                 .NoIndex = p.Metrics.NoIndexNotListed.load(),
                 .FirstNewID = firstNewID},
                std::move(rows));
}

void SaveProjectCut(const TProject& p, TBase& base) {
    if (p.InMemory()) return;
    WriteProjectCut(p.ID, p.Cut, base);
}

namespace {

// The cut column's text (nullopt: NULL, no work under way and nothing offered).
std::optional<std::string> CutRecordText(const TCutWork& cut) {
    // Rows alone don't make a record: without work or an offer they are not stored, and the column
    // is cleared.
    if (cut.Kind == ckNone && cut.Offered.empty()) return std::nullopt;
    json js = json::object();
    if (cut.Kind != ckNone) {
        js["op"] = cut.Kind == ckRescan ? "rescan" : cut.Kind == ckDelete ? "delete" : "append";
        js["urls"] = cut.URLs;
        // ReadCut refuses a start with negative rows, so none is written. In the nested braces
        // each pair with a string first becomes a member, which makes this an object and not an
        // array.
        if (cut.Start.Rows >= 0)
            js["start"] = {{"rows", cut.Start.Rows},
                           {"found", cut.Start.Found},
                           {"analyzed", cut.Start.Analyzed},
                           {"noindex", cut.Start.NoIndex},
                           {"first_new", cut.Start.FirstNewID}};
    }
    if (!cut.Offered.empty()) js["offer"] = cut.Offered;
    // The rows (those of the pages of the work and those offered), each part apart as it always
    // was.
    json ids = json::object(), sources = json::object(), images = json::object(), noDepth = json::array();
    for (const auto& [u, row] : cut.Rows()) {
        if (row.ID) ids[u] = *row.ID;
        if (row.Source) sources[u] = *row.Source;
        if (row.NoDepth) noDepth.push_back(u);
        if (row.Image)
            images[u] = {{"alt", row.Image->Alt},
                         {"title", row.Image->Title},
                         {"img_src", row.Image->InImgSrc},
                         {"head", row.Image->InHEADOnly}};
    }
    // Empty parts are left out, and ReadCut treats a missing part as empty. Deleting page u1 with
    // ID 7 and no start counts gives {"ids":{"u1":7},"op":"delete","urls":["u1"]}; the library
    // sorts the keys.
    if (!ids.empty()) js["ids"] = std::move(ids);
    if (!sources.empty()) js["sources"] = std::move(sources);
    if (!images.empty()) js["images"] = std::move(images);
    if (!noDepth.empty()) js["no_depth"] = std::move(noDepth);
    return js.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Needs only the ID and a copy of the record, not the project itself, so the project may go on
// changing on another thread meanwhile.
void WriteProjectCut(std::int64_t projectID, const TCutWork& cut, TBase& base) {
    if (projectID == 0) return;
    // Made before the lock: a record of many pages takes a while.
    const std::optional<std::string> text = CutRecordText(cut);
    TBaseLock lk(base);
    // A database opened by an older program gains the column on its next list load; this may come first.
    if (!base.HasColumn("projects", "cut")) base.ExecSQLChecked("ALTER TABLE projects ADD COLUMN cut TEXT");
    TFastQuery q("UPDATE projects SET cut=:CUT WHERE (id=:ID)", base);
    if (text)
        q.BindText(0, *text);
    else
        q.BindNull(0);
    q.BindInt(1, projectID);
    q.ExecSQL();
}

// Creates the file once; later calls return the same path. For project 12 the name begins with
// "cookies12_".
const std::filesystem::path& EnsureCookiesFile(TProject& p, const std::filesystem::path& dir) {
    if (p.CookiesFile().empty())
        p.SetCookiesFile(CreateUniqueOwnerOnlyFile(dir, "cookies" + std::to_string(p.ID) + "_"));
    return p.CookiesFile();
}

void SaveProjectCookies(TProject& p, TBase& base) {
    const auto& file = p.CookiesFile();
    std::error_code ec;
    // No file means nothing to store, and the cookies already in the row stay. A file that exists
    // but can't be read is an error instead, so that it isn't taken for an empty one.
    if (file.empty() || !std::filesystem::exists(file, ec)) return;
    auto data = ReadWholeFile(file);
    if (!data) throw std::runtime_error("Cannot read the cookie file " + file.string());
    {
        TBaseLock lk(base);
        TFastQuery q("UPDATE projects SET cookies=:COOK WHERE (id=:ID)", base);
        q.BindBlob(0, data->data(), data->size()).BindInt(1, p.ID);
        q.ExecSQL();  // raises: the file stays for the next attempt
    }
    std::filesystem::remove(file, ec);
    p.SetCookiesFile({});
}

// Returns false and leaves the target file untouched when the row is missing or its cookies are
// NULL or empty. The blob is copied out under the lock and written after its release, so slow disk
// work doesn't hold up other users of the base.
bool ExportProjectCookies(const TProject& p, const std::filesystem::path& file, TBase& base) {
    if (p.InMemory()) return false;
    std::vector<unsigned char> blob;
    {
        TBaseLock lk(base);
        TFastQuery q("SELECT cookies FROM projects WHERE (id=:ID)", base);
        q.BindInt(0, p.ID);
        q.Open();
        if (q.Eof() || q.IsNull(0)) return false;
        blob = q.AsBlob(0);
    }
    if (blob.empty()) return false;
    WriteFileAtomicOwnerOnly(file, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
    return true;
}

bool RestoreProjectCookies(TProject& p, const std::filesystem::path& dir, TBase& base) {
    if (p.InMemory()) return false;
    const auto file = EnsureCookiesFile(p, dir);
    // An exception from here passes through before the removal below, which is what keeps the old
    // file. Only a plain false, meaning nothing is stored, leads to removing it.
    if (ExportProjectCookies(p, file, base)) return true;
    // Nothing stored: the crawl starts without cookies.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return false;
}

// Removes the project's own tables, its queue, its row and its settings in one savepoint: either
// all go or all stay. The table names are a prefix followed by the project ID.
void DeleteProject(TProject& p, TBase& base) {
    if (p.InMemory()) return;
    {
        TSavepoint sp(base);
        for (const char* prefix : kProjectTablePrefixes)
            base.ExecSQLChecked("DROP TABLE IF EXISTS " + QuoteIdent(prefix + std::to_string(p.ID)));
        // A base may not have this table, and a DELETE on a missing table would raise and undo the
        // whole deletion.
        if (TableExists("saved_queue2", base)) {
            TFastQuery q("DELETE FROM saved_queue2 WHERE (project_id=:PID)", base);
            q.BindInt(0, p.ID);
            q.ExecSQL();
        }
        base.RecordDelete("projects", "id", std::to_string(p.ID));
        DeleteProjectConfig(p.ID, base);
        sp.Release();
    }
    std::error_code ec;
    // Files can't be rolled back, so the cookie file goes only after the savepoint is released. A
    // failed removal is ignored, as the row is already gone.
    if (!p.CookiesFile().empty()) std::filesystem::remove(p.CookiesFile(), ec);
    p.SetCookiesFile({});
}

}  // namespace kes
