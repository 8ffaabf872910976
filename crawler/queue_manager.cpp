#include "crawler/queue_manager.h"

#include <chrono>
#include <iterator>
#include <unordered_set>

#include "crawler/crawl_shared.h"
#include "crawler/page_writer.h"
#include "foundation/base.h"
#include "foundation/project.h"
#include "model/link_graph.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

using namespace std::chrono_literals;

namespace {
constexpr int kMovePerPass = 200;
// Links a worker may find waiting before its push waits for the queue thread to catch up
// (bounded, so a stalled queue thread never stops a worker for good): without it a hundred
// workers outrun the 200-link passes and the backlog of link copies grows by the hundred MB.
constexpr std::size_t kIncomingBacklog = 50000;
constexpr auto kBacklogWait = std::chrono::milliseconds(100);

bool CountsAsEdge(const TLink& l) {
    return l.LinkType == ltLink || l.LinkType == ltRedirect;
}
}  // namespace

TQueueManager::TQueueManager(TBase& base, TProjectData& data) : base_(base), data_(data) {}

TQueueManager::~TQueueManager() {
    Terminate();
    WaitFor();
}

void TQueueManager::ClearLocked() {
    totalPushed_ = 0;
    totalPoped_ = 0;
    pending_.clear();
    awaitingNode_.clear();
    incoming_.clear();
    work_.clear();
    workStored_.clear();
    workCount_ = 0;
    ended_.clear();
    readyIndex_.clear();
    ready_.clear();
    ReadyToPop.ResetEvent();
    HaveIncomeItems.ResetEvent();
}

void TQueueManager::Clear() {
    std::lock_guard p(popMutex_);
    std::lock_guard i(incomingMutex_);
    ClearLocked();
}

void TQueueManager::Push(const TSimpleLinkList& list) {
    std::lock_guard g(incomingMutex_);
    for (TLink* l : list.Items())
        if (l && !l->IsRejected() && !l->IsDupe()) incoming_.push_back(l->Dup());
    if (incoming_.empty())
        HaveIncomeItems.ResetEvent();
    else
        HaveIncomeItems.SetEvent();
}

void TQueueManager::Push(std::unique_ptr<TLinkList> list) {
    if (!list) return;
    // Sorted and freed outside the mutex, so a worker holds it only to append.
    LinkVec keep;
    for (TLink* raw : list->ReleaseAll()) {
        std::unique_ptr<TLink> l(raw);
        if (l && !l->IsRejected() && !l->IsDupe()) keep.push_back(std::move(l));
    }
    std::unique_lock g(incomingMutex_);
    if (incoming_.size() >= kIncomingBacklog) {
        ++backlogWaiters_;
        backlogCv_.wait_for(g, kBacklogWait, [this] { return incoming_.size() < kIncomingBacklog; });
        --backlogWaiters_;
    }
    incoming_.insert(incoming_.end(), std::make_move_iterator(keep.begin()),
                     std::make_move_iterator(keep.end()));
    // Each woken pusher hands the wake-up on while room is left, so a pass wakes only as many
    // as can go on.
    if (backlogWaiters_ > 0 && incoming_.size() < kIncomingBacklog) backlogCv_.notify_one();
    if (incoming_.empty())
        HaveIncomeItems.ResetEvent();
    else
        HaveIncomeItems.SetEvent();
}

void TQueueManager::Push(const TLink& l) {
    std::lock_guard g(incomingMutex_);
    if (!l.IsRejected() && !l.IsDupe()) incoming_.push_back(l.Dup());
    if (!incoming_.empty()) HaveIncomeItems.SetEvent();
}

void TQueueManager::PushImages(const TSimpleLinkList& list) {
    std::lock_guard g(incomingMutex_);
    for (TLink* l : list.Items())
        if (l && l->LinkType == ltImage && !l->IsRejected() && !l->IsDupe()) incoming_.push_back(l->Dup());
    if (!incoming_.empty()) HaveIncomeItems.SetEvent();
}

