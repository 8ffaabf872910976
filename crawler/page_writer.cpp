#include "crawler/page_writer.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "crawler/crawl_end_stages.h"
#include "crawler/crawl_shared.h"
#include "crawler/pages_found_anew.h"
#include "crawler/queue_manager.h"
#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/precise_clock.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "model/anchors.h"
#include "model/duplicate_marks.h"
#include "model/link_graph.h"
#include "model/link_targets.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_counts.h"
#include "model/project_data.h"
#include "model/stored_vocabulary.h"
#include "model/target_marks.h"
#include "model/uri_item.h"

namespace kes {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- TDBPageWriter

TDBPageWriter::TDBPageWriter(TBase& base, TProjectData& data)
    : base_(base),
      data_(data),
      gate_(CrawlShared().WriterGateEvent),
      counters_(std::make_shared<TCounterUpdates>(data.CounterMutex)) {}

TDBPageWriter::~TDBPageWriter() {
    Terminate();
    {
        std::lock_guard g(incomingMutex_);
        incomingCv_.notify_all();
    }
    WaitFor();
    // Once at the end, not per batch: memory handed back during the crawl is faulted straight
    // back in by the next pages. Here, on the thread that disposes of the ended writer, so the
    // crawl is done without waiting for it.
    malloc_trim(0);
}

void TDBPageWriter::Push(TURIItem* pageValue, const TSimpleLinkList* outLinks,
                         const std::vector<TSelfLink>* selfLinks,
                         const std::vector<std::string>* noIndexTargets) {
    if (!pageValue) return;
    TItem item;
    item.Page = pageValue;
    if (outLinks) item.Links.AddAll(*outLinks);
    if (selfLinks) item.SelfLinks = *selfLinks;
    if (noIndexTargets) item.NoIndexTargets = *noIndexTargets;
    gate_.Pushed();
    std::lock_guard g(incomingMutex_);
    incoming_.push_back(std::move(item));
    if (incoming_.size() == kQueueSize) incomingCv_.notify_one();
}

void TDBPageWriter::NoteStored(std::string_view compressedURL) {
    std::lock_guard g(incomingMutex_);
    // Only worth remembering while something waits; the writer's thread owns held_, so the
    // check is by count, which is exact enough (a missed note is caught at the final flush).
    if (heldCount_.load(std::memory_order_relaxed) == 0 && incoming_.empty()) return;
    storedNotes_.emplace_back(compressedURL);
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
    NameThisThread("kes-pagewriter");
    CrawlShared().PageWriterFinishedEvent.ResetEvent();
    std::vector<TItem> items;
    std::vector<std::string> stored;
    try {
        const bool inMemory = !Project || Project->InMemory() || Project->ID <= 0;
        if (!inMemory) {
            std::string table = LinksTableName(Project);
            pagesTable_ = PagesTableNameByID(static_cast<std::uint32_t>(Project->ID));
            if (!table.empty()) {
                TBaseLock lk(base_);
                links_ = std::make_unique<TLinksInserter>(table, base_);
                extracted_ = std::make_unique<TExtractedWriter>(*Project, base_, data_.ScrapingReport);
                selfLinks_ = std::make_unique<TSelfLinkRowsWriter>(Project->ID, base_);
                if (KeepImageElements)
                    imageElements_ = std::make_unique<TImageElementRowsWriter>(Project->ID, base_);
                if (!HasLinkTargetIndex(table, base_)) {
                    targets_ = LinkTargetRows(Project->ID);
                    if (!targets_) {
                        // A crawl that goes on over rows written earlier (one stopped before
                        // their index was built).
                        targets_ = std::make_shared<TLinkTargetRows>();
                        LoadLinkTargetRows(*targets_, table, base_);
                        SetLinkTargetRows(Project->ID, targets_);
                    }
                    links_->Targets = targets_.get();
                }
            }
        }
        if (RecountLinks) {
            recount_ = std::make_unique<TLinkRecount>(RecountRules);
            if (links_ && RecountStoredLinks)
                AddStoredLinks(*recount_, data_.PageStore, base_, LinksTableName(Project));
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
                lastFlush = now;
            }
            if (CrawlShared().QueueFinishedEvent.IsSet()) Terminate();
        }
        TakeIncoming(items, stored);
        Flush(items, stored, false);
        PassCrawlEndStage(TCrawlEndStage::LastBatchWritten);
        recountAhead_ = RecountLinks && recount_ && links_;
        TakeIncoming(items, stored);
        // Every page and link of the crawl is in: the graph links into pages new to the project
        // go out with the final batch.
        LinkPagesFoundAnew();
        Flush(items, stored, true);
        GiveUpExtras();
        // Counted first: the links to noindex pages lead on through them.
        if (RecountLinks) RecountIncoming();
        if (links_) WriteContentDupMarks();
        FollowTargetMarks();
        if (recountAhead_) {
            // No recount: the rows take the counts kept while crawling after all.
            recountAhead_ = false;
            GiveUpExtras();
        }
        if (DropLinksToNotWritten) {
            if (links_)
                DropWrittenLinksToNotWrittenPages();
            else
                DropKeptLinksToNotWrittenPages();
        }
        // Every graph row of the crawl is in (a project kept in memory counts its rows as its
        // graph writer ends).
        if (links_ && Project) CountGraphRows(*Project, base_);
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "", std::string("Page writer stopped: ") + e.what());
    }
    gate_.Release();
    if (Graph) data_.NodesWriterFinishedEvent->SetEvent();
    // Before the crawl's summary, which follows this event.
    LogFailures();
    CrawlShared().PageWriterFinishedEvent.SetEvent();
}

