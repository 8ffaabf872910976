// A main controller over a fresh program folder and database, with the steps the controller's
// crawl tests share: open, crawl to the end, wait for a condition, count the stored pages, and
// stop and close so the finished crawl's objects go while the lists still exist.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "support/program_home.h"
#include "support/quiet_main_view.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"
#include "ui/control/main_controller.h"

namespace kes::test {

// A main controller driven through the program's event loop, whoever owns its pages.
class ControllerLoopFixture : public ::testing::Test {
protected:
    virtual bool Idle() const { return c_->PagesSettled(); }
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop_.loop().processEvents(tick_);
        }
        return true;
    }
    bool WaitFor(const std::function<bool()>& done, int ms) {
        return WaitFor(done, std::chrono::milliseconds(ms));
    }
    // Types the address and presses Start; waits for the pages to settle after the crawl.
    void Crawl(const std::string& url) {
        view_.url = url;
        const std::uint64_t settles = c_->Settles();
        c_->ActionStart();
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles; }));
        SettledAfterLoad();
    }
    // A listed project that was not current loads first and is crawled once its pages settle:
    // the crawl then runs, and settles again as it ends.
    void SettledAfterLoad() {
        if (Idle()) return;
        const std::uint64_t settles = c_->Settles();
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles; }));
    }
    // Stops a running crawl; the finished crawl's objects go through the queue, so let them go
    // while the lists exist.
    void StopAndSettle() {
        if (c_ && !Idle()) {
            c_->ActionStop();
            WaitFor([&] { return Idle(); });
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        WaitFor([&] { return std::chrono::steady_clock::now() > until; });
    }

    std::chrono::milliseconds tick_{20};  // how long one pass of the event loop may wait
    ScopedMainLoop loop_;
    TempDir home_;
    QuietMainView view_;
    std::unique_ptr<TMainController> c_;
};

// Keeps one page owner for the whole test.
class ControllerCrawlFixture : public ControllerLoopFixture {
protected:
    ControllerCrawlFixture() = default;
    explicit ControllerCrawlFixture(const TPageModel::Options& model) : model_(model) {}
    // The controller goes before the lists it works on.
    ~ControllerCrawlFixture() override { c_.reset(); }
    void OpenController() {
        c_ = std::make_unique<TMainController>(view_, GlobalBase(), model_);
        c_->CrawlControl().FirstThreadLead = std::chrono::milliseconds(20);
        c_->Startup();
        ASSERT_TRUE(c_->DatabaseOpen());
    }
    void CloseController() {
        StopAndSettle();
        c_.reset();
        if (GlobalBase().Ready()) GlobalBase().Close();
    }
    // Types the address and presses Start; the crawl runs, then ends and its pages settle.
    void Crawl(const std::string& url) {
        view_.url = url;
        const std::uint64_t settles = c_->Settles();
        c_->ActionStart();
        ASSERT_FALSE(Idle());
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles; }));
        SettledAfterLoad();
    }
    int StoredPages() {
        TReadLock r(ProjectData().PageStore);
        return ProjectData().PageStore.Count();
    }

    TProjectData model_;
    TProjectData& lists_ = model_;
};

}  // namespace kes::test
