#include "ui/control/main_controller.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "crawler/chains.h"
#include "crawler/crawl_session.h"
#include "crawler/queue_manager.h"
#include "crawler/thread_pool.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/config_storage.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/projects_table.h"
#include "foundation/url_functions.h"
#include "model/anchors.h"
#include "model/crawl_lists.h"
#include "model/link_graph.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/node_link_rows.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/self_links.h"
#include "model/stored_vocabulary.h"
#include "platform/folders.h"
#include "platform/memory_info.h"
#include "ui/control/chain_counters.h"
#include "ui/control/crawl_start_steps.h"
#include "ui/control/link_graph_rebuild.h"
#include "ui/control/project_tables.h"
#include "ui/control/project_url.h"
#include "ui/control/update_pass.h"

namespace kes {

namespace {

double NowAsDateTime() {
    using namespace std::chrono;
    const double secs = duration<double>(system_clock::now().time_since_epoch()).count();
    return secs / 86400.0 + 25569.0;
}

std::string Format1(const std::string& pattern, const std::string& arg) {
    std::string r = pattern;
    const std::size_t p = r.find("%s");
    if (p != std::string::npos)
        r.replace(p, 2, arg);
    else if ((r.find("%d")) != std::string::npos)
        r.replace(r.find("%d"), 2, arg);
    return r;
}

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

TMainController::TMainController(IMainView& view, TBase& base) : view_(view), base_(base) {
    projects_.SortField = psfName;
    ApplyLanguage();
}

void TMainController::ApplyLanguage() {
    SetLogLevelText(Lvl_Info, GetLangMsg("Info"));
    SetLogLevelText(Lvl_Warning, GetLangMsg("Warning"));
    SetLogLevelText(Lvl_Error, GetLangMsg("Error"));
    SetLogLevelText(Lvl_Project_Add, GetLangMsg("Project adding"));
    SetLogLevelText(Lvl_Project_Scan, GetLangMsg("Project scanning"));
    statusData_.Translate();
    if (const std::string key = WorkingStatusEffects(status_, status_, {}).statusTextKey; !key.empty())
        statusData_.SetStatusText(GetLangMsg(key));
    view_.StatusPanelsChanged();
}

TMainController::~TMainController() {
    *alive_ = false;
    StopUpdateTimer();
    if (batchTimer_) MainLoop::instance().stopTimer(batchTimer_);
    loadCancelled_ = true;
    PageModel().ProjectLoadCancelled = true;
    step_.Join();
    session_.reset();
    MainLoop::instance().removePosted(this);
    if (HasCrawlLists()) {
        ProjectNodesList().SetProject(nullptr);
        if (PageModel().ProjectAnchors) PageModel().ProjectAnchors->Project = nullptr;
        if (PageModel().ProjectSelfLinks) PageModel().ProjectSelfLinks->Project = nullptr;
        SetVocabulariesProject(PageModel(), nullptr);
    }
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
            error = e.what();
            std::string lower = error;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find("not a database") != std::string::npos)
                error = "The file is not a project database: " + file.string();
            else if (lower.find("locked") != std::string::npos || lower.find("busy") != std::string::npos)
                error = "The database is in use by another program: " + file.string();
            else if (lower.find("readonly") != std::string::npos ||
                     lower.find("read-only") != std::string::npos)
                error = "The database file is read-only: " + file.string();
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

bool TMainController::DatabaseOpen() const {
    return dbOpen_ && base_.Ready();
}

std::string TMainController::WindowTitle() const {
    std::string v = AppSettings.ExeData.FileVersion;
    return "Kestrova " + v + " (64 bit)";
}

void TMainController::OnIdle() {
    if (!firstIdleDone_) {
        firstIdleDone_ = true;
        const std::int64_t last = AppConfig().LastProjectID;
        if (last > 0 && IsIdle())
            if (TProject* p = projects_.ProjectByID(last)) SetCurrentProject(p);
    }
}

// ---- log -----------------------------------------------------------------------------------

void TMainController::LogMessage(TMessageLvl lvl, const std::string& title, const std::string& msg) {
    TLogMessage m;
    m.Lvl = lvl;
    m.Title = title.empty() ? LogLevelText(lvl) : title;
    m.Msg.reserve(msg.size());
    for (char c : msg) {
        if (c == '\t')
            m.Msg += "   ";
        else
            m.Msg += c;
    }
    log_.push_front(std::move(m));
    // Bounded: a crawl of millions of pages must not grow the list without end.
    while (log_.size() > kMaxLogLines) log_.pop_back();
    view_.LogChanged();
}

void TMainController::LogMessageLoc(TMessageLvl lvl, const std::string& title, const std::string& msg) {
    LogMessage(lvl, title.empty() ? title : GetLangMsg(title), GetLangMsg(msg));
}

TLogMessageEvent2 TMainController::LogHandler() {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive](TMessageLvl lvl, const std::string& title, const std::string& msg) {
        if (alive.lock() && *alive.lock()) LogMessage(lvl, title, msg);
    };
}

// ---- status --------------------------------------------------------------------------------

void TMainController::SetWorkingStatus(TWorkingStatus value) {
    const TWorkingStatus old = status_;
    status_ = value;
    TWorkingStatusContext ctx;
    ctx.projectInMemory = current_ && current_->InMemory();
    ctx.closing = closing_;
    const TWorkingStatusEffects e = WorkingStatusEffects(old, value, ctx);
    if (e.progress) progress_ = *e.progress;
    if (e.startPauseAction) pauseShown_ = *e.startPauseAction == TStartPauseAction::Pause;
    statusData_.SetStatusText(e.statusTextKey.empty() ? std::string() : GetLangMsg(e.statusTextKey));
    // An analysis repaints the grid and counts on the status bar as its results come in.
    if (!session_ && IsAnalysisStatus(value) && !IsAnalysisStatus(old)) StartUpdateTimer();
    if (value == wsIdle && IsAnalysisStatus(old)) StopUpdateTimer();
    if (value == wsIdle && !closing_) RefreshStatus(false);
    view_.StatusPanelsChanged();
    view_.StateChanged();
    if (closing_ && value == wsIdle && !Busy()) RequestClose();
}

TMainWindowState TMainController::WindowState(bool memoryMode, const std::string& urlText) const {
    TMainWindowState w;
    w.dbReady = DatabaseOpen();
    w.inMemory = memoryMode;
    w.status = status_;
    // A completion or load step on a worker keeps the idle-only controls off.
    w.disableAll = status_ == wsIdle && Busy();
    w.hasProject = current_ != nullptr;
    w.projectMode = current_ ? current_->Mode() : pmNone;
    w.projectPaused = current_ && current_->IsPaused();
    w.projectPageCount = current_ ? current_->PageCount() : 0;
    w.projectCount = projects_.Count();
    w.pageStoreCount = HasCrawlLists() ? PageStore().Count() : 0;
    w.hasLinkGraph = HasCrawlLists() && ProjectNodesList().Count() > 0;
    w.urlText = urlText;
    w.activeTab = ActiveTab;
    w.pagesMode = PagesMode;
    w.hasPageFields = HasPageFields;
    return w;
}

TCrawlButtons TMainController::CrawlButtons() const {
    TCrawlButtons b;
    const bool paused = current_ && current_->IsPaused();
    b.PauseShown = pauseShown_ && (status_ == wsScaning || status_ == wsAborting);
    // A resumed crawl starts from a paused project: only a Pause of this crawl turns it off.
    b.PauseEnabled = b.PauseShown && status_ == wsScaning && !pauseAsked_ && !closing_;
    b.StartCaption = GetLangMsg(paused && status_ == wsIdle ? "nameRestore" : "nameStart");
    b.StopCaption = (status_ == wsIdle && paused) ? GetLangMsg("Cancel") : GetLangMsg("nameStop");
    return b;
}

bool TMainController::Busy() const {
    return completing_ || loading_ || step_.Busy() || session_ != nullptr;
}

// ---- projects ------------------------------------------------------------------------------

void TMainController::ReloadProjects() {
    TProject* keep = current_;
    const std::int64_t keepID = keep && !keep->InMemory() ? keep->ID : 0;
    if (keep && !keep->InMemory()) current_ = nullptr;
    projects_.Clear();
    if (DatabaseOpen()) {
        try {
            TLoadProjectsResult r = LoadProjects(projects_, AppConfig(), base_);
            if (r.Dropped > 0) LogMessage(Lvl_Warning, r.Message);
        } catch (const std::exception& e) {
            LogMessage(Lvl_Error, "DB Error", e.what());
        }
    }
    if (keepID) current_ = projects_.ProjectByID(keepID);
    view_.ProjectsChanged();
}

TProject* TMainController::AddProjectToList(const std::string& url, std::int64_t id) {
    auto p = std::make_unique<TProject>();
    p->SetURL(url);
    p->ID = id;
    return projects_.Add(std::move(p));
}

void TMainController::ApplyProjectState(TProject* p) {
    TPageModel& m = PageModel();
    if (p) {
        const TConfig& cfg = AppConfig();
        m.SetCurrentProjectDomain(p->DomainNoWWW(), cfg.SubdomainsAsInternal);
        m.ProjectRootURL = GetSiteRootURL(p->URL());
        m.PagesTableName =
            p->InMemory() ? std::string() : PagesTableNameByID(static_cast<std::uint32_t>(p->ID));
        m.Settings.CheckRelCanonical = cfg.CheckRelCanonical;
        SetCurrentProjectMode(p->Mode());
        PageStore().RespectCanonical =
            p->Mode() == pmRegular && (p->ScanMode == smFullScan || p->ScanMode == smAppendLinks);
    } else {
        SetCurrentProjectMode(pmNone);
    }
    TProject* stored = p && !p->InMemory() ? p : nullptr;
    SetVocabulariesProject(m, stored);
    ProjectNodesList().SetProject(p);
    if (m.ProjectAnchors) m.ProjectAnchors->Project = stored;
    if (m.ProjectSelfLinks) m.ProjectSelfLinks->Project = stored;
}

void TMainController::ClearProjectData() {
    TPageModel& m = PageModel();
    {
        TNodesList& g = ProjectNodesList();
        g.Lock();
        g.Clear();
        g.Unlock();
    }
    // The chains point at pages of the store: they go first.
    CanonicalChains().Clear();
    RedirectChainList().Clear();
    {
        TWriteLock w(PageStore());
        PageStore().Clear();
    }
    NotWrittenURLs().Clear();
    PendingSourcePages().Clear();
    if (m.InMemoryLinkList) m.InMemoryLinkList->Clear();
    if (m.InMemoryNodeLinkRows) m.InMemoryNodeLinkRows->Clear();
    if (m.ProjectAnchors) m.ProjectAnchors->Clear();
    if (m.ProjectSelfLinks) m.ProjectSelfLinks->Clear();
    m.ClearStorages();
    ResetDupH1Count();
    view_.PagesChanged();
}

void TMainController::SetCurrentProject(TProject* value) {
    if (status_ != wsIdle || Busy() || value == current_) return;
    RefreshStatus(true);
    SetWorkingStatus(wsLoadingDB);
    ClearProjectData();
    if (current_ && current_ == volatileProject_.get()) {
        current_ = nullptr;
        volatileProject_.reset();
    }
    current_ = value;
    AppConfig().LastProjectID = value && !value->InMemory() ? value->ID : 0;
    ApplyProjectState(value);
    view_.CurrentProjectChanged();
    if (!value) {
        view_.SetUrlText({});  // a deleted or closed project's address goes with it
        FinishSwitch();
        return;
    }
    if (!value->InMemory() && DatabaseOpen()) {
        try {
            AppConfig().LoadProjectSettings(value->ID, base_);
            PublishConfigSnapshot();
        } catch (const std::exception& e) {
            LogMessage(Lvl_Error, GetLangMsg("Error"), e.what());
        }
    }
    loadCancelled_ = false;
    PageModel().ProjectLoadCancelled = false;
    if (value->TablesStatus == ptsNotSaved)
        LogMessage(Lvl_Error, GetLangMsg("Error"), GetLangMsg("nameProjectSaveError"));
    view_.SetUrlText(value->Mode() == pmRegular ? value->URL() : std::string());
    if (value->InMemory() || value->TablesStatus == ptsNotSaved || value->Mode() != pmRegular ||
        value->ScanMode != smNone || !DatabaseOpen()) {
        FinishSwitch();
        return;
    }
    progressModel_.Clear();
    progressModel_.SetMax1(8);
    progressModel_.CaptionSync("nameLoadPages");
    view_.ShowProgress(true);
    value->DBLoadError = false;
    value->LastDBError.clear();
    loading_ = true;
    auto result = std::make_shared<TLoadResult>();
    TProject* project = value;
    const bool started = step_.Run(
        [this, project, result] {
            *result = LoadProjectTables(*project, base_, loadCancelled_, progressModel_);
            if (loadCancelled_ || project->IsNeverScanned()) return;
            {
                TWriteLock w(PageStore());
                PageStore().ReCalculateStats();
            }
            CountMissingRobots(project);
            RecountDupH1(true);
            try {
                UpdateChainCounters();
                RebuildLinkGraph(PageStore(), ProjectNodesList(), loadCancelled_, &progressModel_);
            } catch (const std::exception& e) {
                // The graph stays empty rather than half built, and the failure is reported.
                TNodesList& g = ProjectNodesList();
                g.Lock();
                g.Clear();
                g.Unlock();
                throw std::runtime_error(std::string("Link graph: ") + e.what());
            }
        },
        [this, project, result](const std::string& error) {
            if (project != current_) return;
            if (!result->DBError.empty()) {
                project->LastDBError = result->DBError;
                project->DBLoadError = true;
            }
            if (!result->OtherError.empty()) LogMessage(Lvl_Error, GetLangMsg("Error"), result->OtherError);
            OnLoadFinished(error);
        });
    if (!started) {
        loading_ = false;
        FinishSwitch();
    }
}

void TMainController::OnLoadFinished(const std::string& error) {
    loading_ = false;
    TProject* p = current_;
    if (!error.empty()) LogMessage(Lvl_Error, GetLangMsg("Error") + " (" + p->DomainNoWWW() + ")", error);
    if (loadCancelled_) {
        // Cancel drops what was read; the project keeps its paused state and saved queue.
        ClearProjectData();
    } else if (!p->IsNeverScanned()) {
        const int count = Internal200PageCount();
        if (count != p->PageCount() && DatabaseOpen()) {
            p->SetPageCount(count);
            try {
                TBaseLock lk(base_);
                SaveProject(*p, base_);
            } catch (const std::exception& e) {
                LogMessage(Lvl_Error, GetLangMsg("Error"), e.what());
            }
        }
    }
    if (p->DBLoadError && p->TablesStatus != ptsNotSaved)
        LogMessage(Lvl_Error, GetLangMsg("Error") + " (" + p->DomainNoWWW() + ")",
                   GetLangMsg("nameDBRescan") + (p->LastDBError.empty() ? "" : ": " + p->LastDBError));
    view_.PagesChanged();
    FinishSwitch();
}

void TMainController::FinishSwitch() {
    view_.HideProgress();
    SetWorkingStatus(wsIdle);
    view_.CurrentProjectChanged();
    RefreshStatus(true);
}

void TMainController::CancelLoad() {
    if (status_ != wsLoadingDB) return;
    loadCancelled_ = true;
    PageModel().ProjectLoadCancelled = true;
}

// ---- crawls --------------------------------------------------------------------------------

void TMainController::InvalidProjectURL(const std::string& url) {
    LogMessage(Lvl_Error, GetLangMsg("Scanning error"), GetLangMsg("InvalidProjectURL") + " ( " + url + " )");
    view_.FocusUrl();
}

void TMainController::ActionStart() {
    reloadNodes_ = false;
    if (session_ && status_ == wsScaning) {
        // The start button reads Pause while a crawl runs.
        ActionPause();
        return;
    }
    if (view_.MemoryMode() && current_ && !current_->InMemory()) {
        if (!IsIdle()) return;
        SetCurrentProject(nullptr);
    }
    const bool typed = !current_ || view_.UrlText() != current_->URL();
    // A broken scraping rule stops the start before anything changes; the check says why.
    if (!ScrapRulesAllowStart(AppConfig())) return;
    projectsQueued_ = 0;
    projectsDone_ = 0;
    StartCurrentProject(smFullScan, typed);
    if (current_) current_->LastScanDate = NowAsDateTime();
}

void TMainController::StartCurrentProject(TScanMode mode, bool checkUrlText) {
    if (status_ != wsIdle || Busy() || closing_) return;
    if (GlobalDBError()) {
        LogMessage(Lvl_Error, GetLangMsg("nameDBError"));
        return;
    }
    if (!DatabaseOpen() && !view_.MemoryMode()) {
        LogMessage(Lvl_Error, GetLangMsg("Scanning error"), "No project database is open.");
        return;
    }
    if (AppConfig().UseProxy && AppConfig().ProxyList.Count() == 0) {
        LogMessage(Lvl_Error, GetLangMsg("Scanning error"), GetLangMsg("nameProxyListEmpty"));
        return;
    }
    TProject* p = current_;
    std::string typedLogin;
    if (mode == smFullScan && checkUrlText) {
        const std::string text = view_.UrlText();
        if (TrimLines({text}).empty()) {
            view_.FocusUrl();
            return;
        }
        const auto typedURL = NormalizeProjectURL(text);
        if (!typedURL) {
            InvalidProjectURL(TrimLines({text}).front());
            return;
        }
        // The project keeps and shows the URL without the credentials; they log the crawl in.
        const TStartURL start = ParseStartURL(*typedURL);
        const std::string& url = start.URL;
        typedLogin = start.Login;
        if (!start.Login.empty()) view_.SetUrlText(start.URL);
        const bool memory = view_.MemoryMode() || !DatabaseOpen();
        TProject* found = memory ? nullptr : projects_.FindByURL(url);
        if (found) {
            if (found != current_) SetCurrentProject(found);
            if (current_ != found) return;
            // The project may still be loading its tables: a crawl starts once it is idle.
            if (!IsIdle() || Busy()) {
                LogMessage(Lvl_Warning, GetLangMsg("Scanning error"),
                           "The project is still loading; start again.");
                return;
            }
            found->SetURL(url);
            p = found;
        } else {
            if (current_) SetCurrentProject(nullptr);
            if (memory) {
                volatileProject_ = std::make_unique<TProject>();
                volatileProject_->SetURL(url);
                volatileProject_->SetInMemory(true);
                p = volatileProject_.get();
            } else {
                std::int64_t id = 0;
                try {
                    TProject probe;
                    probe.SetURL(url);
                    TBaseLock lk(base_);
                    SaveProject(probe, base_);
                    id = probe.ID;
                } catch (const std::exception& e) {
                    LogMessage(Lvl_Error, "Project not added: " + std::string(e.what()));
                    return;
                }
                p = AddProjectToList(url, id);
                LogMessage(Lvl_Project_Add,
                           Format1(GetLangMsg("Project \"%s\" has been added"), p->DisplayName()));
                view_.ProjectsChanged();
            }
            current_ = p;
            AppConfig().LastProjectID = p->InMemory() ? 0 : p->ID;
            ApplyProjectState(p);
            view_.CurrentProjectChanged();
        }
        if (!IsRootURL(p->URL()) && p->Mode() == pmRegular) {
            AppConfig().Include.Add(FolderIncludeRule(p->URL()));
            if (!p->InMemory()) {
                try {
                    AppConfig().SaveProjectSettingsToDB(p->ID, base_);
                } catch (const std::exception& e) {
                    LogMessage(Lvl_Error, GetLangMsg("Error"), e.what());
                }
            }
        }
    }
    if (!p) return;
    if (mode == smFullScan && checkUrlText) {
        startLogin_ = typedLogin;
        startLoginProject_ = p;
    }
    BeginCrawl(p, mode);
}

bool TMainController::BeginCrawl(TProject* p, TScanMode mode) {
    crawlStart_ = std::chrono::steady_clock::now();
    crawlElapsedBefore_ = p->IsPaused() ? p->Metrics.ElapsedTimeSec.load() : 0;
    pauseAsked_ = false;
    if (projectsQueued_ == 0) projectsQueued_ = 1;
    SetWorkingStatus(wsScaning);
    auto cfg = AppConfig().Snapshot();
    const int threads = AppConfig().ThreadCount();
    const bool wholeSite = mode == smFullScan && p->Mode() == pmRegular;
    // Appending URLs to a site, crawling chosen pages again or a loose set of URLs: the lines
    // are the crawl's start.
    std::vector<std::string> init;
    if (!wholeSite) {
        const std::string scheme =
            p->Mode() == pmLinksSet ? "https" : (p->URL().rfind("https", 0) == 0 ? "https" : "http");
        for (const auto& l : initPages_) init.push_back(WithScheme(l, scheme));
    }
    initPages_.clear();
    if (wholeSite && !p->IsPaused()) {
        LogMessageLoc(Lvl_Project_Scan, "Cleaning project data");
        view_.PagesChanged();
    }
    session_ = std::make_unique<TCrawlSession>(base_);
    session_->FirstThreadLead = FirstThreadLead;
    // The project is marked saved by SaveProjectToDB, after the completion steps.
    session_->MarkSavedWhenDone = false;
    // ...and writes the vocabularies there too, off the main thread.
    session_->SaveVocabulariesWhenDone = false;
    session_->OnLogMessage = LogHandler();
    std::weak_ptr<bool> alive = alive_;
    session_->OnDone = [this, alive] {
        // Start may raise the end at once (robots.txt forbids the start page): the done
        // handling always runs from the queue, after the start has returned.
        MainLoop::instance().post(
            [this, alive] {
                if (auto a = alive.lock(); a && *a) OnCrawlDone();
            },
            this);
    };
    try {
        session_->UseProject(*p, startLoginProject_ == p ? startLogin_ : std::string());
        if (wholeSite) p->LastScanDate = NowAsDateTime();
        session_->PrepareCrawl(mode, *cfg);
        crawlProject_ = p;
    } catch (const std::exception& e) {
        session_.reset();
        crawlProject_ = nullptr;
        LogMessage(Lvl_Error, GetLangMsg("nameDBError"), e.what());
        SetWorkingStatus(wsIdle);
        if (wholeSite) {
            SetGlobalDBError(true);
            AskRecreateDB();
        }
        return false;
    }
    ApplyProjectState(p);
    if (wholeSite) {
        std::string line = Format1(GetLangMsg("Scanning project \"%s\" started"), p->DisplayName());
        line += " (User-Agent: " + cfg->UserAgentNameForCurl(p) + ", " + GetLangMsg("Threads") + ": " +
                std::to_string(threads) + ", " + GetLangMsg("nameRobotsInfo") + ": " +
                GetLangMsg(cfg->CheckFileRobots ? "nameYes" : "nameNo") + ")";
        LogMessage(Lvl_Project_Scan, line);
    } else if (p->Mode() == pmLinksSet) {
        // A URL list has no name of its own: the host it starts on names it.
        LogMessage(Lvl_Project_Scan, Format1(GetLangMsg("nameURLSetScanStart"),
                                             p->Domain().empty() ? p->DisplayName() : p->Domain()));
    } else {
        LogMessage(Lvl_Project_Scan,
                   Format1(GetLangMsg("Scanning project \"%s\" started"), p->DisplayName()));
    }
    try {
        PrepareCrawlStart(*p, mode, AppConfig(), base_, DataDir());
    } catch (const std::exception& e) {
        LogMessage(Lvl_Error, GetLangMsg("Error"), e.what());
    }
    if (wholeSite && !p->IsPaused()) FetchFavicon(*p);
    try {
        if (mode == smUpdatePages && !rescanPages_.empty())
            session_->Start(threads, cfg, rescanPages_);
        else
            session_->Start(threads, cfg, init);
    } catch (const std::exception& e) {
        LogMessage(Lvl_Error, GetLangMsg("Scanning error"), e.what());
        session_->OnDone();
    }
    StartUpdateTimer();
    RefreshStatus(false);
    view_.StateChanged();
    return true;
}

void TMainController::FetchFavicon(const TProject& p) {
    const std::int64_t id = p.ID;
    FetchProjectFavicon(favicon_, p, [this, id](std::vector<unsigned char> icon) {
        TProject* project = nullptr;
        for (const auto& item : projects_.Items())
            if (item->ID == id && !item->InMemory()) project = item.get();
        if (!project || icon.empty()) return;
        project->IconStream = std::move(icon);
        projects_.UpdateIcon(*project);
        view_.ProjectsChanged();
        // A crawl still running stores the icon with the project at its end.
        if (project == crawlProject_ || !DatabaseOpen()) return;
        try {
            TBaseLock lk(base_);
            SaveProject(*project, base_);
        } catch (const std::exception& e) {
            LogMessage(Lvl_Error, GetLangMsg("Error"), e.what());
        }
    });
}

void TMainController::ActionPause() {
    if (!current_ || status_ != wsScaning) return;
    if (!session_) return;
    session_->Pause();
    if (crawlProject_) crawlProject_->SetIsPaused(true);
    pauseAsked_ = true;
    RefreshStatus(false);
    view_.StateChanged();
}

void TMainController::ActionStop() {
    if (closing_) return;
    if (IsIdle() && !Busy() && current_ && current_->IsPaused()) {
        // Stop while paused drops the saved queue: the project starts afresh next time.
        current_->SetIsPaused(false);
        if (!current_->InMemory() && DatabaseOpen()) {
            try {
                TBaseLock lk(base_);
                SaveProject(*current_, base_);
                DeleteSavedQueue(current_->ID, base_);
            } catch (const std::exception& e) {
                LogMessage(Lvl_Error, GetLangMsg("Error"), e.what());
            }
        }
        view_.ProjectsChanged();
        view_.StateChanged();
        return;
    }
    if (status_ == wsScaning && session_) {
        crawlStopped_ = true;
        SetWorkingStatus(wsAborting);
        session_->Stop();
        projects_.RemoveRescanMarks();
        view_.StateChanged();
    }
}

void TMainController::StartLinksAppendToProject(const std::vector<std::string>& lines) {
    if (!current_ || current_->Mode() != pmRegular || !IsIdle() || Busy()) return;
    const std::vector<std::string> trimmed = TrimLines(lines);
    if (trimmed.empty()) return;
    initPages_ = FilterLinesOfDomain(trimmed, current_->DomainNoWWW());
    if (initPages_.empty()) {
        // Every line belongs to another site: nothing would be crawled, so nothing starts.
        view_.ShowMessage(GetLangMsg("Scanning error"),
                          "None of the URLs belongs to " + current_->DomainNoWWW() + "; nothing was started.",
                          false);
        return;
    }
    projectsQueued_ = 0;
    projectsDone_ = 0;
    LogMessage(Lvl_Project_Scan, Format1(Format1(GetLangMsg("nameAddLinks"), current_->DisplayName()),
                                         std::to_string(initPages_.size())));
    StartCurrentProject(smAppendLinks, false);
}

void TMainController::StartLinkSetProject(const std::vector<std::string>& lines) {
    if (!IsIdle() || Busy()) return;
    std::vector<std::string> trimmed = TrimLines(lines);
    if (trimmed.empty()) return;
    projectsQueued_ = 0;
    projectsDone_ = 0;
    auto p = std::make_unique<TProject>();
    p->SetMode(pmLinksSet);
    p->SetURL(WithScheme(trimmed.front(), "https"));
    SetCurrentProject(nullptr);
    volatileProject_ = std::move(p);
    current_ = volatileProject_.get();
    ApplyProjectState(current_);
    view_.CurrentProjectChanged();
    initPages_ = trimmed;
    BeginCrawl(current_, smFullScan);
}

void TMainController::StartRescan(std::vector<TInitPage> pages) {
    if (!current_ || current_->Mode() != pmRegular || !IsIdle() || Busy()) return;
    std::erase_if(pages, [](const TInitPage& p) { return TrimLines({p.URL}).empty(); });
    if (pages.empty()) return;
    rescanPages_ = std::move(pages);
    projectsQueued_ = 0;
    projectsDone_ = 0;
    StartCurrentProject(smUpdatePages, false);
    rescanPages_.clear();
    reloadNodes_ = status_ == wsScaning;
}

void TMainController::MarkProjectsForRescan(const std::vector<TProject*>& projects) {
    projectsQueued_ = 0;
    projectsDone_ = 0;
    for (TProject* p : projects)
        if (p && !p->RescanMark) {
            p->RescanMark = true;
            ++projectsQueued_;
        }
    view_.ProjectsChanged();
    if (batchTimer_) MainLoop::instance().stopTimer(batchTimer_);
    batchTimer_ = MainLoop::instance().startTimer(
        std::chrono::milliseconds(300),
        [this] {
            batchTimer_ = 0;
            if (projects_.RescanCount() > 0 && !closing_) StartNextMarkedProject();
        },
        true);
}

void TMainController::StartNextMarkedProject() {
    if (!IsIdle() || Busy()) return;
    for (const auto& item : projects_.Items()) {
        if (!item->RescanMark) continue;
        item->RescanMark = false;
        TProject* p = item.get();
        if (p != current_) {
            SetCurrentProject(p);
            // The project loads first; the batch goes on when it is idle again.
            if (Busy()) {
                p->RescanMark = true;
                std::weak_ptr<bool> alive = alive_;
                batchTimer_ = MainLoop::instance().startTimer(
                    std::chrono::milliseconds(300),
                    [this, alive] {
                        if (auto a = alive.lock(); a && *a) {
                            batchTimer_ = 0;
                            if (!closing_) StartNextMarkedProject();
                        }
                    },
                    true);
                return;
            }
        }
        p->LastScanDate = NowAsDateTime();
        StartCurrentProject(smFullScan, false);
        return;
    }
}

void TMainController::DeleteProjects(const std::vector<TProject*>& projects) {
    if (!IsIdle() || Busy() || projects.empty() || !DatabaseOpen()) return;
    std::string question =
        projects.size() == 1
            ? Format1(GetLangMsg("Do you want to delete the project?"), projects.front()->DisplayName())
            : Format1(GetLangMsg("Do you want to delete selected projects (%d)?"),
                      std::to_string(projects.size()));
    if (!view_.AskOkCancel(GetLangMsg("Project deleting"), question)) return;
    LogMessage(Lvl_Warning, GetLangMsg("Project deleting"), GetLangMsg("Deleting selected projects"));
    int deleted = 0;
    for (TProject* p : projects) {
        if (!p) continue;
        const std::string name = p->DisplayName();
        try {
            if (p == current_) SetCurrentProject(nullptr);
            TBaseLock lk(base_);
            DeleteProject(*p, base_);
            SetVocabulariesProject(PageModel(), p);
            DropProjectVocabularies(PageModel(), base_);
            SetVocabulariesProject(PageModel(), nullptr);
            TSelfLinks sl;
            sl.Project = p;
            sl.DeleteDBTable();
            DropKeywordsTable(p, &base_);
        } catch (const std::exception& e) {
            LogMessage(Lvl_Error, GetLangMsg("Project deleting"), name + ": " + e.what());
            break;
        }
        LogMessage(Lvl_Info, GetLangMsg("Project deleting"),
                   Format1(GetLangMsg("The project \"%s\" was deleted"), name));
        projects_.Delete(p);
        ++deleted;
    }
    if (deleted) ReloadProjects();
}

void TMainController::AskRecreateDB() {
    if (view_.AskYesNo("Question", GetLangMsg("nameHardDBError"))) {
        RecreateDB();
    } else {
        view_.StateChanged();
    }
}

void TMainController::RecreateDB() {
    if (!IsIdle() || Busy()) return;
    SetCurrentProject(nullptr);
    const std::filesystem::path file = DefaultDBFile();
    if (base_.Ready()) base_.Close();
    dbOpen_ = false;
    // The old file is kept beside the new one as a dated backup: nothing is lost on one Yes.
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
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
            OpenDatabase();
            return;
        }
        for (const char* side : {"-wal", "-shm"}) {
            std::filesystem::path s = file;
            s += side;
            std::filesystem::path b = backup;
            b += side;
            std::filesystem::rename(s, b, ec);
        }
        LogMessage(Lvl_Warning, "DB Error", "The old database was kept as " + backup.string());
    }
    SetGlobalDBError(false);
    OpenDatabase();
    ReloadProjects();
}

