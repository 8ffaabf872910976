#include "ui/control/main_controller.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "crawler/rescan_pages.h"
#include "crawler/robots.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/config_storage.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/number_format.h"
#include "foundation/projects_table.h"
#include "model/anchors.h"
#include "model/extracted_table.h"
#include "model/link_graph.h"
#include "model/page_model.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/stored_vocabulary.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/cut_pages.h"
#include "ui/control/pages_grid_rows.h"

namespace kes {

namespace {

// Why a database file cannot be used, before SQLite is asked to open it: a plain message
// instead of a driver error, and nothing is written to a file that is not ours to change.
std::string DatabaseFileProblem(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return {};
    if (!std::filesystem::is_regular_file(file, ec))
        return "The database path is not a file: " + file.string();
    if (::access(file.c_str(), R_OK | W_OK) != 0)
        return "The database file is read-only or cannot be read: " + file.string();
    return {};
}

}  // namespace

TMainController::TMainController(IMainView& view, TBase& base, TProjectData& data)
    : view_(view), base_(base), data_(data), log_([&view] { view.LogChanged(); }) {
    ApplyLanguage();
    data_.AddReader(this);
    // The custom-report tab's report reads this data.
    SetReportSources(reportBuild_.Report());
}

TMainController::TMainController(IMainView& view, TProjectData& data)
    : TMainController(view, GlobalBase(), data) {}

std::unique_ptr<TAnalysisJobs> TMainController::NewAnalysisJobs(IAnalysisHost& host) {
    return std::make_unique<TAnalysisJobs>(host, base_, data_);
}

void CloseProgramDatabase() {
    if (GlobalBase().Ready()) GlobalBase().Close();
}

TControllerContext TMainController::PartsContext() {
    return {view_, base_, data_, log_, *this, step_, progressModel_, dupH1_};
}

void TMainController::ApplyLanguage() {
    TLogBuffer::ApplyLanguage();
    TProject* project = CurrentProject();
    BuildNumberedRobotsLines(project ? project->Robots : std::vector<std::string>());
    // Fractions in the grid and the details (times, sizes, PageSpeed values) take the decimal mark
    // of the language the window speaks, as its counts take its grouping.
    SetValueDecimalSeparator(CurrentNumberFormat().Decimal);
    // The grid's own words (Yes, No (robots), Time-out) follow the window's language from its start.
    Loaded().TranslateEngineTexts();
    statusData_.Translate();
    if (const std::string key = WorkingStatusEffects(status_, status_, {}).statusTextKey; !key.empty())
        statusData_.SetStatusText(GetLangMsg(key));
    view_.StatusPanelsChanged();
}

TMainController::~TMainController() {
    *alive_ = false;
    // The window that hears of the structure tree goes first.
    structure_.OnChanged = nullptr;
    if (statusRetry_) MainLoop::instance().stopTimer(statusRetry_);
    projects_.Shutdown();
    step_.Join();
    crawl_.Shutdown();
    MainLoop::instance().removePosted(this);
    data_.RemoveReader(this);
    // The engine forgets the project; its pages stay for whoever comes next to empty.
    data_.ProjectNodesList.SetProject(nullptr);
    if (data_.ProjectAnchors) data_.ProjectAnchors->Project = nullptr;
    if (data_.ProjectSelfLinks) data_.ProjectSelfLinks->Project = nullptr;
    SetVocabulariesProject(data_, nullptr);
}

void TMainController::ProjectDataGoing() {
    // A count of the old pages must not land in the next data's statistics.
    dupH1_.Cancel();
    // A build that reads the pages stops and the report's rows go before the views let go.
    reportBuild_.DataGoing();
    view_.PagesGoing();
}

void TMainController::ProjectDataCleared() {
    ResetDupH1Count();
    view_.PagesChanged();
}

void TMainController::PagesGoing(const std::vector<TURIItem*>&) {
    dupH1_.Cancel();
    // The report's build stops and its rows go before the tab shows it again.
    reportBuild_.PagesGoing();
    view_.PagesRemoving();
}

void TMainController::PagesRemoved() {
    view_.PagesChanged();
    // A shown report is built again once the pages have settled (a rescan crawls them first).
    reportBuild_.PagesChanged();
    WorkChanged();
}

// ---- the pages settle ----------------------------------------------------------------------

void TMainController::AddSettledListener(std::function<void()> listener) {
    settledListeners_.push_back(std::move(listener));
}

void TMainController::WorkChanged() {
    if (!PagesSettled()) unsettled_ = true;
    // Checked once the call that began or ended the work has returned: the work that ends often
    // clears its last flag after telling the status.
    if (settleCheckQueued_) return;
    settleCheckQueued_ = true;
    std::weak_ptr<bool> alive = alive_;
    MainLoop::instance().post(
        [this, alive] {
            if (auto a = alive.lock(); !a || !*a) return;
            settleCheckQueued_ = false;
            CheckSettled();
        },
        this);
}

void TMainController::CheckSettled() {
    if (!PagesSettled()) {
        unsettled_ = true;
        return;
    }
    if (!unsettled_ || closing_) return;
    unsettled_ = false;
    ++settles_;
    // A rescan or a removal may have taken away the page records that gave a rule its most
    // values: the scraping columns are counted as a reopen would count them.
    RecountScrapingColumns(data_.PageStore, data_.ScrapingReport);
    reportBuild_.PagesSettled();
    structure_.PagesSettled(CurrentProject());
    // A listener may start work (the window's Start, a load): the rest hear of the next settle.
    for (std::size_t i = 0; i < settledListeners_.size() && PagesSettled(); ++i) settledListeners_[i]();
    // Last: the next project of a batch changes the pages again.
    if (PagesSettled()) crawl_.PagesSettled();
}

TBackgroundStep::TWork TMainController::BeginCutWork(TProject& p, TCutKind kind,
                                                     std::vector<std::string> urls,
                                                     std::map<std::string, TCutRow> rows) {
    if (p.InMemory() || !DatabaseOpen()) return {};
    return BeginCutRecord(p, kind, std::move(urls), data_.PageStore, base_, std::move(rows));
}

void TMainController::CutWorkRefused(TProject& p, const std::string& error) {
    p.Cut.EndWork();
    LogMessage(Lvl_Error, GetLangMsg("Error"), error);
}

void TMainController::EndCutWork(TProject& p) {
    if (p.Cut.Kind == ckNone) return;
    EndCutRecord(p, data_.PageStore, false);
    try {
        SaveProjectCut(p, base_);
    } catch (const std::exception& e) {
        LogMessage(Lvl_Error, GetLangMsg("Error"), e.what());
    }
}

bool TMainController::RescanPages(const std::vector<TURIItem*>& pages) {
    TProject* p = CurrentProject();
    if (!PagesSettled() || !p || p->Mode() != pmRegular || pages.empty()) return false;
    // Each page keeps its incoming count and the link that set its click depth.
    std::vector<TInitPage> init = RescanInitPages(pages);
    // What is kept is what the pages still offered had, and now what these have.
    std::vector<std::string> urls;
    std::map<std::string, TCutRow> rows;
    for (const TInitPage& i : init) {
        urls.push_back(i.URL);
        if (i.PageID <= 0 && i.SrcPageID <= 0 && !i.Image) continue;
        TCutRow& row = rows[i.URL];
        if (i.PageID > 0) row.ID = i.PageID;
        if (i.SrcPageID > 0) row.Source = i.SrcPageID;
        row.NoDepth = i.SourceClickDepth == kNoClickDepth;
        if (i.Image)
            row.Image = TCutRow::TImage{
                .Alt = i.Alt, .Title = i.Title, .InImgSrc = i.InImgSrc, .InHEADOnly = i.InHEADOnly};
    }
    TBackgroundStep::TWork record = BeginCutWork(*p, ckRescan, std::move(urls), std::move(rows));
    std::shared_ptr<bool> alive = alive_;
    const bool started = removal_.Start(
        TPageRemovalJob::TKind::Rescan, PageRemovalContext(), pages, {},
        [this, alive, p, init = std::move(init)](const TPageRemovalJob::TResult& r) mutable {
            if (!*alive) return;
            // Unrecorded, no page went and none is crawled again: the status the press set goes,
            // and a report shown stays as it was built.
            if (r.Refused) {
                CutWorkRefused(*p, r.Error);
                SetWorkingStatus(wsIdle, false);
                return;
            }
            if (!r.Error.empty()) LogMessage(Lvl_Error, GetLangMsg("Error"), r.Error);
            // The crawl takes over the status the press (or a Stop) set: it turns once, as the
            // crawl ends. Stopped while they went, the crawl ends at once as a stopped one,
            // leaving what a Stop in it leaves (the pages that went offered for a rescan).
            crawl_.StartRescan(std::move(init), r.Cancelled, true);
            if (crawl_.Running()) return;
            // No crawl brings the pages back: they are offered for a rescan now.
            SetWorkingStatus(wsIdle);
            if (p == CurrentProject()) {
                EndCutWork(*p);
                const std::string offer = CutPagesOfferLine(*p);
                if (!offer.empty()) LogMessage(Lvl_Warning, GetLangMsg("URL scanning"), offer);
                view_.StateChanged();
            }
        },
        std::move(record));
    if (!started) {
        p->Cut.EndWork();  // never stored
        return false;
    }
    // The rescan runs from the press: its pages going are the first part of its crawl.
    SetWorkingStatus(wsScaning);
    return true;
}

void TMainController::ActionStop() {
    if (RescanRemoving()) {
        if (closing_ || removal_.CancelAsked()) return;
        removal_.Cancel();
        SetWorkingStatus(wsAborting);
        projects_.List().RemoveRescanMarks();
        return;
    }
    crawl_.ActionStop();
}

bool TMainController::RescanCutPages() {
    TProject* p = CurrentProject();
    if (!PagesSettled() || !p || p->Mode() != pmRegular || p->Cut.Offered.empty()) return false;
    // Pages brought back meanwhile are no longer missing.
    std::vector<std::string> urls = URLsNotHeld(data_.PageStore, p->Cut.Offered);
    std::vector<TInitPage> init;
    for (const std::string& u : urls) {
        // One the project never held (an addition cut off before it came) has no click depth
        // until a link gives it one: one the site's links reach takes its depth from them at the
        // crawl's end.
        TInitPage page{.URL = u, .SourceClickDepth = kNoClickDepth};
        if (const TCutRow* kept = p->Cut.Row(u)) {
            const TCutRow& row = *kept;
            // Brought back under the ID it had, when the rescan that lost it knew it.
            if (row.ID) {
                page.PageID = *row.ID;
                page.Restored = true;
                page.SourceClickDepth = row.NoDepth ? kNoClickDepth : 0;
            }
            if (row.Source) {
                page.SrcPageID = *row.Source;
                // Below the page it was found on, as that page's link gives it.
                TReadLock r(data_.PageStore);
                const TURIItem* src = data_.PageStore.ItemByID(*row.Source);
                const TURIItemIncCounter* c = src ? src->AsCounter() : nullptr;
                if (c && c->MinClickDepth() >= 0 && !row.NoDepth) page.SourceClickDepth = c->MinClickDepth();
            }
            // An image keeps what the element that led to it said.
            if (row.Image) {
                page.Image = true;
                page.InImgSrc = row.Image->InImgSrc;
                page.InHEADOnly = row.Image->InHEADOnly;
                page.Alt = row.Image->Alt;
                page.Title = row.Image->Title;
            }
        }
        init.push_back(std::move(page));
    }
    if (init.empty()) {
        p->Cut.Kind = ckRescan;  // ends at once: the list is stored empty
        EndCutWork(*p);
        view_.StateChanged();
        return false;
    }
    // The crawl starts once the record is stored, on a worker: the press never waits for the
    // database.
    TBackgroundStep::TWork record = BeginCutWork(*p, ckRescan, std::move(urls));
    auto start = [this, p, init = std::move(init)]() mutable {
        if (p == CurrentProject() && !closing_) StartRescan(std::move(init));
        if (!crawl_.Running()) EndCutWork(*p);
        view_.StateChanged();
    };
    if (!record) {
        start();
        return crawl_.Running();
    }
    const bool recording = cutRecord_.Run(
        std::move(record), [this, p, start = std::move(start)](const std::string& error) mutable {
            WorkChanged();
            if (error.empty()) {
                start();
                return;
            }
            CutWorkRefused(*p, error);
            view_.StateChanged();
        });
    if (!recording) {
        p->Cut.EndWork();  // never stored
        return false;
    }
    WorkChanged();
    view_.StateChanged();
    return true;
}

bool TMainController::DeletePages(std::vector<TURIItem*> pages, TPageRemovalJob::TProgress progress,
                                  TPageRemovalJob::TDone done) {
    TProject* p = CurrentProject();
    if (!PagesSettled() || !p) return false;
    std::vector<std::string> urls;
    if (p->Mode() == pmRegular)
        for (TURIItem* page : pages)
            if (page) urls.push_back(page->GetURL());
    TBackgroundStep::TWork record;
    if (p->Mode() == pmRegular) record = BeginCutWork(*p, ckDelete, std::move(urls));
    std::shared_ptr<bool> alive = alive_;
    const bool started = removal_.Start(
        TPageRemovalJob::TKind::Delete, PageRemovalContext(), std::move(pages), std::move(progress),
        [this, alive, done = std::move(done)](const TPageRemovalJob::TResult& r) {
            if (!*alive) return;
            if (TProject* p = CurrentProject(); p && r.Refused) {
                CutWorkRefused(*p, r.Error);
            } else {
                if (!r.Error.empty()) LogMessage(Lvl_Error, GetLangMsg("Error"), r.Error);
                if (p) {
                    projects_.StorePageCount(*p, LoadedHTML200Count(data_.PageStore));
                    EndCutWork(*p);
                }
            }
            RefreshStatus(false);
            if (done) done(r);
            if (*alive && closing_) view_.CloseWindow();
        },
        std::move(record));
    if (started)
        WorkChanged();
    else
        p->Cut.EndWork();  // never stored
    return started;
}

// ---- start-up ------------------------------------------------------------------------------

void TMainController::Startup() {
    OpenDatabase();
    ReloadProjects();
    RefreshStatus(true);
    view_.StateChanged();
}

bool TMainController::OpenDatabase() {
    SetWorkingStatus(wsLoadingDB);
    dbOpen_ = false;
    if (base_.Ready()) base_.Close();
    const std::filesystem::path file = DefaultDBFile();
    std::string error = DatabaseFileProblem(file);
    if (error.empty()) {
        try {
            OpenOrCreateDatabase(file, base_);
            AppConfig().LoadDBVersion(base_);
            // The rule sets live in their own file beside Config.json, read and written with it.
            AppConfig().ScrapRulesFile = DefaultScrapRulesFile();
            const std::string note = AppConfig().LoadGlobalSettings(ConfigJSONFile(), base_);
            if (!note.empty()) LogMessage(Lvl_Info, note);
            PublishConfigSnapshot();
            dbOpen_ = true;
        } catch (const std::exception& e) {
            error = DatabaseOpenError(e.what());
            if (base_.Ready()) base_.Close();
        }
    }
    if (!error.empty()) {
        LogMessage(Lvl_Error, "DB Error", error);
        view_.ShowMessage("DB Error", error, true);
    }
    SetWorkingStatus(wsIdle);
    return dbOpen_;
}

// The driver's words for the common causes, said plainly; any other stays as it was.
std::string TMainController::DatabaseOpenError(const std::string& driverError) const {
    const std::string file = DefaultDBFile();
    std::string lower = driverError;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("not a database") != std::string::npos)
        return "The file is not a project database: " + file;
    if (lower.find("locked") != std::string::npos || lower.find("busy") != std::string::npos)
        return "The database is in use by another program: " + file;
    if (lower.find("readonly") != std::string::npos || lower.find("read-only") != std::string::npos)
        return "The database file is read-only: " + file;
    return driverError;
}

