/*
 * Checks how project rows travel between TProject objects and the projects table of a SQLite
 * database, and what a reader makes of values it did not write. Most tests save a project,
 * sometimes edit its row with plain SQL, then load the table into a fresh TProjectList and
 * compare. A project must be saved before its cut record or cookies, because those go into the row
 * that its ID names. The upgrade test works on a database file of its own, while the others share
 * the fixture's db and cfg.
 */
#include "foundation/projects_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "db_fixture.h"
#include "foundation/config.h"
#include "foundation/project.h"
#include "foundation/secure_file.h"

namespace kes {
namespace {

class ProjectsTableTest : public test::DbTest {
protected:
    // The base set-up has to come first, since the version is read from the db it provides.
    // LoadProjects is later given this same cfg.
    void SetUp() override {
        DbTest::SetUp();
        cfg.LoadDBVersion(db);
    }
    // Returns the head of the list, or null when nothing was loaded, so callers assert on it
    // before use. The list owns the project, so the pointer is good only while the list lives.
    // With several rows, look projects up by ID instead, as the head is then just one of them.
    TProject* Reload(TProjectList& list) {
        LoadProjects(list, cfg, db);
        return list.Count() ? list[0] : nullptr;
    }
    TConfig cfg;
};

TEST_F(ProjectsTableTest, SaveInsertsOnceThenUpdatesAndLoadsBack) {
    TProject p;
    p.SetURL("https://example.com/");
    p.Alias = "  Site  ";
    p.SetIsPaused(true);
    p.IsMissingOREmptyRobots = true;
    p.Metrics.PagesDone = 12;
    p.Metrics.PagesCount = 30;
    p.Metrics.ElapsedTimeSec = 99;
    p.Robots = {"User-agent: *", "Disallow:"};
    p.IconStream = {1, 2, 3};
    p.Folder = "Clients";
    p.AvgPgDlSpeed = 1.5;
    SaveProject(p, db);
    EXPECT_EQ(p.ID, 1);
    // The ID set by the first save makes this one an update: the ID stays 1 and the table still
    // holds one row.
    SaveProject(p, db);
    EXPECT_EQ(p.ID, 1);
    EXPECT_EQ(Scalar("SELECT count(*) FROM projects"), 1);
    // The state column adds up flags: 1 for paused and 2 for missing or empty robots. Both were
    // set above, so 1 + 2 = 3 is stored.
    EXPECT_EQ(Scalar("SELECT state FROM projects"), 3);

    TProjectList list;
    TProject* q = Reload(list);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Alias, "Site");
    EXPECT_TRUE(q->IsPaused());
    EXPECT_TRUE(q->IsMissingOREmptyRobots);
    EXPECT_EQ(q->Metrics.PagesDone, 12);
    EXPECT_EQ(q->Metrics.PagesCount, 30);
    EXPECT_EQ(q->Metrics.ElapsedTimeSec, 99);
    EXPECT_EQ(q->Robots, p.Robots);
    EXPECT_EQ(q->IconStream, p.IconStream);
    EXPECT_EQ(q->Folder, "Clients");
    EXPECT_TRUE(q->IsNeverScanned());  // -1 stored
    EXPECT_EQ(q->Mode(), pmRegular);
}

TEST_F(ProjectsTableTest, RowValuesOfOddShapes) {
    // Row 1 has a NULL date, counters that are not JSON and state 2, which means the robots flag
    // without the pause. Row 2 has a state that is no number, read as no flags, and one bad
    // counter beside a good one: Pages falls back to 0 while Nodes still gives 4.
    db.ExecSQLChecked(
        "INSERT INTO projects (url, last_scan, counters, wrt, state) VALUES "
        "('http://a.example/', NULL, 'garbage', 1, '2'),"
        "('http://b.example/', 45000.5, '{\"Pages\":\"x\",\"Nodes\":4}', 2, 'junk')");
    TProjectList list;
    auto r = LoadProjects(list, cfg, db);
    EXPECT_EQ(r.Loaded, 2);
    TProject* a = list.ProjectByID(1);
    TProject* b = list.ProjectByID(2);
    EXPECT_TRUE(a->IsNeverScanned());
    EXPECT_TRUE(a->IsMissingOREmptyRobots);
    EXPECT_EQ(a->TablesStatus, ptsNotSaved);
    EXPECT_EQ(a->Metrics.PagesCount, 0);
    EXPECT_DOUBLE_EQ(b->LastScanDate, 45000.5);
    EXPECT_EQ(b->Metrics.NodesListCount, 4);
    EXPECT_EQ(b->Metrics.PagesCount, 0);
    EXPECT_EQ(b->TablesStatus, ptsAllSaved);
    EXPECT_FALSE(b->IsPaused());
    // The status maps to wrt both ways: 1 was read as not saved and 2 as all saved, so setting row
    // 2 to not saved must turn its stored 2 into 1.
    b->TablesStatus = ptsNotSaved;
    SetProjectWrt(b, db);
    EXPECT_EQ(Scalar("SELECT wrt FROM projects WHERE id=2"), 1);
}

// Work on chosen pages under way keeps the count of a project marked not saved; a crawl of the
// whole site cut off does not. A column that is not the record written is nothing under way.
TEST_F(ProjectsTableTest, CutWorkIsStoredAndReadBack) {
    TProject p;
    p.SetURL("https://example.com/");
    p.SetPageCount(40);
    SaveProject(p, db);
    p.Cut.Kind = ckRescan;
    p.Cut.URLs = {"https://example.com/a", "https://example.com/b"};
    p.Cut.Offered = {"https://example.com/c"};
    SaveProjectCut(p, db);
    // Marks the row as not saved, the state in which a loaded project loses its page count unless
    // its cut column holds work on chosen pages. Here the rescan record is present, so the 40
    // pages stay.
    db.ExecSQLChecked("UPDATE projects SET wrt=1");
    TProject q;
    q.SetURL("https://other.example/");
    q.SetPageCount(7);
    SaveProject(q, db);
    // Valid JSON of the wrong shape: a number for the operation, a string for the URL list and a
    // number among the offered URLs. It reads as no work under way, so with wrt=1 the saved count
    // of 7 becomes 0.
    db.ExecSQLChecked("UPDATE projects SET wrt=1, cut='{\"op\":5,\"urls\":\"x\",\"offer\":[1]}' WHERE id=2");
    TProject r;
    r.SetURL("https://third.example/");
    SaveProject(r, db);
    db.ExecSQLChecked("UPDATE projects SET cut='not json' WHERE id=3");
    TProject added;
    added.SetURL("https://added.example/");
    added.SetPageCount(12);
    SaveProject(added, db);
    // Appending pages counts as work on chosen pages just as a rescan does, so this project keeps
    // its 12 pages although its row is marked not saved too.
    added.Cut.Kind = ckAppend;
    added.Cut.URLs = {"https://added.example/new"};
    SaveProjectCut(added, db);
    db.ExecSQLChecked("UPDATE projects SET wrt=1 WHERE id=4");

    TProjectList list;
    LoadProjects(list, cfg, db);
    const TProject* a = list.ProjectByID(1);
    EXPECT_EQ(a->Cut.Kind, ckRescan);
    EXPECT_EQ(a->Cut.URLs, p.Cut.URLs);
    EXPECT_EQ(a->Cut.Offered, p.Cut.Offered);
    EXPECT_EQ(a->PageCount(), 40);
    const TProject* b = list.ProjectByID(2);
    EXPECT_EQ(b->Cut.Kind, ckNone);
    EXPECT_TRUE(b->Cut.URLs.empty() && b->Cut.Offered.empty());
    EXPECT_EQ(b->PageCount(), 0);
    EXPECT_EQ(list.ProjectByID(3)->Cut.Kind, ckNone);
    const TProject* d = list.ProjectByID(4);
    EXPECT_EQ(d->Cut.Kind, ckAppend);
    EXPECT_EQ(d->Cut.URLs, added.Cut.URLs);
    EXPECT_EQ(d->PageCount(), 12);

    // With no kind and no URLs, saving clears the column to NULL instead of storing an empty
    // record.
    p.Cut.Kind = ckNone;
    p.Cut.URLs.clear();
    p.Cut.Offered.clear();
    SaveProjectCut(p, db);
    EXPECT_EQ(Scalar("SELECT cut IS NULL FROM projects WHERE id=1"), 1);
}

// The rows of a stored record (kept IDs, sources, what an image's element said, no click depth)
// read back as they were, and the record is written again as it was stored; values that are not
// the record's, and rows of pages neither chosen nor offered, are not read.
TEST_F(ProjectsTableTest, CutRowsReadBackAndWriteTheSameRecord) {
    // The keys stand in alphabetical order without spaces, which is how nlohmann::json writes an
    // object by default. The last check compares whole strings, so a key added here must keep that
    // order.
    const std::string record =
        R"({"ids":{"https://example.com/a":3,"https://example.com/c.png":7},)"
        R"("images":{"https://example.com/c.png":{"alt":"Logo","head":false,"img_src":true,"title":""}},)"
        R"("no_depth":["https://example.com/a"],)"
        R"("offer":["https://example.com/c.png"],"op":"rescan",)"
        R"("sources":{"https://example.com/b":1,"https://example.com/c.png":3},)"
        R"("start":{"analyzed":10,"first_new":14,"found":12,"noindex":1,"rows":9},)"
        R"("urls":["https://example.com/a","https://example.com/b"]})";
    // Each offset is the length of the text searched for, so the extra entries land just inside
    // the opening brace: 7 for ids, 10 for images, 11 for sources. They add IDs for two pages not
    // in the record's lists, an image that is a number and a source that is a string.
    std::string stored = record;
    stored.replace(stored.find(R"("ids":{)") + 7, 0,
                   R"("https://example.com/gone":8,"https://example.com/z":0,)");
    stored.replace(stored.find(R"("images":{)") + 10, 0, R"("https://example.com/b":3,)");
    stored.replace(stored.find(R"("sources":{)") + 11, 0, R"("https://example.com/a":"5",)");
    TProject p;
    p.SetURL("https://example.com/");
    SaveProject(p, db);
    SaveProjectCut(p, db);
    {
        // Binding the text writes the altered record straight into the row, past SaveProjectCut,
        // which could not produce these entries.
        TFastQuery q("UPDATE projects SET cut=:CUT WHERE id=1", db);
        q.BindText(0, stored);
        q.ExecSQL();
    }
    TProjectList list;
    LoadProjects(list, cfg, db);
    TProject& read = *list.ProjectByID(1);
    const std::string a = "https://example.com/a", b = "https://example.com/b",
                      c = "https://example.com/c.png";
    EXPECT_EQ(read.Cut.Kind, ckRescan);
    EXPECT_EQ(read.Cut.URLs, (std::vector<std::string>{a, b}));
    EXPECT_EQ(read.Cut.Offered, std::vector<std::string>{c});
    EXPECT_EQ(read.Cut.Start.Rows, 9);
    EXPECT_EQ(read.Cut.Start.Found, 12);
    EXPECT_EQ(read.Cut.Start.FirstNewID, 14);
    // Rows() joins the per-kind maps of the record into one row per URL. Page a gets its ID and
    // the missing depth but not the string source, b gets only its source, and the offered image c
    // gets ID, source and element data.
    EXPECT_EQ(read.Cut.Rows(),
              (std::map<std::string, TCutRow>{
                  {a, {.ID = 3, .NoDepth = true}},
                  {b, {.Source = 1}},
                  {c, {.ID = 7, .Source = 3, .Image = TCutRow::TImage{.Alt = "Logo", .InImgSrc = true}}}}));

    // Writing back what was read must give the original record and not the altered one. This also
    // covers the start values that have no check of their own above, analyzed and noindex.
    SaveProjectCut(read, db);
    TFastQuery q("SELECT cut FROM projects WHERE id=1", db);
    q.Open();
    EXPECT_EQ(q.AsText(0), record);
}

// A links set lives in memory only, so saving it neither adds a row nor gives the project an ID.
TEST_F(ProjectsTableTest, InMemoryProjectsAreNeverStored) {
    TProject p;
    p.SetURL("http://a.example/");
    p.SetMode(pmLinksSet);
    SaveProject(p, db);
    EXPECT_EQ(p.ID, 0);
    EXPECT_EQ(Scalar("SELECT count(*) FROM projects"), 0);
}

TEST(ProjectsUpgrade, OldLayoutIsUpgradedOnceAndKeepsItsRows) {
    test::TempDir dir;
    TBase db;
    db.Open(dir.file("old.db3"), true);
    // This layout has no alias column, among others, and the config row below gives it version 1.
    // Together they make the opening code treat the file as an old database.
    db.ExecSQLChecked(
        "CREATE TABLE projects (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL, "
        "pages_count "
        "INTEGER DEFAULT 0, state TEXT DEFAULT 0, pages_done INTEGER, pages_qued INTEGER DEFAULT 0, "
        "pages_total_pushed INTEGER DEFAULT 0, avg_pg_dl_speed REAL NOT NULL DEFAULT 0, icon BLOB)");
    db.ExecSQLChecked("INSERT INTO projects (url, pages_count) VALUES ('http://old.example/', 7)");
    db.ExecSQLChecked(
        "CREATE TABLE config (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `project_id` INTEGER, `data` TEXT)");
    db.ExecSQLChecked("INSERT INTO config (project_id, data) VALUES (0, '{\"version\":1}')");
    db.Close();

    // The first run meets version 1 and upgrades; the second must find the current version already
    // stored and load the same single row with its 7 pages, again without a database error.
    for (int run = 0; run < 2; ++run) {
        TBase again;
        OpenOrCreateDatabase(dir.file("old.db3"), again);
        std::vector<std::string> errors;
        again.OnError = [&](const std::string& m) { errors.push_back(m); };
        TConfig cfg;
        cfg.LoadDBVersion(again);
        EXPECT_EQ(cfg.DBVersionLoaded(), run == 0 ? 1 : kCurrentDBVersion);
        cfg.LoadGlobalSettings(dir.file("Config.json"), again);
        TProjectList list;
        auto r = LoadProjects(list, cfg, again);
        EXPECT_EQ(r.Loaded, 1);
        EXPECT_EQ(list[0]->PageCount(), 7);
        EXPECT_TRUE(again.HasColumn("projects", "alias"));
        EXPECT_TRUE(TableExists("qma_tokens", again));
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty vector.
        EXPECT_TRUE(errors.empty()) << errors.front();
        TProject* p = list[0];
        p->Alias = "kept";
        // Saving an alias writes to a column the old table lacked, which shows that the upgraded
        // row can be updated.
        SaveProject(*p, again);
    }
}

TEST_F(ProjectsTableTest, CookiesAreKeptInTheRow) {
    TProject p;
    p.SetURL("http://a.example/");
    SaveProject(p, db);
    const auto file = EnsureCookiesFile(p, dir.path());
    EXPECT_NE(file.filename().string().find("cookies1_"), std::string::npos);
    struct stat st {};
    ::stat(file.c_str(), &st);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TProject other;
    other.ID = 1;
    EXPECT_NE(EnsureCookiesFile(other, dir.path()), file);  // unique names

    // The NUL at position 5 shows that the jar is kept by length. Handled as a C string, only 5 of
    // its 1000 bytes would come back.
    std::string jar(1000, 'c');
    jar[5] = '\0';
    WriteFileAtomicOwnerOnly(file, jar);
    SaveProjectCookies(p, db);
    // Once the row holds the jar, the file is removed; restoring then writes it out again under
    // the path CookiesFile() gives.
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_TRUE(RestoreProjectCookies(p, dir.path(), db));
    EXPECT_EQ(ReadWholeFile(p.CookiesFile()), jar);

    // An empty blob and a NULL both count as no cookies: the call returns false and no file is
    // left at the target path.
    db.ExecSQLChecked("UPDATE projects SET cookies=x''");
    EXPECT_FALSE(RestoreProjectCookies(p, dir.path(), db));
    EXPECT_FALSE(std::filesystem::exists(p.CookiesFile()));
    db.ExecSQLChecked("UPDATE projects SET cookies=NULL");
    EXPECT_FALSE(ExportProjectCookies(p, dir.file("x"), db));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

TEST_F(ProjectsTableTest, FailedCookieUpdateKeepsTheFile) {
    TProject p;
    p.SetURL("http://a.example/");
    SaveProject(p, db);
    const auto file = EnsureCookiesFile(p, dir.path());
    WriteFileAtomicOwnerOnly(file, "jar");
    // Renaming the table makes the update fail. The file is then the only copy of the cookies, so
    // it may be removed only after the row was written.
    db.ExecSQLChecked("ALTER TABLE projects RENAME TO projects_gone");
    EXPECT_THROW(SaveProjectCookies(p, db), EDatabaseError);
    EXPECT_EQ(ReadWholeFile(file), std::string("jar"));
}

TEST_F(ProjectsTableTest, DeleteRemovesRowTablesQueueSettingsAndCookies) {
    TProject keep, gone;
    keep.SetURL("http://keep.example/");
    gone.SetURL("http://gone.example/");
    SaveProject(keep, db);
    SaveProject(gone, db);
    // Both projects get the same set of tables, queue rows and settings, so the checks below show
    // that deleting project 2 leaves those of project 1 alone. Per-project tables are named by
    // prefix and ID, such as pg2.
    for (auto* p : {&keep, &gone}) {
        for (const char* prefix : {"pg", "lnk", "nd"})
            db.ExecSQLChecked("CREATE TABLE " + std::string(prefix) + std::to_string(p->ID) + " (x)");
        TFastQuery q("INSERT INTO saved_queue2 (project_id, links_count) VALUES (:P, 1)", db);
        q.BindInt(0, p->ID).ExecSQL();
        cfg.SaveProjectSettingsToDB(p->ID, db);
    }
    const auto cookies = EnsureCookiesFile(gone, dir.path());
    DeleteProject(gone, db);
    EXPECT_FALSE(std::filesystem::exists(cookies));
    EXPECT_EQ(Scalar("SELECT count(*) FROM projects"), 1);
    EXPECT_EQ(Scalar("SELECT count(*) FROM saved_queue2"), 1);
    EXPECT_EQ(Scalar("SELECT count(*) FROM config WHERE project_id=2"), 0);
    EXPECT_EQ(Scalar("SELECT count(*) FROM config WHERE project_id=1"), 1);
    for (const char* prefix : {"pg", "lnk", "nd"}) {
        EXPECT_FALSE(TableExists(std::string(prefix) + "2", db));
        EXPECT_TRUE(TableExists(std::string(prefix) + "1", db));
    }
}

}  // namespace
}  // namespace kes
