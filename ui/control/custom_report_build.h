#pragma once
// The custom-report tab's report with its build. A report is built on a worker of its own
// (TCustomReportJob) while the window stays live, so nothing here may count on the window
// keeping the user from crawling or removing pages meanwhile. The report's rows name page
// records: whatever changes the project's pages tells this first (a removal stops a build and
// drops the rows of the pages that go; a crawl stops a build), and once the owner says the pages
// have settled (the removal, the rescan's crawl or a resumed crawl has ended) a shown report is
// built again from the pages as they are, whichever tab is in front. Main thread only, apart from
// the worker.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/main_loop.h"
#include "reports/custom_report.h"
#include "ui/control/custom_report_view.h"

namespace kes {

class TFilterRules;
class TProject;
class TURIItem;

// What a report shown on the tab is, apart from its rows: enough to build the same rows again
// elsewhere (an export on its worker).
struct TShownReportSpec {
    TCustomReportMode Mode = cstNone;
    // The two page reports: the limit of incoming links and the quick text they were shown with.
    int Limit = 0;
    std::string PageQuickText;
    // The built reports: the filter of the rows and the order the user chose.
    std::shared_ptr<const TFilterRules> Rules;
    int SortColumn = -1;
    bool SortInverted = false;
};

class TCustomReportBuild {
public:
    enum class TEvent : std::uint8_t {
        Started,  // a build began: the rows are not read until Built
        Built,    // a build ended (one the user cancelled leaves an empty report of its mode)
        Changed,  // rows went or the report was emptied (its mode may now be cstNone)
        // A page report shown before the data went is the report again, over the new data: the
        // window narrows the pages grid to it anew (nothing is built).
        PageReportReopened,
    };
    // canBuild: whether the loaded pages may be read now (idle: no crawl, load or removal);
    // project: the loaded project, null for none.
    TCustomReportBuild(std::function<bool()> canBuild, std::function<const TProject*()> project);
    ~TCustomReportBuild();
    TCustomReportBuild(const TCustomReportBuild&) = delete;
    TCustomReportBuild& operator=(const TCustomReportBuild&) = delete;

    TCustomReport& Report() { return report_; }
    const TCustomReport& Report() const { return report_; }
    // The columns, filter and order of the shown rows.
    TCustomReportView& View() { return view_; }

    // The user chose a report: its rows are built from the loaded pages. False when no build can
    // start now (no project, not idle, a build running).
    bool Start(TCustomReportMode mode);
    // One of the two page reports narrows the pages grid instead (limit: the incoming-links
    // limit; quickText: the quick filter it was shown with); nothing is built.
    void ShowPageReport(TCustomReportMode mode, int limit, const std::string& quickText);
    bool Running() const { return job_ != nullptr || starting_; }
    // The report the tab speaks of: the one being built from the moment its build starts, else
    // the one built.
    TCustomReportMode ShownMode() const { return Running() ? building_ : report_.Mode; }
    // Whether the running build is one the user asked for (not a rebuild after a change).
    bool UserBuild() const { return Running() && userBuild_; }
    // Whether the running build opens again the report shown before the data went.
    bool Reopening() const { return Running() && reopening_; }
    // The report shown before the data went, opened again once the new data has settled
    // (cstNone: none waits).
    TCustomReportMode ReportToReopen() const { return reopen_; }
    std::int32_t Progress() const { return job_ ? job_->Progress() : 0; }
    // The user's Cancel: the build stops soon; an empty report of its mode is then shown.
    void Cancel();
    // The rows were built from the pages as they are now: no build runs or waits.
    bool Current() const { return !Running() && !pending_; }
    // A build waits for the pages to settle.
    bool RebuildPending() const { return pending_; }
    // The error of the last build other than the database's, taken once (empty when none).
    std::string TakeError();
    // The incoming-links limit of the page report shown.
    int PageReportLimit() const { return limit_; }
    // What the tab shows, for an export to build again.
    TShownReportSpec Spec() const;

    // Told of every change, in order, on the main thread.
    void AddListener(std::function<void(TEvent)> listener);

    // ---- what the pages' owner tells ----
    // The whole data goes (another project, a new crawl): the report is emptied and unchosen,
    // and opened again, in the order it was in, once the new data has settled.
    void DataGoing();
    // Pages are about to be removed: a build stops, the rows that name pages go now (all of them,
    // once, whatever the pages: the rest of the removal costs the report nothing), and the
    // report is built again once the pages have settled.
    void PagesGoing();
    // A crawl over the loaded pages starts: a build that reads them stops and runs again later.
    void PagesChanging();
    // Pages came or went: a shown report is built again once they have settled.
    void PagesChanged();
    // The pages have settled: a rebuild that waits for them starts, or the report shown before
    // the data went opens again (with a project).
    void PagesSettled();

private:
    bool IsBuilt(TCustomReportMode mode) const;
    void Begin(TCustomReportMode mode, bool user, bool reopening = false);
    void Poll();
    void Finish();
    void StopJob();
    void TryRebuild();
    bool TryReopen();
    void Notify(TEvent e);

    std::function<bool()> canBuild_;
    std::function<const TProject*()> project_;
    TCustomReport report_;
    TCustomReportView view_{report_};
    std::unique_ptr<TCustomReportJob> job_;
    // What the worker filters the rows against (a copy: the window edits the report's rules as
    // the quick filter is typed), and the rows it keeps, in the shown order.
    std::unique_ptr<TFilterRules> jobRules_;
    std::vector<std::int32_t> jobRows_;
    TCustomReportMode building_ = cstNone;
    bool userBuild_ = false;
    bool reopening_ = false;
    TCustomReportMode reopen_ = cstNone;
    bool starting_ = false;  // the listeners hear of a build about to start
    bool userCancelled_ = false;
    bool pending_ = false;
    // The order the rows are kept in across rebuilds.
    int sortColumn_ = -1;
    bool sortInverted_ = false;
    int limit_ = 0;
    std::string pageQuick_;
    std::string error_;
    TimerId poll_ = 0;
    std::vector<std::function<void(TEvent)>> listeners_;
};

// Builds the shown report again into report over the loaded data (report reads from it first):
// the same mode, filter and order. False when it was cancelled or the mode builds nothing.
bool BuildShownReport(TCustomReport& report, const TShownReportSpec& spec, const TProject* project,
                      TCustomReportView& view);

}  // namespace kes
