#include "crawler/writer_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "crawler/crawl_shared.h"
#include "crawler/page_writer.h"
#include "foundation/base.h"
#include "model/crawl_lists.h"
#include "model/page_model.h"
#include "model/uri_item.h"

namespace kes {
namespace {

// The gate follows the backlog, not speeds: a writer that keeps up holds nobody however fast
// pages come, and a writer that falls behind holds the workers only until it takes its next
// batch.
TEST(WriterGateTest, HoldsOnlyWhileTheBacklogOutgrowsTheWriter) {
    TLightweightEvent open;
    TWriterGate gate(open);
    gate.SetEnabled(true);
    EXPECT_TRUE(open.IsSet());

    // A writer that keeps up: batches in and taken, many times over.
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
    // ... and let go once the writer takes enough of them into a batch.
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

// A worker held at the gate goes on as soon as the writer takes the waiting pages.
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

// Workers fetch while a batch is written: the pages the writer has taken leave the backlog at
// once, even while writing them is held up (here by the page store's lock, which the canonical
// check needs).
TEST(WriterGateTest, PageWriterLetsWorkersGoWhileItWritesABatch) {
    TPageModel::Options o;
    o.startMetaDataPusher = false;
    TPageModel model(o);
    TCrawlLists lists;
    TBase base;
    CrawlShared().QueueFinishedEvent.ResetEvent();

    std::vector<std::unique_ptr<TURIHTML>> pages;
    for (std::int64_t i = 0; i < TWriterGate::kHighMark; ++i) {
        auto p = std::make_unique<TURIHTML>("http://example.com/p" + std::to_string(i));
        p->ID = static_cast<std::int32_t>(i + 1);
        p->SetCanonical("http://example.com/canonical");
        pages.push_back(std::move(p));
    }
    TDBPageWriter writer(base);
    writer.Gate().SetEnabled(true);
    writer.Start();
    {
        TWriteLock storeHeld(PageStore());
        for (auto& p : pages) writer.Push(p.get(), nullptr);
        // Held for a moment by the full backlog, then let go by the writer taking the batch,
        // while the batch itself cannot be written yet.
        EXPECT_TRUE(CrawlShared().WriterGateEvent.WaitFor(std::chrono::seconds(10)));
        EXPECT_LT(writer.Gate().Backlog(), TWriterGate::kHighMark);
    }
    writer.QueueEnded();
    writer.WaitFor();
    for (auto& p : pages) EXPECT_TRUE(p->SavedToDB()) << p->GetURL();
}

}  // namespace
}  // namespace kes
