// The shared domain-tool window on the offscreen platform: a CMS check of fixture sites, the
// export, and closing during a run.
#include "ui/dialogs/domain_tool_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>

#include "foundation/language.h"
#include "platform/main_loop.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

class DomainToolWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtTestApp();
        SetLanguage("en");  // real texts in the screenshots
        MainLoop::setInstance(&loop);
    }
    void TearDown() override {
        MainLoop::setInstance(nullptr);
        ResetLanguageState();
    }
    template <class Pred>
    bool WaitFor(Pred done, int ms = 20000) {
        for (int i = 0; i < ms / 10 && !done(); ++i) QTest::qWait(10);
        return done();
    }
    QtMainLoop loop;
};

TEST_F(DomainToolWindowTest, CMSCheckFillsTheListAndExports) {
    test::FixtureServer srv;
    srv.page("/", "<link href='/wp-content/x.css'>");
    srv.page("/", "<p>plain</p>", "text/html", "www.site.test");
    TDomainToolWindow w(CMSCheckerToolSpec(), {srv.siteUrl("/"), srv.siteUrl("/", "www.site.test")},
                        {srv.siteUrl("/")});
    w.show();
    auto* all = w.findChild<QRadioButton*>("rbAllProjects");
    auto* selected = w.findChild<QRadioButton*>("rbSelectedProjects");
    auto* check = w.findChild<QPushButton*>("btnCheck");
    auto* list = w.findChild<QTreeWidget*>("ListView1");
    auto* progress = w.findChild<QProgressBar*>("ProgressBar1");
    ASSERT_TRUE(all && selected && check && list && progress);
    EXPECT_TRUE(selected->isChecked());
    EXPECT_TRUE(all->text().endsWith("(2)"));
    all->setChecked(true);
    check->click();
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return check->isEnabled(); }));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "WordPress");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "https://wordpress.org");
    EXPECT_EQ(progress->value(), 2);
    w.grab().save(QString::fromStdString(
        (std::filesystem::temp_directory_path() / "kestrova_cms_window.png").string()));

    test::TempDir dir;
    ASSERT_TRUE(w.ExportToCSV(QString::fromStdString((dir.path() / "cms").string())));
    std::ifstream in(dir.path() / "cms.csv", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("WordPress"), std::string::npos);
    EXPECT_NE(text.find("Generated with Kestrova"), std::string::npos);
}

TEST_F(DomainToolWindowTest, ClosingDuringARunWaitsForTheWorker) {
    test::FixtureServer srv;
    // Every answer waits until the close has been asked for.
    test::HeldAnswer answer;
    srv.handler("/", answer.Handler({.body = "<p>slow</p>"}));
    std::vector<std::string> urls(20, srv.siteUrl("/"));
    TDomainToolWindow w(CMSCheckerToolSpec(), urls, urls);
    w.show();
    auto* check = w.findChild<QPushButton*>("btnCheck");
    check->click();
    EXPECT_FALSE(w.close()) << "refused while the worker runs";
    answer.Release();
    EXPECT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    EXPECT_FALSE(w.Running());
    EXPECT_LT(w.findChild<QTreeWidget*>("ListView1")->topLevelItemCount(), 20);
}

}  // namespace
}  // namespace kes
