/*
 * Runs the four analyses of a crawled project (PageRank, PageSpeed, uniqueness, index check), one
 * at a time. A start method checks that nothing else runs, collects pages under the store's lock,
 * sets up an engine, records the job and the window's status, and starts it. The engine's end
 * handler leads to Finished, which frees the slot for the next job. Stopping only asks: the job
 * counts as running until that handler comes. Results live here and not in the engines, and are
 * dropped along with the project data they describe.
 */
#include "ui/control/analysis_jobs.h"

#include <vector>

#include "analysis/index_checker.h"
#include "analysis/pagerank.h"
#include "analysis/pagespeed.h"
#include "analysis/uniq_check.h"
#include "crawler/robots.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "platform/main_loop.h"
#include "ui/control/status_bar_data.h"
#include "ui/control/window_types.h"

namespace kes {

// Registers as a reader of the project data and installs its own results as the source of page
// values and sort keys. These are shared pointers into this object, so the destructor has to take
// them back.
TAnalysisJobs::TAnalysisJobs(IAnalysisHost& host, TBase& base, TProjectData& data)
    : host_(host), base_(base), data_(data) {
    data_.AddReader(this);
    formerPageValues_ = ExternalPageValues();
    SetExternalPageValues(&pageValues_);
    InstallPageSpeedSortSources(&pageSpeed_);
    InstallRobotsLinesSortSource();
}

TAnalysisJobs::~TAnalysisJobs() {
    data_.RemoveReader(this);
    // Puts back the source found at construction instead of null, so an earlier owner's values
    // return.
    SetExternalPageValues(formerPageValues_);
    InstallPageSpeedSortSources(nullptr);
    *alive_ = false;
    // The window may be half gone: no end handler reaches it from here on.
    if (pr_) {
        // The handlers capture this and call the host, so they are cleared before Cancel, which
        // may bring a job to its end.
        pr_->OnDone = nullptr;
        pr_->OnUpdateCallback = nullptr;
    }
    if (uniq_) uniq_->OnDone = nullptr;
    if (ps_) ps_->OnDone = nullptr;
    if (index_) index_->OnDone = nullptr;
    Cancel();
    // The engines stop and join their workers when destroyed.
    index_.reset();
    ps_.reset();
    uniq_.reset();
    pr_.reset();
    finished_.ReleaseNow();
}

void TAnalysisJobs::DropResults() {
    uniqResults_.Clear();
    pageSpeed_.Clear();
}

// Called before the project's data goes. With no job running the results are dropped at once.
// Otherwise the running job still uses them, so a flag is left and Finished drops them later.
void TAnalysisJobs::ProjectDataGoing() {
    // No checking thread takes another page of the data that goes.
    indexQueue_.Clear();
    // The pages a running job reads go too: it is asked to stop, and what it found is dropped
    // when it has ended.
    if (job_ != jNone) {
        dropWhenDone_ = true;
        Cancel();
        return;
    }
    DropResults();
}

// Forgets the given pages in the results and the index queue, and reports how many entries were
// visited to do so.
void TAnalysisJobs::PagesGoing(const std::vector<TURIItem*>& pages) {
    // Each holder looks the pages up: a slice of a removal costs what it removes.
    std::size_t visits = uniqResults_.RemovePages(pages) + pageSpeed_.ForgetPages(pages);
    // The list of HTML pages is built only when something is queued, which saves the work in the
    // usual removal.
    if (indexQueue_.Count() > 0) {
        std::vector<const TURIHTML*> html;
        for (const TURIItem* p : pages)
            if (p->GetPageType() == ptHTML) html.push_back(static_cast<const TURIHTML*>(p));
        visits += indexQueue_.RemovePages(html);
    }
    data_.CountGoingVisits(visits);
}

void TAnalysisJobs::PagesRemoved() {
    // The results of the pages that went leave the list once, at the removal's end.
    uniqResults_.DropRemoved();
}

// Makes a log function that engines can call from their own threads. It holds the host and a weak
// reference to the alive flag, not this, so a message posted earlier and delivered after
// destruction is dropped.
TLogMessageEvent2 TAnalysisJobs::LogSink() {
    IAnalysisHost* host = &host_;
    std::weak_ptr<bool> alive = alive_;
    return [host, alive](TMessageLvl lvl, const std::string& title, const std::string& msg) {
        // Captures the strings by value, since a posted call runs after the caller's strings may
        // be gone.
        auto deliver = [host, alive, lvl, title, msg] {
            if (auto a = alive.lock(); a && *a) host->Log(lvl, title, msg);
        };
        if (MainLoop::instance().isMainThread())
            deliver();
        else
            MainLoop::instance().post(deliver);
    };
}

// Both tests are needed: job_ covers the analyses here, and the host's status covers other work
// such as a crawl.
bool TAnalysisJobs::CanStart() const {
    return job_ == jNone && host_.WorkingStatus() == wsIdle && host_.CurrentProject() != nullptr;
}

bool TAnalysisJobs::StartPageRank() {
    // On an empty graph (a cancelled rebuild) every page would get 0.
    if (!CanStart() || data_.ProjectNodesList.Count() == 0) return false;
    TProject* project = host_.CurrentProject();
    allPages_.ClearList();
    {
        // The lock covers just the copying of page pointers and is released before the engine is
        // set up.
        TReadLock r(data_.PageStore);
        data_.PageStore.Items().ForEach([this](TURIItem* p) { allPages_.Add(p); });
    }
    pr_ = std::make_unique<TPageRankCalculator>();
    pr_->NodesList = &data_.ProjectNodesList;
    pr_->PageView = &allPages_;
    pr_->Project = project;
    pr_->MaxIterations = AppConfig().PRMaxIterations;
    pr_->PRFormula = AppConfig().PRFormula;
    pr_->CheckRelCanonical = AppConfig().CheckRelCanonical;
    pr_->Base = &base_;
    pr_->OnLogMessage = LogSink();
    pr_->OnUpdateCallback = [this] { host_.PagesChanged(); };
    pr_->OnDone = [this](TPageRankCalculator* calc) {
        if (calc->DBError())
            host_.Log(Lvl_Error, GetLangMsg("Project scanning"),
                      GetLangMsg("nameDBRescan") + " " + calc->LastError());
        // Done before Finished, which tells the host that pages changed, so the statistics are
        // already new by then.
        data_.PageStore.ReCalculateStats();
        Finished(jPageRank);
    };
    // Set before Start, because Finished ignores a job other than the current one: an end reported
    // early would be lost and the window would stay busy.
    job_ = jPageRank;
    lastQueued_ = allPages_.Count();
    host_.SetWorkingStatus(wsCalcPR);
    pr_->Start();
    return true;
}

// A new check wipes the old scores and queues all HTML pages in the view. A rescan keeps the
// scores and queues just the pages without one.
bool TAnalysisJobs::StartPageSpeed(bool rescan) {
    if (job_ != jNone || host_.WorkingStatus() != wsIdle) return false;
    TProject* project = host_.CurrentProject();
    if (!project) return false;
    const TConfig& cfg = AppConfig();
    if (cfg.APIKey.empty()) {
        const std::string text = GetLangMsg("namePageSpeedNoKey");
        host_.Log(Lvl_Error, "", text);
        host_.ShowError(GetLangMsg("Error"), text);
        return false;
    }
    if (!rescan) {
        // A new check starts from no scores, on disk as in memory: a check stopped part way
        // must not leave the previous check's scores stored behind the ones shown.
        if (!project->InMemory() && !project->DBPagesTableName().empty()) {
            try {
                TBaseLock lock(base_);
                base_.ExecSQLChecked("UPDATE " + project->DBPagesTableName() +
                                     " SET score=-1 WHERE score<>-1");
            } catch (const std::exception& e) {
                host_.Log(Lvl_Error, GetLangMsg("Project scanning"), e.what());
                host_.ShowError(GetLangMsg("Error"), e.what());
                // Leaves before the scores in memory are cleared, so a failed update changes
                // neither side.
                return false;
            }
        }
        pageSpeed_.Clear();
        data_.PageStore.ClearGooglePageSpeedData();
    }
    host_.SelectTab(tabPageSpeed);
    ps_ = std::make_unique<TGooglePageSpeedChecker>(pageSpeed_, &base_);
    ps_->Project = project;
    ps_->APIKey = cfg.APIKey;
    ps_->Endpoint = cfg.PageSpeedAPIURL;
    ps_->Strategy = cfg.APIStrategy;
    // The rescan keeps the client's own user agent.
    if (!rescan) ps_->UserAgent = cfg.UserAgentForCurl(project);
    ps_->RequestTimeout = cfg.RequestTimeout();
    ps_->PauseMs = PageSpeedPauseMs;
    ps_->PauseRandomMs = PageSpeedPauseRandomMs;
    ps_->FirstThreadLead = FirstThreadLead;
    ps_->OnLogMessage = LogSink();
    int queued = 0;
    {
        TReadLock r(data_.PageStore);
        data_.PageStore.View().ForEach([&](TURIItem* p) {
            if (!p->IsHTML()) return;
            if (rescan) {
                const auto* h = static_cast<const TURIHTML*>(p);
                // A score of -1 means none. A page with a stored 0 is skipped, while one with -1
                // or without rare data is queued.
                if (h->RareData() && h->RareData()->PageSpeedScore != -1) return;
            }
            ps_->AddToQueue(p);
            ++queued;
        });
    }
    lastQueued_ = queued;
    ps_->OnDone = [this](TProcessingPool*) {
        if (ps_ && ps_->IsDBError())
            host_.Log(Lvl_Error, GetLangMsg("Project scanning"), GetLangMsg("nameDBRescan"));
        Finished(jPageSpeed);
    };
    job_ = jPageSpeed;
    // Cleared for each run, or a check stopped earlier would make this one end as "stopped".
    psStopped_ = false;
    host_.SetWorkingStatus(wsCheckingGooglePS);
    ps_->Start(rescan ? cfg.ThreadCount() : 5);
    return true;
}

// Two sets of pages are used: the engine gets all items of the store through allPages_, while its
// queue takes just the HTML pages of the current view.
bool TAnalysisJobs::StartUniqCheck() {
    if (job_ != jNone || host_.WorkingStatus() != wsIdle) return false;
    TProject* project = host_.CurrentProject();
    if (!project) return false;
    host_.SelectTab(tabContent);
    const TConfig& cfg = AppConfig();
    allPages_.ClearList();
    int queued = 0;
    // Takes the address of allPages_ while it is still empty; the list is filled below, before
    // Start.
    uniq_ = std::make_unique<TUniqueCheck>(project, &allPages_, base_, uniqResults_);
    {
        TReadLock r(data_.PageStore);
        data_.PageStore.Items().ForEach([this](TURIItem* p) { allPages_.Add(p); });
        data_.PageStore.View().ForEach([&](TURIItem* p) {
            if (!p->IsHTML()) return;
            uniq_->AddToQueue(p);
            ++queued;
        });
    }
    lastQueued_ = queued;
    uniq_->UserAgent = cfg.UserAgentForCurl(project);
    uniq_->RequestTimeout = cfg.RequestTimeout();
    uniq_->RequestDelay = cfg.RequestDelay();
    uniq_->FirstThreadLead = FirstThreadLead;
    uniq_->OnLogMessage = LogSink();
    uniq_->OnDone = [this](TUniqueCheck* job) {
        if (job->DBError()) host_.Log(Lvl_Error, GetLangMsg("Project scanning"), GetLangMsg("nameDBRescan"));
        Finished(jUniq);
    };
    job_ = jUniq;
    host_.SetWorkingStatus(wsCheckingUniq);
    uniq_->Start(cfg.ThreadCount());
    return true;
}

bool TAnalysisJobs::IndexCheckConfigured() {
    const auto& s = AppConfig().IndexSettings;
    return s.CurrentChecker() != nullptr && !s.CurrentXMLLink().empty();
}

bool TAnalysisJobs::IndexCheckAll() {
    if (!CanStart()) return false;
    indexQueue_.Clear();
    {
        // Resetting the states writes the pages: the store's write lock, not only a read.
        TWriteLock w(data_.PageStore);
        lastQueued_ = QueueIndexCheckAll(data_.PageStore.Items(), data_.PageStore.View(), indexQueue_);
    }
    return StartIndexCheck();
}

bool TAnalysisJobs::IndexCheckSelected() {
    if (!CanStart()) return false;
    indexQueue_.Clear();
    lastQueued_ = QueueIndexCheckPages(host_.SelectedPages(), indexQueue_);
    return StartIndexCheck();
}

bool TAnalysisJobs::IndexCheckSkipped() {
    if (!CanStart()) return false;
    indexQueue_.Clear();
    {
        TWriteLock w(data_.PageStore);
        lastQueued_ = QueueIndexCheckSkipped(data_.PageStore.View(), indexQueue_);
    }
    return StartIndexCheck();
}

// Common end of the three index checks, which fill indexQueue_ first and rely on CanStart having
// passed. Without a configured checker the queue is emptied, so its pages are not left over for a
// later run.
bool TAnalysisJobs::StartIndexCheck() {
    if (!IndexCheckConfigured()) {
        host_.Log(Lvl_Error, GetLangMsg("Scanning error"), GetLangMsg("nameIndexingQueryNull"));
        indexQueue_.Clear();
        return false;
    }
    const TConfig& cfg = AppConfig();
    // Taken now because the workers empty the queue; the status bar needs the starting number.
    indexTotal_ = static_cast<int>(indexQueue_.Count());
    index_ = std::make_unique<TIndexChecker>(indexQueue_, &base_);
    index_->Project = host_.CurrentProject();
    index_->SetCheckerData(cfg.IndexSettings.CurrentChecker());
    index_->TotalPages = indexTotal_;
    index_->RequestTimeout = cfg.RequestTimeout();
    index_->PauseOverrideMs = IndexPauseOverrideMs;
    index_->FirstThreadLead = FirstThreadLead;
    index_->OnLogMessage = LogSink();
    index_->OnDone = [this](TProcessingPool*) {
        // A stopped check can leave pages behind, and they must not stay queued after the job.
        indexQueue_.Clear();
        Finished(jIndex);
    };
    job_ = jIndex;
    host_.SetWorkingStatus(wsCheckingIndex);
    // A refused start takes back the engine, the job and the status set above; otherwise CanStart
    // would refuse all later jobs.
    if (!index_->Start()) {
        index_.reset();
        job_ = jNone;
        host_.SetWorkingStatus(wsIdle);
        return false;
    }
    return true;
}

// Passes the request to the engine of the current job and leaves job_ as it is: Finished resets it
// when the engine reports its end. With no job it does nothing.
void TAnalysisJobs::Stop() {
    switch (job_) {
        case jPageRank:
            if (pr_) pr_->Stop();
            break;
        case jUniq:
            if (uniq_) uniq_->Stop();
            break;
        case jPageSpeed:
            if (ps_) ps_->Stop();
            // Remembered for the closing message. Cancel comes through here too, so a PageSpeed
            // check ended by a project change is also logged as stopped.
            psStopped_ = true;
            break;
        case jIndex:
            if (index_) index_->Stop();
            break;
        case jNone:
            break;
    }
}

// The uniqueness check has a Cancel of its own; the other jobs are cancelled by the same request
// as Stop.
void TAnalysisJobs::Cancel() {
    if (job_ == jUniq && uniq_)
        uniq_->Cancel();
    else
        Stop();
}

double TAnalysisJobs::Progress() const {
    switch (job_) {
        case jPageRank:
            return pr_ ? pr_->Progress() : 0;
        case jUniq:
            return uniq_ ? uniq_->Progress() : 0;
        case jPageSpeed:
            return ps_ ? ps_->Progress() : 0;
        case jIndex:
            return index_ ? index_->Progress() : 0;
        case jNone:
            break;
    }
    return 0;
}

namespace {

// Copies a pool's figures for the status bar. The total is passed in, since it was fixed when the
// job was started.
TJobCounters PoolCounters(const TProcessingPool& pool, std::int64_t total, double progress) {
    TJobCounters c;
    c.exists = true;
    c.total = total;
    c.done = pool.ItemsProcessed();
    c.activeThreads = pool.ActiveThreadsCount();
    c.speed = pool.Speed();
    c.elapsedSec = pool.ElapsedTimeSec();
    c.progress = progress;
    return c;
}

}  // namespace

// Fills in the part that belongs to the running job and leaves the other fields as the caller set
// them.
void TAnalysisJobs::FillStatusInputs(TStatusInputs& in) const {
    switch (job_) {
        case jPageRank:
            if (pr_) in.pageRankProgress = pr_->Progress();
            break;
        case jUniq:
            if (uniq_) in.uniqCalcProgress = uniq_->Progress();
            break;
        case jPageSpeed:
            if (ps_) in.pageSpeedChecker = PoolCounters(*ps_, lastQueued_, ps_->Progress());
            break;
        case jIndex:
            if (index_) in.indexChecker = PoolCounters(*index_, indexTotal_, index_->Progress());
            break;
        case jNone:
            break;
    }
}

// The common end of all jobs. The slot is freed first, but the idle status is set last, so
// CanStart still refuses a new job while the host is being told about the changes.
void TAnalysisJobs::Finished(TJob job) {
    if (job_ != job) return;
    job_ = jNone;
    switch (job) {
        case jPageRank:
            // Called from the engine's own end handler, so the engine is handed over to finished_
            // instead of being destroyed here. The member is null afterwards.
            finished_.Release(std::move(pr_));
            break;
        case jUniq:
            finished_.Release(std::move(uniq_));
            break;
        case jPageSpeed:
            finished_.Release(std::move(ps_));
            break;
        case jIndex:
            finished_.Release(std::move(index_));
            break;
        case jNone:
            break;
    }
    allPages_.ClearList();
    // The project data went while the job ran, so what it found describes pages that no longer
    // exist.
    if (dropWhenDone_) {
        dropWhenDone_ = false;
        DropResults();
    }
    // Indexed by the job's value, so the texts must keep the order of TJob; the empty first one
    // stands for jNone.
    static const char* const kDone[] = {"", "PageRank calculated", "Uniqueness check finished",
                                        "PageSpeed check finished", "Index check finished"};
    // A check the user stopped did not finish.
    host_.Log(Lvl_Info, "",
              GetLangMsg(job == jPageSpeed && psStopped_ ? "PageSpeed check stopped" : kDone[job]));
    host_.PagesChanged();
    host_.SetWorkingStatus(wsIdle);
}

}  // namespace kes
