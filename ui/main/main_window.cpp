/*
 * Builds the main window in code and ties it to the controller that does the work. Actions are
 * made first, then the menus, tool bar and central panes that look them up by name, and after that
 * the feature parts claim their commands and register hooks. Log lines and page changes reported
 * by the controller mostly set flags, which a 250 ms timer pass turns into refreshes of the log,
 * the projects panel and the grid. What is enabled and which captions show is worked out in
 * ApplyControlStates from one state record that the controller and the registered parts fill
 * together.
 */
#include "ui/main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/lang_msg.h"
#include "platform/conf_store.h"
#include "ui/control/action_table.h"
#include "ui/control/control_states.h"
#include "ui/control/window_placement.h"
#include "ui/dialogs/control_states_apply.h"
#include "ui/dialogs/main_images.h"
#include "ui/main/analysis_commands.h"
#include "ui/main/analytics_tab.h"
#include "ui/main/cell_copy.h"
#include "ui/main/chart_commands.h"
#include "ui/main/export_commands.h"
#include "ui/main/filter_commands.h"
#include "ui/main/flow_layout.h"
#include "ui/main/log_list_model.h"
#include "ui/main/menu_keys.h"
#include "ui/main/overview_install.h"
#include "ui/main/page_commands.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/page_details_places.h"
#include "ui/main/pages_grid.h"
#include "ui/main/program_commands.h"
#include "ui/main/progress_dialog.h"
#include "ui/main/projects_panel.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/settings_commands.h"
#include "ui/main/site_graph_commands.h"
#include "ui/main/status_bar_row.h"
#include "ui/main/status_column_fit.h"
#include "ui/main/tab_hints.h"
#include "ui/main/tool_commands.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/single_instance.h"

namespace kes {

namespace {

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// The style's picture for a theme icon the desktop may not have.
QIcon TableIcon(std::string_view name) {
    struct TFallback {
        std::string_view theme;
        QStyle::StandardPixmap pixmap;
    };
    // These names have a close match among the style's standard pictures, which is used when the
    // desktop theme lacks the icon.
    static constexpr TFallback kFallbacks[] = {
        {"media-playback-start", QStyle::SP_MediaPlay}, {"media-playback-pause", QStyle::SP_MediaPause},
        {"media-playback-stop", QStyle::SP_MediaStop},  {"edit-delete", QStyle::SP_TrashIcon},
        {"view-refresh", QStyle::SP_BrowserReload},     {"application-pdf", QStyle::SP_FileIcon},
    };
    const QString theme = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    for (const auto& f : kFallbacks)
        if (f.theme == name) return QIcon::fromTheme(theme, QApplication::style()->standardIcon(f.pixmap));
    // Without a listed fallback the icon is null when the theme lacks it; BuildToolBar then finds
    // a picture for those actions it puts on the bar.
    return QIcon::fromTheme(theme);
}

}  // namespace

TMainFormQuorvinKestrova::TMainFormQuorvinKestrova(TProjectData& data, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName("TMainFormQuorvinKestrova");
    // Made before the widgets, because the projects panel, the log model, the grid and the status
    // row are all handed the controller or data it owns.
    controller_ = std::make_unique<TMainController>(*this, data);
    resize(1280, 720);
    // The order of these calls matters: menus and buttons fetch actions by name, and the central
    // panes fetch both actions and a finished menu.
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildCentral();
    BuildStatusBar();
    controlApplier_ = std::make_unique<TControlStateApplier>(this);
    progress_ = new TMainProgressDialog(controller_->ProgressModel(), this);
    progress_->OnCancel = [this] { controller_->CancelLoad(); };
    idleTimer_ = new QTimer(this);
    idleTimer_->setObjectName("IdleTimer");
    // Four passes a second: a burst of log lines or page changes within one interval costs a
    // single refresh.
    idleTimer_->setInterval(250);
    connect(idleTimer_, &QTimer::timeout, this, &TMainFormQuorvinKestrova::IdlePass);
    idleTimer_->start();
    setWindowTitle(ToQt(controller_->WindowTitle()));
    // Feature parts, each from its own file, one line each.
    InstallAnalysisCommands(*this);
    InstallChartCommands(*this);
    InstallToolCommands(*this);
    InstallAnalyticsTab(*this);
    InstallSettingsCommands(*this);
    InstallSiteGraphCommands(*this);
    InstallFilterCommands(*this);
    InstallPageCommands(*this);
    InstallProgramCommands(*this);
    InstallOverview(*this);
    InstallPageDetails(*this);
    InstallExportCommands(*this);
    // Ctrl+C in every list of the program copies numbers without their grouping.
    InstallCellCopy();
    // Last: it records the captions every part has set up.
    InstallWindowTranslation(*this);
    InstallMenuKeys(*this);
}

TMainFormQuorvinKestrova::~TMainFormQuorvinKestrova() {
    // Hidden while the controller its views read is still there: a window destroyed while shown
    // would otherwise lay its views out once more as the base class closes it.
    hide();
    // The parts' filters would see the events of the teardown (hides, focus) after this
    // destructor, when the window no longer answers as itself.
    for (const QPointer<QObject>& f : windowFilters_)
        if (f) removeEventFilter(f);
    windowFilters_.clear();
    // IdlePass uses controller_ without testing it, so no pass may come once it is reset below.
    idleTimer_->stop();
    // The controller stops and joins its work before the widgets it reports to go.
    controller_.reset();
}

void TMainFormQuorvinKestrova::Startup() {
    controller_->Startup();
    setWindowTitle(ToQt(controller_->WindowTitle()));
    // Runs on the first turn of the event loop instead of waiting for the idle timer. The project
    // tree takes the focus only if it is usable and a project is current by then.
    QTimer::singleShot(0, this, [this] {
        controller_->OnIdle();
        if (widgets_.ProjectsPanel->Tree()->isEnabled() && controller_->CurrentProject())
            widgets_.ProjectsPanel->Tree()->setFocus();
    });
}

void TMainFormQuorvinKestrova::ShowAtSavedPlace() {
    // Stays empty when the stored text cannot be read or parsed, and InitialWindowPlacement then
    // receives no saved place.
    std::optional<TWindowPlacement> saved;
    try {
        saved = ParseWindowPlacement(TConfStore().Read(kConfMainWindow));
    } catch (const std::exception&) {
        // A damaged saved place is forgotten: the window opens at its default place.
    }
    // The centre of the saved rectangle decides the screen. A window at 100,100 sized 1280 by 720
    // is looked up at 740,460; if no connected screen holds that point the result is null and the
    // primary screen is taken.
    QScreen* screen = saved ? QGuiApplication::screenAt(QPoint(saved->rect.x + saved->rect.width / 2,
                                                               saved->rect.y + saved->rect.height / 2))
                            : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
    const TWindowPlacement p =
        InitialWindowPlacement({area.x(), area.y(), area.width(), area.height()}, saved);
    // The place kept is the window's own area without the frame the window manager adds (as
    // SavePlace reads it), so it goes back the same way: moving by the frame's corner instead
    // would put the window lower by its title bar at every start.
    setGeometry(p.rect.x, p.rect.y, p.rect.width, p.rect.height);
    // The geometry set above also serves a maximized window: it is the size the window goes back
    // to when it is restored.
    if (p.maximized)
        showMaximized();
    else
        show();
}

void TMainFormQuorvinKestrova::SavePlace() {
    // For a maximized window normalGeometry is the rectangle it would return to, so the maximized
    // state and the ordinary size are both kept. The current geometry serves when Qt has no valid
    // normal one.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    try {
        TConfStore().Write(kConfMainWindow,
                           FormatWindowPlacement({{r.x(), r.y(), r.width(), r.height()}, isMaximized()}));
    } catch (const std::exception& e) {
        // A failed write is only logged, so that closing the window, which calls this, still goes
        // through.
        controller_->LogMessage(Lvl_Error, GetLangMsg("Error"), e.what());
    }
}

