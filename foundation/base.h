#pragma once
// The one gateway to the project database: a single SQLite connection (GlobalBase) guarded by
// a re-entrant lock, one transaction at a time, and thin prepared-statement wrappers; beside it a
// read-only connection (Reader) for the windows' reads while a crawl writes.
//
// Rules every user follows:
//  - Lock() before touching the connection from any thread; a transaction is begun inside the
//    lock. TTransaction does both and rolls back when the work raised.
//  - Values always travel as bound parameters; the only generated SQL is table names built from
//    project IDs and column names from code.
//  - Errors raise EDatabaseError. ExecuteSQL is the exception: it is for schema statements that
//    may fail harmlessly (IF NOT EXISTS, optional columns); it returns false and reports the
//    error to OnError instead of raising.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/lock_rank.h"
#include "foundation/wal_checkpointer.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kes {

class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const std::string& msg, int code = 0) : std::runtime_error(msg), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Per-project table prefixes, in the order the orphan sweep lists them.
inline constexpr const char* kProjectTablePrefixes[] = {
    "content",   "lnk",       "nd",      "pg",          "kwd",        "server", "status",
    "selflinks", "extracted", "noindex", "pageanchors", "noindexsrc", "imgel"};
// Tables that belong to the database as a whole.
inline constexpr const char* kGlobalTables[] = {"config", "projects", "saved_queue2", "qma_tokens"};

class TBase {
public:
    TBase() = default;
    ~TBase();
    TBase(const TBase&) = delete;
    TBase& operator=(const TBase&) = delete;

    // Opens the file. Without create a missing file is an error. A new file is created
    // owner-only. The journal is WAL so a crash never leaves a corrupt file.
    // One process per file: opening takes an advisory lock on "<file>.lock" beside it, held
    // until Close; a second opener (another process, or another TBase) gets EDatabaseError
    // saying the database is in use by another process, and nothing is changed.
    void Open(const std::filesystem::path& FileName, bool create);
    void Close();
    bool Ready() const { return db_ != nullptr; }
    void CheckReady() const;
    sqlite3* SQLConnection() const { return db_; }
    const std::filesystem::path& FileName() const { return file_; }

    // Re-entrant monitor over the connection; Lock waits without a time-out. It is the only
    // guard of the connection (SQLite's own per-call locking is off): every TBase and
    // TFastQuery call that reaches SQLite takes it, so a caller that forgot TBaseLock is still
    // serialised, and a caller that holds it re-enters at the cost of a counter.
    void Lock() { mutex_->lock(); }
    void Unlock() { mutex_->unlock(); }
    // The monitor's place in the order of locks (foundation/lock_rank.h), before any use.
    void RankLock(TLockRank rank, const char* name) { mutex_->SetRank(rank, name); }

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // Runs one statement; false (and OnError) on failure, never raises.
    bool ExecuteSQL(const std::string& ASQL);
    // Runs one statement; raises on failure. For statements whose failure loses data.
    void ExecSQLChecked(const std::string& ASQL);
    // Drops a table (nothing for an empty name); false when the drop failed.
    bool DropTable(const std::string& nameValue);
    // DELETE FROM table WHERE (field = value), the value bound as text. Returns the rows deleted.
    int RecordDelete(const std::string& TableName, const std::string& FieldName, const std::string& Value);
    // True when "SELECT column FROM table" runs and yields at least one row.
    bool CheckColumnExists(const std::string& columnName, const std::string& tableName);
    // True when the table has the column (schema lookup, also for empty tables).
    bool HasColumn(const std::string& tableName, const std::string& columnName);
    // Drops per-project tables whose project row is gone; returns the names dropped.
    std::vector<std::string> DropOrphanTables();
    // Orphan sweep, then compaction. Raises when the compaction fails.
    void Vacuum();
    // Rowid of the last INSERT on this connection.
    std::int64_t LastInsertRowId() const;

    // How long a statement waits for another process that holds the file before it fails.
    int BusyTimeoutMs = 5000;

    // Checkpoints the background thread has finished on this connection's file (tests).
    std::int64_t BackgroundCheckpoints() const;

    // True while a TSideConnection on this file is at work.
    bool HasSideConnection() const;

