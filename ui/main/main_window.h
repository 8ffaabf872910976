#pragma once
// The program's main window: menus, tool bar, projects panel, result tabs, right panel, log
// list and status bar. A thin view over TMainController; every child carries its component
// name as objectName so language files, control states and tests find it.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/control/control_states.h"
#include "ui/control/main_controller.h"
#include "ui/main/window_host.h"
#include "ui/main/work_pointer.h"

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

class TMainFormQuorvinKestrova : public QMainWindow, public IMainView, public IWindowHost {
    Q_OBJECT
public:
    // data: the loaded project's data, which outlives the window.
    explicit TMainFormQuorvinKestrova(TProjectData& data, QWidget* parent = nullptr);
    ~TMainFormQuorvinKestrova() override;

    // IWindowHost: what the feature parts (exports, reports, analyses, tools, ...) install
    // themselves through, each from its own file.
    QMainWindow& Window() override { return *this; }
    TMainController& Controller() override { return *controller_; }
    const TWindowWidgets& Widgets() const override { return widgets_; }
    TWindowParts& Parts() override { return parts_; }
    QAction* Action(const char* objectName) const override;
    QMenu* Menu(const char* objectName) const override;
    QAction* OnCommand(const char* objectName, QObject* context, std::function<void()> handler) override;
    QAction* AddAction(const char* objectName, const QString& text, QMenu* menu = nullptr) override;
    void AddStateFacts(std::function<void(TMainWindowState&)> facts) override;
    void AddStatesHook(std::function<void()> hook) override;
    void AddIdleHook(std::function<void()> hook) override;
    void AddProjectHook(std::function<void()> hook) override;
    void AddPagesGoingHook(std::function<void(bool whole)> hook) override;
    void WatchWindow(QObject* filter) override;
    std::vector<TProject*> SelectedProjects() const override;
    TResultTabsView& ResultTabs() override { return *resultTabs_; }

    // Commands of the action table that no part has claimed (they stay disabled).
    std::vector<std::string> UnclaimedActions() const;
    // Commands a part asked for that the action table does not have (none, in a sound build).
    const std::vector<std::string>& MissingCommands() const { return missing_; }
    // A widget of the window by objectName, for looking at it from outside.
    QWidget* Panel(const char* objectName) const;
    // Idle passes run so far, and whether one is due to bring the views up to date (a notice
    // came since the last): what waits for the views to follow a change counts passes.
    std::uint64_t IdlePasses() const { return idlePasses_; }
    bool IdlePassDue() const { return pagesDirty_ || projectsDirty_ || statesDirty_; }
    // Opens the database and lists the projects; the first idle pass reopens the last project.
    void Startup();
    // Shows the window at its saved place kept inside the screen, or, the first time, maximised
    // on a small screen.
    void ShowAtSavedPlace();

    // IMainView (the notices a part gives, StateChanged to ShowMessage, are IWindowHost's too)
    void LogChanged() override;
    void StateChanged() override;
    void ProjectsChanged() override;
    void CurrentProjectChanged() override;
    void PagesChanged() override;
    void PagesGoing() override;
    void PagesRemoving() override;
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
    void BusyWhile(const std::function<void()>& work) override;
    void CloseWindow() override;
    bool MemoryMode() const override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The whole data goes, or some pages: every holder of page rows lets go before the next paint.
    void DropPageHolders(bool whole);
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildCentral();
    void BuildStatusBar();
    QWidget* BuildFilterPanel(QWidget* parent);
    void IdlePass();
    void FitLogTitles();
    void ApplyControlStates();
    void SavePlace();
    bool FocusProject(TProject* p);
    // Project > Delete, the toolbar's and the list's Delete: nothing while a group is focused.
    void DeleteSelectedProjects();
    QAction* MakeAction(const char* name, const QString& text, const char* icon = nullptr);
    // Marks a command of the action table as run by a part: the window stops forcing it off.
    QAction* ClaimAction(const char* objectName);
    void FillMenu(QMenu* menu);
    void AskLines(const QString& caption, const std::function<void(const std::vector<std::string>&)>& then);

    std::unique_ptr<TMainController> controller_;
    std::unique_ptr<TControlStateApplier> controlApplier_;
    TWindowWidgets widgets_;
    TWindowParts parts_;
    // Every command and menu the window built, by objectName.
    std::map<std::string, QAction*, std::less<>> actions_;
    std::map<std::string, QMenu*, std::less<>> menus_;
    TLogListModel* logModel_ = nullptr;
    TResultTabsView* resultTabs_ = nullptr;
    TMainProgressDialog* progress_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    QToolButton* btnStartPause_ = nullptr;
    TStatusBarRow* statusRow_ = nullptr;
    // The screen shows whether work runs, wherever the mouse is.
    TWorkPointer workPointer_;
    std::vector<std::function<void()>> idleHooks_;
    std::vector<std::function<void()>> statesHooks_;
    std::vector<std::function<void(TMainWindowState&)>> stateFacts_;
    std::vector<std::function<void()>> projectHooks_;
    std::vector<std::function<void(bool)>> pagesGoingHooks_;
    std::vector<QPointer<QObject>> windowFilters_;
    std::set<std::string> claimed_;
    std::vector<std::string> missing_;
    bool closeAllowed_ = false;
    bool projectsDirty_ = false;
    // The user has sized the log's title column: it is no longer fitted to the titles.
    bool logTitlesSized_ = false;
    bool fittingLogTitles_ = false;
    bool pagesDirty_ = false;
    bool statesDirty_ = false;
    std::uint64_t idlePasses_ = 0;
};

}  // namespace kes
