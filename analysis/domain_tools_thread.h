#pragma once
// The worker threads of the domain tools: a list of items (project URLs or one URL) checked
// one by one; each result row reaches the main thread as a posted call, in order, before the
// thread's end handler. The window owns its worker (through TDomainToolRunner) and never
// touches it while it runs.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/thread.h"

namespace kes {

class TCheckerThread;
class TCURLHTTP;
class TConfig;

// One result row: cells, first cell first. Raised on the main thread.
using TItemProcessedEvent =
    std::function<void(TCheckerThread* sender, const std::vector<std::string>& cells)>;
// A problem the user should see (a proxy that cannot be used, a page that cannot be fetched),
// raised on the main thread; the worker goes on.
using TCheckerWarningEvent = std::function<void(TCheckerThread* sender, const std::string& text)>;

class TCheckerThread : public TThread {
public:
    TCheckerThread();
    ~TCheckerThread() override;

    std::vector<std::string> ItemsList;
    int Limit = -1;  // above 0: at most that many items are checked
    TItemProcessedEvent OnItemProcessed;
    std::function<void(TCheckerThread* sender)> OnStepIt;  // once per item, main thread
    TCheckerWarningEvent OnWarning;
    // Pause after each item that asked the service (the service limits its callers).
    std::chrono::milliseconds ItemPause{1500};

    // Asks the worker to stop and aborts its running transfer.
    virtual void Cancel();

    // The settings and language taken when the worker was made (on the main thread).
    const TConfig& Config() const { return *config_; }
    const std::string& Language() const { return language_; }

protected:
    void Execute() override;
    virtual void Prepare() {}
    virtual void ProcessItem(const std::string& item) = 0;
    // Hands fields_ over as one row (nothing when it has no cell).
    void HandOverRow();
    void HandOverRow(std::vector<std::string> cells);
    void Warn(const std::string& text);
    // Ends the run after the current item: every further item would fail the same way.
    void StopAfterThisItem() { stopRun_ = true; }
    // Sleeps, waking early when the worker is cancelled.
    void PauseUnlessTerminated(std::chrono::milliseconds pause);

    std::vector<std::string> fields_;

private:
    std::shared_ptr<const TConfig> config_;
    std::string language_;
    bool stopRun_ = false;  // worker thread only
};

class TCheckerThreadCURL : public TCheckerThread {
public:
    TCheckerThreadCURL();
    explicit TCheckerThreadCURL(std::string userAgent);
    ~TCheckerThreadCURL() override;

    std::string UserAgent;
    void Cancel() override;

protected:
    // Runs on the worker before the first item.
    void Prepare() override { InitCURL(); }
    virtual void InitCURL();

    std::unique_ptr<TCURLHTTP> CURL;
};

}  // namespace kes
