#include "foundation/base.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace kes {

namespace {

std::atomic<bool> g_dbError{false};

std::string ConnError(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "no connection";
}

// Creates the file owner-only before SQLite opens it; SQLite gives its -wal and -shm files
// the same mode.
void CreateOwnerOnly(const std::filesystem::path& p) {
    int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

void TightenMode(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
        ::chmod(p.c_str(), st.st_mode & 0700);
}

// SQLite's allocation statistics take one process-wide mutex on every allocation, which the
// page writer, the link-graph writer and the in-links updater fight over; nothing here reads
// them. Only possible before SQLite initialises; later it is refused and changes nothing.
void DisableMemoryStatistics() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

TBase& GlobalBase() {
    // The project's connection keeps its place in the order of locks; the reading connection and
    // any other have locks of their own that no order names.
    static TBase base;
    static const bool ranked = (base.RankLock(TLockRank::Database, "the database's lock"), true);
    (void)ranked;
    return base;
}
bool GlobalDBError() {
    return g_dbError.load();
}
void SetGlobalDBError(bool v) {
    g_dbError.store(v);
}

TBase::~TBase() {
    Close();
}

void TBase::Open(const std::filesystem::path& FileName, bool create) {
    std::lock_guard lk(*mutex_);
    if (db_) throw EDatabaseError("БД уже инициализирована");
    std::error_code ec;
    const bool exists = std::filesystem::exists(FileName, ec);
    if (!exists && !create)
        throw EDatabaseError("Database file not found: " + FileName.string(), SQLITE_CANTOPEN);
    TakeFileLock(FileName);
    try {
        if (!exists)
            CreateOwnerOnly(FileName);
        else
            TightenMode(FileName);
    } catch (...) {
        ReleaseFileLock();
        throw;
    }

    DisableMemoryStatistics();
    sqlite3* db = nullptr;
    // No SQLite mutex on the connection: TBase's monitor serialises every call (see Lock), and
    // SQLite's per-call locking cost the page writer some 15% of its time.
    int rc = sqlite3_open_v2(FileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = "Cannot open database " + FileName.string() + ": " + ConnError(db);
        sqlite3_close_v2(db);
        ReleaseFileLock();
        throw EDatabaseError(msg, rc);
    }
    db_ = db;
    file_ = FileName;
    try {
        if (sqlite3_db_readonly(db_, "main") == 1)
            throw EDatabaseError("The database file is read-only: " + FileName.string(), SQLITE_READONLY);
        // Another process holding the file gets a few seconds before we report it as locked.
        busySince_ = {};
        sqlite3_busy_handler(db_, &TBase::OnBusy, this);
        side_ = std::make_shared<TSideLink>();
        sqlite3_extended_result_codes(db_, 1);
        // WAL with synchronous NORMAL: a crash never corrupts the file; a power loss may drop
        // the last commits. Syncing every commit costs the page writer most of its speed.
        for (const char* pragma :
             {"PRAGMA page_size = 4096", "PRAGMA cache_size = 64000", "PRAGMA temp_store = MEMORY",
              "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA secure_delete = OFF"}) {
            ExecSQLChecked(pragma);
        }
        // Checkpoints run beside the writers instead of inside the commit that crossed the limit,
        // which held the database lock for the copying and the sync while the crawl's writers
        // waited.
        checkpointer_ = std::make_unique<TWalCheckpointer>(FileName);
        checkpointer_->Attach(db_);
        // Reading the schema proves the file is a database and not locked by another writer.
        ExecSQLChecked("SELECT count(*) FROM sqlite_master");
    } catch (const EDatabaseError& e) {
        Close();
        throw EDatabaseError(std::string(e.what()) + " (" + FileName.string() + ")", e.Code());
    }
    std::lock_guard g(readerMutex_);
    readerFile_ = FileName;
}

void TBase::OpenReadOnly(const std::filesystem::path& FileName) {
    std::lock_guard lk(*mutex_);
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(FileName.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = "Cannot open database " + FileName.string() + ": " + ConnError(db);
        sqlite3_close_v2(db);
        throw EDatabaseError(msg, rc);
    }
    db_ = db;
    file_ = FileName;
    readOnly_ = true;
    busySince_ = {};
    sqlite3_busy_handler(db_, &TBase::OnBusy, this);
    sqlite3_extended_result_codes(db_, 1);
    try {
        ExecSQLChecked("PRAGMA cache_size = -32768");
        ExecSQLChecked("PRAGMA temp_store = MEMORY");
        // A reader on a file that is not in WAL would wait for every writer: then it is no use.
        TFastQuery q("PRAGMA journal_mode", *this);
        q.Open();
        if (q.Eof() || q.AsText(0) != "wal") throw EDatabaseError("The database is not in WAL mode");
    } catch (const EDatabaseError&) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

TBase& TBase::Reader() {
    if (readOnly_) return *this;
    std::string failed;
    {
        std::lock_guard g(readerMutex_);
        if (readerFile_.empty()) return *this;
        if (!reader_) reader_ = std::make_unique<TBase>();
        if (reader_->Ready()) return *reader_;
        try {
            reader_->OpenReadOnly(readerFile_);
            return *reader_;
        } catch (const EDatabaseError& e) {
            // Reads then share this connection, as they did before there was a reader.
            failed = e.what();
            readerFile_.clear();
        }
    }
    std::lock_guard lk(*mutex_);
    Report("The reading connection did not open: " + failed);
    return *this;
}

void TBase::CloseReader() {
    std::lock_guard g(readerMutex_);
    readerFile_.clear();
    // Waits for a read under way: the reader's monitor is held for each of its statements.
    if (reader_) reader_->Close();
}

void TBase::Close() {
    // Before taking the monitor: a reader's statement never waits for it, so this cannot deadlock
    // with a read that is under way.
    CloseReader();
    std::lock_guard lk(*mutex_);
    {
        // Background work on the file ends with the connection it serves.
        std::lock_guard g(side_->m);
        side_->closed = true;
        if (side_->side) sqlite3_interrupt(side_->side);
    }
    // Before the connection: its close copies what is left of the log and removes it.
    checkpointer_.reset();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    ReleaseFileLock();
}

void TBase::TakeFileLock(const std::filesystem::path& FileName) {
    const std::string lockName = FileName.string() + ".lock";
    const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EDatabaseError("Cannot open the lock file " + lockName + ": " + std::strerror(errno),
                             SQLITE_CANTOPEN);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            throw EDatabaseError("The database " + FileName.string() + " is in use by another process",
                                 SQLITE_BUSY);
        throw EDatabaseError("Cannot lock the database " + FileName.string() + ": " + std::strerror(err),
                             SQLITE_CANTOPEN);
    }
    lockFd_ = fd;
}

void TBase::ReleaseFileLock() {
    if (lockFd_ < 0) return;
    // Closing the descriptor ends the lock; the file stays for the next opener.
    ::close(lockFd_);
    lockFd_ = -1;
}

void TBase::CheckReady() const {
    if (!Ready()) throw EDatabaseError("БД не готова");
}

bool TBase::InTransaction() const {
    std::lock_guard lk(*mutex_);
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

void TBase::StartTransaction() {
    std::lock_guard lk(*mutex_);
    CheckReady();
    if (InTransaction()) throw EDatabaseError("БД уже в состоянии транзакции");
    // With a side connection at work, a transaction takes the write lock at once: one that
    // read first and wrote after the side connection's commit would fail without waiting.
    ExecSQLChecked(HasSideConnection() ? "BEGIN IMMEDIATE" : "BEGIN");
}

void TBase::Commit() {
    std::lock_guard lk(*mutex_);
    CheckReady();
    if (!InTransaction()) return;
    ExecSQLChecked("COMMIT");
}

void TBase::Rollback() {
    std::lock_guard lk(*mutex_);
    if (!InTransaction()) return;
    char* err = nullptr;
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, &err) != SQLITE_OK) {
        Report(std::string("ROLLBACK failed: ") + (err ? err : ""));
        sqlite3_free(err);
    }
}

void TBase::Report(const std::string& msg) {
    lastError_ = msg;
    if (OnError) OnError(msg);
}

bool TBase::ExecuteSQL(const std::string& ASQL) {
    std::lock_guard lk(*mutex_);
    if (!db_) {
        Report("БД не готова");
        return false;
    }
    char* err = nullptr;
    int rc = sqlite3_exec(db_, ASQL.c_str(), nullptr, nullptr, &err);
    if (rc == SQLITE_OK) return true;
    Report(std::string(err ? err : sqlite3_errstr(rc)) + " in: " + ASQL);
    sqlite3_free(err);
    return false;
}

void TBase::ExecSQLChecked(const std::string& ASQL) {
    std::lock_guard lk(*mutex_);
    CheckReady();
    char* err = nullptr;
    int rc = sqlite3_exec(db_, ASQL.c_str(), nullptr, nullptr, &err);
    if (rc == SQLITE_OK) return;
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw EDatabaseError(msg, rc);
}

bool TBase::DropTable(const std::string& nameValue) {
    if (nameValue.empty()) return true;
    return ExecuteSQL("DROP TABLE IF EXISTS " + QuoteIdent(nameValue));
}

int TBase::RecordDelete(const std::string& TableName, const std::string& FieldName,
                        const std::string& Value) {
    std::lock_guard lk(*mutex_);
    TFastQuery q("DELETE FROM " + QuoteIdent(TableName) + " WHERE (" + QuoteIdent(FieldName) + "=:Param1)",
                 *this);
    q.BindText(0, Value);
    return q.ExecSQL();
}

bool TBase::CheckColumnExists(const std::string& columnName, const std::string& tableName) {
    std::lock_guard lk(*mutex_);
    try {
        // A double-quoted name that is no column would read as a text literal, so the schema is
        // asked first.
        if (!HasColumn(tableName, columnName)) return false;
        TFastQuery q("SELECT " + QuoteIdent(columnName) + " FROM " + QuoteIdent(tableName) + " LIMIT 1",
                     *this);
        q.Open();
        return !q.Eof();
    } catch (const EDatabaseError&) {
        return false;
    }
}

bool TBase::HasColumn(const std::string& tableName, const std::string& columnName) {
    std::lock_guard lk(*mutex_);
    TFastQuery q("SELECT name FROM pragma_table_info(:T)", *this);
    q.BindText(0, tableName);
    for (q.Open(); !q.Eof(); q.Next()) {
        std::string n = q.AsText(0);
        if (n.size() == columnName.size() &&
            std::equal(n.begin(), n.end(), columnName.begin(), [](char a, char b) {
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            }))
            return true;
    }
    return false;
}

int TBase::OnBusy(void* self, int count) {
    auto* b = static_cast<TBase*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) b->busySince_ = now;
    // Background work on a side connection gives way to this one.
    {
        std::lock_guard g(b->side_->m);
        if (b->side_->side) sqlite3_interrupt(b->side_->side);
    }
    if (now - b->busySince_ >= std::chrono::milliseconds(b->BusyTimeoutMs)) return 0;
    sqlite3_sleep(count < 10 ? 1 : 10);
    return 1;
}

