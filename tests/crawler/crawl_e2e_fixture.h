#pragma once
// The fixture of the whole-crawl tests: a page model, crawl lists, a project database in a
// temporary folder, a loopback fixture server and a crawl session run on the test's main loop.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "crawler/crawl_session.h"
#include "crawler/thread_pool.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "model/links.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"

namespace kes::test {

using namespace std::chrono_literals;

// How long a test waits for a crawl to end: only a crawl that never ends meets it, however busy
// the machine (a crawl that starts Java again and again on a loaded machine takes minutes).
inline constexpr std::chrono::seconds kCrawlEndBound = 10min;

class CrawlE2E : public ::testing::Test {
protected:
    void SetUp() override {
        TPageModel::Options o;
        o.startMetaDataPusher = false;
        model_ = std::make_unique<TProjectData>(o);
        lists_ = model_.get();
        base_.Open(dir_.path() / "crawl.db3", true);
        cfg_ = std::make_shared<TConfig>();
        cfg_->SetThreadCount(4);
    }
    void TearDown() override {
        session_.reset();
        for (int i = 0; i < 5; ++i) loop_.loop().processEvents(5ms);
        lists_ = nullptr;
        model_.reset();
    }

    // A new session over the project of url (its lead: how long the first worker runs alone).
    void OpenSession(const std::string& url, bool inMemory = false,
                     std::chrono::milliseconds firstThreadLead = 50ms) {
        session_ = std::make_unique<TCrawlSession>(base_, *model_);
        session_->FirstThreadLead = firstThreadLead;
        session_->OnLogMessage = [this](TMessageLvl, const std::string&, const std::string& m) {
            log_ += m + "\n";
        };
        TProject& project = session_->OpenProject(url, inMemory);
        if (projectMode_ != pmNone) project.SetMode(projectMode_);
    }
    // Starts a whole-site crawl of the session's project; done_ turns true at its end.
    bool StartCrawl(int threads) {
        done_ = false;
        session_->OnDone = [this] { done_ = true; };
        session_->PrepareCrawl(smFullScan, *cfg_);
        return session_->Start(threads, std::make_shared<TConfig>(*cfg_));
    }

    // Runs a crawl to its end; false when it never ended (see kCrawlEndBound).
    bool Crawl(const std::string& url, bool inMemory = false, bool newSession = true,
               const std::function<void(TCrawlSession&)>& whileRunning = {}) {
        if (newSession || !session_) OpenSession(url, inMemory);
        EXPECT_TRUE(StartCrawl(crawlThreads_));
        bool acted = false;
        const bool ended = loop_.loop().waitWhileProcessing(
            [&] {
                if (!acted && whileRunning && !done_) {
                    acted = true;
                    whileRunning(*session_);
                }
                if (eachTick_ && !done_) eachTick_();
                return done_;
            },
            crawlWait_);
        started_ = session_->Ran();
        return ended;
    }
    TURIItem* Page(const std::string& url) {
        return ProjectData().PageStore.FindInItems(THashedURL::CompressURL(url), true);
    }
    std::int64_t Rows(const std::string& table, const std::string& where = {}) {
        return TableRecordCount(table, where, base_);
    }
    // The page count while a crawl runs (the workers add under the store's lock).
    int StoredCount() {
        TReadLock r(ProjectData().PageStore);
        return ProjectData().PageStore.Count();
    }
    TURIHTML* Html(const std::string& url) { return dynamic_cast<TURIHTML*>(Page(url)); }
    // The first column of the first row as text; empty without a row or for NULL.
    std::string Cell(const std::string& sql) {
        TBaseLock lk(base_);
        TFastQuery q(sql, base_);
        q.Open();
        return q.Eof() ? std::string() : q.AsText(0);
    }
    std::string PageCell(const TURIItem* page, const std::string& column) {
        return Cell("SELECT " + column + " FROM " + PagesTable() + " WHERE id=" + std::to_string(page->ID));
    }
    std::string PagesTable() const { return "pg" + std::to_string(session_->Project()->ID); }
    std::string LinksTable() const { return "lnk" + std::to_string(session_->Project()->ID); }

    ScopedMainLoop loop_;
    TempDir dir_;
    FixtureServer srv_;
    std::unique_ptr<TProjectData> model_;
    TProjectData* lists_ = nullptr;
    TBase base_;
    std::shared_ptr<TConfig> cfg_;
    std::unique_ptr<TCrawlSession> session_;
    std::string log_;
    bool done_ = false;
    bool started_ = false;
    TProjectMode projectMode_ = pmNone;                // pmNone: the mode the project was opened with
    int crawlThreads_ = 4;                             // the workers of Crawl()
    std::chrono::seconds crawlWait_ = kCrawlEndBound;  // how long Crawl() waits for the end
    std::function<void()> eachTick_;  // run on the main loop again and again while a crawl runs
};

}  // namespace kes::test