void TDBPageWriter::Flush(std::vector<TItem>& items, std::vector<std::string>& stored, bool final) {
    const bool extras = links_ && ExtrasWaiting(final);
    if (items.empty() && stored.empty() && !(final && heldCount_ > 0) && !extras) return;
    const auto t0 = GetTickCount32();
    const std::size_t n = items.size();
    std::vector<TWrite> plan = PlanBatch(items, stored, final);
    if (!plan.empty() || extras) {
        if (links_) {
            WriteInTransactions(plan, final);
        } else {
            for (TWrite& w : plan) {
                WriteLinks(*w.Page, w.Links);
                if (w.Row) WritePage(*w.Page);
            }
        }
    }
    gate_.Written(static_cast<std::int64_t>(n));
    const auto dt = GetTickCount32() - t0;
    writingSpeed_.store(dt > 0 ? n * 1000.0 / dt : 1000.0, std::memory_order_relaxed);
}

void TDBPageWriter::WriteInTransactions(std::vector<TWrite>& plan, bool final) {
    TBaseLock lk(base_);
    std::string error;
    if (!TryWrite(plan.data(), plan.size(), true, final, error)) {
        // The batch is gone as a whole. Page by page, so one page the database refuses cannot
        // take the others with it.
        // Told once per error: on a full disk every batch goes this way.
        if (rollbacksLogged_.insert(error).second)
            DoSyncLogMessage(Lvl_Error, "",
                             "DB writing error: a batch of " + std::to_string(plan.size()) +
                                 " pages was rolled back (" + error + "); writing it again page by page");
        for (TWrite& w : plan)
            if (!TryWrite(&w, 1, false, final, error)) CountFailure("DB writing error", error, *w.Page);
        // The graph links and counts on their own, so a page the database refuses does not hold
        // them back; what fails again stays for the next batch.
        if (!plan.empty() && !TryWrite(nullptr, 0, true, final, error) &&
            rollbacksLogged_.insert(error).second)
            DoSyncLogMessage(Lvl_Error, "",
                             "DB writing error: graph links and link counts were rolled back (" + error +
                                 "); they are tried again with the next batch");
    }
}

bool TDBPageWriter::ExtrasWaiting(bool final) const {
    return (Graph && Graph->HasRows()) || (PageAnchors && PageAnchors->HasQueued()) || CounterPassDue(final);
}

bool TDBPageWriter::CounterPassDue(bool final) const {
    if (pagesTable_.empty() || counters_->Empty() || (final && recountAhead_)) return false;
    return final || std::chrono::steady_clock::now() - lastCounterPass_ >= counterPassGap_;
}