std::int64_t TBase::BackgroundCheckpoints() const {
    std::lock_guard lk(*mutex_);
    return checkpointer_ ? checkpointer_->Done() : 0;
}

bool TBase::HasSideConnection() const {
    std::lock_guard g(side_->m);
    return side_->side != nullptr;
}

TSideConnection::TSideConnection(TBase& main) : link_(main.side_) {
    const std::filesystem::path file = main.FileName();
    if (file.empty() || !main.Ready()) throw EDatabaseError("БД не готова");
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = "Cannot open database " + file.string() + ": " + ConnError(db);
        sqlite3_close_v2(db);
        throw EDatabaseError(msg, rc);
    }
    db_ = db;
    // It waits for the main connection a little, never the other way round.
    sqlite3_busy_timeout(db_, 200);
    // An index build sorts through temporary files with a small cache: it runs beside a loaded
    // project, so it adds little to the process's memory, and merging small sorted runs is
    // no slower than one large sort in memory.
    sqlite3_exec(db_, "PRAGMA cache_size = -8192; PRAGMA temp_store = FILE", nullptr, nullptr, nullptr);
    std::lock_guard g(link_->m);
    link_->side = db_;
}

TSideConnection::~TSideConnection() {
    {
        std::lock_guard g(link_->m);
        if (link_->side == db_) link_->side = nullptr;
    }
    sqlite3_close_v2(db_);
}

