// The windows' one way back from a worker: the result on the main thread, a cancelled run's
// result dropped without waiting for it, and a stop flag the work can watch.
#include "ui/control/background_step.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/test_main_loop.h"
#include "support/wait_until.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

class BackgroundStepTest : public ::testing::Test {
protected:
    template <class Pred>
    bool Pump(Pred done) {
        for (int i = 0; i < 500 && !done(); ++i) main.loop().processEvents(10ms);
        return done();
    }
    // Waits, without running the loop, until a worker has posted a call to it.
    bool Posted() {
        return test::WaitUntil([&] { return main.loop().postedCount() > 0; });
    }
    test::ScopedMainLoop main;
};

TEST_F(BackgroundStepTest, ResultLandsOnTheMainThreadWithTheWorksError) {
    TBackgroundStep step;
    const auto mainId = std::this_thread::get_id();
    std::thread::id workId, finishedId;
    std::string error = "unset";
    ASSERT_TRUE(step.Run([&] { workId = std::this_thread::get_id(); },
                         [&](const std::string& e) {
                             finishedId = std::this_thread::get_id();
                             error = e;
                         }));
    EXPECT_TRUE(step.Busy());
    EXPECT_FALSE(step.Run([] {}, {}));  // one at a time
    ASSERT_TRUE(Pump([&] { return !step.Busy(); }));
    EXPECT_NE(workId, mainId);
    EXPECT_EQ(finishedId, mainId);
    EXPECT_EQ(error, "");

    error = "unset";
    ASSERT_TRUE(
        step.Run([] { throw std::runtime_error("disk full"); }, [&](const std::string& e) { error = e; }));
    ASSERT_TRUE(Pump([&] { return !step.Busy(); }));
    EXPECT_EQ(error, "disk full");
}

TEST_F(BackgroundStepTest, CancelStopsTheWorkAndDropsItsResultWithoutWaiting) {
    TBackgroundStep step;
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> sawStop{false};
    int stale = 0, fresh = 0;
    ASSERT_TRUE(step.Run(
        [&, release](const std::atomic<bool>& stop) {
            while (!stop) std::this_thread::sleep_for(1ms);
            sawStop = true;
            while (!*release) std::this_thread::sleep_for(1ms);
        },
        [&](const std::string&) { ++stale; }));
    const unsigned before = step.Generation();
    step.Cancel();  // returns while the work still runs
    EXPECT_FALSE(step.Busy());
    EXPECT_NE(step.Generation(), before);
    ASSERT_TRUE(Pump([&] { return sawStop.load(); }));

    // A new run starts while the cancelled one has not ended yet.
    ASSERT_TRUE(step.Run([] {}, [&](const std::string&) { ++fresh; }));
    ASSERT_TRUE(Pump([&] { return fresh == 1; }));
    *release = true;
    // The cancelled run ends and posts its call; the loop runs it, which drops it.
    ASSERT_TRUE(Posted());
    ASSERT_TRUE(Pump([&] { return main.loop().postedCount() == 0; }));
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(fresh, 1);
}

TEST_F(BackgroundStepTest, DestroyedWhileRunningStopsTheWorkAndNeverCallsBack) {
    int called = 0;
    {
        TBackgroundStep step;
        ASSERT_TRUE(step.Run(
            [](const std::atomic<bool>& stop) {
                while (!stop) std::this_thread::sleep_for(1ms);
            },
            [&](const std::string&) { ++called; }));
    }
    {
        // Finished, but its call not yet run when the owner goes.
        TBackgroundStep step;
        ASSERT_TRUE(step.Run([] {}, [&](const std::string&) { ++called; }));
        ASSERT_TRUE(Posted());
    }
    EXPECT_EQ(main.loop().postedCount(), 0u);
    main.loop().processEvents();
    EXPECT_EQ(called, 0);
}

}  // namespace
}  // namespace kes
