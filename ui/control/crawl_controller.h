#pragma once
// The main window's crawls: starting every kind (a whole site, URLs appended to it, chosen
// pages again, a loose set of URLs), pausing and stopping them, the 2-second pass while one
// runs, the steps after it ends and saving it, and the batch of projects marked for a crawl.
// It owns the running TCrawlSession. Part of TMainController, which owns it and answers for
// the working status, the database and the window (see TControllerContext).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crawler/rescan_pages.h"
#include "foundation/project.h"
#include "platform/main_loop.h"
#include "ui/control/background_step.h"
#include "ui/control/controller_context.h"
#include "ui/control/detached_step.h"
#include "ui/control/late_release.h"

namespace kes {

class TConfig;
class TCrawlSession;
class TProjectsController;
class TProxyProbe;
struct TStatusInputs;
struct TStatusRefresh;

// A project's average download speed over the pages of two crawls: the earlier average over
// its pages and a later crawl's over the pages it timed (a rescan, an append, a resumed crawl).
// Either side without pages or speed leaves the other.
double CombinedAvgSpeed(double before, std::int64_t pagesBefore, double now, std::int64_t pagesNow);

class TCrawlController : private TControllerPart {
public:
    TCrawlController(const TControllerContext& context, TProjectsController& projects);
    ~TCrawlController();
    TCrawlController(const TCrawlController&) = delete;
    TCrawlController& operator=(const TCrawlController&) = delete;

    void ActionStart();
    void ActionPause();
    void ActionStop();
    void StartCurrentProject(TScanMode mode, bool checkUrlText);
    void StartLinksAppendToProject(const std::vector<std::string>& lines);
    void StartLinkSetProject(const std::vector<std::string>& lines);
    // The pages were taken with RescanInitPages before their old records went. stopped: Stop was
    // pressed while they went; the crawl ends at once as a stopped one, having fetched nothing.
    // afterRemoval: called as their removal ends, under the status its press (or the Stop) set,
    // which the crawl takes over: the status never turns idle between the two.
    void StartRescan(std::vector<TInitPage> pages, bool stopped = false, bool afterRemoval = false);
    void MarkProjectsForRescan(const std::vector<TProject*>& projects);
    // The owner's notice that the pages have settled: the next marked project starts.
    void PagesSettled();
    void InvalidProjectURL(const std::string& url);

    // A crawl runs, or its steps after the end do.
    bool Running() const { return session_ != nullptr; }
    bool Completing() const { return completing_; }
    // The crawl's proxies are being asked, or its record stored, before it starts.
    bool Preparing() const { return proxyStep_.Busy() || recordStep_.Busy(); }
    // A Start waits for the check of its scraping rules.
    bool CheckingRules() const { return rulesCheck_.Busy(); }
    // The old data of a crawl about to start is being cleaned up on the background step.
    bool CleaningUp() const { return cleaning_; }
    bool PauseAsked() const { return pauseAsked_; }
    int ProjectsDone() const { return projectsDone_; }
    int ProjectsQueued() const { return projectsQueued_; }

    // The 2-second pass while a crawl runs; also run once when it ends.
    void UpdateTick();
    // The crawl's share of the status bar.
    void FillStatusInputs(TStatusInputs& in) const;
    void ApplyStatusRefresh(const TStatusRefresh& r);
    // A close while a crawl runs stops it; false when none runs.
    bool StopForClose();
    // The window goes: timers stop and the session ends.
    void Shutdown();
    // The 2-second pass runs while a crawl or an analysis does.
    void StartUpdateTimer();
    void StopUpdateTimer();

