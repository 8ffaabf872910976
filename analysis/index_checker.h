#pragma once
// Index checks: asks an outside search service, page by page, whether an HTML page is in a
// search engine's index, and keeps the answer on the page (Indexing, IndexingCheckDate) and,
// for a project kept in the database, in yndx_indexed and yndx_index_date.
//
// The check's owner fills its queue, creates a TIndexChecker with the provider of the
// settings, sets Project, TotalPages and OnDone, and calls Start(); Stop() asks the workers
// to end after their current page; Progress() is read from a timer; OnDone comes on the main
// thread once the last worker has ended.
//
// The request links carry the user's service keys: logs name the page, never the request URL.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/page_processor.h"
#include "foundation/index_checker_types.h"
#include "model/uri_item.h"

namespace kes {

class TBase;
class TCURLHTTP;

enum TIndexReaderKind : std::uint8_t { irYandexXML, irGoogleXML, irSerpJSON, irMakerJSON };

// How a provider is asked and read: what the request adds to the link, which reader, and the
// pause after each page.
struct TIndexProvider {
    TIndexCheckerMode Mode;
    const char* WorkerClass;
    TIndexReaderKind Reader;
    int PauseMs;
    int PauseRandomMs;
};
const TIndexProvider& IndexProviderOf(TIndexCheckerMode mode);

// The link of the provider with the page's parameters appended.
std::string BuildIndexRequestURL(TIndexCheckerMode mode, const std::string& link, const std::string& pageURL);
// The page URL without its protocol and a leading "www.", as the search query names it.
std::string IndexURLCompare(const std::string& pageURL);
// A URL as found documents and pages are compared: without protocol, fragment and a leading
// "www.", the host in lower case, the path unescaped, a bare host as its root page. Two URLs
// name the same page when these are equal (a found "/page-2" is not the page "/page").
std::string IndexComparableURL(std::string_view url);
// "url:<u> | url:www.<u>" for opening a search page about the URL.
std::string PrepareMultiURLRequest(const std::string& url);
// 1 worker for fewer than 4 pages, 2 for 4 to 10, 4 for more.
int IndexCheckThreadCount(int queued);
// Share done with two decimals; 0.98 while pages remain and it would round to 1.
double IndexCheckProgress(int done, int total);

struct TIndexAnswer {
    TPageIndexing Result = ndxNA;
    std::string ErrorText;  // logged as an error when not empty
    bool CanGo = true;      // false: the service said stop (a fatal code)
};
TIndexAnswer ReadYandexXMLAnswer(const std::string& text);
// urlCompare: the page's URL or its IndexURLCompare text; a found document counts only when it
// is that very page (IndexComparableURL of both equal).
TIndexAnswer ReadGoogleXMLAnswer(const std::string& text, const std::string& urlCompare);
TIndexAnswer ReadSerpJSONAnswer(const std::string& text, const std::string& urlCompare);
TIndexAnswer ReadMakerJSONAnswer(const std::string& text);
TIndexAnswer ReadIndexAnswer(TIndexReaderKind kind, const std::string& text, const std::string& urlCompare);

// Filling the queue before a check (main thread, while idle). Rows are the pages of a view
// in its order; only HTML pages are queued. Each returns the number queued.
class TSimplePagesList;
// Every HTML page of the store's items is reset first, then every HTML row is queued.
int QueueIndexCheckAll(const TSimplePagesList& items, const TSimplePagesList& view, TIndexCheckQueue& queue);
// The rows whose state is not known, skipped or failed: reset and queued.
int QueueIndexCheckSkipped(const TSimplePagesList& view, TIndexCheckQueue& queue);
// The given rows (a selection), as they are.
int QueueIndexCheckPages(const std::vector<TURIItem*>& rows, TIndexCheckQueue& queue);

// Days since 1899-12-30 of the local wall-clock time now (how check dates are stored).
double NowAsDateTime();

class TIndexChecker : public TProcessingPool {
public:
    // queue: the pages to check (drained); base: the project database (GlobalBase() when null).
    explicit TIndexChecker(TIndexCheckQueue& queue, TBase* base = nullptr);
    ~TIndexChecker() override;

    TIndexCheckerData CheckerData;  // the provider and its link
    bool HasCheckerData = false;
    int TotalPages = 0;
    int RequestTimeout = 30;   // seconds; the settings' time-out at creation
    int PauseOverrideMs = -1;  // >= 0 replaces the provider's pause (tests)

    void SetCheckerData(const TIndexCheckerData* data) {
        HasCheckerData = data != nullptr;
        if (data) CheckerData = *data;
    }
    // False (and nothing started) without a provider.
    bool Start();
    double Progress() const { return IndexCheckProgress(PagesDone(), TotalPages); }
    int PagesDone() const { return pagesDone_.load(); }
    int ActiveThreads() const { return ActiveThreadsCount(); }
    void IncPagesDone() { pagesDone_.fetch_add(1); }

    TIndexCheckQueue& Queue;
    TBase& Base;

private:
    std::atomic<int> pagesDone_{0};
};

class TIndexCheckingThread : public TProcessingThread {
public:
    TIndexCheckingThread();
    ~TIndexCheckingThread() override;
    // One page, one request.
    TPageIndexing CheckIndex(const std::string& pageURL);
    bool CanGo() const { return canGo_; }

protected:
    void Execute() override;

private:
    TIndexChecker& Checker() const { return *static_cast<TIndexChecker*>(Pool); }
    void Log(TMessageLvl lvl, const std::string& msg);

    std::unique_ptr<TCURLHTTP> client_;
    bool canGo_ = true;
};

}  // namespace kes