std::unique_ptr<TLink> TQueueManager::PopLink() {
    std::lock_guard g(popMutex_);
    if (ready_.empty()) {
        ReadyToPop.ResetEvent();
        return nullptr;
    }
    std::unique_ptr<TLink> l = std::move(ready_.back());
    ready_.pop_back();
    readyIndex_.erase(l->CompressedURL());
    ++totalPoped_;
    if (auto it = inHand_.find(l->CompressedURL()); it != inHand_.end())
        ++it->second;
    else
        inHand_.emplace(l->CompressedURL(), 1);
    ++inHandCount_;
    if (ready_.empty())
        ReadyToPop.ResetEvent();
    else
        ReadyToPop.SetEvent();
    return l;
}

void TQueueManager::EndLink(const TLink& l) {
    std::lock_guard g(popMutex_);
    auto it = inHand_.find(l.CompressedURL());
    if (it != inHand_.end() && --it->second <= 0) {
        auto node = inHand_.extract(it);
        if (noteEnded_.load()) ended_.push_back(std::move(node.key()));
    }
    if (inHandCount_ > 0) --inHandCount_;
}

void TQueueManager::ReturnLink(const TLink& l) {
    std::lock_guard g(popMutex_);
    if (totalPoped_ > 0) --totalPoped_;
    if (readyIndex_.contains(l.CompressedURL())) return;
    std::unique_ptr<TLink> copy = l.Dup();
    TLink* raw = copy.get();
    ready_.insert(ready_.begin(), std::move(copy));
    readyIndex_.emplace(raw->CompressedURL(), raw);
}

std::int32_t TQueueManager::TotalPushedLinks() const {
    return totalPushed_.load(std::memory_order_relaxed);
}

std::int32_t TQueueManager::TotalPopedLinks() const {
    std::lock_guard g(popMutex_);
    return totalPoped_;
}

int TQueueManager::ReadyCount() const {
    std::lock_guard g(popMutex_);
    return static_cast<int>(ready_.size());
}

std::vector<TQueueManager::TLeftLink> TQueueManager::ReadyLinks() const {
    std::lock_guard g(popMutex_);
    std::vector<TLeftLink> out;
    out.reserve(ready_.size());
    for (const auto& l : ready_)
        if (l && !l->IsRejected())
            out.push_back(
                {.URL = l->GetURL(),
                 .SrcPageID = l->SrcPage ? l->SrcPage->ID : (l->LoadedSrcURLID > 0 ? l->LoadedSrcURLID : -1),
                 .InImgSrc = l->IsInImgSrc(),
                 .FromHEAD = l->IsLinkFromHEAD,
                 .Alt = l->Alt,
                 .Title = l->Title});
    return out;
}

int TQueueManager::PendingCount() const {
    std::lock_guard g(popMutex_);
    return static_cast<int>(pending_.size());
}

bool TQueueManager::IsCompleted() const {
    std::lock_guard p(popMutex_);
    std::lock_guard i(incomingMutex_);
    return incoming_.empty() && workCount_ == 0 && ready_.empty() && inHandCount_ == 0;
}

std::string TQueueManager::GetStateText() const {
    std::lock_guard p(popMutex_);
    std::lock_guard i(incomingMutex_);
    return "Total Pushed: " + std::to_string(totalPushed_.load()) +
           " Total Poped: " + std::to_string(totalPoped_) +
           " Incoming List: " + std::to_string(incoming_.size());
}

void TQueueManager::MoveIncoming(bool all) {
    // Links to one URL are not folded here: each comes from a page of its own, which must
    // count and keep its edge whether the URL is stored, in hand or waiting.
    std::lock_guard g(incomingMutex_);
    const std::size_t limit = all ? incoming_.size() : (totalPushed_.load() < 1 ? 1 : kMovePerPass);
    for (std::size_t moved = 0; !incoming_.empty() && moved < limit; ++moved) {
        work_.push_back(std::move(incoming_.back()));
        incoming_.pop_back();
    }
    workCount_ = work_.size();
    if (backlogWaiters_ > 0 && incoming_.size() < kIncomingBacklog) backlogCv_.notify_one();
    if (incoming_.empty()) HaveIncomeItems.ResetEvent();
}

