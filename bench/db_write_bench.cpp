// Figures of the project database: rows per second through a prepared, bound INSERT in one
// transaction (the page writer's pattern, WAL journal), and vocabulary AddString from several
// threads (the workers' pattern: mostly texts already present).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base.h"
#include "foundation/config_storage.h"
#include "foundation/vocabulary.h"

int main() {
    using clock = std::chrono::steady_clock;
    // The process id keeps runs that overlap out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("kes_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The block ends before remove_all, so the database object is gone when its folder is
        // deleted.
        kes::TBase db;
        kes::CreateDefaultDatabase(dir / "bench.db3", db);
        db.ExecSQLChecked("CREATE TABLE pg1 (id INTEGER PRIMARY KEY, url TEXT, code INTEGER, size INTEGER)");
        constexpr int kRows = 200000;
        // The inner block puts the preparing of the statement and the commit inside the measured
        // time.
        auto start = clock::now();
        {
            kes::TTransaction t(db);
            kes::TFastQuery q("INSERT INTO pg1 (url, code, size) VALUES (:U, :C, :S)", db);
            for (int i = 0; i < kRows; ++i) {
                // Values are bound by position from 0, in the order :U, :C, :S. The id is left
                // out, so SQLite assigns it.
                q.BindText(0, "https://example.test/page/" + std::to_string(i))
                    .BindInt(1, 200)
                    .BindInt(2, i * 13);
                q.ExecSQL();
            }
            t.Commit();
        }
        double s = std::chrono::duration<double>(clock::now() - start).count();
        std::printf("bound INSERT in one transaction: %d rows in %.3f s = %.0f rows/s\n", kRows, s,
                    kRows / s);
    }
    std::filesystem::remove_all(dir);

    constexpr int kOps = 500000;
    for (int threads : {1, 4, 8}) {
        // A new vocabulary for each thread count, so that no run finds the texts of the one
        // before.
        kes::TThreadSafeVocabulary voc;
        std::vector<std::thread> pool;
        auto start = clock::now();
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                // Only 40 different texts occur, with the numbers 200 to 239; thread t starts t
                // places further on.
                for (int i = 0; i < kOps; ++i)
                    voc.AddString("HTTP/1.1 " + std::to_string(200 + (i + t) % 40));
            });
        for (auto& th : pool) th.join();
        double s = std::chrono::duration<double>(clock::now() - start).count();
        // The rate is for all threads together: 4 threads make 2,000,000 adds.
        std::printf("vocabulary AddString, %d threads: %.0f adds/s\n", threads, threads * kOps / s);
    }
    return 0;
}