// ---- crawl completion ----------------------------------------------------------------------

void TMainController::OnCrawlDone() {
    if (completing_) return;
    completing_ = true;
    UpdateTick();
    StopUpdateTimer();
    TProject* p = current_;
    NotWrittenURLs().Clear();
    if (!p) {
        FinishCrawl({});
        return;
    }
    progressModel_.Clear();
    progressModel_.SetMax1(7);
    progressModel_.CaptionSync("nameUpdatingStats");
    if (!closing_ && p->Mode() == pmRegular) {
        view_.ShowProgress(false);
        const bool reload = reloadNodes_;
        std::weak_ptr<bool> alive = alive_;
        step_.Run(
            [this, p, reload, alive] {
                RunAfterCrawlSteps(p, reload, loadCancelled_, progressModel_,
                                   [this, alive](const std::string& stepName, const std::string& error) {
                                       const std::string text = GetLangMsg(stepName) + ": " + error;
                                       MainLoop::instance().post(
                                           [this, alive, text] {
                                               if (auto a = alive.lock(); a && *a)
                                                   LogMessage(Lvl_Error, GetLangMsg("Error"), text);
                                           },
                                           this);
                                   });
            },
            [this](const std::string& error) {
                if (!error.empty()) LogMessage(Lvl_Error, GetLangMsg("Error"), error);
                SaveStage();
            });
    } else {
        SaveStage();
    }
}

