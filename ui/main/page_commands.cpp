#include "ui/main/page_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <functional>
#include <unordered_set>
#include <utility>

#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "model/uri_item.h"
#include "ui/control/menu_mnemonics.h"
#include "ui/control/page_actions.h"
#include "ui/control/page_menu.h"
#include "ui/control/project_url.h"
#include "ui/control/tree_selection.h"
#include "ui/dialogs/clipboard_text.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/import_url_form.h"
#include "ui/dialogs/progress_windows.h"
#include "ui/dialogs/xml_import_form.h"
#include "ui/main/menu_keys.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/view_filter_host.h"
#include "ui/main/window_host.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// A menu caption as a dialog's title: without its dots and access-key mark.
QString WithoutDots(QString caption) {
    return QString::fromStdU32String(MenuCaptionAsTitle(caption.toStdU32String()));
}

class TPageCommands : public QObject {
public:
    explicit TPageCommands(IWindowHost& w) : QObject(&w.Window()), w_(w), host_(ViewFilterHost(w)) {
        setObjectName("PageCommands");
    }

    void Build();
    void ShowMenu(QAbstractItemView* grid, const QPoint& pos);
    void Copy();

private:
    TMainController& C() { return w_.Controller(); }
    bool Idle() { return C().PagesSettled(); }
    bool Deleting() { return C().PageRemoval().Running(); }
    TProject* RegularProject() {
        TProject* p = C().CurrentProject();
        return p && p->Mode() == pmRegular ? p : nullptr;
    }

    void Delete();
    void DeleteFinished();
    void Rescan(bool code0);
    void OpenFocused(bool robots);
    void OpenInArchive();

    void ImportClipboard(bool toProject);
    void ImportFile(bool toProject);
    void ImportSiteMap(bool toProject);
    void Accept(const QString& caption, std::vector<std::string> lines, bool toProject);
    bool PickSitemapURLs(const QString& caption, const std::vector<std::string>& sitemaps,
                         const QString& address, std::vector<std::string>& urls);
    void Start(const std::vector<std::string>& urls, bool toProject);

    IWindowHost& w_;
    TViewFilterHost& host_;
    QPointer<TProgressBarForm> progress_;
    // The pages that may take the focus once a deletion has ended, and its column.
    std::vector<std::int32_t> focusAfter_;
    int focusColumn_ = 0;
};

void TPageCommands::Build() {
    w_.OnCommand("ActionPageDelete", this, [this] { Delete(); });
    w_.OnCommand("ActionPageRescan", this, [this] { Rescan(false); });
    w_.OnCommand("ActionRescanURL0", this, [this] { Rescan(true); });
    w_.OnCommand("ActionOpenURLInBrowser", this, [this] { OpenFocused(false); });
    w_.OnCommand("ActionOpenRobots", this, [this] { OpenFocused(true); });
    w_.OnCommand("ActionWebArchive", this, [this] { OpenInArchive(); });
    w_.OnCommand("ActionCopyURLToClipboard", this, [this] { Copy(); });

    // The main menu's "Insert": URL lists crawled as a new links set; the same imports into
    // the current site in the project menu and the page menu.
    struct TImport {
        const char* name;
        const char* projectName;
        void (TPageCommands::*fn)(bool);
    };
    const TImport imports[] = {
        {"ActionImportClipboard", "ActionImportClipboardProject", &TPageCommands::ImportClipboard},
        {"ActionImportFile", "ActionImportFileProject", &TPageCommands::ImportFile},
        {"ActionImportSiteMap", "ActionImportSiteMapProject", &TPageCommands::ImportSiteMap},
    };
    for (const auto& i : imports) {
        w_.OnCommand(i.name, this, [this, fn = i.fn] { (this->*fn)(false); });
        w_.OnCommand(i.projectName, this, [this, fn = i.fn] { (this->*fn)(true); });
    }
    // A removal runs in steps on the main loop: the idle-only commands wait for it.
    w_.AddStateFacts([this](TMainWindowState& s) { s.disableAll = s.disableAll || Deleting(); });
}

