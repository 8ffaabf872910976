// The pages grid menu's states.
#include "ui/control/page_menu.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

// The baseline the tests start from: a project is open and an internal HTML page has the focus,
// with no selection. Each test then changes just the fields it is about, so a changed state can be
// put down to them.
TPageMenuInput Idle() {
    TPageMenuInput in;
    in.hasProject = true;
    in.rowFocused = in.pageFocused = true;
    in.pageInternal = in.pageHTML = true;
    return in;
}

// An item whose enabled value is unset counts as enabled; only an explicit false gives false.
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
    // s still holds the states for three rows with nothing running, because the large-count call
    // above used a temporary.
    EXPECT_TRUE(On(s, "ActionPageDelete"));
    // The unary plus turns each lambda into a plain function pointer. Two lambdas have two
    // different types, and the braced list needs one common type to be deduced.
    for (auto change : {+[](TPageMenuInput& i) { i.status = wsScaning; },
                        +[](TPageMenuInput& i) { i.projectPaused = true; }}) {
        // A fresh copy per pass keeps the scanning status out of the paused case, so each
        // condition must disable the commands by itself.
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
    // Blocking by robots leaves the page internal and HTML, so the density tool stays on.
    EXPECT_TRUE(On(s, "mmiPageKWDensity"));
}

// The page's domain tools: the server's reply for any page of the site, keyword density and
// relevance for its HTML pages; never for another site's page, a chain row or no page.
TEST(PageMenu, PageToolsFollowTheFocusedPage) {
    struct Case {
        const char* what;
        void (*change)(TPageMenuInput&);
        bool reply, density;
    } cases[] = {
        {"internal HTML page", +[](TPageMenuInput&) {}, true, true},
        {"internal image", +[](TPageMenuInput& i) { i.pageHTML = false; }, true, false},
        {"external HTML page", +[](TPageMenuInput& i) { i.pageInternal = false; }, false, false},
        {"no page focused", +[](TPageMenuInput& i) { i.rowFocused = i.pageFocused = false; }, false, false},
        {"page speed view", +[](TPageMenuInput& i) { i.mode = pmPageSpeed; }, false, false},
        {"redirect chain row", +[](TPageMenuInput& i) { i.mode = pmRedirChain; }, false, false},
        {"no project", +[](TPageMenuInput& i) { i = {}; }, false, false},
    };
    for (const Case& c : cases) {
        TPageMenuInput in = Idle();
        // The "no project" case overwrites the whole input with defaults, so the focus flags set
        // by Idle are gone too.
        c.change(in);
        const auto s = PagesPopupStates(in);
        EXPECT_EQ(On(s, "mmiPageServerReply"), c.reply) << c.what;
        EXPECT_EQ(On(s, "mmiPageKWDensity"), c.density) << c.what;
        EXPECT_EQ(On(s, "mmiPageSemantic"), c.density) << c.what;
    }
}

TEST(PageMenu, RedirectChainViewOnlyCopies) {
    TPageMenuInput in = Idle();
    in.mode = pmRedirChain;
    in.pageFocused = false;
    auto s = PagesPopupStates(in);
    // With no selection the focused row counts as one, even though it holds no page; without a
    // focused row the caption shows 0, as the next test checks.
    EXPECT_EQ(s.rescanCaption, "Rescan URL (1)");
    EXPECT_TRUE(On(s, "miCopyURLToClipboard"));
    for (const char* n : {"ActionOpenURLInBrowser", "ActionPageRescan", "ActionPageDelete", "ActionCheckUniq",
                          "miPageAddURL"})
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
    // PageSpeed view: the page commands run.
    in = Idle();
    in.mode = pmPageSpeed;
    s = PagesPopupStates(in);
    EXPECT_TRUE(On(s, "ActionPageDelete"));
}

}  // namespace
}  // namespace kes
