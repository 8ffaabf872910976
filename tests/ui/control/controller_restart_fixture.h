// The program as the window tests see it without the window: a fresh page owner and a main
// controller over the shared database. Start() and End() make and drop both, so a test can close
// the program and open it again over the same database and compare what the views show.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "model/hashed_url.h"
#include "model/link_targets.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/program_home.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/controller_crawl_fixture.h"
#include "ui/control/main_controller.h"

namespace kes::test {

// The window's side of the analyses: it only keeps the working status.
class QuietAnalysisWindow : public IAnalysisHost {
public:
    explicit QuietAnalysisWindow(TMainController& c) : c_(c) {}
    TWorkingStatus WorkingStatus() const override { return status; }
    void SetWorkingStatus(TWorkingStatus s) override { status = s; }
    TProject* CurrentProject() const override { return c_.CurrentProject(); }
    void Log(TMessageLvl, const std::string&, const std::string&) override {}
    void ShowError(const std::string&, const std::string&) override {}
    void PagesChanged() override {}
    void SelectTab(int) override {}
    std::vector<TURIItem*> SelectedPages() const override { return {}; }
    TWorkingStatus status = wsIdle;

private:
    TMainController& c_;
};

class ControllerRestartFixture : public ControllerLoopFixture {
protected:
    void SetUp() override {
        StartProgramIn(home_.path());
        Start();
    }
    void TearDown() override { End(); }
    // The controller goes before the owner it works on.
    ~ControllerRestartFixture() override { c_.reset(); }

    // The program starts: the owner, then the controller over it.
    void Start() {
        data_ = std::make_unique<TProjectData>();
        OwnerMade();
        c_ = std::make_unique<TMainController>(view_, GlobalBase(), *data_);
        c_->CrawlControl().FirstThreadLead = std::chrono::milliseconds(20);
        ControllerMade();
        c_->Startup();
        ASSERT_TRUE(c_->DatabaseOpen());
        AppConfig().CheckFileRobots = false;
        AppConfig().SetThreadCount(2);
        Started();
    }
    // The program ends; the database stays.
    void End() {
        Ending();
        StopAndSettle();
        ControllerGoing();
        c_.reset();
        OwnerGoing();
        data_.reset();
        if (GlobalBase().Ready()) GlobalBase().Close();
    }

    // What a test adds to the start and the end, in order.
    virtual void OwnerMade() {}
    virtual void ControllerMade() {}  // before it reads the database
    virtual void Started() {}
    virtual void Ending() {}           // before a running crawl is stopped
    virtual void ControllerGoing() {}  // the crawl has stopped and settled
    virtual void OwnerGoing() {}       // the controller has gone

    // Starts a crawl of the address and pauses it once `farEnough` holds; the hold that keeps
    // the crawl from ending first is let go once the pause has been asked for.
    void CrawlAndPause(const std::string& url, const std::function<bool()>& farEnough,
                       test::HeldAnswer* hold = nullptr) {
        view_.url = url;
        c_->ActionStart();
        ASSERT_TRUE(WaitFor(farEnough));
        c_->ActionPause();
        if (hold) hold->Release();
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
        ASSERT_TRUE(c_->CurrentProject()->IsPaused());
    }
    // The user chooses a project (none for nullptr or 0), and it loads.
    void Choose(TProject* p) {
        c_->SetCurrentProject(p);
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    }
    void Choose(std::int64_t id) { Choose(id ? c_->Projects().ProjectByID(id) : nullptr); }
    // The program ends and starts again, and the user opens the project that was current.
    void RestartOnTheSameProject() {
        const std::int64_t id = c_->CurrentProject()->ID;
        End();
        Start();
        Choose(id);
        ASSERT_NE(c_->CurrentProject(), nullptr);
    }
    // The database as it stands now, taken whole: what a program killed at this moment leaves.
    // Any thread; it waits for the database's lock.
    void TakeCut() {
        std::filesystem::remove(cut_);
        TBaseLock lk(GlobalBase());
        GlobalBase().ExecSQLChecked("VACUUM INTO '" + cut_.string() + "'");
    }
    // The program ends (the work under way goes on to its end first), and starts again over the
    // copy TakeCut made.
    void RestartFromCopy() {
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
        // The indexes a crawl's end builds are written on a connection of their own.
        WaitLinkTargetIndexBuild();
        End();
        const std::filesystem::path db = DefaultDBFile();
        for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + tail);
        std::filesystem::copy_file(cut_, db);
        std::filesystem::permissions(
            db, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        Start();
    }
    TURIItem* Page(const std::string& url) {
        TReadLock r(data_->PageStore);
        return data_->PageStore.FindInItems(THashedURL::CompressURL(url), true);
    }
    TURIItem* Page(const FixtureServer& srv, const std::string& path) { return Page(srv.url(path)); }
    int StoredPages() {
        TReadLock r(data_->PageStore);
        return data_->PageStore.Count();
    }

    std::unique_ptr<TProjectData> data_;
    std::filesystem::path cut_ = home_.path() / "cut.db3";
};

// With the analysis jobs a window owns (PageRank, PageSpeed, ...), made with each controller and
// stopped before it goes.
class ControllerWithJobsFixture : public ControllerRestartFixture {
protected:
    void Started() override {
        window_ = std::make_unique<QuietAnalysisWindow>(*c_);
        jobs_ = c_->NewAnalysisJobs(*window_);
        JobsMade();
    }
    virtual void JobsMade() {}
    void Ending() override {
        if (jobs_) {
            jobs_->Stop();
            WaitFor([&] { return jobs_->Running() == TAnalysisJobs::jNone; });
        }
    }
    void ControllerGoing() override {
        jobs_.reset();
        window_.reset();
    }

    std::unique_ptr<QuietAnalysisWindow> window_;
    std::unique_ptr<TAnalysisJobs> jobs_;
};

}  // namespace kes::test