void TQueueManager::AddReady(std::unique_ptr<TLink> l) {
    const std::string_view key = l->CompressedURL();
    auto it = readyIndex_.find(key);
    if (it != readyIndex_.end()) {
        // Waiting already: the new link's page counts and keeps its edge through the waiting one.
        if (CountsAsEdge(*l)) {
            it->second->AddSourceOf(*l);
            it->second->CountIncoming(*l);
        }
        return;
    }
    TLink* raw = l.get();
    // The link that brings a URL into the queue is an incoming link too; repeats add to it.
    if (CountsAsEdge(*raw) && !raw->IsInitial()) raw->CountIncoming(*raw);
    ready_.push_back(std::move(l));
    readyIndex_.emplace(raw->CompressedURL(), raw);
    ++totalPushed_;
}

bool TQueueManager::LinkStoredPage(const TLink& l, TURIItem* page) {
    // Caller holds the store's read lock.
    TNodeBasic* src = l.SrcNode;
    // A redirect links to its target as the worker links it when the target comes after it:
    // whichever is stored first, the graph gets the same link.
    const bool internal = dynamic_cast<TNodeInternal*>(src) != nullptr;
    const bool redirect = !internal && src && (src->IsRedirect() || dynamic_cast<TNodeRedirect*>(src));
    if ((!internal && !redirect) || !page) return true;
    TNodesList& graph = data_.ProjectNodesList;
    graph.Lock();
    TNodeBasic* target = page->GetNode();
    TNodeLinkRec rec;
    // As the worker links a page it stores: a canonical link counts as one into an HTML page.
    const bool canonical = l.IsCanonical() && page->GetPageType() == ptHTML;
    if (target)
        rec = internal ? src->LinkTo(target, l.IsNoFollow(), canonical)
                       : src->LinkTo(target, true, false, false);
    graph.Unlock();
    if (!target) {
        // A worker stores a page before it adds the page's node.
        const auto type = page->GetPageType();
        return type != ptHTML && type != ptRedirect;
    }
    if (!rec.Empty())
        if (auto* w = data_.CurrentNodesWriter.load())
            w->AddRow(l.SrcPage ? l.SrcPage->ID : src->PageID(), page->ID, rec.State());
    return true;
}

bool TQueueManager::TurnedAway(std::string_view url) const {
    return data_.NotWrittenURLs.FindLocked(url) || CrawlShared().NotStoredURLs.FindLocked(url);
}

void TQueueManager::FindStoredPages() {
    // Without the pop mutex: workers keep popping while the store is searched.
    workStored_.assign(work_.size(), nullptr);
    TFilteredPageList& store = data_.PageStore;
    TReadLock r(store);
    const bool empty = store.Count() == 0;
    for (std::size_t i = 0; i < work_.size(); ++i) {
        TLink& l = *work_[i];
        if (l.IsRejected()) continue;
        if (!empty) workStored_[i] = store.Items().ItemByLink(l, l.LinkType, true);
        // A page fetched and turned away (noindex, a type not kept) while the page linking it was
        // parsed: its worker could not yet reject the link. Taken again it would count twice.
        if (!workStored_[i] && !l.IsInitial() && TurnedAway(l.CompressedURL())) {
            l.SetIsRejected(true);
            continue;
        }
        if (!workStored_[i] && !empty && l.LoadedSrcURLID >= 1) {
            l.SrcPage = store.ItemByID(l.LoadedSrcURLID);
            l.SrcNode = data_.ProjectNodesList.OutLinksNode(l.LoadedSrcURLID);
        }
    }
}

