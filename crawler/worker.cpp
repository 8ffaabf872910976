#include "crawler/worker.h"

#include <chrono>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

#include "crawler/crawl_shared.h"
#include "crawler/page_parser.h"
#include "crawler/page_text.h"
#include "crawler/page_writer.h"
#include "crawler/queue_manager.h"
#include "crawler/rescan_pages.h"
#include "crawler/thread_pool.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/permit_pool.h"
#include "foundation/project.h"
#include "foundation/proxy_failure.h"
#include "foundation/url_functions.h"
#include "model/anchors.h"
#include "model/link_graph.h"
#include "model/nodes_writer.h"
#include "model/page_anchors.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/uri_item.h"

namespace kes {

using namespace std::chrono_literals;

namespace {
// The status of a fetch that timed out, in the user's words; English when no language is loaded,
// so a message key never becomes a page's stored status.
std::string TimeOutStatus() {
    std::string text = GetLangMsg("nameTimeOut");
    return text == "nameTimeOut" ? std::string("Time-out") : text;
}

int RandomMs(int below) {
    thread_local std::mt19937 rng{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, below - 1)(rng);
}
}  // namespace

TWorker::TWorker() {
    outLinks_.HtmlFirst = true;
}

TWorker::~TWorker() {
    Terminate();
    WaitFor();
}

TThreadPool& TWorker::CrawlPool() const {
    return *static_cast<TThreadPool*>(Pool);
}

TProjectData& TWorker::Data() const {
    return CrawlPool().Data();
}

void TWorker::StopWorker() {
    CrawlShared().StopIdleWorkersEvent.SetEvent();
    Terminate();
}

bool TWorker::ShouldRun() const {
    return !Terminated() && !CrawlPool().PauseRequested() && !CrawlShared().LimitReached.load();
}

bool TWorker::TypeAllowed(std::uint8_t type) const {
    if (allTypes_) return true;
    const TConfig& c = *Config;
    switch (type) {
        case ptOther:
            return c.IncludeOther;
        case ptHTML:
            return c.IncludeHTML;
        case ptImage:
            return c.IncludeImages;
        case ptScript:
            return c.IncludeJS;
        case ptStyleSheet:
            return c.IncludeCSS;
        case ptFlash:
            return c.IncludeSWF;
        case ptDocument:
            return c.IncludeDocs;
        case ptVideo:
            return c.IncludeVideo;
        default:
            return true;
    }
}

void TWorker::CheckIdleEnd() {
    if (CrawlShared().StopIdleWorkersEvent.IsSet()) {
        StopWorker();
        return;
    }
    TQueueManager* q = CrawlPool().Queue();
    if (q && !q->IsCompleted()) return;
    StopWorker();
}

void TWorker::Execute() {
    NameThisThread("kes-worker");
    // The writers and the queue are one thread each and everything waits for them: on a machine
    // short of cores they go first, not in turn with every worker.
    YieldCoresToOthers(kWorkerNiceSteps);
    // Threads above the run slots sleep here, before they build anything, until the crawl ends.
    TPermitPool* slots = CrawlPool().RunSlots();
    TPermit slot(*slots);
    if (!slot.Held()) return;
    // Whatever makes this worker leave ends the crawl: the sleeping ones leave too.
    struct TCloseOnExit {
        TPermitPool& pool;
        ~TCloseOnExit() { pool.Close(); }
    } closeOnExit{*slots};
    const TConfig& cfg = *Config;
    TProject* project = Project;
    regularAppend_ = project->Mode() == pmRegular &&
                     (project->ScanMode == smFullScan || project->ScanMode == smAppendLinks);
    notesNoIndex_ = regularAppend_ || (project->Mode() == pmRegular && project->ScanMode == smUpdatePages);
    checkInRobots_ = cfg.CheckRobots() && regularAppend_;
    marksCanonicalRobots_ = cfg.CheckRobots() && project->Mode() == pmRegular &&
                            (regularAppend_ || project->ScanMode == smUpdatePages);
    allTypes_ = cfg.IncludeOther && cfg.IncludeHTML && cfg.IncludeImages && cfg.IncludeJS && cfg.IncludeCSS &&
                cfg.IncludeSWF && cfg.IncludeDocs && cfg.IncludeVideo;
    IncludeList.CreateRegExRules();
    ExcludeList.CreateRegExRules();
    if (cfg.UseScrapRules) {
        TScrapRulesSets sets = cfg.ScrapRulesSets;
        if (TScrapRuleSet* active = sets.ActiveRuleSet(); active && active->Count() > 0)
            scrapSet_ = active->Clone();
    }
    try {
        parser_ = std::make_unique<TPageParser>(cfg.CookiesMode, CrawlShared().CookiesFile().string(), Config,
                                                CrawlShared().UserAgent());
        parser_->Links = &parsedLinks_;
        parser_->Curl().SetShare(CurlShare);
        contentSearch_ = CrawlShared().ContentSearch();
        parser_->CustomSearchRules = contentSearch_.get();
        parser_->SetProject(project);
        parser_->ProjectRootURL = &Data().ProjectRootURL;
        if (!cfg.Login.empty()) parser_->SetLoginPassword(cfg.Login + ":" + cfg.Pass);
    } catch (const std::exception& e) {
        LastError = std::string("Worker could not start: ") + e.what();
        StopWorker();
        return;
    }
    TQueueManager* queue = CrawlPool().Queue();
    queue->ReadyToPop.WaitFor(std::chrono::milliseconds(Number * 50 + 200));

    while (ShouldRun()) {
        if (project->Mode() != pmLinksSet && !CrawlShared().WriterGateEvent.WaitFor(2000ms)) continue;
        clickDepth_ = -1;
        std::unique_ptr<TLink> link;
        if (Pool->IsUseShaper()) {
            if (!Pool->Shaper()->TryTake()) {
                // The request delay has not passed yet: wait for it, not for an idle worker's
                // seconds, so the crawl keeps the pace the user set.
                const auto wait = Pool->Shaper()->MsUntilReady() + RandomMs(20);
                if (!Terminated() &&
                    CrawlShared().StopIdleWorkersEvent.WaitFor(std::chrono::milliseconds(wait)))
                    break;
                continue;
            }
            link = queue->PopLink();
        } else {
            link = queue->PopLink();
        }
        if (!link) {
            if (!Terminated() && CrawlShared().StopIdleWorkersEvent.WaitFor(std::chrono::milliseconds(
                                     Pool->IsUseShaper() ? 3000 + RandomMs(2000) : 20 + RandomMs(30)))) {
                break;
            }
            CheckIdleEnd();
            continue;
        }
        Pool->BeginItemProcess();
        Pool->IncItemsProcessed();
        if (project->ScanMode == smFullScan || project->ScanMode == smAppendLinks)
            clickDepth_ = link->IsInitial() ? 0 : link->SourceClickDepth + 1;
        else if (project->ScanMode == smUpdatePages)
            clickDepth_ = RescanClickDepth(*link);
        reachedByRescan_ = project->ScanMode == smUpdatePages && !link->IsInitial();
        newToProject_ = false;
        try {
            if (!link->CompressedURL().empty() && !Data().NotWrittenURLs.FindLocked(link->CompressedURL()))
                ProcessLink(link);
        } catch (const std::bad_alloc&) {
            LastError = GetLangMsg("Scan has been stopped because of low memory");
            StopWorker();
        } catch (const std::exception& e) {
            DoSyncLogMessage(
                Lvl_Error, "",
                "Worker " + std::to_string(Number) + " " + e.what() + " Parsed page URL: " + link->GetURL());
            StopWorker();
        }
        if (reachedByRescan_ && !newToProject_) CrawlPool().NoteCountedBefore();
        outLinks_.Clear();
        parser_->ReleaseLargeBuffers();
        queue->EndLink(*link);
        Pool->EndItemProcess();
    }
    if (parser_) parser_->Curl().CurlCleanup();
}

void TWorker::TakeParsedLinks() {
    outLinks_.Clear();
    // The texts move over: this runs for every link of every page.
    std::deque<TParsedLink> parsed = parsedLinks_.TakeItems();
    std::vector<std::unique_ptr<TLink>> links;
    links.reserve(parsed.size());
    for (TParsedLink& p : parsed) {
        auto l = std::make_unique<TLink>(p.URL);
        if (l->CompressedURL().empty()) continue;
        l->LinkType = p.LinkType;
        l->Anchor = std::move(p.Anchor);
        l->Alt = std::move(p.Alt);
        l->Title = std::move(p.Title);
        l->Hreflang = std::move(p.Hreflang);
        l->SetIsNoFollow(p.IsNoFollow);
        l->IsLinkFromHEAD = p.IsLinkFromHEAD;
        l->SetIsInImgSrc(p.IsInImgSrc);
        l->SetIsCoded(p.IsCoded);
        l->SetIsCanonical(p.IsCanonical);
        links.push_back(std::move(l));
    }
    outLinks_.AddMany(std::move(links));
}

void TWorker::RobotsBlocked(const TLink& link, int line) {
    std::unique_ptr<TURIItem> page = std::make_unique<TURIItem>(link.URLNoHashAnchor());
    page->FilteredInRobots();
    page->RobotsMatchLine = static_cast<std::int16_t>(line);
    TURIItem* raw = page.get();
    if (!AddToPageStore(page, true)) return;
    if (Project->Mode() == pmRegular && regularAppend_) {
        raw->SetOptionFlag(optWriteToDB, true);
        HandToWriter(*raw);
    }
}

bool TWorker::AddToPageStore(std::unique_ptr<TURIItem>& page, bool checkHomeDupe) {
    TFilteredPageList& store = Data().PageStore;
    TURIItem* raw = page.get();
    bool added = false;
    {
        // The home-page test and the add under one write lock: two workers cannot both store
        // a home page, nor the same URL twice.
        TWriteLock w(store);
        if (store.FindInItems(*raw, false)) return false;
        // A page the project lost comes back under the ID it had.
        if (raw->ID <= 0) raw->ID = CrawlPool().KeptIDOf(raw->CompressedURL());
        // An ID another page holds meanwhile is not taken twice: the page gets a new one.
        if (raw->ID > 0 && store.ItemByID(raw->ID)) raw->ID = -1;
        if (checkHomeDupe && store.CheckHomepageDupe(raw)) return false;
        added = store.Add(page, false);
        if (!added) {
            auto& items = store.Items();
            if (items.HTTPHomePage == raw) items.HTTPHomePage = nullptr;
            if (items.HTTPSHomePage == raw) items.HTTPSHomePage = nullptr;
        }
    }
    if (added)
        if (auto* w = CrawlPool().PageWriter()) w->NoteStored(raw->CompressedURL());
    return added;
}

void TWorker::HandToWriter(TURIItem& page) {
    // Counted first: once pushed, the writer owns the record's row fields.
    page.AdjustStats(1);
    if (Project->Mode() == pmRegular)
        if (auto* w = CrawlPool().PageWriter())
            w->Push(&page, &outLinks_, selfLinksListed_ ? &parser_->SelfLinks.Items() : nullptr,
                    notWrittenTargets_.empty() ? nullptr : &notWrittenTargets_);
}

void TWorker::ClassifyOutLinks(TURIItem& page) {
    const TConfig& c = *Config;
    internalLinks_ = externalLinks_ = videoLinks_ = 0;
    intFollow_ = intNoFollow_ = outComing_ = extFollow_ = extNoFollow_ = 0;
    for (TLink* l : outLinks_.Items()) {
        l->SourceClickDepth = clickDepth_;
        if (l->IsSubdomain() && !c.SubdomainsAsInternal) {
            l->SetIsRejected(true);
        }
        const bool internal = l->IsInternal();
        if (!internal) {
            if (!c.IncludeExternal) l->SetIsRejected(true);
            const std::string url = l->GetURL();
            if (IsYouTubeVideoURL(url)) {
                l->SetIsVideo(true);
                l->SetIsYoutube(true);
            } else if (IsRutubeVideoURL(url) || IsVKVideoURL(url) || IsVimeoVideoURL(url)) {
                l->SetIsVideo(true);
            }
        } else {
            bool excluded = false;
            if (IncludeList.RegExRuleCount() > 0 || ExcludeList.RegExRuleCount() > 0) {
                // Rendering the URL costs an allocation per link: only when a rule will read it.
                const std::string url = l->GetURL();
                excluded =
                    IncludeList.RegExRuleCount() > 0 ? !IncludeList.Matches(url) : ExcludeList.Matches(url);
            }
            if (excluded) {
                l->SetIsRejected(true);
            } else if (l->Level() > c.MaxLevel()) {
                l->SetIsRejected(true);
                if (l->LinkType == ltLink || l->LinkType == ltRedirect)
                    CrawlShared().DepthLimitedURLs.AddLocked(l->CompressedURL());
            }
        }
        const bool nf = l->IsNoFollow();
        if (c.CheckRelNoFollow) {
            if (!nf) (internal ? internalLinks_ : externalLinks_)++;
        } else {
            (internal ? internalLinks_ : externalLinks_)++;
        }
        if (l->IsVideo()) ++videoLinks_;
        if (l->LinkType == ltLink || l->LinkType == ltAlternate) {
            ++outComing_;
            if (internal)
                (nf ? intNoFollow_ : intFollow_)++;
            else
                (nf ? extNoFollow_ : extFollow_)++;
        }
        if (c.CheckRelNoFollow && nf) {
            l->SetIsRejected(true);
            continue;
        }
        bool typeOK = true;
        if (l->LinkType == ltScript)
            typeOK = c.IncludeJS;
        else if (l->LinkType == ltImage)
            typeOK = c.IncludeImages;
        else if (l->LinkType == ltStylesheet)
            typeOK = c.IncludeCSS;
        if (!typeOK || l->CompressedURL() == page.CompressedURL()) l->SetIsRejected(true);
    }
}

void TWorker::RejectNotWrittenLinks() {
    auto& set = Data().NotWrittenURLs;
    std::lock_guard g(set.Monitor());
    for (TLink* l : outLinks_.Items())
        if (l->LinkType == ltLink && !l->IsRejected() && set.Find(l->CompressedURL())) {
            l->SetIsRejected(true);
            notWrittenTargets_.emplace_back(l->CompressedURL());
        }
}

bool TWorker::NotesNoIndexPage(const TPageDecision& d) const {
    return notesNoIndex_ && d.NoIndex && d.Follow && !CrawlShared().StopIdleWorkersEvent.IsSet();
}

void TWorker::NoteNoIndexPage(const TURIItem& page) {
    // The links the page would have in the links table had it been written, each target once,
    // its canonical link marked as the recount marks a stored page's.
    std::string canonical;
    if (page.GetPageType() == ptHTML) {
        const auto& h = static_cast<const TURIHTML&>(page);
        if (h.IsHaveCanonical() && h.CompressedCanonical() != h.CompressedURL())
            canonical = std::string(h.CompressedCanonical());
    }
    std::vector<std::pair<std::string, bool>> targets;
    std::unordered_set<std::string_view> seen;
    auto add = [&](std::string_view url, bool linkToCanonical) {
        if (!seen.insert(url).second) return;
        targets.emplace_back(std::string(url), linkToCanonical);
    };
    for (const TLink* l : outLinks_.Items())
        if ((l->LinkType == ltLink || l->LinkType == ltRedirect) && !l->IsRejected())
            add(l->CompressedURL(), !canonical.empty() && l->CompressedURL() == canonical);
    for (const std::string& u : notWrittenTargets_) add(u, !canonical.empty() && u == canonical);
    CrawlShared().NoIndexPages.Add(std::string(page.CompressedURL()), std::move(targets));
}

void TWorker::PushOutLinks() {
    if (outLinks_.Count() == 0) return;
    std::unique_ptr<TLinkList> copy = outLinks_.DupUniqNoRejected();
    copy->MarkDupes(false);
    auto& notStored = CrawlShared().NotStoredURLs;
    {
        std::lock_guard g(notStored.Monitor());
        for (TLink* l : copy->Items())
            if (!l->IsRejected() && !l->IsDupe() && notStored.Find(l->CompressedURL()))
                l->SetIsRejected(true);
    }
    CrawlPool().Queue()->Push(std::move(copy));
}

void TWorker::HandleRedirectPage(TURIItem& page) {
    auto* r = dynamic_cast<TURIRedirect*>(&page);
    if (!r || r->RedirectCount() == 0) return;
    const std::string t = r->LastRedirectURL();
    r->SetOnPageErrorFlag(issue::RedirCode400, r->Code >= 400);
    // A target that is no web address (file:, ftp:...) stays as written in the chain; it is
    // external and nothing is fetched from it.
    const bool web = IsWebURL(t);
    const bool targetInternal = web && THashedURL::IsInternalURL(t);
    r->SetOnPageErrorFlag(issue::RedirExternal, !targetInternal);
    if (web && !r->IsSetOnPageErrorFlag(issue::RedirTooMany))
        if (TLink* l = outLinks_.Add(t, ltRedirect)) l->SourceClickDepth = clickDepth_;
    if (Config->CheckRobots() && r->IsSetOnPageErrorFlag(issue::RedirInternalTarget) &&
        !RobotsRules.IsAllowed(t))
        r->SetOnPageErrorFlag(issue::RedirRobots, true);
    if (targetInternal && r->FindInRedirects(r->GetURL())) r->SetOnPageErrorFlag(issue::RedirLoop, true);
}

void TWorker::MarkProtocolTwin(TURIHTML& page) {
    std::string twin = page.GetURL();
    if (twin.rfind("https://", 0) == 0)
        twin = "http://" + twin.substr(8);
    else if (twin.rfind("http://", 0) == 0)
        twin = "https://" + twin.substr(7);
    else
        return;
    TURIItem* other = Data().PageStore.FindInItemsLocked(THashedURL::CompressURL(twin));
    auto* h = dynamic_cast<TURIHTML*>(other);
    if (!h || h == &page || h->IsSetOnPageErrorFlag(issue::OtherScheme)) return;
    h->SetOnPageErrorFlag(issue::OtherScheme, true);
    page.SetOnPageErrorFlag(issue::OtherScheme, true);
    if (!Project->InMemory() && h->SavedToDB()) {
        try {
            TBaseLock lk(CrawlPool().Base());
            TFastQuery q("UPDATE " + Data().PagesTableName + " SET ext_state=:ST WHERE (id=:ID)",
                         CrawlPool().Base());
            q.BindInt(0, StoredIssueBits(*h)).BindInt(1, h->ID);
            q.ExecSQL();
        } catch (const std::exception& e) {
            DoSyncLogMessage(Lvl_Error, "", "DB writing error: " + h->GetURL() + " " + e.what());
        }
    }
}

void TWorker::StoreHTMLPageData(TURIHTML& page) {
    TPageParser& p = *parser_;
    const bool regular = Project->Mode() == pmRegular;
    if (scrapSet_ && page.Code == 200 && !p.RawContentOriginal().empty()) {
        // A rule that cannot run never stops the crawl.
        try {
            TScrapPageInput in;
            const std::string url = page.GetURL();
            in.URL = url;
            in.RawContentOriginal = p.RawContentOriginal();
            in.Charset = p.Charset();
            in.RuleSet = scrapSet_.get();
            in.Report = &Data().ScrapingReport;
            const int index = ScrapData(in);
            if (index >= 0) page.Rare().ScraperDataIndex = index;
        } catch (const std::exception& e) {
            DoSyncLogMessage(Lvl_Error, "", "Scraping failed: " + page.GetURL() + " " + e.what());
        }
    }
    CheckXDefault(page);
    if (regular && !page.IsInternal200()) return;
    if (!regular && page.Code != 200) return;
    if (regular && p.MD5Digest()) {
        page.StoreMD5(*p.MD5Digest());
        if (page.IsCanonicalMatched()) page.StoreMD5RC(*p.MD5Digest());
    }
    page.SetMetaStringLocked(stIndexTitle, p.Title);
    page.SetMetaStringLocked(stIndexDescription, p.MetaDescription);
    for (int n = 0; n < 6; ++n)
        for (const auto& text : p.HArray()[static_cast<std::size_t>(n)]) page.SetHStringLocked(n, text);
    if (regular) {
        TProjectData& data = Data();
        if (data.ProjectSelfLinks) {
            data.ProjectSelfLinks->AppendLocked(p.SelfLinks);
            selfLinksListed_ = true;
        }
        // A project that keeps each page's anchors counts them as the page's row is written.
        if (auto* w = CrawlPool().PageWriter(); w && w->PageAnchors)
            w->PageAnchors->Queue(std::string(page.CompressedURL()), PackAnchors(p.RawAnchors));
        else if (data.ProjectAnchors)
            data.ProjectAnchors->AppendFromLocked(p.RawAnchors);
    }
}

void TWorker::CheckXDefault(TURIHTML& page) {
    // After the page's own body has been used: the check reuses the parser's client.
    const THTMLRareData* rare = page.RareData();
    if (!rare || rare->HrefLangURL.empty()) return;
    const std::string target = CutAnchor(rare->HrefLangURL);
    int code = 0;
    if (page.Code == 200 && THashedURL::CompressURL(target) == page.CompressedURL())
        code = 200;  // the page names itself: its own answer stands
    else
        code =
            CrawlShared().CheckedTargets.CodeOf(target, [&] { return parser_->CheckSinglePageCode(target); });
    if (code == 0 && CurlAbortAll) {  // the crawl is stopping: no answer is no verdict
        CrawlShared().CheckedTargets.Forget(target);
        return;
    }
    page.SetOnPageErrorFlag(issue::XDefaultNot200, code != 200);
}

void TWorker::MarkCanonicalBlocked(TURIHTML& page) {
    if (!marksCanonicalRobots_ || !page.IsHaveCanonical()) return;
    const std::string c = page.Canonical();
    if (!IsWebURL(c) || !THashedURL::IsInternalURL(c)) return;
    page.SetOnPageErrorFlag(issue::CanonicalRobots, !RobotsRules.IsAllowed(c));
}

void TWorker::AddPageToGraph(TURIItem& page, const TLink& link) {
    TProjectData& data = Data();
    TNodesList& graph = data.ProjectNodesList;
    TNodesWriter* nw = data.CurrentNodesWriter.load();
    // A page crawled again by a rescan keeps its stored incoming rows, that of the source it
    // starts from among them: the link is made in the graph, its row not written twice.
    const bool rowKept =
        link.IsInitial() && link.URIItemID > 0 && Project && Project->ScanMode == smUpdatePages;
    auto emit = [&](TNodeBasic* from, TNodeBasic* to, const TNodeLinkRec& rec) {
        if (rowKept && from == link.SrcNode) return;
        if (nw && from && to && !rec.Empty()) nw->AddRow(from->PageID(), to->PageID(), rec.State());
    };
    auto linkFrom = [&](TNodeBasic* s, TNodeBasic* node, bool nofollow, bool canonical) {
        if (!s || !node) return;
        if (dynamic_cast<TNodeInternal*>(s))
            emit(s, node, s->LinkTo(node, nofollow, canonical));
        else if (s->IsRedirect() || dynamic_cast<TNodeRedirect*>(s))
            emit(s, node, s->LinkTo(node, true, false, false));
    };
    // The other pages whose links to this URL were merged into the one that queued it, each
    // as its own link said (only an HTML page counts a link as canonical).
    auto linkFromOtherSources = [&](TNodeBasic* node, bool canonicals) {
        if (const TLinkSources* sources = link.SourcePageIDList())
            for (const TLinkSource& src : *sources)
                if (src.ID > 0)
                    linkFrom(graph.OutLinksNode(src.ID), node, src.NoFollow, canonicals && src.Canonical);
    };
    graph.Lock();
    try {
        TNodeBasic* s = link.SrcNode;
        TNodeBasic* node = nullptr;
        const auto type = page.GetPageType();
        if (type == ptHTML) {
            node = graph.AddNewNode(&page);
            if (node) {
                node->SetClickDepth(clickDepth_);
                outLinks_.FillSrcNode(node);
                linkFrom(s, node, link.IsNoFollow(), link.IsCanonical());
                linkFromOtherSources(node, true);
            }
        } else if (type == ptRedirect) {
            node = graph.AddNewNode(&page);
            if (node) {
                auto* r = static_cast<TURIRedirect*>(&page);
                const bool chain = !node->IsExternal() && r->RedirectCount() >= 2;
                outLinks_.FillSrcNode(node);
                if (s) {
                    node->SetClickDepth(s->ClickDepth() + 1);
                    emit(s, node, s->SkeletonLinkTo(node, chain ? false : link.IsNoFollow(), false));
                }
                linkFromOtherSources(node, false);
                if (chain) AddRedirectHopNodes(graph, *r, node);
            }
        } else if (page.Code == 0 || page.Code == 301 || page.Code == 302 || page.Code == 303 ||
                   page.Code == 307 || page.Code == 308) {
            // Only page kinds that have a node class get one; nothing is linked to a null node.
            node = graph.AddNewNode(&page);
            if (node) {
                linkFrom(s, node, link.IsNoFollow(), false);
                linkFromOtherSources(node, false);
            }
        }
    } catch (...) {
        graph.Unlock();
        throw;
    }
    graph.Unlock();
}

void TWorker::AddRedirectHopNodes(TNodesList& graph, TURIRedirect& page, TNodeBasic* first) {
    // Caller holds the graph's lock. One node per intermediate URL of the chain, each the
    // skeleton parent of the next; a URL that another chain passes through keeps its node.
    TNodeBasic* prev = first;
    for (int i = 0; i + 1 < page.RedirectCount(); ++i) {
        const std::string target = page.GetRedirects(i);
        TNodeRedirect* hop = nullptr;
        for (TNodeRedirect* n : graph.RedirectNodes())
            if (n->ChainRedirectIndex() >= 0 && n->GetTargetURL() == target) {
                hop = n;
                break;
            }
        if (!hop) {
            hop = new TNodeRedirect(&page);
            hop->SetChainRedirectIndex(i);
            hop->SetClickDepth(first->ClickDepth());
            graph.Add(hop);  // the page's own node stays the first one
        }
        prev->SkeletonLinkTo(hop, false, false);
        prev = hop;
    }
    outLinks_.FillSrcNode(prev);
}

bool TWorker::BlockedByRobots(const TLink& link) {
    // A disallowed internal URL is recorded without a fetch.
    if (!checkInRobots_ || !link.IsInternal()) return false;
    int line = -1;
    if (RobotsRules.IsAllowed(link.GetURL(), line)) return false;
    if (TypeAllowed(static_cast<std::uint8_t>(URLToPageType(link.GetURL())))) RobotsBlocked(link, line);
    return true;
}

std::unique_ptr<TURIItem> TWorker::FetchPage(const TLink& link) {
    std::unique_ptr<TURIItem> page;
    for (int attempt = 0;; ++attempt) {
        parsedLinks_.Clear();
        try {
            page = parser_->Parse(link.URLNoHashAnchor());
        } catch (const EProxyError& e) {
            DoSyncLogMessage(Lvl_Error, "Debug", e.what());
            StopWorker();
            return nullptr;
        }
        if (const TProxy* proxy = parser_->ActiveProxy(); proxy && page && page->Code != 0)
            CrawlPool().NoteProxyAnswered(
                proxy, page->IsInternal() ? std::string_view(link.URLNoHashAnchor()) : std::string_view());
        std::string lostWhy;
        switch (page ? ClassifyProxyFetch(*page, attempt, lostWhy) : TProxyFetch::Answer) {
            case TProxyFetch::BackToQueue:
                // A resume fetches it.
                ReturnToQueue(link);
                return nullptr;
            case TProxyFetch::ProxiesLost:
                ProxiesLost(link, lostWhy);
                return nullptr;
            case TProxyFetch::Again:
                continue;
            case TProxyFetch::Answer:
                break;
        }
        if (page && page->IsInternal() && page->Code != 0 &&
            parser_->Curl().ReceivedHeaderView("Content-Length").empty())
            CrawlPool().SetNoContentLenHeader();
        if (!parser_->IsTimeout() || Terminated() || attempt >= 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(RandomMs(2000)));
        if (Terminated()) break;
    }
    Project->Metrics.IncPagesForLoadTime();
    return page;
}

TWorker::TProxyFetch TWorker::ClassifyProxyFetch(TURIItem& page, int attempt, std::string& lostWhy) {
    const TProxy* proxy = parser_->ActiveProxy();
    const bool atProxy = parser_->FailedAtProxy();
    // A proxy that goes away cuts off the requests it holds.
    const bool cutOff = page.Code == 0 && proxy && parser_->ConnectionBroke();
    const bool proxyFailure = cutOff || (page.Code == 0 && proxy && atProxy);
    auto& pool = CrawlPool();
    if (proxyFailure && (Terminated() || pool.PauseRequested() || pool.ConnectionLost()))
        return TProxyFetch::BackToQueue;
    // Asked once more, a cut-off request (a tunnel dropped too) tells whether the proxy is still
    // there.
    if (cutOff && attempt < 1 && !Terminated()) return TProxyFetch::Again;
    // Cut off again: the proxy is gone, unless it still carries the site's own pages (a proxy
    // drops the requests for a host whose name it cannot resolve: that is the host's failure).
    if (cutOff && !Terminated() && ProxyStillCarriesTheSite(page)) {
        if (atProxy) page.SetStatus(parser_->TransferError());
        return TProxyFetch::Answer;
    }
    if (cutOff && !atProxy && pool.NoteProxyFailed(proxy)) {
        lostWhy = ProxyFailedText(*proxy, page.Status());
        return TProxyFetch::ProxiesLost;
    }
    if (atProxy && !Terminated()) {
        // What came back is the proxy's failure, not the site's answer.
        if (pool.NoteProxyFailed(proxy)) {
            lostWhy = page.Status();
            return TProxyFetch::ProxiesLost;
        }
        if (attempt < 2) return TProxyFetch::Again;  // through another proxy of the list
    }
    return TProxyFetch::Answer;
}

bool TWorker::ProxyStillCarriesTheSite(const TURIItem& failed) {
    // A page the proxy carried before, else the site's start page (the proxy check asked for it).
    std::string probe = CrawlPool().CarriedBy(parser_->ActiveProxy());
    if (probe.empty() && Project) probe = Project->URL();
    if (probe.empty() || probe == failed.GetURL() || Terminated()) return false;
    // Any answer is the proxy's work; the page in hand keeps its own record.
    const int code = parser_->CheckSinglePageCode(probe);
    return code > 0 && code < 500;
}

bool TWorker::StartsCrawl(const TLink& link) const {
    // A rescan's pages are its initial links, yet a page crawled again is a start page only
    // when it was one (it comes back at depth 0): the mark would put it at the top next time.
    if (link.IsInitial()) return Project->ScanMode != smUpdatePages || clickDepth_ == 0;
    // The project's start page that a crawl of chosen pages finds again through a link (a rescan
    // lost it) is its start page still.
    return Project->ScanMode != smFullScan && IsProjectStart(link);
}

std::int32_t TWorker::RescanClickDepth(const TLink& link) const {
    // The start page crawled again is at depth 0 also when its record told nothing of it (one a
    // cut-off rescan lost comes back by its URL alone).
    if (link.IsInitial() && IsProjectStart(link)) return 0;
    // A page without a depth keeps none, and a link from it gives none: nothing from the start
    // page leads there (the crawl's end gives a depth to those the site's links reach).
    if (link.IsInitial() ? link.SourceClickDepth == kNoClickDepth : link.SourceClickDepth < 0) return -1;
    return link.SourceClickDepth + 1;
}

bool TWorker::IsProjectStart(const TLink& link) const {
    if (!link.IsInternal()) return false;
    if (!projectStart_) projectStart_ = std::string(TLink(Project->URL()).CompressedURL());
    return link.CompressedURL() == *projectStart_;
}

void TWorker::ReturnToQueue(const TLink& link) {
    // Not done: it counts as processed when it is taken again.
    CrawlPool().Queue()->ReturnLink(link);
    Pool->DecItemsProcessed();
    reachedByRescan_ = false;
}

void TWorker::ProxiesLost(const TLink& link, const std::string& why) {
    // The link goes back to the queue: a resume fetches it once the proxy answers again.
    ReturnToQueue(link);
    if (CrawlPool().StopForLostConnection())
        DoSyncLogMessage(
            Lvl_Error, GetLangMsg("Scanning error"),
            why + ". " +
                GetLangMsg(CrawlPool().PauseRequested() ? "nameProxiesLostPaused" : "nameProxiesLost"));
    StopWorker();
}

bool TWorker::KeepPage(const TLink& link, const TURIItem& page) const {
    const auto type = page.GetPageType();
    if (Project->Mode() == pmLinksSet) return type != ptHTML || link.IsInitial();
    if (!regularAppend_ || page.Code == 0) return true;
    if (page.IsInternal()) return type == ptRedirect || page.Code >= 400 || TypeAllowed(type);
    return Config->IncludeExternal && TypeAllowed(type);
}

// The HTML page the link was found on; a page crawled again keeps the source it had.
void TWorker::NoteSource(const TLink& link, TURIItem& page) {
    if (link.SrcPage) {
        if (link.SrcPage->GetPageType() == ptHTML) page.SetSourcePage(link.SrcPage);
    } else if (link.KeptSourceID > 0) {
        page.SetSourceID(link.KeptSourceID);
    }
}

void TWorker::ApplyHTMLRules(const TLink& link, TURIHTML& html, TPageDecision& d) {
    const TConfig& c = *Config;
    if (Project->ScanMode == smFullScan || Project->ScanMode == smUpdatePages) {
        html.SetOptionFlag(optInit, StartsCrawl(link));
        html.SetMinClickDepth(clickDepth_);
    } else if (IsProjectStart(link)) {
        // The project's start page that an addition brings back (a cut lost it) is its start
        // page still.
        html.SetOptionFlag(optInit, true);
    }
    // As for a stored page (the queue's count), canonical links are not incoming links here.
    if (const std::int32_t n = link.NonCanonicalIncoming(); n > 0) html.SetIncomingIntLinks(n);
    if (Project->Mode() != pmRegular) return;
    d.Follow = html.IsInternal() && html.Code == 200;
    if (!html.IsInternal()) NoteSource(link, html);
    if (html.IsInternal()) {
        MarkCanonicalBlocked(html);
        if (c.CheckXRobots) {
            if (html.IsSetOptionFlag(optXRobotsNone)) {
                html.SetOptionFlag(optWriteToDB, false);
                d.Follow = false;
                d.NoIndex = true;
                d.Note += " XRobots: None";
            } else {
                if (html.IsSetOptionFlag(optXRobotsNoFollow)) d.Follow = false;
                if (html.IsSetOptionFlag(optXRobotsNoIndex)) {
                    html.SetOptionFlag(optWriteToDB, false);
                    d.NoIndex = true;
                    d.Note += " XRobots: NoIndex";
                }
            }
        }
        if (c.CheckMetaRobots) {
            if (c.CheckRelNoFollow && html.IsSetOnPageErrorFlag(issue::MetaNoFollow)) {
                d.Follow = false;
                html.SetOnPageErrorFlag(issue::Hanging, true);
            }
            if (html.IsSetOnPageErrorFlag(issue::MetaNoIndex)) {
                html.SetOptionFlag(optWriteToDB, false);
                d.NoIndex = true;
                d.Note += " MetaRobots NoIndex";
            }
        }
    }
    if (!d.Follow) return;
    ClassifyOutLinks(html);
    if (c.CheckXRobots || c.CheckMetaRobots) RejectNotWrittenLinks();
    html.ExternalLinks = externalLinks_;
    html.InternalLinks = internalLinks_;
    if (!html.IsInternal()) return;
    MarkProtocolTwin(html);
    if (html.Code == 200) {
        html.SetOnPageErrorFlag(issue::IntNoFollowLinks, intNoFollow_ > 0);
        html.SetOnPageErrorFlag(issue::NoHTMLOutLinks, outComing_ == 0);
        html.SetOnPageErrorFlag(issue::Hanging, intFollow_ == 0);
        html.SetOnPageErrorFlag(issue::ExtNoFollowLinks, extNoFollow_ > 0);
        html.SetOnPageErrorFlag(issue::ExtFollowLinks, extFollow_ > 0);
    }
}

void TWorker::ApplyTypeRules(const TLink& link, TURIItem& page, TPageDecision& d) {
    const auto type = page.GetPageType();
    auto* html = dynamic_cast<TURIHTML*>(&page);
    if (type == ptHTML && html) {
        ApplyHTMLRules(link, *html, d);
    } else if (type == ptImage) {
        if (auto* img = dynamic_cast<TURIImage*>(&page)) {
            img->InHEADOnly = link.IsLinkFromHEAD;
            img->InImgSrc = link.IsInImgSrc();
            // The element that led here names the image: its statistics count images without them.
            img->ImgAlt = link.Alt;
            img->ImgTitle = link.Title;
        }
        NoteSource(link, page);
    } else if (type == ptRedirect) {
        auto* r = static_cast<TURIItemIncCounter*>(&page);
        r->SetMinClickDepth(clickDepth_);
        r->SetIncomingIntLinks(r->IncomingIntLinks() + 1);
        page.SetOptionFlag(optInit, StartsCrawl(link));
        if (link.IncomingLinksCounter > 0) r->SetIncomingIntLinks(link.IncomingLinksCounter);
        HandleRedirectPage(page);
        if (regularAppend_) ClassifyOutLinks(page);
    } else if (type == ptScript || type == ptFlash ||
               (type >= kPageTypeText && type < kPageTypeNoContentType)) {
    } else {
        // The project's start page is found on none, also when its fetch failed.
        if (!IsProjectStart(link)) NoteSource(link, page);
        // A fetch that failed is still a page the site links to: its depth and incoming links
        // as an HTML page gets them.
        if (TURIItemIncCounter* c = page.AsCounter(); c && CountsIncomingLinks(page)) {
            if (Project->ScanMode == smFullScan || Project->ScanMode == smUpdatePages) {
                page.SetOptionFlag(optInit, StartsCrawl(link));
                c->SetMinClickDepth(clickDepth_);
            }
            if (const std::int32_t n = link.NonCanonicalIncoming(); n > 0) c->SetIncomingIntLinks(n);
        }
    }
    if (page.WriteToDB() && CrawlShared().StopIdleWorkersEvent.IsSet()) {
        page.SetOptionFlag(optWriteToDB, false);
        d.Note = "Scan Completed Event Is Set";
        d.Stopped = true;
        // A pause stores nothing more, but what it did not store waits in its saved queue; a
        // stopped rescan offers it for Rescan cut-off pages with what else it left queued.
        d.BackToQueue = CrawlPool().PauseRequested() || Project->ScanMode == smUpdatePages;
    }
}

void TWorker::TakePageLimitSlot(TURIItem& page, const TURIHTML* html, TPageDecision& d) {
    // A slot is taken before the page is stored, so the limit is exact and nobody fetches once
    // it is reached.
    if (!page.WriteToDB() || !regularAppend_ || !html || !html->IsInternal200()) return;
    const int limit = Config->MaxSitePageCrawlCount();
    const int n = Project->Metrics.PagesHTMLPagesDone.fetch_add(1) + 1;
    if (n > limit) {
        Project->Metrics.PagesHTMLPagesDone.fetch_sub(1);
        page.SetOptionFlag(optWriteToDB, false);
        d.Note = "Page limit reached";
    } else {
        d.CountsForLimit = true;
    }
    if (n >= limit && !CrawlShared().LimitReached.exchange(true)) {
        CrawlShared().StopIdleWorkersEvent.SetEvent();
        CurlAbortAll = true;
    }
}

TURIItem* TWorker::StorePage(std::unique_ptr<TURIItem>& page, TURIHTML* html, TPageDecision& d) {
    if (!page->WriteToDB()) {
        // The links to a page the site keeps out go with the crawl's end; a page the crawl only
        // did not get to as it stopped keeps them (a rescan of it brings it back).
        if (!d.Stopped) Data().NotWrittenURLs.AddLocked(page->CompressedURL());
        // Analysed, not listed: the report tells the difference.
        if (d.NoIndex && (!reachedByRescan_ || NotesNoIndexPage(d)))
            Project->Metrics.NoIndexNotListed.fetch_add(1, std::memory_order_relaxed);
        if (page->IsHomePage()) {
            std::string msg = GetLangMsg("nameRootPageDrop");
            std::string n = d.Note;
            while (!n.empty() && n.front() == ' ') n.erase(0, 1);
            DoSyncLogMessage(
                Lvl_Error, "",
                n.empty() ? msg + ": " + page->GetURL() : msg + " (" + n + ") : " + page->GetURL());
        }
        return nullptr;
    }
    TURIItem* raw = page.get();
    if (!AddToPageStore(page, true)) {
        // Refused (home-page duplicate or a URL stored meanwhile): freed by the caller, not counted.
        d.Follow = false;
        if (d.CountsForLimit) Project->Metrics.PagesHTMLPagesDone.fetch_sub(1);
        raw->SetOptionFlag(optWriteToDB, false);
        return nullptr;
    }
    if (html) {
        if (Project->Mode() != pmRegular && raw->Code == 200) Project->Metrics.IncHTMLPagesDone();
        StoreHTMLPageData(*html);
    }
    return raw;
}

void TWorker::ProcessLink(std::unique_ptr<TLink>& linkPtr) {
    TLink& link = *linkPtr;
    TProject& project = *Project;
    outLinks_.Clear();
    notWrittenTargets_.clear();
    selfLinksListed_ = false;
    if (BlockedByRobots(link)) return;
    std::unique_ptr<TURIItem> page = FetchPage(link);
    if (!page) return;
    if (link.IsCoded()) page->SetOptionFlag(optPercentEscape, true);
    TakeParsedLinks();
    if (!KeepPage(link, *page)) {
        CrawlShared().NotStoredURLs.AddLocked(page->CompressedURL());
        return;
    }

    TPageDecision d;
    const auto type = page->GetPageType();
    auto* html = dynamic_cast<TURIHTML*>(page.get());
    ApplyTypeRules(link, *page, d);
    if (d.BackToQueue) {
        ReturnToQueue(link);
        return;
    }
    TakePageLimitSlot(*page, html, d);
    // A page crawled again (a rescan, also one resumed from its saved queue) takes back its ID:
    // the rows that name it (other pages' graph links into it, the pages found on it) stay true.
    if (link.URIItemID > 0) page->ID = link.URIItemID;
    TURIItem* stored = StorePage(page, html, d);

    const bool regular = project.Mode() == pmRegular;
    if (regular && stored) {
        if (project.ScanMode == smFullScan || project.ScanMode == smAppendLinks) {
            if (type == ptHTML || type == ptRedirect) outLinks_.FillSrcPage(stored);
            AddPageToGraph(*stored, link);
            if (d.Follow || type == ptRedirect) PushOutLinks();
        } else if (project.ScanMode == smUpdatePages && (type == ptHTML || type == ptRedirect)) {
            outLinks_.FillSrcPage(stored);
            AddPageToGraph(*stored, link);
            // A redirect's target is its link: the graph row to it comes back with it.
            if ((type == ptHTML && d.Follow) || type == ptRedirect) PushOutLinks();
        }
    }
    if (!stored && NotesNoIndexPage(d)) {
        NoteNoIndexPage(*page);
        PushOutLinks();
        newToProject_ = true;
    }
    if (stored && regular && !notWrittenTargets_.empty())
        for (const std::string& u : notWrittenTargets_) CrawlShared().NoIndexPages.AddSource(u, stored->ID);
    if (stored) {
        newToProject_ = true;
        if (stored->Code == 0 && stored->Status().empty()) stored->SetStatus(TimeOutStatus());
        HandToWriter(*stored);
    }
}

}  // namespace kes
