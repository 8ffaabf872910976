#include "ui/control/crawl_controller.h"

#include <algorithm>
#include <unordered_set>

#include "crawler/chains.h"
#include "crawler/crawl_end_stages.h"
#include "crawler/crawl_session.h"
#include "crawler/queue_manager.h"
#include "crawler/thread_pool.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/disposer.h"
#include "foundation/lang_msg.h"
#include "foundation/projects_table.h"
#include "foundation/proxy.h"
#include "foundation/proxy_failure.h"
#include "foundation/proxy_probe.h"
#include "foundation/url_functions.h"
#include "model/image_element_rows.h"
#include "model/link_targets.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "platform/folders.h"
#include "platform/memory_info.h"
#include "ui/control/chain_counters.h"
#include "ui/control/controller_texts.h"
#include "ui/control/crawl_start_steps.h"
#include "ui/control/cut_pages.h"
#include "ui/control/main_controller.h"
#include "ui/control/project_tables.h"
#include "ui/control/project_url.h"
#include "ui/control/status_bar_data.h"
#include "ui/control/update_pass.h"

namespace kes {

TCrawlController::TCrawlController(const TControllerContext& context, TProjectsController& projects)
    : TControllerPart(context), projects_(projects) {}

TCrawlController::~TCrawlController() {
    Shutdown();
}

void TCrawlController::Shutdown() {
    *alive_ = false;
    if (proxyProbe_) proxyProbe_->Cancel();
    proxyStep_.Cancel();
    recordStep_.Cancel();
    rulesCheck_.Cancel();
    StopUpdateTimer();
    session_.reset();
    endedSessions_.ReleaseNow();
    MainLoop::instance().removePosted(this);
}

// ---- starting ------------------------------------------------------------------------------

void TCrawlController::InvalidProjectURL(const std::string& url) {
    log_.Add(Lvl_Error, GetLangMsg("Scanning error"), GetLangMsg("InvalidProjectURL") + " ( " + url + " )");
    view_.FocusUrl();
}

void TCrawlController::NewCountsForStart() {
    projectsQueued_ = 0;
    projectsDone_ = 0;
}

void TCrawlController::ActionStart() {
    reloadNodes_ = false;
    if (session_ && status_.WorkingStatus() == wsScaning) {
        // The start button reads Pause while a crawl runs.
        ActionPause();
        return;
    }
    if (rulesCheck_.Busy()) return;
    // A broken scraping rule stops the start before anything changes; the check says why. A
    // rule it has to ask the XQuery helper about is checked on a worker, as the helper's first
    // start takes seconds, and the start goes on from its answer.
    switch (CheckScrapRulesForStart(rulesCheck_, AppConfig(), [this](bool allowed) {
        view_.StateChanged();
        if (allowed && !status_.ClosePending()) StartChecked();
    })) {
        case TRulesCheck::Allowed:
            StartChecked();
            break;
        case TRulesCheck::Checking:
            view_.StateChanged();
            break;
        case TRulesCheck::Refused:
            break;
    }
}

void TCrawlController::StartChecked() {
    const std::string text = view_.UrlText();
    if (view_.MemoryMode() && projects_.Current() && !projects_.Current()->InMemory()) {
        if (!status_.IsIdle()) return;
        // Closing the stored project empties the field: the address in it is the one crawled.
        projects_.SetCurrent(nullptr);
        view_.SetUrlText(text);
    }
    // Start and Resume act on the current project whatever the field holds; only an address
    // typed there that differs from the project's names another site.
    const bool typed = !projects_.Current() || (!TrimLines({text}).empty() &&
                                                TrimLines({text}).front() != projects_.Current()->URL());
    NewCountsForStart();
    StartCurrentProject(smFullScan, typed);
    if (projects_.Current()) projects_.Current()->LastScanDate = NowAsUtcDateTime();
}

bool TCrawlController::CanStart() {
    if (!StartSettled() || status_.ClosePending()) return false;
    if (GlobalDBError()) {
        log_.Add(Lvl_Error, GetLangMsg("nameDBError"));
        return false;
    }
    if (!status_.DatabaseOpen() && !view_.MemoryMode()) {
        log_.Add(Lvl_Error, GetLangMsg("Scanning error"), "No project database is open.");
        return false;
    }
    if (AppConfig().UseProxy && AppConfig().ProxyList.Count() == 0) {
        log_.Add(Lvl_Error, GetLangMsg("Scanning error"), GetLangMsg("nameProxyListEmpty"));
        return false;
    }
    return true;
}

void TCrawlController::StartCurrentProject(TScanMode mode, bool checkUrlText) {
    StartCurrentProject(mode, checkUrlText, {}, {});
}

void TCrawlController::StartCurrentProject(TScanMode mode, bool checkUrlText, std::vector<std::string> lines,
                                           std::vector<TInitPage> rescan) {
    if (!CanStart()) return;
    TProject* p = projects_.Current();
    startAfterLoad_.reset();
    if (mode == smFullScan && checkUrlText) {
        std::string login;
        p = ProjectForTypedURL(login, view_.UrlText());
        if (!p) return;
        startLogin_ = login;
        startLoginProject_ = p;
    }
    if (!p) return;
    BeginCrawl(p, mode, std::move(lines), std::move(rescan));
}

TProject* TCrawlController::ProjectForTypedURL(std::string& login, const std::string& text) {
    if (TrimLines({text}).empty()) {
        view_.FocusUrl();
        return nullptr;
    }
    const auto typedURL = NormalizeProjectURL(text);
    if (!typedURL) {
        InvalidProjectURL(TrimLines({text}).front());
        return nullptr;
    }
    // The project keeps and shows the URL without the credentials; they log the crawl in.
    const TStartURL start = ParseStartURL(*typedURL);
    const std::string& url = start.URL;
    login = start.Login;
    if (!start.Login.empty()) view_.SetUrlText(start.URL);
    const bool memory = view_.MemoryMode() || !status_.DatabaseOpen();
    TProject* p = memory ? nullptr : projects_.List().FindByURL(url);
    if (p) {
        if (p != projects_.Current()) projects_.SetCurrent(p);
        if (projects_.Current() != p) return nullptr;
        // The project loads its tables first: its crawl starts once its pages have settled.
        if (!status_.PagesSettled()) {
            startAfterLoad_ = TStartAfterLoad{.Project = p, .Text = text};
            return nullptr;
        }
        p->SetURL(url);
    } else {
        p = projects_.AddTyped(url, memory);
        if (!p) return nullptr;
    }
    // A start below the root crawls that folder only.
    const auto folderRule = p->Mode() == pmRegular ? StartFolderRule(p->URL()) : std::nullopt;
    if (folderRule) {
        AppConfig().Include.Add(*folderRule);
        if (!p->InMemory()) {
            try {
                AppConfig().SaveProjectSettingsToDB(p->ID, base_);
            } catch (const std::exception& e) {
                log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
            }
        }
    }
    return p;
}

void TCrawlController::StartLinksAppendToProject(const std::vector<std::string>& lines) {
    TProject* current = projects_.Current();
    if (!current || current->Mode() != pmRegular || !status_.PagesSettled()) return;
    const std::vector<std::string> trimmed = TrimLines(lines);
    if (trimmed.empty()) return;
    std::vector<std::string> ofSite = FilterLinesOfDomain(trimmed, current->SiteKey());
    if (ofSite.empty()) {
        // Every line belongs to another site: nothing would be crawled, so nothing starts.
        view_.ShowMessage(GetLangMsg("Scanning error"),
                          FillPattern(GetLangMsg("None of the URLs belongs to %s; nothing was started."),
                                      current->SiteKey()),
                          false);
        return;
    }
    NewCountsForStart();
    if (ofSite.size() == trimmed.size()) {
        log_.Add(Lvl_Project_Scan,
                 FillPattern(FillPattern(GetLangMsg("nameAddLinks"), current->DisplayName()),
                             std::to_string(ofSite.size())));
    } else {
        // The count the list showed, and the lines of another site by name: the user sees which.
        std::vector<std::string> other;
        std::size_t k = 0;
        for (const std::string& l : trimmed)
            if (k < ofSite.size() && ofSite[k] == l)
                ++k;
            else
                other.push_back(l);
        constexpr std::size_t kNamed = 10;
        std::string named;
        for (std::size_t i = 0; i < other.size() && i < kNamed; ++i) named += (i ? ", " : "") + other[i];
        if (other.size() > kNamed)
            named += " " + FillPattern(GetLangMsg("nameAndMore"), std::to_string(other.size() - kNamed));
        log_.Add(Lvl_Project_Scan,
                 FormatLangText(GetLangMsg("nameAddLinksLeftOut"),
                                {current->DisplayName(), std::to_string(ofSite.size()),
                                 std::to_string(trimmed.size()), current->SiteKey(), named}));
    }
    StartCurrentProject(smAppendLinks, false, std::move(ofSite), {});
}

void TCrawlController::StartLinkSetProject(const std::vector<std::string>& lines) {
    if (!status_.PagesSettled()) return;
    std::vector<std::string> trimmed = TrimLines(lines);
    if (trimmed.empty()) return;
    NewCountsForStart();
    TProject* p = projects_.AddLinkSet(WithScheme(trimmed.front(), "https"));
    BeginCrawl(p, smFullScan, std::move(trimmed), {});
}

void TCrawlController::StartRescan(std::vector<TInitPage> pages, bool stopped, bool afterRemoval) {
    TProject* current = projects_.Current();
    afterRemoval_ = afterRemoval;
    if (!current || current->Mode() != pmRegular || !StartSettled()) {
        afterRemoval_ = false;
        return;
    }
    std::erase_if(pages, [](const TInitPage& p) { return TrimLines({p.URL}).empty(); });
    if (!pages.empty()) {
        NewCountsForStart();
        stopBeforeFetch_ = stopped;
        StartCurrentProject(smUpdatePages, false, {}, std::move(pages));
        stopBeforeFetch_ = false;
        reloadNodes_ = Running();
    }
    afterRemoval_ = false;
}

bool TCrawlController::StartSettled() const {
    return status_.PagesSettled() || (afterRemoval_ && !status_.Busy());
}

// ---- the start sequence --------------------------------------------------------------------

// A crawl starts in these steps, one after the other; a step that waits for a worker goes on
// with the next once the worker has answered.
const TCrawlController::TStartStep TCrawlController::kStartSequence[] = {
    &TCrawlController::ProbeProxiesStep,    // the crawl's proxies answer; nothing changes before
    &TCrawlController::RecordAdditionStep,  // an addition is recorded in the project's row
    &TCrawlController::EmptyMemoryStep,     // the project becomes the crawl's; a fresh crawl's memory empties
    &TCrawlController::CleanTablesStep,     // its tables are made ready (dropped and made anew)
    &TCrawlController::CrawlStep,           // the pool starts
};

void TCrawlController::BeginCrawl(TProject* p, TScanMode mode, std::vector<std::string> lines,
                                  std::vector<TInitPage> rescan) {
    auto start = std::make_shared<TCrawlStart>();
    start->Project = p;
    start->ProjectID = p->ID;
    start->Mode = mode;
    start->Config = AppConfig().Snapshot();
    start->WholeSite = mode == smFullScan && p->Mode() == pmRegular;
    // Appending URLs to a site, crawling chosen pages again or a loose set of URLs: the lines
    // are the crawl's start. A whole site starts at its URL.
    if (!start->WholeSite) {
        const std::string_view scheme = SchemeForAddedLines(p->URL(), p->Mode() == pmLinksSet);
        for (const auto& l : lines) start->Lines.push_back(WithScheme(l, scheme));
    }
    if (mode == smUpdatePages) {
        start->Rescan = std::move(rescan);
        start->StoppedBeforeFetch = stopBeforeFetch_;
    }
    RunStart(std::move(start));
}

void TCrawlController::RunStart(std::shared_ptr<TCrawlStart> start) {
    while (start->Step < std::size(kStartSequence)) {
        if ((this->*kStartSequence[start->Step])(start) != TStepResult::Next) return;
        ++start->Step;
    }
}

void TCrawlController::ContinueStart(std::shared_ptr<TCrawlStart> start) {
    ++start->Step;
    RunStart(std::move(start));
}

// A crawl of a site that clears its earlier pages, resumes its queue or adds to it: a proxy that
// fails would leave only its errors in their place. Chosen pages crawled again have already
// given up their records, so asking first would save nothing there.
bool TCrawlController::ProbesProxies(const TProject& p, TScanMode mode) const {
    const TConfig& cfg = AppConfig();
    return cfg.UseProxy && cfg.ProxyList.Count() > 0 && p.Mode() == pmRegular &&
           (mode == smFullScan || mode == smAppendLinks);
}

TCrawlController::TStepResult TCrawlController::ProbeProxiesStep(const std::shared_ptr<TCrawlStart>& start) {
    TProject* p = start->Project;
    if (!ProbesProxies(*p, start->Mode)) return TStepResult::Next;
    auto probe = std::make_shared<TProxyProbe>(*start->Config, *p, p->URL());
    auto failures = std::make_shared<std::vector<std::string>>();
    log_.Add(Lvl_Project_Scan, GetLangMsg("nameProxyProbing"));
    const bool started = proxyStep_.Run([probe, failures] { *failures = probe->Run(); },
                                        [this, start, failures](const std::string&) {
                                            if (ProxiesProbed(*start, *failures)) ContinueStart(start);
                                        });
    if (!started) return TStepResult::Ends;
    proxyProbe_ = std::move(probe);
    status_.WorkChanged();
    view_.StateChanged();
    return TStepResult::Waits;
}

// The crawl goes on without the proxies that failed; false when it does not start at all.
bool TCrawlController::ProxiesProbed(TCrawlStart& start, const std::vector<std::string>& failures) {
    proxyProbe_.reset();
    // A crawl that does not start after all leaves the pages settled (a batch goes on).
    status_.WorkChanged();
    view_.StateChanged();
    TProject* p = start.Project;
    if (!StartStillWanted(start)) return false;
    const auto failed =
        std::count_if(failures.begin(), failures.end(), [](const std::string& f) { return !f.empty(); });
    if (failed > 0 && failed == static_cast<std::ptrdiff_t>(failures.size())) {
        for (const std::string& f : failures) log_.Add(Lvl_Error, GetLangMsg("Scanning error"), f);
        log_.Add(Lvl_Error, GetLangMsg("Scanning error"),
                 FillPattern(GetLangMsg("nameProxiesAllFailed"), p->DisplayName()));
        status_.RefreshStatus(false);
        return false;
    }
    auto use = std::make_shared<TConfig>(*start.Config);
    for (std::size_t i = 0; i < failures.size(); ++i)
        if (!failures[i].empty())
            log_.Add(Lvl_Warning, GetLangMsg("Scanning error"),
                     failures[i] + ". " + GetLangMsg("nameProxyDropped"));
    for (int i = static_cast<int>(failures.size()) - 1; i >= 0; --i)
        if (!failures[static_cast<std::size_t>(i)].empty()) use->ProxyList.Delete(i);
    start.Config = std::move(use);
    return true;
}

bool TCrawlController::StartStillWanted(const TCrawlStart& start) const {
    // The project went or another took its place meanwhile: nothing starts.
    const TProject* p = start.Project;
    return !status_.ClosePending() && projects_.Current() == p && p->ID == start.ProjectID &&
           status_.IsIdle();
}

TCrawlController::TStepResult TCrawlController::RecordAdditionStep(
    const std::shared_ptr<TCrawlStart>& start) {
    TProject& p = *start->Project;
    // A project not saved (or not read) has no finished pages to keep: one cut off stays one to
    // crawl again.
    if (start->Mode != smAppendLinks || p.InMemory() || p.Mode() != pmRegular || !status_.DatabaseOpen() ||
        p.TablesStatus == ptsNotSaved || p.DBLoadError)
        return TStepResult::Next;
    const bool started =
        recordStep_.Run(BeginCutRecord(p, ckAppend, StartLineURLs(start->Lines), data_.PageStore, base_),
                        [this, start](const std::string& error) { AdditionRecorded(start, error); });
    if (!started) {
        p.Cut.EndWork();  // never stored
        return TStepResult::Ends;
    }
    status_.WorkChanged();
    view_.StateChanged();
    return TStepResult::Waits;
}

void TCrawlController::AdditionRecorded(const std::shared_ptr<TCrawlStart>& start, const std::string& error) {
    status_.WorkChanged();
    view_.StateChanged();
    TProject& p = *start->Project;
    if (!error.empty()) {
        p.Cut.EndWork();
        log_.Add(Lvl_Error, GetLangMsg("Error"), error);
        return;
    }
    if (StartStillWanted(*start)) {
        ContinueStart(start);
        return;
    }
    // Nothing was added: the record is taken back.
    p.Cut.EndWork();
    try {
        SaveProjectCut(p, base_);
    } catch (const std::exception& e) {
        log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
    }
}

TCrawlController::TStepResult TCrawlController::EmptyMemoryStep(const std::shared_ptr<TCrawlStart>& start) {
    TProject* p = start->Project;
    crawlStart_ = std::chrono::steady_clock::now();
    crawlElapsedBefore_ = p->IsPaused() ? p->Metrics.ElapsedTimeSec.load() : 0;
    pauseAsked_ = false;
    if (projectsQueued_ == 0) projectsQueued_ = 1;
    const std::int64_t pushedBefore = p->Metrics.PagesTotalPushed.load();
    // Appended and rescanned pages join the pages kept: the totals count those too.
    const bool adds = start->Mode == smAppendLinks || start->Mode == smUpdatePages;
    queuedBase_ = adds ? pushedBefore : 0;
    queuedFloor_ = p->IsPaused() ? pushedBefore : 0;
    const bool keepsSpeed = adds || p->IsPaused();
    speedBefore_ = keepsSpeed ? p->AvgPgDlSpeed : 0;
    speedPagesBefore_ = keepsSpeed ? std::int64_t{p->Metrics.PagesDone.load()} : 0;
    countsFromNothing_ = !p->IsPaused() && start->Mode == smFullScan;
    start->Threads = AppConfig().ThreadCount();
    // A rescan stopped while its pages went keeps the status the Stop gave it; one that goes on
    // from their removal keeps the one its press gave.
    if (const TWorkingStatus s = start->StoppedBeforeFetch ? wsAborting : wsScaning;
        status_.WorkingStatus() != s)
        status_.SetWorkingStatus(s);
    // The panels start from nothing: the last crawl's counts are not this one's.
    status_.RefreshStatus(true);
    if (start->WholeSite && !p->IsPaused()) log_.AddLoc(Lvl_Project_Scan, "Cleaning project data");
    CreateSession();
    try {
        session_->UseProject(*p, startLoginProject_ == p ? startLogin_ : std::string());
        if (start->WholeSite) p->LastScanDate = NowAsUtcDateTime();
        // A fresh crawl of the whole site empties the project's memory here, views first.
        start->EmptiesTables = session_->MakeCurrent(start->Mode, *start->Config);
        crawlProject_ = p;
        // The site is crawled anew: nothing is left offered, and a crawl cut off now is one
        // of the whole site, to be crawled again.
        if (start->EmptiesTables && (p->Cut.Kind != ckNone || !p->Cut.Offered.empty())) {
            p->Cut.Clear();
            if (!p->InMemory() && status_.DatabaseOpen()) {
                try {
                    SaveProjectCut(*p, base_);
                } catch (const std::exception& e) {
                    log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
                }
            }
        }
    } catch (const std::exception& e) {
        CleanUpFailed(e.what(), start->WholeSite);
        return TStepResult::Ends;
    }
    return TStepResult::Next;
}

// Dropping and making anew a large project's tables takes a second and more: that runs on the
// background step while the window answers, and the crawl starts once it is done. Anything
// quicker runs here and the crawl starts at once.
TCrawlController::TStepResult TCrawlController::CleanTablesStep(const std::shared_ptr<TCrawlStart>& start) {
    if (start->EmptiesTables) {
        cleaning_ = true;
        TCrawlSession* session = session_.get();
        std::weak_ptr<bool> alive = alive_;
        if (step_.Run([session] { session->CleanUpForCrawl(); },
                      [this, alive, start](const std::string& error) {
                          if (auto a = alive.lock(); !a || !*a) return;
                          cleaning_ = false;
                          if (!error.empty()) {
                              CleanUpFailed(error, start->WholeSite);
                              return;
                          }
                          ContinueStart(start);
                      })) {
            view_.StateChanged();
            return TStepResult::Waits;
        }
        cleaning_ = false;
    }
    try {
        session_->CleanUpForCrawl();
    } catch (const std::exception& e) {
        CleanUpFailed(e.what(), start->WholeSite);
        return TStepResult::Ends;
    }
    return TStepResult::Next;
}

void TCrawlController::CleanUpFailed(const std::string& error, bool wholeSite) {
    // An addition that never wrote a page is no addition cut off.
    if (TProject* p = projects_.Current(); p && p->Cut.Kind == ckAppend) {
        p->Cut.EndWork();
        try {
            SaveProjectCut(*p, base_);
        } catch (const std::exception& e) {
            log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
        }
    }
    session_.reset();
    crawlProject_ = nullptr;
    countsFromNothing_ = false;
    log_.Add(Lvl_Error, GetLangMsg("nameDBError"), error);
    if (wholeSite) SetGlobalDBError(true);
    status_.SetWorkingStatus(wsIdle);
    view_.StateChanged();
    if (wholeSite && !status_.ClosePending()) status_.AskRecreateDB();
}

TCrawlController::TStepResult TCrawlController::CrawlStep(const std::shared_ptr<TCrawlStart>& start) {
    // Stopped or closed while the data was cleaned up: the crawl ends before it has begun.
    if (crawlStopped_ || status_.ClosePending()) {
        session_->EndUnstarted();
        view_.StateChanged();
        return TStepResult::Ends;
    }
    TProject* p = start->Project;
    crawlStart_ = std::chrono::steady_clock::now();
    projects_.ApplyState(p);
    // Stopped while its pages were taken out: it ends as a stopped crawl, through the end of its
    // writers (which count the project as the removal left it), without asking for a page.
    if (start->StoppedBeforeFetch) {
        crawlStopped_ = true;
        start->Threads = 1;
        session_->StopBeforeFetch = true;
    } else {
        LogCrawlStart(p, start->WholeSite, start->Threads, *start->Config);
    }
    try {
        PrepareCrawlStart(*p, start->Mode, AppConfig(), base_, DataDir(), data_.ScrapingReport);
    } catch (const std::exception& e) {
        log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
    }
    if (start->WholeSite && !p->IsPaused()) FetchFavicon(*p, start->Config);
    try {
        if (start->Mode == smUpdatePages && !start->Rescan.empty())
            session_->Start(start->Threads, start->Config, start->Rescan);
        else
            session_->Start(start->Threads, start->Config, start->Lines);
    } catch (const std::exception& e) {
        log_.Add(Lvl_Error, GetLangMsg("Scanning error"), e.what());
        session_->OnDone();
    }
    if (start->StoppedBeforeFetch) projects_.List().RemoveRescanMarks();
    StartUpdateTimer();
    status_.RefreshStatus(false);
    view_.StateChanged();
    return TStepResult::Next;
}

void TCrawlController::CreateSession() {
    session_ = std::make_unique<TCrawlSession>(base_, data_);
    session_->FirstThreadLead = FirstThreadLead;
    session_->OnCleanUp = OnCrawlCleanUp;
    // The project is marked saved by SaveProjectToDB, after the completion steps.
    session_->MarkSavedWhenDone = false;
    // ...and writes the vocabularies there too, off the main thread.
    session_->SaveVocabulariesWhenDone = false;
    session_->OnLogMessage = log_.Handler();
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
}

void TCrawlController::FetchFavicon(const TProject& p, std::shared_ptr<const TConfig> cfg) {
    const std::int64_t id = p.ID;
    FetchProjectFavicon(favicon_, p, std::move(cfg), [this, id](std::vector<unsigned char> icon) {
        TProject* project = projects_.List().ProjectByID(id);
        if (!project || project->InMemory() || icon.empty()) return;
        project->IconStream = std::move(icon);
        projects_.List().UpdateIcon(*project);
        view_.ProjectsChanged();
        // A crawl still running stores the icon with the project at its end.
        if (project == crawlProject_ || !status_.DatabaseOpen()) return;
        try {
            TBaseLock lk(base_);
            SaveProject(*project, base_);
        } catch (const std::exception& e) {
            log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
        }
    });
}

namespace {

// ", Proxy-server: host:port, ..." when the crawl goes through proxies: a failure the site
// seems to give may be theirs.
std::string ProxiesOfCrawl(const TConfig& cfg) {
    if (!cfg.UseProxy || cfg.ProxyList.Count() == 0) return {};
    std::string r = ", " + GetLangMsg("Proxy-server") + ": ";
    for (int i = 0; i < cfg.ProxyList.Count(); ++i) {
        if (i > 0) r += ", ";
        if (i == 5) {
            r += "... (" + std::to_string(cfg.ProxyList.Count()) + ")";
            break;
        }
        r += ProxyAddress(cfg.ProxyList[i]);
    }
    return r;
}

}  // namespace

void TCrawlController::LogCrawlStart(const TProject* p, bool wholeSite, int threads, const TConfig& cfg) {
    if (wholeSite) {
        std::string line = FillPattern(GetLangMsg("Scanning project \"%s\" started"), p->DisplayName());
        line += " (User-Agent: " + cfg.UserAgentNameForCurl(p) + ", " + GetLangMsg("Threads") + ": " +
                std::to_string(threads) + ", " + GetLangMsg("nameRobotsInfo") + ": " +
                GetLangMsg(cfg.CheckFileRobots ? "nameYes" : "nameNo") + ProxiesOfCrawl(cfg) + ")";
        log_.Add(Lvl_Project_Scan, line);
    } else if (p->Mode() == pmLinksSet) {
        // A URL list has no name of its own: the host it starts on names it.
        log_.Add(Lvl_Project_Scan, FillPattern(GetLangMsg("nameURLSetScanStart"),
                                               p->SiteKey().empty() ? p->DisplayName() : p->SiteKey()));
    } else {
        log_.Add(Lvl_Project_Scan,
                 FillPattern(GetLangMsg("Scanning project \"%s\" started"), p->DisplayName()));
    }
}

// ---- pause and stop ------------------------------------------------------------------------

void TCrawlController::ActionPause() {
    if (!projects_.Current() || status_.WorkingStatus() != wsScaning) return;
    // A crawl that has ended and is being completed has nothing left to pause.
    if (!session_ || completing_ || cleaning_) return;
    session_->Pause();
    if (crawlProject_) crawlProject_->SetIsPaused(true);
    pauseAsked_ = true;
    status_.RefreshStatus(false);
    view_.StateChanged();
}

void TCrawlController::ActionStop() {
    if (status_.ClosePending()) return;
    TProject* current = projects_.Current();
    if (status_.PagesSettled() && current && current->IsPaused()) {
        // Stop while paused drops the saved queue: the project starts afresh next time.
        current->SetIsPaused(false);
        if (!current->InMemory() && status_.DatabaseOpen()) {
            try {
                TBaseLock lk(base_);
                SaveProject(*current, base_);
                DeleteSavedQueue(current->ID, base_);
            } catch (const std::exception& e) {
                log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
            }
        }
        view_.ProjectsChanged();
        // The dropped queue is no longer left to crawl.
        status_.RefreshStatus(false);
        view_.StateChanged();
        return;
    }
    if (status_.WorkingStatus() == wsScaning && session_) {
        crawlStopped_ = true;
        status_.SetWorkingStatus(wsAborting);
        session_->Stop();
        projects_.List().RemoveRescanMarks();
        view_.StateChanged();
    }
}

bool TCrawlController::StopForClose() {
    if (!session_) return false;
    if (status_.WorkingStatus() == wsScaning) {
        crawlStopped_ = true;
        status_.SetWorkingStatus(wsAborting);
        session_->Stop();
    }
    return true;
}

// ---- the batch of marked projects ----------------------------------------------------------

void TCrawlController::MarkProjectsForRescan(const std::vector<TProject*>& projects) {
    NewCountsForStart();
    for (TProject* p : projects)
        if (p && !p->RescanMark) {
            p->RescanMark = true;
            ++projectsQueued_;
        }
    view_.ProjectsChanged();
    // Once the menu's call has returned; work under way holds the batch until the pages settle.
    std::weak_ptr<bool> alive = alive_;
    MainLoop::instance().post(
        [this, alive] {
            if (auto a = alive.lock(); a && *a && status_.PagesSettled()) PagesSettled();
        },
        this);
}

void TCrawlController::PagesSettled() {
    if (startAfterLoad_) return StartAfterLoad();
    if (!status_.ClosePending() && projects_.List().RescanCount() > 0) StartNextMarkedProject();
}

void TCrawlController::StartAfterLoad() {
    const TStartAfterLoad start = std::move(*startAfterLoad_);
    startAfterLoad_.reset();
    // Another project was picked meanwhile, or the load was cancelled: nothing starts.
    if (projects_.Current() != start.Project || projects_.LoadCancelled() || !CanStart()) return;
    std::string login;
    TProject* p = ProjectForTypedURL(login, start.Text);
    if (!p) return;
    startLogin_ = login;
    startLoginProject_ = p;
    p->LastScanDate = NowAsUtcDateTime();
    BeginCrawl(p, smFullScan, {}, {});
}

void TCrawlController::StartNextMarkedProject() {
    // Top to bottom as the list shows them.
    for (TProject* p : projects_.InShownOrder()) {
        if (!p->RescanMark) continue;
        p->RescanMark = false;
        if (p != projects_.Current()) {
            projects_.SetCurrent(p);
            // The project loads first; the batch goes on when its pages have settled.
            if (!status_.PagesSettled()) {
                p->RescanMark = true;
                return;
            }
        }
        p->LastScanDate = NowAsUtcDateTime();
        StartCurrentProject(smFullScan, false);
        return;
    }
}

// ---- completion ----------------------------------------------------------------------------

void TCrawlController::OnCrawlDone() {
    if (completing_) return;
    completing_ = true;
    PassCrawlEndStage(TCrawlEndStage::WriterDone);
    countsFromNothing_ = false;  // the pool has counted this crawl, or ended without running
    UpdateTick();
    // The pool has gone: its speed over the whole run, not the last tick's (a crawl shorter
    // than a tick would keep the 0 of its start).
    if (crawlProject_ && session_ && session_->Ran())
        crawlProject_->AvgPgDlSpeed = ProjectAvgSpeed(session_->EndSpeed());
    StopUpdateTimer();
    // The steps after the crawl count the H1 duplicates of every page.
    dupH1_.Cancel();
    TProject* p = projects_.Current();
    data_.NotWrittenURLs.Clear();
    if (!p) {
        FinishCrawl({});
        return;
    }
    TProgress2Model& progress = progressModel_;
    progress.Clear();
    progress.SetMax1(7);
    progress.CaptionSync("nameUpdatingStats");
    if (status_.ClosePending() || p->Mode() != pmRegular) {
        SaveStage();
        return;
    }
    view_.ShowProgress(false);
    const bool reload = reloadNodes_;
    std::weak_ptr<bool> alive = alive_;
    std::atomic<bool>& cancelled = projects_.LoadCancelled();
    step_.Run(
        [this, p, reload, alive, &cancelled, &progress] {
            RunAfterCrawlSteps(data_, p, reload, cancelled, progress,
                               [this, alive](const std::string& stepName, const std::string& error) {
                                   const std::string text = GetLangMsg(stepName) + ": " + error;
                                   MainLoop::instance().post(
                                       [this, alive, text] {
                                           if (auto a = alive.lock(); a && *a)
                                               log_.Add(Lvl_Error, GetLangMsg("Error"), text);
                                       },
                                       this);
                               });
        },
        [this](const std::string& error) {
            if (!error.empty()) log_.Add(Lvl_Error, GetLangMsg("Error"), error);
            SaveStage();
        });
}

void TCrawlController::SaveStage() {
    PassCrawlEndStage(TCrawlEndStage::EndStepsDone);
    TProject* p = projects_.Current();
    if (!p) {
        FinishCrawl({});
        return;
    }
    p->SetPageCount(Internal200PageCount(data_.PageStore));
    // The links a stopped rescan left queued are offered with the pages it did not bring back.
    if (session_) LeaveQueuedLinks(*p, session_->TakeLeftLinks());
    const bool save = p->Mode() == pmRegular && p->ScanMode != smNone;
    if (p->ScanMode == smUpdatePages || p->ScanMode == smAppendLinks) {
        // A crawl whose workers never started (robots.txt of none of the lines' sites could be
        // fetched) fetched nothing: it did not complete.
        const bool ran = session_ && session_->Ran();
        log_.Add(Lvl_Info, GetLangMsg("URL scanning"),
                 GetLangMsg(crawlStopped_ ? "Scanning of selected URLs stopped"
                            : ran         ? "Scanning of selected URLs completed"
                                  : "Scanning of selected URLs did not start: nothing could be fetched"));
    }
    if (!save || p->InMemory() || !status_.DatabaseOpen()) {
        p->TablesStatus = ptsAllSaved;
        FinishCrawl({});
        return;
    }
    // The save ends a rescan's record: the pages it did not bring back (stopped, or the
    // server did not answer) are offered for a rescan, and pages brought back are not. An
    // addition's ends likewise (what it did not bring in was not lost: nothing is offered).
    const bool rescan = p->Cut.Kind == ckRescan;
    // A page's graph row to another crawled again at the same moment can miss it (as can one a
    // stop comes between), and the pages it did not bring back leave rows that name them:
    // mended before the save.
    std::vector<std::string> chosen;
    if (rescan || p->Cut.Kind == ckAppend) chosen = p->Cut.URLs;
    // The pages it wrote, new ones and those brought back under kept IDs among them, give a
    // source to the rows that lack one.
    const std::int32_t firstNew = p->Cut.Start.FirstNewID;
    const std::unordered_set<std::int32_t> kept = p->Cut.KeptIDs();
    const std::vector<std::string> lostNow =
        rescan ? URLsNotHeld(data_.PageStore, p->Cut.URLs) : std::vector<std::string>{};
    const bool lost = !lostNow.empty();
    // A crawl counts what it was given: the pages it took out and did not bring back are not
    // counted now, but when a rescan brings them.
    if (lost) CountFromCutStart(*p, data_.PageStore);
    EndCutRecord(*p, data_.PageStore, false);
    if (const std::string offer = CutPagesOfferLine(*p); rescan && !offer.empty())
        log_.Add(Lvl_Warning, GetLangMsg("URL scanning"), offer);
    TBase& base = base_;
    TProgress2Model& progress = progressModel_;
    step_.Run(
        [this, p, &base, &progress, chosen = std::move(chosen), lost, firstNew, kept] {
            if (lost) DropRowsOfMissingPages(*p, base);
            if (!chosen.empty()) {
                TImageElements elements;
                LoadImageElementRows(p->ID, elements, base);
                FinishWrittenPages(*p, data_.PageStore, data_.ProjectNodesList, base, chosen, firstNew, kept,
                                   &elements);
                DropImageElementRows(p->ID, base);
            }
            SaveProjectToDB(data_, *p, base, &progress);
        },
        [this](const std::string& error) { FinishCrawl(error); });
}

void TCrawlController::FinishCrawl(const std::string& saveError) {
    // The indexes the crawl left out are built once the project's end has written all it
    // writes, in the background; the links to a page are found meanwhile as before.
    if (TProject* p = projects_.Current();
        p && !p->InMemory() && p->Mode() == pmRegular && status_.DatabaseOpen() && base_.Ready()) {
        try {
            if (!HasCrawlIndexes(p->ID, base_)) StartLinkTargetIndexBuild(base_, p->ID);
        } catch (const std::exception& e) {
            log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
        }
    }
    // The crawl's threads are torn down apart from the main thread; the crawl ends (and the
    // next may start) once they have gone.
    std::weak_ptr<bool> alive = alive_;
    AfterDisposals(
        [this, alive, saveError] {
            if (auto a = alive.lock(); a && *a) EndCrawl(saveError);
        },
        this);
}

void TCrawlController::EndCrawl(const std::string& saveError) {
    TProject* p = projects_.Current();
    if (!saveError.empty())
        log_.Add(Lvl_Error, GetLangMsg("Error"),
                 FillPattern(GetLangMsg("nameProjectNotSaved"), p ? p->DisplayName() : std::string()) + ": " +
                     saveError);
    if (p) {
        LogCrawlEnd(p, saveError.empty());
        p->ScanMode = smNone;
        if (p->Mode() == pmRegular) projects_.ApplyState(p);
    }
    crawlStopped_ = false;
    ReleaseSession();
    status_.RefreshStatus(false);
    crawlProject_ = nullptr;
    completing_ = false;
    view_.HideProgress();
    view_.ProjectsChanged();
    view_.PagesChanged();
    // The next project of a batch starts once the pages have settled.
    status_.SetWorkingStatus(wsIdle);
}

void TCrawlController::LogCrawlEnd(TProject* p, bool saved) {
    if (p->Mode() == pmLinksSet) {
        ++projectsDone_;
        log_.Add(Lvl_Project_Scan, GetLangMsg("nameURLSetScanEnd"));
    } else if (p->ScanMode == smFullScan) {
        ++projectsDone_;
        // A crawl whose save failed has said so above: it did not complete.
        if (!saved) return;
        // Said as it ended: a pause keeps the queue, a stop drops it, only the rest completed.
        const char* pattern = p->IsPaused()   ? "Scanning of the project \"%s\" paused"
                              : crawlStopped_ ? "Scanning of the project \"%s\" stopped"
                                              : "Scanning of the project \"%s\" completed";
        log_.Add(Lvl_Project_Scan, FillPattern(GetLangMsg(pattern), p->DisplayName()));
    } else {
        // Appended URLs and rescanned pages are a processed project of the batch as well.
        ++projectsDone_;
    }
}

// The session goes after the done chain that called us has unwound.
void TCrawlController::ReleaseSession() {
    endedSessions_.Release(std::move(session_));
}

// ---- the update pass and the status bar ----------------------------------------------------

void TCrawlController::StartUpdateTimer() {
    StopUpdateTimer();
    updateTimer_ = MainLoop::instance().startTimer(std::chrono::milliseconds(2000), [this] { UpdateTick(); });
}

void TCrawlController::StopUpdateTimer() {
    if (updateTimer_) MainLoop::instance().stopTimer(updateTimer_);
    updateTimer_ = 0;
}

void TCrawlController::UpdateTick() {
    TThreadPool* pool = session_ ? session_->Pool() : nullptr;
    TProject* current = projects_.Current();
    const TWorkingStatus status = status_.WorkingStatus();
    TUpdatePassInput in;
    in.hasProject = current != nullptr;
    in.status = status;
    in.hasPool = pool != nullptr;
    in.projectMode = current ? current->Mode() : pmNone;
    in.scanMode = current ? current->ScanMode : smNone;
    in.maxScanTimeHours = AppConfig().MaxScanTime();
    in.poolElapsedSec =
        pool
            ? std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - crawlStart_)
                  .count()
            : 0;
    if (status == wsScaning && !completing_)
        in.freeMemory = FreeMemoryProbe ? FreeMemoryProbe() : GetFreeMemory();
    const TUpdatePassPlan plan = PlanUpdatePass(in);
    if (pool && pool->Ran()) countsFromNothing_ = false;
    if (plan.storeCrawlCounts) {
        // A crawl's thread may read the whole store at length (its end counts every link) while a
        // writer queues behind it: the tick never waits for that, the next one counts again.
        if (const auto count = TryInternal200PageCount(data_.PageStore)) current->SetPageCount(*count);
        if (pool && current == crawlProject_) current->AvgPgDlSpeed = ProjectAvgSpeed(pool->AvgPgDlSpeed());
    }
    if (plan.repaintProjects) view_.ProjectsChanged();
    if (plan.updateH1DupCount) dupH1_.Tick();
    if (plan.refreshPages) view_.PagesChanged();
    if (plan.refreshStatus || status_.WorkingStatus() == wsAborting) status_.RefreshStatus(false);
    if (completing_) return;
    switch (plan.stop) {
        case TCrawlStopReason::LowMemory:
            log_.AddLoc(Lvl_Error, "Project scanning", CrawlStopLogKey(plan.stop));
            ActionStop();
            break;
        case TCrawlStopReason::TimeLimit:
            log_.AddLoc(Lvl_Project_Scan, CrawlStopLogKey(plan.stop));
            ActionStop();
            break;
        case TCrawlStopReason::None:
            break;
    }
}