void TPageCommands::ShowMenu(QAbstractItemView* grid, const QPoint& pos) {
    // The Indexing and PageRank tabs have menus of their own, their states the control states'.
    if (const TPagesGridPopup popup = PagesGridPopup(w_.ResultTabs().ActiveTab());
        popup != TPagesGridPopup::Pages) {
        QMenu* menu = popup == TPagesGridPopup::Indexing ? w_.Parts().PopupIndexing : w_.Parts().PopUpPR;
        if (!menu) return;
        PlaceMenuKeys(menu);
        menu->exec(grid->viewport()->mapToGlobal(pos));
        return;
    }
    TPageMenuInput in;
    TProject* p = C().CurrentProject();
    in.hasProject = p != nullptr;
    in.projectPaused = p && p->IsPaused();
    in.status = Deleting() ? wsLoadingDB : C().WorkingStatus();
    if (C().Busy()) in.status = wsLoadingDB;
    if (grid->property("pagesMode").isValid())
        in.mode = static_cast<TPagesMode>(grid->property("pagesMode").toInt());
    if (auto* g = host_.PagesGrid()) in.mode = g->Model().PagesMode();
    ReadSelection(host_.CellSelection(), in);
    if (!host_.CellSelection() && grid->selectionModel()) {
        const int rows = static_cast<int>(grid->selectionModel()->selectedRows().size());
        in.selectionActive = rows > 1;
        in.rowsWithSelectedCells = rows;
    }
    in.rowFocused = grid->currentIndex().isValid();
    TURIItem* page = host_.FocusedPage();
    in.pageFocused = page != nullptr;
    if (page) {
        in.pageRobotsBlocked = (page->Options() & optRobotsBlocked) != 0;
        in.pageInternal = page->IsInternal();
        in.pageHTML = page->GetPageType() == ptHTML;
    }
    TPageMenuStates states = PagesPopupStates(in);
    // Rescans run over a regular site only.
    if (!RegularProject())
        for (const char* n : {"ActionPageRescan", "ActionRescanURL0"})
            states.items.controls[n].enabled = false;

    QMenu menu(grid);
    menu.setObjectName("PopupPages");
    auto item = [&](const char* name) {
        if (QAction* a = w_.Action(name)) menu.addAction(a);
    };
    for (const char* n : {"ActionOpenURLInBrowser", "ActionWebArchive", "ActionOpenRobots"}) item(n);
    menu.addSeparator();
    for (const char* n : {"ActionPageRescan", "ActionRescanURL0", "ActionPageDelete"}) item(n);
    menu.addSeparator();
    for (const char* n : {"ActionCheckUniq", "ActionGooglePageSpeed", "ActionGooglePageSpeedRescan"}) item(n);
    menu.addSeparator();
    QAction* copy = menu.addAction(LangText("Copy"), this, &TPageCommands::Copy);
    copy->setObjectName("miCopyURLToClipboard");
    copy->setShortcut(QKeySequence::Copy);
    QMenu* addURL = menu.addMenu(LangText("Add URLs to the project"));
    addURL->menuAction()->setObjectName("miPageAddURL");
    for (const char* n :
         {"ActionImportClipboardProject", "ActionImportFileProject", "ActionImportSiteMapProject"})
        if (QAction* a = w_.Action(n)) addURL->addAction(a);
    if (QMenu* m = w_.Menu("miPageDomainTools")) menu.addMenu(m);
    // The duplicate modes are the filter part's menu.
    if (QMenu* m = w_.Parts().miDuplicates) menu.addMenu(m);
    QMenu* exportMenu = menu.addMenu(LangText("Export"));
    exportMenu->menuAction()->setObjectName("miPageExport");
    for (const char* n : {"ActionExportToExcel", "ActionExportToCSV"})
        if (QAction* a = w_.Action(n)) exportMenu->addAction(a);
    exportMenu->menuAction()->setVisible(!exportMenu->isEmpty());

    if (QAction* a = w_.Action("ActionPageRescan")) a->setText(QString::fromStdString(states.rescanCaption));
    if (QAction* a = w_.Action("ActionPageDelete")) a->setText(QString::fromStdString(states.deleteCaption));
    if (QAction* a = w_.Action("ActionRescanURL0")) a->setText(LangText("nameRescan0"));
    // The page's keyword density is named as its window is, without the page's address.
    if (QAction* a = w_.Action("mmiPageKWDensity"))
        a->setText(ToQt(TrimText(FormatLangText(GetLangMsg("nameCheckKWDens"), {std::string()}))));
    // The states reach the submenus' items too (the page's domain tools).
    const std::function<void(QMenu*)> apply = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
            QString key = a->objectName();
            if (key.isEmpty() && a->menu()) key = a->menu()->objectName();
            const auto st = states.items.Of(key.toStdString());
            if (st.enabled) a->setEnabled(*st.enabled);
            if (a->menu() && a->menu() != m) apply(a->menu());
        }
    };
    apply(&menu);
    // The items are the main menu's actions under captions of this menu: their keys are placed here.
    PlaceMenuKeys(&menu);
    menu.exec(grid->viewport()->mapToGlobal(pos));
}

