#include "crawler/thread_pool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "crawler/crawl_shared.h"
#include "crawler/page_parser.h"
#include "crawler/page_text.h"
#include "crawler/page_writer.h"
#include "crawler/queue_manager.h"
#include "crawler/rescan_pages.h"
#include "crawler/robots.h"
#include "crawler/worker.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/curl_share.h"
#include "foundation/disposer.h"
#include "foundation/lang_msg.h"
#include "foundation/permit_pool.h"
#include "foundation/precise_clock.h"
#include "foundation/project.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "foundation/user_agents.h"
#include "model/filter_rules.h"
#include "model/hashed_url.h"
#include "model/image_element_rows.h"
#include "model/link_recount.h"
#include "model/nodes_writer.h"
#include "model/page_anchors.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_counts.h"
#include "model/project_data.h"
#include "model/stats.h"
#include "model/stored_vocabulary.h"
#include "model/uri_item.h"
#include "platform/main_loop.h"
#include "platform/memory_info.h"

namespace kes {

namespace {
std::string Forbidden(const TProject& p) {
    std::string msg = GetLangMsg("Website \"%s\" forbidden to index by robots.txt file");
    auto pos = msg.find("%s");
    if (pos != std::string::npos) msg.replace(pos, 2, p.DisplayName());
    return msg;
}
}  // namespace

// The slow part of a start, off the main thread: robots.txt (fetched, or the custom rules)
// and, on a resume, the saved queue. It touches only its own robots object and the queue,
// which no other thread uses before the loader has ended.
class TThreadPool::TLoader : public TThread {
public:
    bool LoadRobots = false;
    // The sites of the start links in their order (the project's own aliases, such as "www."): the
    // robots.txt of the first one that answers serves them all.
    std::vector<std::string> StartURLs;
    std::string BotAgent, UserAgent;
    std::vector<std::string> CustomRobots;
    bool UseCustomRobots = false;
    TQueueManager* Queue = nullptr;  // set on a resume
    // Work of the start that reads the project's tables and pages: it runs here first, so a
    // large project's start leaves the window alone.
    std::function<void()> Before;
    std::string BeforeError;  // told on the main thread once the loader has ended