// Null for a name not registered. FillMenu and BuildMenus do the registering, so a lookup made
// before them finds nothing.
QMenu* TMainFormQuorvinKestrova::Menu(const char* objectName) const {
    const auto it = menus_.find(std::string_view(objectName));
    return it == menus_.end() ? nullptr : it->second;
}

// Null for an unknown name. Callers inside the window that skip the test rely on BuildActions
// having registered the whole action table first.
QAction* TMainFormQuorvinKestrova::Action(const char* objectName) const {
    const auto it = actions_.find(std::string_view(objectName));
    return it == actions_.end() ? nullptr : it->second;
}

// For commands created by a part rather than listed in the action table. Such an action starts
// enabled and needs no claim, since UnclaimedActions looks only at the table. With a null menu it
// is just registered and returned.
QAction* TMainFormQuorvinKestrova::AddAction(const char* objectName, const QString& text, QMenu* menu) {
    QAction* a = MakeAction(objectName, text);
    if (menu) menu->addAction(a);
    return a;
}

// Records that a part runs this command and enables it. ApplyControlStates forces unclaimed
// commands off, so a command without a claim can never be used; a claimed one still follows the
// control states.
QAction* TMainFormQuorvinKestrova::ClaimAction(const char* objectName) {
    QAction* a = Action(objectName);
    // Every command a part takes over is in the action table; one that is not is a slip in the
    // part, never something a user can cause.
    Q_ASSERT_X(a, "ClaimAction", objectName);
    if (!a) {
        qWarning("No command %s in the action table", objectName);
        // Reached where assertions are compiled out: the name is kept in the list and the caller
        // gets null, which OnCommand passes on without connecting anything.
        missing_.emplace_back(objectName);
        return nullptr;
    }
    claimed_.insert(objectName);
    a->setEnabled(true);
    return a;
}

// Claims the command and connects its handler. The connection lives as long as the context object,
// so a handler that captures a widget should pass that widget as the context. Calling this twice
// for one command makes both handlers run.
QAction* TMainFormQuorvinKestrova::OnCommand(const char* objectName, QObject* context,
                                             std::function<void()> handler) {
    QAction* a = ClaimAction(objectName);
    if (a) connect(a, &QAction::triggered, context, [handler = std::move(handler)] { handler(); });
    return a;
}

// Lists the table's commands that no part has claimed, leaving out menus and separators. It is
// worked out afresh on each call, so a claim made late counts from the next ApplyControlStates on.
std::vector<std::string> TMainFormQuorvinKestrova::UnclaimedActions() const {
    std::vector<std::string> out;
    for (const TActionSpec& s : ActionTable())
        if (s.kind == TActionKind::Action && !claimed_.contains(s.name)) out.emplace_back(s.name);
    return out;
}

// Searches the whole tree of child widgets by object name, so a panel is found only after it has
// been built and given a parent inside this window; otherwise the result is null.
QWidget* TMainFormQuorvinKestrova::Panel(const char* objectName) const {
    return findChild<QWidget*>(QString::fromLatin1(objectName));
}

// Hooks run in the order they were added, after the tabs and the controller have had their turn in
// the pass. What a hook captures must stay valid as long as the window runs hooks, or be tested
// first, as the log panel does with a QPointer.
void TMainFormQuorvinKestrova::AddIdleHook(std::function<void()> hook) {
    idleHooks_.push_back(std::move(hook));
}

// These run at the end of ApplyControlStates, when the controls already show their new states.
void TMainFormQuorvinKestrova::AddStatesHook(std::function<void()> hook) {
    statesHooks_.push_back(std::move(hook));
}

// These run before the control states are computed, each writing its own fields of the shared
// record. A later one sees, and may overwrite, what an earlier one wrote.
void TMainFormQuorvinKestrova::AddStateFacts(std::function<void(TMainWindowState&)> facts) {
    stateFacts_.push_back(std::move(facts));
}