// ---- delete -------------------------------------------------------------------------------

void TPageCommands::Delete() {
    if (!Idle() || !C().CurrentProject()) return;
    std::vector<TURIItem*> pages = host_.SelectedRowPages();
    if (pages.empty()) pages = {host_.FocusedPage()};
    std::erase(pages, nullptr);
    if (pages.empty()) return;
    // Where the focus goes after: the row after the focused one (or the first removed), as shown now.
    focusAfter_.clear();
    if (TPagesGrid* g = host_.PagesGrid()) {
        std::unordered_set<std::int32_t> removed;
        for (const TURIItem* p : pages) removed.insert(p->ID);
        const QModelIndex at = g->currentIndex();
        const int row = at.isValid() ? at.row() : g->Model().RowOfPage(pages.front()->ID);
        focusColumn_ = at.isValid() ? at.column() : 0;
        focusAfter_ = FocusAfterRemoval(
            g->Model().rowCount(), row, [g](int r) { return g->Model().PageIDAt(r); }, removed);
    }
    if (!progress_) {
        progress_ = new TProgressBarForm(&w_.Window());
        progress_->setObjectName("ProgressBarForm");
        progress_->setWindowModality(Qt::WindowModal);
        // Cancel stops the deletion after the slice in hand; the pages removed stay removed.
        connect(progress_, &TProgressBarForm::cancelled, this, [this] {
            if (Deleting()) C().PageRemoval().Cancel();
        });
    }
    progress_->Clear();
    progress_->SetMax(std::max<int>(0, static_cast<int>(pages.size()) - 1));
    // The updating mode greys Cancel; a deletion can be cancelled.
    progress_->Show(pbUpdating);
    progress_->EnableCancel();
    QPointer<TProgressBarForm> progress = progress_;
    // The removal reports to this part only while it exists.
    QPointer<TPageCommands> self(this);
    const bool started = C().DeletePages(
        std::move(pages),
        [this, self, progress, stepped = 0](int done, int all) mutable {
            if (!self || !progress) return;
            for (; stepped < done; ++stepped) progress->StepIt();
            // No more pages go: the graph may be made again from the rest.
            if (done == all || progress->IsCancelled()) progress->RunInfinity(pbUpdating);
            // The grid holds the view's records: it takes the view again before it next paints.
            host_.ReloadGrid();
        },
        [this, self](const TPageRemovalJob::TResult&) {
            if (self) DeleteFinished();
        });
    if (!started) {
        progress_->hide();
        return;
    }
    w_.StateChanged();
}

