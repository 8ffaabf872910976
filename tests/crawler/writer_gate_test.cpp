#include "crawler/writer_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kes {
namespace {

// The gate follows the backlog, not speeds: a writer that keeps up holds nobody however fast
// pages come, and a writer that falls behind holds the workers only until its next commit.
TEST(WriterGateTest, HoldsOnlyWhileTheBacklogOutgrowsTheWriter) {
    TLightweightEvent open;
    TWriterGate gate(open);
    gate.SetEnabled(true);
    EXPECT_TRUE(open.IsSet());

    // A writer that keeps up: batches of 2000 in, 2000 out, many times over.
    for (int batch = 0; batch < 50; ++batch) {
        gate.Pushed(TWriterGate::kLowMark);
        EXPECT_TRUE(open.IsSet()) << batch;
        gate.Written(TWriterGate::kLowMark);
    }
    EXPECT_EQ(gate.Backlog(), 0);

    // Falling behind: held once the backlog reaches the high mark ...
    gate.Pushed(TWriterGate::kHighMark - 1);
    EXPECT_TRUE(open.IsSet());
    gate.Pushed();
    EXPECT_FALSE(open.IsSet());
    EXPECT_TRUE(gate.Holding());
    // ... still held by the pages that arrive from fetches already in flight and while the
    // writer has not brought the backlog down to the low mark ...
    gate.Pushed(50);
    gate.Written(TWriterGate::kHighMark - TWriterGate::kLowMark);
    EXPECT_FALSE(open.IsSet());
    // ... and let go by the commit that does, with a batch still waiting for the writer.
    gate.Written(50);
    EXPECT_TRUE(open.IsSet());
    EXPECT_EQ(gate.Backlog(), TWriterGate::kLowMark);
    // Going on from there does not close it again before the high mark.
    gate.Pushed(TWriterGate::kHighMark - TWriterGate::kLowMark - 1);
    EXPECT_TRUE(open.IsSet());
}

TEST(WriterGateTest, DisabledOrReleasedGateNeverHolds) {
    TLightweightEvent open;
    TWriterGate gate(open);
    gate.Pushed(10 * TWriterGate::kHighMark);
    EXPECT_TRUE(open.IsSet());  // not enabled: an in-memory crawl

    gate.SetEnabled(true);
    EXPECT_FALSE(open.IsSet());
    // The writer ended (an error, the end of the crawl): workers must not wait for it.
    gate.Release();
    EXPECT_TRUE(open.IsSet());
    gate.Pushed(TWriterGate::kHighMark);
    EXPECT_TRUE(open.IsSet());
}

// A worker held at the gate goes on as soon as the writer's commit opens it.
TEST(WriterGateTest, CommitWakesHeldWorker) {
    TLightweightEvent open;
    TWriterGate gate(open);
    gate.SetEnabled(true);
    gate.Pushed(TWriterGate::kHighMark);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Written(TWriterGate::kHighMark);
    });
    EXPECT_TRUE(open.WaitFor(std::chrono::seconds(10)));
    writer.join();
}

}  // namespace
}  // namespace kes
