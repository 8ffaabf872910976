#pragma once
// TCustomReport: the link-centred reports of the custom-report tab (images, external, incoming
// and outgoing links, top external domains, links by response class, top anchors, self links).
// A report is a list of rows (page pairs, domain rows, or indexes into the anchor table and the
// self links) plus a view: the row indexes the user's filter keeps, in the grid's sort order.
//
// Threads: CreateReport runs on a worker; meanwhile only Progress() and Cancel() may be used
// from other threads. The build copies what it needs of the page store under the store's lock at
// once, then reads the links through the database's reading connection: it holds neither the
// store nor the main connection while it passes over them. The worker may then work out the
// shown rows (FilteredRows) for the UI thread to take (SetView); Refilter, Sort and GetText run
// on the UI thread after the build. Rows point at page records of the page store: the report's
// holder clears it whenever the store is emptied or another project is loaded, or pages are about
// to be removed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "model/task_items.h"

namespace kes {

class TAnchors;
class TBase;
class TFastQuery;
class TFilterRules;
class TFilteredPageList;
class TPageFieldList;
class TProject;
class TProjectData;
class TSelfLinks;
class TSharedLinkList;

enum TCustomReportMode : std::uint8_t {
    cstNone = 0,
    cstAllImages = 1,
    cstAllExternalLinks = 2,
    cstAllIncomingLinks = 3,
    cstAllOutcomingLinks = 4,
    cstTopExternalDomains = 5,
    cstNoResponce = 6,
    cstSuccessResponce = 7,
    cstRedirResponce = 8,
    cstClientErrResponce = 9,
    cstServerErrResponce = 10,
    cstLotsOfOutLinks = 11,
    cstLackOfInLinks = 12,
    cstTopAnchors = 13,
    cstSelfLinks = 14,
};

// The pseudo field of exports of the redirect report: the final URL of a redirect target.
constexpr std::int32_t kFieldRedirectTarget = 0xFFFFFF;

// The grid's columns of a mode, by field ID (the first is the row number "№").
std::vector<std::int32_t> GetCustomReportFieldIDs(TCustomReportMode modeValue);
// The default CSV file name of a mode's export ("all_images", ...); empty for none.
std::string CustomReportFileName(TCustomReportMode modeValue);

// A WHERE clause with its values, to be bound in order from parameter 0.
struct TBoundWhere {
    std::string Clause;  // begins with " WHERE"
    std::vector<std::string> Params;
    void Bind(TFastQuery& q, int first = 0) const;
};

// The host of a links-table target (compressed external URL: the flag, then the host without
// "www.", then the path), "www." removed; empty for an internal target.
std::string ExternalTargetDomain(std::string_view target);

class TCustomReport {
public:
    TCustomReport();
    ~TCustomReport();
    TCustomReport(const TCustomReport&) = delete;
    TCustomReport& operator=(const TCustomReport&) = delete;

    // Project ID -1, not in memory; empties the rows and the view, resets progress and cancel.
    void Clear();
    // Keeps the project's ID and whether its links are held in memory (nullptr: -1, false).
    void SetProject(const TProject* projectValue);
    std::int64_t ProjectID() const { return projectID_; }
    bool InMemory() const { return inMemory_; }

    // What the builders read: the page store must be set; a list left null counts as empty.
    // The database defaults to the program's own.
    TFilteredPageList* PageStore = nullptr;
    TBase* Base = nullptr;
    TSharedLinkList* MemoryLinks = nullptr;
    TAnchors* LinksAnchors = nullptr;
    TSelfLinks* SelfLinks = nullptr;
    // Points the page store and the lists above at the loaded project's data (null: at none).
    void ReadFrom(TProjectData* data);
    // Shown for an empty anchor text.
    std::string NoAnchorText;
    // Tests: runs on the building thread as a pass over the stored links begins, the pages
    // copied and the store's lock let go.
    std::function<void()> PassHook;

