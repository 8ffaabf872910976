/*
 * Checks the rules that turn a snapshot of the main window's state into enabled and visible flags
 * for its controls, looked up by name. Each test takes the baseline state, changes the fields it
 * is about, passes it to UpdateControlsStates and reads the flags back through Of. A flag may also
 * hold no value, which is a different result from false. No window or database is opened, and the
 * tests share no state. A result belongs to the state it was computed from, so after changing a
 * field a test has to compute it again.
 */
#include "ui/control/control_states.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

// The baseline leaves the other fields at their defaults, and the tests lean on that: the link
// graph counts as present, the status as idle, and the custom report as having no rows.
TMainWindowState idleWithProject() {
    TMainWindowState s;
    s.dbReady = true;
    s.hasProject = true;
    s.projectMode = pmRegular;
    s.projectCount = 3;
    s.projectPageCount = 10;
    s.pageStoreCount = 10;
    s.hasPageFields = true;
    return s;
}

// A control without an enabled value fails the test here, even under EXPECT_FALSE, where the
// returned false would otherwise pass for a disabled control. EXPECT_TRUE does not stop the test,
// so value_or keeps the read valid after that failure.
bool enabled(const TControlStates& st, const std::string& name) {
    auto e = st.Of(name).enabled;
    EXPECT_TRUE(e.has_value()) << name;
    return e.value_or(false);
}

TEST(ControlStates, WithoutADatabaseOnlyTheAlwaysEnabledActionsWork) {
    TMainWindowState s = idleWithProject();
    s.dbReady = false;
    TControlStates st = UpdateControlsStates(s);
    EXPECT_FALSE(st.filterPanelVisible);
    EXPECT_EQ(st.allActionsEnabled, false);
    for (const char* n : {"fldURL", "lsProjects", "edPSearch", "PageTabs", "lsCustom", "tbRescanSites"})
        EXPECT_FALSE(enabled(st, n)) << n;
    // The names come from the list itself, so an action added to it is checked here without
    // editing the test.
    for (const std::string& n : AlwaysEnabledActions()) EXPECT_TRUE(enabled(st, n)) << n;
}

// Start, Resume and Stop by status, project and URL field.
TEST(ControlStates, StartResumeAndStopFollowTheTable) {
    struct Case {
        const char* name;
        TWorkingStatus status;
        bool hasProject, paused, disableAll;
        std::int64_t projects;
        const char* url;
        bool start, restore, stop;
    };
    // Blanks around the URL do not count: with no project, "  " leaves Start off while " a " turns
    // it on. The last row has a current project but a project count of 0, so Start stays on and
    // Resume goes off.
    const Case cases[] = {
        {"idle, no project, empty URL", wsIdle, false, false, false, 0, "  ", false, false, false},
        {"idle, no project, URL typed", wsIdle, false, false, false, 0, " a ", true, false, false},
        {"idle, project", wsIdle, true, false, false, 3, "", true, true, false},
        {"idle, paused project", wsIdle, true, true, false, 3, "", true, true, true},
        {"crawling", wsScaning, true, false, false, 3, "", false, false, true},
        {"loading", wsLoadingDB, true, false, false, 3, "", false, false, false},
        {"compressing", wsCompressingDB, true, false, false, 3, "", false, false, false},
        {"analytics", wsCheckingAnalytics, true, false, false, 3, "", false, false, false},
        {"aborting", wsAborting, true, false, false, 3, "", false, false, true},
        {"idle, long step on the main thread", wsIdle, true, false, true, 3, "", false, false, true},
        {"idle, project but an empty list", wsIdle, true, false, false, 0, "x", true, false, false},
    };
    for (const Case& c : cases) {
        // A fresh state for each row keeps one row's values out of the next. The page counts stay
        // at 10 even in the rows without a project.
        TMainWindowState s = idleWithProject();
        s.status = c.status;
        s.hasProject = c.hasProject;
        s.projectPaused = c.paused;
        s.disableAll = c.disableAll;
        s.projectCount = c.projects;
        s.urlText = c.url;
        TControlStates st = UpdateControlsStates(s);
        EXPECT_EQ(enabled(st, "ActionStart"), c.start) << c.name;
        EXPECT_EQ(enabled(st, "ActionRestore"), c.restore) << c.name;
        EXPECT_EQ(enabled(st, "ActionStop"), c.stop) << c.name;
    }
}

