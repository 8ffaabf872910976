#include "ui/control/panel_sizes.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kes {
namespace {

TEST(PanelSizes, StoredSizesFollowTheWindowTheyAreShownIn) {
    struct Case {
        int stored, savedExtent, extent, want, floor = 0;
    } cases[] = {
        {300, 1900, 1010, 159},       // saved on a 1920 screen, shown on a 1024 one
        {160, 1010, 1900, 301},       // and back: the panel widens again
        {160, 1010, 1900, 195, 120},  // the room above the floor scales, the floor does not
        {266, 1010, 1900, 270, 262},  // pressed to its floor by the small screen: stays near it
        {413, 1632, 1016, 347, 237},  // widened on a big screen: narrower, still above its floor
        {200, 1010, 1900, 200, 238},  // below today's floor: left for the fitting to raise
        {250, 0, 1010, 250},          // settings from before the extent was kept
        {-1, 1900, 1010, -1},         // folded stays folded
        {0, 1900, 1010, 0},           // the designed size stays designed
        {5000, 1900, 1010, 1010},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaledPanelSize(c.stored, c.savedExtent, c.extent, c.floor), c.want)
            << c.stored << " " << c.savedExtent << "->" << c.extent;
}

TEST(PanelSizes, EveryPanelKeepsItsFloorAndTheResultsTakeTheRest) {
    // The projects panel (floor 180), the results (stretching, floor 400), the right panel (floor 220).
    struct Case {
        const char* what;
        int left, right, total;
        bool leftFolded;
        std::vector<int> want;
    } cases[] = {
        {"room for all", 250, 270, 1366, false, {250, 846, 270}},
        {"a narrow saved panel is widened to its floor", 60, 270, 1366, false, {180, 916, 270}},
        {"the panel with most to spare gives back until the results fit",
         500,
         300,
         1010,
         false,
         {310, 400, 300}},
        {"both give back and end with the same to spare", 500, 500, 1010, false, {285, 400, 325}},
        {"then down to their floors", 900, 900, 800, false, {180, 400, 220}},
        {"a folded panel stays folded and leaves its room to the results",
         250,
         270,
         1010,
         true,
         {0, 740, 270}},
        {"not even the floors fit: shares by floor", 250, 270, 400, false, {90, 200, 110}},
    };
    for (const auto& c : cases) {
        const std::vector<int> got = FitPanelSizes(
            {{c.left, 180, c.leftFolded, false}, {0, 400, false, true}, {c.right, 220, false, false}},
            c.total);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(std::accumulate(got.begin(), got.end(), 0), c.total) << c.what;
    }
    // A splitter without a stretching panel: the largest open one takes the rest.
    EXPECT_EQ(FitPanelSizes({{300, 100, false, false}, {120, 80, false, false}}, 500),
              (std::vector<int>{380, 120}));
    EXPECT_EQ(FitPanelSizes({{300, 100, true, false}}, 500), (std::vector<int>{0}));
}

TEST(PanelSizes, AreaTextRoundTripsAndBadTextIsNoArea) {
    EXPECT_EQ(ParsePanelsArea(FormatPanelsArea({1900, 950})), (TPanelsArea{1900, 950}));
    for (const char* bad : {"", "1900", "1900,", ",950", "0,950", "-5,950", "19x0,950", "1900,950,1"})
        EXPECT_EQ(ParsePanelsArea(bad), TPanelsArea{}) << bad;
}

TEST(PanelSizes, TheDataPanelStartsAtAQuarterOfAWideArea) {
    const struct { int area, want; } cases[] = {{1000, 270}, {1366, 341}, {1900, 475}, {3800, 560}};
    for (const auto& c : cases) EXPECT_EQ(DesignedDataPanelWidth(c.area), c.want) << c.area;
}

}  // namespace
}  // namespace kes