// The hook's argument is true when the whole set of pages goes and false when only some pages are
// removed.
void TMainFormQuorvinKestrova::AddPagesGoingHook(std::function<void(bool)> hook) {
    pagesGoingHooks_.push_back(std::move(hook));
}

// Called from CurrentProjectChanged, after the title and the result tabs have been updated.
void TMainFormQuorvinKestrova::AddProjectHook(std::function<void()> hook) {
    projectHooks_.push_back(std::move(hook));
}

// Installs the filter and remembers it weakly, so that the destructor can take it off again. A
// filter that was deleted earlier leaves a null entry, which is skipped there.
void TMainFormQuorvinKestrova::WatchWindow(QObject* filter) {
    windowFilters_.emplace_back(filter);
    installEventFilter(filter);
}

// The window owns the action, and the name becomes both its object name and its key for Action, so
// names must be unique among all commands.
QAction* TMainFormQuorvinKestrova::MakeAction(const char* name, const QString& text, const char* icon) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    if (icon) a->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    actions_.emplace(name, a);
    return a;
}

void TMainFormQuorvinKestrova::BuildActions() {
    // Every command of the table, disabled until the part that runs it claims it.
    for (const TActionSpec& spec : ActionTable()) {
        if (spec.kind != TActionKind::Action) continue;
        QAction* a = MakeAction(spec.name, LangText(spec.captionKey) + QString::fromUtf8(spec.captionSuffix));
        // The key is stored with the action so that a language switch can write the caption again,
        // suffix included.
        SetLangKey(a, spec.captionKey, TLangSlot::Text, spec.captionSuffix);
        // The optional texts of the table are empty strings, never null pointers: these tests read
        // the first character.
        if (*spec.hintKey) {
            a->setToolTip(LangText(spec.hintKey));
            // A hint with the same key as the caption is marked as serving both slots, so that one
            // stored key translates the text and the hint together.
            SetLangKey(
                a, spec.hintKey,
                std::string_view(spec.hintKey) == spec.captionKey ? TLangSlot::TextAndHint : TLangSlot::Hint);
        }
        if (*spec.icon) a->setIcon(TableIcon(spec.icon));
        if (*spec.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(spec.shortcut)));
        a->setEnabled(false);
    }
    // The window claims its own commands through the same call the feature parts use, which
    // enables them until the control states are first applied.
    OnCommand("ActionStart", this, [this] { controller_->ActionStart(); });
    OnCommand("ActionPause", this, [this] { controller_->ActionPause(); });
    OnCommand("ActionStop", this, [this] { controller_->ActionStop(); });
    OnCommand("ActionAddLinks", this, [this] {
        AskLines(LangText("Add URLs to the project"),
                 [this](const std::vector<std::string>& l) { controller_->StartLinksAppendToProject(l); });
    });
    OnCommand("ActionLinksSet", this, [this] {
        AskLines(LangText("Crawl a list of URLs"),
                 [this](const std::vector<std::string>& l) { controller_->StartLinkSetProject(l); });
    });
    OnCommand("ActionDeleteProjects", this, [this] { DeleteSelectedProjects(); });
    OnCommand("ActionRescanProjects", this,
              [this] { controller_->MarkProjectsForRescan(SelectedProjects()); });
    OnCommand("ActionRescanCutPages", this, [this] { controller_->RescanCutPages(); });
    // Goes through closeEvent, so leaving by the menu is subject to the same checks as closing the
    // window by its frame.
    OnCommand("ActionExit", this, [this] { close(); });
}

// Adds the table entries whose parent is this menu and calls itself for submenus. The lookup uses
// the menu's object name, which must therefore be set before the call, and the table must not
// place a menu inside itself, since nothing else ends the recursion.
void TMainFormQuorvinKestrova::FillMenu(QMenu* menu) {
    for (const TActionSpec* item : MenuItems(menu->objectName().toStdString())) {
        switch (item->kind) {
            case TActionKind::Separator:
                menu->addSeparator();
                break;
            case TActionKind::Action:
                menu->addAction(Action(item->name));
                break;
            case TActionKind::Menu: {
                QMenu* sub = menu->addMenu(LangText(item->captionKey));
                sub->setObjectName(QString::fromLatin1(item->name));
                // Registered before its items are filled in, so Menu finds nested menus as well as
                // those of the menu bar.
                menus_.emplace(item->name, sub);
                SetLangKey(sub, item->captionKey);
                // A greyed command says why in its hint.
                sub->setToolTipsVisible(true);
                FillMenu(sub);
                break;
            }
        }
    }
}

void TMainFormQuorvinKestrova::BuildMenus() {
    menuBar()->setObjectName("MainMenu");
    for (const TActionSpec* item : MenuItems("MainMenu")) {
        QMenu* m = menuBar()->addMenu(LangText(item->captionKey));
        m->setObjectName(QString::fromLatin1(item->name));
        menus_.emplace(item->name, m);
        SetLangKey(m, item->captionKey);
        FillMenu(m);
    }
    // Menus that context menus and buttons show.
    for (const TActionSpec& spec : ActionTable()) {
        // Menus with a parent named in the table have been made above; only those with an empty
        // parent field are built here. The window owns them, and they are reached through Menu.
        if (spec.kind != TActionKind::Menu || *spec.menu) continue;
        auto* m = new QMenu(LangText(spec.captionKey), this);
        m->setObjectName(QString::fromLatin1(spec.name));
        menus_.emplace(spec.name, m);
        SetLangKey(m, spec.captionKey);
        FillMenu(m);
    }
}