void TMainController::SaveStage() {
    TProject* p = current_;
    if (!p) {
        FinishCrawl({});
        return;
    }
    p->SetPageCount(Internal200PageCount());
    const bool save = p->Mode() == pmRegular && p->ScanMode != smNone;
    if (p->ScanMode == smUpdatePages || p->ScanMode == smAppendLinks)
        LogMessage(Lvl_Info, GetLangMsg("URL scanning"), GetLangMsg("Scanning of selected URLs completed"));
    if (!save || p->InMemory() || !DatabaseOpen()) {
        p->TablesStatus = ptsAllSaved;
        FinishCrawl({});
        return;
    }
    step_.Run([this, p] { SaveProjectToDB(*p, base_, &progressModel_); },
              [this](const std::string& error) { FinishCrawl(error); });
}

void TMainController::FinishCrawl(const std::string& saveError) {
    TProject* p = current_;
    if (!saveError.empty())
        LogMessage(Lvl_Error, GetLangMsg("Error"), GetLangMsg("nameProjectSaveError") + ": " + saveError);
    if (p) {
        if (p->Mode() == pmLinksSet) {
            LogMessage(Lvl_Project_Scan, GetLangMsg("nameURLSetScanEnd"));
        } else if (p->ScanMode == smFullScan) {
            ++projectsDone_;
            // Said as it ended: a pause keeps the queue, a stop drops it, only the rest completed.
            const char* pattern = p->IsPaused()   ? "Scanning of the project \"%s\" paused"
                                  : crawlStopped_ ? "Scanning of the project \"%s\" stopped"
                                                  : "Scanning of the project \"%s\" completed";
            LogMessage(Lvl_Project_Scan, Format1(GetLangMsg(pattern), p->DisplayName()));
        } else if (p->ScanMode == smAppendLinks) {
            ++projectsDone_;
        }
        p->ScanMode = smNone;
        if (p->Mode() == pmRegular) ApplyProjectState(p);
    }
    crawlStopped_ = false;
    // The session goes after the done chain that called us has unwound.
    if (session_) {
        auto holder = std::make_shared<std::unique_ptr<TCrawlSession>>(std::move(session_));
        MainLoop::instance().post([holder] { holder->reset(); });
    }
    RefreshStatus(false);
    crawlProject_ = nullptr;
    completing_ = false;
    view_.HideProgress();
    view_.ProjectsChanged();
    view_.PagesChanged();
    SetWorkingStatus(wsIdle);
    if (closing_) return;
    if (projects_.RescanCount() > 0) {
        std::weak_ptr<bool> alive = alive_;
        batchTimer_ = MainLoop::instance().startTimer(
            std::chrono::milliseconds(300),
            [this, alive] {
                if (auto a = alive.lock(); a && *a) {
                    batchTimer_ = 0;
                    if (!closing_ && projects_.RescanCount() > 0) StartNextMarkedProject();
                }
            },
            true);
    }
}

