/*
 * Exercises the SQLite layer on real files in temporary folders: opening and refusing files,
 * transactions, bound statements, vacuuming, background checkpoints and the separate reading
 * connection. Tests built on DbTest start with an open database in db, while the BaseOpen tests
 * make their own TBase to control how it is opened. Order matters wherever two connections meet,
 * because a file has one owner at a time and db must be closed before another TBase can open it.
 * The threaded tests share one db, and their final row counts show whether work was lost.
 */
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "db_fixture.h"

namespace kes {
namespace sqlite3_stub {
// Another connection that holds the file exclusively.
struct Hold {
    // BEGIN EXCLUSIVE locks at once instead of at the first write, and the exclusive locking mode
    // keeps the lock until the connection closes. The file must be free when this runs, or no lock
    // is taken.
    explicit Hold(const std::filesystem::path& p) {
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
    }
    // Closing drops the lock and rolls back the transaction that is still open.
    ~Hold() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};
}  // namespace sqlite3_stub
namespace {

using test::DbTest;

// Masks off the file type bits, so that the result compares directly with octal modes such as
// 0600.
mode_t ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST_F(DbTest, NewDatabaseIsOwnerOnlyWalWithGlobalTables) {
    EXPECT_EQ(ModeOf(dbFile()), 0600u);
    TFastQuery q("PRAGMA journal_mode", db);
    q.Open();
    EXPECT_EQ(q.AsText(0), "wal");
    for (const char* t : kGlobalTables) EXPECT_TRUE(TableExists(t, db)) << t;
    EXPECT_EQ(Scalar("SELECT count(*) FROM config WHERE project_id=0"), 1);
}

TEST(BaseOpen, MissingFileWithoutCreateFailsAndStaysClosed) {
    test::TempDir dir;
    TBase db;
    EXPECT_THROW(db.Open(dir.file("none.db3"), false), EDatabaseError);
    EXPECT_FALSE(db.Ready());
    // Plain sqlite3_open creates a missing file, so a failed open is also checked for leaving one
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.db3")));
    EXPECT_THROW(db.CheckReady(), EDatabaseError);
}

TEST(BaseOpen, FileThatIsNoDatabaseGivesAClearError) {
    test::TempDir dir;
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before Open reads it. An empty file would not do, because SQLite takes that for a new,
        // empty database.
        std::ofstream(dir.file("junk.db3"))
            << "this is not a database, just text that is long enough to matter";
    }
    TBase db;
    try {
        db.Open(dir.file("junk.db3"), false);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("junk.db3"), std::string::npos);
    }
    EXPECT_FALSE(db.Ready());
}

TEST(BaseOpen, ReadOnlyFileIsRefusedWithAMessage) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
    test::TempDir dir;
    {
        // This scope closes the creating connection before the mode changes. Were it still open,
        // the second Open would be refused as in use and not as read-only.
        TBase db;
        CreateDefaultDatabase(dir.file("ro.db3"), db);
    }
    ::chmod(dir.file("ro.db3").c_str(), 0400);
    TBase db;
    try {
        db.Open(dir.file("ro.db3"), false);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.Ready());
}