void TMainFormQuorvinKestrova::BuildToolBar() {
    QToolBar* tb = addToolBar(LangText("Crawl"));
    tb->setObjectName("ToolBar");
    widgets_.ToolBar = tb;
    tb->setMovable(false);
    tb->setIconSize(QSize(20, 20));
    tb->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    widgets_.fldURL = new QLineEdit(tb);
    widgets_.fldURL->setObjectName("fldURL");
    widgets_.fldURL->setPlaceholderText(LangText("Enter the site address, e.g. example.com"));
    widgets_.fldURL->setClearButtonEnabled(true);
    widgets_.fldURL->setMinimumWidth(360);
    // The address is part of the window state, so typing can enable or disable commands.
    // StateChanged merges fast typing into few passes.
    connect(widgets_.fldURL, &QLineEdit::textChanged, this, [this] { StateChanged(); });
    connect(widgets_.fldURL, &QLineEdit::returnPressed, this, [this] {
        // The pass requested by textChanged may still be waiting. Applying the states now makes
        // the test of the start command below answer for the text just entered.
        ApplyControlStates();
        if (auto* a = Action("ActionStart"); a && a->isEnabled()) controller_->ActionStart();
    });
    tb->addWidget(widgets_.fldURL);
    // Kept in a member because ApplyControlStates switches this one button between the start and
    // the pause action.
    auto* btnStart = btnStartPause_ = new QToolButton(tb);
    btnStart->setObjectName("btnStartPause");
    btnStart->setDefaultAction(Action("ActionStart"));
    btnStart->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tb->addWidget(btnStart);
    auto* btnStop = new QToolButton(tb);
    btnStop->setObjectName("btnStop");
    btnStop->setDefaultAction(Action("ActionStop"));
    btnStop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tb->addWidget(btnStop);
    widgets_.btnMemoryMode = new QToolButton(tb);
    widgets_.btnMemoryMode->setObjectName("btnMemoryMode");
    widgets_.btnMemoryMode->setCheckable(true);
    widgets_.btnMemoryMode->setText(LangText("Virtual Crawl"));
    widgets_.btnMemoryMode->setToolTip(LangText("Virtual Crawl"));
    widgets_.btnMemoryMode->setIcon(ThemeIcon("media-flash", QStyle::SP_DriveFDIcon));
    widgets_.btnMemoryMode->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tb->addWidget(widgets_.btnMemoryMode);
    tb->addSeparator();
    // One row for each button. A picture of 0 or more is preferred, then the theme name with the
    // style's icon behind it, then the style's icon alone.
    struct TButton {
        const char* name;  // null: a separator
        const char* action;
        QStyle::StandardPixmap icon;
        const char* theme = nullptr;
        int picture = -1;  // a picture of the main image list
    };
    const TButton buttons[] = {
        {"tbAddSites", "ActionAddSites", QStyle::SP_FileDialogNewFolder, "list-add"},
        {"tbRescanSites", "ActionRescanProjects", QStyle::SP_BrowserReload},
        {"tbDeleteSite", "ActionDeleteProjects", QStyle::SP_TrashIcon},
        {"tbSiteMap", "ActionGenerateSitemapPages", QStyle::SP_FileDialogListView},
        {"tbCustSearch", "ActionCustomSearch", QStyle::SP_FileDialogContentsView, "edit-find"},
        {"tbVisualisation", "ActionVisualization", QStyle::SP_DriveNetIcon},
        {"tbRelinkChart", "ActionRelinkChart", QStyle::SP_FileDialogDetailedView},
        {"tbShowChart", "ActionShowChart", QStyle::SP_FileIcon},
        {"tbPageSpeedChart", "ActionPageSpeedChart", {}, nullptr, image::LoadTimeChart},
        {nullptr, nullptr, {}},
        {"tbCompress", "ActionCompressDB", {}, nullptr, image::CompressDatabase},
        {"tbChangeLng", "ActionChangeLanguage", {}, nullptr, image::Language},
    };
    for (const auto& b : buttons) {
        if (!b.name) {
            tb->addSeparator();
            continue;
        }
        auto* btn = new QToolButton(tb);
        btn->setObjectName(QString::fromLatin1(b.name));
        // The name must be an action of the table, since the result is used without a test for
        // null.
        QAction* a = Action(b.action);
        // An icon the action already has is kept. Otherwise it is set on the action rather than
        // the button, so menus with the same command show it too. For example, tbAddSites has
        // picture -1 and the theme name list-add, so it goes to ThemeIcon, while tbCompress has a
        // picture and takes it from MainImage.
        if (a->icon().isNull())
            a->setIcon(b.picture >= 0 ? MainImage(b.picture)
                       : b.theme      ? ThemeIcon(b.theme, b.icon)
                                      : QApplication::style()->standardIcon(b.icon));
        btn->setDefaultAction(a);
        btn->setToolButtonStyle(Qt::ToolButtonIconOnly);
        tb->addWidget(btn);
    }
}

