#include "ui/control/status_bar_fit.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

// Eight text panels of 100 pixels with 4 between them: 828 pixels in all.
TStatusBarFitInput row(int available, bool progress = true) {
    TStatusBarFitInput in;
    in.available = available;
    in.spacing = 4;
    in.textWidths.fill(100);
    in.progressShown = progress;
    in.progressLeast = 40;
    in.progressWant = 110;
    return in;
}

std::string hidden(const TStatusBarFit& fit) {
    std::string s;
    for (int i = 0; i < kStatusTextPanels; ++i)
        if (!fit.shown[i]) s += std::to_string(i);
    return s;
}

TEST(StatusBarFit, PanelsKeepTheirTextsAndTheProgressTakesTheRest) {
    struct Case {
        int available;
        bool progress;
        std::string hidden;
        int progressWidth;
    };
    for (const Case& c : {
             Case{1920, true, "", 110},  // room to spare: the progress panel stops at its width
             Case{900, true, "", 68},    // what the texts leave
             Case{876, true, "", 44},
             Case{872, true, "", 40},        // its least
             Case{871, true, "7", 110},      // short of that: the batch count goes, the bar widens again
             Case{700, true, "57", 76},      // then the threads
             Case{500, true, "1567", 84},    // the links found, the speed
             Case{50, true, "1234567", 40},  // the status stays whatever the width
             Case{828, false, "", 0},        // no progress: the texts alone
             Case{827, false, "7", 0},
         }) {
        const TStatusBarFit fit = FitStatusBar(row(c.available, c.progress));
        EXPECT_EQ(hidden(fit), c.hidden) << c.available;
        EXPECT_EQ(fit.progressWidth, c.progressWidth) << c.available;
    }
}

TEST(StatusBarFit, EmptyPanelsTakeOnlyTheirMarginsAndTheTipListsWhatIsLeftOut) {
    TStatusBarFitInput in = row(780);
    in.textWidths[6] = 8;  // the speed shows nothing at idle
    TStatusBarFit fit = FitStatusBar(in);
    EXPECT_EQ(hidden(fit), "");
    EXPECT_EQ(fit.progressWidth, 40);

    const std::array<std::string, kStatusPanelCount> texts = {
        "In progress",          "Total links: 1 222",           "Processed: 363",
        "Remain: 859",          "Elapsed: 00:07 / Left: 00:20", "Threads: 10",
        "Speed: 44,53 URI/sec", "Projects processed: 0/1",      ""};
    EXPECT_EQ(HiddenPanelsTip(texts, fit), "");
    fit = FitStatusBar(row(700));
    EXPECT_EQ(HiddenPanelsTip(texts, fit), "Threads: 10\nProjects processed: 0/1");

    // A panel without a text (the batch count with no batch) is left out and takes no room.
    in = row(828);
    in.textWidths[7] = 0;
    fit = FitStatusBar(in);
    EXPECT_EQ(hidden(fit), "7");
    EXPECT_EQ(fit.progressWidth, 100);
}

}  // namespace
}  // namespace kes
