/*
 * Carries out the main window's export commands: project workbooks, CSV files of the current view,
 * custom reports, cookies, sitemaps and mind maps. A handler on the UI thread makes its checks,
 * gets a file name and gathers names, options and the credit text; Run then does the writing on
 * the worker, and its callback reports the outcome back on the UI thread. RunWithProgress puts a
 * modal progress window around Run, and step_ lets one export run at a time. A batch is a loop
 * through callbacks: NextBatchProject switches project, a timer waits for its pages,
 * BatchProjectReady writes the workbook and its callback asks for the next project.
 */
#include "ui/main/export_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QLocale>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <memory>

#include "crawler/chains.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/projects_table.h"
#include "model/page_store.h"
#include "platform/main_loop.h"
#include "reports/custom_report.h"
#include "reports/custom_report_csv.h"
#include "reports/export_error.h"
#include "reports/export_names.h"
#include "reports/export_progress.h"
#include "reports/mind_map.h"
#include "reports/sitemap_generator.h"
#include "reports/xlsx_export.h"
#include "ui/control/analytics_sheet.h"
#include "ui/control/background_step.h"
#include "ui/control/custom_report_tree.h"
#include "ui/control/export_jobs.h"
#include "ui/control/export_tab_rows.h"
#include "ui/control/site_structure.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/export_form.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/progress_windows.h"
#include "ui/dialogs/qma_frame.h"
#include "ui/main/analytics_tab.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// Translates key and puts arg into its one placeholder. The lookup happens at the call, so the
// text is in the language in force at that moment.
std::string Fmt(const char* key, const std::string& arg) {
    return FormatLangText(GetLangMsg(key), {arg});
}

// What one export did: set on the worker, read on the UI thread after the finished call.
struct TOutcome {
    // Both members at their defaults mean success. When both could apply, LogOutcome looks at
    // Cancelled first and then ignores Error.
    bool Cancelled = false;
    std::string Error;
};

// The "Export" menu: nothing without an open database or a current project; otherwise the
// workbook and CSV exports, one item per custom report (a separator before each group and
// before the top external domains report), and the cookie export.
void BuildExportMenu(IWindowHost& w) {
    // The menu is rebuilt from nothing on each call. Clearing deletes the report items added
    // below, since the menu owns them, while actions owned elsewhere are merely taken out and can
    // be added again.
    QMenu* group = w.Menu("miExportGroup");
    if (!group) return;
    group->clear();
    // The title stays as the translation and the access keys made it.
    if (!w.Controller().DatabaseOpen() || !w.Controller().CurrentProject()) return;
    for (const char* n : {"ActionExportToExcel", "ActionExportToCSV"})
        if (QAction* a = w.Action(n)) group->addAction(a);
    // One item per custom report, by the reports tree's groups.
    QAction* exportReport = w.Action("ActionExportCustomReport");
    // A new tree per rebuild gives captions in the current language, which is what makes the
    // rebuild on a language change work.
    const TCustomReportTree reports([](const std::string& key) { return GetLangMsg(key); });
    // True while the next report added has to be preceded by a separator. A row without an export
    // action returns before touching it, so the separator waits for the first report that really
    // gets an item and no group of unexportable rows leaves a stray line.
    bool groupStart = true;
    auto addReport = [&](int row) {
        if (CustomReportAction(reports.ModeOf(row)) == TCustomReportAction::None) return;
        const int mode = static_cast<int>(reports.ModeOf(row));
        // Mode 5 gets its own separator even in the middle of a group; the others get one just at
        // the start of a group.
        if (groupStart || mode == 5) group->addSeparator();
        groupStart = false;
        QAction* a = group->addAction(ToQt(reports.Caption(row)));
        a->setObjectName(QStringLiteral("miExportReport%1").arg(mode));
        a->setData(mode);
        a->setEnabled(exportReport != nullptr);
        // The item hands its mode over through the shared action's data and then triggers that
        // action, so the data must be set first. With exportReport as the context object, Qt drops
        // the connection if that action is destroyed.
        if (exportReport)
            QObject::connect(a, &QAction::triggered, exportReport, [exportReport, mode] {
                exportReport->setData(mode);
                exportReport->trigger();
            });
    };
    // Row -1 stands for the root. Take top rows A with children a1 and a2, then B and C without
    // children: the result is separator, a1, a2, separator, B, C. The flag is set again after A's
    // children so that B does not look like part of A's group, and C follows B without a line.
    for (int row : reports.ChildrenOf(-1)) {
        const auto& children = reports.ChildrenOf(row);
        if (children.empty()) {
            addReport(row);
            continue;
        }
        groupStart = true;
        for (int child : children) addReport(child);
        groupStart = true;
    }
    if (QAction* cookies = w.Action("ActionExportCookies")) {
        group->addSeparator();
        group->addAction(cookies);
    }
}

// Owned by the main window through the QObject parent, so no one else deletes it. The batch fields
// and closePending_ belong to the UI thread; stop_ is the member that the worker's progress
// callback also reads, which is why it is atomic.
class TExportCommands : public QObject {
public:
    explicit TExportCommands(IWindowHost& w) : QObject(&w.Window()), w_(w) {}