void TDBPageWriter::WriteExtras(bool final, std::vector<TCounterUpdates::TRow>& counterRows) {
    if (Graph && Graph->TakeQueued() > 0) Graph->InsertTaken();
    if (PageAnchors) PageAnchors->WriteQueued(base_);
    if (!CounterPassDue(final)) return;
    const auto t0 = std::chrono::steady_clock::now();
    counterRows = counters_->Take();
    TCounterUpdates::Write(counterRows, pagesTable_, base_);
    lastCounterPass_ = std::chrono::steady_clock::now();
    counterPassGap_ = std::max(std::chrono::milliseconds(TCounterUpdates::kMinPassGapMs),
                               std::chrono::duration_cast<std::chrono::milliseconds>(lastCounterPass_ - t0) *
                                   TCounterUpdates::kGapPerPassTime);
}

void TDBPageWriter::GiveUpExtras() {
    if (!links_) return;
    // A failed final write is tried a few times more before anything is given up.
    for (int attempt = 0; attempt < 3 && ExtrasWaiting(true); ++attempt) {
        std::this_thread::sleep_for(200ms);
        std::vector<TWrite> none;
        WriteInTransactions(none, true);
    }
    if (Graph) Graph->DropTaken();
    if (PageAnchors)
        if (const std::size_t lost = PageAnchors->DropTaken(); lost > 0)
            DoSyncLogMessage(Lvl_Error, "",
                             "The anchors of " + std::to_string(lost) + " pages were not written");
    if (!recountAhead_ && !counters_->Empty())
        DoSyncLogMessage(Lvl_Error, "", "The last incoming link counts were not written");
}

bool TDBPageWriter::TryWrite(TWrite* first, std::size_t count, bool extras, bool final, std::string& error) {
    std::int64_t pages = 0, links = 0;
    std::vector<TCounterUpdates::TRow> counterRows;
    try {
        TTransaction t(base_);
        if (vocabulariesLost_) {
            SaveProjectVocabularies(data_, base_);
            vocabulariesLost_ = false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            TWrite& w = first[i];
            links += WriteLinks(*w.Page, w.Links);
            if (selfLinks_ && !w.SelfLinks.empty() && w.Page->ID > 0)
                selfLinks_->Write(w.Page->ID, w.SelfLinks);
            if (links_ && Project && !w.NoIndexTargets.empty() && w.Page->ID > 0)
                WriteNoIndexSources(Project->ID, w.Page->ID, w.NoIndexTargets, base_);
            if (w.Row && WritePage(*w.Page)) ++pages;
            // Some failures (a full disk, an interrupt) end the whole transaction; whatever
            // follows would be written outside it, and what went before is lost.
            if (!base_.InTransaction()) throw EDatabaseError("the database rolled the transaction back");
        }
        if (extras) WriteExtras(final, counterRows);
        WriteNewVocabularyEntries(data_, base_);
        t.Commit();
        if (targets_) targets_->Commit();
    } catch (const std::exception& e) {
        // The transaction was rolled back as it went out of scope.
        if (targets_) targets_->Rollback();
        if (extras && PageAnchors) PageAnchors->RolledBack();
        if (!counterRows.empty()) counters_->Restore(counterRows);
        error = e.what();
        for (std::size_t i = 0; i < count; ++i)
            if (first[i].Row) first[i].Page->SetOptionFlag(optSavedToDB, false);
        vocabulariesLost_ = true;
        return false;
    }
    if (extras && Graph) Graph->TakenCommitted();
    if (extras && PageAnchors) PageAnchors->Committed(data_.ProjectAnchors.get());
    pagesWritten_.fetch_add(pages, std::memory_order_relaxed);
    linksWritten_.fetch_add(links, std::memory_order_relaxed);
    return true;
}

bool TDBPageWriter::WritePage(TURIItem& p) {
    if (p.ID < 0) return false;
    if (!links_) {
        p.SetOptionFlag(optSavedToDB, true);
        return true;
    }
    std::string err;
    if (!DBInsert(p, &err)) {
        CountFailure("DB writing error", err, p);
        return false;
    }
    // Scraping results and content-search matches go with the row, so a reopened project has them.
    try {
        if (extracted_) extracted_->Write(p);
    } catch (const std::exception& e) {
        CountFailure("Scraping results write error", e.what(), p);
    }
    return p.SavedToDB();
}

