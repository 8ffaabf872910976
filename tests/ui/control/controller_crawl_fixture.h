// A main controller over a fresh program folder and database, with the steps the controller's
// crawl tests share: open, crawl to the end, wait for a condition, count the stored pages, and
// stop and close so the finished crawl's objects go while the lists still exist.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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

class ControllerCrawlFixture : public ::testing::Test {
protected:
    ControllerCrawlFixture() = default;
    explicit ControllerCrawlFixture(const TPageModel::Options& model) : model_(model) {}
    void OpenController() {
        c_ = std::make_unique<TMainController>(view_, GlobalBase(), model_);
        c_->CrawlControl().FirstThreadLead = std::chrono::milliseconds(20);
        c_->Startup();
        ASSERT_TRUE(c_->DatabaseOpen());
    }
    void CloseController() {
        if (c_ && !Idle()) {
            c_->ActionStop();
            WaitFor([&] { return Idle(); });
        }
        // The finished crawl's objects go through the queue: let them go while the lists exist.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        WaitFor([&] { return std::chrono::steady_clock::now() > until; });
        c_.reset();
        if (GlobalBase().Ready()) GlobalBase().Close();
    }
    bool Idle() const { return c_->IsIdle() && !c_->Busy(); }
    bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop_.loop().processEvents(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Types the address and presses Start; waits for the crawl to end.
    void Crawl(const std::string& url) {
        view_.url = url;
        c_->ActionStart();
        ASSERT_FALSE(Idle());
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    }
    int StoredPages() {
        TReadLock r(ProjectData().PageStore);
        return ProjectData().PageStore.Count();
    }

    ScopedMainLoop loop_;
    TempDir home_;
    TProjectData model_;
    TProjectData& lists_ = model_;
    QuietMainView view_;
    std::unique_ptr<TMainController> c_;
};

}  // namespace kes::test