TEST(ControlStates, DisableAllTurnsOffIdleRulesButNotVisualization) {
    TControlStates st = [] {
        TMainWindowState s = idleWithProject();
        s.disableAll = true;
        return UpdateControlsStates(s);
    }();
    for (const char* n : {"fldURL", "lsProjects", "ActionSettings", "ActionExportToCSV", "tbRescanSites",
                          "miInsert", "PageTabs", "cbQFilter", "ActionShowChart"})
        EXPECT_FALSE(enabled(st, n)) << n;
    // Shows that disableAll does not reach every control: this one stays on with the flag set,
    // given a project with pages and a link graph.
    EXPECT_TRUE(enabled(st, "ActionVisualization"));
    EXPECT_TRUE(enabled(st, "tbBuildTree"));  // follows the project and its pages only
}

TEST(ControlStates, LaterRulesWin) {
    TMainWindowState s = idleWithProject();
    s.status = wsScaning;  // not idle: export actions are Work, tbRescanSites is Work
    TControlStates st = UpdateControlsStates(s);
    EXPECT_FALSE(enabled(st, "ActionExportToCSV"));
    EXPECT_FALSE(enabled(st, "tbRescanSites"));
    s.status = wsIdle;
    s.hasProject = false;  // idle without a project: row 20 enables, row 21 disables again
    st = UpdateControlsStates(s);
    EXPECT_FALSE(enabled(st, "ActionExportToExcel"));
    // Compacting the database and adding sites stay on without a project, so the later rule takes
    // back only part of what the idle rule enabled.
    EXPECT_TRUE(enabled(st, "ActionCompressDB"));
    EXPECT_FALSE(enabled(st, "tbRescanSites"));
    EXPECT_TRUE(enabled(st, "tbAddSites"));
}

TEST(ControlStates, TabButtonsAndExportVisibility) {
    TMainWindowState s = idleWithProject();
    s.activeTab = tabPageRank;
    TControlStates st = UpdateControlsStates(s);
    EXPECT_EQ(st.Of("btnPR").visible, true);
    EXPECT_TRUE(enabled(st, "btnPR"));
    EXPECT_TRUE(enabled(st, "mnuPRRecalc"));
    // Comparing with false asks for an explicit hide: an optional without a value is not equal to
    // false, so a control left alone would fail here.
    EXPECT_EQ(st.Of("btnExportPDF").visible, false);
    EXPECT_EQ(st.Of("btnExportXLS").visible, true);
    // Without the link graph (a cancelled rebuild) whatever reads it is off.
    s.hasLinkGraph = false;
    st = UpdateControlsStates(s);
    for (const char* name : {"btnPR", "btnVisual", "mnuPRRecalc", "ActionVisualization"})
        EXPECT_FALSE(enabled(st, name)) << name;
    // The missing graph only disables the button; its visibility still follows the active tab.
    EXPECT_EQ(st.Of("btnPR").visible, true);
    // Put back before the tab changes, so that mnuPRRecalc going off below is due to the tab and
    // not to the missing graph.
    s.hasLinkGraph = true;

    s.activeTab = tabContent;
    st = UpdateControlsStates(s);
    EXPECT_EQ(st.Of("btnPR").visible, false);
    EXPECT_FALSE(enabled(st, "mnuPRRecalc"));
    EXPECT_EQ(st.Of("btnUniqCheck").visible, true);

    s.activeTab = tabIndexing;  // export buttons keep what they have
    st = UpdateControlsStates(s);
    EXPECT_EQ(st.Of("btnIndexCheck").visible, true);
    EXPECT_FALSE(st.Of("btnExportPDF").visible.has_value());

    s.activeTab = tabDashboard;
    s.dashboardHasTitle = true;
    st = UpdateControlsStates(s);
    EXPECT_EQ(st.Of("btnExportPDF").visible, true);
    EXPECT_EQ(st.Of("btnExportXLS").visible, true);
    // Leaving the indexing tab for the dashboard does not hide this button explicitly; it gets no
    // visible value at all, unlike btnPR on the content tab.
    EXPECT_FALSE(st.Of("btnIndexCheck").visible.has_value());
    EXPECT_FALSE(enabled(st, "cbQFilter"));  // no quick filter on the dashboard
    // An empty dashboard (a list of URLs) offers no export of its report.
    s.dashboardHasTitle = false;
    st = UpdateControlsStates(s);
    for (const char* name : {"btnExportPDF", "btnExportXLS", "btnDashboardPDF"})
        EXPECT_EQ(st.Of(name).visible, false) << name;
}

