/*
 * Turns a snapshot of the window's state into the enabled flags and captions of the pages grid's
 * context menu, and picks which menu a tab opens. ReadSelection fills the selection fields of the
 * input, so it has to run before PagesPopupStates, which gets its row count from PageMenuRows.
 * That one count feeds both the captions and the enabling rules. Nothing is kept between calls:
 * each result is built afresh from the input.
 */
#include "ui/control/page_menu.h"

#include "foundation/lang_msg.h"
#include "foundation/number_format.h"
#include "ui/control/tree_selection.h"

namespace kes {

namespace {

// The commands the menu holds, grouped by the rule that enables them.
constexpr const char* kOpenItems[] = {"ActionOpenURLInBrowser", "ActionWebArchive", "ActionOpenRobots",
                                      "ActionPageRescan", "ActionRescanURL0"};
constexpr const char* kRunItems[] = {"ActionCheckUniq", "ActionGooglePageSpeed", "miPageAddURL",
                                     "miPageDomainTools"};
// The page's own domain tools (the items of the menu's "Domain Tools" submenu).
constexpr const char* kPageToolItems[] = {"mmiPageServerReply", "mmiPageKWDensity", "mmiPageSemantic"};

void Set(TControlStates& s, const char* name, bool enabled) {
    s.controls[name].enabled = enabled;
}

}  // namespace

int PageMenuRows(const TPageMenuInput& in) {
    // An active selection with no selected cells gives 0, even when a page is focused.
    if (in.selectionActive) return in.rowsWithSelectedCells;
    if (in.mode == pmRedirChain) return in.rowFocused ? 1 : 0;
    return in.pageFocused ? 1 : 0;
}

TPageMenuStates PagesPopupStates(const TPageMenuInput& in) {
    TPageMenuStates r;
    TControlStates& s = r.items;
    const int rows = PageMenuRows(in);
    const std::string count = FormatCount(rows);
    // Built before the project check, so both return paths carry captions.
    r.rescanCaption = FormatLangText(GetLangMsg("Rescan URL (%s)"), {count});
    r.deleteCaption = FormatLangText(GetLangMsg("Delete URL (%s)"), {count});
    if (!in.hasProject) {
        for (const char* n : {"ActionPageRescan", "ActionRescanURL0", "ActionPageDelete", "ActionCheckUniq",
                              "ActionGooglePageSpeed", "ActionGooglePageSpeedRescan", "miCopyURLToClipboard",
                              "ActionOpenURLInBrowser", "ActionWebArchive", "ActionOpenRobots",
                              "miDuplicates", "miPageExport", "miPageAddURL", "miPageDomainTools"})
            Set(s, n, false);
        for (const char* n : kPageToolItems) Set(s, n, false);
        return r;
    }
    const bool idleRun = !in.projectPaused && rows > 0 && in.status == wsIdle;
    bool m = false, b = false;
    // Modes without a case leave m false, which disables the open, delete and run commands
    // whatever the row count.
    switch (in.mode) {
        case pmDefault:
            m = idleRun;
            b = in.pageFocused && in.pageRobotsBlocked;
            // The server's reply for any page of the site; density and relevance read its text.
            Set(s, "mmiPageServerReply", in.pageFocused && in.pageInternal);
            Set(s, "mmiPageKWDensity", in.pageFocused && in.pageInternal && in.pageHTML);
            Set(s, "mmiPageSemantic", in.pageFocused && in.pageInternal && in.pageHTML);
            break;
        case pmPageSpeed:
            m = idleRun;
            break;
        default:
            break;
    }
    if (in.mode != pmDefault)
        for (const char* n : kPageToolItems) Set(s, n, false);
    Set(s, "miCopyURLToClipboard", rows > 0);
    // The robots block counts only for a single row: with the focused page blocked, rows = 1
    // disables these items, while rows = 3 leaves them enabled, since b describes the focused page
    // alone. Delete and the run items ignore b.
    const bool open = m && !(b && rows == 1);
    for (const char* n : kOpenItems) Set(s, n, open);
    Set(s, "ActionPageDelete", m && rows > 0);
    for (const char* n : kRunItems) Set(s, n, m);
    Set(s, "miDuplicates", true);
    Set(s, "miPageExport", true);
    return r;
}

TPagesGridPopup PagesGridPopup(int activeTab) {
    switch (activeTab) {
        case tabIndexing:
            return TPagesGridPopup::Indexing;
        case tabPageRank:
            return TPagesGridPopup::PageRank;
        default:
            return TPagesGridPopup::Pages;
    }
}

void ReadSelection(const TTreeSelection* selection, TPageMenuInput& in) {
    in.selectionActive = selection && selection->IsSelectionActive();
    // Without an active selection, or with a null one, the count is reset so a reused input keeps
    // no old number.
    in.rowsWithSelectedCells = in.selectionActive ? selection->RowsWithSelectedCells() : 0;
}

}  // namespace kes
