// A paused crawl resumed after the program was started again: the project's tables are read
// back the way the main window reads them, and the resumed crawl matches the links to "/"
// against the stored start row, as the crawl did before the pause.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "foundation/locked_object.h"
#include "foundation/projects_table.h"
#include "model/link_graph.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/stored_vocabulary.h"
#include "support/held_answer.h"
#include "tests/crawler/branchy_site.h"
#include "tests/crawler/crawl_e2e_fixture.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

class ResumeAfterRestart : public test::CrawlE2E {
protected:
    // Starts or resumes the crawl of url; with pauseAt, pauses once that many pages are stored
    // (and then runs afterPause).
    void Run(const std::string& url, int pauseAt, const std::function<void()>& afterPause = {}) {
        session_ = std::make_unique<TCrawlSession>(base_, *model_);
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
            if (afterPause) afterPause();
        }
        ASSERT_TRUE(loop_.loop().waitWhileProcessing([&] { return done_; }, 30s)) << log_;
    }
    // The program ends (its objects go, the database stays) and starts again: the project is
    // made current and its tables read back the way the window reads them.
    void Restart(std::int64_t projectID) {
        session_.reset();
        for (int i = 0; i < 5; ++i) loop_.loop().processEvents(5ms);
        lists_ = nullptr;
        model_.reset();
        TPageModel::Options o;
        o.startMetaDataPusher = false;
        model_ = std::make_unique<TProjectData>(o);
        lists_ = model_.get();
        TProjectList projects;
        TConfig stored;
        LoadProjects(projects, stored, base_);
        TProject* project = projects.ProjectByID(projectID);
        ASSERT_NE(project, nullptr);
        ASSERT_TRUE(project->IsPaused());
        model_->SetCurrentProjectDomain(project->SiteKey(), false);
        model_->PagesTableName = PagesTableNameByID(static_cast<std::uint32_t>(projectID));
        SetVocabulariesProject(*model_, project);
        ProjectData().ProjectNodesList.SetProject(project);
        {
            TBaseLock lock(base_);
            LoadProjectVocabularies(*model_, base_);
            LoadProjectPages(project, ProjectData().PageStore, {}, base_);
            TWriteLock w(ProjectData().PageStore);
            ProjectData().PageStore.Items().SortByID();
        }
        ASSERT_GT(StoredCount(), 0);
    }
};

TEST_F(ResumeAfterRestart, HomePageIsStoredOnceWithAllItsIncomingLinks) {
    cfg_->CheckFileRobots = false;
    constexpr int kPages = 30;
    // A few pages are answered, the rest only once the pause has been asked for.
    test::HeldAnswer hold(10);
    std::string home = "<html><body>";
    for (int i = 0; i < kPages; ++i) {
        const std::string path = "/p" + std::to_string(i);
        home += "<a href=\"" + path + "\">p</a>";
        srv_.handler(path, hold.Handler({.body = "<html><body><a href=\"/\">home</a></body></html>"}));
    }
    srv_.page("/", home + "</body></html>");
    // The start URL as typed: no "/" after the port.
    std::string start = srv_.siteUrl("/");
    start.pop_back();
    Run(start, 5, [&] { hold.Release(); });
    ASSERT_TRUE(session_->Project()->IsPaused());
    ASSERT_LT(StoredCount(), kPages + 1);
    const std::int64_t projectID = session_->Project()->ID;

    Restart(projectID);

    Run(start, 0);
    EXPECT_FALSE(session_->Project()->IsPaused());
    EXPECT_EQ(StoredCount(), kPages + 1) << log_;
    EXPECT_EQ(srv_.hits("/"), 1);
    int homes = 0;
    TURIHTML* homePage = nullptr;
    for (int i = 0; i < ProjectData().PageStore.Count(); ++i)
        if (TURIItem* p = ProjectData().PageStore.Items()[i]; p->IsHomePage()) {
            ++homes;
            homePage = dynamic_cast<TURIHTML*>(p);
        }
    EXPECT_EQ(homes, 1);
    ASSERT_NE(homePage, nullptr);
    EXPECT_EQ(homePage->IncomingIntLinks(), kPages);
    EXPECT_EQ(Rows(PagesTable()), kPages + 1);
    for (int i = 0; i < kPages; ++i) EXPECT_EQ(srv_.hits("/p" + std::to_string(i)), 1) << i;
}

// Paused, the program closed and started again, resumed: the pages table holds the same pages,
// codes, incoming-link counts and click depths as a crawl that ran through.
TEST_F(ResumeAfterRestart, StoresTheSameCountsAsAWholeCrawl) {
    cfg_->CheckFileRobots = false;
    test::SiteGate gate;
    test::BranchySite(srv_, gate);
    const std::string start = srv_.siteUrl("/");
    Run(start, 0);
    const test::PageCounts whole = test::StoredCounts(PagesTable(), base_);
    ASSERT_GT(whole.size(), 60u);

    // "/gate" holds one worker until the crawl is paused.
    gate.Close();
    Run(start, 20, [&] { gate.Open(); });
    ASSERT_TRUE(session_->Project()->IsPaused());
    ASSERT_LT(StoredCount(), static_cast<int>(whole.size()));
    Restart(session_->Project()->ID);
    Run(start, 0);
    EXPECT_FALSE(session_->Project()->IsPaused());
    EXPECT_EQ(test::StoredCounts(PagesTable(), base_), whole) << log_;
}

}  // namespace
}  // namespace kes
