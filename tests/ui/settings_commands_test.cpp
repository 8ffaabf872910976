/*
 * Runs the settings, database compression and site graph commands of a real main window through
 * its actions, with the data folder in a temporary directory. The fixture puts paths, settings,
 * main loop and message boxes in place before it builds the window, and takes them down in the
 * opposite direction. A command that opens a modal dialog does not return from trigger() until the
 * dialog closes, so WhileModal works on the dialog from a timer that fires inside the dialog's own
 * loop. Messages normally go to a recording double; one test removes it to meet the real question
 * box.
 */
#include "ui/main/settings_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/scrap_rules.h"
#include "platform/main_loop.h"
#include "support/english_ui.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/screenshots.h"
#include "support/temp_dir.h"
#include "ui/dialogs/settings_form.h"
#include "ui/dialogs/site_graph_window.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

using test::WaitFor;

// Answers yes and records message texts without opening a window, so a command that asks or
// reports cannot block the test.
class YesBoxes : public TMessageBoxes {
public:
    int asked = 0;
    QStringList shown;
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override {
        ++asked;
        return true;
    }
    void Show(QWidget*, const QString&, const QString& text, Icon) override { shown << text; }
};

class SettingsCommandsTest : public ::testing::Test {
protected:
    // The order matters: the home variable is set before the paths are worked out from it, and the
    // loop and boxes are installed before the window that uses them exists. A KESTROVA_HOME that
    // was set but empty counts as unset and is removed again in TearDown.
    void SetUp() override {
        if (const char* old = std::getenv("KESTROVA_HOME")) oldHome_ = old;
        ::setenv("KESTROVA_HOME", home_.path().c_str(), 1);
        InitPaths();
        InitSettings();
        MainLoop::setInstance(&loop_);
        SetMessageBoxes(&boxes_);
        host_ = std::make_unique<TMainWindowHost>();
        host_->Window().show();
    }
    // The window goes first, while the loop and boxes it may still call are installed. The two
    // global pointers are then cleared because the objects they point to are members that die with
    // the fixture.
    void TearDown() override {
        host_.reset();
        SetMessageBoxes(nullptr);
        MainLoop::setInstance(nullptr);
        // The paths stay on the temporary home unless another one was set before.
        if (!oldHome_.empty()) {
            ::setenv("KESTROVA_HOME", oldHome_.c_str(), 1);
            InitPaths();
        } else {
            ::unsetenv("KESTROVA_HOME");
        }
    }
    // Runs the action; `inside` works on the settings dialog while it is open.
    void WithSettings(const std::function<void(TSettingsForm&)>& inside) {
        // `inside` has to close the dialog itself, as the tests do by clicking btnOk or btnCancel;
        // otherwise trigger() would not return.
        EXPECT_TRUE(
            WhileModal<TSettingsForm>([&] { host_->Window().Action("ActionSettings")->trigger(); }, inside));
    }
    // Runs `open`, which shows a modal T with a loop of its own, and hands the dialog to `inside`
    // once it is up; true if it came up. Another modal window is told and rejected.
    template <class T>
    static bool WhileModal(const std::function<void()>& open, const std::function<void(T&)>& inside) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            // Stopped before `inside` runs, because `inside` may process events and a further tick
            // would enter it again for the same dialog.
            poll.stop();
            if (auto* dlg = qobject_cast<T*>(modal)) {
                seen = true;
                inside(*dlg);
            } else {
                // Rejecting the unexpected dialog lets `open` return, so the test fails with the
                // window's name instead of hanging.
                ADD_FAILURE() << "another window came up: " << modal->objectName().toStdString();
                if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
            }
        });
        poll.start();
        open();
        // Still false if `open` returned without a modal window; the local timer then ends here
        // without having called `inside`.
        return seen;
    }

    test::EnglishUi english_;
    test::TempDir home_;
    std::string oldHome_;
    QtMainLoop loop_;
    YesBoxes boxes_;
    // Declared last, so it is destroyed before the loop and boxes even if TearDown has not reset
    // it.
    std::unique_ptr<TMainWindowHost> host_;
};

TEST_F(SettingsCommandsTest, OkWritesTheSettingsFileAndCancelChangesNothing) {
    auto& w = host_->Window();
    ASSERT_TRUE(w.Controller().DatabaseOpen());
    ASSERT_TRUE(w.Action("ActionSettings")->isEnabled());
    const int before = AppConfig().ThreadCount();
    WithSettings([&](TSettingsForm& f) {
        // Picks a value that differs from the current one: 12 becomes 13, anything else becomes
        // 12. A Cancel that still applied the edit would therefore show.
        f.findChild<QSpinBox*>("FldThreadCount")->setValue(before == 12 ? 13 : 12);
        f.findChild<QPushButton*>("btnCancel")->click();
    });
    EXPECT_EQ(AppConfig().ThreadCount(), before);
    // With the old file gone, its presence after OK proves that accepting the dialog wrote it.
    std::filesystem::remove(ConfigJSONFile());
    WithSettings([&](TSettingsForm& f) {
        f.findChild<QSpinBox*>("FldThreadCount")->setValue(12);
        f.findChild<QPushButton*>("btnOk")->click();
    });
    EXPECT_EQ(AppConfig().ThreadCount(), 12);
    EXPECT_TRUE(std::filesystem::exists(ConfigJSONFile()));
    // The crawl's threads read the published copy.
    EXPECT_EQ(ConfigSnapshot()->ThreadCount(), 12);
}

