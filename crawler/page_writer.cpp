#include "crawler/page_writer.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>

#include "crawler/crawl_shared.h"
#include "foundation/base.h"
#include "foundation/precise_clock.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "model/crawl_lists.h"
#include "model/links_table.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/uri_item.h"

namespace kes {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- TDBPageWriter

TDBPageWriter::TDBPageWriter(TBase& base) : base_(base) {}

TDBPageWriter::~TDBPageWriter() {
    Terminate();
    {
        std::lock_guard g(incomingMutex_);
        incomingCv_.notify_all();
    }
    WaitFor();
}

void TDBPageWriter::Push(TURIItem* APage, const TSimpleLinkList* AOutLinks) {
    if (!APage) return;
    TItem item;
    item.Page = APage;
    if (AOutLinks) item.Links.AddAll(*AOutLinks);
    std::lock_guard g(incomingMutex_);
    incoming_.push_back(std::move(item));
    if (incoming_.size() >= kQueueSize) incomingCv_.notify_all();
}

void TDBPageWriter::NoteStored(std::string_view ACompressedURL) {
    std::lock_guard g(incomingMutex_);
    // Only worth remembering while something waits; the writer's thread owns held_, so the
    // check is by count, which is exact enough (a missed note is caught at the final flush).
    if (heldCount_.load(std::memory_order_relaxed) == 0 && incoming_.empty()) return;
    storedNotes_.emplace_back(ACompressedURL);
}

void TDBPageWriter::TakeIncoming(std::vector<TItem>& items, std::vector<std::string>& stored) {
    std::lock_guard g(incomingMutex_);
    for (auto& i : incoming_) items.push_back(std::move(i));
    incoming_.clear();
    for (auto& s : storedNotes_) stored.push_back(std::move(s));
    storedNotes_.clear();
}

void TDBPageWriter::QueueEnded() {
    {
        std::lock_guard g(incomingMutex_);
        Terminate();
    }
    incomingCv_.notify_all();
}

void TDBPageWriter::Execute() {
    CrawlShared().PageWriterFinishedEvent.ResetEvent();
    std::vector<TItem> items;
    std::vector<std::string> stored;
    try {
        const bool inMemory = !Project || Project->InMemory() || Project->ID <= 0;
        if (!inMemory) {
            std::string table = LinksTableName(Project);
            if (!table.empty()) {
                TBaseLock lk(base_);
                links_ = std::make_unique<TLinksInserter>(table, base_);
            }
        }
        writingSpeed_ = 0;
        auto lastFlush = std::chrono::steady_clock::now();
        while (!Terminated()) {
            bool full = false;
            {
                std::unique_lock g(incomingMutex_);
                incomingCv_.wait_for(g, 300ms,
                                     [&] { return incoming_.size() >= kQueueSize || Terminated(); });
                full = incoming_.size() >= kQueueSize;
            }
            const auto now = std::chrono::steady_clock::now();
            // Pages reach the database during the crawl: a full buffer at once, a partial one
            // at least every second.
            if (full || now - lastFlush >= std::chrono::milliseconds(kMaxBatchDelayMs)) {
                TakeIncoming(items, stored);
                Flush(items, stored, false);
                // Workers free their page buffers into per-thread heaps that keep the pages
                // resident; handing the free ones back after each batch costs well under a
                // millisecond and some 30 MB less resident memory in a 20,000-page crawl.
                malloc_trim(0);
                lastFlush = now;
            }
            if (CrawlShared().QueueFinishedEvent.IsSet()) Terminate();
        }
        TakeIncoming(items, stored);
        Flush(items, stored, false);
        TakeIncoming(items, stored);
        Flush(items, stored, true);
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "", std::string("Page writer stopped: ") + e.what());
    }
    CrawlShared().PageWriterFinishedEvent.SetEvent();
}

void TDBPageWriter::Flush(std::vector<TItem>& items, std::vector<std::string>& stored, bool final) {
    if (items.empty() && stored.empty() && !(final && heldCount_ > 0)) return;
    auto& inProgress = CrawlShared().DBWriteInProgressEvent;
    const bool inMemory = !links_;
    if (inMemory) {
        inProgress.SetEvent();
        try {
            WriteBatch(items, stored, final);
        } catch (...) {
            inProgress.ResetEvent();
            throw;
        }
        inProgress.ResetEvent();
        return;
    }
    TBaseLock lk(base_);
    base_.StartTransaction();
    inProgress.SetEvent();
    try {
        WriteBatch(items, stored, final);
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "", std::string("DB writing error: ") + e.what());
    }
    inProgress.ResetEvent();
    try {
        base_.Commit();
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "", std::string("DB writing error: ") + e.what());
    }
}