    // A read-only connection of its own on this file, opened on first use and closed by Close.
    // WAL lets it read beside a writer, so the windows' reads (a page's links while a crawl
    // writes) never queue behind a write batch: each statement sees what was committed when it
    // started, never a transaction still open on this connection. While this connection is not
    // open, or the reader cannot be opened, it is this connection itself.
    TBase& Reader();
    bool ReadOnly() const { return readOnly_; }

    // Where ExecuteSQL reports a failure (level text, message); no values are in these texts.
    std::function<void(const std::string&)> OnError;
    std::string LastError() const { return lastError_; }

private:
    void Report(const std::string& msg);
    void TakeFileLock(const std::filesystem::path& FileName);
    void ReleaseFileLock();
    void OpenReadOnly(const std::filesystem::path& FileName);
    void CloseReader();

    static int OnBusy(void* self, int count);

    sqlite3* db_ = nullptr;
    std::unique_ptr<TWalCheckpointer> checkpointer_;
    // Shared with the side connection, which may outlive this object.
    struct TSideLink {
        std::mutex m;
        sqlite3* side = nullptr;
        bool closed = false;
    };
    std::shared_ptr<TSideLink> side_ = std::make_shared<TSideLink>();
    std::chrono::steady_clock::time_point busySince_;
    int lockFd_ = -1;
    std::filesystem::path file_;
    // Shared with the statements, which may be finalised after this object is gone.
    std::shared_ptr<TRankedMutex> mutex_ = std::make_shared<TRankedMutex>();
    std::string lastError_;
    bool readOnly_ = false;
    // The reader and the file it may open (empty while this connection is closed). Its own lock,
    // so that asking for the reader never waits behind a writer holding the monitor.
    std::mutex readerMutex_;
    std::filesystem::path readerFile_;
    std::unique_ptr<TBase> reader_;

    friend class TFastQuery;
    friend class TSideConnection;
};

// A second connection to the file of an open TBase, for long writes that must not hold the
// main connection's monitor (an index built after a crawl). It gives way: when the main
// connection needs to write, it interrupts the side connection's statement, which ends with
// SQLITE_INTERRUPT and can be run again later.
class TSideConnection {
public:
    // Opens the main connection's file; raises EDatabaseError when it cannot. Works on any
    // thread afterwards, also after the main connection has closed (MainClosed then holds).
    explicit TSideConnection(TBase& main);
    ~TSideConnection();
    TSideConnection(const TSideConnection&) = delete;
    TSideConnection& operator=(const TSideConnection&) = delete;
    // Runs the statement; SQLITE_OK or the (primary) result code, with the error text.
    int Exec(const std::string& ASQL, std::string* error = nullptr);
    // Ends the running statement (any thread).
    void Interrupt();
    bool MainClosed() const;

private:
    std::shared_ptr<TBase::TSideLink> link_;
    sqlite3* db_ = nullptr;
};

TBase& GlobalBase();
// Set when the project database is in error; no crawl starts while it is set.
bool GlobalDBError();
void SetGlobalDBError(bool v);

// Lock + transaction in one scope. Commit() ends it; leaving the scope without Commit (an
// exception, an early return) rolls the work back, so half-done work is never stored.
class TTransaction {
public:
    explicit TTransaction(TBase& base = GlobalBase());
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

private:
    TBase& base_;
    bool done_ = false;
};

// A nested unit of work inside whatever transaction is open (or its own when none is): either
// all of it is kept (Release) or none (leaving the scope without Release rolls back to it).
class TSavepoint {
public:
    explicit TSavepoint(TBase& base = GlobalBase());
    ~TSavepoint();
    TSavepoint(const TSavepoint&) = delete;
    TSavepoint& operator=(const TSavepoint&) = delete;
    void Release();

private:
    TBase& base_;
    std::string name_;
    bool done_ = false;
};

// Runs work under the lock in one transaction; commits when it returns, rolls back and re-raises
// when it throws.
void RunInTransaction(const std::function<void()>& work, TBase& base = GlobalBase());

// Scoped TBase::Lock / Unlock.
class TBaseLock {
public:
    explicit TBaseLock(TBase& base = GlobalBase()) : base_(base) { base_.Lock(); }
    ~TBaseLock() { base_.Unlock(); }
    TBaseLock(const TBaseLock&) = delete;
    TBaseLock& operator=(const TBaseLock&) = delete;

private:
    TBase& base_;
};