    // Free memory the update pass sees (tests replace the probe).
    std::function<std::uint64_t()> FreeMemoryProbe;
    std::chrono::milliseconds FirstThreadLead{2000};
    // Called on the thread that empties a crawl's old data, before it does (tests watch it).
    std::function<void()> OnCrawlCleanUp;

private:
    bool CanStart();
    // The pages have settled, or their removal has just ended for the rescan that starts.
    bool StartSettled() const;
    // Start, once the scraping rules have been found fit.
    void StartChecked();
    // The project a typed URL names: found in the list or added; null when none can start now (one
    // found that was not current starts once it has loaded: startAfterLoad_).
    TProject* ProjectForTypedURL(std::string& login, const std::string& text);
    // The start on the address of a project that had to load first, once its pages have settled.
    void StartAfterLoad();
    void NewCountsForStart();
    // What a crawl starts with, carried from step to step of its start.
    struct TCrawlStart {
        TProject* Project = nullptr;
        std::int64_t ProjectID = 0;
        TScanMode Mode = smNone;
        std::shared_ptr<const TConfig> Config;  // without the proxies that failed their probe
        int Threads = 1;
        bool WholeSite = false;
        bool EmptiesTables = false;       // a fresh whole-site crawl: its tables are made anew
        bool StoppedBeforeFetch = false;  // stopped before it began: it fetches nothing
        std::vector<std::string> Lines;
        std::vector<TInitPage> Rescan;
        std::size_t Step = 0;  // the step of kStartSequence it is at
    };
    enum class TStepResult { Next, Waits, Ends };
    using TStartStep = TStepResult (TCrawlController::*)(const std::shared_ptr<TCrawlStart>&);
    static const TStartStep kStartSequence[];
    void StartCurrentProject(TScanMode mode, bool checkUrlText, std::vector<std::string> lines,
                             std::vector<TInitPage> rescan);
    // lines: the URLs a crawl that is not of the whole site starts from.
    void BeginCrawl(TProject* p, TScanMode mode, std::vector<std::string> lines,
                    std::vector<TInitPage> rescan);
    // Runs the start's steps from the one it is at; a step that waits calls ContinueStart.
    void RunStart(std::shared_ptr<TCrawlStart> start);
    void ContinueStart(std::shared_ptr<TCrawlStart> start);
    // A crawl through proxies asks each first, on a worker; the crawl goes on once they have
    // answered, without those that failed, or not at all when every one failed.
    bool ProbesProxies(const TProject& p, TScanMode mode) const;
    TStepResult ProbeProxiesStep(const std::shared_ptr<TCrawlStart>& start);
    bool ProxiesProbed(TCrawlStart& start, const std::vector<std::string>& failures);
    // An addition of URLs to a finished project is recorded in its row before its first page
    // is written, on a worker; one that cannot be is logged and does not start.
    TStepResult RecordAdditionStep(const std::shared_ptr<TCrawlStart>& start);
    // The record stored (the start goes on) or refused (logged, and nothing starts).
    void AdditionRecorded(const std::shared_ptr<TCrawlStart>& start, const std::string& error);
    // The project the start waited for is still the current one and nothing else began.
    bool StartStillWanted(const TCrawlStart& start) const;
    TStepResult EmptyMemoryStep(const std::shared_ptr<TCrawlStart>& start);
    TStepResult CleanTablesStep(const std::shared_ptr<TCrawlStart>& start);
    TStepResult CrawlStep(const std::shared_ptr<TCrawlStart>& start);
    void CleanUpFailed(const std::string& error, bool wholeSite);
    void CreateSession();
    void FetchFavicon(const TProject& p, std::shared_ptr<const TConfig> cfg);
    void LogCrawlStart(const TProject* p, bool wholeSite, int threads, const TConfig& cfg);
    void OnCrawlDone();
    void SaveStage();
    void FinishCrawl(const std::string& saveError);
    void EndCrawl(const std::string& saveError);
    void LogCrawlEnd(TProject* p, bool saved);
    void ReleaseSession();
    void StartNextMarkedProject();

    TProjectsController& projects_;
    std::unique_ptr<TCrawlSession> session_;  // every crawl, whatever its kind
    // Ended sessions, destroyed once the done chain has unwound or when the controller shuts
    // down: they hold the project data, which outlives the controller.
    TLateRelease endedSessions_;
    // Credentials typed in the start URL of startLoginProject_: the login of its crawls.
    std::string startLogin_;
    const TProject* startLoginProject_ = nullptr;  // compared only, never read
    // Start pressed on the address of a project that was not current: it loads, then is crawled.
    struct TStartAfterLoad {
        const TProject* Project = nullptr;  // compared only, never read
        std::string Text;                   // the address as it was typed
    };
    std::optional<TStartAfterLoad> startAfterLoad_;
    TProject* crawlProject_ = nullptr;  // the project of the running crawl
    bool completing_ = false;
    bool cleaning_ = false;  // the crawl's old data is being cleaned up; the crawl has not begun
    // A fresh full crawl whose pool has not run yet: the project's counts are still
    // the last crawl's, and the status bar starts from nothing instead.
    bool countsFromNothing_ = false;
    bool crawlStopped_ = false;     // the running crawl was told to stop
    bool stopBeforeFetch_ = false;  // the crawl StartRescan begins was stopped before it began
    bool afterRemoval_ = false;     // ... and takes over the status of its pages' removal
    bool reloadNodes_ = false;
    bool pauseAsked_ = false;  // Pause was pressed during the running crawl
    int projectsDone_ = 0, projectsQueued_ = 0;
    TimerId updateTimer_ = 0;
    std::chrono::steady_clock::time_point crawlStart_;
    std::int64_t crawlElapsedBefore_ = 0;
    // What the running crawl's queued count builds on: an append or a rescan adds to the links
    // found before (the pages kept), a resume never shows fewer than the paused crawl had; a new
    // crawl starts from none.
    std::int64_t queuedBase_ = 0, queuedFloor_ = 0;
    // The project's average speed before this crawl and over how many pages: a crawl that adds
    // to the project's pages adds its speed to that average instead of replacing it.
    double speedBefore_ = 0;
    std::int64_t speedPagesBefore_ = 0;
    double ProjectAvgSpeed(double crawlSpeed) const;
    TBackgroundStep favicon_;  // the site's icon, fetched while the crawl starts
    TBackgroundStep proxyStep_;
    TBackgroundStep recordStep_;  // an addition's record, stored before the crawl changes anything
    // The rules' check may wait for the XQuery helper to start: a close does not wait for it.
    TDetachedStep rulesCheck_;
    std::shared_ptr<TProxyProbe> proxyProbe_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kes
