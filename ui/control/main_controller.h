#pragma once
// The main window's logic without any widget. It keeps start-up (the database), the working
// status with the status bar and control states, and the close sequence; its parts keep the
// projects (TProjectsController), the crawls (TCrawlController) and the log (TLogBuffer). The
// window shows what it answers and forwards the user's commands; everything runs on the main
// thread, long work on owned worker threads whose end is posted back (no nested message loops).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/progress.h"
#include "foundation/project.h"
#include "model/project_data.h"
#include "platform/main_loop.h"
#include "reports/custom_report.h"
#include "ui/control/background_step.h"
#include "ui/control/chain_counters.h"
#include "ui/control/control_states.h"
#include "ui/control/controller_context.h"
#include "ui/control/crawl_controller.h"
#include "ui/control/custom_report_build.h"
#include "ui/control/export_jobs.h"
#include "ui/control/link_graph_rebuild.h"
#include "ui/control/loaded_data.h"
#include "ui/control/log_buffer.h"
#include "ui/control/page_actions.h"
#include "ui/control/page_details.h"
#include "ui/control/page_removal_job.h"
#include "ui/control/projects_controller.h"
#include "ui/control/settings_session.h"
#include "ui/control/site_structure_job.h"
#include "ui/control/status_bar_data.h"
#include "ui/control/working_status.h"

namespace kes {

class IAnalysisHost;
class TAnalysisJobs;
class TBase;

// What the controller needs of the window.
class IMainView {
public:
    virtual ~IMainView() = default;
    virtual void LogChanged() = 0;             // the log list's rows changed
    virtual void StateChanged() = 0;           // status, captions or control states changed
    virtual void ProjectsChanged() = 0;        // the project list was rebuilt or a project changed
    virtual void CurrentProjectChanged() = 0;  // another project is current (or none)
    virtual void PagesChanged() = 0;           // the pages of the current project changed
    // The current project's pages are about to be freed: whatever shows them lets go at once,
    // before the next paint, not at the next update pass.
    virtual void PagesGoing() {}
    // Some of the pages are about to be removed (Delete URL, a rescan): the same, for views that
    // hold page records; the rest of the data stays. PagesChanged follows once they are gone.
    virtual void PagesRemoving() { PagesGoing(); }
    virtual void StatusPanelsChanged() = 0;   // the status bar's texts changed
    virtual std::string UrlText() const = 0;  // the URL field
    virtual void SetUrlText(const std::string& text) = 0;
    virtual void FocusUrl() = 0;
    virtual void ShowProgress(bool cancellable) = 0;  // the two-bar window over ProgressModel()
    virtual void HideProgress() = 0;
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // OK/Cancel with Cancel as the default: a step that deletes the user's data.
    virtual bool AskOkCancel(const std::string& caption, const std::string& text) = 0;
    // Yes/No with No as the default: a step that throws away what was not saved.
    virtual bool AskYesNoDefaultNo(const std::string& caption, const std::string& text) {
        return AskYesNo(caption, text);
    }
    virtual void ShowMessage(const std::string& caption, const std::string& text, bool error) = 0;
    // Runs work that holds the main thread (the user waits for it) under the busy pointer.
    virtual void BusyWhile(const std::function<void()>& work) { work(); }
    virtual void CloseWindow() = 0;  // a close asked while work ran may now complete
    virtual bool MemoryMode() const = 0;
};

// What the start/pause and stop buttons show, beside the enabled states of UpdateControlsStates.
struct TCrawlButtons {
    bool PauseShown = false;  // the start/pause button carries the Pause action
    bool PauseEnabled = false;
    std::string StartCaption, StopCaption;
};

class TMainController : private IControllerStatus, private IProjectDataReader {
public:
    static constexpr std::size_t kMaxLogLines = TLogBuffer::kMaxLines;
    static constexpr int kStatusPanels = kStatusPanelCount;

    // data: the loaded project's memory; the controller, its parts, the crawls and the window
    // reach it through here.
    TMainController(IMainView& view, TBase& base, TProjectData& data);
    // Over the program's own database.
    TMainController(IMainView& view, TProjectData& data);
    ~TMainController() override;
    TMainController(const TMainController&) = delete;
    TMainController& operator=(const TMainController&) = delete;