TEST_F(SettingsCommandsTest, ScrapingRuleSetsAcceptedInTheSettingsSurviveARestart) {
    TScrapRulesSets& sets = AppConfig().ScrapRulesSets;
    sets.Clear();
    TScrapRuleSet& prices = sets.AddRulesSet("Prices");
    prices.Add(TScrapRule("price", qtXPath, "//span[@class='price']"));
    prices.Add(TScrapRule("image", qtCssPath, "img.main", "src", etOuterHTML));
    // A set without rules has to survive as well; it is the second of the two counted below.
    sets.AddRulesSet("Empty");
    sets.SetActiveRuleSetName("Prices");
    AppConfig().UseScrapRules = true;
    WithSettings([&](TSettingsForm& f) { f.findChild<QPushButton*>("btnOk")->click(); });
    // A copy, not a reference, so clearing the live settings below leaves it intact for the
    // comparison.
    const TScrapRulesSets accepted = AppConfig().ScrapRulesSets;
    ASSERT_EQ(accepted.Count(), 2);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ConfigJSONFile()).parent_path() /
                                        "ScrapingRules.json"));

    // A new start: the process-wide settings begin empty and are read from the data folder.
    host_.reset();
    // Without this reset the checks would pass on values left in memory, even if nothing had been
    // read back.
    AppConfig().ScrapRulesSets.Clear();
    AppConfig().UseScrapRules = false;
    host_ = std::make_unique<TMainWindowHost>();
    ASSERT_TRUE(host_->Window().Controller().DatabaseOpen());
    EXPECT_TRUE(AppConfig().UseScrapRules);
    EXPECT_TRUE(AppConfig().ScrapRulesSets == accepted);
    ASSERT_NE(AppConfig().ScrapRulesSets.GetByName("Prices"), nullptr);
    EXPECT_EQ(AppConfig().ScrapRulesSets.GetByName("Prices")->Count(), 2);
    EXPECT_EQ(AppConfig().ScrapRulesSets.ActiveRuleSetName(), "Prices");
}

TEST_F(SettingsCommandsTest, CompressDatabaseRunsAndReturnsToIdle) {
    auto& w = host_->Window();
    ASSERT_TRUE(w.Controller().DatabaseOpen());
    w.Action("ActionCompressDB")->trigger();
    EXPECT_EQ(boxes_.asked, 1);
    // Waits up to about 10 seconds (1000 turns of 10 ms) and keeps events running, so the
    // finishing message can arrive.
    for (int i = 0; i < 1000 && boxes_.shown.isEmpty(); ++i) QTest::qWait(10);
    ASSERT_EQ(boxes_.shown.size(), 1);
    EXPECT_TRUE(boxes_.shown[0].contains("completed"));
    EXPECT_TRUE(w.Controller().IsIdle());
    // The site graph needs a project.
    EXPECT_FALSE(w.Action("ActionVisualization")->isEnabled());
}

TEST_F(SettingsCommandsTest, CompressDatabaseQuestionDefaultsToNoSoEnterKeepsTheDatabase) {
    auto& w = host_->Window();
    ASSERT_TRUE(w.Controller().DatabaseOpen());
    // With the double removed the question appears as a real QMessageBox, whose default button can
    // be examined.
    SetMessageBoxes(nullptr);
    EXPECT_TRUE(WhileModal<QMessageBox>([&] { w.Action("ActionCompressDB")->trigger(); },
                                        [&](QMessageBox& box) {
                                            QPushButton* d = box.defaultButton();
                                            EXPECT_TRUE(d && box.standardButton(d) == QMessageBox::No);
                                            // Return presses the default button, which closes the
                                            // box and lets trigger() come back.
                                            QTest::keyClick(&box, Qt::Key_Return);
                                        }));
    SetMessageBoxes(&boxes_);
    // No compressing began: the window stays idle and no box says it finished.
    EXPECT_TRUE(w.Controller().IsIdle());
    EXPECT_TRUE(boxes_.shown.isEmpty());
}

TEST_F(SettingsCommandsTest, SiteGraphOpensForTheCrawledProject) {
    InstallPageParserHooks();
    InstallScrapingHandler();
    test::FixtureServer srv;
    std::string home = "<html><head><title>Home</title></head><body>";
    // The home page links to 12 pages and each links back, giving the graph 13 connected pages.
    for (int i = 1; i <= 12; ++i) home += "<a href=\"/p" + std::to_string(i) + ".html\">p</a>";
    srv.route("/", {.body = home + "</body></html>"});
    for (int i = 1; i <= 12; ++i)
        srv.route("/p" + std::to_string(i) + ".html",
                  {.body = "<html><head><title>P</title></head><body><a href=\"/\">home</a></body></html>"});
    AppConfig().CheckFileRobots = false;
    auto& w = host_->Window();
    auto* fld = w.findChild<QLineEdit*>("fldURL");
    ASSERT_TRUE(WaitFor([&] { return fld->isEnabled(); }));
    fld->setText(QString::fromStdString(srv.siteUrl("/")));
    QTest::keyClick(fld, Qt::Key_Return);
    // Being idle is not enough, since the window can be idle before the crawl has begun; a current
    // project shows that one has taken place.
    ASSERT_TRUE(WaitFor([&] {
        return w.Controller().IsIdle() && !w.Controller().Busy() && w.Controller().CurrentProject();
    }));
    ASSERT_TRUE(WaitFor([&] { return w.Action("ActionVisualization")->isEnabled(); }));
    EXPECT_TRUE(WhileModal<TGraphForm>([&] { w.Action("ActionVisualization")->trigger(); },
                                       [&](TGraphForm& graph) {
                                           EXPECT_TRUE(graph.windowTitle().contains(QString::fromStdString(
                                               w.Controller().CurrentProject()->DisplayName())));
                                           test::SaveScreenshot(graph, "site_graph_from_command");
                                           // Ends the graph's modal loop, so that trigger() and
                                           // then WhileModal can return.
                                           graph.reject();
                                       }));
}

}  // namespace
}  // namespace kes
