#pragma once
// Copies a WAL database's log back into its file on a connection and thread of its own.
//
// A checkpoint copies every page the log holds and syncs the file: left to SQLite, it runs inside
// the commit that crossed the limit, while that writer holds the database lock and every other
// writer of the crawl waits behind it. Here the commit only tells the thread; the thread's passive
// checkpoint runs beside the writers (it takes none of their locks), and the next write after a
// complete one starts the log again from its beginning.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace kes {

class TWalCheckpointer {
public:
    // The log's size, in pages, that asks for a checkpoint.
    static constexpr int kCheckpointPages = 8192;
    // A log this large is checkpointed in the commit after all, as a bound on the file: the
    // thread has fallen behind or could not open its connection.
    static constexpr int kInPlacePages = 65536;

    explicit TWalCheckpointer(std::filesystem::path file);
    // Waits for a checkpoint under way, then closes the connection.
    ~TWalCheckpointer();
    TWalCheckpointer(const TWalCheckpointer&) = delete;
    TWalCheckpointer& operator=(const TWalCheckpointer&) = delete;

    // Installs the commit hook on the writing connection (which must outlive nothing of this:
    // remove the hook with Detach before either closes).
    void Attach(sqlite3* writer);
    void Detach();
    // Checkpoints by the thread that copied pages into the file (tests).
    std::int64_t Done() const;

private:
    static int OnCommit(void* self, sqlite3* db, const char* dbName, int logPages);
    void Request();
    void Run();

    std::filesystem::path file_;
    sqlite3* writer_ = nullptr;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool requested_ = false, stop_ = false, failed_ = false;
    std::int64_t done_ = 0;
    std::thread thread_;
};

}  // namespace kes