    // Start-up: opens the database (creating it on first start), loads the settings and the
    // project list. A database that cannot be used is reported once; the window runs on
    // without one.
    void Startup();
    bool OpenDatabase();
    bool DatabaseOpen() const override;
    // The database the controller keeps, for the parts in ui/control that read it.
    TBase& Base() { return base_; }
    // The database when a connection is open (whatever its projects), else null.
    TBase* ReadyBase();
    // The open database's file, else the file the next start opens.
    std::string DatabaseFile() const;
    // Compacts the open database; runs on a worker and takes the database's own lock.
    void CompactDatabase();
    std::string WindowTitle() const;
    // Idle passes: the first reopens the last project.
    void OnIdle();

    // Log, newest first, at most kMaxLogLines entries.
    void LogMessage(TMessageLvl lvl, const std::string& title, const std::string& msg) {
        log_.Add(lvl, title, msg);
    }
    void LogMessage(TMessageLvl lvl, const std::string& msg) { log_.Add(lvl, "", msg); }
    void LogMessageLoc(TMessageLvl lvl, const std::string& title, const std::string& msg) {
        log_.AddLoc(lvl, title, msg);
    }
    void LogMessageLoc(TMessageLvl lvl, const std::string& msg) { log_.AddLoc(lvl, "", msg); }
    const std::deque<TLogMessage>& LogLines() const { return log_.Lines(); }
    TLogMessageEvent2 LogHandler() { return log_.Handler(); }
    TLogBuffer& Log() { return log_; }

    // After a language switch: the status bar's labels and status, and the log-level names new
    // log lines take.
    void ApplyLanguage();

    TWorkingStatus WorkingStatus() const override { return status_; }
    using IControllerStatus::IsIdle;
    void SetWorkingStatus(TWorkingStatus value) override;
    // The window's state for UpdateControlsStates, and the crawl buttons.
    TMainWindowState WindowState(bool memoryMode, const std::string& urlText) const;
    TCrawlButtons CrawlButtons() const;

    TProjectList& Projects() { return projects_.List(); }
    TProject* CurrentProject() const { return projects_.Current(); }
    void ReloadProjects() { projects_.Reload(); }
    // Makes a project current (only while idle) and loads its saved tables on a worker.
    void SetCurrentProject(TProject* value) { projects_.SetCurrent(value); }
    // A project the user picked: asks before an unsaved URL list is dropped; false when refused.
    bool ChooseProject(TProject* value) { return projects_.Choose(value); }
    // The statistics' count of pages whose H1 has duplicates, counted again on a worker once the
    // H1 store's duplicate total has moved (pages of a crawl or a load came in).
    void RecountDupH1Apart() { dupH1_.Tick(); }
    // The load's Cancel (button, Escape, a close): only while a project is loading.
    void CancelLoad() { projects_.CancelLoad(); }
    void DeleteProjects(const std::vector<TProject*>& projects) { projects_.Delete(projects); }

    // Crawls.
    void ActionStart() { crawl_.ActionStart(); }
    void ActionPause() { crawl_.ActionPause(); }
    // Also stops a rescan while its pages are taken out, at the removal's next slice.
    void ActionStop();
    void StartCurrentProject(TScanMode mode, bool checkUrlText) {
        crawl_.StartCurrentProject(mode, checkUrlText);
    }
    void StartLinksAppendToProject(const std::vector<std::string>& lines) {
        crawl_.StartLinksAppendToProject(lines);
    }
    void StartLinkSetProject(const std::vector<std::string>& lines) { crawl_.StartLinkSetProject(lines); }
    // Crawls chosen pages of the current site again (they were removed first); the link graph
    // is rebuilt when the crawl ends.
    void StartRescan(std::vector<TInitPage> pages, bool stopped = false) {
        crawl_.StartRescan(std::move(pages), stopped);
    }
    // Rescan URL: the chosen pages of the current site are removed (their readers told first)
    // and crawled again. False when nothing started (not idle, no site, no pages).
    bool RescanPages(const std::vector<TURIItem*>& pages);
    // Delete URL: the pages go in slices on the main loop, then the graph is rebuilt; progress
    // and done as TPageRemovalJob's. False when nothing started.
    bool DeletePages(std::vector<TURIItem*> pages, TPageRemovalJob::TProgress progress,
                     TPageRemovalJob::TDone done);
    // Crawls again the pages a cut off or stopped rescan of the current site lost (its
    // CutPages), once its record is stored on a worker. False when nothing started.
    bool RescanCutPages();
    // The running removal (Cancel, Running).
    TPageRemovalJob& PageRemoval() { return removal_; }
    // The Structure tab's site tree and its build.
    TSiteStructureJob& SiteStructure() { return structure_; }
    void MarkProjectsForRescan(const std::vector<TProject*>& projects) {
        crawl_.MarkProjectsForRescan(projects);
    }
    void InvalidProjectURL(const std::string& url) { crawl_.InvalidProjectURL(url); }
    int ProjectsDone() const { return crawl_.ProjectsDone(); }
    int ProjectsQueued() const { return crawl_.ProjectsQueued(); }
    // Moves the broken database aside as a dated backup and starts a new one.
    void RecreateDB();

