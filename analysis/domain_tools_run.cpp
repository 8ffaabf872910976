/*
 * Runs one checker thread at a time for a tool window and writes the window's tables to CSV. Start
 * wires the worker's events to the window's handlers; rows, steps and warnings pass through, and
 * the end event clears the running state. A finished worker stays allocated until the next Start
 * or the destructor.
 */
#include "analysis/domain_tools_run.h"

#include <algorithm>

#include "foundation/csv_export.h"
#include "platform/ascii.h"
#include "platform/main_loop.h"

namespace kes {

std::vector<std::string> DomainToolItems(bool allProjects, const std::vector<std::string>& allURLs,
                                         const std::vector<std::string>& selectedURLs) {
    return allProjects ? allURLs : selectedURLs;
}

// Zero or a negative maxDomains means no limit, the same test the worker applies to Limit: 120
// items give 50 with maxDomains 50 and 120 with -1.
int DomainToolProgressMax(std::size_t itemCount, int maxDomains) {
    const auto n = static_cast<long long>(itemCount);
    return static_cast<int>(maxDomains > 0 ? std::min<long long>(n, maxDomains) : n);
}

TDomainToolRunner::~TDomainToolRunner() {
    // Set first, so that events delivered during the wait no longer reach the window's handlers.
    destroying_ = true;
    if (worker_) {
        worker_->Cancel();
        worker_->WaitFor();
        worker_.reset();
    }
}

bool TDomainToolRunner::Start(std::vector<std::string> items, std::unique_ptr<TCheckerThread> worker,
                              int maxDomains) {
    if (running_ || !worker) return false;
    if (worker_) {  // the worker of the previous run has ended; free it now
        worker_->WaitFor();
        worker_.reset();
    }
    closeRequested_ = false;
    progress_ = 0;
    progressMax_ = DomainToolProgressMax(items.size(), maxDomains);
    // State, limit, items and handlers are all in place before the thread starts, since the worker
    // may post its first event at once.
    running_ = true;
    worker_ = std::move(worker);
    worker_->Limit = maxDomains;
    worker_->ItemsList = std::move(items);
    worker_->OnItemProcessed = [this](TCheckerThread*, const std::vector<std::string>& cells) {
        if (!destroying_ && OnRow) OnRow(cells);
    };
    worker_->OnStepIt = [this](TCheckerThread*) {
        if (destroying_) return;
        ++progress_;
        if (OnStep) OnStep();
    };
    worker_->OnWarning = [this](TCheckerThread*, const std::string& text) {
        if (!destroying_ && OnWarning) OnWarning(text);
    };
    worker_->OnTerminate = [this](TThread* sender) { Finished(sender); };
    worker_->Start();
    return true;
}

void TDomainToolRunner::Finished(TThread*) {
    if (destroying_) return;
    running_ = false;
    // The worker object is freed at the next start or with the runner: this handler runs
    // inside the worker's own posted call.
    if (OnFinished) OnFinished();
}

// After false the window waits for OnFinished and closes then, as CloseRequested stays true until
// the next Start.
bool TDomainToolRunner::RequestClose() {
    if (!running_) return true;
    closeRequested_ = true;
    worker_->Cancel();
    return false;
}

void TDomainToolRunner::Cancel() {
    if (running_ && worker_) worker_->Cancel();
}

std::string CSVFileNameWithExtension(std::string name) {
    // The length test keeps size() - 4 from wrapping round on short names.
    if (name.size() >= 4 && EqualsNoCaseAscii(std::string_view(name).substr(name.size() - 4), ".csv"))
        return name;
    return name + ".csv";
}

std::string ExportDomainToolCSV(const std::string& fileName, const std::string& title,
                                const std::vector<TDomainToolTable>& tables,
                                const std::string& generatedWith) {
    const std::string file = CSVFileNameWithExtension(fileName);
    TCSVExport csv(file);
    // The title is written as a raw line, not through AddCell, so it is passed through CsvSafeCell
    // here.
    csv.WriteLine(CsvSafeCell(title));
    csv.WriteLine("");
    for (std::size_t t = 0; t < tables.size(); ++t) {
        if (t > 0) csv.WriteLine("");
        for (const auto& c : tables[t].Columns) csv.AddCell(c);
        csv.EndLine();
        for (const auto& row : tables[t].Rows) {
            for (const auto& c : row) csv.AddCell(c);
            csv.EndLine();
        }
    }
    csv.WriteLine("");
    csv.WriteLine(generatedWith);
    csv.Close();
    return file;
}

}  // namespace kes