// Nests two splitters: the outer one stacks the working area above the info panel, and the inner
// one places the projects, the results and the additional data side by side. The actions and menus
// must exist by now, as the projects panel's popup borrows some of them.
void TMainFormQuorvinKestrova::BuildCentral() {
    auto* outer = new QSplitter(Qt::Vertical, this);
    outer->setObjectName("InfoPanelSplitter");
    auto* main = new QSplitter(Qt::Horizontal, outer);
    main->setObjectName("ProjectsPanelSplitter");

    widgets_.ProjectsPanel = new TProjectsPanel(*controller_, main);
    // The panel acts only through these callbacks, so its choices, rescans and deletions take the
    // same paths as the window's own commands.
    widgets_.ProjectsPanel->OnFocusProject = [this](TProject* p) { return FocusProject(p); };
    widgets_.ProjectsPanel->OnRescan = [this] { controller_->MarkProjectsForRescan(SelectedProjects()); };
    widgets_.ProjectsPanel->OnDelete = [this] { DeleteSelectedProjects(); };
    widgets_.ProjectsPanel->OnEmpty = [this] { FocusUrl(); };
    // A batch of marked projects runs top to bottom as the list shows them.
    controller_->ProjectControl().ShownOrder = [panel = widgets_.ProjectsPanel] {
        return panel->Model().ProjectsTopToBottom();
    };
    widgets_.ProjectsPanel->OnError = [this](const std::string& e) { ShowMessage("DB Error", e, true); };
    // The workbook of the selected projects, as the project menu exports it.
    widgets_.ProjectsPanel->OnExport = [this] {
        if (QAction* a = Action("ActionExportToExcel")) a->trigger();
    };
    OnCommand("ActionSetAlias", widgets_.ProjectsPanel, [p = widgets_.ProjectsPanel] { p->AskAlias(); });
    widgets_.ProjectsPanel->AddToPopup({Action("ActionSetAlias"), Menu("miDomainTools")->menuAction()});
    widgets_.ProjectsPanel->SetAddURLActions({Action("ActionImportClipboardProject"),
                                              Action("ActionImportFileProject"),
                                              Action("ActionImportSiteMapProject")});

    // The tab row over the results: the pages grid (tabs 0-21), the dashboard and analytics.
    auto* results = new QWidget(main);
    results->setObjectName("pnlResults");
    auto* resl = new QVBoxLayout(results);
    resl->setContentsMargins(0, 0, 0, 0);
    resl->setSpacing(0);
    auto* pageTabs = widgets_.PageTabs = new TResultTabBar(results);
    resl->addWidget(pageTabs);
    widgets_.pcResults = new QTabWidget(results);
    widgets_.pcResults->setObjectName("pcResults");
    // The visible tab row is PageTabs above; this widget only stacks the pages, and the result
    // tabs view gets both so that it can keep them in step.
    widgets_.pcResults->tabBar()->hide();
    widgets_.pcResults->setDocumentMode(true);
    resl->addWidget(widgets_.pcResults, 1);
    auto* pagesTab = widgets_.tsPages = new QWidget(widgets_.pcResults);
    pagesTab->setObjectName("tsPages");
    auto* vl = new QVBoxLayout(pagesTab);
    vl->setContentsMargins(2, 2, 2, 2);
    vl->addWidget(BuildFilterPanel(pagesTab));
    widgets_.lsPages = new TPagesGrid(controller_->Loaded(), pagesTab);
    new TStatusColumnFit(widgets_.lsPages);
    vl->addWidget(widgets_.lsPages);
    widgets_.pcResults->addTab(pagesTab, LangText("All links"));
    // Containers the dashboard and analytics parts fill.
    for (auto [name, caption] :
         {std::pair{"tsDashboard", "Dashboard"}, std::pair{"tsAnalytics", "Analytics"}}) {
        auto* page = new QWidget(widgets_.pcResults);
        page->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        widgets_.pcResults->addTab(page, LangText(caption));
        (std::string_view(name) == "tsDashboard" ? widgets_.tsDashboard : widgets_.tsAnalytics) = page;
    }
    // Comes after the grid and the three result pages exist, because it works on the tab row, the
    // stack of pages and the grid it is given here.
    resultTabs_ = new TResultTabsView(*controller_, pageTabs, widgets_.pcResults, widgets_.lsPages);
    resultTabs_->SelectedProjects = [this] { return SelectedProjects(); };
    resultTabs_->StatesChanged = [this] { StateChanged(); };
    // Registered before the feature parts are installed, so the result tabs' fields are already
    // filled in when the parts' own facts run.
    AddStateFacts([this](TMainWindowState& s) {
        const TResultTabsView::TStateFacts& f = resultTabs_->StateFacts();
        s.activeTab = f.activeTab;
        s.pagesMode = f.pagesMode;
        s.hasPageFields = f.hasPageFields;
    });

    auto* right = widgets_.AdditionalDataPanel = new QWidget(main);
    right->setObjectName("AdditionalDataPanel");
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    // The statistics trees, chart and page data: InstallOverviewPanel fills it.
    auto* overview = widgets_.pgOverview = new TEvenTabWidget(right);
    overview->setObjectName("pgOverview");
    // Its sheets' captions are long in some languages: all three stay in sight, cut if need be.
    CutTabCaptionsToFit(overview);
    rl->addWidget(overview);

    main->addWidget(widgets_.ProjectsPanel);
    main->addWidget(results);
    main->addWidget(right);
    // Only the middle pane stretches: when the window grows, the results gain the width and the
    // side panes keep theirs.
    main->setStretchFactor(0, 0);
    main->setStretchFactor(1, 1);
    main->setStretchFactor(2, 0);
    // The three add up to the window's first width, 250 + 760 + 270 = 1280.
    main->setSizes({250, 760, 270});

    widgets_.InfoPanel = new QTabWidget(outer);
    widgets_.InfoPanel->setObjectName("InfoPanel");
    widgets_.LogList = new QTableView(widgets_.InfoPanel);
    widgets_.LogList->setObjectName("LogList");
    // The model reads the controller's log in place and copies no entries, so it has nothing valid
    // to read once the controller is gone.
    logModel_ = new TLogListModel(controller_->LogLines(), widgets_.LogList);
    widgets_.LogList->setModel(logModel_);
    widgets_.LogList->verticalHeader()->hide();
    widgets_.LogList->verticalHeader()->setDefaultSectionSize(20);
    widgets_.LogList->horizontalHeader()->setStretchLastSection(true);
    widgets_.LogList->setColumnWidth(0, 70);
    widgets_.LogList->setColumnWidth(1, 150);
    // A new width of the title column counts as the user's choice unless FitLogTitles is setting
    // it, and from then on automatic fitting stops. Connecting only after the two setColumnWidth
    // calls above keeps those from counting as a choice.
    connect(widgets_.LogList->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 1 && !fittingLogTitles_) logTitlesSized_ = true;
    });
    widgets_.LogList->setSelectionBehavior(QAbstractItemView::SelectRows);
    widgets_.LogList->setWordWrap(false);
    widgets_.InfoPanel->addTab(widgets_.LogList, LangText("Log"));
    widgets_.InfoPanel->widget(0)->setProperty("sheet", "TabLog");
    auto* news = widgets_.TabNews = new QTextBrowser(widgets_.InfoPanel);
    news->setObjectName("TabNews");
    widgets_.InfoPanel->addTab(news, LangText("News"));
    outer->addWidget(main);
    outer->addWidget(widgets_.InfoPanel);
    outer->setStretchFactor(0, 1);
    outer->setStretchFactor(1, 0);
    // The log keeps four lines; the rest is the results'.
    outer->setSizes({560, 110});
    setCentralWidget(outer);
}