double CombinedAvgSpeed(double before, std::int64_t pagesBefore, double now, std::int64_t pagesNow) {
    if (pagesNow <= 0 || now <= 0) return before;
    if (pagesBefore <= 0 || before <= 0) return now;
    // Pages over the time both took, each crawl's time being its pages over its speed.
    const double pages = static_cast<double>(pagesBefore + pagesNow);
    return pages / (static_cast<double>(pagesBefore) / before + static_cast<double>(pagesNow) / now);
}

double TCrawlController::ProjectAvgSpeed(double crawlSpeed) const {
    const std::int64_t timed = crawlProject_ ? crawlProject_->Metrics.PagesForLoadTime.load() : 0;
    return CombinedAvgSpeed(speedBefore_, speedPagesBefore_, crawlSpeed, timed);
}

void TCrawlController::FillStatusInputs(TStatusInputs& in) const {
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
        // After the pool has gone the store holds every processed page (before it has come, the
        // last crawl's, being emptied).
        if (!pool && !cleaning_) in.pagesDone = std::max<std::int64_t>(in.pagesDone, data_.PageStore.Count());
        // The stored total is the last crawl's until the pool's end writes this one's.
        in.pagesQueued = pool ? std::max<std::int64_t>(queuedFloor_, queuedBase_ + pool->TotalPushedPages())
                              : std::int64_t{m.PagesTotalPushed.load()};
        if (countsFromNothing_ && !(pool && pool->Ran())) {
            in.pagesDone = 0;
            if (!pool) in.pagesQueued = 0;
        }
        in.pagesQueued = std::max(in.pagesQueued, in.pagesDone);
        in.totalLinks = in.pagesQueued;
        in.hasProject = true;
        // The time left is this crawl's: its own speed, not the project's.
        if (pool) crawlProject_->AvgPgDlSpeed = ProjectAvgSpeed(pool->AvgPgDlSpeed());
        in.projectAvgSpeed = pool ? pool->AvgPgDlSpeed() : crawlProject_->AvgPgDlSpeed;
    }
    in.projectsDone = projectsDone_;
    in.projectsQueued = projectsQueued_;
}

void TCrawlController::ApplyStatusRefresh(const TStatusRefresh& r) {
    if (r.projectElapsedSec && crawlProject_)
        crawlProject_->Metrics.ElapsedTimeSec = static_cast<std::int32_t>(*r.projectElapsedSec);
}

}  // namespace kes
