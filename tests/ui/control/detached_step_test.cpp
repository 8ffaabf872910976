// Work a window may walk away from: reports and the end land on the main thread, merged; a
// cancel or the owner's end neither waits for the thread nor lets anything it posts through.
#include "ui/control/detached_step.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "support/test_main_loop.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

class DetachedStepTest : public ::testing::Test {
protected:
    void TearDown() override { TDetachedStep::JoinAbandoned(); }
    template <class Pred>
    bool Pump(Pred done) {
        for (int i = 0; i < 500 && !done(); ++i) main.loop().processEvents(10ms);
        return done();
    }
    test::ScopedMainLoop main;
};

TEST_F(DetachedStepTest, ReportsAndTheEndLandOnTheMainThreadInOrder) {
    TDetachedStep step;
    auto inbox = std::make_shared<TWorkInbox<int>>();
    const auto mainId = std::this_thread::get_id();
    std::vector<int> got;
    std::optional<std::string> error;
    bool reportOffMain = false;
    ASSERT_TRUE(step.Run(
        [inbox](const std::atomic<bool>&, const TDetachedStep::TReport& report) {
            for (int i = 1; i <= 1000; ++i) {
                inbox->Push(i);
                report();
            }
        },
        [&] {
            reportOffMain |= std::this_thread::get_id() != mainId;
            for (int i : inbox->Take()) got.push_back(i);
        },
        [&](const std::string& e) {
            EXPECT_EQ(got.size(), 1000u) << "every report lands before the end";
            error = e;
        }));
    EXPECT_TRUE(step.Busy());
    EXPECT_FALSE(step.Run([](const std::atomic<bool>&, const TDetachedStep::TReport&) {}, {}, {}));
    ASSERT_TRUE(Pump([&] { return error.has_value(); }));
    EXPECT_FALSE(step.Busy());
    EXPECT_FALSE(reportOffMain);
    EXPECT_EQ(*error, "");
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i + 1);

    error.reset();
    ASSERT_TRUE(step.Run([](const std::atomic<bool>&,
                            const TDetachedStep::TReport&) { throw std::runtime_error("no route to host"); },
                         {}, [&](const std::string& e) { error = e; }));
    ASSERT_TRUE(Pump([&] { return error.has_value(); }));
    EXPECT_EQ(*error, "no route to host");
}

// The owner goes (a window closed mid-check) while its work is blocked: nothing waits for the
// thread, the work sees the stop flag, and nothing it posts afterwards reaches the owner.
TEST_F(DetachedStepTest, AnOwnerThatGoesNeitherWaitsNorHearsFromItsWork) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "owner destroyed" : "cancelled");
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto sawStop = std::make_shared<std::atomic<bool>>(false);
        int reports = 0, ends = 0;
        auto step = std::make_unique<TDetachedStep>();
        const unsigned before = step->Generation();
        ASSERT_TRUE(step->Run(
            [release, sawStop](const std::atomic<bool>& stop, const TDetachedStep::TReport& report) {
                while (!*release) std::this_thread::sleep_for(1ms);
                *sawStop = stop.load();
                report();
            },
            [&] { ++reports; }, [&](const std::string&) { ++ends; }));
        const auto t0 = std::chrono::steady_clock::now();
        if (destroy)
            step.reset();
        else
            step->Cancel();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "the main thread never waits";
        if (!destroy) {
            EXPECT_FALSE(step->Busy());
            EXPECT_NE(step->Generation(), before);
        }
        EXPECT_EQ(TDetachedStep::AbandonedCount(), 1u);
        *release = true;
        ASSERT_TRUE(Pump([] { return TDetachedStep::AbandonedCount() == 0; }));
        main.loop().processEvents();  // what the thread posted before it ended has had its turn
        EXPECT_TRUE(*sawStop);
        EXPECT_EQ(reports, 0);
        EXPECT_EQ(ends, 0);
    }
}

TEST_F(DetachedStepTest, ANewRunAfterACancelGetsOnlyItsOwnResults) {
    TDetachedStep step;
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> ends;
    ASSERT_TRUE(step.Run(
        [release](const std::atomic<bool>&, const TDetachedStep::TReport&) {
            while (!*release) std::this_thread::sleep_for(1ms);
        },
        {}, [&](const std::string&) { ends.push_back("old"); }));
    step.Cancel();
    ASSERT_TRUE(step.Run([](const std::atomic<bool>&, const TDetachedStep::TReport&) {}, {},
                         [&](const std::string&) { ends.push_back("new"); }));
    *release = true;
    ASSERT_TRUE(Pump([&] { return !step.Busy() && TDetachedStep::AbandonedCount() == 0; }));
    main.loop().processEvents();  // what the old thread posted before it ended has had its turn
    EXPECT_EQ(ends, (std::vector<std::string>{"new"}));
}

}  // namespace
}  // namespace kes