// A recheck and the grid's export have nothing to act on while the grid is empty; the first
// PageSpeed check and the dashboard's export do not depend on the grid.
TEST(ControlStates, RecheckAndGridExportNeedShownRows) {
    struct Case {
        const char* name;
        int tab;
        std::int64_t rows;
        bool recheck, excel;
    };
    const Case cases[] = {
        {"page speed, empty grid", tabPageSpeed, 0, false, false},
        {"page speed, rows", tabPageSpeed, 4, true, true},
        {"all links, empty grid", tabAllLinks, 0, false, false},
        {"dashboard", tabDashboard, 0, false, true},
    };
    for (const Case& c : cases) {
        TMainWindowState s = idleWithProject();
        s.activeTab = c.tab;
        // Set for every row, which also shows that a dashboard title does not enable the export of
        // an empty grid: the first row still expects it off.
        s.dashboardHasTitle = true;
        s.gridRowCount = c.rows;
        const TControlStates st = UpdateControlsStates(s);
        EXPECT_EQ(enabled(st, "btnGooglePageSpeedRescan"), c.recheck) << c.name;
        EXPECT_EQ(enabled(st, "ActionGooglePageSpeedRescan"), c.recheck) << c.name;
        EXPECT_EQ(enabled(st, "btnExportXLS"), c.excel) << c.name;
        EXPECT_TRUE(enabled(st, "btnGooglePageSpeed")) << c.name;
    }
    // Both row counts are above zero, so the buttons below can only be off because of the running
    // crawl.
    TMainWindowState crawling = idleWithProject();
    crawling.status = wsScaning;
    crawling.gridRowCount = 4;
    crawling.customReportRows = 4;
    const TControlStates st = UpdateControlsStates(crawling);
    EXPECT_FALSE(enabled(st, "btnGooglePageSpeedRescan"));
    EXPECT_FALSE(enabled(st, "btnExportXLS"));
    EXPECT_FALSE(enabled(st, "btnCustomReportCSV"));
}

// The Reports tab's CSV export writes the report on show: nothing before one is shown.
TEST(ControlStates, ReportCSVNeedsAShownReport) {
    TMainWindowState s = idleWithProject();
    EXPECT_FALSE(enabled(UpdateControlsStates(s), "btnCustomReportCSV"));
    s.customReportRows = 12;
    EXPECT_TRUE(enabled(UpdateControlsStates(s), "btnCustomReportCSV"));
    // The 12 rows stay in place, so it is disableAll that turns the export off.
    s.disableAll = true;
    EXPECT_FALSE(enabled(UpdateControlsStates(s), "btnCustomReportCSV"));
    s.dbReady = false;
    EXPECT_FALSE(enabled(UpdateControlsStates(s), "btnCustomReportCSV"));
}

TEST(ControlStates, LinksSetProjectsAndFilters) {
    TMainWindowState s = idleWithProject();
    // The project and its 10 pages remain, so the four refusals below come from the mode alone.
    s.projectMode = pmLinksSet;
    TControlStates st = UpdateControlsStates(s);
    EXPECT_FALSE(enabled(st, "lsCustom"));
    EXPECT_FALSE(enabled(st, "ActionVisualization"));
    EXPECT_FALSE(enabled(st, "tbBuildTree"));
    EXPECT_FALSE(enabled(st, "tbExportMind"));

    // Starts over to drop the links-set mode before looking at the filters.
    s = idleWithProject();
    s.status = wsCalcPR;
    s.pageStoreUserRules = true;
    st = UpdateControlsStates(s);
    // A filter with user rules can be cleared even while a calculation runs, though the page tabs
    // are locked.
    EXPECT_TRUE(enabled(st, "btnClearFilter"));
    EXPECT_FALSE(enabled(st, "PageTabs"));
    s.pagesMode = pmRedirChain;
    // Back to idle, so the quick filter is off because of the redirect chain view and not because
    // of running work.
    s.status = wsIdle;
    EXPECT_FALSE(enabled(UpdateControlsStates(s), "edQFilter"));
}

TEST(ControlStates, IndexCheckActionsNeedAProvider) {
    TMainWindowState s = idleWithProject();
    EXPECT_FALSE(enabled(UpdateControlsStates(s), "ActionIndexCheckAll"));
    s.indexProviderSet = true;
    EXPECT_TRUE(enabled(UpdateControlsStates(s), "ActionIndexCheckAll"));
    EXPECT_FALSE(enabled(UpdateControlsStates(s), "ActionIndexStopCheck"));
    // A running check swaps the pair: starting goes off and stopping comes on, the reverse of the
    // idle state with a provider.
    s.status = wsCheckingIndex;
    TControlStates st = UpdateControlsStates(s);
    EXPECT_FALSE(enabled(st, "ActionIndexCheck"));
    EXPECT_TRUE(enabled(st, "ActionIndexStopCheck"));
}

}  // namespace
}  // namespace kes