bool TSideConnection::MainClosed() const {
    std::lock_guard g(link_->m);
    return link_->closed;
}

int TSideConnection::Exec(const std::string& ASQL, std::string* error) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, ASQL.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK && error) *error = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return rc & 0xff;
}

void TSideConnection::Interrupt() {
    sqlite3_interrupt(db_);
}

std::int64_t TBase::LastInsertRowId() const {
    std::lock_guard lk(*mutex_);
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

namespace {
// "pg12" -> ("pg", 12) when the name is a known prefix followed by decimal digits only.
bool SplitProjectTable(const std::string& name, std::int64_t& id) {
    for (const char* prefix : kProjectTablePrefixes) {
        std::string_view p(prefix);
        if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0) continue;
        std::string_view digits(name.data() + p.size(), name.size() - p.size());
        if (digits.size() > 18) continue;
        bool ok = true;
        for (char c : digits) ok = ok && c >= '0' && c <= '9';
        if (!ok) continue;
        id = std::stoll(std::string(digits));
        return true;
    }
    return false;
}
}  // namespace

// Only tables that follow the per-project naming and whose project is gone are dropped; a table
// this program does not know is left alone.
std::vector<std::string> TBase::DropOrphanTables() {
    std::lock_guard lk(*mutex_);
    CheckReady();
    std::vector<std::string> dropped;
    if (!TableExists("projects", *this)) return dropped;  // without the list nothing is provably orphaned
    std::set<std::int64_t> ids;
    {
        TFastQuery q("SELECT id FROM projects", *this);
        for (q.Open(); !q.Eof(); q.Next()) ids.insert(q.AsInt(0));
    }
    std::vector<std::string> orphans;
    {
        TFastQuery q("SELECT name FROM sqlite_master WHERE type='table'", *this);
        for (q.Open(); !q.Eof(); q.Next()) {
            std::string name = q.AsText(0);
            std::int64_t id = 0;
            if (SplitProjectTable(name, id) && !ids.count(id)) orphans.push_back(name);
        }
    }
    for (const auto& name : orphans)
        if (DropTable(name)) dropped.push_back(name);
    return dropped;
}