void TPageCommands::DeleteFinished() {
    if (progress_) {
        progress_->StopInfinity();
        progress_->hide();
    }
    w_.ProjectsChanged();
    host_.RefilterPages();
    host_.ReloadGrid();
    // The grid's rows are the pages left: the focus goes on from where it was.
    if (TPagesGrid* g = host_.PagesGrid()) g->FocusFirstShown(std::exchange(focusAfter_, {}), focusColumn_);
    w_.StateChanged();
}

// ---- rescan, open, copy -------------------------------------------------------------------

void TPageCommands::Rescan(bool code0) {
    if (!Idle() || !RegularProject()) return;
    std::vector<TURIItem*> pages;
    if (code0) {
        pages = PickCode0Pages(host_.AllRowPages());
    } else {
        const auto selected = host_.SelectedRowPages();
        pages = selected.empty() ? PickRescanFocused(host_.FocusedPage()) : PickRescanFromSelection(selected);
    }
    if (pages.empty()) return;
    // The pages are removed (every holder told first) and crawled again.
    C().RescanPages(pages);
    host_.ReloadGrid();
}

void TPageCommands::OpenFocused(bool robots) {
    TURIItem* page = host_.FocusedPage();
    if (!page) return;
    const std::string url = robots ? RobotsAddressOf(page->GetURL()) : page->GetURL();
    if (!IsBrowserURL(url) || ShellOpenURL(url)) return;
    // No browser to start: the user gets the address to open elsewhere.
    MessageBoxes().Show(&w_.Window(), LangText(robots ? "Open robots.txt" : "Open in browser"),
                        LangText("nameNoBrowserOpened") + "\n" + ToQt(url), TMessageBoxes::Icon::Information);
}

// The focused page's snapshots in the web archive, in the desktop's browser.
void TPageCommands::OpenInArchive() {
    const TURIItem* page = host_.FocusedPage();
    if (!page || !IsBrowserURL(page->GetURL())) return;
    const std::string url = WebArchiveURL(page->GetURL());
    if (ShellOpenURL(url)) return;
    MessageBoxes().Show(&w_.Window(), LangText("nameOpenInWebArchive"),
                        LangText("nameNoBrowserOpened") + "\n" + ToQt(url), TMessageBoxes::Icon::Information);
}

void TPageCommands::Copy() {
    QAbstractItemView* grid = host_.Grid();
    if (!grid || !grid->model()) return;
    QAbstractItemModel* model = grid->model();
    std::string text;
    TPagesGrid* pages = host_.PagesGrid();
    const QModelIndex focused = grid->currentIndex();
    const TPagesMode mode = pages ? pages->Model().PagesMode() : pmDefault;
    if (TTreeSelection* s = host_.CellSelection(); pages && s && s->IsSelectionActive()) {
        // The grid reads the cells in the order its header shows them.
        text = pages->SelectionText().toStdString();
    } else if (focused.isValid() && mode == pmCanonicalChains) {
        // A chain row stands for its chain: the address it starts from, whatever the column.
        if (const TURIItem* head = pages->Model().PageAt(focused.row())) text = head->GetURL();
    } else if (focused.isValid()) {
        // The focused cell; a redirect hop's as the grid shows it.
        text = CellCopyText(*model, focused).toStdString();
        if (mode != pmRedirChain) text = NormalizeLineBreaks(text);
    }
    if (!text.empty()) PutOnClipboard(QString::fromStdString(text));
}

// ---- URL imports --------------------------------------------------------------------------

void TPageCommands::Start(const std::vector<std::string>& urls, bool toProject) {
    if (toProject)
        C().StartLinksAppendToProject(urls);
    else
        C().StartLinkSetProject(urls);
}

void TPageCommands::Accept(const QString& caption, std::vector<std::string> lines, bool toProject) {
    const TProject* p = C().CurrentProject();
    const std::string scheme(SchemeForAddedLines(p ? p->URL() : std::string(), !toProject || !p));
    ShowImportURLDialog(
        caption, &w_.Window(), std::move(lines), C().LogHandler(),
        [this, toProject](bool confirmed, std::vector<std::string> urls) {
            if (confirmed) Start(urls, toProject);
        },
        scheme);
}