    void Install();

protected:
    // A close while an export runs asks it to stop and waits for its end (the pages it
    // reads must outlive it); the window then closes.
    bool eventFilter(QObject* o, QEvent* e) override {
        // The report items hold translated captions as plain text, so they have to be made again
        // when the language changes.
        if (o == &w_.Window() && e->type() == QEvent::LanguageChange) BuildExportMenu(w_);
        if (o == &w_.Window() && e->type() == QEvent::Close && step_.Busy()) {
            // Two flags are set because exports listen to different ones: the project workbooks
            // are given ExportProgress(), while those started by RunWithProgress see stop_ through
            // their progress callback. An export that looks at neither, such as the cookies,
            // simply runs to its end before the window closes.
            ExportProgress().Cancelled = true;
            stop_ = true;
            closePending_ = true;
            // Ignoring the event and returning true keeps the window open for now. The completion
            // callback in Run sees closePending_ and closes it again, by which time step_ is
            // expected to be free and this branch is not taken.
            e->ignore();
            return true;
        }
        return QObject::eventFilter(o, e);
    }

private:
    TMainController& C() { return w_.Controller(); }
    // Pages must be settled because the exports read the loaded project's pages, and step_ must be
    // free because Run refuses a second job. Checking before a file dialog opens spares the user
    // choosing a name for an export that cannot start.
    bool CanStart() { return C().PagesSettled() && !step_.Busy() && C().DatabaseOpen(); }
    int CurrentTab() const;
    TPagesMode PagesMode() const;
    std::vector<std::int64_t> SelectedProjectIDs() const;
    void NothingToExport(const char* caption) {
        w_.ShowMessage(GetLangMsg(caption), GetLangMsg("Nothing to export"), false);
    }

    // Runs work on the worker with status wsExporting; done runs on the UI thread.
    bool Run(std::function<void(TOutcome&)> work, std::function<void(const TOutcome&)> done);
    // The end of an export in the log: its error, or that the project's data was exported.
    std::function<void(const TOutcome&)> LogOutcome(const char* title, std::string name);
    // Run with the two-bar progress window; progress gets (done, total) and answers false to stop.
    // The window is modal, so nothing in the main window (a sort of the grid, say) waits on the
    // store's lock the export holds.
    bool RunWithProgress(std::function<void(TOutcome&, const TExportProgress&)> work,
                         std::function<void(const TOutcome&)> done, bool cancellable = true);

    void ExportToExcel();
    void ExportProject(TExportForm& form);
    void StartBatch(TExportForm& form);
    void NextBatchProject();
    void BatchProjectReady(TProject* p);
    void FinishBatch(const std::string& error);
    void ExportToCSV();
    void ExportCurrentView();
    std::int64_t ShownGridRows() const;
    void ExportTabToCSV(const QString& file, const std::string& caption, TPagesMode mode, int tab);
    void ExportTabToXLSX(int tab);
    void ExportAnalytics();
    void ExportCustomReport(TCustomReportMode mode);
    void ExportPageReport(const std::filesystem::path& path, TCustomReportMode mode);
    void ExportCookies();
    void GenerateSitemap(TSitemapMode mode);
    void ExportMindMapText(bool markdown, const char* suffix);
    void ExportMindManager();

    IWindowHost& w_;
    TBackgroundStep step_;
    // Made at the first RunWithProgress call and reused afterwards; the main window owns it.
    TProgressBar2* progress_ = nullptr;
    // The batch export: the projects still to write, the dialog, the folder and the tabs.
    std::vector<std::int64_t> batch_;
    // Not null from StartBatch until FinishBatch. It points to a form that is a local variable in
    // ExportToExcel, so it must not be used after Completed has been called.
    TExportForm* batchForm_ = nullptr;
    std::filesystem::path batchFolder_;
    std::vector<int> batchTabs_;
    std::string batchLastName_;
    QTimer* batchWait_ = nullptr;
    // The ID, not a pointer, of the project the timer is waiting for, because the project can be
    // deleted during the wait.
    std::int64_t batchWaitingFor_ = -1;
    // Set by the UI thread on a window close and read on the worker; Run clears it before each
    // job.
    std::atomic<bool> stop_{false};
    // A close was held back during an export and has to be repeated when the export ends.
    bool closePending_ = false;
};

// Rows of the grid the user sees: the custom report's own table on its tab, else the pages grid.
std::int64_t TExportCommands::ShownGridRows() const {
    // The report grid is the custom reports part's own.
    for (QAbstractItemView* view :
         {w_.Parts().lsCustomReport, static_cast<QAbstractItemView*>(w_.Widgets().lsPages)}) {
        // The first view that has a model and is visible wins, so the order of the list matters.
        // isVisibleTo asks whether the view would show if the window did, so the count stays right
        // while the window itself is hidden. With neither view on show the result is 0.
        if (view && view->model() && view->isVisibleTo(&w_.Window())) return view->model()->rowCount();
    }
    return 0;
}

int TExportCommands::CurrentTab() const {
    return w_.ResultTabs().ActiveTab();
}

TPagesMode TExportCommands::PagesMode() const {
    return w_.ResultTabs().StateFacts().pagesMode;
}

// Hands out IDs so that the caller looks each project up again and passes over one that is no
// longer there.
std::vector<std::int64_t> TExportCommands::SelectedProjectIDs() const {
    std::vector<std::int64_t> ids;
    for (const TProject* p : w_.SelectedProjects()) ids.push_back(p->ID);
    return ids;
}

// The returned function keeps title as a bare pointer and translates it when the export ends, so
// callers must pass a string literal or something that lives as long. The name is copied, which
// keeps the message right even if the project is renamed or removed meanwhile. A cancelled export
// logs nothing.
std::function<void(const TOutcome&)> TExportCommands::LogOutcome(const char* title, std::string name) {
    return [this, title, name = std::move(name)](const TOutcome& o) {
        if (o.Cancelled) return;
        if (!o.Error.empty())
            C().LogMessage(Lvl_Error, GetLangMsg(title), Fmt("Exporting failed %s", o.Error));
        else
            C().LogMessage(Lvl_Info, GetLangMsg(title),
                           Fmt("The \"%s\" project data has been successfully exported", name));
    };
}