bool TMainController::DatabaseOpen() const {
    return dbOpen_ && base_.Ready();
}

TBase* TMainController::ReadyBase() {
    return base_.Ready() ? &base_ : nullptr;
}

std::string TMainController::DatabaseFile() const {
    return base_.Ready() ? base_.FileName().string() : DefaultDBFile();
}

void TMainController::CompactDatabase() {
    base_.Vacuum();
}

std::string TMainController::WindowTitle() const {
    std::string v = AppSettings.ExeData.FileVersion;
    return "Kestrova " + v + " (64 bit)";
}

// The last project, unless a crawl was cut off before it saved its project (the program was
// killed): that one opens and says so, so the user sees which project to crawl again.
TProject* TMainController::ProjectToOpenFirst() {
    TProject* notSaved = nullptr;
    for (const auto& item : Projects().Items()) {
        TProject* p = item.get();
        // A rescan or Delete URL cut off opens likewise, to say what it left.
        if ((p->TablesStatus != ptsNotSaved && p->Cut.Kind == ckNone) || p->Mode() != pmRegular) continue;
        if (!notSaved || p->LastScanDate > notSaved->LastScanDate ||
            (p->LastScanDate == notSaved->LastScanDate && p->ID > notSaved->ID))
            notSaved = p;
    }
    if (notSaved) return notSaved;
    const std::int64_t last = AppConfig().LastProjectID;
    return last > 0 ? Projects().ProjectByID(last) : nullptr;
}