    // Sets Mode and adds the rows of that mode to what an earlier build left (call Clear
    // first; a cancel stays in force until Clear or ResetCancel). Database errors end the build quietly with
    // the rows found so far; a cancel ends it at the next page or link batch. Returns false when it was
    // cancelled.
    bool CreateReport(TCustomReportMode modeValue);
    // Any thread: stops a running build as soon as it next looks (within one page or one
    // batch of links), without waiting for it.
    void Cancel() { cancelled_.store(true, std::memory_order_release); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // A cancel stays until Clear or this (a job resets it before its build starts).
    void ResetCancel() { cancelled_.store(false, std::memory_order_release); }
    // Build progress in percent; any thread.
    std::int32_t Progress() const { return progress_.load(std::memory_order_relaxed); }

    TCustomReportMode Mode = cstNone;
    bool SortInverted = false;

    // The grid's columns against which the filter matches (not owned).
    const TPageFieldList* PageFields = nullptr;
    // Copies the rules, their quick filter and their modes.
    void SetFilterRules(const TFilterRules& rulesValue);
    TFilterRules& FilterRules() { return *filterRules_; }
    const TFilterRules& FilterRules() const { return *filterRules_; }

    void Refilter();
    // Orders the view by column 0, 1 or 2 of the mode; another index does nothing.
    void Sort(int columnIndex);
    // The view Refilter and Sort would make, against these rules and columns instead of the
    // report's own, left for SetView: a build's worker filters against a copy of the rules the
    // window edits meanwhile. sortColumn -1 keeps the rows' order. The rules' modes change
    // while it runs.
    std::vector<std::int32_t> FilteredRows(TFilterRules& rules, const TPageFieldList* fields, int sortColumn,
                                           bool inverted) const;
    void SetView(std::vector<std::int32_t> rows) { view_ = std::move(rows); }
    int Count() const { return static_cast<int>(view_.size()); }
    std::string GetText(int rowValue, std::int32_t fieldIDValue) const;
    TTEDRec GetTEDReportRec(int rowValue) const;
    bool GetTopAnchordRec(int rowValue, std::pair<std::string, std::int32_t>& rec) const;
    // The page pair behind a view row (empty past the end or in other modes).
    TSourceTargetRec GetLinkRec(int rowValue) const;

    const std::vector<TSourceTargetRec>& LinksReport() const { return links_; }
    const std::vector<TTEDRec>& TEDReport() const { return ted_; }
    const std::vector<std::int32_t>& View() const { return view_; }

    // The external links to a domain (its host, or "www." + it): the page-details panel lists
    // them, and the domain report counts them the same way.
    static TBoundWhere SQLWhereTopExtDomains(std::string_view domainValue);

private:
    TFilteredPageList& Store() const;
    TBase& Db() const;
    bool Stop() const { return Cancelled(); }
    void SetProgress(std::int64_t done, std::int64_t total);
    void AddPair(TURIHTML* src, TURIItem* dst);

    struct TPagesCopy;
    struct TLinkPass;
    void BuildLinkRows(TCustomReportMode mode);
    void BuildTopExternalDomains();
    void BuildTopAnchors();

    int RowCount() const;
    bool RowMatches(int row, const TFilterRules& f, const TPageFieldList& fields) const;
    void FilterInto(std::vector<std::int32_t>& rows, TFilterRules& f, const TPageFieldList* fields) const;
    void SortRows(std::vector<std::int32_t>& rows, int columnIndex, bool inverted) const;
    std::string RowText(int row, std::int32_t fieldID) const;

    std::int64_t projectID_ = -1;
    bool inMemory_ = false;
    std::atomic<std::int32_t> progress_{0};
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<TFilterRules> filterRules_;
    std::vector<TSourceTargetRec> links_;
    std::vector<TTEDRec> ted_;
    std::vector<std::int32_t> view_;
};

// Runs one build on a thread of its own so the window stays responsive: the window polls
// Progress() and Finished() from a timer, and Cancel() returns at once (the worker notices
// within one page). then, when set, runs on the worker after a build that was not cancelled
// (what the window would otherwise do with the rows). The destructor cancels and joins.
class TCustomReportJob {
public:
    TCustomReportJob(TCustomReport& reportValue, TCustomReportMode modeValue,
                     std::function<void()> then = {});
    ~TCustomReportJob();
    TCustomReportJob(const TCustomReportJob&) = delete;
    TCustomReportJob& operator=(const TCustomReportJob&) = delete;

    std::int32_t Progress() const { return report_.Progress(); }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    void Cancel() { report_.Cancel(); }
    // Waits for the worker (after Finished() this returns at once). True when the build ended
    // without a cancel and without an error.
    bool Wait();
    // The message of an error other than the database's, empty when none.
    const std::string& Error() const { return error_; }

private:
    TCustomReport& report_;
    std::atomic<bool> finished_{false};
    bool ok_ = false;
    std::string error_;
    std::thread thread_;
};

}  // namespace kes
