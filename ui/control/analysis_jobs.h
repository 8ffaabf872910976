#pragma once
// The analyses the main window starts on the open project: internal PageRank, text
// uniqueness, PageSpeed scores and index checks. Each runs on worker threads of its engine;
// this object gives it the project, the pages and the settings, sets the working status while
// it runs and takes it down when it ends (on the main thread). One job at a time.
//
// The uniqueness results (for the similarity window) and the PageSpeed rows (for the grid's
// page-speed columns, which it installs for its life) are the jobs' own, as is the queue of pages
// an index check has still to ask about. They name page records, so the jobs read the owner's
// announcements: all go with the project's data, and the entries of pages about to be removed go
// before the pages do.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/page_values_source.h"
#include "analysis/pagespeed.h"
#include "analysis/uniq_check.h"
#include "foundation/index_checker_types.h"
#include "foundation/log.h"
#include "model/page_lists.h"
#include "model/project_data.h"
#include "ui/control/late_release.h"
#include "ui/control/working_status.h"

namespace kes {

class TBase;
class TGooglePageSpeedChecker;
class TIndexChecker;
class TPageRankCalculator;
class TProject;
class TProjectData;
class TUniqueCheck;
class TURIItem;
struct TStatusInputs;

// What the jobs need of the window.
class IAnalysisHost {
public:
    virtual ~IAnalysisHost() = default;
    virtual TWorkingStatus WorkingStatus() const = 0;
    virtual void SetWorkingStatus(TWorkingStatus status) = 0;
    virtual TProject* CurrentProject() const = 0;
    // Any thread.
    virtual void Log(TMessageLvl lvl, const std::string& title, const std::string& msg) = 0;
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;
    // The pages' values changed: the grid repaints (and, after PageRank, the statistics).
    virtual void PagesChanged() = 0;
    virtual void SelectTab(int tabID) = 0;
    // The grid's selected rows in their order (IndexCheckSelected).
    virtual std::vector<TURIItem*> SelectedPages() const = 0;
};

class TAnalysisJobs : private IProjectDataReader {
public:
    enum TJob { jNone, jPageRank, jUniq, jPageSpeed, jIndex };

    // data: the loaded project's data the jobs read and write.
    TAnalysisJobs(IAnalysisHost& host, TBase& base, TProjectData& data);
    ~TAnalysisJobs() override;
    TAnalysisJobs(const TAnalysisJobs&) = delete;
    TAnalysisJobs& operator=(const TAnalysisJobs&) = delete;

    // Each returns false (and starts nothing) when it cannot start; the reason is logged or shown.
    bool StartPageRank();
    bool StartPageSpeed(bool rescan);
    bool StartUniqCheck();
    bool IndexCheckAll();
    bool IndexCheckSelected();
    bool IndexCheckSkipped();
    // Whether the settings name an index-check service with an address.
    static bool IndexCheckConfigured();

    // Stops the running job; what was done so far is kept (Escape, the Stop button).
    void Stop();
    // The window closes: the uniqueness job skips its comparison and save.
    void Cancel();

    TJob Running() const { return job_; }
    // 0..1 of the running job.
    double Progress() const;
    int IndexCheckTotalCount() const { return indexTotal_; }
    // The running job's counts for the status bar (nothing when none runs).
    void FillStatusInputs(TStatusInputs& in) const;
    // Pages queued by the last start (tests and the log).
    int LastQueued() const { return lastQueued_; }
    // What the last uniqueness check found, and the last PageSpeed check's rows.
    const TUniqResultList& UniqResults() const { return uniqResults_; }
    TUniqResultList& UniqResults() { return uniqResults_; }
    const TPageSpeedReport& PageSpeedReport() const { return pageSpeed_; }
    // The pages the running index check has not taken yet.
    std::size_t IndexCheckQueued() const { return indexQueue_.Count(); }

    // Knobs for tests: the services' pauses and the first worker's lead.
    int PageSpeedPauseMs = 700;
    int PageSpeedPauseRandomMs = 300;
    int IndexPauseOverrideMs = -1;
    std::chrono::milliseconds FirstThreadLead{2000};

private:
    void ProjectDataGoing() override;
    void ProjectDataCleared() override {}
    void PagesGoing(const std::vector<TURIItem*>& pages) override;
    void PagesRemoved() override;
    void DropResults();
    bool CanStart() const;
    bool StartIndexCheck();
    void Finished(TJob job);
    TLogMessageEvent2 LogSink();

    IAnalysisHost& host_;
    TBase& base_;
    TProjectData& data_;
    TJob job_ = jNone;
    bool psStopped_ = false;  // the running PageSpeed check was stopped
    int indexTotal_ = 0;
    int lastQueued_ = 0;
    TSimplePagesList allPages_;  // the pages a job reads, kept while it runs
    TUniqResultList uniqResults_;
    TPageSpeedReport pageSpeed_;
    // The grid's page-speed columns read pageSpeed_ while the jobs exist.
    TAnalysisPageValues pageValues_{&pageSpeed_};
    const IExternalPageValues* formerPageValues_ = nullptr;
    bool dropWhenDone_ = false;  // the data went while a job ran: its results go at its end
    // The pages the index check has still to ask about; its checker drains it, so it outlives
    // the checker.
    TIndexCheckQueue indexQueue_;
    std::unique_ptr<TPageRankCalculator> pr_;
    std::unique_ptr<TUniqueCheck> uniq_;
    std::unique_ptr<TGooglePageSpeedChecker> ps_;
    std::unique_ptr<TIndexChecker> index_;
    // Finished checks, destroyed after the handler that reported their end, and at the latest
    // with this object: they read the project data, which outlives it.
    TLateRelease finished_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kes