int TDBPageWriter::WriteLinks(TURIItem& p, TLinkRows& links) {
    if (links.Empty()) return 0;
    try {
        if (!links_) {
            if (data_.InMemoryLinkList) data_.InMemoryLinkList->Add(std::move(links));
            return 0;
        }
        const int n = links_->WriteLinks(links);
        // Gathered as written, in one pass: the end of the crawl counts them without reading
        // them back, and a rescan's or an addition's end reads what its image elements said.
        if (recount_ || imageElements_)
            links.ForEach([&](const TLinkRows::TRow& row) {
                TURIItem* source = row.SrcPage ? row.SrcPage : &p;
                if (recount_) recount_->AddLink(source, row.LinkType, row.To);
                if (imageElements_ && row.LinkType == ltImage)
                    imageElements_->Write(
                        source->ID, row.CompressedURL(),
                        {.InImgSrc = (row.Options & lnkIsInImgSrc) != 0, .InHEADOnly = row.IsLinkFromHEAD});
            });
        return n;
    } catch (const std::exception& e) {
        CountFailure("Links Write Error", e.what(), p);
    }
    return 0;
}

void TDBPageWriter::CountFailure(const std::string& kind, const std::string& error, const TURIItem& page) {
    TFailures& f = failures_[{kind, error}];
    if (f.Pages.empty()) f.FirstURL = page.GetURL();
    f.Pages.insert(&page);
}

void TDBPageWriter::LogFailures() {
    for (const auto& [key, f] : failures_) {
        const std::string pages = f.Pages.size() == 1 ? "1 page" : std::to_string(f.Pages.size()) + " pages";
        DoSyncLogMessage(
            Lvl_Error, "",
            key.first + ": " + pages + " could not be written (" + key.second + "); first " + f.FirstURL);
    }
    failures_.clear();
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
        TURIItem* found = data_.PageStore.FindInItemsLocked(target);
        if (!found) {
            if (waitKey) *waitKey = target;
            return false;
        }
        if (found->Code >= 400) page.MarkCanonicalAfterCount(issue::NonCanonical | issue::CanonicalTargetBad);
        return true;
    }
    if (kind == kURLRelative) {
        page.MarkCanonicalAfterCount(issue::NonCanonical);
        return true;
    }
    // A canonical that is no web address: nothing can settle it; written without marks.
    return true;
}

void TDBPageWriter::CheckCanonicalLate(TURIItem& p) {
    // A late check still marks a canonical that reached an error page; a failed check loses
    // only the mark, never the page.
    try {
        std::string key;
        CanonicalSettled(static_cast<TURIHTML&>(p), &key);
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "", "Canonical check failed: " + p.GetURL() + " " + e.what());
    }
}

void TDBPageWriter::DropWrittenLinksToNotWrittenPages() {
    if (data_.NotWrittenURLs.Count() == 0) return;
    const std::vector<std::string> urls = data_.NotWrittenURLs.SnapshotLocked();
    const std::string table = LinksTableName(Project);
    try {
        RunInTransaction(
            [&] {
                base_.ExecSQLChecked("CREATE TEMP TABLE IF NOT EXISTS not_written (u TEXT PRIMARY KEY)");
                base_.ExecSQLChecked("DELETE FROM temp.not_written");
                TFastQuery add("INSERT OR IGNORE INTO temp.not_written (u) VALUES (:U)", base_);
                for (const std::string& u : urls) {
                    add.BindText(0, u);
                    add.ExecNoRows();
                }
                // The stored target is the URL followed by the link's "#" part, if any.
                base_.ExecSQLChecked(
                    "DELETE FROM " + table + " WHERE type=" + std::to_string(ltLink) +
                    " AND (CASE WHEN instr(url_to,'#')>0 THEN substr(url_to,1,instr(url_to,'#')-1)"
                    " ELSE url_to END) IN (SELECT u FROM temp.not_written)");
                base_.ExecSQLChecked("DROP TABLE temp.not_written");
            },
            base_);
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "",
                         std::string("Links to pages not written were not removed: ") + e.what());
    }
}

void TDBPageWriter::DropKeptLinksToNotWrittenPages() {
    if (!data_.InMemoryLinkList) return;
    if (data_.NotWrittenURLs.Count() == 0) return;
    const std::vector<std::string> urls = data_.NotWrittenURLs.SnapshotLocked();
    // The links table's rule, so both kinds of project keep the same links.
    const std::unordered_set<std::string_view> notWritten(urls.begin(), urls.end());
    data_.InMemoryLinkList->RemoveIf([&](const TLinkRows::TRow& r) {
        return r.LinkType == ltLink && notWritten.contains(r.CompressedURL());
    });
}

