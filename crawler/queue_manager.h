#pragma once
// TQueueManager: the URL queue of one crawl, on a thread of its own. Workers push the
// out-links they follow (incoming list) and pop the next link to fetch (ready list); between
// the two the queue thread makes every URL wait at most once. A link to a URL a worker has in
// hand waits in the pending list until that page is stored and then becomes a graph edge; a
// link to a URL already waiting raises the waiting link's incoming count; a link to a stored
// page raises that page's incoming-link count and may lower its click depth.
//
// The ready list is indexed by compressed URL, so every duplicate test is a hash look-up.
// Links popped and not yet finished are counted "in hand" under the pop mutex, so the idle
// end test (IsCompleted) cannot miss a page a worker holds.
//
// A pass keeps the pop mutex short: the page store is searched before it is taken and the
// stored pages are counted after it is released; under it only the in-hand and ready look-ups
// run and the new links are published. A page a worker finishes between the search and the
// publication is caught by the keys EndLink notes meanwhile: its links go back to the incoming
// list and are searched again by the next pass.
//
// Lock order: pop mutex, then incoming mutex, then the page store's read lock, then the link
// graph's lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/lightweight_event.h"
#include "foundation/log.h"
#include "foundation/thread.h"
#include "model/link_recount.h"
#include "model/links.h"

namespace kes {

class TBase;
class TProject;
class TProjectData;
class TCounterUpdates;
class TURIItem;

class TQueueManager : public TThreadWithLog {
public:
    // data: the project's memory the crawl fills (its store and graph); it outlives the queue.
    TQueueManager(TBase& base, TProjectData& data);
    ~TQueueManager() override;

    TProject* Project = nullptr;
    // Where pages already written whose incoming count or click depth changed are marked, for
    // the page writer to rewrite (a crawl into the database); set before Start.
    std::shared_ptr<TCounterUpdates> CounterUpdates;
    // Read by the thread when it ends: save the queue (pause) or drop the saved row.
    std::atomic<bool> SaveOnEnd{false};
    // The links saved at the end (a pause), -1 when none were.
    std::atomic<std::int32_t> SavedCount{-1};
    // A link still to be crawled, as a rescan of it needs it: its URL, the page it was found
    // on, and what the element that led to it said (an image's alt and title).
    struct TLeftLink {
        std::string URL;
        std::int32_t SrcPageID = -1;
        bool InImgSrc = false, FromHEAD = false;
        std::string Alt, Title;
    };
    // Read by the thread when it ends: keep in LeftLinks the links still to be crawled once
    // every link pushed has been through the queue (a stopped rescan offers them again).
    std::atomic<bool> KeepLeftOnEnd{false};
    std::vector<TLeftLink> LeftLinks;  // read once the thread has ended
    // TotalPushedLinks once the last links pushed are in (the thread empties the queue as it ends).
    std::atomic<std::int32_t> PushedAtEnd{0};
    bool SavedLinksLoadError = false;

    void Clear();
    // Copies of the links that are neither rejected nor repeats.
    void Push(const TSimpleLinkList& linkList);
    // The same, taking the links over instead of copying them (the others are freed).
    void Push(std::unique_ptr<TLinkList> linkList);
    void Push(const TLink& linkValue);
    void PushImages(const TSimpleLinkList& linkList);
    // The last ready link, counted in hand until EndLink; null when none is ready.
    std::unique_ptr<TLink> PopLink();
    // The worker is done with a link it popped (after pushing that page's out-links).
    void EndLink(const TLink& linkValue);
    // A link popped but not crawled (its fetch could not be made) waits again, as it was;
    // the worker still ends it with EndLink.
    void ReturnLink(const TLink& linkValue);

    std::int32_t TotalPushedLinks() const;
    std::int32_t TotalPopedLinks() const;
    int ReadyCount() const;
    // The links ready to be taken.
    std::vector<TLeftLink> ReadyLinks() const;
    int PendingCount() const;
    // Nothing incoming, in the work list, ready or in hand.
    bool IsCompleted() const;
    std::string GetStateText() const;

    // Resume: reads the saved queue (kept until the crawl ends or saves another one).
    std::int32_t LoadFromDB();
    void ResolveSourcePageID();
    // Saves every link not yet crawled (ready, work and incoming lists); returns the count.
    std::int32_t SaveQueueToDB();
    void ResolvePendingLinks();

    TLightweightEvent HaveIncomeItems;
    TLightweightEvent ReadyToPop;

protected:
    void Execute() override;

private:
    using LinkVec = std::vector<std::unique_ptr<TLink>>;
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using KeyEqual = std::equal_to<>;
    void Pass(bool all);
    void MoveIncoming(bool all);
    void FindStoredPages();
    // The URL was fetched in this crawl and not stored (see TWorker::StorePage, KeepPage).
    bool TurnedAway(std::string_view url) const;
    void Publish();
    void CountStoredLinks();
    void AddReady(std::unique_ptr<TLink> link);
    // False when the page will have a graph node but its worker has not added it yet.
    bool LinkStoredPage(const TLink& link, TURIItem* page);
    void CountIncoming(const TLink& link, TURIItem* page);
    void ClearLocked();

    TBase& base_;
    TProjectData& data_;
    bool inMemory_ = false;
    bool countStored_ = false;
    bool lowersDepths_ = false;  // a link to a stored page lowers its click depth
    mutable std::mutex incomingMutex_;
    std::condition_variable backlogCv_;  // the incoming backlog fell below its bound
    int backlogWaiters_ = 0;             // pushers waiting on backlogCv_ (under incomingMutex_)
    mutable std::mutex popMutex_;
    LinkVec incoming_;
    // The links of the pass under way: the queue thread's own, counted under both mutexes.
    LinkVec work_;
    std::vector<TURIItem*> workStored_;
    std::size_t workCount_ = 0;
    LinkVec ready_;
    std::unordered_map<std::string_view, TLink*> readyIndex_;
    std::unordered_map<std::string, int, KeyHash, KeyEqual> inHand_;
    int inHandCount_ = 0;
    // Keys of links finished while a pass searches the page store (noteEnded_ set).
    std::atomic<bool> noteEnded_{false};
    std::vector<std::string> ended_;
    LinkVec pending_;
    // Links to stored pages whose graph node is still to come: their edges wait.
    LinkVec awaitingNode_;
    // Changed under popMutex_; read without it (the window's tick must not wait for a long pass).
    std::atomic<std::int32_t> totalPushed_{0};
    std::int32_t totalPoped_ = 0;
};

// The table saved_queue2 (one row per paused project).
bool LoadSavedQueue(std::int64_t projectID, std::int32_t& poped, std::string& text, TBase& base);
void SaveQueueRow(std::int64_t projectID, std::int32_t countValue, std::int32_t poped,
                  const std::string& text, TBase& base);
void DeleteSavedQueue(std::int64_t projectID, TBase& base);
// Adds the noindex pages to the saved queue row of the project (after the ready links), when
// there is one. Caller holds the database lock.
void AppendSavedNoIndexPages(std::int64_t projectID, const TNoIndexPages& pages, TBase& base);
// The noindex pages of a saved queue's text (none in a text saved without them).
void LoadSavedNoIndexPages(std::string_view text, TNoIndexPages& pages);

}  // namespace kes