bool TDBPageWriter::WritePage(TURIItem& p) {
    if (p.ID < 0) return false;
    if (!links_) {
        p.SetOptionFlag(optSavedToDB, true);
        return true;
    }
    std::string err;
    if (!DBInsert(p, &err)) {
        DoSyncLogMessage(Lvl_Error, "", "DB writing error: " + p.GetURL() + " " + err);
        return false;
    }
    pagesWritten_.fetch_add(1, std::memory_order_relaxed);
    return p.SavedToDB();
}

void TDBPageWriter::WriteLinks(TURIItem& p, TLinkRows& links) {
    if (links.Empty()) return;
    try {
        if (!links_) {
            if (HasPageModel() && PageModel().InMemoryLinkList)
                PageModel().InMemoryLinkList->Add(std::move(links));
            return;
        }
        linksWritten_.fetch_add(links_->WriteLinks(links), std::memory_order_relaxed);
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "", "Links Write Error: " + p.GetURL() + " " + e.what());
    }
}

bool TDBPageWriter::CanonicalSettled(TURIHTML& page, std::string* waitKey) {
    const std::string target = page.CompressedCanonical();
    // A page that names itself: nothing to check, nothing to mark.
    if (target.empty() || target == page.CompressedURL()) return true;
    TProtocol proto = pNA;
    std::string host, path;
    int port = 0;
    const int kind = ParseURL(page.Canonical(), proto, host, port, path);
    if (kind == kURLAbsolute || kind == kURLHostOnly) {
        if (!IncludeExternal && !THashedURL::IsInternalURL(page.Canonical())) return true;
        TURIItem* found = PageStore().FindInItemsLocked(target);
        if (!found) {
            if (waitKey) *waitKey = target;
            return false;
        }
        if (found->Code >= 400) {
            page.SetOnPageErrorFlag(issue::NonCanonical, true);
            page.SetOnPageErrorFlag(issue::CanonicalTargetBad, true);
            PageModel().CurrentStats().Redirects().IncVal(12);
            PageModel().CurrentStats().MetaDirStats().IncVal(2);
        }
        return true;
    }
    if (kind == kURLRelative) {
        page.SetOnPageErrorFlag(issue::NonCanonical, true);
        PageModel().CurrentStats().Redirects().IncVal(12);
        return true;
    }
    // A canonical that is no web address: nothing can settle it; written without marks.
    return true;
}