void TBase::Vacuum() {
    DropOrphanTables();
    ExecSQLChecked("VACUUM");
}

// ---- TTransaction

TTransaction::TTransaction(TBase& base) : base_(base) {
    base_.Lock();
    try {
        base_.StartTransaction();
    } catch (...) {
        base_.Unlock();
        throw;
    }
}

TTransaction::~TTransaction() {
    if (!done_) base_.Rollback();
    base_.Unlock();
}

void TTransaction::Commit() {
    base_.Commit();
    done_ = true;
}

TSavepoint::TSavepoint(TBase& base) : base_(base) {
    static std::atomic<unsigned> counter{0};
    name_ = "sp" + std::to_string(counter.fetch_add(1));
    base_.Lock();
    try {
        base_.ExecSQLChecked("SAVEPOINT " + name_);
    } catch (...) {
        base_.Unlock();
        throw;
    }
}

TSavepoint::~TSavepoint() {
    if (!done_) {
        base_.ExecuteSQL("ROLLBACK TO " + name_);
        base_.ExecuteSQL("RELEASE " + name_);
    }
    base_.Unlock();
}

void TSavepoint::Release() {
    base_.ExecSQLChecked("RELEASE " + name_);
    done_ = true;
}

void RunInTransaction(const std::function<void()>& work, TBase& base) {
    TTransaction t(base);
    work();
    t.Commit();
}

// ---- TFastQuery

namespace {
// Holds the connection's monitor for one call into SQLite (re-entered when the caller has it).
class TStmtGuard {
public:
    explicit TStmtGuard(const std::shared_ptr<TRankedMutex>& m) : m_(m.get()) {
        if (m_) m_->lock();
    }
    ~TStmtGuard() {
        if (m_) m_->unlock();
    }
    TStmtGuard(const TStmtGuard&) = delete;
    TStmtGuard& operator=(const TStmtGuard&) = delete;

private:
    TRankedMutex* m_;
};
}  // namespace

TFastQuery::TFastQuery(const std::string& ASQL, TBase& base) {
    SetQuery(ASQL, base);
}

TFastQuery::~TFastQuery() {
    Clear();
}

void TFastQuery::Clear() {
    if (stmt_) {
        TStmtGuard g(lock_);
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    lock_.reset();
    sql_.clear();
    params_.clear();
    fields_.clear();
    eof_ = true;
}

void TFastQuery::Check(int rc, const char* what) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    std::string msg =
        std::string(what) + ": " +
        (base_ && base_->SQLConnection() ? ConnError(base_->SQLConnection()) : sqlite3_errstr(rc));
    throw EDatabaseError(msg, rc);
}

void TFastQuery::SetQuery(const std::string& ASQL, TBase& base) {
    Clear();
    std::lock_guard lk(*base.mutex_);
    base.CheckReady();
    base_ = &base;
    lock_ = base.mutex_;
    int rc = sqlite3_prepare_v2(base.SQLConnection(), ASQL.c_str(), -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = ConnError(base.SQLConnection());
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw EDatabaseError(msg + " in: " + ASQL, rc);
    }
    sql_ = ASQL;
    int n = sqlite3_bind_parameter_count(stmt_);
    for (int i = 1; i <= n; ++i) {
        const char* nm = sqlite3_bind_parameter_name(stmt_, i);
        params_.emplace_back(nm ? nm : "");
    }
    int fc = sqlite3_column_count(stmt_);
    for (int i = 0; i < fc; ++i) fields_.emplace_back(sqlite3_column_name(stmt_, i));
}

