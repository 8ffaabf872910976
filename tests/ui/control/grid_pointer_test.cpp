#include "ui/control/grid_pointer.h"

#include <gtest/gtest.h>

#include <string>

namespace kes {
namespace {

std::string Name(std::optional<TGridPointer> p) {
    if (!p) return "kept";
    switch (*p) {
        case TGridPointer::Default:
            return "default";
        case TGridPointer::Arrow:
            return "arrow";
        case TGridPointer::Hand:
            return "hand";
    }
    return "?";
}

TEST(GridPointerTest, OverTheRowsByColumnStateAndKeys) {
    const std::optional<TFieldID> none;
    struct Case {
        bool idle, held;
        std::optional<TFieldID> field;
        const char* want;
    } cases[] = {
        {true, false, fidQuestion, "hand"},
        {true, false, fidURL, "default"},
        // The browser column opens a search too, but only the "?" column shows the hand.
        {true, false, fidOpenInBrowser, "default"},
        {true, false, none, "arrow"},
        // While work runs, or a key or button is down (a block being dragged), nothing changes.
        {false, false, fidQuestion, "kept"},
        {false, false, none, "kept"},
        {true, true, fidQuestion, "kept"},
        {true, true, none, "kept"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Name(PointerOverGrid(c.idle, c.held, c.field)), c.want)
            << "idle " << c.idle << " held " << c.held << " field " << (c.field ? *c.field : -1);
}

// The screen's pointer shows whether work runs, wherever the mouse is: the hourglass while a
// crawl is being stopped, the busy pointer for every other work, the usual one when idle.
TEST(GridPointerTest, TheScreenShowsWhetherWorkRuns) {
    for (int s = wsIdle; s <= wsLoadingAnalytics; ++s) {
        const auto status = static_cast<TWorkingStatus>(s);
        const TScreenPointer want = status == wsIdle       ? TScreenPointer::Default
                                    : status == wsAborting ? TScreenPointer::Hourglass
                                                           : TScreenPointer::Busy;
        EXPECT_EQ(ScreenPointerFor(status), want) << WorkingStatusName(status);
    }
}

}  // namespace
}  // namespace kes
