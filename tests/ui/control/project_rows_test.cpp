// The project rows the window's commands write through the projects controller: sites added
// at once, sites a tool found, a renamed project and a page count after pages were removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/language.h"
#include "foundation/project.h"
#include "support/program_home.h"
#include "support/test_paths.h"
#include "ui/control/controller_crawl_fixture.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

class ProjectRows : public test::ControllerCrawlFixture {
protected:
    void SetUp() override {
        LanguageList().ScanDir(test::LangDir());
        SetLanguage("en");
        test::StartProgramIn(home_.path());
        OpenController();
    }
    void TearDown() override {
        CloseController();
        ResetLanguageState();
    }
    TProjectsController& Projects() { return c_->ProjectControl(); }
    // The rows as the next start reads them.
    TProjectList& Reloaded() {
        c_->ReloadProjects();
        return c_->Projects();
    }
    int LogLinesHolding(const std::string& part) const {
        int n = 0;
        for (const auto& l : c_->LogLines()) n += l.Msg.find(part) != std::string::npos;
        return n;
    }
};

TEST_F(ProjectRows, SitesAddedAtOnceAreSavedAndTheFirstLinesProjectIsAnswered) {
    TProject* first = Projects().AddSites({" Example.TEST ", "not a site", "https://shop.test/catalog"});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->SiteKey(), "example.test");
    EXPECT_EQ(Reloaded().Count(), 2);
    EXPECT_NE(c_->Projects().FindByURL("https://shop.test/catalog"), nullptr);

    // A first line already listed still answers its project; an invalid first line answers none.
    TProject* again = Projects().AddSites({"example.test", "third.test"});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->SiteKey(), "example.test");
    EXPECT_EQ(Projects().AddSites({"not a site", "fourth.test"}), nullptr);
    EXPECT_EQ(Reloaded().Count(), 4);
}

// What a tool found: listed sites are passed over without a log line, a site found twice becomes
// one project, and text that is no site address is refused instead of saved as a project.
TEST_F(ProjectRows, FoundSitesAddOnlyNewValidSitesOnce) {
    ASSERT_NE(Projects().AddSites({"http://www.site.test"}), nullptr);
    const int alreadyBefore = LogLinesHolding("already in database");
    Projects().AddFoundSites(
        {"http://www.site.test", "http://blog.site.test", "http://blog.site.test", "no site", ""});
    TProjectList& list = Reloaded();
    EXPECT_EQ(list.Count(), 2);
    EXPECT_NE(list.FindByURL("http://blog.site.test"), nullptr);
    EXPECT_EQ(LogLinesHolding("already in database"), alreadyBefore + 1);  // the duplicate only
    EXPECT_EQ(LogLinesHolding("no site"), 1);
}

TEST_F(ProjectRows, RowWritesAreKeptAndAProjectInMemoryHasNone) {
    TProject* p = Projects().AddSites({"rows.test"});
    ASSERT_NE(p, nullptr);
    p->Alias = "Renamed";
    Projects().SaveRow(*p);
    Projects().StorePageCount(*p, 7);
    TProject* stored = Reloaded().FindByURL("http://rows.test");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Alias, "Renamed");
    EXPECT_EQ(stored->PageCount(), 7);

    TProject memory;
    memory.SetURL("http://memory.test");
    memory.SetInMemory(true);
    Projects().StorePageCount(memory, 3);
    Projects().SaveRow(memory);
    EXPECT_EQ(memory.PageCount(), 3);
    EXPECT_EQ(Reloaded().Count(), 1);
}

}  // namespace
}  // namespace kes
