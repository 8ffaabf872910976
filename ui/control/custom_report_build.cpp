#include "ui/control/custom_report_build.h"

#include <chrono>
#include <utility>

#include "model/filter_rules.h"
#include "ui/control/custom_report_tree.h"

namespace kes {

namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

std::unique_ptr<TFilterRules> CopyOf(const TFilterRules& r) {
    auto c = std::make_unique<TFilterRules>();
    c->Assign(r);
    c->SetQuickFilter(r.QuickFilter());
    c->SetFilterMode(r.FilterMode());
    c->SetFilterSimpleRule(r.FilterSimpleRule());
    return c;
}

bool SameRule(const TFilterRule& a, const TFilterRule& b) {
    return a.FieldID() == b.FieldID() && a.FilterRuleType() == b.FilterRuleType() &&
           a.StringPattern() == b.StringPattern() && a.StringMatchMode() == b.StringMatchMode() &&
           a.IntValue() == b.IntValue() && a.IntMatchMode() == b.IntMatchMode() &&
           a.SingleValue() == b.SingleValue() && a.SingleMatchMode() == b.SingleMatchMode() &&
           a.Indexing() == b.Indexing();
}

bool SameRules(const TFilterRules& a, const TFilterRules& b) {
    if (a.QuickFilter() != b.QuickFilter() || a.FilterMode() != b.FilterMode() ||
        a.CompareMode() != b.CompareMode() || a.FilterSimpleRule() != b.FilterSimpleRule() ||
        a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (!SameRule(a[i], b[i])) return false;
    return true;
}

}  // namespace

TCustomReportBuild::TCustomReportBuild(std::function<bool()> canBuild,
                                       std::function<const TProject*()> project)
    : canBuild_(std::move(canBuild)), project_(std::move(project)) {}

TCustomReportBuild::~TCustomReportBuild() {
    if (MainLoop::hasInstance()) {
        if (poll_) MainLoop::instance().stopTimer(poll_);
        MainLoop::instance().removePosted(this);
    }
    // The job's destructor stops the worker and joins it.
    job_.reset();
}

bool TCustomReportBuild::IsBuilt(TCustomReportMode mode) const {
    return mode != cstNone && mode != cstLotsOfOutLinks && mode != cstLackOfInLinks;
}

void TCustomReportBuild::AddListener(std::function<void(TEvent)> listener) {
    listeners_.push_back(std::move(listener));
}

void TCustomReportBuild::Notify(TEvent e) {
    for (const auto& l : listeners_) l(e);
}

bool TCustomReportBuild::Start(TCustomReportMode mode) {
    if (job_ || !IsBuilt(mode) || !project_() || !canBuild_()) return false;
    const int sortColumn = CustomReportInitialSortColumn(mode);
    sortColumn_ = sortColumn;
    sortInverted_ = sortColumn >= 0;
    reopen_ = cstNone;
    Begin(mode, true);
    return true;
}

void TCustomReportBuild::Begin(TCustomReportMode mode, bool user, bool reopening) {
    pending_ = false;
    building_ = mode;
    userBuild_ = user;
    reopening_ = reopening;
    userCancelled_ = false;
    error_.clear();
    // The readers let go of the rows before the worker fills them.
    starting_ = true;
    Notify(TEvent::Started);
    starting_ = false;
    report_.Clear();
    report_.Mode = mode;
    report_.SetProject(project_());
    // The worker also filters and sorts the rows, so the window only takes them at the end.
    view_.BeginBuild(sortColumn_, sortInverted_);
    jobRules_ = CopyOf(report_.FilterRules());
    jobRows_.clear();
    job_ = std::make_unique<TCustomReportJob>(
        report_, mode,
        [this, rules = jobRules_.get(), fields = &view_.Fields(), column = sortColumn_,
         inverted = sortInverted_] { jobRows_ = report_.FilteredRows(*rules, fields, column, inverted); });
    poll_ = MainLoop::instance().startTimer(kPollInterval, [this] { Poll(); });
}

void TCustomReportBuild::Poll() {
    if (job_ && job_->Finished()) Finish();
}

void TCustomReportBuild::Finish() {
    if (poll_) MainLoop::instance().stopTimer(poll_);
    poll_ = 0;
    const bool ok = job_->Wait();
    const bool cancelled = report_.Cancelled();
    error_ = job_->Error();
    job_.reset();
    // A build the user cancelled, or one that failed, shows an empty report rather than part
    // of one.
    const bool failed = userCancelled_ || cancelled || (!ok && !error_.empty());
    if (failed) {
        report_.Clear();
        report_.Mode = building_;
    }
    report_.Mode = building_;
    // The worker's rows, unless the quick filter or the rules changed while it ran.
    if (!failed && ok && SameRules(*jobRules_, report_.FilterRules()) && view_.SortColumn() == sortColumn_ &&
        report_.SortInverted == sortInverted_)
        report_.SetView(std::move(jobRows_));
    else
        view_.Built(sortColumn_, sortInverted_);
    jobRules_.reset();
    jobRows_ = {};
    Notify(TEvent::Built);
}

void TCustomReportBuild::StopJob() {
    if (!job_) return;
    if (poll_) MainLoop::instance().stopTimer(poll_);
    poll_ = 0;
    job_->Cancel();
    job_->Wait();
    job_.reset();
    jobRules_.reset();
    jobRows_ = {};
}

void TCustomReportBuild::Cancel() {
    if (!job_) return;
    userCancelled_ = true;
    job_->Cancel();
}

std::string TCustomReportBuild::TakeError() {
    return std::exchange(error_, {});
}

void TCustomReportBuild::ShowPageReport(TCustomReportMode mode, int limit, const std::string& quickText) {
    StopJob();
    pending_ = false;
    reopen_ = cstNone;
    report_.Clear();
    report_.Mode = mode;
    limit_ = limit;
    pageQuick_ = quickText;
    Notify(TEvent::Changed);
}

TShownReportSpec TCustomReportBuild::Spec() const {
    TShownReportSpec s;
    s.Mode = job_ ? building_ : report_.Mode;
    s.Limit = limit_;
    s.PageQuickText = pageQuick_;
    s.Rules = CopyOf(report_.FilterRules());
    s.SortColumn = job_ ? sortColumn_ : view_.SortColumn();
    s.SortInverted = job_ ? sortInverted_ : report_.SortInverted;
    return s;
}

// ---- the owner's notices --------------------------------------------------------------------

void TCustomReportBuild::DataGoing() {
    // The report shown (or being built) opens again over the next data, in the order it is in;
    // a report still waiting to open stays waiting.
    if (const TCustomReportMode shown = ShownMode(); shown != cstNone) {
        if (!job_ && IsBuilt(shown)) {
            sortColumn_ = view_.SortColumn();
            sortInverted_ = report_.SortInverted;
        }
        reopen_ = shown;
    }
    StopJob();
    pending_ = false;
    MainLoop::instance().removePosted(this);
    report_.Clear();
    report_.Mode = cstNone;
    Notify(TEvent::Changed);
}

void TCustomReportBuild::PagesGoing() {
    if (job_) {
        // The build reads the pages that go: it ends first (the worker sees the cancel within
        // one page) and runs again once they have gone.
        const TCustomReportMode mode = building_;
        StopJob();
        report_.Clear();
        report_.Mode = mode;
        pending_ = true;
    } else if (IsBuilt(report_.Mode) && report_.Mode != cstTopExternalDomains &&
               (!report_.LinksReport().empty() || report_.Count() > 0)) {
        // Every row goes with the first pages of a removal: the report is built again from the
        // pages left once they have settled, so a report of millions of links is not walked again
        // for each slice of pages that goes. (The rows of self links and anchors are places in
        // lists a removal renumbers.) The domain report names no page: its rows stay till then.
        const TCustomReportMode mode = report_.Mode;
        sortColumn_ = view_.SortColumn();
        sortInverted_ = report_.SortInverted;
        report_.Clear();
        report_.Mode = mode;
        pending_ = true;
    } else {
        // Nothing here names a page (the rows went with an earlier slice, or none was built):
        // the report is built again once the removal has ended.
        return;
    }
    Notify(TEvent::Changed);
}

void TCustomReportBuild::PagesChanging() {
    if (!job_) return;
    const TCustomReportMode mode = building_;
    StopJob();
    report_.Clear();
    report_.Mode = mode;
    pending_ = true;
    Notify(TEvent::Changed);
}

void TCustomReportBuild::PagesChanged() {
    if (!job_ && !IsBuilt(report_.Mode)) return;
    if (job_) {
        // Built over pages that have changed since: again.
        const TCustomReportMode mode = building_;
        StopJob();
        report_.Clear();
        report_.Mode = mode;
        Notify(TEvent::Changed);
    } else {
        sortColumn_ = view_.SortColumn();
        sortInverted_ = report_.SortInverted;
    }
    // Built once the owner says the pages have settled.
    pending_ = true;
}

void TCustomReportBuild::PagesSettled() {
    if (!TryReopen()) TryRebuild();
}

bool TCustomReportBuild::TryReopen() {
    if (reopen_ == cstNone || job_ || !project_() || !canBuild_()) return false;
    const TCustomReportMode mode = std::exchange(reopen_, cstNone);
    if (IsBuilt(mode)) {
        Begin(mode, false, true);
        return true;
    }
    // A page report: the tree's own, whatever limit a chart's bar gave the one shown before.
    pending_ = false;
    report_.Clear();
    report_.Mode = mode;
    limit_ = kLackOfInLinksLimit;
    pageQuick_.clear();
    Notify(TEvent::PageReportReopened);
    return true;
}

void TCustomReportBuild::TryRebuild() {
    if (!pending_ || job_) return;
    if (!IsBuilt(report_.Mode) || !project_()) {
        pending_ = false;
        return;
    }
    // Work began again before the notice came: the next one builds.
    if (!canBuild_()) return;
    Begin(report_.Mode, false);
}

bool BuildShownReport(TCustomReport& report, const TShownReportSpec& spec, const TProject* project,
                      TCustomReportView& view) {
    if (spec.Mode == cstNone || spec.Mode == cstLotsOfOutLinks || spec.Mode == cstLackOfInLinks) return false;
    report.Clear();
    report.SetProject(project);
    if (spec.Rules) report.SetFilterRules(*spec.Rules);
    if (!report.CreateReport(spec.Mode)) return false;
    report.Mode = spec.Mode;
    view.Built(spec.SortColumn, spec.SortInverted);
    return !report.Cancelled();
}

}  // namespace kes