void TQueueManager::Publish() {
    std::lock_guard p(popMutex_);
    noteEnded_ = false;
    // Links to pages finished since the search began go back to the incoming list, to be
    // searched again by the next pass: searching the store here would hold the pop mutex, and
    // every worker's pop and end with it, while the store's writers go first.
    std::unordered_set<std::string_view, KeyHash, KeyEqual> ended(ended_.begin(), ended_.end());
    LinkVec again;
    for (std::size_t i = 0; i < work_.size(); ++i) {
        std::unique_ptr<TLink>& lp = work_[i];
        TLink& l = *lp;
        if (l.IsRejected()) continue;
        const std::string_view key = l.CompressedURL();
        if (inHand_.find(key) != inHand_.end()) {
            // Waits until the page is stored, then counts and becomes an edge.
            workStored_[i] = nullptr;
            l.SetIsRejected(true);
            if (CountsAsEdge(l)) pending_.push_back(std::move(lp));
            continue;
        }
        if (!workStored_[i] && !ended.empty() && ended.count(key)) {
            again.push_back(std::move(lp));
            continue;
        }
        if (workStored_[i]) {
            l.SetIsRejected(true);  // counted once the mutex is released
            continue;
        }
        AddReady(std::move(lp));
    }
    ended_.clear();
    if (!again.empty()) {
        // Under the pop mutex, so the idle end test never sees them in neither list.
        std::lock_guard g(incomingMutex_);
        incoming_.insert(incoming_.end(), std::make_move_iterator(again.begin()),
                         std::make_move_iterator(again.end()));
        HaveIncomeItems.SetEvent();
    }
    workCount_ = 0;
    if (ready_.empty())
        ReadyToPop.ResetEvent();
    else
        ReadyToPop.SetEvent();
}

void TQueueManager::CountStoredLinks() {
    if (!countStored_) return;
    TReadLock r(data_.PageStore);
    for (std::size_t i = 0; i < work_.size(); ++i) {
        if (!work_[i] || !workStored_[i]) continue;
        CountIncoming(*work_[i], workStored_[i]);
        // A page whose node is still to come keeps the link until it is there.
        if (!LinkStoredPage(*work_[i], workStored_[i])) awaitingNode_.push_back(std::move(work_[i]));
    }
}

void TQueueManager::CountIncoming(const TLink& l, TURIItem* page) {
    const auto type = page->GetPageType();
    if (!page->IsInternal() || !CountsIncomingLinks(*page) || (type != ptRedirect && l.IsCanonical())) return;
    auto* c = page->AsCounter();
    {
        std::lock_guard g(data_.CounterMutex);
        c->IncIncomingIntLinks();
        // A link from a page without a click depth gives none.
        if (lowersDepths_ && l.SourceClickDepth >= 0) c->UpdateClickDepth(l.SourceClickDepth);
    }
    if (!inMemory_ && CounterUpdates) CounterUpdates->Push(c);
}

void TQueueManager::Pass(bool all) {
    // Three steps, the pop mutex only in the middle one: the page store is searched, the links
    // to URLs neither in hand nor stored join the ready list, the links to stored pages count.
    noteEnded_ = true;
    MoveIncoming(all);
    if (work_.empty()) {
        std::lock_guard p(popMutex_);
        noteEnded_ = false;
        ended_.clear();
        return;
    }
    FindStoredPages();
    Publish();
    CountStoredLinks();
    work_.clear();
    workStored_.clear();
}

