#pragma once
// PageSpeed scores of HTML pages: each queued page is sent to the PageSpeed Insights method
// runPagespeed (category PERFORMANCE); the answer gives the performance score, six timing
// audits and the transferred sizes per resource type. Every page processed gets a row in the
// report (the pages grid shows it), its score on the record and in the score column.
//
// The window creates a TGooglePageSpeedChecker, sets APIKey/Strategy/UserAgent, queues pages
// (AddToQueue), calls Start(threads), reads Progress() and stops it with Stop(); OnDone comes
// on the main thread when the last worker has ended (IsDBError tells of a failed save).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "crawler/page_processor.h"
#include "foundation/config.h"
#include "foundation/url_task_result.h"
#include "model/field_status.h"
#include "model/sort_order.h"

namespace kes {

class TBase;
class TCURLHTTP;
class TFastQuery;
class TURIHTML;
class TURIItem;

enum TPageSpeedMetricaScore : std::uint8_t { msScore, msAudits, msResources };

struct TPageSpeedMetrica {
    const char* Key;
    const char* Title;
    const char* Short;
    TPageSpeedMetricaScore Score;
    const char* Descr;
    int Code;
};
// The thirteen metrics in their fixed order.
const std::array<TPageSpeedMetrica, 13>& PageSpeedMetrics();
// Class of a metric code: 0x200 sizes in bytes, 0x300 timings in ms, 0x400 layout shift.
constexpr int MetricCodeClass(int code) {
    return code & 0xF00;
}

class TMetricaValue {
public:
    explicit TMetricaValue(int keyCode = 0) : KeyCode(keyCode) {}
    TMetricaValStatus Status = mvsNA;
    int KeyCode;
    std::int32_t IntValue = 0;
    float FloatValue = 0;
    std::string DisplayText;

    void SetInt(std::int32_t v) {
        IntValue = v;
        Status = mvsInt;
    }
    void SetFloat(float v) {
        FloatValue = v;
        Status = mvsFloat;
    }
    bool IsError() const { return Status == mvsError; }
    // "N/A", "ERR", sizes as "%6.1f kb" of kilobytes, the layout shift with up to three
    // decimals, other numbers in decimal. Not forDisplay, a size is "%.1f" of kilobytes alone.
    std::string ToString(bool forDisplay = true) const;
};

struct TURLTaskResults {
    TURLTaskResult TaskResult = trUndefined;
    std::vector<TMetricaValue> MetricaValues;
    int ErrorCode = 0;
    std::string JSONErrorMessage;
    const TMetricaValue* GetMetrica(int keyCode) const;
};

struct TURLTaskInfo {
    TURLTaskInfo(TURIItem* page, int num) : Page(page), Num(num) {}
    TURIItem* Page;
    int Num;
    TURLTaskResults TaskResults;
};

// Rows are appended by the workers under the monitor and never change afterwards; Clear
// (main thread, while no check runs) drops them.
class TPageSpeedReport {
public:
    std::recursive_mutex& Monitor() { return monitor_; }
    // Caller holds the monitor. Returns the new row's index.
    int AppendLocked(std::unique_ptr<TURLTaskInfo> task);
    void Clear();
    // The rows of these pages no longer name them (the pages are about to be removed); the rows
    // stay, as pages index them. Each page's rows are looked up, the report is not walked.
    // Returns the entries looked at. Main thread, while no check runs.
    std::size_t ForgetPages(const std::vector<TURIItem*>& pages);
    int Count() const;
    const TURLTaskInfo* Row(int row) const;
    // nullptr for a row outside the report or a metric the row lacks.
    const TMetricaValue* GetMetrica(int row, int keyCode) const;
    // The value's text, empty when there is none.
    std::string GetText(int row, int keyCode) const;

private:
    mutable std::recursive_mutex monitor_;
    std::vector<std::unique_ptr<TURLTaskInfo>> rows_;
    std::unordered_multimap<const TURIItem*, int> rowsOfPage_;  // of the rows that name a page
};

// The pages grid's view of a report: a page-speed column's text, and a page's metric for
// sorting. Without a report only the score stored with the page is known.
// InstallPageSpeedSortSources hooks the latter into the page sort order (null: no report).
// Not forDisplay (exports): a size is its kilobytes as a plain number ("12.3"), so a workbook
// cell holds a number rather than the padded text with its unit.
TFieldStatus PageSpeedFieldText(const TURIHTML& page, std::int32_t fieldID, std::string& value,
                                const TPageSpeedReport* report, bool forDisplay = true);
bool PageSpeedMetricOfPage(const TURIHTML& page, int metricCode, TMetricValue& out,
                           const TPageSpeedReport* report);
void InstallPageSpeedSortSources(const TPageSpeedReport* report);

// "desktop" / "mobile".
std::string StrategyString(TMetricaStrategy s);
// endpoint?strategy=..&category=PERFORMANCE&url=..[&key=..], names and values percent-encoded.
std::string BuildPageSpeedRequestURL(const std::string& endpoint, TMetricaStrategy strategy,
                                     const std::string& pageURL, const std::string& apiKey);
// Reads one answer into results; TaskResult becomes trOk when it was read through.
void ReadPageSpeedAnswer(const std::string& body, TURLTaskResults& results);

class TGooglePageSpeedChecker : public TPageProcessor {
public:
    // report: where the rows go; base: the project database (GlobalBase() when null).
    explicit TGooglePageSpeedChecker(TPageSpeedReport& report, TBase* base = nullptr);
    ~TGooglePageSpeedChecker() override;

    std::string APIKey;
    TMetricaStrategy Strategy = msDesktop;
    std::string UserAgent;    // empty: the client's default
    std::string Endpoint;     // the settings' PageSpeedAPIURL at creation
    int RequestTimeout = 60;  // seconds
    // Pause before every request: PauseMs plus a random 0..PauseRandomMs-1.
    int PauseMs = 700;
    int PauseRandomMs = 300;
    int MaxTries = 3;  // a 429 answer is tried again until this many tries were made

    TProcessingThread* AddThread() override;
    void Start(int threadCount);
    double Progress() const;
    bool IsDBError() const { return isDBError_.load(); }
    void SetDBError() { isDBError_.store(true); }

    TPageSpeedReport& Report;
    TBase& Base;

private:
    std::atomic<bool> isDBError_{false};
    int total_ = 0;
};

class TGooglePageSpeedThread : public TPageProcessThread {
public:
    TGooglePageSpeedThread();
    ~TGooglePageSpeedThread() override;
    void PrepareProject() override;
    void ProcessPage(TURIItem* pageValue, int number) override;

    std::string StrategyText;

private:
    TGooglePageSpeedChecker& Checker() const { return *static_cast<TGooglePageSpeedChecker*>(Pool); }
    // False without an answer body; why then says what went wrong. An answer that is not the
    // service's own (an error page of a proxy or a gateway) sets why too.
    bool RequestAndRead(const std::string& pageURL, TURLTaskResults& results, std::string& why);

    std::unique_ptr<TCURLHTTP> client_;
    bool viaProxy_ = false;
    std::unique_ptr<TFastQuery> updateScore_;
    std::string prepareError_;
    std::mt19937 rng_{std::random_device{}()};
};

}  // namespace kes