// Returns false if the job was not started, and then done is never called: a caller that has to
// release something, such as a waiting form, must do it on false. Otherwise done runs once the
// worker has finished. The work must not touch widgets, and whatever it captures has to stay valid
// until then.
bool TExportCommands::Run(std::function<void(TOutcome&)> work, std::function<void(const TOutcome&)> done) {
    if (step_.Busy()) return false;
    // Shared by the two lambdas: the worker writes it and the finishing callback reads it
    // afterwards, so the two never use it at the same time and it needs no lock.
    auto outcome = std::make_shared<TOutcome>();
    // Cleared after the Busy check on purpose. Clearing it earlier would let a refused call wipe
    // out the stop request meant for the export already running.
    stop_ = false;
    // The status puts the busy pointer on the screen, and idle takes it back.
    C().SetWorkingStatus(wsExporting);
    w_.StateChanged();
    const bool started = step_.Run(
        [work = std::move(work), outcome] {
            try {
                // A stop travels as an exception out of the writing code. It has a handler of its
                // own ahead of the general one, so it becomes Cancelled and is not reported as a
                // failure with an error text.
                work(*outcome);
            } catch (const EExportCancelled&) {
                outcome->Cancelled = true;
            } catch (const std::exception& e) {
                outcome->Error = e.what();
            }
        },
        [this, outcome, done = std::move(done)](const std::string& error) {
            // The step's own error is taken just when the work recorded none, so the more exact
            // message from the exception is kept.
            if (outcome->Error.empty()) outcome->Error = error;
            // Idle is set before done runs. If done led to another export, setting idle afterwards
            // would overwrite that export's wsExporting status.
            C().SetWorkingStatus(wsIdle);
            w_.StateChanged();
            done(*outcome);
            // Handled after done, so the export's own ending, such as releasing the form, has
            // taken place before the window goes. Dropping the remaining batch keeps further
            // projects from being started.
            if (closePending_) {
                closePending_ = false;
                batch_.clear();
                // The close is posted to the event loop instead of called here, so this callback
                // and step_ have returned before the window, which owns this object, begins to
                // close.
                QTimer::singleShot(0, &w_.Window(), &QWidget::close);
            }
        });
    if (!started) C().SetWorkingStatus(wsIdle);
    return started;
}

// Adds the window's showing and hiding to Run and gives the work a progress callback. The callback
// answers false once the user cancels or the main window is being closed, and it is up to the work
// to act on that. Pass false for cancellable when the work ignores the callback, as the sitemap
// and mind map exports do, so no cancel is offered that would have no effect.
bool TExportCommands::RunWithProgress(std::function<void(TOutcome&, const TExportProgress&)> work,
                                      std::function<void(const TOutcome&)> done, bool cancellable) {
    if (!progress_) {
        progress_ = new TProgressBar2(&w_.Window());
        progress_->setObjectName("ExportProgress");
        progress_->setWindowTitle(LangText("Exporting..."));
        progress_->setWindowModality(Qt::ApplicationModal);
    }
    // The window is reused, so the counts left by the previous export have to go before it is
    // shown again. The first bar gets a single step, and the callback below moves just the second.
    progress_->Clear();
    progress_->SetMax1(1);
    if (cancellable)
        progress_->EnableCancel();
    else
        progress_->DisableCancel();
    progress_->Show();
    TProgressBar2* bar = progress_;
    TExportProgress report = [bar, this](std::int64_t doneRows, std::int64_t total) {
        // The maximum is kept at 1 or more, so a total of 0 gives the range 0 to 1 and not an
        // empty one. For 50 rows done of 200 the bar gets maximum 200 and position 50.
        bar->SetMax2(static_cast<std::int32_t>(std::max<std::int64_t>(total, 1)));
        bar->SetProgress2(static_cast<std::int32_t>(doneRows));
        return !bar->IsCancelled() && !stop_;
    };
    return Run([work = std::move(work), report](TOutcome& o) { work(o, report); },
               [this, done = std::move(done)](const TOutcome& o) {
                   // Hidden before done, because done may open a message box or a question, and
                   // this window is application modal.
                   progress_->hide();
                   done(o);
               });
}

// ---- the project workbook ---------------------------------------------------------------------

void TExportCommands::ExportToExcel() {
    // Opens the export form for one project or for a batch. While another export runs the command
    // does nothing, since a message that there is nothing to export would be false; the other
    // refusals show that message.
    TProject* p = C().CurrentProject();
    if (!p || !C().Exports().LoadedProjectHasPages() || !CanStart()) {
        if (!step_.Busy()) NothingToExport("XLS Export");
        return;
    }
    const auto selected = SelectedProjectIDs();
    // A batch needs at least two selected projects and a current project that is not a links set.
    // With one selected project, it is the current project that is exported, whichever one is
    // selected.
    const bool multi = selected.size() >= 2 && p->Mode() != pmLinksSet;
    if (multi) {
        // Marks from an earlier selection are removed first, because StartBatch takes each marked
        // project. With 4 and 9 marked from before and 2 and 9 selected now, the marks end up on 2
        // and 9.
        for (const auto& q : C().Projects().Items()) q->BatchExportMark = false;
        for (std::int64_t id : selected)
            if (TProject* q = C().Projects().ProjectByID(id)) q->BatchExportMark = true;
    }
    TExportForm form(&w_.Window());
    form.MultiMode = multi;
    form.SetFileName(QString::fromStdString(SafeFileNamePart(p->ExportName())));
    for (int id : ResultTabOrder())
        if (id != tabAnalytics) form.AddTab(QString::fromStdString(ResultTabName(id)), id);
    // The form is a local here, and both ways keep its address until they call Completed. So exec
    // must not return before that, or the callbacks would use a form that no longer exists.
    form.OnExportCallBack = [this, multi](TExportForm& f) {
        if (multi)
            StartBatch(f);
        else
            ExportProject(f);
    };
    form.exec();
}

