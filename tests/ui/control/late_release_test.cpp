// Ended objects handed over inside their own end handler: alive until that call has returned,
// and never alive after their keeper.
#include "ui/control/late_release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "support/test_main_loop.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Counts itself out when destroyed; hands another object over from its destructor when asked.
struct TEnded {
    TEnded(int& gone, TLateRelease* handOver = nullptr) : gone_(gone), handOver_(handOver) {}
    ~TEnded() {
        ++gone_;
        if (handOver_) handOver_->Release(std::make_unique<TEnded>(gone_));
    }
    int& gone_;
    TLateRelease* handOver_;
};

TEST(LateRelease, GoesOnTheNextTurnOrWithItsKeeperWhicheverComesFirst) {
    test::ScopedMainLoop main;
    int gone = 0;
    {
        TLateRelease keeper;
        main.loop().post([&] {
            keeper.Release(std::make_unique<TEnded>(gone));
            keeper.Release(std::make_unique<TEnded>(gone));
            EXPECT_EQ(gone, 0);  // not under the call that ended them
        });
        main.loop().processEvents(0ms);
        EXPECT_EQ(gone, 0);
        main.loop().processEvents(0ms);
        EXPECT_EQ(gone, 2);
        EXPECT_FALSE(keeper.Holds());

        // The keeper goes before the loop turns: what it holds goes with it, and an object its
        // destructor hands over too.
        keeper.Release(std::make_unique<TEnded>(gone, &keeper));
        EXPECT_EQ(gone, 2);
    }
    EXPECT_EQ(gone, 4);
    main.loop().processEvents(0ms);  // the dropped turn runs nothing
    EXPECT_EQ(gone, 4);
}

}  // namespace
}  // namespace kes
