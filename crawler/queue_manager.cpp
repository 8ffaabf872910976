#include "crawler/queue_manager.h"

#include <chrono>

#include "crawler/crawl_shared.h"
#include "crawler/page_writer.h"
#include "foundation/base.h"
#include "foundation/project.h"
#include "model/crawl_lists.h"
#include "model/link_graph.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/uri_item.h"

namespace kes {

using namespace std::chrono_literals;

namespace {
constexpr int kMovePerPass = 200;

bool CountsAsEdge(const TLink& l) {
    return l.LinkType == ltLink || l.LinkType == ltRedirect;
}
}  // namespace

TQueueManager::TQueueManager(TBase& base) : base_(base) {}

TQueueManager::~TQueueManager() {
    Terminate();
    WaitFor();
    updater_.reset();
}

void TQueueManager::ClearLocked() {
    totalPushed_ = 0;
    totalPoped_ = 0;
    pending_.clear();
    awaitingNode_.clear();
    incoming_.clear();
    work_.clear();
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
    ++inHand_[std::string(l->CompressedURL())];
    ++inHandCount_;
    if (ready_.empty())
        ReadyToPop.ResetEvent();
    else
        ReadyToPop.SetEvent();
    return l;
}

void TQueueManager::EndLink(const TLink& l) {
    std::lock_guard g(popMutex_);
    auto it = inHand_.find(std::string(l.CompressedURL()));
    if (it != inHand_.end() && --it->second <= 0) inHand_.erase(it);
    if (inHandCount_ > 0) --inHandCount_;
}

std::int32_t TQueueManager::TotalPushedLinks() const {
    std::lock_guard g(popMutex_);
    return totalPushed_;
}

std::int32_t TQueueManager::TotalPopedLinks() const {
    std::lock_guard g(popMutex_);
    return totalPoped_;
}

int TQueueManager::ReadyCount() const {
    std::lock_guard g(popMutex_);
    return static_cast<int>(ready_.size());
}

int TQueueManager::PendingCount() const {
    std::lock_guard g(popMutex_);
    return static_cast<int>(pending_.size());
}

bool TQueueManager::IsCompleted() const {
    std::lock_guard p(popMutex_);
    std::lock_guard i(incomingMutex_);
    return incoming_.empty() && work_.empty() && ready_.empty() && inHandCount_ == 0;
}

std::string TQueueManager::GetStateText() const {
    std::lock_guard p(popMutex_);
    std::lock_guard i(incomingMutex_);
    return "Total Pushed: " + std::to_string(totalPushed_) + " Total Poped: " + std::to_string(totalPoped_) +
           " Incoming List: " + std::to_string(incoming_.size());
}

void TQueueManager::MoveIncoming(bool all) {
    // Caller holds the pop mutex. Links to one URL are not folded here: each comes from a
    // page of its own, which must count and keep its edge whether the URL is stored, in hand
    // or waiting.
    std::lock_guard g(incomingMutex_);
    const std::size_t limit = all ? incoming_.size() : (totalPushed_ < 1 ? 1 : kMovePerPass);
    for (std::size_t moved = 0; !incoming_.empty() && moved < limit; ++moved) {
        work_.push_back(std::move(incoming_.back()));
        incoming_.pop_back();
    }
    if (incoming_.empty()) HaveIncomeItems.ResetEvent();
}

void TQueueManager::AddReady(std::unique_ptr<TLink> l) {
    const std::string_view key = l->CompressedURL();
    auto it = readyIndex_.find(key);
    if (it != readyIndex_.end()) {
        // Waiting already: the new link's page counts and keeps its edge through the waiting one.
        if (CountsAsEdge(*l)) {
            it->second->AddSourcePageID(l->SrcURLID());
            ++it->second->IncomingLinksCounter;
        }
        return;
    }
    TLink* raw = l.get();
    // The link that brings a URL into the queue is an incoming link too; repeats add to it.
    if (CountsAsEdge(*raw) && !raw->IsInitial()) ++raw->IncomingLinksCounter;
    ready_.push_back(std::move(l));
    readyIndex_.emplace(raw->CompressedURL(), raw);
    ++totalPushed_;
}

bool TQueueManager::LinkStoredPage(const TLink& l, TURIItem* page) {
    // Caller holds the store's read lock.
    auto* src = dynamic_cast<TNodeInternal*>(l.SrcNode);
    if (!src || !page) return true;
    TNodesList& graph = ProjectNodesList();
    graph.Lock();
    TNodeBasic* target = page->GetNode();
    TNodeLinkRec rec;
    if (target) rec = src->LinkTo(target, l.IsNoFollow(), false);
    graph.Unlock();
    if (!target) {
        // A worker stores a page before it adds the page's node.
        const auto type = page->GetPageType();
        return type != ptHTML && type != ptRedirect;
    }
    if (!rec.Empty())
        if (auto* w = PageModel().CurrentNodesWriter.load())
            w->AddRow(l.SrcPage ? l.SrcPage->ID : src->PageID(), page->ID, rec.State());
    return true;
}

void TQueueManager::KeepForNode(const TLink& l) {
    awaitingNode_.push_back(l.Dup());
}

void TQueueManager::MergeWithPageStore() {
    TFilteredPageList& store = PageStore();
    TReadLock r(store);
    if (store.Count() == 0) return;
    for (auto& lp : work_) {
        TLink& l = *lp;
        if (l.IsRejected()) continue;
        TURIItem* page = store.Items().ItemByLink(l, l.LinkType, true);
        if (!page) {
            if (l.LoadedSrcURLID >= 1) {
                l.SrcPage = store.ItemByID(l.LoadedSrcURLID);
                l.SrcNode = ProjectNodesList().BinaryFindNode(l.LoadedSrcURLID);
            }
            continue;
        }
        l.SetIsRejected(true);
        if (!countStored_) continue;
        CountIncoming(l, page);
        if (!LinkStoredPage(l, page)) KeepForNode(l);
    }
}

void TQueueManager::CountIncoming(const TLink& l, TURIItem* page) {
    const auto type = page->GetPageType();
    if (!page->IsInternal() || !((type == ptHTML && !l.IsCanonical()) || type == ptRedirect)) return;
    auto* c = static_cast<TURIItemIncCounter*>(page);
    {
        std::lock_guard g(PageModel().CounterMutex);
        c->IncIncomingIntLinks();
        c->UpdateClickDepth(l.SourceClickDepth);
    }
    if (updater_) updater_->Push(c);
}

void TQueueManager::Pass(bool all) {
    std::lock_guard p(popMutex_);
    MoveIncoming(all);
    if (work_.empty()) return;
    for (auto& lp : work_) {
        TLink& l = *lp;
        if (l.IsRejected()) continue;
        if (inHand_.count(std::string(l.CompressedURL()))) {
            if (CountsAsEdge(l)) pending_.push_back(l.Dup());
            l.SetIsRejected(true);
        }
    }
    // Each link to a stored page counts on its own; the others join the waiting list, where
    // repeats of one URL fold into the first with their source pages.
    MergeWithPageStore();
    for (auto& lp : work_)
        if (!lp->IsRejected()) AddReady(std::move(lp));
    work_.clear();
    if (ready_.empty())
        ReadyToPop.ResetEvent();
    else
        ReadyToPop.SetEvent();
}

void TQueueManager::ResolvePendingLinks() {
    std::lock_guard p(popMutex_);
    if (pending_.empty() && awaitingNode_.empty()) return;
    TFilteredPageList& store = PageStore();
    TReadLock r(store);
    for (std::size_t i = pending_.size(); i-- > 0;) {
        TLink& l = *pending_[i];
        TURIItem* page = store.Items().ItemByLink(l, l.LinkType, true);
        if (!page) continue;
        // A link that arrived while its page was being fetched counts like any other.
        if (countStored_) CountIncoming(l, page);
        if (!LinkStoredPage(l, page)) KeepForNode(l);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (std::size_t i = awaitingNode_.size(); i-- > 0;) {
        TLink& l = *awaitingNode_[i];
        TURIItem* page = store.Items().ItemByLink(l, l.LinkType, true);
        if (page && !LinkStoredPage(l, page)) continue;
        awaitingNode_.erase(awaitingNode_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TQueueManager::Execute() {
    inMemory_ = !Project || Project->InMemory() || Project->Mode() == pmLinksSet;
    countStored_ = Project && Project->Mode() == pmRegular &&
                   (Project->ScanMode == smFullScan || Project->ScanMode == smUpdatePages);
    if (!inMemory_) {
        updater_ = std::make_unique<TInLinksUpdater>(
            base_, PagesTableNameByID(static_cast<std::uint32_t>(Project->ID)));
        updater_->OnError = [this](TMessageLvl l, const std::string& t, const std::string& m) {
            DoSyncLogMessage(l, t, m);
        };
        updater_->Start();
    }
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
        if (Project && !inMemory_) {
            if (SaveOnEnd)
                SaveQueueToDB();
            else
                DeleteSavedQueue(Project->ID, base_);
        }
    } catch (const std::exception& e) {
        // The end must still be signalled, or the crawl would never finish.
        DoSyncLogMessage(Lvl_Error, "", std::string("Crawl queue stopped: ") + e.what());
    }
    if (updater_) {
        updater_->Stop();
        updater_->WaitFor();
    }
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
    std::lock_guard p(popMutex_);
    for (TLink* l : loaded.Items()) {
        std::unique_ptr<TLink> owned(l);
        std::string_view key = owned->CompressedURL();
        if (readyIndex_.count(key)) continue;
        TLink* raw = owned.get();
        // The saved form keeps no counts: a link with a source page stands for at least one.
        if (raw->LoadedSrcURLID > 0) raw->IncomingLinksCounter = 1;
        ready_.push_back(std::move(owned));
        readyIndex_.emplace(raw->CompressedURL(), raw);
    }
    totalPoped_ = poped;
    totalPushed_ = static_cast<std::int32_t>(ready_.size()) + PageStore().Count();
    if (ready_.empty())
        ReadyToPop.ResetEvent();
    else
        ReadyToPop.SetEvent();
    return static_cast<std::int32_t>(ready_.size());
}

void TQueueManager::ResolveSourcePageID() {
    std::lock_guard p(popMutex_);
    TFilteredPageList& store = PageStore();
    TReadLock r(store);
    for (auto& l : ready_)
        if (l->LoadedSrcURLID > 0) {
            l->SrcPage = store.ItemByID(l->LoadedSrcURLID);
            l->SrcNode = ProjectNodesList().BinaryFindNode(l->LoadedSrcURLID);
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
            if (!l->IsRejected()) all.Add(l.get());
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

void DeleteSavedQueue(std::int64_t id, TBase& base) {
    TBaseLock lk(base);
    TFastQuery d("DELETE FROM saved_queue2 WHERE (project_id=:PID)", base);
    d.BindInt(0, id);
    d.ExecSQL();
}

}  // namespace kes