// Collects what the worker needs while still on the UI thread: path, tabs, statistics, date and
// credit are copied or shared, so the worker reads neither the form nor the project object. The
// form is told Completed on each way out, whether the export succeeds, fails, is cancelled or
// never starts.
void TExportCommands::ExportProject(TExportForm& form) {
    TProject* p = C().CurrentProject();
    const std::string name = p ? p->DisplayName() : std::string();
    const std::filesystem::path file = form.Path.toStdString();
    const std::vector<int> tabs = form.TabIDs();
    const bool linksSet = p && p->Mode() == pmLinksSet;
    auto meter = std::make_shared<TReportMeterData>();
    if (p)
        *meter = CollectReportMeterData(
            *p, C().Exports().ShownSEOStats(),
            QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString());
    const std::string credit = GeneratedWith(AppConfig());
    C().LogMessage(Lvl_Info, GetLangMsg("XLS Export"), Fmt("Exporting of the project \"%s\" started", name));
    TExportForm* f = &form;
    const bool ok = Run(
        [exports = C().Exports(), file, tabs, linksSet, meter, credit](TOutcome&) {
            exports.ExportLoadedProjectWorkbook(file, tabs, linksSet, *meter, credit, ExportProgress());
        },
        [this, f, name](const TOutcome& o) {
            if (o.Cancelled)
                C().LogMessage(Lvl_Info, GetLangMsg("XLS Export"),
                               Fmt("Exporting failed %s", GetLangMsg("Cancelled")));
            else if (!o.Error.empty())
                C().LogMessage(Lvl_Error, GetLangMsg("XLS Export"), Fmt("Exporting failed %s", o.Error));
            else
                C().LogMessage(Lvl_Info, GetLangMsg("XLS Export"),
                               Fmt("Exporting of the project \"%s\" completed", name));
            f->Completed();
        });
    // Run calls its callback just for a job that started, so a refused one has to release the form
    // here.
    if (!ok) form.Completed();
}

// Records the form's choices in members, since the batch goes on through timer ticks and callbacks
// long after this method has returned. The projects are queued by ID, so one deleted before its
// turn is merely skipped.
void TExportCommands::StartBatch(TExportForm& form) {
    batchForm_ = &form;
    batchFolder_ = form.Path.toStdString();
    batchTabs_ = form.TabIDs();
    batchLastName_.clear();
    batch_.clear();
    // Top to bottom as the projects list shows them.
    for (const TProject* q : C().ProjectControl().InShownOrder())
        if (q->BatchExportMark) batch_.push_back(q->ID);
    // One timer is made at the first batch and reused. Every 100 ms it checks whether the switch
    // to the wanted project has settled; until then it keeps ticking and the UI stays responsive.
    if (!batchWait_) {
        batchWait_ = new QTimer(this);
        batchWait_->setInterval(100);
        connect(batchWait_, &QTimer::timeout, this, [this] {
            // Looked up afresh at each tick, as the project may have gone since the wait began. A
            // null result leads to the next project once the pages are settled.
            TProject* want = C().Projects().ProjectByID(batchWaitingFor_);
            if (!C().PagesSettled()) return;
            batchWait_->stop();
            if (want && C().CurrentProject() == want)
                BatchProjectReady(want);
            else
                NextBatchProject();  // the switch was refused or the project is gone: skip it
        });
    }
    C().LogMessage(Lvl_Info, GetLangMsg("XLS Export"),
                   Fmt("Exporting of the project \"%s\" started", std::to_string(batch_.size())));
    NextBatchProject();
}

// Takes one project off the queue and starts the wait for it. Take the queue 7, 3, 9 with 3
// deleted: 7 is taken and exported, the next call takes 3, finds no project and calls itself, and
// that call takes 9. The call after that finds the queue empty and finishes. Removing the ID
// before the lookup is what makes the recursion end.
void TExportCommands::NextBatchProject() {
    if (ExportProgress().Cancelled) return FinishBatch(GetLangMsg("Cancelled"));
    if (batch_.empty()) return FinishBatch({});
    const std::int64_t id = batch_.front();
    batch_.erase(batch_.begin());
    TProject* p = C().Projects().ProjectByID(id);
    if (!p) return NextBatchProject();
    p->BatchExportMark = false;
    batchWaitingFor_ = id;
    // Switching is needed because the workbook is written from the loaded project. If the project
    // is already current there is no switch, but the timer still starts, so both cases go through
    // the same check that the pages are settled.
    if (C().CurrentProject() != p) C().SetCurrentProject(p);
    batchWait_->start();
}

// To be called just when p is current and its pages are settled, as the timer checks, because the
// statistics and the workbook both come from the loaded project and not from p itself. All
// projects are passed along for forming the file name inside the chosen folder.
void TExportCommands::BatchProjectReady(TProject* p) {
    std::vector<const TProject*> all;
    for (const auto& q : C().Projects().Items()) all.push_back(q.get());
    const std::filesystem::path file = BatchExportFileName(batchFolder_, *p, all);
    batchLastName_ = p->DisplayName();
    const bool linksSet = p->Mode() == pmLinksSet;
    auto meter = std::make_shared<TReportMeterData>(
        CollectReportMeterData(*p, C().Exports().ShownSEOStats(),
                               QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString()));
    const std::string credit = GeneratedWith(AppConfig());
    const std::vector<int> tabs = batchTabs_;
    const bool ok = Run(
        [exports = C().Exports(), file, tabs, linksSet, meter, credit](TOutcome&) {
            exports.ExportLoadedProjectWorkbook(file, tabs, linksSet, *meter, credit, ExportProgress());
        },
        [this, name = batchLastName_](const TOutcome& o) {
            // One project's failure skips it; the batch goes on.
            if (!o.Error.empty() && !o.Cancelled)
                C().LogMessage(Lvl_Error, GetLangMsg("XLS Export"),
                               name + ": " + Fmt("Exporting failed %s", o.Error));
            // Called after success, failure and cancellation alike. A cancelled export is not
            // logged here: NextBatchProject sees the shared Cancelled flag and ends the batch with
            // that message.
            NextBatchProject();
        });
    // A job that was refused has no callback to carry the batch on, so this project is passed over
    // here and the form is not left waiting.
    if (!ok) NextBatchProject();
}

