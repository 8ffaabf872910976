#include "ui/control/window_placement.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

TEST(WindowPlacement, FirstOpeningMaximisesOnSmallScreensAndCentresOnBigOnes) {
    // 1024x768 and 1366x768 (less a 30-pixel panel): maximised over the whole free area.
    for (const TScreenRect screen : {TScreenRect{0, 0, 1024, 738}, TScreenRect{0, 30, 1366, 738}}) {
        const TWindowPlacement p = InitialWindowPlacement(screen, std::nullopt);
        EXPECT_TRUE(p.maximized);
        EXPECT_EQ(p.rect, screen);
    }
    // 1920x1080: most of the screen, centred, never the old fixed 1280x720.
    const TWindowPlacement big = InitialWindowPlacement({0, 0, 1920, 1050}, std::nullopt);
    EXPECT_FALSE(big.maximized);
    EXPECT_EQ(big.rect, (TScreenRect{144, 79, 1632, 892}));
}

TEST(WindowPlacement, SavedPlaceIsKeptInsideTheScreen) {
    struct Case {
        TWindowPlacement saved;
        TScreenRect screen, want;
        bool maximized;
    } cases[] = {
        // Fits: as saved.
        {{{100, 50, 1200, 700}, false}, {0, 0, 1920, 1050}, {100, 50, 1200, 700}, false},
        // Saved on a big screen, opened on 1024x768: shrunk onto it and maximised, so the window
        // manager's frame does not push the status bar below the screen.
        {{{300, 200, 1600, 900}, false}, {0, 0, 1024, 768}, {0, 0, 1024, 768}, true},
        {{{0, 0, 1300, 700}, false}, {0, 0, 1366, 700}, {0, 0, 1300, 700}, true},
        // Partly off the right and bottom edges: moved back.
        {{{900, 600, 800, 500}, false}, {0, 0, 1366, 738}, {566, 238, 800, 500}, false},
        // Left of a screen that starts at x=1920 (a second monitor): moved onto it.
        {{{-50, -20, 800, 600}, true}, {1920, 0, 1280, 1024}, {1920, 0, 800, 600}, true},
    };
    for (const auto& c : cases) {
        const TWindowPlacement p = InitialWindowPlacement(c.screen, c.saved);
        EXPECT_EQ(p.rect, c.want) << FormatWindowPlacement(c.saved);
        EXPECT_EQ(p.maximized, c.maximized) << FormatWindowPlacement(c.saved);
    }
}

TEST(WindowPlacement, TextRoundTripsAndBadTextIsNoPlace) {
    const TWindowPlacement p{{-8, 12, 1366, 740}, true};
    EXPECT_EQ(FormatWindowPlacement(p), "-8,12,1366,740,1");
    EXPECT_EQ(ParseWindowPlacement(FormatWindowPlacement(p)), p);
    EXPECT_EQ(ParseWindowPlacement(" 1, 2 ,3,4,0"), (TWindowPlacement{{1, 2, 3, 4}, false}));
    for (const char* bad : {"", "1,2,3,4", "1,2,3,4,0,6", "1,2,0,4,0", "1,2,3,-4,0", "a,2,3,4,0", "1,2,3,4,2",
                            "1,,3,4,0", "1,2,3,4,0x"})
        EXPECT_FALSE(ParseWindowPlacement(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kes
