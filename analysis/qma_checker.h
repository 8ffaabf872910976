#pragma once
// The analytics checker: every row of the analytics tab asked of the active service - is the
// page in Webmaster's search index (and its title there), its Metrika visit figures, its
// Search Console clicks, impressions, CTR and position.
//
// It works on a copy of what it needs (the rows' URLs, the token, the site, the period), so the
// window's rows are never written from the checker's thread: each result is handed to
// OnRowResult, which the window posts to the main thread and applies with ApplyQmaRowResult.
// A service that answers 429 is asked again after a pause, a bounded number of times.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/qma_data.h"
#include "foundation/analytics_services.h"
#include "foundation/log.h"

namespace kes {

// Stops the checker and the list requests; cleared by whoever starts one.
extern std::atomic<bool> QmaCancelled;

struct TQmaCheckRow {
    std::string URL;
    bool IsHomePage = false;
};

struct TQmaRowResult {
    std::size_t Row = 0;
    TQmaIndexStatus Status = qmaiNotChecked;
    std::string Title;                         // Webmaster
    std::optional<TQma_YNDMetricaKW> Metrika;  // Metrika figures
    std::optional<TQma_GSCMetricaKW> GSC;      // Search Console figures
};
void ApplyQmaRowResult(TQmaItem& item, TQmaMode mode, const TQmaRowResult& r);

// What a request needs, copied when a job starts.
struct TQmaRequestContext {
    TQmaMode Mode = qmaYNDWebmaster;
    std::string Token;
    std::string SiteID;      // Webmaster host id or Metrika counter id
    std::string GoogleSite;  // Search Console property
    TDates Dates;
    TAnalyticsServices Services;
    int MaxRetries = 3;                          // on 429
    std::chrono::milliseconds RetryPause{1000};  // doubled on every retry
    std::chrono::milliseconds MaxRetryPause{30000};
};

// QmaRequestEx with the 429 retries of the context; gives up early when QmaCancelled is set.
std::string QmaRequestRetrying(const TQmaRequestContext& ctx, int Method, const std::string& URL,
                               const std::string& Data, std::string& ErrorMsg);
std::string QmaWebmasterBase(const TAnalyticsServices& s);
// The Metrika filter for one page: the URL quoted as the filter language wants.
std::string QmaMetrikaURLFilter(const std::string& url);

class TQmaChecker {
public:
    TQmaChecker(TQmaRequestContext ctx, std::vector<TQmaCheckRow> rows);
    ~TQmaChecker();
    TQmaChecker(const TQmaChecker&) = delete;
    TQmaChecker& operator=(const TQmaChecker&) = delete;

    std::string LogTitle;
    TLogMessageEvent2 OnLogMessage;                         // checker thread
    std::function<void(const TQmaRowResult&)> OnRowResult;  // checker thread
    std::function<void()> OnDone;                           // checker thread, once

    void Start();  // on its own thread
    void Run();    // on the caller's thread
    double Progress() const { return progress_.load(); }
    TQmaCheckStats Stats() const;

private:
    void CheckWebmaster();
    void CheckMetrika();
    void CheckGSC();
    bool CheckMetrikaURL(const std::string& url, TQmaRowResult& r);
    bool CheckGSCURL(const std::string& url, TQmaRowResult& r);
    void Finish(TQmaRowResult& r, std::size_t done);
    void Count(TQmaIndexStatus s);
    void LogInfo(const std::string& t) { Log(Lvl_Info, t); }
    void LogError(const std::string& t) { Log(Lvl_Error, t); }
    void Log(TMessageLvl lvl, const std::string& t) {
        if (OnLogMessage) OnLogMessage(lvl, LogTitle, t);
    }

    TQmaRequestContext ctx_;
    std::vector<TQmaCheckRow> rows_;
    std::atomic<double> progress_{0};
    std::atomic<std::int32_t> indexed_{0}, notIndexed_{0};
    std::thread thread_;
};

}  // namespace kes