// The single end of a batch, with an empty error for a normal finish. It removes the marks of
// projects that were never reached, for instance after a cancellation. On a normal finish the
// message names the last project whose export was begun.
void TExportCommands::FinishBatch(const std::string& error) {
    for (const auto& q : C().Projects().Items()) q->BatchExportMark = false;
    if (!error.empty())
        C().LogMessage(Lvl_Info, GetLangMsg("XLS Export"), Fmt("Exporting failed %s", error));
    else
        C().LogMessage(Lvl_Info, GetLangMsg("XLS Export"),
                       Fmt("Exporting of the project \"%s\" completed", batchLastName_));
    batch_.clear();
    if (TExportForm* f = batchForm_) {
        // Cleared before Completed is called, so that anything Completed sets off no longer finds
        // the form here, and a second FinishBatch does not signal it twice.
        batchForm_ = nullptr;
        f->Completed();
    }
}

// ---- CSV and the current tab -----------------------------------------------------------------

void TExportCommands::ExportToCSV() {
    TProject* p = C().CurrentProject();
    const int tab = CurrentTab();
    const TPagesMode mode = PagesMode();
    // Lots of out links and lack of in links are lists of pages, not reports with rows of their
    // own, so they count as ordinary page views here.
    const bool custom = mode == pmCustomReport && C().CustomReport().Mode != cstLotsOfOutLinks &&
                        C().CustomReport().Mode != cstLackOfInLinks;
    const int rows = C().Exports().ExportableRowCount(mode, custom);
    // The dashboard and analytics tabs have no page rows to write as CSV, so they are refused
    // together with an empty view.
    if (!p || !CanStart() || tab == tabDashboard || tab == tabAnalytics || rows == 0)
        return NothingToExport("CSV Export");
    const QString file =
        SaveCSVFileDialog(QString::fromStdString(TabExportFileName(*p, ResultTabName(tab))), &w_.Window());
    if (file.isEmpty()) return;
    const bool chains = mode == pmRedirChain || mode == pmCanonicalChains;
    // Reduces the view to the modes that have a CSV layout of their own. A redirect chains view
    // stays pmRedirChain, a links report becomes pmCustomReport, and pmCustomReport with lack of
    // in links becomes pmDefault, as does any other page view.
    ExportTabToCSV(file, ResultTabName(tab), custom ? pmCustomReport : (chains ? mode : pmDefault), tab);
}

// Expects the caller to have checked that there are rows and that an export may start. The
// caption, mode and tab are passed as values, so the worker does not ask the window which tab is
// on show.
void TExportCommands::ExportTabToCSV(const QString& file, const std::string& caption, TPagesMode mode,
                                     int tab) {
    TProject* p = C().CurrentProject();
    const std::string name = p ? p->DisplayName() : std::string();
    const std::filesystem::path path = file.toStdString();
    const std::string credit = GeneratedWith(AppConfig());
    RunWithProgress(
        [exports = C().Exports(), path, caption, mode, tab, credit](TOutcome&,
                                                                    const TExportProgress& progress) {
            exports.WriteViewTabCSV(path, caption, mode, tab, credit, progress);
        },
        [this, name](const TOutcome& o) {
            if (o.Cancelled) return;  // the unfinished file was never given its name
            if (!o.Error.empty())
                C().LogMessage(Lvl_Error, GetLangMsg("CSV Export"), Fmt("Exporting failed %s", o.Error));
            else
                C().LogMessage(Lvl_Info, GetLangMsg("CSV Export"),
                               Fmt("The \"%s\" project data has been successfully exported", name));
        });
}

// The button's export picks the format from what is on show: chains and custom reports go to CSV,
// the rest to a workbook. The order of the tests matters, since the chain views are told apart by
// mode and must be dealt with before the general rule by tab. Each branch checks its own row count
// before asking for a name.
void TExportCommands::ExportCurrentView() {
    TProject* p = C().CurrentProject();
    if (!p || !CanStart()) return;
    const int tab = CurrentTab();
    const TPagesMode mode = PagesMode();
    // Redirect chains need both the tab and the mode, while canonical chains below are recognised
    // by the mode alone.
    if (tab == tabAllLinks && mode == pmRedirChain) {
        if (C().Exports().ExportableRowCount(pmRedirChain, false) == 0) return NothingToExport("CSV Export");
        const QString file = SaveCSVFileDialog(
            QString::fromStdString(TabExportFileName(*p, GetLangMsg("Redirect Chains"))), &w_.Window());
        if (!file.isEmpty()) ExportTabToCSV(file, GetLangMsg("Redirect Chains"), pmRedirChain, tab);
        return;
    }
    if (mode == pmCanonicalChains) {
        if (C().Exports().ExportableRowCount(pmCanonicalChains, false) == 0)
            return NothingToExport("CSV Export");
        const QString file = SaveCSVFileDialog(
            QString::fromStdString(TabExportFileName(*p, GetLangMsg("Canonical Chains"))), &w_.Window());
        if (!file.isEmpty()) ExportTabToCSV(file, GetLangMsg("Canonical Chains"), pmCanonicalChains, tab);
        return;
    }
    if (tab == tabCustomFilters) {
        const TCustomReport& r = C().CustomReport();
        if (r.Mode == cstNone) return NothingToExport("CSV Export");
        // These two show pages, so the rows to count are those of the pages view, and the file is
        // written with pmDefault. The other reports keep their own rows, counted by r.Count()
        // below.
        if (r.Mode == cstLotsOfOutLinks || r.Mode == cstLackOfInLinks) {
            if (C().Exports().ExportableRowCount(pmDefault, false) == 0) return NothingToExport("CSV Export");
            const QString file = SaveCSVFileDialog(
                QString::fromStdString(TabExportFileName(*p, CustomReportExportName(r.Mode))), &w_.Window());
            if (!file.isEmpty()) ExportTabToCSV(file, ResultTabName(tab), pmDefault, tab);
            return;
        }
        if (r.Count() == 0) return NothingToExport("CSV Export");
        const QString file =
            SaveCSVFileDialog(QString::fromStdString(CustomReportExportName(r.Mode)), &w_.Window());
        if (!file.isEmpty()) ExportTabToCSV(file, ResultTabName(tab), pmCustomReport, tab);
        return;
    }
    // The dashboard and analytics tabs are let through even with no page rows, because their
    // content is not the pages list. ExportAnalytics makes its own check for rows.
    if (tab != tabDashboard && tab != tabAnalytics && C().Exports().ExportableRowCount(pmDefault, false) == 0)
        return NothingToExport("CSV Export");
    ExportTabToXLSX(tab);
}

