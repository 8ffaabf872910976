// The updater window on the offscreen platform, against a loopback update server.
#include "ui/dialogs/update_windows.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "analysis/updater_list.h"
#include "foundation/config.h"
#include "foundation/language.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

namespace fs = std::filesystem;

// Answers in place of real message boxes, so no test stops on a modal dialog. Only the texts
// passed to Show are recorded; a yes/no question gets yes and leaves no trace, so an empty list
// does not prove that nothing was asked.
class SilentBoxes : public TMessageBoxes {
public:
    QStringList shown;
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return true; }
    void Show(QWidget*, const QString&, const QString& text, Icon) override { shown << text; }
};

class UpdateWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtTestApp();
        SetLanguage("en");  // real texts in the screenshots
        MainLoop::setInstance(&loop);
        SetMessageBoxes(&boxes);
        install = dir.path() / "app";
        fs::create_directories(install);
        // The program folder starts with this one file, and the cancel tests compare the folder's
        // names with it afterwards.
        std::ofstream(install / "kestrova") << "old";
        const std::string body = "new";
        // The manifest's SHA-256 is computed from the same body that the file route serves, so the
        // two agree unless a test replaces the reply.
        srv.page("/en/_updater_64.txt",
                 "[main]\nMainHint=Kestrova 2\n[update]\n$path/kestrova=" + srv.siteUrl("/f/kestrova") +
                     "\n[sha256]\n$path/kestrova=" + SHA256Hex(body) +
                     "\n[action]\nchangelog=https://site.test/c\n",
                 "text/plain");
        // The delay keeps the download in flight for a while, so a test can act between the
        // request and the end of the answer.
        srv.route("/f/kestrova", {.contentType = "application/octet-stream",
                                  .body = body,
                                  .delay = std::chrono::milliseconds(200)});
    }
    // Runs before the fixture's members are destroyed, so the global pointers to the loop and the
    // boxes are cleared while both still exist.
    void TearDown() override {
        SetMessageBoxes(nullptr);
        MainLoop::setInstance(nullptr);
        ResetLanguageState();
    }
    // Polls in steps of 10 ms, and qWait runs the event loop meanwhile, so posted work and timers
    // get their turn. The default 20000 ms allows 2000 steps. The condition is read once more at
    // the end, so a change during the last step still counts.
    template <class Pred>
    bool WaitFor(Pred done, int ms = 20000) {
        for (int i = 0; i < ms / 10 && !done(); ++i) QTest::qWait(10);
        return done();
    }
    QtMainLoop loop;
    SilentBoxes boxes;
    test::TempDir dir;
    fs::path install;
    test::FixtureServer srv{{.tls = true, .trustCertificate = true}};
};

TEST_F(UpdateWindowTest, WithoutUpdateServerSaysSoInTheUsersLanguage) {
    SetLanguage("ru");
    // The expected message holds only with no address configured, so this precondition is checked
    // before the updater runs.
    ASSERT_TRUE(AppConfig().Service.UpdateURL.empty());
    ASSERT_TRUE(AppConfig().Service.DownloadPageURL.empty());
    EXPECT_FALSE(RunUpdater(nullptr));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith(QString::fromUtf8("Сервер обновлений не задан")))
        << boxes.shown[0].toStdString();
}

TEST_F(UpdateWindowTest, DoneHandsOverTheStagedPlan) {
    TUpdaterWindow w(srv.siteUrl("/en/_updater_64.txt"), install);
    w.show();
    auto* done = w.findChild<QPushButton*>("btnDone");
    ASSERT_TRUE(WaitFor([&] { return done->isEnabled(); }));
    EXPECT_TRUE(w.findChild<QCheckBox*>("cbShowChanges")->isChecked());
    w.grab().save(
        QString::fromStdString((fs::temp_directory_path() / "kestrova_updater_window.png").string()));
    w.findChild<QCheckBox*>("cbShowChanges")->setChecked(false);
    done->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // The new file is staged beside the installed one under the _new_ prefix, and the plan is on
    // disk once the window has been accepted.
    EXPECT_TRUE(fs::exists(w.PlanFile()));
    EXPECT_TRUE(fs::exists(install / "_new_kestrova"));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(UpdateWindowTest, CancelLeavesTheFolderAsItWas) {
    {
        TUpdaterWindow w(srv.siteUrl("/en/_updater_64.txt"), install);
        w.show();
        // Cancel must meet a download already requested, so the click waits for the server's hit
        // count; Finished ends the wait if the window is done first.
        ASSERT_TRUE(WaitFor([&] { return srv.hits("/f/kestrova") > 0 || w.Finished(); }));
        w.findChild<QPushButton*>("btnCancel")->click();
        EXPECT_FALSE(w.isVisible()) << "Cancel closes at once";
        EXPECT_TRUE(w.PlanFile().empty());
    }
    TDetachedStep::JoinAbandoned();  // the download ends on its own and takes what it staged
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install)) names.push_back(e.path().filename().string());
    // The whole listing is compared, so any staged file left in the folder fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"kestrova"}));
}

// Closed or destroyed while a file is still coming: the download is cancelled without the
// window waiting for it, and the program folder ends as it was.
TEST_F(UpdateWindowTest, ADownloadIsCancelledByCloseOrByTheWindowGoing) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        // The file is held back until the window has been closed or has gone.
        test::HeldAnswer file;
        srv.handler("/f/kestrova", file.Handler({.contentType = "application/octet-stream", .body = "new"}));
        // The server serves both passes and its count carries over, so the wait is for a hit
        // beyond this starting value, not for any hit at all.
        const int hits = srv.hits("/f/kestrova");
        const std::size_t abandoned = TDetachedStep::AbandonedEver();
        auto w = std::make_unique<TUpdaterWindow>(srv.siteUrl("/en/_updater_64.txt"), install);
        w->show();
        ASSERT_TRUE(WaitFor([&] { return srv.hits("/f/kestrova") > hits; }));
        if (destroy) {
            w.reset();
            // Handed over, not waited for (asked to stop, it may have ended already).
            EXPECT_EQ(TDetachedStep::AbandonedEver(), abandoned + 1) << "nothing waited for the download";
        } else {
            w->close();
            EXPECT_FALSE(w->findChild<QPushButton*>("btnCancel")->isEnabled());
            EXPECT_FALSE(w->isVisible());
            EXPECT_TRUE(w->PlanFile().empty());
        }
        // The answer has to be released before the join, which would otherwise wait for a download
        // whose reply is still held.
        file.Release();
        TDetachedStep::JoinAbandoned();
        QCoreApplication::processEvents();  // what the download posted has had its turn
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(install)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"kestrova"}));
        EXPECT_TRUE(boxes.shown.isEmpty());
    }
}

TEST_F(UpdateWindowTest, AFailedDownloadIsReportedAndCloses) {
    // The manifest from SetUp still carries the hash of "new", so this body arrives whole but does
    // not match it.
    srv.route("/f/kestrova", {.contentType = "application/octet-stream", .body = "tampered"});
    TUpdaterWindow w(srv.siteUrl("/en/_updater_64.txt"), install);
    w.show();
    // Both conditions are awaited together, because the report and the closing need not come in
    // the same step.
    ASSERT_TRUE(WaitFor([&] { return !boxes.shown.isEmpty() && !w.isVisible(); }));
    EXPECT_TRUE(boxes.shown[0].contains("SHA-256"));
    EXPECT_FALSE(fs::exists(install / "_new_kestrova"));
}

}  // namespace
}  // namespace kes
