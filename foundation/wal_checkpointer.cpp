#include "foundation/wal_checkpointer.h"

#include <sqlite3.h>
#include <sys/prctl.h>

#include <utility>

namespace kes {

TWalCheckpointer::TWalCheckpointer(std::filesystem::path file) : file_(std::move(file)) {}

TWalCheckpointer::~TWalCheckpointer() {
    Detach();
    {
        std::lock_guard g(m_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TWalCheckpointer::Attach(sqlite3* writer) {
    writer_ = writer;
    sqlite3_wal_hook(writer, &TWalCheckpointer::OnCommit, this);
}

void TWalCheckpointer::Detach() {
    if (writer_) sqlite3_wal_hook(writer_, nullptr, nullptr);
    writer_ = nullptr;
}

std::int64_t TWalCheckpointer::Done() const {
    std::lock_guard g(m_);
    return done_;
}

int TWalCheckpointer::OnCommit(void* self, sqlite3* db, const char* dbName, int logPages) {
    auto* c = static_cast<TWalCheckpointer*>(self);
    bool inPlace = logPages >= kInPlacePages;
    if (!inPlace && logPages >= kCheckpointPages) {
        std::lock_guard g(c->m_);
        inPlace = c->failed_;
    }
    if (inPlace)
        // What SQLite's own automatic checkpoint does; a failure only leaves the log longer.
        sqlite3_wal_checkpoint_v2(db, dbName, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    else if (logPages >= kCheckpointPages)
        c->Request();
    return SQLITE_OK;
}

void TWalCheckpointer::Request() {
    {
        std::lock_guard g(m_);
        if (stop_) return;
        requested_ = true;
        // Started with the first request: a database that is only read never needs the thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    cv_.notify_one();
}

void TWalCheckpointer::Run() {
    prctl(PR_SET_NAME, "kes-checkpoint", 0, 0, 0);
    sqlite3* db = nullptr;
    // A connection learns that the file is in WAL mode when it first reads it; until then a
    // checkpoint on it does nothing and reports success.
    const bool ready =
        sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK &&
        sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ready) {
        sqlite3_close_v2(db);
        std::lock_guard g(m_);
        failed_ = true;
        return;
    }
    std::unique_lock g(m_);
    for (;;) {
        cv_.wait(g, [&] { return requested_ || stop_; });
        if (stop_) break;
        requested_ = false;
        g.unlock();
        // Passive: never waits for a reader or the writer; what it could not copy this time is
        // copied by the next one.
        int logPages = 0, copied = 0;
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
        g.lock();
        if (rc == SQLITE_OK && logPages < 0) {
            // Not a log this connection can copy: the commits checkpoint in place instead.
            failed_ = true;
            break;
        }
        if (rc == SQLITE_OK && copied > 0) ++done_;
    }
    g.unlock();
    sqlite3_close_v2(db);
}

}  // namespace kes
