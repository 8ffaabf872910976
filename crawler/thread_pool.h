#pragma once
// TThreadPool runs one crawl as a state machine on the main thread. Start checks its
// arguments and hands the slow preparations (robots.txt, the saved queue on a resume) to a
// loader thread, so the UI thread never waits on the network or the database; the loader's
// "finished" notice brings the pool back to the main thread, where it checks the start page,
// creates and starts the queue thread, the page writer, the link-graph writer of a site crawl
// and the workers. When the last worker has ended the
// pool winds the crawl down on the main thread as a chain of "finished" notices: the queue
// thread ends (saving the queue when paused), then the page writer has written everything,
// then the link-graph writer has stored its links; the project's counts are stored and OnDone
// is raised. No step waits in a nested event loop. Every thread is owned by the pool and
// joined.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crawler/queue_manager.h"
#include "foundation/processing_pool.h"
#include "model/links.h"

namespace kes {

class TBase;
class TConfig;
class TCurlShare;
class TDBPageWriter;
class TNodesWriter;
class TPermitPool;
class TProjectData;
class TProxy;
class TURIItem;
struct TInitPage;

class TThreadPool : public TProcessingPool {
public:
    // data: the project's memory the crawl fills; it outlives the pool. config: the crawl's
    // settings (a snapshot of AppConfig() when null).
    TThreadPool(TBase& base, TProjectData& data, std::shared_ptr<const TConfig> config = nullptr);
    ~TThreadPool() override;

    TLink* AddInitPage(const std::string& AURL);
    TLink* AddInitPage(TURIItem* pageValue);
    // A page crawled again, with what the crawl knew of it.
    TLink* AddInitPage(const TInitPage& pageValue);
    // The ID a page the project lost (offered for Rescan cut-off pages) had; -1 for others.
    std::int32_t KeptIDOf(std::string_view compressedURL) const;

    // True: the crawl is under way and ends through OnDone, also when it turns out that it
    // cannot run (robots.txt forbids the start page, the saved queue cannot be read; Ran()
    // tells). Raises for a thread count outside 1..100 or a running pool.
    bool Start(int countValue);
    // After OnDone: whether workers ran.
    bool Ran() const { return ran_; }
    bool Preparing() const { return loader_ != nullptr; }
    // Workers finish the page in hand; the queue is saved when the crawl has wound down.
    void Pause();
    // Workers end at once; running transfers are aborted.
    void Stop();
    // Set before Start: the crawl is stopped before it fetches anything (a Stop pressed while
    // the pages a rescan crawls again were being taken out). Its writers still run their end,
    // which counts the project as that work left it, and it ends as a stopped crawl.
    bool StoppedBeforeFetch = false;
    // After OnDone: the links a stopped rescan left queued (offered for a rescan of them, with
    // the page each was found on and what its element said).
    std::vector<TQueueManager::TLeftLink> TakeLeftLinks() { return std::move(leftLinks_); }

    bool PauseRequested() const { return pause_.load(std::memory_order_acquire); }
    // Any thread. A fetch failed at this proxy of the crawl's list, or went through it: true
    // once every proxy of the list has failed since it last answered.
    bool NoteProxyFailed(const TProxy* proxy);
    // siteURL: a page of the site the proxy carried (empty for another host's answer).
    void NoteProxyAnswered(const TProxy* proxy, std::string_view siteURL = {});
    // A page of the site the proxy carried in this crawl; empty when none yet.
    std::string CarriedBy(const TProxy* proxy) const;
    // Any thread: the crawl cannot go on (every proxy failed). A crawl that can be resumed is
    // paused, with the queue saved; any other ends. True for the first call of a crawl.
    bool StopForLostConnection();
    // True once every proxy has failed and the crawl stops for it.
    bool ConnectionLost() const { return lostConnection_.load(); }
    TQueueManager* Queue() const { return queue_.get(); }
    TDBPageWriter* PageWriter() const { return writer_.get(); }
    // The workers that may crawl at once: no more than there are fetch permits. A worker holds
    // its slot until it leaves its loop; the others sleep until the crawl ends (which closes
    // the slots), so threads above the permits cost neither CPU nor hand-offs.
    TPermitPool* RunSlots() const { return runSlots_.get(); }
    const std::shared_ptr<const TConfig>& Config() const { return config_; }
    TBase& Base() const { return base_; }
    TProjectData& Data() const { return data_; }

