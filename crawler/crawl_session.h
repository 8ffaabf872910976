#pragma once
// TCrawlSession: the engine calls that start, pause, stop and finish one crawl, shared by the
// main window and the headless driver: find or create the project, make it current, prepare
// its tables (dropped and recreated for a full crawl), start the pool, and store the counts
// when the crawl has ended. Main thread only; needs a MainLoop, a TPageModel and TCrawlLists.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/log.h"
#include "foundation/project.h"

namespace kes {

class TBase;
class TConfig;
class TThreadPool;

struct TCrawlCounts {
    std::int64_t Pages = 0;      // pages in the page store
    std::int64_t HTMLPages = 0;  // HTML pages among them
    std::int64_t Errors = 0;     // pages with code 0 or 400 and above
    std::int64_t Links = 0;      // link rows (or in-memory links)
    std::int64_t PagesWritten = 0;
};

class TCrawlSession {
public:
    // base: the project database; it may be closed for in-memory crawls.
    explicit TCrawlSession(TBase& base);
    ~TCrawlSession();

    TLogMessageEvent2 OnLogMessage;
    std::function<void()> OnDone;
    // Whether the end of a crawl marks the project saved. A caller that saves more of the
    // project after the crawl (chains, self links, anchors) clears it and calls MarkSaved
    // once that is done.
    bool MarkSavedWhenDone = true;
    void MarkSaved();
    // Whether the end of a crawl writes the vocabularies anew. A caller that saves the project
    // on its own worker afterwards clears it, so the end costs the main thread no database work.
    bool SaveVocabulariesWhenDone = true;
    // How long the first worker runs alone (tests shorten it).
    std::chrono::milliseconds FirstThreadLead{2000};

    // Finds the project of the URL (not in memory: in the projects table) or makes a new one.
    TProject& OpenProject(const std::string& url, bool inMemory);
    TProject* Project() const { return project_; }
    // Makes the project current, marks it not saved (wrt 1), writes its vocabularies, and for a full crawl
    // drops and recreates its tables and clears the crawl data in memory; prepares the page inserts.
    void PrepareCrawl(TScanMode mode, const TConfig& cfg);
    // Starts the crawl and returns at once; robots.txt and a saved queue are loaded in the
    // background. OnDone is raised once when it has ended, also when it could not run
    // (robots.txt forbids the start page, a saved queue that cannot be read): Ran() tells.
    bool Start(int threads, std::shared_ptr<const TConfig> cfg);
    // After OnDone: whether the last crawl ran its workers.
    bool Ran() const { return ran_; }
    void Pause();
    void Stop();
    bool Running() const { return running_; }
    TThreadPool* Pool() const { return pool_.get(); }
    TCrawlCounts Counts() const;

private:
    void Finished();

    TBase& base_;
    TProjectList projects_;
    TProject* project_ = nullptr;
    std::unique_ptr<TThreadPool> pool_;
    bool running_ = false;
    bool ran_ = false;
    std::int64_t pagesWritten_ = 0;
    std::string startLogin_;  // "user:pass" taken out of the start URL
};

}  // namespace kes
