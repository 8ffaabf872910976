/*
 * Decides which controls and actions of the main window are enabled or visible, from a snapshot of
 * the window's state. The result is a table from object name to state, filled by a sequence of
 * rules; without a ready database a fixed table is returned instead. Several names are set more
 * than once and the last setting wins, so the order of the rules is part of the logic. Enabled and
 * visible are set apart from each other, and a rule for one leaves the other as it was.
 */
#include "ui/control/control_states.h"

#include <initializer_list>

namespace kes {

// Looks the name up without adding it; a name no rule has touched gets a default state.
TControlState TControlStates::Of(const std::string& objectName) const {
    auto it = controls.find(objectName);
    return it == controls.end() ? TControlState{} : it->second;
}

const std::vector<std::string>& AlwaysEnabledActions() {
    static const std::vector<std::string> names{"ActionSettings",     "ActionAbout",          "ActionExit",
                                                "ActionCheckUpdates", "ActionChangeLanguage", "ActionForum",
                                                "ActionDocs"};
    return names;
}

namespace {

using Names = std::initializer_list<const char*>;

void setEnabled(TControlStates& st, Names names, bool v) {
    for (const char* n : names) st.controls[n].enabled = v;
}

void setVisible(TControlStates& st, Names names, bool v) {
    for (const char* n : names) st.controls[n].visible = v;
}

bool isAnyOf(TWorkingStatus s, std::initializer_list<TWorkingStatus> list) {
    for (TWorkingStatus x : list)
        if (s == x) return true;
    return false;
}

}  // namespace

// Turns off the actions as a whole and then names the exceptions. The listed controls and toolbar
// buttons need entries of their own, beside the flag for actions.
TControlStates NoDBStateControls() {
    TControlStates st;
    st.filterPanelVisible = false;
    setEnabled(st,
               {"lsCustom", "lsProjects", "edPSearch", "fldURL", "AdditionalDataTabs", "Chart1", "PageTabs",
                "FramePageInfo", "AdditionalDataPanel", "btnCustomReportCSV"},
               false);
    st.allActionsEnabled = false;
    setEnabled(
        st, {"tbDeleteSite", "tbRescanSites", "tbRelinkChart", "tbShowChart", "tbSiteMap", "tbVisualisation"},
        false);
    for (const std::string& n : AlwaysEnabledActions()) st.controls[n].enabled = true;
    return st;
}

// Stopping depends on the status alone: while an index check runs the window isn't idle, so state
// is false just when the stop command is needed.
void UpdatePopUpIndexingMenu(bool state, const TMainWindowState& s, TControlStates& st) {
    setEnabled(st, {"ActionIndexCheckAll", "ActionIndexCheck", "ActionIndexCheckSkipped"},
               state && s.indexProviderSet);
    setEnabled(st, {"ActionIndexStopCheck"}, s.status == wsCheckingIndex);
}

// The rules build on three levels: isIdle looks at the status alone, idle also needs disableAll to
// be off, and work needs a project besides. A rule placed later overrides an earlier one for the
// same name.
TControlStates UpdateControlsStates(const TMainWindowState& s) {
    if (!s.dbReady) return NoDBStateControls();
    TControlStates st;
    st.filterPanelVisible = true;

    const bool isIdle = s.status == wsIdle;
    const bool idle = !s.disableAll && isIdle;
    const bool work = idle && s.hasProject;
    // Without a project the mode is pmNone, so a test for pmRegular also implies that a project is
    // there.
    const TProjectMode mode = s.hasProject ? s.projectMode : pmNone;

    setEnabled(st, {"lsCustom"}, idle && mode == pmRegular);                           // 1
    setEnabled(st, {"lsProjects", "edPSearch"}, idle && !s.inMemory);                  // 2
    setEnabled(st, {"fldURL"}, idle);                                                  // 3
    setEnabled(st, {"AdditionalDataTabs", "Chart1"}, s.status != wsCheckingGooglePS);  // 4
    setEnabled(st, {"PageTabs", "FramePageInfo", "AdditionalDataPanel"},               // 5
               !s.disableAll && !isAnyOf(s.status, {wsCalcPR, wsExporting, wsCompressingDB}));
    setVisible(st, {"btnPR", "btnVisual"}, s.activeTab == tabPageRank);                               // 6
    setVisible(st, {"btnGooglePageSpeed", "btnGooglePageSpeedRescan"}, s.activeTab == tabPageSpeed);  // 7
    setVisible(st, {"btnUniqCheck"}, s.activeTab == tabContent);                                      // 8
    // Both read the link graph, which a cancelled rebuild leaves empty.
    setEnabled(st, {"btnPR", "btnVisual"}, work && s.activeTab == tabPageRank && s.hasLinkGraph);  // 9
    // Copies the value the line above has just stored. It has to stay after that line, since the
    // value read here is empty until a rule sets it.
    setEnabled(st, {"mnuPRRecalc"}, *st.controls["btnPR"].enabled);                                // 10
    // The page speed rescan and the XLS export are set again below on stricter terms, so this
    // broader rule has to come before those.
    setEnabled(st,
               {"btnIndexCheck", "btnExportPDF", "btnExportXLS", "btnUniqCheck", "btnGooglePageSpeed",  // 11
                "btnGooglePageSpeedRescan"},
               work);
    // A recheck and the grid's own export act on the rows shown: nothing to do on an empty grid
    // (the dashboard and the analytics tab export their own data).
    setEnabled(st, {"btnGooglePageSpeedRescan", "ActionGooglePageSpeedRescan"}, work && s.gridRowCount > 0);
    setEnabled(st, {"ActionGooglePageSpeed"}, work);
    setEnabled(st, {"btnExportXLS"},
               work && (s.activeTab == tabDashboard || s.activeTab == tabAnalytics || s.gridRowCount > 0));

    // 12: export and index buttons by tab; on the two named tabs some keep their visibility.
    if (s.activeTab == tabIndexing) {
        setVisible(st, {"btnIndexCheck"}, true);
    } else if (s.activeTab == tabDashboard) {
        // The dashboard's own PDF button with them: no report shown (a list of URLs), nothing to
        // export as one.
        setVisible(st, {"btnExportPDF", "btnExportXLS", "btnDashboardPDF"}, s.dashboardHasTitle);
    } else {
        setVisible(st, {"btnIndexCheck", "btnExportPDF"}, false);
        setVisible(st, {"btnExportXLS"}, true);
    }

    // 13: with no project the user can start as soon as an address is typed.
    if (!idle || (s.projectCount > 0 && s.hasProject)) {
        setEnabled(st, {"ActionStart", "ActionRestore"}, work);
    } else {
        setEnabled(st, {"ActionStart"}, s.urlText.find_first_not_of(" \t\r\n") != std::string::npos);
        setEnabled(st, {"ActionRestore"}, false);
    }

    // 14: a paused crawl can be cancelled while idle.
    setEnabled(st, {"ActionStop"},
               s.hasProject && (s.projectPaused ||
                                (!idle && !isAnyOf(s.status, {wsLoadingDB, wsCompressingDB,
                                                              wsCheckingAnalytics, wsLoadingAnalytics}))));

    // 15; the update command sits in the Help menu itself.
    setEnabled(st, {"miInsert", "miExportGroup", "miVisual", "miUpdates", "ActionRunUpdate"}, idle);
    // Tests isIdle and not idle, so disableAll alone doesn't turn this action off.
    setEnabled(st, {"ActionVisualization"}, isIdle && mode == pmRegular && s.hasLinkGraph);  // 16
    setEnabled(
        st,
        {"ActionTopExtDomains", "ActionAnchorsByLen", "ActionTopAnchorsChart", "ActionRelinkChart",  // 17
         "ActionPageSpeedChart"},
        work && s.projectPageCount >= 1);
    setEnabled(st, {"ActionShowChart"}, idle && s.projectCount >= 1);  // 18
    UpdatePopUpIndexingMenu(idle, s, st);                              // 19
    // The two export actions are named here and again in the next rule, which also asks for a
    // project. With the window idle and no project, the settings stay enabled while the exports
    // end up disabled.
    setEnabled(st,
               {"ActionAddSites", "ActionSettings", "ActionCheckUpdates", "ActionExportToCSV",  // 20
                "ActionExportToExcel", "ActionCompressDB", "ActionChangeLanguage"},
               idle);
    setEnabled(st,
               {"ActionGenerateSitemapPages", "ActionCustomSearch", "ActionGenerateSitemapImages",  // 21
                "ActionExportToCSV", "ActionExportToExcel", "btnContentSearch"},
               work);
    setEnabled(st, {"mmGenerateSiteMap"}, work);                                                        // 22
    // The rescan button is set here for an idle window and then narrowed by the next rule to one
    // with a project.
    setEnabled(st, {"tbAddSites", "tbDeleteSite", "tbRescanSites", "tbShowChart"}, idle);               // 23
    setEnabled(st, {"tbSiteMap", "tbCustSearch", "tbVisualisation", "tbRelinkChart", "tbRescanSites"},  // 24
               work);
    // No idle test here: both buttons stay usable during a crawl as soon as the store holds a
    // page.
    setEnabled(st, {"tbBuildTree", "tbExportMind"}, mode == pmRegular && s.pageStoreCount >= 1);  // 25
    setEnabled(st, {"tbExportTree"}, idle && s.structureNodeCount >= 1);                          // 26
    // The filter controls go off in the two chain modes and on the dashboard, even with a project
    // open and the window idle.
    setEnabled(st,
               {"cbQFilter", "cbAdvFlt", "chkQFilter", "chkFilter", "edQFilter", "btnAdjustFilter",  // 27
                "btnDuplicates"},
               work && s.hasPageFields && s.pagesMode != pmCanonicalChains && s.pagesMode != pmRedirChain &&
                   s.activeTab != tabDashboard);
    // Depends on user rules alone, so a filter can be cleared while the window is busy or when the
    // filter controls above are off.
    setEnabled(st, {"btnClearFilter"}, s.pageStoreUserRules || s.customReportUserRules);  // 28
    // The Reports tab writes the rows it shows: none until a built report is on show.
    setEnabled(st, {"btnCustomReportCSV"}, work && s.customReportRows > 0);

    // The window's own commands beside the ones above.
    setEnabled(st, {"ActionPause"}, s.pauseEnabled);
    setEnabled(st, {"ActionDeleteProjects", "ActionRescanProjects", "ActionSetAlias"},
               idle && s.projectCount > 0);
    setEnabled(st,
               {"ActionAddLinks", "miProjectAddURL", "ActionImportClipboardProject",
                "ActionImportFileProject", "ActionImportSiteMapProject"},
               work && mode == pmRegular);
    setEnabled(st,
               {"ActionLinksSet", "ActionImportClipboard", "ActionImportFile", "ActionImportSiteMap",
                "btnMemoryMode"},
               idle);
    setEnabled(st, {"ActionExportPDF", "ActionExportCustomReport", "miMindMap"}, work);
    setEnabled(st, {"ActionRescanCutPages"}, work && mode == pmRegular && s.projectCutPages > 0);
    setEnabled(st, {"ActionExportCookies"}, work && !s.projectInMemory);
    // Can only turn the action off, and has to follow the rule that enables it for an idle window,
    // which would otherwise turn it on again during a running check.
    if (s.updateCheckRunning) setEnabled(st, {"ActionCheckUpdates"}, false);
    return st;
}

}  // namespace kes