void TMainController::OnIdle() {
    if (!firstIdleDone_) {
        firstIdleDone_ = true;
        if (TProject* p = ProjectToOpenFirst(); p && IsIdle()) SetCurrentProject(p);
    }
    // A project being opened shows the pages read so far: the grid's look never waits for the
    // loader, so rows come within a second of the start rather than when the last page is in.
    if (projects_.Loading() && !projects_.PagesIn()) view_.PagesChanged();
}

// ---- status --------------------------------------------------------------------------------

void TMainController::SetWorkingStatus(TWorkingStatus value) {
    SetWorkingStatus(value, true);
}

void TMainController::SetWorkingStatus(TWorkingStatus value, bool pagesChanged) {
    const TWorkingStatus old = status_;
    status_ = value;
    // A crawl over the loaded pages changes them: a report's build that reads them stops, and
    // a shown report is built again when the crawl has ended.
    if (value == wsScaning && old != wsScaning) reportBuild_.PagesChanging();
    if (pagesChanged && value == wsIdle && (old == wsScaning || old == wsAborting))
        reportBuild_.PagesChanged();
    TWorkingStatusContext ctx;
    ctx.projectInMemory = CurrentProject() && CurrentProject()->InMemory();
    ctx.closing = closing_;
    const TWorkingStatusEffects e = WorkingStatusEffects(old, value, ctx);
    if (e.progress) progress_ = *e.progress;
    if (e.stopStatusMarquee) marquee_ = false;
    if (e.cursor) busyCursor_ = *e.cursor == TStatusCursor::Busy;
    if (e.startPauseAction) pauseShown_ = *e.startPauseAction == TStartPauseAction::Pause;
    statusData_.SetStatusText(e.statusTextKey.empty() ? std::string() : GetLangMsg(e.statusTextKey));
    // An analysis repaints the grid and counts on the status bar as its results come in.
    if (!crawl_.Running() && IsAnalysisStatus(value) && !IsAnalysisStatus(old)) crawl_.StartUpdateTimer();
    if (value == wsIdle && IsAnalysisStatus(old)) crawl_.StopUpdateTimer();
    if (value == wsIdle && !closing_) RefreshStatus(false);
    view_.StatusPanelsChanged();
    view_.StateChanged();
    WorkChanged();
    if (closing_ && value == wsIdle && !Busy()) RequestClose();
}

