#pragma once
// What the main window offers its feature parts (exports, reports, analyses, tools, panels...).
// A part installs itself against this and never against the window class: it takes over
// commands, reaches the widgets the window built through pointers the window keeps and what the
// other parts built through the pointers they offer, adds what it knows to the control states,
// and runs on the idle pass and after a project change.
#include <QMainWindow>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "ui/control/control_states.h"
#include "ui/control/main_controller.h"

class QAbstractItemView;
class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QObject;
class QTabWidget;
class QTableView;
class QTextBrowser;
class QToolBar;
class QToolButton;
class QTreeView;
class QWidget;

namespace kes {

class TAnalysisJobs;
class TFramePageInfo;
class TfrmQma;
class TPagesGrid;
class TProjectsPanel;
class TReportHtmlView;
class TResultTabBar;
class TResultTabsView;
class TToolbarLinks;
class TViewFilterHost;

// The widgets the window builds, named as their objectName; the window owns them (Qt parents)
// for its whole life, so a part may keep these pointers.
struct TWindowWidgets {
    QToolBar* ToolBar = nullptr;
    QLineEdit* fldURL = nullptr;
    QToolButton* btnMemoryMode = nullptr;
    TProjectsPanel* ProjectsPanel = nullptr;
    // The results: the tab row over pcResults, whose pages are tsPages (the filter panel and the
    // pages grid), tsDashboard and tsAnalytics (containers with a layout the parts fill).
    TResultTabBar* PageTabs = nullptr;
    QTabWidget* pcResults = nullptr;
    QWidget* tsPages = nullptr;
    QWidget* tsDashboard = nullptr;
    QWidget* tsAnalytics = nullptr;
    TPagesGrid* lsPages = nullptr;
    // The filter panel over the grid and the buttons the parts connect.
    QWidget* pnlFilter = nullptr;
    QCheckBox* chkQFilter = nullptr;
    QLineEdit* edQFilter = nullptr;
    QCheckBox* chkFilter = nullptr;
    QToolButton* btnAdjustFilter = nullptr;
    QToolButton* btnClearFilter = nullptr;
    QToolButton* btnContentSearch = nullptr;
    QToolButton* btnPR = nullptr;
    QToolButton* btnVisual = nullptr;
    QToolButton* btnGooglePageSpeed = nullptr;
    QToolButton* btnGooglePageSpeedRescan = nullptr;
    QToolButton* btnUniqCheck = nullptr;
    QToolButton* btnIndexCheck = nullptr;
    QToolButton* btnExportXLS = nullptr;
    QToolButton* btnExportPDF = nullptr;
    // The right panel (its pgOverview tabs the overview part fills) and the panel under the
    // results with the log and the news.
    QWidget* AdditionalDataPanel = nullptr;
    QTabWidget* pgOverview = nullptr;
    QTabWidget* InfoPanel = nullptr;
    QTableView* LogList = nullptr;
    QTextBrowser* TabNews = nullptr;
};

// What the parts build and offer each other: the part that builds one sets it when it installs
// (the window owns them, as Qt parents, for its whole life). A part reads another's when it uses
// it rather than at its own install, since that part may install later; null while no part
// offers it.
struct TWindowParts {
    // The view over the pages grid (filters, refilter, focused page); made by its first user.
    TViewFilterHost* ViewFilterHost = nullptr;
    TAnalysisJobs* AnalysisJobs = nullptr;
    TfrmQma* AnalyticsFrame = nullptr;
    // The duplicate modes of the filter panel, also in the page menu.
    QMenu* miDuplicates = nullptr;
    // The pages grid's own menus on the Indexing and PageRank tabs (the index checks, the
    // PageRank calculation).
    QMenu* PopupIndexing = nullptr;
    QMenu* PopUpPR = nullptr;
    // The overview's statistics trees and the chart under them.
    QTreeView* lsCrawlStats = nullptr;
    QTreeView* lsSEOStats = nullptr;
    QWidget* ChartPanel = nullptr;
    QAbstractItemView* lsCustomReport = nullptr;
    // The info tab's page, where the parts show issue descriptions.
    TReportHtmlView* InfoBrowser = nullptr;
    // The details of the focused page under the pages grid.
    TFramePageInfo* PageDetails = nullptr;
    // The tool bar's right part: the news banner and the social-network link.
    TToolbarLinks* ToolbarLinks = nullptr;
    // Copies the sizes of the four folding panels into the settings (-1 for a folded one).
    std::function<void()> SavePanelSizes;
};

class IWindowHost {
public:
    virtual ~IWindowHost() = default;

    // The window itself: the parent of a part's dialogs and the context of its connections.
    virtual QMainWindow& Window() = 0;
    virtual TMainController& Controller() = 0;
    virtual const TWindowWidgets& Widgets() const = 0;
    virtual TWindowParts& Parts() = 0;

    // Commands of the action table and the menus built from it, by name.
    virtual QAction* Action(const char* name) const = 0;
    virtual QMenu* Menu(const char* name) const = 0;
    // Takes over a command of the action table: the window stops forcing it off (its enabled
    // and visible states are the control states') and `handler` runs on each trigger while
    // `context` lives. A name missing from the table is a fault in the part: it asserts in a
    // debug build and connects nothing. Returns the action, or null when missing.
    virtual QAction* OnCommand(const char* name, QObject* context, std::function<void()> handler) = 0;
    // Creates an action named `name`, adding it to `menu` when given; for commands that are not
    // in the action table (items built from data, like one per report).
    virtual QAction* AddAction(const char* name, const QString& text, QMenu* menu = nullptr) = 0;

    // What the window's state is computed from, and when a part runs.
    virtual void AddStateFacts(std::function<void(TMainWindowState&)> facts) = 0;
    // Runs after the control states are applied, for what is not an enabled or visible state
    // (hints, a window raised at a crawl's end).
    virtual void AddStatesHook(std::function<void()> hook) = 0;
    virtual void AddIdleHook(std::function<void()> hook) = 0;
    virtual void AddProjectHook(std::function<void()> hook) = 0;
    // Runs at once, before the next paint, when pages are about to be freed: whole (the project's
    // data goes) or some (Delete URL, a rescan). A part holding page records lets go of them.
    virtual void AddPagesGoingHook(std::function<void(bool whole)> hook) = 0;
    // Lets `filter` see the window's own events (a close, a language switch, keys). The window
    // drops these filters as its destruction begins, so none runs on a window half destroyed
    // (the parts go with the window's children, after the window's own part is gone); a part
    // therefore never removes its filter itself.
    virtual void WatchWindow(QObject* filter) = 0;

    // The projects chosen in the projects panel.
    virtual std::vector<TProject*> SelectedProjects() const = 0;
    // The result tabs over the pages grid (tab switching, columns, focused page).
    virtual TResultTabsView& ResultTabs() = 0;

    // What a part changed, for the window to show on its next pass.
    virtual void StateChanged() = 0;
    virtual void PagesChanged() = 0;
    virtual void ProjectsChanged() = 0;
    virtual void StatusPanelsChanged() = 0;
    virtual void ShowMessage(const std::string& caption, const std::string& text, bool error) = 0;
};

}  // namespace kes
