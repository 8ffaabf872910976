/*
 * Holds the main window's commands as one ordered list of rows and answers lookups in it. A row
 * names the menu it sits in, so the menu tree is never stored as such: it follows from matching a
 * row's menu with another row's name. The list is built on first use and kept for the life of the
 * program, and both lookups hand out pointers into it.
 */
#include "ui/control/action_table.h"

namespace kes {

namespace {

// One-letter names keep a table row on one line and its columns easy to compare.
constexpr TActionKind A = TActionKind::Action;
constexpr TActionKind M = TActionKind::Menu;
constexpr TActionKind S = TActionKind::Separator;

// A separator belongs to a menu but has no name, so lookups by name have to pass over it. Its
// remaining fields keep their empty defaults.
TActionSpec Sep(const char* menu) {
    return {S, "", menu};
}

// Rows are filled by position in the field order of TActionSpec: kind, name, menu, caption key,
// suffix, hint key, icon, shortcut. A field in the middle that is not wanted still needs its empty
// string: ActionExit passes two of them to reach its icon and then Ctrl+Q. Swapping two strings
// compiles without a warning, as they all have the same type.
std::vector<TActionSpec> BuildTable() {
    // The order of rows within one menu is the order they are shown in, so moving a row moves its
    // item. A submenu is a Menu row whose name its children repeat: miIndexCheck sits in miTools
    // and is the menu of the five rows from ActionIndexCheckAll to ActionIndexStopCheck, a
    // separator among them.
    return {
        // The menu bar, left to right.
        {M, "miProject", "MainMenu", "Project"},
        {M, "miInsert", "MainMenu", "Import URLs"},
        {M, "miExportGroup", "MainMenu", "Export"},
        {M, "miTools", "MainMenu", "Tools"},
        {M, "miSettings", "MainMenu", "Settings"},
        {M, "miHelp", "MainMenu", "Help"},

        {A, "ActionStart", "miProject", "nameStart", "", "", "media-playback-start"},
        {A, "ActionPause", "miProject", "namePause", "", "", "media-playback-pause"},
        {A, "ActionStop", "miProject", "nameStop", "", "", "media-playback-stop"},
        Sep("miProject"),
        {M, "miProjectAddURL", "miProject", "Add URLs to the project"},
        {A, "ActionAddLinks", "miProject", "Add URLs to the project..."},
        {A, "ActionLinksSet", "miProject", "Crawl a list of URLs..."},
        {A, "ActionAddSites", "miProject", "Add sites...", "", "Add sites..."},
        Sep("miProject"),
        {A, "ActionRescanProjects", "miProject", "Rescan project(s)", "", "", "view-refresh"},
        {A, "ActionRescanCutPages", "miProject", "Rescan cut-off pages"},
        {A, "ActionDeleteProjects", "miProject", "Delete project(s)", "", "", "edit-delete"},
        {A, "ActionSetAlias", "miProject", "nameSetAlias"},
        Sep("miProject"),
        {A, "ActionExportToExcel", "miProject", "Export to XLSX...", "", "Export to XLSX..."},
        {A, "ActionExportToCSV", "miProject", "Export to CSV...", "", "Export to CSV..."},
        {A, "ActionExportPDF", "miProject", "Export audit report to PDF...", "", "", "application-pdf"},
        Sep("miProject"),
        {A, "ActionExit", "miProject", "Exit", "", "", "application-exit", "Ctrl+Q"},

        {A, "ActionImportClipboardProject", "miProjectAddURL", "From clipboard..."},
        {A, "ActionImportFileProject", "miProjectAddURL", "From file..."},
        {A, "ActionImportSiteMapProject", "miProjectAddURL", "From sitemap..."},

        {A, "ActionImportClipboard", "miInsert", "From clipboard..."},
        {A, "ActionImportFile", "miInsert", "From file..."},
        {A, "ActionImportSiteMap", "miInsert", "From sitemap..."},

        // The Export menu's items follow the current project's reports: its part fills it.

        {A, "ActionGenerateSitemapPages", "miTools", "Generate sitemap...", "", "Generate sitemap..."},
        {A, "ActionGenerateSitemapImages", "miTools", "Generate image sitemap...", "",
         "Generate image sitemap..."},
        {A, "ActionVisualization", "miTools", "Site graph", "", "Site graph"},
        {A, "ActionRelinkChart", "miTools", "nameRelinkGraph", "", "nameRelinkGraph"},
        {A, "ActionShowChart", "miTools", "nameLoadSiteTimeRate", "", "nameLoadSiteTimeRate"},
        {A, "ActionCustomSearch", "miTools", "Content search...", "", "Content search..."},
        {M, "miIndexCheck", "miTools", "Check indexing"},
        {A, "ActionCompressDB", "miTools", "Compress database", "", "Compress database"},
        {A, "ActionPageSpeedChart", "miTools", "nameLoadTimeGraph", "", "nameLoadTimeGraph"},
        {A, "ActionTopAnchorsChart", "miTools", "nameTopAnchors"},
        {A, "ActionTopExtDomains", "miTools", "nameTopExtDomains"},
        {A, "ActionAnchorsByLen", "miTools", "nameAnchorsDistr"},
        Sep("miTools"),
        {M, "miDomainTools", "miTools", "Domain Tools"},
        {M, "miMindMap", "miTools", "Mind map"},

        {A, "ActionIndexCheckAll", "miIndexCheck", "Check all pages"},
        {A, "ActionIndexCheck", "miIndexCheck", "Check selected pages"},
        {A, "ActionIndexCheckSkipped", "miIndexCheck", "Check skipped pages"},
        Sep("miIndexCheck"),
        {A, "ActionIndexStopCheck", "miIndexCheck", "Stop checking"},

        {A, "mmiWhois", "miDomainTools", "WHOIS"},
        {A, "mmiServerReply", "miDomainTools", "Check Server reply"},
        {A, "mmiSubDomainsChecker", "miDomainTools", "Subdomains Checker"},
        {A, "mmiCMS", "miDomainTools", "CMS Checker"},
        {A, "mmiKeywordDensity", "miDomainTools", "Keyword Density Checker"},
        {A, "mmiTextRelevance", "miDomainTools", "Text Relevance Analysis"},

        {A, "miExportCoggle", "miMindMap", "nameExportTo", " Coggle"},
        {A, "miMindmeister", "miMindMap", "nameExportTo", " Mindmeister"},
        {A, "miExportXMind", "miMindMap", "nameExportTo", " XMind"},
        {A, "miExportMindManager", "miMindMap", "nameExportTo", " Mind Manager"},

        {A, "ActionSettings", "miSettings", "Settings...", "", "Settings..."},
        {A, "ActionChangeLanguage", "miSettings", "Language...", "", "Language..."},

        {A, "ActionCheckUpdates", "miHelp", "Check for updates", "", "Check for updates"},
        {A, "ActionRunUpdate", "miHelp", "nameRunUpdate", "", "", "system-software-update"},
        {A, "ActionDocs", "miHelp", "Documentation"},
        {A, "ActionForum", "miHelp", "Forum", "", "Forum"},
        {A, "miWebsite", "miHelp", "Application website..."},
        {A, "ActionAbout", "miHelp", "About...", "", "About..."},

        // Outside the menu bar: the page menu, the projects menu and the panels' buttons.
        {M, "miPageDomainTools", "", "Domain Tools"},
        {A, "mmiPageServerReply", "miPageDomainTools", "nameCheckSrvReq"},
        {A, "mmiPageKWDensity", "miPageDomainTools", "Keyword Density"},
        {A, "mmiPageSemantic", "miPageDomainTools", "nameRelevanceAnalys"},
        {A, "ActionOpenURLInBrowser", "", "Open in browser"},
        {A, "ActionWebArchive", "", "nameOpenInWebArchive"},
        {A, "ActionOpenRobots", "", "Open robots.txt"},
        {A, "ActionPageRescan", "", "Rescan URL"},
        {A, "ActionRescanURL0", "", "nameRescan0"},
        {A, "ActionPageDelete", "", "Delete"},
        {A, "ActionCheckUniq", "", "Check uniqueness"},
        {A, "ActionGooglePageSpeed", "", "Check PageSpeed"},
        {A, "ActionGooglePageSpeedRescan", "", "Recheck PageSpeed"},
        {A, "ActionCopyURLToClipboard", "", "Copy"},
        {A, "mnuPRRecalc", "", "Calculate PageRank"},
        {A, "ActionExportCookies", "", "Export Cookies..."},
        {A, "ActionExportCustomReport", "", "Custom reports"},
    };
}

}  // namespace

const std::vector<TActionSpec>& ActionTable() {
    // A local static is initialised once, even when several threads make the first call. The
    // vector must stay const: adding a row later could move the entries and leave earlier pointers
    // dangling.
    static const std::vector<TActionSpec> table = BuildTable();
    return table;
}

// A linear search, first match wins, so a second row with the same name would never be found. Menu
// rows are found as well as actions.
const TActionSpec* FindActionSpec(std::string_view name) {
    // Without the kind test an empty name would match the first separator; with it, an empty name
    // gives null.
    for (const TActionSpec& s : ActionTable())
        if (s.kind != TActionKind::Separator && name == s.name) return &s;
    return nullptr;
}

// Gathers the direct children of a menu, separators included, without going down into submenus.
// "MainMenu" gives the six top menus. An empty name gives the rows outside the menu bar, such as
// miPageDomainTools but not its three items. A menu no row refers to, such as miExportGroup, gives
// an empty list.
std::vector<const TActionSpec*> MenuItems(std::string_view menu) {
    std::vector<const TActionSpec*> out;
    // Bound by reference, because the address of a copy would be invalid after the loop step.
    for (const TActionSpec& s : ActionTable())
        if (menu == s.menu) out.push_back(&s);
    return out;
}

}  // namespace kes