TMainWindowState TMainController::WindowState(bool memoryMode, const std::string& urlText) const {
    TMainWindowState w;
    w.dbReady = DatabaseOpen();
    w.inMemory = memoryMode;
    w.status = status_;
    // A completion or load step on a worker keeps the idle-only controls off.
    w.disableAll = status_ == wsIdle && Busy();
    const TProject* current = CurrentProject();
    w.hasProject = current != nullptr;
    w.projectMode = current ? current->Mode() : pmNone;
    w.projectPaused = current && current->IsPaused();
    w.projectPageCount = current ? current->PageCount() : 0;
    w.projectCutPages = current ? static_cast<std::int64_t>(current->Cut.Offered.size()) : 0;
    w.projectCount = projects_.List().Count();
    w.pageStoreCount = data_.PageStore.Count();
    w.hasLinkGraph = data_.ProjectNodesList.Count() > 0;
    w.urlText = urlText;
    return w;
}

TCrawlButtons TMainController::CrawlButtons() const {
    TCrawlButtons b;
    const bool paused = CurrentProject() && CurrentProject()->IsPaused();
    b.PauseShown = pauseShown_ && (status_ == wsScaning || status_ == wsAborting);
    // A resumed crawl starts from a paused project: only a Pause of this crawl turns it off.
    // Nothing to pause while the old data is cleaned up: the crawl has not begun.
    b.PauseEnabled = b.PauseShown && status_ == wsScaning && !crawl_.PauseAsked() && !crawl_.CleaningUp() &&
                     !closing_ && !RescanRemoving();
    b.StartCaption = GetLangMsg(paused && status_ == wsIdle ? "nameRestore" : "nameStart");
    b.StopCaption = (status_ == wsIdle && paused) ? GetLangMsg("Cancel") : GetLangMsg("nameStop");
    return b;
}