    // What the window reads and changes of the loaded project's data, through ui/control.
    TLoadedExports Exports() {
        return TLoadedExports(data_, reportBuild_.Spec(), CurrentProject(),
                              reportBuild_.Current() ? reportBuild_.Report().Count() : -1);
    }
    TLoadedPageDetails PageDetails() { return TLoadedPageDetails(&data_); }
    TLinkGraphSources LinkGraph() { return LoadedLinkGraphSources(data_); }
    // The removal of the current project's pages.
    TPageRemovalContext PageRemovalContext() {
        return LoadedPageRemovalContext(data_, CurrentProject(), &base_);
    }
    // The window's analyses over the loaded pages.
    std::unique_ptr<TAnalysisJobs> NewAnalysisJobs(IAnalysisHost& host);
    // A custom report the window builds reads the loaded data.
    void SetReportSources(TCustomReport& report) { report.ReadFrom(&data_); }
    // The custom-report tab's report. Its rows name page records: it is emptied with the data,
    // and the rows of pages about to be removed go first.
    TCustomReport& CustomReport() { return reportBuild_.Report(); }
    // Its build, which follows the pages: built again whenever they change under it.
    TCustomReportBuild& CustomReportBuild() { return reportBuild_; }
    // Accepted settings applied to the loaded project (see ApplySettingsToLoadedProject).
    void ApplySettingsToLoadedProject(TProject* project, bool rulesChanged,
                                      const TChangeViewAfter& changeView) {
        kes::ApplySettingsToLoadedProject(data_, project, rulesChanged, &base_, changeView);
    }

    TProjectsController& ProjectControl() { return projects_; }
    TCrawlController& CrawlControl() { return crawl_; }
    // What the window reads of the loaded project's data.
    TLoadedData Loaded() const { return TLoadedData(data_); }

    // Closing: false while work runs (it is stopped and the close completes through
    // IMainView::CloseWindow when it has ended), while the database is compressed, or when the
    // user keeps an unsaved URL list.
    bool CanClose();
    // The window closes: settings written, the project closed.
    void Closing();
    bool ClosePending() const override { return closing_; }
    // A close asked while the version check runs is remembered until it ends.
    void SetVersionCheckRunning(bool running);