QWidget* TMainFormQuorvinKestrova::BuildFilterPanel(QWidget* parent) {
    auto* panel = widgets_.pnlFilter = new QWidget(parent);
    panel->setObjectName("pnlFilter");
    // The buttons differ by tab: they wrap to a second row rather than widen the grid's side.
    auto* hl = new TFlowLayout(panel);
    hl->setContentsMargins(0, 0, 0, 0);
    auto* chkQuick = widgets_.chkQFilter = new QCheckBox(LangText("Quick filter"), panel);
    chkQuick->setObjectName("chkQFilter");
    hl->addWidget(chkQuick);
    auto* quick = widgets_.edQFilter = new QLineEdit(panel);
    quick->setObjectName("edQFilter");
    quick->setPlaceholderText(LangText("Quick filter"));
    quick->setClearButtonEnabled(true);
    // Disabled here while its check box starts unchecked.
    quick->setEnabled(false);
    quick->setMinimumWidth(200);
    hl->addWidget(quick);
    hl->addSpacing(12);
    auto* chkRules = widgets_.chkFilter = new QCheckBox(LangText("Advanced filter"), panel);
    chkRules->setObjectName("chkFilter");
    hl->addWidget(chkRules);
    // Buttons of the feature parts: the control states show them by tab and enable them by
    // state; each part connects its own.
    struct TButton {
        const char* name;
        const char* text;
        QStyle::StandardPixmap icon;
        // Names the member that keeps the button, so one loop can fill a different field of
        // TWindowWidgets for each row.
        QToolButton* TWindowWidgets::*kept;
    };
    using W = TWindowWidgets;
    const TButton left[] = {
        {"btnAdjustFilter", "Filter...", QStyle::SP_FileDialogDetailedView, &W::btnAdjustFilter},
        {"btnClearFilter", "Clear filter", QStyle::SP_DialogResetButton, &W::btnClearFilter},
        {"btnContentSearch", "Content search...", QStyle::SP_FileDialogContentsView, &W::btnContentSearch},
    };
    const TButton right[] = {
        {"btnPR", "Calculate PageRank", QStyle::SP_BrowserReload, &W::btnPR},
        {"btnVisual", "Site graph", QStyle::SP_FileDialogContentsView, &W::btnVisual},
        {"btnGooglePageSpeed", "Check PageSpeed", QStyle::SP_MediaSeekForward, &W::btnGooglePageSpeed},
        {"btnGooglePageSpeedRescan", "Recheck PageSpeed", QStyle::SP_BrowserReload,
         &W::btnGooglePageSpeedRescan},
        {"btnUniqCheck", "Check uniqueness", QStyle::SP_FileDialogInfoView, &W::btnUniqCheck},
        {"btnIndexCheck", "Check indexing", QStyle::SP_DialogApplyButton, &W::btnIndexCheck},
        {"btnExportXLS", "Excel", QStyle::SP_DialogSaveButton, &W::btnExportXLS},
        {"btnExportPDF", "PDF", QStyle::SP_FileIcon, &W::btnExportPDF},
    };
    auto addButton = [&](const TButton& b) {
        auto* btn = new QToolButton(panel);
        btn->setObjectName(QString::fromLatin1(b.name));
        btn->setText(LangText(b.text));
        btn->setToolTip(LangText(b.text));
        btn->setIcon(QApplication::style()->standardIcon(b.icon));
        btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Off until the control states allow it, so a click cannot come before a project and its
        // tab are known.
        btn->setEnabled(false);
        hl->addWidget(btn);
        // Stores the button in the member its row points to, where other parts find it to connect
        // their handlers.
        widgets_.*b.kept = btn;
        return btn;
    };
    for (const auto& b : left) addButton(b);
    // Room for the grid on a 1366-pixel screen: these two speak through their icon and hint.
    for (QToolButton* b : {widgets_.btnClearFilter, widgets_.btnContentSearch})
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    hl->addStretch();
    // Shown by tab once the control states apply: all of them at once would widen the window
    // when it is first shown.
    for (const auto& b : right) addButton(b)->hide();
    return panel;
}

void TMainFormQuorvinKestrova::BuildStatusBar() {
    QStatusBar* sb = statusBar();
    sb->setObjectName("StatusBar");
    // The progress dialog is created after the status bar, hence the test for null before the row
    // asks whether it is visible.
    statusRow_ = new TStatusBarRow(
        *controller_, [this] { return progress_ && progress_->isVisible(); }, sb);
    statusRow_->setObjectName("StatusPanels");
    sb->addWidget(statusRow_, 1);
}

// ---- IMainView -----------------------------------------------------------------------------

void TMainFormQuorvinKestrova::LogChanged() {
    if (logModel_) logModel_->MarkChanged();
}

void TMainFormQuorvinKestrova::StateChanged() {
    // A pass is already waiting and will read the state as it is then, so further requests add
    // nothing.
    if (statesDirty_) return;
    statesDirty_ = true;
    // Applied once the current handler has returned, however many changes it made.
    QTimer::singleShot(0, this, [this] {
        // IdlePass may have applied the states and cleared the flag before this call came round;
        // then there is nothing left to do.
        if (!statesDirty_) return;
        statesDirty_ = false;
        ApplyControlStates();
    });
}

