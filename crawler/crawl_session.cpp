#include "crawler/crawl_session.h"

#include <algorithm>
#include <utility>

#include "crawler/rescan_pages.h"
#include "crawler/thread_pool.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/projects_table.h"
#include "foundation/scraping_engine.h"
#include "foundation/url_functions.h"
#include "model/anchors.h"
#include "model/extracted_table.h"
#include "model/free_apart.h"
#include "model/image_element_rows.h"
#include "model/link_graph.h"
#include "model/link_targets.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/meta_data_pusher.h"
#include "model/nodes_writer.h"
#include "model/page_anchors.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_counts.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/stored_vocabulary.h"
#include "model/uri_item.h"

namespace kes {

TCrawlSession::TCrawlSession(TBase& base, TProjectData& data) : base_(base), data_(data) {}

TCrawlSession::~TCrawlSession() {
    pool_.reset();
    endedPool_.reset();
}

TStartURL ParseStartURL(std::string_view given) {
    // Credentials in the start URL are the site's login for this crawl: kept out of the
    // project's URL, its rows, the address field and the log.
    TStartURL r;
    SplitURLCredentials(given, r.URL, r.Login);
    return r;
}

TProject& TCrawlSession::OpenProject(const std::string& urlAsGiven, bool inMemory) {
    return OpenProject(ParseStartURL(urlAsGiven), inMemory);
}

TProject& TCrawlSession::OpenProject(const TStartURL& start, bool inMemory) {
    // A URL that still carries credentials is split too; its own login wins.
    TStartURL parsed = ParseStartURL(start.URL);
    const std::string& url = parsed.URL;
    auto p = std::make_unique<TProject>();
    p->SetURL(url);
    p->SetInMemory(inMemory);
    if (!inMemory && base_.Ready()) {
        CreateGlobalTables(base_);
        TProjectList stored;
        TConfig cfg;
        LoadProjects(stored, cfg, base_);
        if (TProject* found = stored.FindByURL(url)) {
            p->ID = found->ID;
            p->SetIsPaused(found->IsPaused());
            p->Metrics = found->Metrics;
        } else {
            TProject row;
            row.SetURL(url);
            TBaseLock lk(base_);
            SaveProject(row, base_);
            p->ID = row.ID;
        }
    }
    TProject* own = projects_.Add(std::move(p));
    UseProject(*own, parsed.Login.empty() ? start.Login : parsed.Login);
    return *own;
}

void TCrawlSession::UseProject(TProject& project, const std::string& login) {
    TStartURL parsed = ParseStartURL(project.URL());
    if (parsed.URL != project.URL()) project.SetURL(parsed.URL);
    startLogin_ = parsed.Login.empty() ? login : parsed.Login;
    project_ = &project;
}

bool TCrawlSession::Stored() const {
    return project_ && !project_->InMemory() && project_->Mode() == pmRegular && base_.Ready();
}

void TCrawlSession::PrepareCrawl(TScanMode mode, const TConfig& cfg) {
    MakeCurrent(mode, cfg);
    CleanUpForCrawl();
}

bool TCrawlSession::MakeCurrent(TScanMode mode, const TConfig& cfg) {
    TProject& p = *project_;
    p.ScanMode = mode;
    TPageModel& m = data_;
    m.SetCurrentProjectDomain(p.SiteKey(), cfg.SubdomainsAsInternal);
    m.ProjectRootURL = GetSiteRootURL(p.URL());
    m.PagesTableName = p.InMemory() ? std::string() : PagesTableNameByID(static_cast<std::uint32_t>(p.ID));
    m.Settings.CheckRelCanonical = cfg.CheckRelCanonical;
    SetCurrentProjectMode(p.Mode());
    SetVocabulariesProject(m, p.InMemory() ? nullptr : &p);
    data_.ProjectNodesList.SetProject(&p);
    // Not saved until the end: a crawl killed on the way is known as such when reopened.
    p.TablesStatus = ptsNotSaved;
    freshStart_ = !p.IsPaused() && mode == smFullScan && p.Mode() == pmRegular;
    // Once this returns nothing of the old crawl can be read from the store, the graph or the
    // storages, so no view refills with pages being freed.
    if (freshStart_) data_.ClearProjectData();
    return freshStart_;
}

void TCrawlSession::CleanUpForCrawl() {
    TProject& p = *project_;
    TPageModel& m = data_;
    // A fresh whole-site crawl starts from nothing in its tables too (memory was emptied at once).
    if (freshStart_ && OnCleanUp) OnCleanUp();
    if (!Stored()) {
        // A set of URLs writes no page rows: no statements of an earlier project stay prepared.
        if (p.Mode() == pmLinksSet && !p.InMemory() && base_.Ready()) PrepareProjectInsertQueries(0, base_);
        return;
    }
    // Nothing else writes the project's tables while a crawl prepares them.
    CancelLinkTargetIndexBuild();
    TTransaction t(base_);
    if (freshStart_) {
        DropPagesTable(&p, base_);
        DropLinksTable(&p, base_);
        DropNodesTable(&p, base_);
        DropKeywordsTable(&p, &base_);
        DropExtractedTable(p, base_);
        DropPageAnchorsTable(p, base_);
        DropImageElementRows(p.ID, base_);
        CreatePagesTable(&p, base_);
        CreateLinksTable(&p, base_);
        CreateNodesTable(&p, base_);
        CreateKeywordsTable(&p, &base_);
        CreatePageAnchorsTable(p, base_);
    }
    SetProjectWrt(&p, base_);
    // The vocabularies exist from the start and grow with the page rows that use them,
    // so the tables are readable at any moment.
    SaveProjectVocabularies(m, base_);
    PrepareProjectInsertQueries(static_cast<std::int32_t>(p.ID), base_);
    t.Commit();
}

void TCrawlSession::EndUnstarted() {
    if (running_) return;
    running_ = true;
    ran_ = false;
    Finished();
}

bool TCrawlSession::Start(int threads, std::shared_ptr<const TConfig> cfg,
                          const std::vector<std::string>& initPages) {
    std::vector<TInitPage> pages;
    pages.reserve(initPages.size());
    for (const auto& u : initPages) pages.push_back({.URL = u});
    return Start(threads, std::move(cfg), pages);
}

bool TCrawlSession::Start(int threads, std::shared_ptr<const TConfig> cfg,
                          const std::vector<TInitPage>& initPages) {
    if (!startLogin_.empty() && cfg && cfg->Login.empty()) {
        auto withLogin = std::make_shared<TConfig>(*cfg);
        const std::size_t colon = startLogin_.find(':');
        withLogin->Login = startLogin_.substr(0, colon);
        withLogin->Pass = colon == std::string::npos ? std::string() : startLogin_.substr(colon + 1);
        cfg = std::move(withLogin);
    }
    // The last crawl's threads are gone before the next one starts.
    endedPool_.reset();
    scrapRuleNames_.clear();
    // The failure line at the end tells of this crawl: a rescan or another run counts from
    // nothing, a resumed crawl goes on counting (after a restart from the pages it had scraped).
    if (!project_->IsPaused() || !initPages.empty()) data_.ScrapingReport.StartFailureCount();
    if (cfg && cfg->UseScrapRules) {
        TScrapRulesSets sets = cfg->ScrapRulesSets;
        if (const TScrapRuleSet* set = sets.ActiveRuleSet()) {
            for (int i = 0; i < set->Count(); ++i) scrapRuleNames_.push_back((*set)[i].Name());
            const std::string skipped = SkippedRulesLogLine(*set);
            if (!skipped.empty() && OnLogMessage) OnLogMessage(Lvl_Warning, "", skipped);
        }
    }
    pool_ = std::make_unique<TThreadPool>(base_, data_, std::move(cfg));
    pool_->Project = project_;
    pool_->FirstThreadLead = FirstThreadLead;
    pool_->OnLogMessage = OnLogMessage;
    pool_->OnDone = [this](TProcessingPool*) { Finished(); };
    pool_->StoppedBeforeFetch = std::exchange(StopBeforeFetch, false);
    if (!initPages.empty()) {
        for (const auto& p : initPages) pool_->AddInitPage(p);
        threads = std::min<int>(threads, std::max<int>(1, static_cast<int>(initPages.size())));
    } else if (!project_->IsPaused()) {
        pool_->AddInitPage(project_->URL());
    }
    running_ = true;
    ran_ = false;
    bool started = false;
    try {
        started = pool_->Start(threads);
    } catch (...) {
        running_ = false;
        throw;
    }
    if (!started) Finished();
    return started;
}

std::vector<TQueueManager::TLeftLink> TCrawlSession::TakeLeftLinks() {
    TThreadPool* pool = pool_ ? pool_.get() : endedPool_.get();
    return pool ? pool->TakeLeftLinks() : std::vector<TQueueManager::TLeftLink>{};
}

void TCrawlSession::Pause() {
    if (pool_ && running_) pool_->Pause();
}

void TCrawlSession::Stop() {
    if (pool_ && running_) pool_->Stop();
}

void TCrawlSession::Finished() {
    if (!running_) return;
    running_ = false;
    endSpeed_ = 0;
    if (pool_) {
        pagesWritten_ = pool_->PagesWritten();
        ran_ = pool_->Ran();
        endSpeed_ = pool_->AvgPgDlSpeed();
    }
    TProject& p = *project_;
    CountHeldPages(p, data_.PageStore);
    if (Stored()) {
        try {
            if (SaveVocabulariesWhenDone) SaveProjectVocabularies(data_, base_);
            TBaseLock lk(base_);
            SaveProject(p, base_);
            // The indexes the crawl left out of the links and graph tables are built in the
            // background; the links to a page are found meanwhile as before.
            if (MarkSavedWhenDone) {
                MarkSaved();
                if (!HasCrawlIndexes(p.ID, base_)) StartLinkTargetIndexBuild(base_, p.ID);
            }
        } catch (const std::exception& e) {
            if (OnLogMessage)
                OnLogMessage(Lvl_Error, "", std::string("Saving the project failed: ") + e.what());
        }
    }
    if (!scrapRuleNames_.empty() && OnLogMessage)
        for (const std::string& line : RuleFailureLogLines(data_.ScrapingReport, scrapRuleNames_))
            OnLogMessage(Lvl_Warning, "", line);
    endedPool_ = std::move(pool_);
    if (auto cb = OnDone) cb();
}

void TCrawlSession::MarkSaved() {
    if (!project_ || project_->InMemory() || !base_.Ready()) return;
    TBaseLock lk(base_);
    project_->TablesStatus = ptsAllSaved;
    SetProjectWrt(project_, base_);
}

TCrawlCounts TCrawlSession::Counts() const {
    TCrawlCounts c;
    TFilteredPageList& store = data_.PageStore;
    TReadLock r(store);
    c.Pages = store.Count();
    for (int i = 0; i < store.Items().Count(); ++i) {
        TURIItem* p = store.Items()[i];
        if (p->GetPageType() == ptHTML) ++c.HTMLPages;
        if (p->Code == 0 || p->Code >= 400) ++c.Errors;
    }
    c.PagesWritten = pagesWritten_;
    if (project_ && project_->InMemory()) {
        if (data_.InMemoryLinkList) c.Links = data_.InMemoryLinkList->Count();
    } else if (project_ && base_.Ready()) {
        try {
            c.Links = TableRecordCount(LinksTableName(project_), {}, base_);
        } catch (const std::exception&) {
            // Only the summary's link count is unknown (0); the crawl and its data are whole.
        }
    }
    return c;
}

}  // namespace kes
