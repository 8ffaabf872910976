#pragma once
// What the threaded domain-tool windows share, without widgets: the items of a run, the
// progress maximum, the running and close-request states, and the hand-over of rows, steps,
// warnings and the end of a run to the window (all on the main thread).
//
//   TDomainToolRunner run;
//   run.OnRow = [&](const auto& cells) { addRow(cells); };
//   run.OnStep = [&] { progress->step(); };
//   run.OnFinished = [&] { enableButtons(); if (run.CloseRequested()) close(); };
//   run.Start(DomainToolItems(allChecked, allURLs, selectedURLs), std::make_unique<TWhoisThread>());
//   // closeEvent: if (!run.RequestClose()) event->ignore();
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/domain_tools_thread.h"

namespace kes {

// The URLs of all projects or of the selected ones.
std::vector<std::string> DomainToolItems(bool allProjects, const std::vector<std::string>& allURLs,
                                         const std::vector<std::string>& selectedURLs);
// The progress bar's maximum: the item count, at most maxDomains.
int DomainToolProgressMax(std::size_t itemCount, int maxDomains);

class TDomainToolRunner {
public:
    TDomainToolRunner() = default;
    ~TDomainToolRunner();
    TDomainToolRunner(const TDomainToolRunner&) = delete;
    TDomainToolRunner& operator=(const TDomainToolRunner&) = delete;

    std::function<void(const std::vector<std::string>& cells)> OnRow;
    std::function<void()> OnStep;
    std::function<void(const std::string& text)> OnWarning;
    // The worker has ended and the running state is left; the window closes when
    // CloseRequested().
    std::function<void()> OnFinished;

    // Starts the worker on the items (at most maxDomains of them). False when a run is going.
    bool Start(std::vector<std::string> items, std::unique_ptr<TCheckerThread> worker, int maxDomains);
    // Close request of the window: true when it may close now; during a run the worker is
    // cancelled, the request is remembered and false is returned.
    bool RequestClose();
    // Cancels a run (the end is reported through OnFinished as usual).
    void Cancel();

    bool Running() const { return running_; }
    bool CloseRequested() const { return closeRequested_; }
    int ProgressMax() const { return progressMax_; }
    int Progress() const { return progress_; }

private:
    void Finished(TThread* sender);

    std::unique_ptr<TCheckerThread> worker_;
    bool running_ = false;
    bool closeRequested_ = false;
    bool destroying_ = false;
    int progressMax_ = 0;
    int progress_ = 0;
};

// ".csv" appended unless the name already ends with it (in any case).
std::string CSVFileNameWithExtension(std::string name);

// One list of a tool window: column captions and rows (caption first).
struct TDomainToolTable {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
};

// The tool's CSV export: its title, an empty line, each table (header and rows, an empty line
// between tables), an empty line and the credit line. Raises on a write error; the file is
// replaced only when complete. Returns the file name written.
std::string ExportDomainToolCSV(const std::string& fileName, const std::string& title,
                                const std::vector<TDomainToolTable>& tables,
                                const std::string& generatedWith);

}  // namespace kes