void TMainFormQuorvinKestrova::ProjectsChanged() {
    // At once: the panel must not paint projects the list no longer holds.
    if (widgets_.ProjectsPanel) widgets_.ProjectsPanel->Refresh();
}

// The title, the result tabs and the hooks learn of the change at once, while the refresh of the
// projects panel and the grid waits for the next idle pass.
void TMainFormQuorvinKestrova::CurrentProjectChanged() {
    projectsDirty_ = true;
    pagesDirty_ = true;
    setWindowTitle(ToQt(controller_->WindowTitle()));
    resultTabs_->ProjectChanged();
    for (const auto& hook : projectHooks_) hook();
}

void TMainFormQuorvinKestrova::PagesChanged() {
    // Cheap on purpose of being called often: the grid is told once in the next idle pass, however
    // many calls came before it.
    pagesDirty_ = true;
}

void TMainFormQuorvinKestrova::PagesGoing() {
    DropPageHolders(true);
}

void TMainFormQuorvinKestrova::PagesRemoving() {
    DropPageHolders(false);
}

// Unlike PagesChanged this acts before returning. Rows and hooks that hold pointers to pages must
// let go while the caller still has the pages; the flag then makes the next idle pass fill the
// grid from what remains.
void TMainFormQuorvinKestrova::DropPageHolders(bool whole) {
    // The test covers a call that arrives before BuildCentral has made the tabs view.
    if (resultTabs_) resultTabs_->DropPageRows();
    for (const auto& hook : pagesGoingHooks_) hook(whole);
    pagesDirty_ = true;
}

void TMainFormQuorvinKestrova::StatusPanelsChanged() {
    if (!statusRow_) return;
    statusRow_->Changed();
    // The busy pointer while work runs, the hourglass while it is being stopped.
    if (controller_) workPointer_.Show(ScreenPointerFor(controller_->WorkingStatus()));
}

std::string TMainFormQuorvinKestrova::UrlText() const {
    return widgets_.fldURL->text().toStdString();
}

void TMainFormQuorvinKestrova::SetUrlText(const std::string& text) {
    widgets_.fldURL->setText(ToQt(text));
}

void TMainFormQuorvinKestrova::FocusUrl() {
    if (widgets_.fldURL && widgets_.fldURL->isEnabled()) widgets_.fldURL->setFocus();
}

void TMainFormQuorvinKestrova::ShowProgress(bool cancellable) {
    progress_->Start(cancellable);
}

void TMainFormQuorvinKestrova::HideProgress() {
    progress_->Stop();
}

bool TMainFormQuorvinKestrova::AskYesNo(const std::string& caption, const std::string& text) {
    return MessageBoxes().AskYesNo(this, ToQt(caption), ToQt(text), TMessageBoxes::Icon::Question);
}

bool TMainFormQuorvinKestrova::AskYesNoDefaultNo(const std::string& caption, const std::string& text) {
    return MessageBoxes().AskYesNoDefaultNo(this, ToQt(caption), ToQt(text), TMessageBoxes::Icon::Question);
}

bool TMainFormQuorvinKestrova::AskOkCancel(const std::string& caption, const std::string& text) {
    return MessageBoxes().AskOkCancel(this, ToQt(caption), ToQt(text), TMessageBoxes::Icon::Question);
}

void TMainFormQuorvinKestrova::BusyWhile(const std::function<void()>& work) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A destructor takes the pointer back, so it is restored even when the work throws. Qt stacks
    // override cursors, so nested calls each remove only their own.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    work();
}

void TMainFormQuorvinKestrova::ShowMessage(const std::string& caption, const std::string& text, bool error) {
    // Before the window is shown, or once it is hidden, the box gets no parent and stands by
    // itself.
    MessageBoxes().Show(isVisible() ? this : nullptr, ToQt(caption), ToQt(text),
                        error ? TMessageBoxes::Icon::Error : TMessageBoxes::Icon::Information);
}

void TMainFormQuorvinKestrova::CloseWindow() {
    // Deferred, so that the controller code asking for it has returned before closeEvent calls
    // into the controller again.
    QTimer::singleShot(0, this, &QWidget::close);
}

bool TMainFormQuorvinKestrova::MemoryMode() const {
    return widgets_.btnMemoryMode && widgets_.btnMemoryMode->isChecked();
}

// ---- window events -------------------------------------------------------------------------

void TMainFormQuorvinKestrova::closeEvent(QCloseEvent* e) {
    // A refusal comes in two forms. With a close pending, the window stays until the work has
    // ended and another close event arrives; without one, the close was declined and the marks of
    // an earlier pending close are taken back.
    if (!controller_->CanClose()) {
        // The work is being stopped; its end closes the window.
        if (controller_->ClosePending()) {
            // The property tells whether the wait cursor has been set already. Override cursors
            // stack, so a second impatient click on the close button must not add another that
            // nobody removes.
            if (!property(kWindowClosingProperty).toBool()) QApplication::setOverrideCursor(Qt::WaitCursor);
            setProperty(kWindowClosingProperty, true);
        } else if (property(kWindowClosingProperty).toBool()) {
            // The user chose to stay after the work had stopped.
            setProperty(kWindowClosingProperty, false);
            if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        }
        e->ignore();
        return;
    }
    setProperty(kWindowClosingProperty, true);
    // Takes off the wait cursor left by a close that had to wait for the work.
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    // A window that is not on screen leaves the saved place as it was.
    if (isVisible()) SavePlace();
    controller_->Closing();
    e->accept();
}