void TExportCommands::ExportTabToXLSX(int tab) {
    TProject* p = C().CurrentProject();
    if (!p) return;
    if (tab == tabAnalytics) return ExportAnalytics();
    const std::string tabName = ResultTabName(tab);
    const QString file = SaveExcelFileDialog(
        QString::fromStdString(TabExportFileName(*p, ResultTabFileName(tab))), &w_.Window());
    if (file.isEmpty()) return;
    const std::filesystem::path path = file.toStdString();
    const std::string credit = GeneratedWith(AppConfig());
    // The object is made for each tab, though filled for the dashboard alone, so the worker can
    // dereference it without a test.
    auto meter = std::make_shared<TReportMeterData>();
    if (tab == tabDashboard)
        *meter = CollectReportMeterData(
            *p, C().Exports().ShownSEOStats(),
            QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString());
    const std::string name = p->DisplayName();
    RunWithProgress(
        [exports = C().Exports(), path, tab, tabName, credit, meter](TOutcome&,
                                                                     const TExportProgress& progress) {
            exports.WriteViewTabWorkbook(path, tab, tabName, credit, *meter, progress);
        },
        LogOutcome("XLS Export", name));
}

// Refused while the frame is still running or has no items, so a half-filled table is not
// exported. The active inner tab's name goes into both the file name and the sheet, which keeps
// exports of different inner tabs apart.
void TExportCommands::ExportAnalytics() {
    TProject* p = C().CurrentProject();
    TfrmQma* frame = AnalyticsFrameOf(w_);
    if (!p || !frame || frame->Running() || frame->ItemsCount() == 0) return NothingToExport("XLS Export");
    const std::string sub = frame->ActiveTabName();
    const QString file = SaveExcelFileDialog(
        QString::fromStdString(TabExportFileName(*p, ResultTabFileName(tabAnalytics) + "_" + sub)),
        &w_.Window());
    if (file.isEmpty()) return;
    // The rows as the filtered view shows them.
    std::vector<const TQmaItem*> items = frame->ShownItems();
    // Items are handed over as pointers and not as copies, so the frame's items should not be
    // replaced while the worker writes. The translated yes and no are fetched here, on the UI
    // thread.
    auto rows = std::make_shared<TQmaSheetRows>(std::move(items), frame->ActiveTab(), GetLangMsg("nameYes"),
                                                GetLangMsg("nameNo"));
    const std::filesystem::path path = file.toStdString();
    const std::string credit = GeneratedWith(AppConfig());
    const std::string name = p->DisplayName();
    RunWithProgress(
        [exports = C().Exports(), path, sub, rows, credit](TOutcome&, const TExportProgress& progress) {
            exports.WriteLoadedRowsWorkbook(path, sub, *rows, credit, progress);
        },
        LogOutcome("XLS Export", name));
}

// Writes a report chosen in the menu, which need not be the one on show. It is built into a fresh
// TCustomReport, so the window's own report is left as it is. The project pointer goes to the
// worker and has to stay valid until the export ends.
void TExportCommands::ExportCustomReport(TCustomReportMode mode) {
    TProject* p = C().CurrentProject();
    if (!p || !CanStart()) return;
    const QString file =
        SaveCSVFileDialog(QString::fromStdString(CustomReportExportName(mode)), &w_.Window());
    if (file.isEmpty()) return;
    const std::filesystem::path path = file.toStdString();
    const std::string credit = GeneratedWith(AppConfig());
    if (mode == cstLotsOfOutLinks || mode == cstLackOfInLinks) return ExportPageReport(path, mode);
    auto report = std::make_shared<TCustomReport>();
    // The text for links without an anchor is set before the build and translated here, so the
    // worker does not need the language table for it.
    report->NoAnchorText = GetLangMsg("fltEmpty");
    const std::string name = p->DisplayName();
    RunWithProgress(
        [exports = C().Exports(), path, credit, report, mode, p](TOutcome& o,
                                                                 const TExportProgress& progress) {
            // The build takes the database and store locks itself, in that order.
            if (!exports.BuildCustomReport(*report, p, mode)) {
                // A build that returns false is treated as a cancellation: no CSV is written, and
                // LogOutcome stays silent.
                o.Cancelled = true;
                return;
            }
            exports.WriteLoadedCustomReportCSV(path, *report, credit, progress);
        },
        LogOutcome("CSV Export", name));
}

