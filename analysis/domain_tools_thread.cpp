/*
 * Works through a list of items on a worker thread and posts results to the main thread. Execute
 * calls Prepare once, then ProcessItem per item; derived classes hand over rows from there.
 * Cancelling is cooperative: the flag is tested between items and during pauses.
 */
#include "analysis/domain_tools_thread.h"

#include <thread>

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/language.h"

namespace kes {

TCheckerThread::TCheckerThread() : config_(ConfigSnapshot()), language_(CurrentLanguage()) {}

// Virtual calls no longer reach a derived class here, which is why TCheckerThreadCURL joins in its
// own destructor.
TCheckerThread::~TCheckerThread() {
    Cancel();
    WaitFor();
}

void TCheckerThread::Cancel() {
    Terminate();
}

void TCheckerThread::Execute() {
    Prepare();
    for (std::size_t i = 0; i < ItemsList.size(); ++i) {
        // With Limit 3 the items 0, 1 and 2 run and the loop ends at index 3.
        if (Terminated() || stopRun_ || (Limit > 0 && i >= static_cast<std::size_t>(Limit))) break;
        fields_.clear();
        try {
            ProcessItem(ItemsList[i]);
        } catch (...) {
            // One item's failure never ends the run.
        }
        // Queued after the item's rows and also after a failure, so progress counts every item
        // tried.
        Queue([this] {
            if (OnStepIt) OnStepIt(this);
        });
    }
}

void TCheckerThread::HandOverRow() {
    // Passes a copy, so the worker may go on changing fields_ while the row waits.
    HandOverRow(fields_);
}

void TCheckerThread::HandOverRow(std::vector<std::string> cells) {
    if (cells.empty()) return;
    Queue([this, cells = std::move(cells)] {
        if (OnItemProcessed) OnItemProcessed(this, cells);
    });
}

void TCheckerThread::Warn(const std::string& text) {
    Queue([this, text] {
        if (OnWarning) OnWarning(this, text);
    });
}

// Sleeps in slices of at most 20 ms, which bounds the delay after a cancel.
void TCheckerThread::PauseUnlessTerminated(std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    while (!Terminated() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(
            std::min<std::chrono::milliseconds>(pause, std::chrono::milliseconds(20)));
}

TCheckerThreadCURL::TCheckerThreadCURL() : CURL(std::make_unique<TCURLHTTP>(nullptr, cookNone, "")) {}

TCheckerThreadCURL::TCheckerThreadCURL(std::string userAgent)
    : UserAgent(std::move(userAgent)), CURL(std::make_unique<TCURLHTTP>(nullptr, cookNone, "")) {}

TCheckerThreadCURL::~TCheckerThreadCURL() {
    // The client must outlive the transfer the worker may still run.
    Cancel();
    WaitFor();
}

void TCheckerThreadCURL::Cancel() {
    // The abort flag comes first so that a running transfer ends too, not just the item loop.
    if (CURL) CURL->AbortTransfers = true;
    TCheckerThread::Cancel();
}

void TCheckerThreadCURL::InitCURL() {
    CURL->SetUserAgent(UserAgent);
    CURL->SetTimeout(Config().RequestTimeout());
}

}  // namespace kes
