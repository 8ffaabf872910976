#include "foundation/locked_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace kes {
namespace {

// A thread that must stay responsive tries for a read hold: it never queues behind a writer,
// which itself waits for a long reader.
TEST(LockedObject, TryReadGivesUpWhileAWriterHoldsOrWaits) {
    TLockedObject obj;
    auto tryFromAnotherThread = [&obj] {
        bool held = true;
        std::thread([&] { held = TTryReadLock(obj).Held(); }).join();
        return held;
    };
    EXPECT_TRUE(tryFromAnotherThread());

    obj.BeginRead();  // a long reader
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        TWriteLock w(obj);
        writerIn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(writerIn);
    // A plain read would now queue behind the waiting writer.
    EXPECT_FALSE(tryFromAnotherThread());
    {
        TTryReadLock again(obj);  // the reader itself takes it again at once
        EXPECT_TRUE(again.Held());
    }
    obj.EndRead();
    writer.join();
    EXPECT_TRUE(writerIn);
    EXPECT_TRUE(tryFromAnotherThread());
}

// The main thread writes only when no worker is in: a try never waits for a reader or a writer,
// and the caller's own read hold does not stand in its way.
TEST(LockedObject, TryWriteGivesUpWhileAnotherThreadHoldsIt) {
    TLockedObject obj;
    auto tryFromAnotherThread = [&obj] {
        bool held = true;
        std::thread([&] { held = TTryWriteLock(obj).Held(); }).join();
        return held;
    };
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "a worker writes" : "a worker reads");
        std::atomic<bool> in{false}, release{false};
        std::thread worker([&] {
            if (writing)
                obj.BeginWrite();
            else
                obj.BeginRead();
            in = true;
            while (!release) std::this_thread::yield();
            if (writing)
                obj.EndWrite();
            else
                obj.EndRead();
        });
        while (!in) std::this_thread::yield();
        EXPECT_FALSE(TTryWriteLock(obj).Held());
        release = true;
        worker.join();
        TTryWriteLock w(obj);
        ASSERT_TRUE(w.Held());
        EXPECT_TRUE(obj.IsWritingThread());
        EXPECT_FALSE(tryFromAnotherThread());
        TTryWriteLock nested(obj);
        EXPECT_TRUE(nested.Held());
    }
    EXPECT_FALSE(obj.IsWritingThread());
    EXPECT_TRUE(tryFromAnotherThread());

    // The only reader upgrades at once and keeps its read hold; a second reader stops it.
    obj.BeginRead();
    {
        TTryWriteLock up(obj);
        EXPECT_TRUE(up.Held());
    }
    EXPECT_TRUE(obj.IsReadingThread());
    EXPECT_FALSE(obj.IsWritingThread());
    std::atomic<bool> in{false}, release{false};
    std::thread reader([&] {
        TReadLock r(obj);
        in = true;
        while (!release) std::this_thread::yield();
    });
    while (!in) std::this_thread::yield();
    EXPECT_FALSE(TTryWriteLock(obj).Held());
    release = true;
    reader.join();
    obj.EndRead();
}

TEST(LockedObject, OneThreadMayNestReadsAndWritesInAnyOrder) {
    TLockedObject obj;
    obj.BeginRead();
    obj.BeginRead();
    EXPECT_TRUE(obj.BeginWrite());  // upgrade with nothing else around keeps the read hold
    EXPECT_TRUE(obj.IsWritingThread());
    obj.BeginRead();
    EXPECT_TRUE(obj.BeginWrite());
    obj.EndWrite();
    obj.EndRead();
    obj.EndWrite();
    EXPECT_FALSE(obj.IsWritingThread());
    EXPECT_TRUE(obj.IsReadingThread());
    obj.EndRead();
    obj.EndRead();
    EXPECT_FALSE(obj.IsReadingThread());

    // Write first, then read inside it, and leave the write before the read.
    obj.BeginWrite();
    obj.BeginRead();
    obj.EndWrite();
    EXPECT_TRUE(obj.IsReadingThread());
    obj.EndRead();
}

TEST(LockedObject, UnbalancedEndThrows) {
    TLockedObject obj;
    EXPECT_THROW(obj.EndRead(), std::logic_error);
    EXPECT_THROW(obj.EndWrite(), std::logic_error);
    obj.BeginRead();
    EXPECT_THROW(obj.EndWrite(), std::logic_error);
    obj.EndRead();
}