int TFastQuery::ParamCount() const {
    return static_cast<int>(params_.size());
}

int TFastQuery::ParamIndex(std::string_view name) const {
    for (std::size_t i = 0; i < params_.size(); ++i) {
        std::string_view p = params_[i];
        if (p == name || (p.size() == name.size() + 1 && p.substr(1) == name)) return static_cast<int>(i);
    }
    return -1;
}

int TFastQuery::Need(std::string_view name) const {
    int i = ParamIndex(name);
    if (i < 0) throw EDatabaseError("No parameter " + std::string(name) + " in: " + sql_);
    return i;
}

TFastQuery& TFastQuery::BindNull(int i) {
    TStmtGuard g(lock_);
    Check(stmt_ ? sqlite3_bind_null(stmt_, i + 1) : SQLITE_MISUSE, "bind");
    return *this;
}
TFastQuery& TFastQuery::BindInt(int i, std::int64_t v) {
    TStmtGuard g(lock_);
    Check(stmt_ ? sqlite3_bind_int64(stmt_, i + 1, v) : SQLITE_MISUSE, "bind");
    return *this;
}
TFastQuery& TFastQuery::BindDouble(int i, double v) {
    TStmtGuard g(lock_);
    Check(stmt_ ? sqlite3_bind_double(stmt_, i + 1, v) : SQLITE_MISUSE, "bind");
    return *this;
}
TFastQuery& TFastQuery::BindText(int i, std::string_view v) {
    TStmtGuard g(lock_);
    Check(stmt_ ? sqlite3_bind_text64(stmt_, i + 1, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
                : SQLITE_MISUSE,
          "bind");
    return *this;
}
TFastQuery& TFastQuery::BindTextStatic(int i, std::string_view v) {
    TStmtGuard g(lock_);
    static const char empty = 0;
    Check(stmt_ ? sqlite3_bind_text64(stmt_, i + 1, v.data() ? v.data() : &empty, v.size(), SQLITE_STATIC,
                                      SQLITE_UTF8)
                : SQLITE_MISUSE,
          "bind");
    return *this;
}
TFastQuery& TFastQuery::BindBlob(int i, const void* data, std::size_t size) {
    TStmtGuard g(lock_);
    static const char empty = 0;
    Check(stmt_ ? sqlite3_bind_blob64(stmt_, i + 1, data ? data : &empty, size, SQLITE_TRANSIENT)
                : SQLITE_MISUSE,
          "bind");
    return *this;
}

void TFastQuery::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        eof_ = false;
        return;
    }
    eof_ = true;
    if (rc != SQLITE_DONE) {
        std::string msg = ConnError(base_->SQLConnection());
        sqlite3_reset(stmt_);
        throw EDatabaseError(msg, rc);
    }
}

int TFastQuery::ExecSQL() {
    TStmtGuard g(lock_);
    if (!stmt_) throw EDatabaseError("No statement");
    sqlite3_reset(stmt_);
    do Step();
    while (!eof_);
    int changed = sqlite3_changes(base_->SQLConnection());
    sqlite3_reset(stmt_);
    return changed;
}

void TFastQuery::ExecNoRows() {
    TStmtGuard g(lock_);
    if (!stmt_) throw EDatabaseError("No statement");
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::string msg = ConnError(base_->SQLConnection());
        sqlite3_reset(stmt_);
        throw EDatabaseError(msg, rc);
    }
    sqlite3_reset(stmt_);
}

void TFastQuery::Open() {
    TStmtGuard g(lock_);
    if (!stmt_) throw EDatabaseError("No statement");
    sqlite3_reset(stmt_);
    Step();
}

void TFastQuery::Next() {
    TStmtGuard g(lock_);
    if (!eof_) Step();
}

void TFastQuery::CloseQuery() {
    TStmtGuard g(lock_);
    if (stmt_) sqlite3_reset(stmt_);
    eof_ = true;
}

int TFastQuery::FieldCount() const {
    return static_cast<int>(fields_.size());
}