bool TMainController::Busy() const {
    return crawl_.Completing() || projects_.Loading() || step_.Busy() || crawl_.Running() ||
           crawl_.Preparing() || crawl_.CheckingRules() || cutRecord_.Busy();
}

// ---- the database ---------------------------------------------------------------------------

void TMainController::AskRecreateDB() {
    if (view_.AskYesNo("Question", GetLangMsg("nameHardDBError"))) {
        RecreateDB();
    } else {
        view_.StateChanged();
    }
}

void TMainController::RecreateDB() {
    if (!PagesSettled()) return;
    SetCurrentProject(nullptr);
    if (base_.Ready()) base_.Close();
    dbOpen_ = false;
    if (!MoveDatabaseAside()) {
        OpenDatabase();
        return;
    }
    SetGlobalDBError(false);
    OpenDatabase();
    ReloadProjects();
}

// The old file is kept beside the new one as a dated backup: nothing is lost on one Yes.
bool TMainController::MoveDatabaseAside() {
    const std::filesystem::path file = DefaultDBFile();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return true;
    char stamp[32];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::filesystem::path backup = file;
    backup += std::string(".") + stamp + ".bak";
    std::filesystem::rename(file, backup, ec);
    if (ec) {
        LogMessage(Lvl_Error, "DB Error", "The database could not be moved aside: " + ec.message());
        return false;
    }
    for (const char* side : {"-wal", "-shm"}) {
        std::filesystem::path s = file;
        s += side;
        std::filesystem::path b = backup;
        b += side;
        // The side files may not exist; a missing one is no loss.
        std::filesystem::rename(s, b, ec);
    }
    LogMessage(Lvl_Warning, "DB Error", "The old database was kept as " + backup.string());
    return true;
}