    // The 2-second pass while a crawl runs; also run once when it ends.
    void UpdateTick() { crawl_.UpdateTick(); }
    std::array<std::string, kStatusPanels> StatusPanels() const;
    double Progress() const { return progress_; }
    // A running job's share done as it reports it between status refreshes.
    void SetProgress(double progress);
    TProgress2Model& ProgressModel() { return progressModel_; }
    // The status bar's progress panel: an endless animation for work without a known end (the
    // database compression), otherwise the share done; "(Esc - Cancel)" where Esc stops the work.
    void StartProgressMarquee(bool showEscText);
    void StopProgressMarquee();
    bool ProgressMarquee() const { return marquee_; }
    void ProgressMarqueeStep() { ++marqueeStep_; }  // the panel's animation timer
    // The panel adds "(Esc - Cancel)": Escape stops the work that runs (an analysis, a load).
    bool ProgressEscHint() const;
    // What the panel draws now at that width; the animation wraps at the panel's end.
    TProgressPanelPaint ProgressPanel(int width, bool progressFormVisible);
    // The hourglass while a crawl is being stopped.
    bool BusyCursor() const { return busyCursor_; }
    // Some work (a crawl, its completion, a load) is under way.
    bool Busy() const override;
    // The loaded pages have settled: idle, and no crawl, completion step, load, removal or graph
    // rebuild is under way or about to go on. What a command that reads or changes the pages
    // waits for.
    bool PagesSettled() const override { return IsIdle() && !Busy() && !removal_.Running(); }
    // Told once each time the pages settle after work that may have changed them (a crawl, a
    // load, a removal, an analysis), on a later turn of the main loop than the call that ended
    // the work. The shown report, the site tree and the batch of marked projects follow it from
    // here; the window's views add theirs. A listener stays for the controller's lifetime: one
    // that may go sooner guards itself.
    void AddSettledListener(std::function<void()> listener);
    // How many times the pages have settled since the controller was made.
    std::uint64_t Settles() const { return settles_; }
    // The running analysis adds its counts to the status bar's inputs (the window sets it).
    std::function<void(TStatusInputs&)> JobCounters;
    // The status bar again from what is stored (after pages were deleted).
    void RefreshStatusPanels() { RefreshStatus(false); }

private:
    // What the parts are given: the window, the database, the log, the worker and this.
    TControllerContext PartsContext();
    std::string DatabaseOpenError(const std::string& driverError) const;
    TProject* ProjectToOpenFirst();
    // Sets the work on chosen pages, with what is kept of them; what is returned stores its record
    // on a worker before the first page goes or comes (see cut_pages.h; empty: nothing to store).
    TBackgroundStep::TWork BeginCutWork(TProject& p, TCutKind kind, std::vector<std::string> urls,
                                        std::map<std::string, TCutRow> rows = {});
    // The removal's record could not be stored: the work is taken back and the error logged.
    void CutWorkRefused(TProject& p, const std::string& error);
    // The work is over: a rescan's pages not held are offered for a rescan.
    void EndCutWork(TProject& p);
    void RefreshStatus(bool clear) override;
    // pagesChanged false: work that ends having changed no page (a rescan whose record was
    // refused) leaves a shown report as it was built.
    void SetWorkingStatus(TWorkingStatus value, bool pagesChanged);
    // A rescan's pages are being taken out: the window shows its crawl running.
    bool RescanRemoving() const {
        return removal_.Running() && removal_.Kind() == TPageRemovalJob::TKind::Rescan;
    }
    // Another refresh soon, when this one found the page store taken.
    void RetryStatusRefresh();
    void AskRecreateDB() override;
    bool MoveDatabaseAside();
    void WorkChanged() override;
    // The settled notice, when the pages have settled since work began.
    void CheckSettled();
    void RequestClose();
    // The views and the H1 count let go of the pages before the data goes, and start from
    // nothing after.
    void ProjectDataGoing() override;
    void ProjectDataCleared() override;
    void PagesGoing(const std::vector<TURIItem*>& pages) override;
    void PagesRemoved() override;

    IMainView& view_;
    TBase& base_;
    TProjectData& data_;
    TLogBuffer log_;
    TWorkingStatus status_ = wsIdle;
    TBackgroundStep step_;       // the one worker of project loads and crawl completions
    TBackgroundStep cutRecord_;  // the record of Rescan cut-off pages, stored before its crawl starts
    TDupH1Recount dupH1_{data_};
    TPageRemovalJob removal_{data_};
    TSiteStructureJob structure_{data_};
    TCustomReportBuild reportBuild_{[this] { return PagesSettled(); },
                                    [this]() -> const TProject* { return CurrentProject(); }};
    TProgress2Model progressModel_;
    bool closing_ = false;
    bool versionCheckRunning_ = false;
    bool firstIdleDone_ = false;
    bool dbOpen_ = false;
    double progress_ = 0;
    bool marquee_ = false, marqueeText_ = false, busyCursor_ = false;
    int marqueeStep_ = 0;
    TStatusBarData statusData_;
    // The store's counts at the last refresh that could read them, and a pending retry.
    std::int64_t storedPages_ = 0, viewRowCount_ = 0;
    TimerId statusRetry_ = 0;
    bool pauseShown_ = false;
    // Work ran since the last settled notice; a check of the predicate is queued.
    bool unsettled_ = false, settleCheckQueued_ = false;
    std::uint64_t settles_ = 0;
    std::vector<std::function<void()>> settledListeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The parts go first when the controller does: they hold references to it and its members.
    TProjectsController projects_{PartsContext()};
    TCrawlController crawl_{PartsContext(), projects_};
};

// The program's database is closed last, once the window and its controller are gone.
void CloseProgramDatabase();

}  // namespace kes
