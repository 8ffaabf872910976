#pragma once
// TCrawlSession: the one way a crawl starts, pauses, stops and finishes, shared by the main
// window and the headless driver, for every kind of crawl (a whole site, URLs appended to a
// site, chosen pages crawled again, a loose set of URLs): take the project, make it current,
// prepare its tables (dropped and recreated for a fresh whole-site crawl), own the pool, and
// store the project when the crawl has ended. Main thread only; needs a MainLoop and the
// project data (TProjectData) it crawls into.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/queue_manager.h"
#include "foundation/log.h"
#include "foundation/project.h"

namespace kes {

class TBase;
class TConfig;
class TProjectData;
class TThreadPool;
struct TInitPage;

struct TCrawlCounts {
    std::int64_t Pages = 0;      // pages in the page store
    std::int64_t HTMLPages = 0;  // HTML pages among them
    std::int64_t Errors = 0;     // pages with code 0 or 400 and above
    std::int64_t Links = 0;      // link rows (or in-memory links)
    std::int64_t PagesWritten = 0;
};

// A start URL as the user gave it, split into the URL the project keeps and shows and the
// credentials it carried ("user:pass", escapes decoded), which are the crawl's login. Every
// way of starting a crawl takes its start URL through this.
struct TStartURL {
    std::string URL;
    std::string Login;
};
TStartURL ParseStartURL(std::string_view given);

class TCrawlSession {
public:
    // base: the project database; it may be closed for in-memory crawls. data: the loaded
    // project's memory, which outlives the session.
    TCrawlSession(TBase& base, TProjectData& data);
    ~TCrawlSession();

    TLogMessageEvent2 OnLogMessage;
    std::function<void()> OnDone;
    // Whether the end of a crawl marks the project saved. A caller that saves more of the
    // project after the crawl (chains, self links, anchors) clears it and calls MarkSaved
    // once that is done; it also starts the build of the indexes the crawl left out once its
    // writes are done (a build meanwhile would give way to each of them and start over).
    bool MarkSavedWhenDone = true;
    void MarkSaved();
    // Whether the end of a crawl writes the vocabularies anew. A caller that saves the project
    // on its own worker afterwards clears it, so the end costs the main thread no database work.
    bool SaveVocabulariesWhenDone = true;
    // How long the first worker runs alone (tests shorten it).
    std::chrono::milliseconds FirstThreadLead{2000};

    // Finds the project of the URL (not in memory: in the projects table) or makes a new one,
    // owned by the session, and crawls it. Credentials in the URL become the crawl's login
    // (see ParseStartURL).
    TProject& OpenProject(const std::string& url, bool inMemory);
    TProject& OpenProject(const TStartURL& start, bool inMemory);
    // Crawls the caller's project, which stays the caller's and must outlive the crawl.
    // Credentials in its URL become the crawl's login and leave the URL; without them,
    // login (credentials typed with the URL earlier) is the crawl's login.
    void UseProject(TProject& project, const std::string& login = {});
    TProject* Project() const { return project_; }
    // Makes the project current and marks it not saved (wrt 1). A fresh whole-site crawl
    // (not resumed) clears the crawl data in memory and drops and recreates the project's
    // tables, keywords included, in one transaction: a failure leaves the old tables as they
    // were. A stored project gets its vocabularies written and its page inserts prepared.
    // All of it on the calling thread: MakeCurrent, then CleanUpForCrawl.
    void PrepareCrawl(TScanMode mode, const TConfig& cfg);
    // The first half, main thread: the project becomes the model's current one and is marked
    // not saved in memory; a fresh whole-site crawl also empties the crawl data in memory at
    // once (the records are freed apart). True when the clean-up then drops and makes anew the
    // project's tables: long work, a second and more for a large project.
    bool MakeCurrent(TScanMode mode, const TConfig& cfg);
    // The second half, on any one thread while nothing else writes the project's tables.
    void CleanUpForCrawl();
    // Called by CleanUpForCrawl on its thread before it empties the project's tables.
    std::function<void()> OnCleanUp;
    // Ends a prepared crawl that was stopped before it started: the project is stored as it is
    // and OnDone is raised as for a crawl that ran nothing.
    void EndUnstarted();
    // Starts the crawl and returns at once; robots.txt and a saved queue are loaded in the
    // background. The crawl starts from initPages when given (appended URLs, pages crawled
    // again, a set of URLs; at most one thread per page), else from the project's URL unless
    // it resumes a paused crawl. OnDone is raised once when it has ended, also when it could
    // not run (robots.txt forbids the start page, a saved queue that cannot be read): Ran() tells.
    bool Start(int threads, std::shared_ptr<const TConfig> cfg,
               const std::vector<std::string>& initPages = {});
    // The same for pages crawled again, each with what the crawl knew of it.
    bool Start(int threads, std::shared_ptr<const TConfig> cfg, const std::vector<TInitPage>& initPages);
    // Read by the next Start: that crawl is stopped before it fetches anything, and ends as a
    // stopped crawl through its writers' end (see TThreadPool::StoppedBeforeFetch).
    bool StopBeforeFetch = false;
    // After OnDone: the links the ended crawl left queued (a stopped rescan's), handed over once.
    std::vector<TQueueManager::TLeftLink> TakeLeftLinks();
    // After OnDone: whether the last crawl ran its workers.
    bool Ran() const { return ran_; }
    // After OnDone: the ended crawl's average download speed over its whole run.
    double EndSpeed() const { return endSpeed_; }
    void Pause();
    void Stop();
    bool Running() const { return running_; }
    TThreadPool* Pool() const { return pool_.get(); }
    TCrawlCounts Counts() const;

private:
    void Finished();
    // The project has rows of its own in the database (not in memory, not a set of URLs).
    bool Stored() const;

    TBase& base_;
    TProjectData& data_;
    TProjectList projects_;  // projects found or made by OpenProject
    TProject* project_ = nullptr;
    std::unique_ptr<TThreadPool> pool_;
    // The pool of the crawl that ended, kept until the session goes or starts again: never
    // destroyed inside its own end handler.
    std::unique_ptr<TThreadPool> endedPool_;
    bool running_ = false;
    bool ran_ = false;
    bool freshStart_ = false;  // the prepared crawl starts the whole site from nothing
    std::int64_t pagesWritten_ = 0;
    double endSpeed_ = 0;
    std::string startLogin_;  // "user:pass" taken out of the start URL
    // The active rule set's names when the crawl scrapes, for the failures logged at its end.
    std::vector<std::string> scrapRuleNames_;
};

}  // namespace kes