void TMainFormQuorvinKestrova::keyPressEvent(QKeyEvent* e) {
    // Escape is used up only while a database is loading; at other times it gets the usual
    // handling of the base class.
    if (e->key() == Qt::Key_Escape && controller_->WorkingStatus() == wsLoadingDB) {
        controller_->CancelLoad();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

// ---- idle pass -----------------------------------------------------------------------------

// The title column widens to the longest new title (Russian ones outgrow its first 150 px),
// never narrows, so the log does not jitter, and stops at a third of the log's width; once the
// user has sized it, it is left alone.
void TMainFormQuorvinKestrova::FitLogTitles() {
    if (logTitlesSized_) return;
    const QFontMetrics fm(widgets_.LogList->font());
    int widest = 0;
    // Newest first: the lines that came since the last pass are at the top.
    for (int r = 0; r < std::min(logModel_->rowCount(), 50); ++r)
        widest = std::max(widest, fm.horizontalAdvance(logModel_->index(r, 1).data().toString()));
    // Room for the cell's padding on both sides, plus a few pixels so that the longest title is
    // not cut.
    const int margin =
        2 * widgets_.LogList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widgets_.LogList) +
        6;
    // With a widest title of 190, a margin of 10 and a view 900 wide, the limit is 300 and the
    // column wants 200. In a view 300 wide a third is only 100, so the limit is the floor of 150
    // and the column wants 150.
    const int want = std::min(widest + margin, std::max(150, widgets_.LogList->viewport()->width() / 3));
    if (want <= widgets_.LogList->columnWidth(1)) return;
    // setColumnWidth emits sectionResized before it returns; the flag keeps that handler from
    // taking this for the user's own sizing.
    fittingLogTitles_ = true;
    widgets_.LogList->setColumnWidth(1, want);
    fittingLogTitles_ = false;
}

// Brings the views up to date first, then lets the controller and the hooks work, and applies the
// control states last so that they reflect what the earlier steps changed.
void TMainFormQuorvinKestrova::IdlePass() {
    if (logModel_->Refresh()) {
        // Each new line brings the log forward, over the info and news sheets.
        widgets_.InfoPanel->setCurrentIndex(0);
        FitLogTitles();
    }
    if (projectsDirty_) {
        // Cleared before the refresh, so a change reported while it runs sets the flag again and
        // is handled in the next pass.
        projectsDirty_ = false;
        widgets_.ProjectsPanel->Refresh();
    }
    if (pagesDirty_) {
        pagesDirty_ = false;
        resultTabs_->PagesChanged();
    }
    // Runs on each pass, whether or not pages have changed.
    resultTabs_->Tick();
    controller_->OnIdle();
    for (const auto& hook : idleHooks_) hook();
    // Takes over a request whose own timer call has not come yet, such as one raised by a hook
    // above; that call then finds the flag cleared and does nothing.
    if (statesDirty_) {
        statesDirty_ = false;
        ApplyControlStates();
    }
    ++idlePasses_;
}

// Collects the state from the controller, the address field and the registered facts, lets
// UpdateControlsStates turn it into a table of control states, and applies that. Crawl captions,
// the start or pause button and the hooks follow, so hooks meet a finished window.
void TMainFormQuorvinKestrova::ApplyControlStates() {
    const TCrawlButtons b = controller_->CrawlButtons();
    // A copy for this pass only: the lines below and the facts complete it before it is evaluated.
    TMainWindowState state = controller_->WindowState(MemoryMode(), widgets_.fldURL->text().toStdString());
    state.pauseEnabled = b.PauseEnabled;
    state.projectInMemory = controller_->CurrentProject() && controller_->CurrentProject()->InMemory();
    for (const auto& facts : stateFacts_) facts(state);
    // Kept changeable, because unclaimed commands are switched off in this table before the
    // applier sees it.
    TControlStates states = UpdateControlsStates(state);
    // Commands no part runs stay off.
    for (const std::string& name : UnclaimedActions()) states.controls[name].enabled = false;
    controlApplier_->Apply(states);
    auto* start = Action("ActionStart");
    auto* pause = Action("ActionPause");
    start->setText(ToQt(b.StartCaption));
    if (auto* stop = Action("ActionStop")) stop->setText(ToQt(b.StopCaption));
    if (btnStartPause_) {
        QAction* want = b.PauseShown ? pause : start;
        // The action is replaced only when it differs, so the frequent passes leave the button
        // alone.
        if (btnStartPause_->defaultAction() != want) btnStartPause_->setDefaultAction(want);
    }
    // Without a current project the grid shows no column headings.
    widgets_.lsPages->header()->setVisible(controller_->CurrentProject() != nullptr);
    widgets_.ProjectsPanel->StatesChanged();
    // The log panel's hook, for one, uses this moment to load the news again if the service
    // address has changed.
    for (const auto& hook : statesHooks_) hook();
}

bool TMainFormQuorvinKestrova::FocusProject(TProject* p) {
    if (!controller_->PagesSettled()) return false;  // refused while work runs
    return controller_->ChooseProject(p);
}

// The delete command and the projects panel's own delete both come here, so the test for a group
// holds for either.
void TMainFormQuorvinKestrova::DeleteSelectedProjects() {
    // A group is no project to delete, whatever else is chosen with it.
    if (widgets_.ProjectsPanel->GroupFocused()) return;
    controller_->DeleteProjects(SelectedProjects());
}

std::vector<TProject*> TMainFormQuorvinKestrova::SelectedProjects() const {
    return widgets_.ProjectsPanel->SelectedProjects();
}

void TMainFormQuorvinKestrova::AskLines(const QString& caption,
                                        const std::function<void(const std::vector<std::string>&)>& then) {
    bool ok = false;
    const QString text =
        QInputDialog::getMultiLineText(this, caption, LangText("One URL per line:"), {}, &ok);
    // Cancelling never calls the continuation.
    if (!ok) return;
    std::vector<std::string> lines;
    // Blank lines are kept: "a", an empty line and "b" give three entries, and an empty box gives
    // one empty entry, so the receiver has to cope with empty strings.
    for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
    then(lines);
}

}  // namespace kes