void TDBPageWriter::RecountIncoming() {
    if (!recount_) return;
    try {
        if (links_) {
            if (Project && NoIndex) SaveNoIndexPages();
            ApplyLinkRecount(*recount_, data_.PageStore, NoIndex, &base_, pagesTable_);
            // Their rows hold the recount's values now.
            if (recountAhead_) counters_->Take();
            recountAhead_ = false;
        } else {
            if (data_.InMemoryLinkList) AddKeptLinks(*recount_, data_.PageStore, *data_.InMemoryLinkList);
            ApplyLinkRecount(*recount_, data_.PageStore, NoIndex, nullptr, {});
        }
    } catch (const std::exception& e) {
        // The counts kept while crawling stay.
        DoSyncLogMessage(Lvl_Error, "", std::string("Incoming links were not recounted: ") + e.what());
    }
    recount_.reset();
}

void TDBPageWriter::WriteContentDupMarks() {
    try {
        WriteContentDupMarksOfStore(data_.PageStore, pagesTable_, base_);
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "", std::string("Duplicate marks were not written: ") + e.what());
    }
}

void TDBPageWriter::FollowTargetMarks() {
    try {
        // The crawl's own checks of x-default targets stand over the rows of those targets (a
        // page answers a check and a fetch alike only on most servers).
        TXDefaultAnswers checked;
        for (const auto& [url, code] : CrawlShared().CheckedTargets.Answers())
            if (std::string c = THashedURL::CompressURL(url); !c.empty()) checked.emplace(std::move(c), code);
        kes::FollowTargetMarks(data_.PageStore, IncludeExternal, links_ ? pagesTable_ : std::string(),
                               links_ ? &base_ : nullptr, &checked);
    } catch (const std::exception& e) {
        DoSyncLogMessage(
            Lvl_Error, "",
            std::string("Marks from canonical and x-default targets were not written: ") + e.what());
    }
}

void TDBPageWriter::LinkPagesFoundAnew() {
    if ((FirstNewID <= 0 && RestoredIDs.empty()) || !links_ || !Graph || !Project) return;
    try {
        LinkPagesNewToTheProject(
            data_.PageStore, data_.ProjectNodesList, base_, LinksTableName(Project), FirstNewID,
            [this](std::int32_t src, std::int32_t target, std::uint16_t state) {
                Graph->AddRow(src, target, state);
            },
            nullptr, &RestoredIDs);
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "", std::string("Graph links into new pages were not made: ") + e.what());
    }
}

void TDBPageWriter::SaveNoIndexPages() {
    recount_->AddSourcesTo(*NoIndex);
    // A page the rescanned pages no longer lead to has gone from the site's crawl, and from its
    // counts (the pool takes it from them): a crawl of the site would neither find nor analyse it.
    std::vector<std::string> dropped;
    droppedNoIndex_ =
        static_cast<std::int32_t>(NoIndex->DropUnlinked(TLink(Project->URL()).CompressedURL(), &dropped));
    // Their anchors leave the statistics with them.
    if (PageAnchors) try {
            for (const std::string& url : dropped)
                if (const std::string held = TakePageAnchors(Project->ID, url, base_);
                    !held.empty() && data_.ProjectAnchors)
                    data_.ProjectAnchors->AddPacked(held, -1);
        } catch (const std::exception& e) {
            DoSyncLogMessage(Lvl_Error, "",
                             std::string("Anchors of dropped noindex pages were kept: ") + e.what());
        }
    try {
        // Kept with the project: a later rescan counts the links through them. A paused
        // crawl's queue keeps its own copy for the resume.
        SaveProjectNoIndexPages(Project->ID, *NoIndex, base_);
        // The lines hold them now.
        ClearNoIndexSources(Project->ID, base_);
        if (Project->IsPaused() && !NoIndex->Empty()) {
            TBaseLock lk(base_);
            AppendSavedNoIndexPages(Project->ID, *NoIndex, base_);
        }
    } catch (const std::exception& e) {
        DoSyncLogMessage(Lvl_Error, "", std::string("Noindex pages were not saved: ") + e.what());
    }
}