TEST_F(DbTest, FileLockedByAnotherConnectionGivesAClearError) {
    // The fixture's own connection has to go first: it would keep Hold from getting its lock.
    db.Close();
    sqlite3_stub::Hold hold(dbFile());
    TBase other;
    // The lock lasts for the whole test, so a longer wait would only delay the same error.
    other.BusyTimeoutMs = 50;
    try {
        other.Open(dbFile(), false);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(other.Ready());
}

// One process per database file: a second opener is refused and changes nothing; the file is
// free again once the first closes it.
TEST_F(DbTest, SecondOpenerOfTheFileIsRefusedAsInUse) {
    // Classic POSIX locks do not conflict within one process, so a refusal here and one in the
    // child process below are separate cases.
    TBase other;
    try {
        other.Open(dbFile(), false);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("in use by another process"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(other.Ready());
    // Another process: a child that tries to open the file.
    const pid_t pid = ::fork();
    // The child answers through its exit code: 0 for opened, 1 for refused as in use, 2 for
    // refused with another message. It leaves by _exit, so the fixture and the gtest state
    // inherited from the parent are not torn down a second time.
    if (pid == 0) {
        int code = 3;
        try {
            TBase child;
            child.Open(dbFile(), false);
            code = 0;
        } catch (const EDatabaseError& e) {
            code = std::string(e.what()).find("in use by another process") != std::string::npos ? 1 : 2;
        }
        ::_exit(code);
    }
    int status = 0;
    // The status means something only if waitpid returned this child, hence the assertion before
    // it is decoded.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    // The child runs after the refused open above, so a 1 also shows that this refusal did not
    // give up the first connection's hold on the file.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(db.Ready());
    EXPECT_TRUE(TableExists("projects", db));
    db.Close();
    // The same object is used again: a refused Open must leave it fit for a later one.
    other.Open(dbFile(), false);
    EXPECT_TRUE(other.Ready());
}

TEST_F(DbTest, SecondOpenRaisesAndKeepsTheFirstConnection) {
    // The path is a different file, so the refusal comes from db being open already and not from a
    // file in use.
    EXPECT_THROW(db.Open(dir.file("other.db3"), true), EDatabaseError);
    EXPECT_TRUE(db.Ready());
    EXPECT_TRUE(TableExists("projects", db));
}

TEST_F(DbTest, NestedStartTransactionRaisesAndLeavesTheOpenOne) {
    db.StartTransaction();
    // The table is a probe. SQLite rolls back schema changes too, so if the refused second start
    // had committed or ended the open transaction, t would still exist after Rollback.
    db.ExecSQLChecked("CREATE TABLE t (a INTEGER)");
    EXPECT_THROW(db.StartTransaction(), EDatabaseError);
    EXPECT_TRUE(db.InTransaction());
    db.Rollback();
    EXPECT_FALSE(TableExists("t", db));
}

TEST_F(DbTest, WorkThatRaisesIsRolledBackNotCommitted) {
    // Created outside the transaction, so that the rollback takes only the row and leaves a table
    // to count.
    db.ExecSQLChecked("CREATE TABLE t (a INTEGER)");
    EXPECT_THROW(RunInTransaction(
                     [&] {
                         db.ExecSQLChecked("INSERT INTO t VALUES (1)");
                         throw std::runtime_error("work failed");
                     },
                     db),
                 std::runtime_error);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(TableRecordCount("t", "", db), 0);
    // A second run shows that the failed one left the connection ready for a new transaction.
    RunInTransaction([&] { db.ExecSQLChecked("INSERT INTO t VALUES (2)"); }, db);
    EXPECT_EQ(TableRecordCount("t", "", db), 1);
}

TEST_F(DbTest, SavepointInsideATransactionUndoesOnlyItsOwnWork) {
    db.ExecSQLChecked("CREATE TABLE t (a INTEGER)");
    TTransaction t(db);
    db.ExecSQLChecked("INSERT INTO t VALUES (1)");
    {
        // The savepoint leaves its scope without being committed, so its destructor undoes row 2.
        // Row 1 belongs to the outer transaction and is committed, which leaves a count of 1.
        TSavepoint sp(db);
        db.ExecSQLChecked("INSERT INTO t VALUES (2)");
    }
    t.Commit();
    EXPECT_EQ(TableRecordCount("t", "", db), 1);
}

TEST_F(DbTest, ExecuteSQLReportsFailuresInsteadOfHidingThem) {
    std::vector<std::string> errors;
    db.OnError = [&](const std::string& m) { errors.push_back(m); };
    // Unlike ExecSQLChecked, which throws, ExecuteSQL returns false and passes the message to
    // OnError.
    EXPECT_FALSE(db.ExecuteSQL("INSERT INTO nowhere VALUES (1)"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("nowhere"), std::string::npos);
    EXPECT_TRUE(db.DropTable(""));  // nothing to do
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(DbTest, TableHelpers) {
    db.ExecSQLChecked("CREATE TABLE t (a INTEGER, b TEXT)");
    EXPECT_FALSE(db.CheckColumnExists("a", "t"));  // empty table
    // HasColumn needs no rows, whereas CheckColumnExists reports false for an existing column
    // until the table holds one.
    EXPECT_TRUE(db.HasColumn("t", "a"));
    db.ExecSQLChecked("INSERT INTO t VALUES (1,'x'),(2,'y')");
    EXPECT_TRUE(db.CheckColumnExists("a", "t"));
    EXPECT_FALSE(db.CheckColumnExists("zz", "t"));
    EXPECT_FALSE(db.CheckColumnExists("a", "none"));
    EXPECT_EQ(TableRecordCount("t", "", db), 2);
    EXPECT_EQ(TableRecordCount("t", "a=1", db), 1);
    // The apostrophe would end a quoted literal early if the name were pasted into the lookup as
    // it is.
    EXPECT_FALSE(TableExists("o'neil", db));
    db.ExecSQLChecked("CREATE TABLE \"o'neil\" (x)");
    EXPECT_TRUE(TableExists("o'neil", db));
    // Pasted into the SQL, this value would make the condition true for both rows and the result
    // 2.
    EXPECT_EQ(db.RecordDelete("t", "b", "x' OR '1'='1"), 0);  // bound, never spliced
    EXPECT_EQ(db.RecordDelete("t", "a", "1"), 1);
}

TEST(BaseSQL, BuildInsertSQL) {
    // Each column gives a bracketed name and a parameter of the same name without brackets, so a
    // value can be bound by its column's name.
    EXPECT_EQ(BuildInsertSQL("t", {"a"}, false), "INSERT INTO [t] ([a]) VALUES (:a)");
    EXPECT_EQ(BuildInsertSQL("t", {"a", "b"}, true), "INSERT OR REPLACE INTO [t] ([a],[b]) VALUES (:a,:b)");
}

TEST_F(DbTest, FastQueryBindsByPositionAndName) {
    db.ExecSQLChecked("CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB)");
    TFastQuery ins("INSERT INTO t (i, d, s, b) VALUES (:I, :D, :S, :B)", db);
    ASSERT_EQ(ins.ParamCount(), 4);
    // Positions count from 0, unlike SQLite's own, which start at 1. Names are given without the
    // colon.
    EXPECT_EQ(ins.ParamIndex("S"), 2);
    const unsigned char blob[] = {0, 1, 2, 0xFF};
    // The values are chosen to expose losses on the way: 1 << 40 does not fit in 32 bits, the text
    // is not ASCII, and the blob starts with a zero byte, so its length has to be passed.
    ins.BindInt("I", 1LL << 40).BindDouble(1, 2.5).BindText("S", "тест").BindBlob("B", blob, 4);
    ins.ExecSQL();
    // The prepared statement runs a second time with S rebound, which gives the second row read
    // below.
    ins.BindNull("S").ExecSQL();
    EXPECT_THROW(ins.BindInt("NOPE", 1), EDatabaseError);

    TFastTable tbl("t", db);
    ASSERT_EQ(tbl.FieldCount(), 4);
    tbl.Open();
    // Open already stands on the first row; Next is called only to move on, and the second call
    // passes the end.
    EXPECT_EQ(tbl.AsInt(0), 1LL << 40);
    EXPECT_DOUBLE_EQ(tbl.AsDouble(1), 2.5);
    EXPECT_EQ(tbl.AsText(2), "тест");
    EXPECT_EQ(tbl.AsBlob(3), std::vector<unsigned char>(blob, blob + 4));
    tbl.Next();
    EXPECT_TRUE(tbl.IsNull(2));
    tbl.Next();
    EXPECT_TRUE(tbl.Eof());
    // The constructor prepares the SQL, so a missing table raises here, before any Open.
    EXPECT_THROW(TFastQuery("SELECT * FROM missing", db), EDatabaseError);
}

TEST_F(DbTest, VacuumDropsOnlyTablesOfDeletedProjects) {
    // In a fresh table the two rows get ids 1 and 2, which the table name suffixes below rely on.
    db.ExecSQLChecked("INSERT INTO projects (url) VALUES ('http://a.example/'), ('http://b.example/')");
    for (int id : {1, 2})
        for (const char* prefix : kProjectTablePrefixes)
            db.ExecSQLChecked("CREATE TABLE " + std::string(prefix) + std::to_string(id) + " (x)");
    db.ExecSQLChecked("CREATE TABLE my_notes (x)");
    // Neither this name nor my_notes ends in a number, so no project id can be read from them and
    // Vacuum has to leave both.
    db.ExecSQLChecked("CREATE TABLE pg_backup (x)");
    // This table came with the new database: the 2 is part of its name and not a project id. Its
    // row must survive the vacuum.
    db.ExecSQLChecked("INSERT INTO saved_queue2 (project_id, links_count) VALUES (2, 5)");
    db.ExecSQLChecked("DELETE FROM projects WHERE id=1");

    db.Vacuum();
    for (const char* prefix : kProjectTablePrefixes) {
        EXPECT_FALSE(TableExists(std::string(prefix) + "1", db)) << prefix;
        EXPECT_TRUE(TableExists(std::string(prefix) + "2", db)) << prefix;
    }
    for (const char* t : kGlobalTables) EXPECT_TRUE(TableExists(t, db)) << t;
    // The scraping results of a deleted project go with its other tables.
    EXPECT_FALSE(TableExists("extracted1", db));
    EXPECT_TRUE(TableExists("extracted2", db));
    EXPECT_TRUE(TableExists("my_notes", db));
    EXPECT_TRUE(TableExists("pg_backup", db));
    EXPECT_EQ(TableRecordCount("saved_queue2", "", db), 1);
}

TEST_F(DbTest, LockIsReentrantAndSerialisesThreads) {
    db.ExecSQLChecked("CREATE TABLE t (a INTEGER)");
    auto writer = [&](int base) {
        for (int i = 0; i < 50; ++i) {
            // Both threads share one connection, so the transaction has to hold the lock until it
            // ends. Otherwise the other thread's start would land inside it and raise as a nested
            // one.
            TTransaction t(db);
            TBaseLock again(db);  // nested use on the same thread
            TFastQuery q("INSERT INTO t VALUES (:A)", db);
            q.BindInt(0, base + i).ExecSQL();
            t.Commit();
        }
    };
    std::thread a(writer, 0), b(writer, 1000);
    a.join();
    b.join();
    EXPECT_EQ(TableRecordCount("t", "", db), 100);
}

// A commit that grows the log past the checkpoint size leaves the copying to a connection of its
// own, which loses nothing of what is committed meanwhile, and closing waits for it.
TEST_F(DbTest, LogIsCheckpointedBesideTheWriter) {
    db.ExecSQLChecked("CREATE TABLE t (b BLOB)");
    // The division rounds down and may lose up to 255 pages, less than one row, so the 8 extra
    // rows carry the log well past the threshold.
    const int rows = TWalCheckpointer::kCheckpointPages / 256 + 8;  // 1 MB blobs: 256 pages each
    {
        TTransaction t(db);
        for (int i = 0; i < rows; ++i) db.ExecSQLChecked("INSERT INTO t VALUES (zeroblob(1048576))");
        t.Commit();
    }
    // The checkpoint runs on its own thread, so the test polls for it, for about 5 seconds at most
    // (500 times 10 ms).
    for (int i = 0; i < 500 && db.BackgroundCheckpoints() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(db.BackgroundCheckpoints(), 1);
    // More commits while the thread copies; closing waits for it.
    for (int i = 0; i < 3; ++i) {
        TTransaction t(db);
        for (int k = 0; k < rows; ++k) db.ExecSQLChecked("INSERT INTO t VALUES (zeroblob(1048576))");
        t.Commit();
    }
    db.Close();
    db.Open(dbFile(), false);
    // One batch before the wait and three after it make 4 * rows.
    EXPECT_EQ(Scalar("SELECT count(*) FROM t"), 4 * rows);
    // 4LL makes the product 64-bit; as an int it would overflow from 512 rows on.
    EXPECT_EQ(Scalar("SELECT sum(length(b)) FROM t"), 4LL * rows * 1048576);
}

// The connection has no SQLite mutex of its own: statements used from several threads without
// TBaseLock must still be serialised call by call, and a statement may outlive its TBase.
TEST_F(DbTest, StatementsWithoutTheLockAreStillSerialised) {
    db.ExecSQLChecked("CREATE TABLE t (a INTEGER, b TEXT)");
    auto worker = [&](int base) {
        // Each thread has its own statements but shares the connection, which is where the calls
        // have to be serialised.
        TFastQuery ins("INSERT INTO t VALUES (?, ?)", db);
        TFastQuery sel("SELECT count(*) FROM t WHERE a >= ?", db);
        for (int i = 0; i < 300; ++i) {
            ins.BindInt(0, base + i).BindText(1, "row " + std::to_string(i));
            ins.ExecNoRows();
            sel.BindInt(0, base);
            sel.Open();
            // Threads with a higher base add rows that match too, so the exact count depends on
            // timing. Only the thread's own row, just inserted, is certain.
            EXPECT_GE(sel.AsInt(0), 1);
            // SQLite refuses new bindings while a statement is still being stepped, so the read is
            // ended before the next turn.
            sel.CloseQuery();
        }
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) threads.emplace_back(worker, k * 1000);
    for (auto& t : threads) t.join();
    EXPECT_EQ(TableRecordCount("t", "", db), 1200);
}

// The reading connection answers while another thread holds the monitor in an open write
// transaction, sees only what was committed, and follows the file through a close and reopen.
TEST_F(DbTest, ReaderAnswersBesideAnOpenWriteAndSeesCommittedRowsOnly) {
    db.ExecSQLChecked("CREATE TABLE t (a INTEGER)");
    db.ExecSQLChecked("INSERT INTO t VALUES (1)");
    TBase& reader = db.Reader();
    // If both were one connection, the read below would wait for the writer, so nothing after this
    // would make sense.
    ASSERT_NE(&reader, &db);
    EXPECT_TRUE(reader.ReadOnly());
    EXPECT_THROW(reader.ExecSQLChecked("INSERT INTO t VALUES (9)"), EDatabaseError);

    // The two promises fix the order: held tells that row 2 is inserted but not committed, and
    // release lets the writer commit.
    std::promise<void> held, release;
    std::thread writer([&] {
        TTransaction t(db);
        db.ExecSQLChecked("INSERT INTO t VALUES (2)");
        held.set_value();
        release.get_future().wait();
        t.Commit();
    });
    held.get_future().wait();
    // Reading on a thread of its own with a time limit turns a blocked read into a failed check
    // instead of a hang.
    auto read = std::async(std::launch::async, [&] {
        TFastQuery q("SELECT count(*) FROM t", db.Reader());
        q.Open();
        return q.AsInt(0);
    });
    const bool answered = read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The writer is released and joined before the assertion. Leaving the test early with a
    // joinable thread would end the whole process.
    release.set_value();
    writer.join();
    ASSERT_TRUE(answered) << "the read waited for the writer";
    // Only row 1 was committed when the read ran; the same query gives 2 after the commit.
    EXPECT_EQ(read.get(), 1);
    TFastQuery after("SELECT count(*) FROM t", db.Reader());
    after.Open();
    EXPECT_EQ(after.AsInt(0), 2);

    // Closed, the reader is the closed connection itself; reopened, it reads the file again.
    db.Close();
    EXPECT_EQ(&db.Reader(), &db);
    EXPECT_THROW(TFastQuery("SELECT 1", db.Reader()), EDatabaseError);
    db.Open(dbFile(), false);
    TFastQuery again("SELECT count(*) FROM t", db.Reader());
    again.Open();
    EXPECT_EQ(again.AsInt(0), 2);
    EXPECT_TRUE(db.Reader().ReadOnly());
}

TEST(BaseOpen, StatementMayBeFinalisedAfterItsConnectionIsGone) {
    test::TempDir dir;
    // Declared outside the inner scope, so that the statement outlives the TBase it was prepared
    // on.
    auto q = std::make_unique<TFastQuery>();
    {
        TBase db;
        db.Open(dir.file("gone.db3"), true);
        q->SetQuery("SELECT 1", db);
        q->Open();
        EXPECT_EQ(q->AsInt(0), 1);
    }
    q.reset();  // finalises against the closed connection without touching the dead TBase
}

}  // namespace
}  // namespace kes