enum class TFieldType { ftNull, ftInteger, ftFloat, ftText, ftBlob };

// A prepared statement on a connection, reused many times. Parameters are bound by position
// (FastParams, 0-based here) or by name; fields are read by position (0-based).
class TFastQuery {
public:
    TFastQuery() = default;
    explicit TFastQuery(const std::string& ASQL, TBase& base = GlobalBase());
    ~TFastQuery();
    TFastQuery(const TFastQuery&) = delete;
    TFastQuery& operator=(const TFastQuery&) = delete;

    void SetQuery(const std::string& ASQL, TBase& base = GlobalBase());
    void Clear();
    const std::string& SQL() const { return sql_; }

    int ParamCount() const;
    // Position of ":NAME" (or a name given with its prefix), -1 when absent.
    int ParamIndex(std::string_view name) const;
    const std::vector<std::string>& FastParams() const { return params_; }

    TFastQuery& BindNull(int i);
    TFastQuery& BindInt(int i, std::int64_t v);
    TFastQuery& BindDouble(int i, double v);
    TFastQuery& BindText(int i, std::string_view v);
    TFastQuery& BindBlob(int i, const void* data, std::size_t size);
    // Binds without copying: the text must stay unchanged until the statement has run.
    TFastQuery& BindTextStatic(int i, std::string_view v);
    TFastQuery& BindNull(std::string_view name) { return BindNull(Need(name)); }
    TFastQuery& BindInt(std::string_view name, std::int64_t v) { return BindInt(Need(name), v); }
    TFastQuery& BindDouble(std::string_view name, double v) { return BindDouble(Need(name), v); }
    TFastQuery& BindText(std::string_view name, std::string_view v) { return BindText(Need(name), v); }
    TFastQuery& BindBlob(std::string_view name, const void* d, std::size_t n) {
        return BindBlob(Need(name), d, n);
    }

    // Runs the statement to its end (for statements without rows); returns changed rows.
    int ExecSQL();
    // Runs a statement that yields no rows (an INSERT), without counting changed rows.
    void ExecNoRows();
    // Starts reading rows: positions on the first one (Eof when none).
    void Open();
    void Next();
    bool Eof() const { return eof_; }
    void CloseQuery();  // resets for another run; bindings stay

    int FieldCount() const;
    const std::vector<std::string>& FastFields() const { return fields_; }
    TFieldType FieldType(int i) const;
    bool IsNull(int i) const { return FieldType(i) == TFieldType::ftNull; }
    std::int64_t AsInt(int i) const;
    double AsDouble(int i) const;
    std::string AsText(int i) const;
    std::vector<unsigned char> AsBlob(int i) const;

private:
    int Need(std::string_view name) const;
    void Step();
    void Check(int rc, const char* what) const;

    TBase* base_ = nullptr;
    std::shared_ptr<TRankedMutex> lock_;  // the connection's monitor
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
    std::vector<std::string> params_;
    std::vector<std::string> fields_;
    bool eof_ = true;
};

// A whole table read in rowid order, fields by position.
class TFastTable : public TFastQuery {
public:
    TFastTable() = default;
    explicit TFastTable(const std::string& tableValue, TBase& base = GlobalBase()) {
        SetTable(tableValue, base);
    }
    void SetTable(const std::string& tableValue, TBase& base = GlobalBase());
    const std::string& TableName() const { return table_; }

private:
    std::string table_;
};

// Identifier quoting for generated table and column names.
std::string QuoteIdent(std::string_view name);

bool TableExists(const std::string& nameValue, TBase& base = GlobalBase());
// SELECT Count() FROM table [WHERE (condition)]. The condition is code-made, never user text.
std::int64_t TableRecordCount(const std::string& tableValue, const std::string& conditionValue = {},
                              TBase& base = GlobalBase());
std::string BuildInsertSQL(const std::string& tableValue, const std::vector<std::string>& fieldsValue,
                           bool replace);

// The global tables of a new database, as the program creates them.
void CreateGlobalTables(TBase& base = GlobalBase());
void CreateQmaTokensTable(TBase& base = GlobalBase());
void CreateSavedQueueTable(TBase& base = GlobalBase());
extern const char* const kCreateProjectsTableSQL;

}  // namespace kes