// ---- status bar ----------------------------------------------------------------------------

void TMainController::RefreshStatus(bool clear) {
    if (clear) {
        statusData_.Clear();
        progress_ = 0;
        // Idle, the panels show the open project's figures at once.
        if (status_ != wsIdle) {
            view_.StatusPanelsChanged();
            return;
        }
    }
    TStatusInputs in;
    in.status = status_;
    crawl_.FillStatusInputs(in);
    {
        // The main thread never waits for the store (a crawl's end reads and writes all of it at
        // length): while it is taken, the last counts stand and the panels look again shortly.
        TTryReadLock lock(data_.PageStore);
        if (lock.Held()) {
            storedPages_ = data_.PageStore.Count();
            viewRowCount_ = data_.PageStore.View().Count();
        } else {
            RetryStatusRefresh();
        }
        in.storedPages = storedPages_;
        in.viewRowCount = viewRowCount_;
    }
    if (const TProject* current = CurrentProject())
        in.projectElapsedSec = current->Metrics.ElapsedTimeSec.load();
    if (const TProject* current = CurrentProject(); current && current->IsPaused())
        in.queuedLeft = std::max<std::int64_t>(
            0, std::int64_t{current->Metrics.PagesTotalPushed.load()} - current->Metrics.PagesDone.load());
    if (JobCounters) JobCounters(in);
    const TStatusRefresh r = RefreshStatusData(in, statusData_);
    if (r.progress) progress_ = *r.progress;
    crawl_.ApplyStatusRefresh(r);
    view_.StatusPanelsChanged();
}

