// Graph-link rows of an in-memory project come back exactly as they were appended, whatever
// their values, across block boundaries and while the writer appends.
#include "model/node_link_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <random>
#include <thread>
#include <vector>

#include "model/link_graph.h"

namespace kes {
namespace {

TEST(NodeLinkRowsTest, RowsReadBackAsAppended) {
    std::vector<TNodeLinkListRec> rows = {
        {1, 2, 0},
        {3, 2, nlSkeleton},  // same target: one run
        {4, 2, nlNoFollow | nlCanonical},
        {5, 7, nlSkeleton | nlNoFollow | nlCanonical},
        {0, 0, 0},
        {-5, -9, 0},  // never written by a crawl, still kept
        {INT_MAX, INT_MAX, 0},
        {INT_MIN, 3, 0},
        {6, 7, 0x1234},  // bits beyond the link flags
        {6, 7, 0xFFFF},
        {8, 7, 0},
    };
    // Enough rows for many 64 KB blocks, runs of varying length.
    std::mt19937 rnd(7);
    for (int i = 0; i < 200000; ++i) {
        const std::int32_t target = static_cast<std::int32_t>(rnd() % 700000) + 1;
        for (int k = static_cast<int>(rnd() % 5); k >= 0; --k)
            rows.push_back({static_cast<std::int32_t>(rnd() % 700000) + 1, target,
                            static_cast<std::uint16_t>((rnd() % 8) << 2)});
    }
    TNodeLinkRows stored;
    stored.Append({rows.begin(), rows.begin() + 5});
    stored.Append({rows.begin() + 5, rows.end()});
    EXPECT_EQ(stored.Count(), rows.size());
    EXPECT_EQ(stored.Snapshot(), rows);
    // Far below the 10 bytes a row takes unencoded.
    EXPECT_LT(stored.MemoryBytes(), rows.size() * 6);

    stored.Clear();
    EXPECT_EQ(stored.Count(), 0u);
    EXPECT_TRUE(stored.Snapshot().empty());
    stored.Append({{9, 9, nlSkeleton}});
    EXPECT_EQ(stored.Snapshot(), (std::vector<TNodeLinkListRec>{{9, 9, nlSkeleton}}));
}

TEST(NodeLinkRowsTest, ReaderSeesWholeRowsWhileWriterAppends) {
    TNodeLinkRows stored;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::int32_t i = 1; i <= 3000; ++i) {
            std::vector<TNodeLinkListRec> batch;
            for (std::int32_t k = 0; k < 50; ++k) batch.push_back({i * 50 + k, i, nlSkeleton});
            stored.Append(batch);
        }
        done = true;
    });
    while (!done) {
        // What a reader sees is a prefix of what was appended, row by row.
        std::size_t n = 0;
        bool ok = true;
        stored.ForEach([&](const TNodeLinkListRec& r) {
            const auto i = static_cast<std::int32_t>(n / 50 + 1), k = static_cast<std::int32_t>(n % 50);
            ok = ok && r.PageID == i * 50 + k && r.InOutID == i && r.State == nlSkeleton;
            ++n;
        });
        ASSERT_TRUE(ok);
    }
    writer.join();
    EXPECT_EQ(stored.Count(), 150000u);
}

}  // namespace
}  // namespace kes