// The two page reports as the report tab shows them, written from the pages without changing
// what the window shows.
void TExportCommands::ExportPageReport(const std::filesystem::path& path, TCustomReportMode mode) {
    TProject* p = C().CurrentProject();
    if (!p) return;
    const std::string credit = GeneratedWith(AppConfig());
    const std::string caption = ResultTabName(tabCustomFilters);
    const std::string name = p->DisplayName();
    // Carries the number of written rows from the worker to the callback, which reads it after the
    // work has ended.
    auto rows = std::make_shared<std::int64_t>(0);
    RunWithProgress(
        [exports = C().Exports(), path, mode, caption, credit, rows](TOutcome&,
                                                                     const TExportProgress& progress) {
            *rows = exports.WritePageReportCSV(path, mode, kLackOfInLinksLimit, caption, credit, progress);
        },
        [this, name, rows](const TOutcome& o) {
            // Whether there are rows is known just after the pages have been gone through, so an
            // empty report is announced here and not before the file dialog. It counts as nothing
            // to export, not as success, and so gets no log entry.
            if (!o.Cancelled && o.Error.empty() && *rows == 0) return NothingToExport("CSV Export");
            LogOutcome("CSV Export", name)(o);
        });
}

// ---- cookies, sitemaps, mind maps --------------------------------------------------------------

void TExportCommands::ExportCookies() {
    TProject* p = C().CurrentProject();
    if (!p || !CanStart()) return;
    const QString file = SaveTextFileDialog(QString::fromStdString(CookiesExportFileName(*p)), &w_.Window());
    if (file.isEmpty()) return;
    const std::filesystem::path path = file.toStdString();
    const std::string name = p->DisplayName();
    // Tells an empty result from a success, as neither has an error text. It stays false if the
    // work throws, but the callback looks at the error first.
    auto written = std::make_shared<bool>(false);
    // The row is read on the worker, as every export runs: the window never waits on the
    // database's lock a crawl's write batch may hold.
    Run([p, path, written,
         &base = C().Base()](TOutcome&) { *written = ExportProjectCookies(*p, path, base); },
        [this, name, written](const TOutcome& o) {
            if (!o.Error.empty())
                C().LogMessage(Lvl_Error, GetLangMsg("Error"), Fmt("Exporting failed %s", o.Error));
            else if (!*written)
                // Nothing failed: there is nothing to write.
                C().LogMessage(Lvl_Warning, GetLangMsg("Export Cookies..."),
                               GetLangMsg("The project has no cookies"));
            else
                C().LogMessage(Lvl_Info, GetLangMsg("Export Cookies..."),
                               Fmt("The \"%s\" project data has been successfully exported", name));
        });
}

// Works in two stages, with the question to the user between them. The worker prepares the files,
// and the callback then commits or discards them through the same writer, which is shared so that
// it outlives this method. Options and the canonical setting are read here, on the UI thread.
void TExportCommands::GenerateSitemap(TSitemapMode mode) {
    TProject* p = C().CurrentProject();
    if (!p || !CanStart()) return;
    const QString chosen =
        ChooseSaveFileName(&w_.Window(), QString::fromStdString(DefaultSitemapFileName(mode)),
                           LangText("XML files") + " (*.xml)");
    if (chosen.isEmpty()) return;
    TSitemapOptions options = SitemapOptionsFor(mode, *p, AppConfig());
    options.FileName = SitemapFileName(chosen.toStdString());
    const bool canonical = AppConfig().CheckRelCanonical;
    const TSharedLinkList* memory = C().Loaded().InMemoryLinks();
    // The loader stays empty for a pages sitemap, so image links are gathered for smImages alone.
    TImageLinksLoader images =
        mode == smImages ? ProjectImageLinks(*p, &C().Base(), memory) : TImageLinksLoader{};
    // The files are written under temporary names on the worker; only then is it known which
    // files they replace, and the user is asked once about exactly those, on this thread.
    auto writer = std::make_shared<TSitemapWriter>(options);
    auto result = std::make_shared<TSitemapResult>();
    const std::string name = p->DisplayName();
    const std::string target = options.FileName.filename().string();
    RunWithProgress(
        [exports = C().Exports(), writer, canonical, images, result](TOutcome&, const TExportProgress&) {
            *result = exports.PrepareLoadedSitemap(*writer, canonical, images);
        },
        [this, writer, result, name, target](const TOutcome& o) {
            const std::string caption = GetLangMsg("Sitemap generating");
            // The error is tested first, because result keeps its default contents when the work
            // has thrown and says nothing about the files.
            if (!o.Error.empty()) {
                writer->Discard();
                C().LogMessage(Lvl_Error, caption, Fmt("Exporting failed %s", o.Error));
                return;
            }
            if (result->Status == TSitemapResult::NothingToExport) {
                w_.ShowMessage(caption, GetLangMsg("Nothing to export"), false);
                C().LogMessage(Lvl_Warning, caption,
                               Fmt("There are no data to exporting in project \"%s\"", name));
                return;
            }
            // With no file to replace, the question is skipped and the files are committed at
            // once. A refusal discards what was prepared and leaves the existing files as they
            // were.
            if (!result->Replaced.empty() &&
                !MessageBoxes().AskYesNo(&w_.Window(), ToQt(caption),
                                         ToQt(ReplaceFilesQuestion(result->Replaced)),
                                         TMessageBoxes::Icon::Question)) {
                writer->Discard();
                return;
            }
            // This runs in the callback, outside the handlers Run puts around the work, so a
            // failing commit has to be caught here to reach the log.
            try {
                writer->Commit();
            } catch (const std::exception& e) {
                C().LogMessage(Lvl_Error, caption, Fmt("Exporting failed %s", e.what()));
                return;
            }
            C().LogMessage(Lvl_Info, caption,
                           FormatLangText(GetLangMsg("nameFileGenerated"), {target, name}));
        },
        false);
}

