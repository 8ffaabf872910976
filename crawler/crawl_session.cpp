#include "crawler/crawl_session.h"

#include "crawler/thread_pool.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/projects_table.h"
#include "foundation/url_functions.h"
#include "model/anchors.h"
#include "model/crawl_lists.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/self_links.h"
#include "model/stored_vocabulary.h"
#include "model/uri_item.h"

namespace kes {

TCrawlSession::TCrawlSession(TBase& base) : base_(base) {}

TCrawlSession::~TCrawlSession() {
    pool_.reset();
}

TProject& TCrawlSession::OpenProject(const std::string& urlAsGiven, bool inMemory) {
    // Credentials in the start URL are the site's login for this crawl: kept out of the
    // project's URL, its rows and the log.
    std::string url;
    SplitURLCredentials(urlAsGiven, url, startLogin_);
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
            TBaseLock lk(base_);
            SaveProject(*p, base_);
        }
    }
    project_ = projects_.Add(std::move(p));
    return *project_;
}

void TCrawlSession::PrepareCrawl(TScanMode mode, const TConfig& cfg) {
    TProject& p = *project_;
    p.ScanMode = mode;
    TPageModel& m = PageModel();
    std::string domain = p.DomainNoWWW();
    m.SetCurrentProjectDomain(domain, cfg.SubdomainsAsInternal);
    m.ProjectRootURL = GetSiteRootURL(p.URL());
    m.PagesTableName = p.InMemory() ? std::string() : PagesTableNameByID(static_cast<std::uint32_t>(p.ID));
    m.Settings.CheckRelCanonical = cfg.CheckRelCanonical;
    SetCurrentProjectMode(p.Mode());
    SetVocabulariesProject(m, p.InMemory() ? nullptr : &p);
    ProjectNodesList().SetProject(&p);
    if (!p.IsPaused() && mode == smFullScan) {
        // A full crawl starts from nothing, in memory and in its tables.
        ProjectNodesList().Clear();
        PageStore().Clear();
        NotWrittenURLs().Clear();
        m.ClearStorages();
        if (m.InMemoryLinkList) m.InMemoryLinkList->Clear();
        if (m.InMemoryNodeLinkRows) m.InMemoryNodeLinkRows->Clear();
        if (!p.InMemory()) {
            DropPagesTable(&p, base_);
            DropLinksTable(&p, base_);
            DropNodesTable(&p, base_);
            CreatePagesTable(&p, base_);
            CreateLinksTable(&p, base_);
            CreateNodesTable(&p, base_);
        }
    }
    if (!p.InMemory()) {
        TBaseLock lk(base_);
        // Not saved until the end: a crawl killed on the way is known as such when reopened.
        p.TablesStatus = ptsNotSaved;
        SetProjectWrt(&p, base_);
        // The vocabularies exist from the start and grow with the page rows that use them,
        // so the tables are readable at any moment.
        SaveProjectVocabularies(m, base_);
        PrepareProjectInsertQueries(static_cast<std::int32_t>(p.ID), base_);
    }
}

bool TCrawlSession::Start(int threads, std::shared_ptr<const TConfig> cfg) {
    if (!startLogin_.empty() && cfg && cfg->Login.empty()) {
        auto withLogin = std::make_shared<TConfig>(*cfg);
        const std::size_t colon = startLogin_.find(':');
        withLogin->Login = startLogin_.substr(0, colon);
        withLogin->Pass = colon == std::string::npos ? std::string() : startLogin_.substr(colon + 1);
        cfg = std::move(withLogin);
    }
    pool_ = std::make_unique<TThreadPool>(base_, std::move(cfg));
    pool_->Project = project_;
    pool_->FirstThreadLead = FirstThreadLead;
    pool_->OnLogMessage = OnLogMessage;
    pool_->OnDone = [this](TProcessingPool*) { Finished(); };
    if (!project_->IsPaused()) pool_->AddInitPage(project_->URL());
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

void TCrawlSession::Pause() {
    if (pool_ && running_) pool_->Pause();
}

void TCrawlSession::Stop() {
    if (pool_ && running_) pool_->Stop();
}

void TCrawlSession::Finished() {
    if (!running_) return;
    running_ = false;
    if (pool_) {
        pagesWritten_ = pool_->PagesWritten();
        ran_ = pool_->Ran();
    }
    TProject& p = *project_;
    p.Metrics.PagesCount = PageStore().Count();
    if (!p.InMemory() && base_.Ready()) {
        try {
            if (SaveVocabulariesWhenDone) SaveProjectVocabularies(PageModel(), base_);
            TBaseLock lk(base_);
            SaveProject(p, base_);
            if (MarkSavedWhenDone) MarkSaved();
        } catch (const std::exception& e) {
            if (OnLogMessage)
                OnLogMessage(Lvl_Error, "", std::string("Saving the project failed: ") + e.what());
        }
    }
    // The pool is destroyed outside its own done handler.
    if (pool_) {
        auto holder = std::make_shared<std::unique_ptr<TThreadPool>>(std::move(pool_));
        MainLoop::instance().post([holder] { holder->reset(); });
    }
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
    TFilteredPageList& store = PageStore();
    TReadLock r(store);
    c.Pages = store.Count();
    for (int i = 0; i < store.Items().Count(); ++i) {
        TURIItem* p = store.Items()[i];
        if (p->GetPageType() == ptHTML) ++c.HTMLPages;
        if (p->Code == 0 || p->Code >= 400) ++c.Errors;
    }
    c.PagesWritten = pagesWritten_;
    if (project_ && project_->InMemory()) {
        if (PageModel().InMemoryLinkList) c.Links = PageModel().InMemoryLinkList->Count();
    } else if (project_ && base_.Ready()) {
        try {
            c.Links = TableRecordCount(LinksTableName(project_), {}, base_);
        } catch (...) {
        }
    }
    return c;
}

}  // namespace kes