TEST(LockedObject, ReadersShareAndWriterWaitsForThem) {
    TLockedObject obj;
    std::barrier both(2);
    std::atomic<bool> writerIn{false};
    obj.BeginRead();
    std::thread other([&] {
        obj.BeginRead();  // a second reader gets in while the first holds it
        both.arrive_and_wait();
        both.arrive_and_wait();
        obj.EndRead();
    });
    both.arrive_and_wait();
    std::thread writer([&] {
        obj.BeginWrite();
        writerIn = true;
        obj.EndWrite();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writerIn.load());
    obj.EndRead();
    both.arrive_and_wait();
    other.join();
    writer.join();
    EXPECT_TRUE(writerIn.load());
}

// Two readers that both ask for the write lock: neither may hang. The first keeps its read
// hold; the one that had to step aside learns it from BeginWrite's result.
TEST(LockedObject, TwoReadersUpgradingAtOnceBothGetThrough) {
    for (int round = 0; round < 50; ++round) {
        TLockedObject obj;
        std::barrier reading(2);
        std::atomic<int> kept{0}, released{0};
        int shared = 0;
        auto upgrader = [&] {
            obj.BeginRead();
            reading.arrive_and_wait();
            if (obj.BeginWrite())
                ++kept;
            else
                ++released;
            ++shared;
            obj.EndWrite();
            obj.EndRead();
        };
        std::thread a(upgrader), b(upgrader);
        a.join();
        b.join();
        EXPECT_EQ(kept.load(), 1);
        EXPECT_EQ(released.load(), 1);
        EXPECT_EQ(shared, 2);
    }
}

// Mixed random traffic: readers never see a writer, a writer is alone, and the plain
// counter that only writers touch comes out exact (ThreadSanitizer checks the rest).
TEST(LockedObject, ConcurrentStressKeepsExclusion) {
    TLockedObject obj;
    std::atomic<int> readers{0}, writers{0};
    std::atomic<bool> broken{false};
    long counter = 0;
    std::atomic<long> writes{0};
    constexpr int kThreads = 6, kOps = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            auto write = [&] {
                if (writers.fetch_add(1) != 0 || readers.load() != 0) broken = true;
                ++counter;
                ++writes;
                writers.fetch_sub(1);
            };
            for (int i = 0; i < kOps; ++i) {
                switch (rng() % 4) {
                    case 0: {  // plain read, sometimes nested
                        obj.BeginRead();
                        readers.fetch_add(1);
                        if (writers.load() != 0) broken = true;
                        [[maybe_unused]] volatile long seen = counter;
                        readers.fetch_sub(1);
                        if (rng() % 2) {
                            obj.BeginRead();
                            obj.EndRead();
                        }
                        obj.EndRead();
                        break;
                    }
                    case 1:  // plain write
                        obj.BeginWrite();
                        write();
                        obj.EndWrite();
                        break;
                    case 2:  // read, then upgrade
                        obj.BeginRead();
                        obj.BeginWrite();
                        write();
                        obj.EndWrite();
                        obj.EndRead();
                        break;
                    default:  // write with a nested read and write
                        obj.BeginWrite();
                        obj.BeginRead();
                        obj.BeginWrite();
                        write();
                        obj.EndWrite();
                        obj.EndRead();
                        obj.EndWrite();
                        break;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(counter, writes.load());
}

TEST(UniqStringListHashed, AddsEachTextOnceCaseSensitive) {
    TUniqStringListHashed list;
    EXPECT_TRUE(list.AddLocked("https://a.test/"));
    EXPECT_FALSE(list.AddLocked("https://a.test/"));
    EXPECT_TRUE(list.Add("https://A.test/"));
    EXPECT_TRUE(list.IsInListLocked("https://A.test/"));
    EXPECT_FALSE(list.IsInList("https://b.test/"));
    EXPECT_EQ(list.Count(), 2u);
    list.Clear();
    EXPECT_FALSE(list.IsInList("https://a.test/"));
}

TEST(UniqStringListHashed, ConcurrentAddsReportEachTextNewExactlyOnce) {
    TUniqStringListHashed list;
    std::atomic<int> added{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (list.AddLocked("u" + std::to_string(i))) ++added;
                list.BeginRead();
                bool present = list.IsInList("u" + std::to_string(i));
                list.EndRead();
                EXPECT_TRUE(present);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(added.load(), 2000);
}

TEST(UniqStringListHashed, SaveToFileWritesOneLinePerText) {
    test::TempDir dir;
    auto file = dir.file("list.txt");
    TUniqStringListHashed list;
    list.Add("alpha");
    list.Add("бета");
    list.SaveToFile(file);
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    std::set<std::string> lines;
    for (size_t pos = 3; pos < text.size();) {
        auto end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        lines.insert(text.substr(pos, end - pos));
        pos = end + 2;
    }
    EXPECT_EQ(lines, (std::set<std::string>{"alpha", "бета"}));
}

}  // namespace
}  // namespace kes
