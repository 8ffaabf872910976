// The pages grid menu's states.
#include "ui/control/page_menu.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

TPageMenuInput Idle() {
    TPageMenuInput in;
    in.hasProject = true;
    in.rowFocused = in.pageFocused = true;
    in.pageInternal = in.pageHTML = true;
    return in;
}

bool On(const TPageMenuStates& s, const char* name) {
    return s.items.Of(name).enabled.value_or(true);
}

TEST(PageMenu, ThreeSelectedRowsNameTheCountAndDeleteNeedsIdle) {
    TPageMenuInput in = Idle();
    in.selectionActive = true;
    in.rowsWithSelectedCells = 3;
    auto s = PagesPopupStates(in);
    EXPECT_EQ(s.rescanCaption, "Rescan URL (3)");
    EXPECT_EQ(s.deleteCaption, "Delete URL (3)");
    // Large counts are grouped as the language writes them.
    in.rowsWithSelectedCells = 38942;
    EXPECT_EQ(PagesPopupStates(in).deleteCaption, "Delete URL (38,942)");
    in.rowsWithSelectedCells = 3;
    EXPECT_TRUE(On(s, "ActionPageDelete"));
    for (auto change : {+[](TPageMenuInput& i) { i.status = wsScaning; },
                        +[](TPageMenuInput& i) { i.projectPaused = true; }}) {
        TPageMenuInput busy = in;
        change(busy);
        s = PagesPopupStates(busy);
        EXPECT_FALSE(On(s, "ActionPageDelete"));
        EXPECT_FALSE(On(s, "ActionPageRescan"));
        EXPECT_TRUE(On(s, "miCopyURLToClipboard"));
    }
}

TEST(PageMenu, RobotsBlockedFocusedPageCanOnlyBeDeleted) {
    TPageMenuInput in = Idle();
    in.pageRobotsBlocked = true;
    auto s = PagesPopupStates(in);
    for (const char* n : {"ActionOpenURLInBrowser", "ActionWebArchive", "ActionOpenRobots",
                          "ActionPageRescan", "ActionRescanURL0"})
        EXPECT_FALSE(On(s, n)) << n;
    EXPECT_TRUE(On(s, "ActionPageDelete"));
    EXPECT_TRUE(On(s, "miCheckKWDens"));
}

TEST(PageMenu, RedirectChainViewOnlyCopies) {
    TPageMenuInput in = Idle();
    in.mode = pmRedirChain;
    in.pageFocused = false;
    auto s = PagesPopupStates(in);
    EXPECT_EQ(s.rescanCaption, "Rescan URL (1)");
    EXPECT_TRUE(On(s, "miCopyURLToClipboard"));
    for (const char* n : {"ActionOpenURLInBrowser", "ActionPageRescan", "ActionPageDelete", "ActionCheckUniq",
                          "miPageAddURL", "miCheckSrvReq"})
        EXPECT_FALSE(On(s, n)) << n;
    EXPECT_TRUE(On(s, "miDuplicates"));
}

TEST(PageMenu, NoProjectOrNoRow) {
    TPageMenuInput in;
    auto s = PagesPopupStates(in);
    EXPECT_FALSE(On(s, "miCopyURLToClipboard"));
    EXPECT_FALSE(On(s, "miDuplicates"));
    in = Idle();
    in.rowFocused = in.pageFocused = false;
    s = PagesPopupStates(in);
    EXPECT_EQ(s.deleteCaption, "Delete URL (0)");
    EXPECT_FALSE(On(s, "miCopyURLToClipboard"));
    EXPECT_FALSE(On(s, "ActionPageDelete"));
    EXPECT_FALSE(On(s, "miCheckSrvReq"));
    // PageSpeed view: the page commands run, the page tools do not.
    in = Idle();
    in.mode = pmPageSpeed;
    s = PagesPopupStates(in);
    EXPECT_TRUE(On(s, "ActionPageDelete"));
    EXPECT_FALSE(On(s, "miCheckSrvReq"));
}

}  // namespace
}  // namespace kes
