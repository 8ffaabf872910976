// A paused crawl resumed after the program was started again: the project's tables are read
// back the way the main window reads them, and the resumed crawl matches the links to "/"
// against the stored start row, as the crawl did before the pause.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/locked_object.h"
#include "foundation/projects_table.h"
#include "model/link_graph.h"
#include "model/pages_table.h"
#include "model/stored_vocabulary.h"
#include "tests/crawler/crawl_e2e_fixture.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

class ResumeAfterRestart : public test::CrawlE2E {
protected:
    // Starts or resumes the crawl of url; with pauseAt, pauses once that many pages are stored.
    void Run(const std::string& url, int pauseAt) {
        session_ = std::make_unique<TCrawlSession>(base_);
        session_->FirstThreadLead = 50ms;
        session_->OnLogMessage = [this](TMessageLvl, const std::string&, const std::string& m) {
            log_ += m + "\n";
        };
        session_->OpenProject(url, false);
        done_ = false;
        session_->OnDone = [this] { done_ = true; };
        session_->PrepareCrawl(smFullScan, *cfg_);
        ASSERT_TRUE(session_->Start(2, std::make_shared<TConfig>(*cfg_)));
        if (pauseAt > 0) {
            loop_.loop().waitWhileProcessing([&] { return done_ || StoredCount() >= pauseAt; }, 20s);
            session_->Pause();
        }
        ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_; }, 30s)) << log_;
    }
};

TEST_F(ResumeAfterRestart, HomePageIsStoredOnceWithAllItsIncomingLinks) {
    cfg_->CheckFileRobots = false;
    constexpr int kPages = 30;
    std::string home = "<html><body>";
    for (int i = 0; i < kPages; ++i) {
        const std::string path = "/p" + std::to_string(i);
        home += "<a href=\"" + path + "\">p</a>";
        srv_.route(path, {.body = "<html><body><a href=\"/\">home</a></body></html>", .delay = 30ms});
    }
    srv_.page("/", home + "</body></html>");
    // The start URL as typed: no "/" after the port.
    std::string start = srv_.siteUrl("/");
    start.pop_back();
    Run(start, 5);
    ASSERT_TRUE(session_->Project()->IsPaused());
    ASSERT_LT(StoredCount(), kPages + 1);
    const std::int64_t projectID = session_->Project()->ID;

    // The program ends: its objects go, the database stays.
    session_.reset();
    for (int i = 0; i < 5; ++i) loop_.loop().processEvents(5ms);
    lists_.reset();
    model_.reset();

    // Started again: the project is made current and its tables read back.
    TPageModel::Options o;
    o.startMetaDataPusher = false;
    model_ = std::make_unique<TPageModel>(o);
    lists_ = std::make_unique<TCrawlLists>();
    TProjectList projects;
    TConfig stored;
    LoadProjects(projects, stored, base_);
    TProject* project = projects.ProjectByID(projectID);
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(project->IsPaused());
    model_->SetCurrentProjectDomain(project->SiteKey(), false);
    model_->PagesTableName = PagesTableNameByID(static_cast<std::uint32_t>(projectID));
    SetVocabulariesProject(*model_, project);
    ProjectNodesList().SetProject(project);
    {
        // The pages as the window's project load reads them.
        TBaseLock lock(base_);
        LoadProjectVocabularies(*model_, base_);
        LoadProjectPages(project, PageStore(), {}, PendingSourcePages(), base_);
        TWriteLock w(PageStore());
        PageStore().Items().SortByID();
    }
    PendingSourcePages().Resolve(PageStore());
    PendingSourcePages().Clear();
    ASSERT_GT(StoredCount(), 0);

    Run(start, 0);
    EXPECT_FALSE(session_->Project()->IsPaused());
    EXPECT_EQ(StoredCount(), kPages + 1) << log_;
    EXPECT_EQ(srv_.hits("/"), 1);
    int homes = 0;
    TURIHTML* homePage = nullptr;
    for (int i = 0; i < PageStore().Count(); ++i)
        if (TURIItem* p = PageStore().Items()[i]; p->IsHomePage()) {
            ++homes;
            homePage = dynamic_cast<TURIHTML*>(p);
        }
    EXPECT_EQ(homes, 1);
    ASSERT_NE(homePage, nullptr);
    EXPECT_EQ(homePage->IncomingIntLinks(), kPages);
    EXPECT_EQ(Rows(PagesTable()), kPages + 1);
    for (int i = 0; i < kPages; ++i) EXPECT_EQ(srv_.hits("/p" + std::to_string(i)), 1) << i;
}

}  // namespace
}  // namespace kes