void TDBPageWriter::WriteBatch(std::vector<TItem>& items, std::vector<std::string>& stored, bool final) {
    const auto t0 = GetTickCount32();
    const std::size_t n = items.size();
    std::vector<TURIItem*> ready;
    ready.reserve(n);
    // Newest first, as the pages arrived.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        TURIItem* p = it->Page;
        try {
            bool hold = false;
            std::string key;
            if (!final && p->GetPageType() == ptHTML) {
                auto* h = static_cast<TURIHTML*>(p);
                if (h->IsHaveCanonical() && !CanonicalSettled(*h, &key)) hold = true;
            }
            // Links go out at once either way; a held page keeps no copies.
            WriteLinks(*p, it->Links);
            if (hold) {
                held_[key].push_back(p);
                heldCount_.fetch_add(1, std::memory_order_relaxed);
            } else {
                ready.push_back(p);
            }
        } catch (const std::exception& e) {
            DoSyncLogMessage(Lvl_Error, "", "DB writing error: " + p->GetURL() + " " + e.what());
            ready.push_back(p);  // never lose a page: write it without the check
        }
    }
    items.clear();
    // Pages whose canonical target has been stored since.
    for (const auto& url : stored) {
        auto h = held_.find(url);
        if (h == held_.end()) continue;
        for (TURIItem* p : h->second) {
            try {
                CanonicalSettled(*static_cast<TURIHTML*>(p), nullptr);
            } catch (...) {
            }
            ready.push_back(p);
            heldCount_.fetch_sub(1, std::memory_order_relaxed);
        }
        held_.erase(h);
    }
    stored.clear();
    if (final) {
        for (auto& [key, pages] : held_)
            for (TURIItem* p : pages) {
                // A late check still marks a canonical that reached an error page.
                try {
                    std::string k;
                    CanonicalSettled(*static_cast<TURIHTML*>(p), &k);
                } catch (...) {
                }
                ready.push_back(p);
            }
        held_.clear();
        heldCount_ = 0;
    }
    for (TURIItem* p : ready) {
        try {
            WritePage(*p);
        } catch (const std::exception& e) {
            DoSyncLogMessage(Lvl_Error, "", "DB writing error: " + p->GetURL() + " " + e.what());
        }
    }
    const auto dt = GetTickCount32() - t0;
    writingSpeed_.store(dt > 0 ? n * 1000.0 / dt : 1000.0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- TInLinksUpdater

TInLinksUpdater::TInLinksUpdater(TBase& base, std::string pagesTable)
    : base_(base), table_(std::move(pagesTable)) {}

TInLinksUpdater::~TInLinksUpdater() {
    Stop();
    WaitFor();
}

void TInLinksUpdater::Push(TURIItemIncCounter* APage) {
    if (!APage) return;
    std::lock_guard g(m_);
    in_.push_back(APage);
}

void TInLinksUpdater::Stop() {
    Terminate();
    std::lock_guard g(m_);
    stop_ = true;
    cv_.notify_all();
}

void TInLinksUpdater::Execute() {
    std::vector<TURIItemIncCounter*> wr;
    auto lastPass = std::chrono::steady_clock::now();
    while (!Terminated()) {
        {
            std::unique_lock g(m_);
            // A page's counters change again and again while links to it keep arriving: a pass
            // at most every kMinPassGapMs writes each page once for all the changes meanwhile,
            // and leaves the database lock to the page writer in between.
            const auto next = lastPass + std::chrono::milliseconds(kMinPassGapMs);
            cv_.wait_until(g, next, [&] { return stop_; });
            if (in_.empty()) cv_.wait_for(g, 300ms, [&] { return stop_; });
            wr.insert(wr.end(), in_.begin(), in_.end());
            in_.clear();
        }
        if (wr.empty() || CrawlShared().DBWriteInProgressEvent.IsSet()) continue;
        lastPass = std::chrono::steady_clock::now();
        try {
            WritePass(wr);
        } catch (...) {
            return;  // a failed update ends the updater; later changes are not written
        }
    }
    // What changed last (the queue's final pass) is written too.
    {
        std::lock_guard g(m_);
        wr.insert(wr.end(), in_.begin(), in_.end());
        in_.clear();
    }
    try {
        if (!wr.empty()) WritePass(wr);
    } catch (...) {
    }
}

void TInLinksUpdater::WritePass(std::vector<TURIItemIncCounter*>& list) {
    // Each page once.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // The values are taken under the counter mutex and written without it, so the queue thread
    // is not held up by the database; a counter that changes meanwhile marks its page again.
    // A page whose two counters both changed gets one UPDATE: each rewrites the whole row.
    struct TRow {
        std::int32_t ID, Incoming, ClickDepth;
        bool HasIncoming, HasClickDepth;
    };
    std::vector<TRow> rows;
    rows.reserve(list.size());
    {
        std::lock_guard counters(PageModel().CounterMutex);
        for (auto* p : list) {
            if (!p->SavedToDB()) continue;  // its row carries the current values when written
            TRow r{p->ID, 0, 0, false, false};
            if (p->IsSetOnPageErrorFlag(issue::IncomingChanged)) {
                r.Incoming = p->IncomingIntLinks();
                r.HasIncoming = true;
                p->SetOnPageErrorFlag(issue::IncomingChanged, false);
            }
            if (p->IsSetOnPageErrorFlag(issue::ClickDepthChanged)) {
                r.ClickDepth = p->MinClickDepth();
                r.HasClickDepth = true;
                p->SetOnPageErrorFlag(issue::ClickDepthChanged, false);
            }
            if (r.HasIncoming || r.HasClickDepth) rows.push_back(r);
        }
    }
    list.clear();
    if (rows.empty()) return;
    // In row order, so the pass walks the table's pages once.
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.ID < b.ID; });
    // One transaction per pass: row-by-row commits would hold the database for seconds.
    RunInTransaction(
        [&] {
            TFastQuery inc("UPDATE " + table_ + " SET int_inc_lnks=:LNKS WHERE (id=:ID)", base_);
            TFastQuery cd("UPDATE " + table_ + " SET cd=:LNKS WHERE (id=:ID)", base_);
            TFastQuery both("UPDATE " + table_ + " SET int_inc_lnks=:LNKS, cd=:CD WHERE (id=:ID)", base_);
            for (const TRow& r : rows) {
                if (r.HasIncoming && r.HasClickDepth) {
                    both.BindInt(0, r.Incoming).BindInt(1, r.ClickDepth).BindInt(2, r.ID);
                    both.ExecNoRows();
                } else {
                    TFastQuery& q = r.HasClickDepth ? cd : inc;
                    q.BindInt(0, r.HasClickDepth ? r.ClickDepth : r.Incoming).BindInt(1, r.ID);
                    q.ExecNoRows();
                }
            }
        },
        base_);
}

}  // namespace kes