std::vector<TDBPageWriter::TWrite> TDBPageWriter::PlanBatch(std::vector<TItem>& items,
                                                            std::vector<std::string>& stored, bool final) {
    std::vector<TWrite> plan;
    plan.reserve(items.size());
    // Newest first, as the pages arrived.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        TURIItem* p = it->Page;
        TWrite w{p, std::move(it->Links), true, std::move(it->SelfLinks), std::move(it->NoIndexTargets)};
        if (!final && p->GetPageType() == ptHTML) {
            auto* h = static_cast<TURIHTML*>(p);
            try {
                std::string key;
                if (h->IsHaveCanonical() && !CanonicalSettled(*h, &key)) {
                    // Its links go out at once; the held page keeps no copies.
                    held_[key].push_back(p);
                    heldCount_.fetch_add(1, std::memory_order_relaxed);
                    w.Row = false;
                }
            } catch (const std::exception& e) {
                // Never lose a page: written without the check.
                DoSyncLogMessage(Lvl_Error, "", "Canonical check failed: " + p->GetURL() + " " + e.what());
            }
        }
        if (w.Row || !w.Links.Empty() || !w.SelfLinks.empty() || !w.NoIndexTargets.empty())
            plan.push_back(std::move(w));
    }
    items.clear();
    // Pages whose canonical target has been stored since.
    for (const auto& url : stored) {
        auto h = held_.find(url);
        if (h == held_.end()) continue;
        for (TURIItem* p : h->second) {
            CheckCanonicalLate(*p);
            plan.push_back({p, {}, true});
            heldCount_.fetch_sub(1, std::memory_order_relaxed);
        }
        held_.erase(h);
    }
    stored.clear();
    if (final) {
        for (auto& [key, pages] : held_)
            for (TURIItem* p : pages) {
                CheckCanonicalLate(*p);
                plan.push_back({p, {}, true});
            }
        held_.clear();
        heldCount_ = 0;
    }
    return plan;
}

// ---------------------------------------------------------------- TCounterUpdates

void TCounterUpdates::Push(TURIItemIncCounter* pageValue) {
    if (!pageValue) return;
    std::lock_guard g(m_);
    in_.push_back(pageValue);
}

bool TCounterUpdates::Empty() const {
    std::lock_guard g(m_);
    return in_.empty();
}

std::vector<TCounterUpdates::TRow> TCounterUpdates::Take() {
    std::vector<TURIItemIncCounter*> list;
    {
        std::lock_guard g(m_);
        list.swap(in_);
    }
    // Each page once.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // The values are taken under the counter mutex and written without it, so the queue thread
    // is not held up by the database; a counter that changes meanwhile marks its page again.
    // A page whose two counters both changed gets one UPDATE: each rewrites the whole row.
    std::vector<TRow> rows;
    rows.reserve(list.size());
    {
        std::lock_guard counters(counterMutex_);
        for (auto* p : list) {
            if (!p->SavedToDB()) continue;  // its row carries the current values when written
            TRow r{p, p->ID};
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
    // In row order, so the pass walks the table's pages once.
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.ID < b.ID; });
    return rows;
}

void TCounterUpdates::Restore(const std::vector<TRow>& rows) {
    {
        std::lock_guard counters(counterMutex_);
        for (const TRow& r : rows) {
            if (r.HasIncoming) r.Page->SetOnPageErrorFlag(issue::IncomingChanged, true);
            if (r.HasClickDepth) r.Page->SetOnPageErrorFlag(issue::ClickDepthChanged, true);
        }
    }
    std::lock_guard g(m_);
    for (const TRow& r : rows) in_.push_back(r.Page);
}

void TCounterUpdates::Write(const std::vector<TRow>& rows, const std::string& table, TBase& base) {
    if (rows.empty()) return;
    TFastQuery inc("UPDATE " + table + " SET int_inc_lnks=:LNKS WHERE (id=:ID)", base);
    TFastQuery cd("UPDATE " + table + " SET cd=:LNKS WHERE (id=:ID)", base);
    TFastQuery both("UPDATE " + table + " SET int_inc_lnks=:LNKS, cd=:CD WHERE (id=:ID)", base);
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
}

}  // namespace kes