void TPageCommands::ImportClipboard(bool toProject) {
    if (!Idle() || (toProject && !RegularProject())) return;
    const std::string text = QApplication::clipboard()->text().toStdString();
    QAction* a = w_.Action(toProject ? "ActionImportClipboardProject" : "ActionImportClipboard");
    Accept(WithoutDots(a ? a->text() : QString()), SplitLines(text), toProject);
}

bool TPageCommands::PickSitemapURLs(const QString& caption, const std::vector<std::string>& sitemaps,
                                    const QString& address, std::vector<std::string>& urls) {
    TuFormXMLImport dialog(&w_.Window());
    dialog.setObjectName("FormXMLImport");
    dialog.setWindowTitle(caption);
    if (!sitemaps.empty()) {
        dialog.SetMode(smmSiteMap);
        dialog.SetSiteMaps(sitemaps);
        dialog.CheckCodes = true;
    }
    if (!address.isEmpty()) dialog.SetURLText(address);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (auto log = C().LogHandler())
        for (const std::string& line : dialog.Skipped()) log(Lvl_Warning, "", line);
    urls = dialog.URLS();
    return !urls.empty();
}

void TPageCommands::ImportFile(bool toProject) {
    if (!Idle() || (toProject && !RegularProject())) return;
    const QString file = OpenTextFileDialog(&w_.Window());
    if (file.isEmpty()) return;
    QAction* a = w_.Action(toProject ? "ActionImportFileProject" : "ActionImportFile");
    const QString caption = WithoutDots(a ? a->text() : QString());
    TURLFile list = ReadURLListFile(file.toStdString());
    switch (list.Kind) {
        case TURLFileKind::Text:
        case TURLFileKind::Sitemap:
            Accept(caption, std::move(list.Lines), toProject);
            break;
        case TURLFileKind::SitemapIndex: {
            std::vector<std::string> urls;
            if (PickSitemapURLs(caption, list.Lines, file, urls)) Start(urls, toProject);
            break;
        }
        case TURLFileKind::None: {
            const QString ext = QFileInfo(file).suffix().toUpper();
            // Other file types are ignored; a list that cannot be read is told.
            if (ext == "TXT" || ext == "XML")
                w_.ShowMessage(
                    GetLangMsg("Error"),
                    GetLangMsg("The file holds no URL list or sitemap:") + " " + file.toStdString(), true);
            break;
        }
    }
}

void TPageCommands::ImportSiteMap(bool toProject) {
    if (!Idle() || (toProject && !RegularProject())) return;
    QAction* a = w_.Action(toProject ? "ActionImportSiteMapProject" : "ActionImportSiteMap");
    std::vector<std::string> urls;
    if (PickSitemapURLs(WithoutDots(a ? a->text() : QString()), {}, {}, urls)) Start(urls, toProject);
}

// Puts the page menu and Ctrl+C on the pages grid.
void InstallPagesMenu(TPageCommands* commands, QAbstractItemView* grid) {
    if (!grid) return;
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, commands,
                     [commands, grid](const QPoint& pos) { commands->ShowMenu(grid, pos); });
    auto* copy = new QAction(grid);
    copy->setObjectName("PagesGridCopy");
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    grid->addAction(copy);
    QObject::connect(copy, &QAction::triggered, commands, [commands] { commands->Copy(); });
}

}  // namespace

void InstallPageCommands(IWindowHost& w) {
    auto* commands = new TPageCommands(w);
    commands->Build();
    InstallPagesMenu(commands, w.Widgets().lsPages);
    // The pointer over the grid follows the column under it only while nothing runs.
    if (TPagesGrid* grid = w.Widgets().lsPages) {
        auto follow = [&w, grid] { grid->SetIdle(w.Controller().PagesSettled()); };
        w.AddStatesHook(follow);
        w.AddIdleHook(follow);
    }
}

}  // namespace kes