void TMainController::RetryStatusRefresh() {
    if (statusRetry_) return;
    std::weak_ptr<bool> alive = alive_;
    statusRetry_ = MainLoop::instance().startTimer(
        std::chrono::milliseconds(200),
        [this, alive] {
            if (auto a = alive.lock(); !a || !*a) return;
            statusRetry_ = 0;
            RefreshStatus(false);
        },
        true);
}

void TMainController::SetProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    view_.StatusPanelsChanged();
}

void TMainController::StartProgressMarquee(bool showEscText) {
    marquee_ = true;
    marqueeText_ = showEscText;
    marqueeStep_ = 0;
    view_.StatusPanelsChanged();
}

void TMainController::StopProgressMarquee() {
    marquee_ = false;
    view_.StatusPanelsChanged();
}

bool TMainController::ProgressEscHint() const {
    // Escape stops the analyses (and a project load); the hint is shown only where it works.
    return marquee_ ? marqueeText_ : (IsAnalysisStatus(status_) || status_ == wsLoadingDB);
}

TProgressPanelPaint TMainController::ProgressPanel(int width, bool progressFormVisible) {
    TProgressPanelInput in;
    in.panelWidth = width;
    in.marquee = marquee_;
    in.marqueeText = ProgressEscHint();
    in.step = marqueeStep_;
    in.status = status_;
    in.progressFormVisible = progressFormVisible;
    in.progress = progress_;
    in.escText = "Esc - " + GetLangMsg("Cancel");
    const TProgressPanelPaint p = ProgressPanelPaint(in);
    marqueeStep_ = p.nextStep;
    return p;
}

std::array<std::string, TMainController::kStatusPanels> TMainController::StatusPanels() const {
    return statusData_.PanelTexts();
}

// ---- closing -------------------------------------------------------------------------------

void TMainController::SetVersionCheckRunning(bool running) {
    versionCheckRunning_ = running;
    if (!running && closing_ && PagesSettled()) RequestClose();
}

void TMainController::RequestClose() {
    std::weak_ptr<bool> alive = alive_;
    MainLoop::instance().post(
        [this, alive] {
            if (auto a = alive.lock(); a && *a) view_.CloseWindow();
        },
        this);
}

bool TMainController::CanClose() {
    if (status_ == wsCompressingDB) return false;  // refused; nothing is freed
    if (versionCheckRunning_) {
        closing_ = true;  // remembered until the check ends
        return false;
    }
    if (crawl_.Running()) {
        closing_ = true;
        crawl_.StopForClose();
        return false;
    }
    if (status_ == wsLoadingDB || projects_.Loading()) {
        closing_ = true;
        CancelLoad();
        return false;
    }
    if (removal_.Running()) {
        // The pages not yet removed stay; the close completes once the removal has ended.
        closing_ = true;
        removal_.Cancel();
        return false;
    }
    if (crawl_.Completing() || step_.Busy() || status_ != wsIdle) {
        closing_ = true;
        return false;
    }
    // As picking another project does: a URL list lives in memory only.
    if (projects_.HoldsUnsavedList() && !view_.AskYesNoDefaultNo(GetLangMsg("nameURLListNotSavedCaption"),
                                                                 GetLangMsg("nameURLListNotSavedQuit"))) {
        closing_ = false;
        return false;
    }
    return true;
}

void TMainController::Closing() {
    if (DatabaseOpen()) {
        try {
            AppConfig().SaveGlobalSettingsToFile(ConfigJSONFile());
        } catch (const std::exception& e) {
            // The log goes with the window: the user is told before it closes.
            const std::string text = "The settings were not saved to " + ConfigJSONFile() + ": " + e.what();
            LogMessage(Lvl_Error, GetLangMsg("Error"), text);
            view_.ShowMessage(GetLangMsg("Error"), text, true);
        }
    }
    closing_ = false;
    if (PagesSettled()) SetCurrentProject(nullptr);
    closing_ = true;
}

}  // namespace kes