void TQueueManager::ResolvePendingLinks() {
    // Only this thread adds pending links: they are taken out under the pop mutex and the
    // ones still waiting put back.
    LinkVec pending;
    {
        std::lock_guard p(popMutex_);
        pending.swap(pending_);
    }
    if (pending.empty() && awaitingNode_.empty()) return;
    TFilteredPageList& store = data_.PageStore;
    {
        TReadLock r(store);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            TLink& l = *pending[i];
            TURIItem* page = store.Items().ItemByLink(l, l.LinkType, true);
            if (!page) {
                pending[kept++] = std::move(pending[i]);
                continue;
            }
            // A link that arrived while its page was being fetched counts like any other.
            if (countStored_) CountIncoming(l, page);
            if (!LinkStoredPage(l, page)) awaitingNode_.push_back(std::move(pending[i]));
        }
        pending.resize(kept);
        kept = 0;
        for (std::size_t i = 0; i < awaitingNode_.size(); ++i) {
            TLink& l = *awaitingNode_[i];
            TURIItem* page = store.Items().ItemByLink(l, l.LinkType, true);
            if (page && !LinkStoredPage(l, page)) awaitingNode_[kept++] = std::move(awaitingNode_[i]);
        }
        awaitingNode_.resize(kept);
    }
    std::lock_guard p(popMutex_);
    pending_.swap(pending);
}

void TQueueManager::Execute() {
    NameThisThread("kes-queue");
    inMemory_ = !Project || Project->InMemory() || Project->Mode() == pmLinksSet;
    // Added URLs link to the pages kept as a rescan's pages do: the graph rows come with them.
    countStored_ = Project && Project->Mode() == pmRegular &&
                   (Project->ScanMode == smFullScan || Project->ScanMode == smUpdatePages ||
                    Project->ScanMode == smAppendLinks);
    // An addition gives its pages no click depth: whether one of them was stored before another
    // linked it would decide otherwise (the end's recount gives a depth to those the site leads to).
    lowersDepths_ = countStored_ && Project->ScanMode != smAppendLinks;
    int r = 0;
    try {
        while (!Terminated()) {
            if (HaveIncomeItems.WaitFor(300ms)) Pass(false);
            if (++r > 100) {
                ResolvePendingLinks();
                r = 0;
            }
        }
        // Every link still waiting goes through one last pass, so the saved queue holds every
        // link not yet crawled and none that is already stored.
        Pass(true);
        ResolvePendingLinks();
        if (KeepLeftOnEnd) LeftLinks = ReadyLinks();
        if (Project && !inMemory_) {
            if (SaveOnEnd)
                SavedCount = SaveQueueToDB();
            else
                DeleteSavedQueue(Project->ID, base_);
        }
    } catch (const std::exception& e) {
        // The end must still be signalled, or the crawl would never finish.
        DoSyncLogMessage(Lvl_Error, "", std::string("Crawl queue stopped: ") + e.what());
    }
    PushedAtEnd = totalPushed_.load();
    Clear();
    CrawlShared().QueueFinishedEvent.SetEvent();
}

std::int32_t TQueueManager::LoadFromDB() {
    SavedLinksLoadError = false;
    std::string text;
    std::int32_t poped = 0;
    try {
        if (Project) LoadSavedQueue(Project->ID, poped, text, base_);
    } catch (...) {
        SavedLinksLoadError = true;
    }
    TSimpleLinkList loaded;
    loaded.LoadFromCSV(text, "ready");
    LoadSavedNoIndexPages(text, CrawlShared().NoIndexPages);
    // Known not to be written, as before the pause: links to them are turned away, not
    // fetched again.
    for (const auto& [url, page] : CrawlShared().NoIndexPages.Snapshot())
        if (!data_.NotWrittenURLs.FindLocked(url)) data_.NotWrittenURLs.AddLocked(url);
    std::lock_guard p(popMutex_);
    for (TLink* l : loaded.Items()) {
        std::unique_ptr<TLink> owned(l);
        std::string_view key = owned->CompressedURL();
        if (readyIndex_.count(key)) continue;
        TLink* raw = owned.get();
        // A queue saved without its counts: a link with a source page stands for at least one.
        if (raw->LoadedSrcURLID > 0 && raw->IncomingLinksCounter == 0) raw->IncomingLinksCounter = 1;
        ready_.push_back(std::move(owned));
        readyIndex_.emplace(raw->CompressedURL(), raw);
    }
    totalPoped_ = poped;
    // The crawl goes on counting: what was taken before the pause and what waits now.
    totalPushed_ = static_cast<std::int32_t>(ready_.size()) + poped;
    if (ready_.empty())
        ReadyToPop.ResetEvent();
    else
        ReadyToPop.SetEvent();
    return static_cast<std::int32_t>(ready_.size());
}

