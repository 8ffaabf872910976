/*
 * Takes page texts off a queue and files them into the pages and the H1 storages on one worker
 * thread. Push appends under mutex_, Execute takes one item at a time and calls File with the
 * mutex released, and busy_ covers that stretch, so that Clear and WaitIdle can tell an empty
 * queue from finished work. All state changes are announced through one condition variable, so
 * each wait checks its own predicate.
 */
#include "model/meta_data_pusher.h"

#include "model/page_model.h"
#include "model/uri_item.h"

namespace kes {

TMetaDataPusher::TMetaDataPusher(TPageModel& model) : model_(model) {}

TMetaDataPusher::~TMetaDataPusher() {
    Stop();
    std::lock_guard g(mutex_);
    incoming_.clear();
}

void TMetaDataPusher::Stop() {
    {
        // Set under the mutex so the worker cannot miss it between testing its predicate and going
        // to sleep.
        std::lock_guard g(mutex_);
        stop_ = true;
    }
    Terminate();
    changed_.notify_all();
    if (Started()) WaitFor();
}

void TMetaDataPusher::Push(std::unique_ptr<TMetaDataContainer> item) {
    {
        std::lock_guard g(mutex_);
        incoming_.push_back(std::move(item));
        idle_ = false;
    }
    changed_.notify_all();
}

void TMetaDataPusher::Clear() {
    std::unique_lock g(mutex_);
    incoming_.clear();
    // The wait releases the mutex, which the worker needs to reset busy_. Calling Clear from the
    // hook would never return, as busy_ is true there.
    changed_.wait(g, [this] { return !busy_; });
    idle_ = true;
    changed_.notify_all();
}

bool TMetaDataPusher::ItemsInQueue() const {
    std::lock_guard g(mutex_);
    return !incoming_.empty() || busy_;
}

bool TMetaDataPusher::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock g(mutex_);
    return changed_.wait_for(g, timeout, [this] { return idle_ || (incoming_.empty() && !busy_); });
}

void TMetaDataPusher::SetBeforeFiling(std::function<void()> hook) {
    std::lock_guard g(mutex_);
    beforeFiling_ = std::move(hook);
}

void TMetaDataPusher::Execute() {
    NameThisThread("kes-metadata");
    while (true) {
        std::unique_ptr<TMetaDataContainer> item;
        std::function<void()> before;
        {
            std::unique_lock g(mutex_);
            changed_.wait_for(g, std::chrono::milliseconds(1000),
                              [this] { return stop_ || !incoming_.empty(); });
            if (stop_) return;
            if (incoming_.empty()) {
                idle_ = true;
                changed_.notify_all();
                continue;
            }
            item = std::move(incoming_.back());
            incoming_.pop_back();
            busy_ = true;
            // Copied under the lock, so SetBeforeFiling can replace the hook while this copy runs.
            before = beforeFiling_;
        }
        try {
            if (before) before();
            File(*item);
        } catch (...) {
            // A storage error loses this page's keys only; the next item goes on.
        }
        // The container is freed before busy_ drops, so none is still held here when Clear
        // returns.
        item.reset();
        std::lock_guard g(mutex_);
        busy_ = false;
        if (incoming_.empty()) idle_ = true;
        changed_.notify_all();
    }
}

void TMetaDataPusher::File(TMetaDataContainer& c) {
    TURIHTML* page = c.Page;
    if (!page) return;
    if (c.Title().IsSetAndNotEmpty()) page->SetMetaStringLocked(stIndexTitle, c.Title());
    if (c.Description().IsSetAndNotEmpty()) page->SetMetaStringLocked(stIndexDescription, c.Description());
    if (c.H1.IsSet()) {
        auto& m = model_;
        // Slots from this index on are the ones added below: with 2 before and 3 after, only slot
        // 2 goes to the RC storage.
        int before = page->MetaH1().Count();
        {
            TStorageLock g(*m.H1Storage);
            page->MetaH1().SetEscapedText(c.H1.Value(), page);
        }
        if (m.Settings.CheckRelCanonical && page->IsCanonicalMatched()) {
            TStorageLock g(*m.H1StorageRC);
            for (int i = before; i < page->MetaH1().Count(); ++i)
                page->MetaH1RC().AddPage(TSharedKey(page->MetaH1().Slot(i)->SharedKey()), page);
        }
    }
}

}  // namespace kes