    std::int32_t TotalPushedPages() const;
    // Any thread. A rescan reached a page it was not asked to crawl again and kept nothing of
    // it (a noindex page, one turned away): the project counted it when its crawl found it.
    void NoteCountedBefore() { countedBefore_.fetch_add(1, std::memory_order_relaxed); }
    double Progress();
    double AvgPgDlSpeed();
    bool NoContentLenHeader() const { return noContentLen_.load(std::memory_order_relaxed); }
    void SetNoContentLenHeader() { noContentLen_.store(true, std::memory_order_relaxed); }
    // The writer's last speed and the counts are kept here once the writers have ended.
    double WritingSpeed() const;
    std::int64_t PagesWritten() const { return pagesWritten_; }
    std::int32_t NodesStored() const { return nodesStored_; }

    void DoDone() override;

private:
    class TLoader;
    void Prepared();
    bool ApplyRobots(TLoader& loader);
    void EndWithoutWorkers();
    // A crawl of chosen pages goes on from the noindex pages the project kept (on the loader's
    // thread, before the workers start). The error text, or empty.
    std::string TakeProjectNoIndexPages();
    void StartWorkers();
    bool StoreBlockedPage(std::unique_ptr<TURIItem> page);
    void PrepareWorkers();
    void QueueEnded();
    // Found (the project's PagesTotalPushed) and Analyzed as the crawl leaves them, counted once
    // on this thread when the queue and the page writer have both ended, from what each handed
    // over: the links the queue took in (or the queue a pause saved) and the noindex pages the
    // writer found nothing leads to any more.
    void CountFound();
    // Tells once per crawl how many links the depth and page limits kept out.
    void LogLimitedLinks(int pushed);
    // The project's processed count from this run's, once its workers run.
    void UpdatePagesDone();
    void WriterEnded();
    void NodesWriterEnded();
    void FinishIfDone();
    void ReleaseThread(std::unique_ptr<class TThread> thread);

    TBase& base_;
    TProjectData& data_;
    std::shared_ptr<const TConfig> config_;
    // One per run: its workers share names and TLS sessions, no other crawl does.
    std::shared_ptr<TCurlShare> curlShare_;
    TLinkList initLinks_;
    std::unordered_set<std::int32_t> restoredIDs_;  // pages brought back under their IDs
    // Compressed URL -> the ID a page lost by earlier work had; read by the workers.
    std::unordered_map<std::string, std::int32_t> keptIDs_;
    void TakeKeptIDs();
    std::unique_ptr<TLoader> loader_;
    std::unique_ptr<TQueueManager> queue_;
    std::vector<TQueueManager::TLeftLink> leftLinks_;
    std::unique_ptr<TDBPageWriter> writer_;
    std::unique_ptr<TNodesWriter> nodesWriter_;
    std::unique_ptr<TPermitPool> runSlots_;
    std::atomic<bool> pause_{false};
    std::atomic<std::int32_t> countedBefore_{0};
    mutable std::mutex proxiesMutex_;
    std::set<const TProxy*> failedProxies_;  // under proxiesMutex_
    // The first page of the site each proxy carried, under proxiesMutex_.
    std::map<const TProxy*, std::string> carried_;
    std::atomic<bool> anyProxyFailed_{false};
    std::atomic<bool> proxyCarried_{false};  // every proxy of the list has carried a page
    std::atomic<bool> lostConnection_{false};
    std::atomic<bool> noContentLen_{false};
    bool finishing_ = false;
    bool ran_ = false;
    bool destroying_ = false;
    bool resume_ = false;
    // The crawl's processed count when this run (a resume) began.
    std::int32_t doneBefore_ = 0;
    bool robotsCheck_ = false;
    // This crawl read robots.txt (or the user's rules) itself.
    bool robotsLoaded_ = false;
    bool stopRequested_ = false;
    // The user stopped the crawl (not a pause, not its end).
    bool stopped_ = false;
    int threadCount_ = 0;
    bool queueDone_ = false, writerDone_ = false, nodesDone_ = false;
    // What the queue handed over as it ended (known: it ran), for CountFound.
    struct TQueueCounts {
        bool Known = false, Paused = false;
        std::int32_t Pushed = 0, Saved = 0;
    } queueCounts_;
    std::int32_t droppedNoIndex_ = 0;  // handed over by the page writer as it ended
    double lastWritingSpeed_ = 0;
    std::int64_t pagesWritten_ = 0;
    std::int32_t nodesStored_ = 0;
    std::uint32_t startTick_ = 0;
};

}  // namespace kes
