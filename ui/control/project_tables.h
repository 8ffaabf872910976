#pragma once
// The database work of making a project current and of finishing a crawl, written to run on a
// worker thread: each stage takes its locks itself and reports through the progress model.
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "foundation/progress.h"

namespace kes {

class TBase;
class TFilteredPageList;
class TProject;
class TProjectData;

// What a load left behind: database errors (the last one wins) and other failures, each
// reported once by the caller; the pages read so far stay.
struct TLoadResult {
    std::string DBError;
    std::string OtherError;
    bool Cancelled = false;
};

// A project with nothing of a crawl to read: never crawled and no pages listed. A project whose
// row lists pages but no date of a crawl (written by an older program) is read all the same.
bool HasNoCrawlToLoad(const TProject& project);

// Reads the project's vocabularies, pages (with their source pages linked), anchors and self
// links into data. A never-scanned project only gets its pages table.
TLoadResult LoadProjectTables(TProjectData& data, TProject& project, TBase& base,
                              const std::atomic<bool>& cancelled, TProgress2Model& progress);

// Writes vocabularies, cookies, anchors, self links and the project's row in one transaction;
// only after it has committed is the project marked saved (wrt = 2). Raises on failure, the
// project then stays marked not saved.
void SaveProjectToDB(TProjectData& data, TProject& project, TBase& base, TProgress2Model* progress);

// The after-crawl steps (statistics and the counters they clear, chains, incoming links, the
// graph), each on the page store under the lock it needs. A step's failure is
// passed to onError and the next step still runs.
void RunAfterCrawlSteps(
    TProjectData& data, const TProject* project, bool reloadNodes, const std::atomic<bool>& cancelled,
    TProgress2Model& progress,
    const std::function<void(const std::string& step, const std::string& error)>& onError);

// The end of a crawl done in one go on the calling thread, as the window does it in steps: the
// after-crawl steps (failures to onError), the project's page count, its tables and row saved
// (marked saved only once all is written; a failed save raises and leaves it marked not saved)
// and the indexes the crawl left out of its links tables, built before it returns. For a program
// without a window, so that what it writes opens in one as the window's own crawls do.
// onSaved is called once the project is saved, where a window's crawl would end and the index
// build go on in the background.
void CompleteCrawlAtOnce(
    TProjectData& data, TProject& project, TBase& base, TProgress2Model& progress,
    const std::function<void(const std::string& step, const std::string& error)>& onError,
    const std::function<void()>& onSaved = {});

// Internal HTML pages answering 200 in the page store.
int Internal200PageCount(TFilteredPageList& store);
// The same without waiting for the store: nothing while another thread writes it or waits to.
// For the main thread's periodic work, which may as well look again at its next turn.
std::optional<int> TryInternal200PageCount(TFilteredPageList& store);

}  // namespace kes