// One writer serves three commands: markdown chooses the text format, and suffix just changes the
// suggested file name.
void TExportCommands::ExportMindMapText(bool markdown, const char* suffix) {
    TProject* p = C().CurrentProject();
    if (!p || !CanStart()) return;
    const QString suggested = QString::fromStdString(SafeFileNamePart(p->SiteFileName() + suffix));
    QString file;
    if (markdown) {
        file = ChooseSaveFileName(&w_.Window(), suggested, LangText("MD files") + " (*.md)");
        if (file.isEmpty()) return;
        // The extension is added before the overwrite check, so the check concerns the name that
        // will really be written. A typed map becomes map.md, while map.MD is kept, as case is
        // ignored. An empty name after either branch ends the export.
        if (!file.endsWith(".md", Qt::CaseInsensitive)) file += ".md";
        file = ConfirmOverwrite(file, &w_.Window());
    } else {
        file = SaveTextFileDialog(suggested, &w_.Window());
    }
    if (file.isEmpty()) return;
    const std::filesystem::path path = file.toStdString();
    const std::string domain = p->SiteKey(), url = p->URL(), name = p->DisplayName();
    RunWithProgress(
        [exports = C().Exports(), path, domain, url, markdown](TOutcome&, const TExportProgress&) {
            exports.WriteLoadedMindMap(path, domain, url, markdown);
        },
        [this, name](const TOutcome& o) {
            if (!o.Error.empty())
                C().LogMessage(Lvl_Error, GetLangMsg("Mind map"), Fmt("Exporting failed %s", o.Error));
            else
                C().LogMessage(Lvl_Info, GetLangMsg("Mind map"),
                               Fmt("The \"%s\" project data has been successfully exported", name));
        },
        false);
}

// Follows the same course as the text mind maps, but writes a workbook and therefore asks with the
// Excel file dialog. It cannot be cancelled, because the writer takes no progress callback.
void TExportCommands::ExportMindManager() {
    TProject* p = C().CurrentProject();
    if (!p || !CanStart()) return;
    const QString file = SaveExcelFileDialog(
        QString::fromStdString(SafeFileNamePart(p->SiteFileName() + "_MindManager")), &w_.Window());
    if (file.isEmpty()) return;
    const std::filesystem::path path = file.toStdString();
    const std::string name = p->DisplayName();
    RunWithProgress(
        [exports = C().Exports(), path](TOutcome&, const TExportProgress&) {
            exports.WriteLoadedMindManager(path);
        },
        [this, name](const TOutcome& o) {
            if (!o.Error.empty())
                C().LogMessage(Lvl_Error, GetLangMsg("Mind map"), Fmt("Exporting failed %s", o.Error));
            else
                C().LogMessage(Lvl_Info, GetLangMsg("Mind map"),
                               Fmt("The \"%s\" project data has been successfully exported", name));
        },
        false);
}

// Called once, after construction: it connects the commands, the state facts and the menu. The
// handlers take no arguments, so what each export works on is looked up when the command runs.
void TExportCommands::Install() {
    w_.OnCommand("ActionExportToExcel", this, [this] { ExportToExcel(); });
    w_.OnCommand("ActionExportToCSV", this, [this] { ExportToCSV(); });
    w_.OnCommand("ActionGenerateSitemapPages", this, [this] { GenerateSitemap(smPages); });
    w_.OnCommand("ActionGenerateSitemapImages", this, [this] { GenerateSitemap(smImages); });
    connect(w_.Widgets().btnExportXLS, &QToolButton::clicked, this, [this] { ExportCurrentView(); });
    // The grid's export and the PageSpeed recheck follow the rows on show; a change of that
    // count (a refilter, a tab switch, a crawl's first rows) re-applies the states.
    auto shownRows = std::make_shared<std::int64_t>(-1);
    // Two callbacks share the count last reported, which lives on after this method through the
    // shared pointer. The facts callback has to store the count it reports, or the idle hook would
    // see a difference on each pass and keep asking for a state update. The start value of -1
    // differs from any real count, so even an empty grid with 0 rows is noticed the first time.
    w_.AddStateFacts(
        [this, shownRows](TMainWindowState& s) { s.gridRowCount = *shownRows = ShownGridRows(); });
    w_.AddIdleHook([this, shownRows] {
        if (ShownGridRows() != *shownRows) w_.StateChanged();
    });

    // The window's Export menu lists these (with one item per custom report, each setting the
    // report's mode as the action's data before triggering it).
    w_.OnCommand("ActionExportCookies", this, [this] { ExportCookies(); });
    // The mode is read from the action when it is triggered, so the menu items can share one
    // command. An action without data would give 0.
    w_.OnCommand("ActionExportCustomReport", this, [this] {
        ExportCustomReport(
            static_cast<TCustomReportMode>(w_.Action("ActionExportCustomReport")->data().toInt()));
    });
    w_.OnCommand("miExportCoggle", this, [this] { ExportMindMapText(false, "_Coggle"); });
    w_.OnCommand("miMindmeister", this, [this] { ExportMindMapText(false, "_Mindmeister"); });
    w_.OnCommand("miExportXMind", this, [this] { ExportMindMapText(true, "_XMind"); });
    w_.OnCommand("miExportMindManager", this, [this] { ExportMindManager(); });
    // The menu depends on the current project and the open database, so it is built now for the
    // state at start and again from the project hook.
    w_.AddProjectHook([this] { BuildExportMenu(w_); });
    BuildExportMenu(w_);
    w_.WatchWindow(this);
}

}  // namespace

// The object is not kept here: its constructor makes it a child of the window, and Qt deletes it
// together with the window.
void InstallExportCommands(IWindowHost& w) {
    (new TExportCommands(w))->Install();
}

}  // namespace kes
