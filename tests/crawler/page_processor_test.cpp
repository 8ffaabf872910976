// The batch page processor: each HTML page to exactly one thread, other pages passed over,
// stop leaves the rest unhandled, and the done event once.
#include "crawler/page_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/test_main_loop.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Runs a TPageProcessor with worker threads that do no real parsing but note which page they were
// given. The processor makes its threads from a class rather than an object, so the fixture
// reaches them through a global pointer to its own record, set before each test body and cleared
// after it. Each test queues pages, sets OnDone, starts the pool and then pumps the main loop
// until the done counter moves.
struct Seen {
    std::mutex m;
    std::map<TURIItem*, int> calls;
    std::vector<int> numbers;
    std::atomic<bool> hold{false};
};
Seen* gSeen = nullptr;

class RecordingThread : public TPageProcessThread {
public:
    // The wait comes before the recording, and Terminated() ends it too, so a page held when the
    // pool is stopped is still counted in calls.
    void ProcessPage(TURIItem* page, int number) override {
        while (gSeen->hold.load() && !Terminated()) std::this_thread::sleep_for(1ms);
        std::lock_guard g(gSeen->m);
        ++gSeen->calls[page];
        gSeen->numbers.push_back(number);
    }
};

struct PageProcessorTest : ::testing::Test {
    test::ScopedMainLoop loop;
    TProjectData model;
    Seen seen;
    std::vector<std::unique_ptr<TURIItem>> pages;
    void SetUp() override {
        model.SetCurrentProjectDomain("example.com", false);
        gSeen = &seen;
    }
    void TearDown() override { gSeen = nullptr; }
    // The fixture owns the item. The vector may reallocate as it grows, but that moves only the
    // unique_ptrs, so pointers returned earlier stay valid as queue entries and map keys.
    TURIItem* Page(std::uint8_t type, int i) {
        pages.push_back(CreateURIItemByType(type, "https://example.com/p" + std::to_string(i)));
        return pages.back().get();
    }
    bool WaitFor(const std::function<bool()>& f) { return loop.loop().waitWhileProcessing(f, 10s); }
};

TEST_F(PageProcessorTest, EachHTMLPageOnceAcrossThreads) {
    TPageProcessor proc(ProcessingThreadClassOf<RecordingThread>());
    proc.FirstThreadLead = 1ms;
    std::vector<TURIItem*> html;
    for (int i = 0; i < 10; ++i) {
        // True for i = 1, 4 and 7; of the rest, 3, 5 and 9 become images and 0, 2, 6 and 8 other
        // pages.
        const bool isHtml = i % 3 == 1;  // 3 of 10
        TURIItem* p = Page(isHtml ? ptHTML : (i % 2 ? ptImage : ptOther), i);
        if (isHtml) html.push_back(p);
        proc.AddToQueue(p);
    }
    int done = 0;
    proc.OnDone = [&](TProcessingPool*) { ++done; };
    proc.Start(5);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_EQ(done, 1);
    ASSERT_EQ(seen.calls.size(), 3u);
    for (TURIItem* p : html) EXPECT_EQ(seen.calls[p], 1);
    EXPECT_EQ(proc.ItemsProcessed(), 3);
    // The end of the queue stays the end: a processor handles its queue once.
    EXPECT_EQ(proc.NextPage(), nullptr);
}

TEST_F(PageProcessorTest, QueueWithoutHTMLEndsAtOnce) {
    TPageProcessor proc(ProcessingThreadClassOf<RecordingThread>());
    proc.FirstThreadLead = 1ms;
    proc.AddToQueue(Page(ptImage, 1));
    proc.AddToQueue(Page(ptRedirect, 2));
    int done = 0;
    proc.OnDone = [&](TProcessingPool*) { ++done; };
    proc.Start(3);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_EQ(proc.ItemsProcessed(), 0);
}

TEST_F(PageProcessorTest, StopFinishesThePageInHandAndTakesNoMore) {
    TPageProcessor proc(ProcessingThreadClassOf<RecordingThread>());
    proc.FirstThreadLead = 1ms;
    for (int i = 0; i < 50; ++i) proc.AddToQueue(Page(ptHTML, i));
    seen.hold = true;
    int done = 0;
    proc.OnDone = [&](TProcessingPool*) { ++done; };
    proc.Start(2);
    // Both threads are still held here, so the count must rise when a page is taken, not when it
    // is finished.
    ASSERT_TRUE(WaitFor([&] { return proc.ItemsProcessed() >= 2; }));
    proc.Stop();
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_EQ(seen.calls.size(), 2u);  // the two pages in hand, nothing after the stop
}

}  // namespace
}  // namespace kes
