#pragma once
// The program's main window: menus, tool bar, projects panel, result tabs, right panel, log
// list and status bar. A thin view over TMainController; every child carries its component
// name as objectName so language files, control states and tests find it.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/control/control_states.h"
#include "ui/control/main_controller.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace kes {

class TControlStateApplier;
class TLogListModel;
class TPagesGrid;
class TProjectsPanel;
class TResultTabsView;
class TStatusBarRow;
class TMainProgressDialog;

class TMainFormQuorvinKestrova : public QMainWindow, public IMainView {
    Q_OBJECT
public:
    explicit TMainFormQuorvinKestrova(QWidget* parent = nullptr);
    ~TMainFormQuorvinKestrova() override;

    TMainController& Controller() { return *controller_; }

    // The window's feature parts (exports, reports, analyses, tools, ...) live in their own files
    // and install themselves through these: they find their menus, actions and panels by
    // objectName, take over a planned command, and run on the idle pass and after control states.
    QMenu* Menu(const char* objectName) const;
    QAction* Action(const char* objectName) const;
    // Creates an action named `objectName`, adding it to `menu` when given; for commands that
    // are not in the action table (items built from data, like one per report).
    QAction* AddAction(const char* objectName, const QString& text, QMenu* menu = nullptr);
    // A command of the action table (present and disabled from the start) taken over by a part:
    // the window stops forcing it off and the part connects it. Its enabled and visible states
    // are the control states'.
    QAction* ClaimAction(const char* objectName);
    // Commands of the action table that no part has claimed (they stay disabled).
    std::vector<std::string> UnclaimedActions() const;
    // A panel of the window by objectName: "tsDashboard", "tsAnalytics", "pnlFilter",
    // "AdditionalDataPanel", "InfoPanel", ...; containers have a layout to add widgets to.
    QWidget* Panel(const char* objectName) const;
    void AddIdleHook(std::function<void()> hook);
    // Runs after the control states are applied, for what is not an enabled or visible state
    // (hints, a window raised at a crawl's end).
    void AddStatesHook(std::function<void()> hook);
    // Adds what a part knows to the window state the control states are computed from.
    void AddStateFacts(std::function<void(TMainWindowState&)> facts);
    void AddProjectHook(std::function<void()> hook);
    // The projects chosen in the projects panel.
    std::vector<TProject*> SelectedProjects() const;
    // The result tabs over the pages grid lsPages (tab switching, columns, focused page).
    TResultTabsView& ResultTabs() { return *resultTabs_; }
    // Opens the database and lists the projects; the first idle pass reopens the last project.
    void Startup();
    // Shows the window at its saved place kept inside the screen, or, the first time, maximised
    // on a small screen.
    void ShowAtSavedPlace();

    // IMainView
    void LogChanged() override;
    void StateChanged() override;
    void ProjectsChanged() override;
    void CurrentProjectChanged() override;
    void PagesChanged() override;
    void PagesGoing() override;
    void StatusPanelsChanged() override;
    std::string UrlText() const override;
    void SetUrlText(const std::string& text) override;
    void FocusUrl() override;
    void ShowProgress(bool cancellable) override;
    void HideProgress() override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    bool AskYesNoDefaultNo(const std::string& caption, const std::string& text) override;
    bool AskOkCancel(const std::string& caption, const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text, bool error) override;
    void CloseWindow() override;
    bool MemoryMode() const override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildCentral();
    void BuildStatusBar();
    QWidget* BuildFilterPanel(QWidget* parent);
    void IdlePass();
    void ApplyControlStates();
    void SavePlace();
    bool FocusProject(TProject* p);
    QAction* MakeAction(const char* name, const QString& text, const char* icon = nullptr);
    void FillMenu(QMenu* menu);
    void AskLines(const QString& caption, const std::function<void(const std::vector<std::string>&)>& then);

    std::unique_ptr<TMainController> controller_;
    std::unique_ptr<TControlStateApplier> controlApplier_;
    TLogListModel* logModel_ = nullptr;
    TResultTabsView* resultTabs_ = nullptr;
    TMainProgressDialog* progress_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    QLineEdit* fldURL_ = nullptr;
    QToolButton* btnMemoryMode_ = nullptr;
    TProjectsPanel* projectsPanel_ = nullptr;
    TPagesGrid* lsPages_ = nullptr;
    QTableView* logList_ = nullptr;
    QTabWidget* pcResults_ = nullptr;
    QTabWidget* infoPages_ = nullptr;
    TStatusBarRow* statusRow_ = nullptr;
    bool busyCursorShown_ = false;
    std::vector<std::function<void()>> idleHooks_;
    std::vector<std::function<void()>> statesHooks_;
    std::vector<std::function<void(TMainWindowState&)>> stateFacts_;
    std::vector<std::function<void()>> projectHooks_;
    std::set<std::string> claimed_;
    bool closeAllowed_ = false;
    bool projectsDirty_ = false;
    bool pagesDirty_ = false;
    bool statesDirty_ = false;
};

}  // namespace kes