// ---- update pass and status bar ------------------------------------------------------------

void TMainController::StartUpdateTimer() {
    StopUpdateTimer();
    updateTimer_ = MainLoop::instance().startTimer(std::chrono::milliseconds(2000), [this] { UpdateTick(); });
}

void TMainController::StopUpdateTimer() {
    if (updateTimer_) MainLoop::instance().stopTimer(updateTimer_);
    updateTimer_ = 0;
}

void TMainController::UpdateTick() {
    TThreadPool* pool = session_ ? session_->Pool() : nullptr;
    TUpdatePassInput in;
    in.hasProject = current_ != nullptr;
    in.status = status_;
    in.hasPool = pool != nullptr;
    in.projectMode = current_ ? current_->Mode() : pmNone;
    in.scanMode = current_ ? current_->ScanMode : smNone;
    in.maxScanTimeHours = AppConfig().MaxScanTime();
    in.poolElapsedSec =
        pool
            ? std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - crawlStart_)
                  .count()
            : 0;
    if (status_ == wsScaning && !completing_)
        in.freeMemory = FreeMemoryProbe ? FreeMemoryProbe() : GetFreeMemory();
    const TUpdatePassPlan plan = PlanUpdatePass(in);
    if (plan.storeCrawlCounts) {
        current_->SetPageCount(Internal200PageCount());
        if (pool) current_->AvgPgDlSpeed = pool->AvgPgDlSpeed();
    }
    if (plan.repaintProjects) view_.ProjectsChanged();
    if (plan.updateH1DupCount) RecountDupH1(false);
    if (plan.refreshPages) view_.PagesChanged();
    if (plan.refreshStatus || status_ == wsAborting) RefreshStatus(false);
    if (completing_) return;
    switch (plan.stop) {
        case TCrawlStopReason::LowMemory:
            LogMessageLoc(Lvl_Error, "Project scanning", CrawlStopLogKey(plan.stop));
            ActionStop();
            break;
        case TCrawlStopReason::TimeLimit:
            LogMessageLoc(Lvl_Project_Scan, CrawlStopLogKey(plan.stop));
            ActionStop();
            break;
        case TCrawlStopReason::None:
            break;
    }
}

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
    TThreadPool* pool = session_ ? session_->Pool() : nullptr;
    if (pool) {
        in.hasPool = true;
        // Our own clock: the pool's tick count means nothing while it is still preparing.
        in.poolElapsedSec = crawlElapsedBefore_ + std::chrono::duration_cast<std::chrono::seconds>(
                                                      std::chrono::steady_clock::now() - crawlStart_)
                                                      .count();
        in.poolActiveThreads = pool->ActiveThreadsCount();
        in.poolProgress = pool->Progress();  // also brings the project's done count up to date
    }
    if (crawlProject_) {
        const TThreadPoolMetrics& m = crawlProject_->Metrics;
        in.pagesDone = m.PagesDone.load();
        // After the pool has gone the store holds every processed page.
        if (!pool && HasCrawlLists())
            in.pagesDone = std::max<std::int64_t>(in.pagesDone, PageStore().Count());
        in.pagesQueued =
            std::max<std::int64_t>(m.PagesTotalPushed.load(), pool ? pool->TotalPushedPages() : 0);
        in.pagesQueued = std::max(in.pagesQueued, in.pagesDone);
        in.totalLinks = in.pagesQueued;
        in.hasProject = true;
        if (pool) crawlProject_->AvgPgDlSpeed = pool->AvgPgDlSpeed();
        in.projectAvgSpeed = crawlProject_->AvgPgDlSpeed;
    }
    in.projectsDone = projectsDone_;
    in.projectsQueued = projectsQueued_;
    if (HasCrawlLists()) {
        TReadLock lock(PageStore());
        in.storedPages = PageStore().Count();
        in.viewRowCount = PageStore().View().Count();
    }
    if (current_ && current_->IsPaused())
        in.queuedLeft = std::max<std::int64_t>(
            0, std::int64_t{current_->Metrics.PagesTotalPushed.load()} - current_->Metrics.PagesDone.load());
    if (JobCounters) JobCounters(in);
    const TStatusRefresh r = RefreshStatusData(in, statusData_);
    if (r.progress) progress_ = *r.progress;
    if (r.projectElapsedSec && crawlProject_)
        crawlProject_->Metrics.ElapsedTimeSec = static_cast<std::int32_t>(*r.projectElapsedSec);
    view_.StatusPanelsChanged();
}

std::array<std::string, TMainController::kStatusPanels> TMainController::StatusPanels() const {
    return statusData_.PanelTexts();
}

// ---- closing -------------------------------------------------------------------------------

void TMainController::SetVersionCheckRunning(bool running) {
    versionCheckRunning_ = running;
    if (!running && closing_ && IsIdle() && !Busy()) RequestClose();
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
    if (session_) {
        closing_ = true;
        if (status_ == wsScaning) {
            crawlStopped_ = true;
            SetWorkingStatus(wsAborting);
            session_->Stop();
        }
        return false;
    }
    if (status_ == wsLoadingDB || loading_) {
        closing_ = true;
        CancelLoad();
        return false;
    }
    if (completing_ || step_.Busy() || status_ != wsIdle) {
        closing_ = true;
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
    if (IsIdle() && !Busy()) SetCurrentProject(nullptr);
    closing_ = true;
}

}  // namespace kes