TFieldType TFastQuery::FieldType(int i) const {
    TStmtGuard g(lock_);
    if (!stmt_ || eof_) return TFieldType::ftNull;
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER:
            return TFieldType::ftInteger;
        case SQLITE_FLOAT:
            return TFieldType::ftFloat;
        case SQLITE_TEXT:
            return TFieldType::ftText;
        case SQLITE_BLOB:
            return TFieldType::ftBlob;
        default:
            return TFieldType::ftNull;
    }
}

std::int64_t TFastQuery::AsInt(int i) const {
    TStmtGuard g(lock_);
    return (stmt_ && !eof_) ? sqlite3_column_int64(stmt_, i) : 0;
}
double TFastQuery::AsDouble(int i) const {
    TStmtGuard g(lock_);
    return (stmt_ && !eof_) ? sqlite3_column_double(stmt_, i) : 0.0;
}

std::string TFastQuery::AsText(int i) const {
    TStmtGuard g(lock_);
    if (!stmt_ || eof_) return {};
    const unsigned char* t = sqlite3_column_text(stmt_, i);
    int n = sqlite3_column_bytes(stmt_, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)) : std::string();
}

std::vector<unsigned char> TFastQuery::AsBlob(int i) const {
    TStmtGuard g(lock_);
    if (!stmt_ || eof_) return {};
    const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, i));
    int n = sqlite3_column_bytes(stmt_, i);
    return b ? std::vector<unsigned char>(b, b + n) : std::vector<unsigned char>();
}

void TFastTable::SetTable(const std::string& tableValue, TBase& base) {
    table_ = tableValue;
    SetQuery("SELECT * FROM " + QuoteIdent(tableValue) + " ORDER BY rowid", base);
}

// ---- free helpers

std::string QuoteIdent(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool TableExists(const std::string& nameValue, TBase& base) {
    TBaseLock lk(base);
    TFastQuery q("SELECT Count(name) FROM sqlite_master WHERE name=:N", base);
    q.BindText(0, nameValue);
    q.Open();
    return q.AsInt(0) > 0;
}

std::int64_t TableRecordCount(const std::string& tableValue, const std::string& condition, TBase& base) {
    TBaseLock lk(base);
    std::string sql = "SELECT Count() FROM " + QuoteIdent(tableValue);
    if (!condition.empty()) sql += " WHERE (" + condition + ")";
    TFastQuery q(sql, base);
    q.Open();
    return q.AsInt(0);
}

std::string BuildInsertSQL(const std::string& tableValue, const std::vector<std::string>& fields,
                           bool replace) {
    std::string names, values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) {
            names += ',';
            values += ',';
        }
        names += "[" + fields[i] + "]";
        values += ":" + fields[i];
    }
    return std::string("INSERT ") + (replace ? "OR REPLACE " : "") + "INTO [" + tableValue + "] (" + names +
           ") VALUES (" + values + ")";
}

const char* const kCreateProjectsTableSQL =
    "CREATE TABLE \"projects\" (`id`\tINTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, `url` TEXT NOT NULL, "
    "`pages_count` INTEGER DEFAULT 0, `state` TEXT DEFAULT 0, `pages_done`\tINTEGER, `pages_qued`\tINTEGER "
    "DEFAULT 0, "
    "`pages_total_pushed`\tINTEGER DEFAULT 0, `avg_pg_dl_speed` REAL NOT NULL DEFAULT 0, `icon`\tBLOB, grp "
    "TEXT, "
    "last_scan REAL, cookies BLOB, elapsed_time INTEGER, counters TEXT, wrt INTEGER, alias TEXT)";

void CreateQmaTokensTable(TBase& base) {
    base.ExecuteSQL(
        "CREATE TABLE IF NOT EXISTS qma_tokens (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE, name "
        "TEXT, token TEXT)");
}

void CreateSavedQueueTable(TBase& base) {
    base.ExecSQLChecked(
        "CREATE TABLE IF NOT EXISTS saved_queue2 (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,project_id "
        "INTEGER NOT "
        "NULL,links_count INTEGER, links_poped INTEGER, links TEXT, UNIQUE(id, project_id))");
}

void CreateGlobalTables(TBase& base) {
    TBaseLock lk(base);
    base.ExecSQLChecked(
        "CREATE TABLE IF NOT EXISTS config (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `project_id` INTEGER, "
        "`data` TEXT)");
    if (!TableExists("projects", base)) base.ExecSQLChecked(kCreateProjectsTableSQL);
    CreateSavedQueueTable(base);
    base.ExecSQLChecked(
        "CREATE TABLE IF NOT EXISTS qma_tokens (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE, name "
        "TEXT, token TEXT)");
}

}  // namespace kes