void TQueueManager::ResolveSourcePageID() {
    std::lock_guard p(popMutex_);
    TFilteredPageList& store = data_.PageStore;
    TReadLock r(store);
    for (auto& l : ready_)
        if (l->LoadedSrcURLID > 0) {
            l->SrcPage = store.ItemByID(l->LoadedSrcURLID);
            l->SrcNode = data_.ProjectNodesList.OutLinksNode(l->LoadedSrcURLID);
        }
}

std::int32_t TQueueManager::SaveQueueToDB() {
    TSimpleLinkList all;  // not owning
    std::int32_t poped = 0;
    std::string text;
    {
        std::lock_guard p(popMutex_);
        std::lock_guard i(incomingMutex_);
        for (auto& l : ready_) all.Add(l.get());
        for (auto& l : work_)
            if (l && !l->IsRejected()) all.Add(l.get());
        for (auto& l : incoming_) all.Add(l.get());
        poped = totalPoped_;
        all.SaveAsCSV(text, "ready");
    }
    CreateSavedQueueTable(base_);
    SaveQueueRow(Project->ID, all.Count(), poped, text, base_);
    return all.Count();
}

bool LoadSavedQueue(std::int64_t id, std::int32_t& poped, std::string& text, TBase& base) {
    TBaseLock lk(base);
    TFastQuery q("SELECT length(links), links, links_poped FROM saved_queue2 WHERE (project_id=:PID)", base);
    q.BindInt(0, id);
    q.Open();
    if (q.Eof()) return false;
    text = q.AsText(1);
    poped = static_cast<std::int32_t>(q.AsInt(2));
    return true;
}

void SaveQueueRow(std::int64_t id, std::int32_t count, std::int32_t poped, const std::string& text,
                  TBase& base) {
    // The old row goes only together with the new one being stored.
    RunInTransaction(
        [&] {
            TFastQuery d("DELETE FROM saved_queue2 WHERE (project_id=:PID)", base);
            d.BindInt(0, id);
            d.ExecSQL();
            TFastQuery q(
                "INSERT INTO saved_queue2 (project_id, links_count, links_poped, links) VALUES (:PID, "
                ":LINKS_CNT, "
                ":LINKS_POP, :LINKS)",
                base);
            q.BindInt(0, id).BindInt(1, count).BindInt(2, poped).BindText(3, text);
            q.ExecSQL();
        },
        base);
}

namespace {
constexpr std::string_view kNoIndexHead = "*-*noindex";
}

void AppendSavedNoIndexPages(std::int64_t id, const TNoIndexPages& pages, TBase& base) {
    std::string text(kNoIndexHead);
    text += "\r\n";
    for (const std::string& line : pages.Save()) {
        text += line;
        text += "\r\n";
    }
    text += "*-*\r\n";
    TFastQuery q("UPDATE saved_queue2 SET links = links || :T WHERE (project_id=:PID)", base);
    q.BindText(0, text).BindInt(1, id);
    q.ExecSQL();
}

void LoadSavedNoIndexPages(std::string_view text, TNoIndexPages& pages) {
    std::vector<std::string_view> lines;
    bool in = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t e = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (in && line == "*-*") break;
        if (in) lines.push_back(line);
        if (line == kNoIndexHead) in = true;
        if (e == std::string_view::npos) break;
        pos = e + 1;
    }
    pages.Load(lines);
}

void DeleteSavedQueue(std::int64_t id, TBase& base) {
    TBaseLock lk(base);
    TFastQuery d("DELETE FROM saved_queue2 WHERE (project_id=:PID)", base);
    d.BindInt(0, id);
    d.ExecSQL();
}

}  // namespace kes
