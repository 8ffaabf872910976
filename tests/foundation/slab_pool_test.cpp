// The slab pool: records of every size stay intact while threads allocate and free side by
// side, and the slabs go back once the last record is freed.
#include "foundation/slab_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace kes {
namespace {

TEST(SlabPoolTest, RecordsStayIntactAcrossThreadsAndSlabsReturnWhenEmpty) {
    const std::size_t slabsBefore = TSlabPool::SlabBytes();
    auto work = [](unsigned seed) {
        struct TRec {
            unsigned char* p;
            std::size_t n;
            unsigned char fill;
        };
        std::vector<TRec> live;
        bool intact = true;
        for (unsigned i = 0; i < 40000; ++i) {
            const std::size_t n =
                (i * 7919u + seed * 31u) % (TSlabPool::kMaxBytes + 64);  // some above the pool
            auto fill = static_cast<unsigned char>(i + seed);
            auto* p = static_cast<unsigned char*>(TSlabPool::Allocate(n));
            std::memset(p, fill, n);
            live.push_back({p, n, fill});
            if (i % 3 == 2) {  // free an older record, so freed slots get reused
                TRec r = live[live.size() / 2];
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(live.size() / 2));
                for (std::size_t k = 0; k < r.n; ++k) intact = intact && r.p[k] == r.fill;
                TSlabPool::Free(r.p, r.n);
            }
        }
        for (const TRec& r : live) {
            for (std::size_t k = 0; k < r.n; ++k) intact = intact && r.p[k] == r.fill;
            TSlabPool::Free(r.p, r.n);
        }
        return intact;
    };
    std::vector<std::thread> threads;
    std::vector<char> ok(4, 0);
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back([&, t] { ok[t] = work(t + 1); });
    for (auto& t : threads) t.join();
    for (char o : ok) EXPECT_TRUE(o);
    EXPECT_EQ(TSlabPool::LiveRecords(), 0u);
    EXPECT_EQ(TSlabPool::SlabBytes(), slabsBefore);
    TSlabPool::Free(nullptr, 8);  // a null record is ignored
}

}  // namespace
}  // namespace kes