    TRobots Robots;
    std::string RobotsError;  // no robots.txt of any start site could be fetched: the first error
    // Every robots.txt that could not be fetched: its site's host and the error.
    std::vector<std::pair<std::string, std::string>> RobotsFailures;
    int Loaded = 0;

protected:
    void Execute() override {
        if (Before) Before();
        if (LoadRobots) {
            try {
                Robots.Clear();
                Robots.SetBotAgent(BotAgent);
                Robots.UserAgent = UserAgent;
                if (UseCustomRobots) {
                    std::string text;
                    for (const auto& l : CustomRobots) text += l + "\n";
                    Robots.LoadRules(text);
                } else {
                    LoadFirstAnswering();
                }
            } catch (const std::exception& e) {
                RobotsError = e.what();
                if (RobotsError.empty()) RobotsError = "unknown error";
            }
        }
        if (Queue && RobotsError.empty() && !Terminated()) {
            Loaded = Queue->LoadFromDB();
            if (Loaded > 0) Queue->ResolveSourcePageID();
        }
    }

private:
    void LoadFirstAnswering() {
        std::vector<std::string> tried;
        for (const std::string& url : StartURLs) {
            const std::string robotsURL = TRobots::RobotsURL(url);
            if (std::find(tried.begin(), tried.end(), robotsURL) != tried.end()) continue;
            tried.push_back(robotsURL);
            if (Terminated()) break;
            try {
                Robots.Clear();
                Robots.LoadBySiteURL(EncodeURLForRequest(url));
                return;
            } catch (const std::exception& e) {
                TProtocol proto = pNA;
                std::string host, path;
                int port = 0;
                ParseURL(url, proto, host, port, path);
                RobotsFailures.emplace_back(HostWithPort(host, port), *e.what() ? e.what() : "unknown error");
            }
        }
        Robots.Clear();
        RobotsError = RobotsFailures.empty() ? std::string("unknown error") : RobotsFailures.front().second;
    }
};

TThreadPool::TThreadPool(TBase& base, TProjectData& data, std::shared_ptr<const TConfig> config)
    : TProcessingPool(ProcessingThreadClassOf<TWorker>(),
                      (config ? config : AppConfig().Snapshot())->RequestDelay()),
      base_(base),
      data_(data),
      config_(config ? std::move(config) : AppConfig().Snapshot()) {
    initLinks_.HtmlFirst = false;
}

TThreadPool::~TThreadPool() {
    // End notices that arrive while the threads are joined below must not wind anything down.
    destroying_ = true;
    data_.PageStore.OnError = nullptr;
    if (MainLoop::hasInstance()) MainLoop::instance().removePosted(this);
    Stop();
    if (loader_) {
        loader_->Terminate();
        loader_->WaitFor();
        loader_.reset();
    }
    JoinWorkers();
    // The writers end once the queue has ended; each destructor joins its thread.
    if (queue_) {
        queue_->Terminate();
        queue_->WaitFor();
    }
    if (writer_) {
        writer_->Terminate();
        writer_->WaitFor();
    }
    if (nodesWriter_) {
        nodesWriter_->Stop();
        nodesWriter_->WaitFor();
        data_.CurrentNodesWriter = nullptr;
    }
    // Threads of this crawl handed over for teardown are gone before the pool is.
    WaitForDisposals();
}

TLink* TThreadPool::AddInitPage(const std::string& AURL) {
    std::string url = Trim(AURL);
    if (url.empty()) return nullptr;
    url = RebuildURL(url);
    if (IsRootURL(url)) url = RemoveTrailingSlash(url);
    TLink* l = initLinks_.Add(url, ltLink);
    if (l) l->SetIsInitial(true);
    return l;
}

TLink* TThreadPool::AddInitPage(TURIItem* pageValue) {
    if (!pageValue) return nullptr;
    auto l = std::make_unique<TLink>(pageValue->GetURL());
    l->URIItemID = pageValue->ID;
    if (const TURIItemIncCounter* c = pageValue->AsCounter(); c && pageValue->GetPageType() != ptRedirect)
        l->IncomingLinksCounter = c->IncomingIntLinks();
    l->KeptSourceID = pageValue->SourceID();
    l->SetIsInitial(true);
    return initLinks_.Add(std::move(l));
}

TLink* TThreadPool::AddInitPage(const TInitPage& pageValue) {
    // The page's own URL, as its record has it: another site's root keeps its "/" (without it
    // it would be another row), the project's own home is held without it.
    std::string url = Trim(pageValue.URL);
    if (url.empty()) return nullptr;
    if (IsRootURL(url) && THashedURL::IsInternalURL(url)) url = RemoveTrailingSlash(url);
    TLink* l = initLinks_.Add(url, ltLink);
    if (!l) return nullptr;
    l->SetIsInitial(true);
    l->URIItemID = pageValue.PageID;
    l->IncomingLinksCounter = pageValue.IncomingLinks;
    l->KeptSourceID = pageValue.SrcPageID;
    l->SrcNode = pageValue.SrcNode;
    l->SourceClickDepth = pageValue.SourceClickDepth;
    if (pageValue.Restored && pageValue.PageID > 0) restoredIDs_.insert(pageValue.PageID);
    if (pageValue.Image) {
        l->SetIsInImgSrc(pageValue.InImgSrc);
        l->IsLinkFromHEAD = pageValue.InHEADOnly;
        l->Alt = pageValue.Alt;
        l->Title = pageValue.Title;
    }
    return l;
}

bool TThreadPool::StoreBlockedPage(std::unique_ptr<TURIItem> page) {
    Project->Metrics.IncPagesDone();
    TURIItem* raw = page.get();
    {
        TWriteLock w(data_.PageStore);
        if (!data_.PageStore.CheckHomepageDupe(raw) && !data_.PageStore.Add(page, false)) return false;
        if (page) return false;  // a home-page duplicate: not stored
    }
    if (!Project->InMemory()) {
        try {
            TTransaction t(base_);
            std::string err;
            if (!InsertPageRow(Project, *raw, &err)) {
                raw->Code = 0;
                raw->SetStatus(err);
                LogMessage(Lvl_Info, "Error writing to database");
            }
            WriteNewVocabularyEntries(data_, base_);
            t.Commit();
        } catch (const std::exception& e) {
            raw->SetOptionFlag(optSavedToDB, false);
            LogMessage(Lvl_Error, std::string("Error writing to database: ") + e.what());
        }
    } else {
        raw->SetOptionFlag(optSavedToDB, true);
    }
    return false;
}

namespace {

std::string RobotsNotLoadedText(const std::string& site, const std::string& error) {
    return FormatLangText(GetLangMsg("robots.txt of \"%s\" could not be loaded: %s"), {site, error});
}

}  // namespace

bool TThreadPool::ApplyRobots(TLoader& loader) {
    const std::string startURL = initLinks_.Count() ? initLinks_[0]->URLNoHashAnchor() : Project->URL();
    std::unique_ptr<TURIItem> blocked;
    TRobots& robots = GlobalRobots();
    // Each site whose robots.txt could not be fetched is named; another alias of the project that
    // answered serves the links of all of them. When none answered the crawl stops here: a warning.
    const TMessageLvl failureLevel = loader.RobotsError.empty() ? Lvl_Info : Lvl_Warning;
    for (const auto& [host, error] : loader.RobotsFailures)
        LogMessage(failureLevel, RobotsNotLoadedText(host, error));
    if (!loader.RobotsError.empty()) {
        // A robots.txt that cannot be fetched is a fetch failure, not a ban.
        if (loader.RobotsFailures.empty())
            LogMessage(failureLevel, RobotsNotLoadedText(Project->DisplayName(), loader.RobotsError));
        if (resume_) return false;
        robots.Clear();
        blocked = std::make_unique<TURIItem>(startURL);
        blocked->SetStatus("Robots.txt: " + loader.RobotsError);
    } else {
        robots.Assign(loader.Robots);
        Project->Robots = robots.RobotsFileLines();
        BuildNumberedRobotsLines(Project->Robots);
    }
    if (resume_) return true;
    const bool empty = blocked || robots.IsEmpty();
    Project->IsMissingOREmptyRobots = empty;
    if (empty) {
        data_.PlainStats->IndexStats().IncVal(6);
        data_.CanonicalStats->IndexStats().IncVal(6);
    }
    // A whole site whose start page robots.txt keeps out is not crawled. URLs added to a project
    // are links like any other: one robots.txt keeps out is stored unfetched, as a crawl of the
    // site stores it, and the others are crawled.
    if (!empty && !blocked && Project->ScanMode == smFullScan) {
        int line = -1;
        if (!robots.IsAllowed(startURL, line)) {
            blocked = std::make_unique<TURIItem>(startURL);
            blocked->FilteredInRobots();
            blocked->RobotsMatchLine = static_cast<std::int16_t>(line);
            LogMessage(Lvl_Info, Forbidden(*Project));
        }
    }
    if (blocked) {
        StoreBlockedPage(std::move(blocked));
        return false;
    }
    return true;
}

void TThreadPool::PrepareWorkers() {
    // A crawl that read no robots.txt of its own (a rescan) applies the rules the project kept
    // from its last reading, not those another crawl left behind.
    TRobots kept;
    const bool keptRules = !robotsLoaded_ && Project->Mode() == pmRegular && config_->CheckRobots();
    if (keptRules) {
        kept.SetBotAgent(config_->BotAgentForCurl(Project));
        std::string text;
        for (const std::string& line : Project->Robots) text += line + "\n";
        kept.LoadRules(text);
    }
    const TRobotsRuleList& rules = keptRules ? kept.Rules() : GlobalRobots().Rules();
    LockActiveThreads();
    for (int i = 0; i < ActiveThreadsCount(); ++i) {
        auto* w = static_cast<TWorker*>(GetActiveThread(i));
        w->Config = config_;
        w->RobotsRules.Assign(rules);
        w->IncludeList.Assign(config_->Include);
        w->ExcludeList.Assign(config_->Exclude);
        w->CurlShare = curlShare_;
    }
    UnLockActiveThreads();
}

bool TThreadPool::Start(int count) {
    if (count < 1 || count > 100) throw std::invalid_argument("Некорректное количество потоков");
    if (ActiveThreadsCount() > 0 || queue_ || loader_) throw std::logic_error("Пул уже активен");
    auto& shared = CrawlShared();
    shared.NotStoredURLs.Clear();
    if (!Project->IsPaused()) {  // a resume goes on counting for the same crawl
        shared.DepthLimitedURLs.Clear();
        shared.CheckedTargets.Clear();
        shared.NoIndexPages.Clear();
    }
    // Taken on the loader's thread, before the workers start.
    const bool takeNoIndex = !Project->IsPaused() && Project->ScanMode != smFullScan &&
                             Project->Mode() == pmRegular && !Project->InMemory() && Project->ID > 0;
    TakeKeptIDs();
    noContentLen_ = false;
    const TConfig& cfg = *config_;
    robotsCheck_ = cfg.CheckRobots() && Project->Mode() == pmRegular &&
                   (Project->ScanMode == smFullScan || Project->ScanMode == smAppendLinks);
    data_.ProjectRootURL = GetSiteRootURL(Project->URL());

    Project->Metrics.SavePagesDone();
    Project->Metrics.PagesForLoadTime = 0;
    shared.StopIdleWorkersEvent.ResetEvent();
    shared.QueueFinishedEvent.ResetEvent();
    shared.LimitReached = false;
    // A links-set check sends the agent chosen in the URL import form.
    std::string agent =
        Project->Mode() == pmLinksSet ? TConfig::GetUserAgent(ImportUserAgentType()) : std::string();
    if (agent.empty()) agent = cfg.UserAgentForCurl(Project);
    shared.SetUserAgent(agent);
    // The user's content search is read once: the window changes it only between crawls.
    shared.SetContentSearch(CompileContentSearch(CustomSearchRules()));
    CurlGlobalInit();
    CurlAbortAll = false;
    pause_ = false;
    countedBefore_ = 0;
    stopRequested_ = false;
    ran_ = false;
    finishing_ = false;
    queueDone_ = writerDone_ = nodesDone_ = false;
    queueCounts_ = {};
    droppedNoIndex_ = 0;
    robotsLoaded_ = false;
    threadCount_ = count;
    startTick_ = GetTickCount32();
    resume_ = Project->IsPaused();
    // Read now: nothing may count this run's progress into it before the workers run.
    doneBefore_ = resume_ ? Project->Metrics.PagesDone.load() : 0;

    queue_ = std::make_unique<TQueueManager>(base_, data_);
    queue_->OnLogMessage = LogForwarder();
    queue_->Clear();
    queue_->Project = Project;

    // A resume loads the project's rules again: workers must not run on stale or empty ones.
    const bool loadRobots = robotsCheck_ && (initLinks_.Count() > 0 || resume_);
    if (!loadRobots && !resume_ && !takeNoIndex) {
        Prepared();
        return true;
    }
    loader_ = std::make_unique<TLoader>();
    if (takeNoIndex)
        loader_->Before = [this, loader = loader_.get()] { loader->BeforeError = TakeProjectNoIndexPages(); };
    loader_->LoadRobots = loadRobots;
    for (int i = 0; i < initLinks_.Count(); ++i) loader_->StartURLs.push_back(initLinks_[i]->GetURL());
    if (loader_->StartURLs.empty()) loader_->StartURLs.push_back(Project->URL());
    loader_->BotAgent = cfg.BotAgentForCurl(Project);
    loader_->UserAgent = cfg.UserAgentForCurl(Project);
    loader_->UseCustomRobots = cfg.UseCustomRobots;
    loader_->CustomRobots = cfg.CustomRobots;
    if (resume_) loader_->Queue = queue_.get();
    loader_->OnTerminate = [this](TThread*) {
        if (!destroying_) Prepared();
    };
    loader_->Start();
    return true;
}

std::string TThreadPool::TakeProjectNoIndexPages() {
    if (Project->Mode() != pmRegular || Project->InMemory() || Project->ID <= 0) return {};
    TNoIndexPages& pages = CrawlShared().NoIndexPages;
    try {
        LoadProjectNoIndexPages(Project->ID, pages, base_);
    } catch (const std::exception& e) {
        pages.Clear();
        return std::string("The project's noindex pages could not be read: ") + e.what();
    }
    if (pages.Empty()) return {};
    // The pages crawled again read their links anew; an address the user asked for is fetched
    // even if it was a noindex page. A crawl stopped before it fetches reads no page again: the
    // pages its rescan left in place keep the links they have.
    std::unordered_set<std::int32_t> again;
    std::unordered_set<std::string_view> asked;
    for (int i = 0; i < initLinks_.Count(); ++i) {
        if (initLinks_[i]->URIItemID > 0 && !StoppedBeforeFetch) again.insert(initLinks_[i]->URIItemID);
        asked.insert(initLinks_[i]->CompressedURL());
    }
    TFilteredPageList& store = data_.PageStore;
    {
        TReadLock r(store);
        pages.Retain([&](std::string_view url) { return !store.FindInItems(url, false); },
                     [&](std::int32_t id) { return !again.contains(id) && store.ItemByID(id) != nullptr; });
    }
    // Links to them are turned away (and their sources noted), as after a pause.
    for (const auto& [url, page] : pages.Snapshot())
        if (!asked.contains(url) && !data_.NotWrittenURLs.FindLocked(url))
            data_.NotWrittenURLs.AddLocked(url);
    return {};
}

void TThreadPool::TakeKeptIDs() {
    keptIDs_.clear();
    if (Project->ScanMode == smFullScan) return;
    // The pages a cut or a stopped rescan lost, still offered: whoever finds one again (an
    // addition, a link of a page crawled again) stores it under the ID it had.
    for (const auto& [url, id] : Project->Cut.OfferedIDs()) {
        keptIDs_.emplace(THashedURL::CompressURL(url), id);
        restoredIDs_.insert(id);
    }
}

std::int32_t TThreadPool::KeptIDOf(std::string_view compressedURL) const {
    const auto it = keptIDs_.find(std::string(compressedURL));
    return it == keptIDs_.end() ? -1 : it->second;
}

void TThreadPool::Prepared() {
    // Main thread: the loader (if any) has ended.
    std::unique_ptr<TLoader> loader = std::move(loader_);
    bool go = !stopRequested_;
    int loaded = 0;
    if (loader) {
        if (!loader->BeforeError.empty()) LogMessage(Lvl_Error, loader->BeforeError);
        if (go && loader->LoadRobots && !ApplyRobots(*loader)) go = false;
        robotsLoaded_ = go && loader->LoadRobots;
        loaded = loader->Loaded;
        ReleaseThread(std::move(loader));
    }
    if (go && resume_ && queue_->SavedLinksLoadError) {
        LogMessage(Lvl_Error, "The saved queue of \"" + Project->DisplayName() + "\" could not be read");
        go = false;
    }
    if (!go) {
        EndWithoutWorkers();
        return;
    }
    if (resume_) {
        Project->SetIsPaused(pause_.load());
    } else {
        if (Project->ScanMode == smFullScan) Project->Metrics.Clear();
        // Stopped before it fetched: nothing is queued, so no worker takes a link.
        if (!StoppedBeforeFetch) queue_->Push(initLinks_);
    }
    StartWorkers();
    if (stopRequested_ || StoppedBeforeFetch || (resume_ && loaded == 0)) Stop();
}

void TThreadPool::EndWithoutWorkers() {
    // Nothing ran: the saved queue (if any) stays for the next resume.
    queue_.reset();
    queueDone_ = writerDone_ = nodesDone_ = true;
    ThreadTerminated(nullptr);
}

void TThreadPool::StartWorkers() {
    LimitHeapArenas();
    auto& shared = CrawlShared();
    const TConfig& cfg = *config_;
    ran_ = true;
    queue_->OnTerminate = [this](TThread*) {
        if (!destroying_) QueueEnded();
    };

    writer_ = std::make_unique<TDBPageWriter>(base_, data_);
    writer_->Project = Project;
    writer_->IncludeExternal = cfg.IncludeExternal;
    writer_->DropLinksToNotWritten = cfg.CheckXRobots || cfg.CheckMetaRobots;
    writer_->RecountLinks = Project && Project->Mode() == pmRegular;
    writer_->RecountRules = {.CheckXRobots = cfg.CheckXRobots,
                             .CheckMetaRobots = cfg.CheckMetaRobots,
                             .CheckRelNoFollow = cfg.CheckRelNoFollow,
                             .StartURL = Project ? Project->URL() : std::string()};
    writer_->RecountStoredLinks = resume_ || (Project && Project->ScanMode != smFullScan);
    writer_->NoIndex = &shared.NoIndexPages;
    if (Project && Project->Mode() == pmRegular && KeepsPageAnchors(*Project, base_)) {
        // Only a crawl over pages already held can meet a page that has its row.
        bool held = resume_ || Project->ScanMode != smFullScan;
        if (!held) {
            TReadLock r(data_.PageStore);
            held = data_.PageStore.Count() > 0;
        }
        writer_->PageAnchors = std::make_unique<TPageAnchorRows>(Project->ID, held);
    }
    if (Project && Project->ScanMode != smFullScan) {
        // The rows of an earlier work are not this one's (a resume goes on with its own).
        if (!resume_ && !Project->InMemory()) try {
                DropImageElementRows(Project->ID, base_);
            } catch (const std::exception& e) {
                LogMessage(Lvl_Error, std::string("Error writing to database: ") + e.what());
            }
        writer_->KeepImageElements = true;
        TReadLock r(data_.PageStore);
        writer_->FirstNewID = data_.PageStore.Items().LastPageID() + 1;
        writer_->RestoredIDs = restoredIDs_;
    }
    writer_->OnLogMessage = LogForwarder();
    if (MainLoop::hasInstance())
        data_.PageStore.OnError = [this](const std::string& m) {
            MainLoop::instance().post([this, m] { LogMessage(Lvl_Error, m); }, this);
        };
    writer_->OnTerminate = [this](TThread*) {
        if (!destroying_) WriterEnded();
    };
    writer_->Gate().SetEnabled(!Project->InMemory() && Project->Mode() == pmRegular &&
                               (Project->ScanMode == smFullScan || Project->ScanMode == smAppendLinks));
    queue_->CounterUpdates = writer_->Counters();

    if (Project->Mode() == pmRegular) {
        if (Project->ScanMode == smFullScan && !Project->RestoredFromPause()) data_.ProjectNodesList.Clear();
        if (data_.NodesWriterFinishedEvent) data_.NodesWriterFinishedEvent->ResetEvent();
        nodesWriter_ = std::make_unique<TNodesWriter>(NodesTableName(Project), base_);
        nodesWriter_->InMemory = Project->InMemory();
        nodesWriter_->OnLog = [this](TMessageLvl lvl, const std::string& m) {
            if (MainLoop::hasInstance())
                MainLoop::instance().post([this, lvl, m] { LogMessage(lvl, m); }, this);
        };
        data_.CurrentNodesWriter = nodesWriter_.get();
        if (Project->InMemory()) {
            nodesWriter_->OnTerminate = [this](TThread*) {
                if (!destroying_) NodesWriterEnded();
            };
            nodesWriter_->Start();
        } else {
            // Its rows go to the database in the page writer's transactions.
            writer_->Graph = nodesWriter_.get();
            data_.InMemoryNodeLinkRows->Clear();
        }
    } else {
        nodesDone_ = true;
    }
    writer_->Start();
    queue_->Start();
    shared.SetCookiesFile(Project->CookiesFile());

    curlShare_ = std::make_shared<TCurlShare>();
    runSlots_ = std::make_unique<TPermitPool>(std::min(threadCount_, kFetchPermits));
    AddThreads(threadCount_);
    PrepareWorkers();

    // A resumed crawl counts on from what it had done.
    TProcessingPool::Start(resume_ ? doneBefore_ : 0);
}

void TThreadPool::Pause() {
    if (Project) Project->SetIsPaused(true);
    pause_.store(true, std::memory_order_release);
    if (runSlots_) runSlots_->Close();
}

bool TThreadPool::NoteProxyFailed(const TProxy* proxy) {
    if (!proxy) return false;
    std::lock_guard lock(proxiesMutex_);
    failedProxies_.insert(proxy);
    anyProxyFailed_ = true;
    return static_cast<int>(failedProxies_.size()) >= config_->ProxyList.Count();
}

void TThreadPool::NoteProxyAnswered(const TProxy* proxy, std::string_view siteURL) {
    if (!proxy) return;
    if (!siteURL.empty() && !proxyCarried_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(proxiesMutex_);
        carried_.try_emplace(proxy, siteURL);
        proxyCarried_ = carried_.size() >= static_cast<std::size_t>(config_->ProxyList.Count());
    }
    if (!anyProxyFailed_.load()) return;
    std::lock_guard lock(proxiesMutex_);
    failedProxies_.erase(proxy);
    anyProxyFailed_ = !failedProxies_.empty();
}

std::string TThreadPool::CarriedBy(const TProxy* proxy) const {
    std::lock_guard lock(proxiesMutex_);
    const auto it = carried_.find(proxy);
    return it == carried_.end() ? std::string() : it->second;
}

bool TThreadPool::StopForLostConnection() {
    if (lostConnection_.exchange(true)) return false;
    // The project's mode and scan are set before the workers start and stay as they are.
    if (Project && Project->Mode() == pmRegular && !Project->InMemory() && Project->ScanMode == smFullScan) {
        pause_.store(true, std::memory_order_release);
        // The project is the main thread's; this call comes before the workers' end notice.
        MainLoop::instance().post(
            [this] {
                if (Project) Project->SetIsPaused(true);
            },
            this);
    }
    if (runSlots_) runSlots_->Close();
    return true;
}

void TThreadPool::Stop() {
    stopped_ = true;
    // Transfers in flight end at once instead of running to their time-outs. The shared
    // events belong to the crawl that runs now: a pool that has ended (and is destroyed while
    // the next crawl runs) leaves them alone. The event comes before any abort: a transfer cut
    // off by the abort is then never taken for the page's answer and stored as a time-out (it
    // stays one to fetch again).
    const bool working = IsWorking();
    if (working) CrawlShared().StopIdleWorkersEvent.SetEvent();
    if (loader_) {
        CurlAbortAll = true;
        stopRequested_ = true;
        loader_->Terminate();
    }
    if (working) CurlAbortAll = true;
    if (runSlots_) runSlots_->Close();
    TProcessingPool::Stop();
}

std::int32_t TThreadPool::TotalPushedPages() const {
    if (!CrawlShared().QueueFinishedEvent.IsSet() && queue_)
        return std::max(0, queue_->TotalPushedLinks() - countedBefore_.load(std::memory_order_relaxed));
    return 0;
}

void TThreadPool::UpdatePagesDone() {
    // Before the workers run (a resume still reading its queue) the pool counts nothing yet:
    // the crawl's count stays as it was.
    // A page being fetched is not done: a rescan whose pages are all in the workers' hands
    // would otherwise read as finished while they still load.
    if (!ran_) return;
    auto& m = Project->Metrics;
    if (Project->ScanMode == smFullScan)
        m.PagesDone = ItemsFinished();
    else if (Project->ScanMode == smAppendLinks || Project->ScanMode == smUpdatePages)
        m.PagesDone =
            m.PrevPagesDone.load() + ItemsFinished() - countedBefore_.load(std::memory_order_relaxed);
}

double TThreadPool::Progress() {
    const std::int32_t p = TotalPushedPages();
    UpdatePagesDone();
    if (!ran_ || p <= 0) return 0;
    // Pages a rescan reached that the project held are not among the pushed ones.
    const std::int32_t finished = ItemsFinished() - countedBefore_.load(std::memory_order_relaxed);
    const double r = std::round(static_cast<double>(finished) / p * 100.0) / 100.0;
    // Rounded up to the whole while pages are left: 100 % only once all are done.
    if (r >= 1.0 && finished < p) return 0.99;
    return std::min(r, 1.0);
}

double TThreadPool::AvgPgDlSpeed() {
    if (!Project) return 0;
    const std::uint32_t elapsed = GetTickCount32() - startTick_;
    const auto n = Project->Metrics.PagesForLoadTime.load();
    return (n > 0 && elapsed > 0) ? n * 1000.0 / elapsed : 0;
}

double TThreadPool::WritingSpeed() const {
    return writer_ ? writer_->WritingSpeed() : lastWritingSpeed_;
}

void TThreadPool::ReleaseThread(std::unique_ptr<TThread> thread) {
    // Called from the thread's own end handler. Its teardown may wait for the database lock
    // (statements to finalize) while another thread holds it: not on the main thread.
    DisposeAfterThisCall(std::move(thread));
}

void TThreadPool::DoDone() {
    // The last worker has ended (main thread). Wind down through the threads' end notices.
    finishing_ = true;
    CurlGlobalCleanup();
    CrawlShared().WriterGateEvent.SetEvent();
    if (!queue_) {
        queueDone_ = true;
        FinishIfDone();
        return;
    }
    if (!Project->IsPaused()) LogLimitedLinks(queue_->TotalPushedLinks());
    // A stopped rescan offers for Rescan cut-off pages, with the pages it took out and did not
    // bring back, those it had found and not fetched yet: a crawl of the site has them. Taken
    // once the queue has been through the links the workers pushed last (QueueEnded).
    queue_->KeepLeftOnEnd = stopped_ && Project->ScanMode == smUpdatePages && !Project->IsPaused();
    UpdatePagesDone();
    queue_->SaveOnEnd = Project->IsPaused();
    queue_->Terminate();
    queue_->HaveIncomeItems.SetEvent();  // wakes the queue thread at once
}

void TThreadPool::LogLimitedLinks(int pushed) {
    auto& shared = CrawlShared();
    const auto deep = [&] {
        std::lock_guard g(shared.DepthLimitedURLs.Monitor());
        return shared.DepthLimitedURLs.Count();
    }();
    if (deep > 0)
        LogMessage(
            Lvl_Info,
            FormatLangText(GetLangMsg("%s links were not followed: deeper than the folder depth limit (%s)"),
                           {std::to_string(deep), std::to_string(config_->MaxLevel())}));
    if (!shared.LimitReached) return;
    // Every queued URL was stored, turned away by a rule, or left when the limit was reached:
    // still queued, in a worker's hand, or fetched and dropped.
    std::int64_t kept = data_.PageStore.Count();
    {
        std::lock_guard g(shared.NotStoredURLs.Monitor());
        kept += static_cast<std::int64_t>(shared.NotStoredURLs.Count());
    }
    if (const std::int64_t left = pushed - kept; left > 0)
        LogMessage(Lvl_Info,
                   FormatLangText(GetLangMsg("%s links were not followed: the page limit (%s) was reached"),
                                  {std::to_string(left), std::to_string(config_->MaxSitePageCrawlCount())}));
}

void TThreadPool::QueueEnded() {
    queueDone_ = true;
    if (queue_ && Project) {
        // Once the queue has taken in the last links pushed. The links a stopped rescan leaves
        // are offered for Rescan cut-off pages, which counts them as it brings them in: not here
        // too. A paused crawl has taken what it did and left what it saved.
        queueCounts_ = {.Known = true,
                        .Paused = Project->IsPaused() && queue_->SavedCount >= 0,
                        .Pushed = queue_->PushedAtEnd.load() - countedBefore_.load() -
                                  static_cast<std::int32_t>(queue_->LeftLinks.size()),
                        .Saved = queue_->SavedCount.load()};
    }
    // Handed over with the crawl's end: a rescan of them later starts from the page each was
    // found on, with what its element said.
    if (queue_) leftLinks_ = std::move(queue_->LeftLinks);
    if (writer_) writer_->QueueEnded();
    ReleaseThread(std::move(queue_));
    FinishIfDone();
}

void TThreadPool::CountFound() {
    auto& m = Project->Metrics;
    const std::int32_t gone = droppedNoIndex_;
    if (gone > 0)
        for (std::atomic<std::int32_t>* c : {&m.PrevPagesDone, &m.PagesDone, &m.NoIndexNotListed})
            c->store(std::max(0, c->load() - gone));
    if (!queueCounts_.Known) {
        if (gone > 0) CountFoundURLs(*Project, m.PagesTotalPushed.load(), -gone);
        return;
    }
    // The rest of a paused crawl counts as queued.
    if (queueCounts_.Paused) {
        CountFoundURLs(*Project, m.PagesDone.load(), queueCounts_.Saved);
        return;
    }
    // Appended or rescanned pages join the project's: a rescan of one URL is not a site of one.
    const bool adds = Project->ScanMode == smAppendLinks || Project->ScanMode == smUpdatePages;
    CountFoundURLs(*Project, adds ? m.PagesTotalPushed.load() : 0, queueCounts_.Pushed - gone);
}

void TThreadPool::WriterEnded() {
    writerDone_ = true;
    const bool graphWritten = writer_ && writer_->Graph;
    if (writer_) {
        lastWritingSpeed_ = writer_->WritingSpeed();
        pagesWritten_ = writer_->PagesWritten();
        droppedNoIndex_ = writer_->DroppedNoIndexPages();
    }
    ReleaseThread(std::move(writer_));
    // The page writer stored the graph links too: its graph writer was never started.
    if (graphWritten) NodesWriterEnded();
    FinishIfDone();
}

void TThreadPool::NodesWriterEnded() {
    nodesDone_ = true;
    if (nodesWriter_) {
        nodesStored_ = nodesWriter_->StoredItems();
        if (Project->InMemory()) CountGraphRows(*Project, base_, data_.InMemoryNodeLinkRows.get());
        data_.CurrentNodesWriter = nullptr;
    }
    ReleaseThread(std::move(nodesWriter_));
    FinishIfDone();
}

void TThreadPool::FinishIfDone() {
    if (!finishing_ || !queueDone_) return;
    if (!writerDone_ && writer_) return;  // the writer ends by itself once the queue has ended
    if (!nodesDone_) {
        if (nodesWriter_) nodesWriter_->Stop();  // its end notice comes back here
        return;
    }
    finishing_ = false;
    if (Project) CountFound();
    // The crawl's transfers are over: a stop must not go on failing every later request of the
    // program (analyses, services) until the next crawl starts.
    CurlAbortAll = false;
    {
        TReadLock r(data_.PageStore);
        CountHeldPages(*Project, data_.PageStore);
        Project->Metrics.LastPageID =
            std::max(Project->Metrics.LastPageID.load(), data_.PageStore.Items().LastPageID());
    }
    TProcessingPool::DoDone();
}

}  // namespace kes
