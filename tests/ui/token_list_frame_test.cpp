// The analytics token list of the settings, driven through its own list and buttons: the Connect
// button that names the token in use, renaming, deleting, connecting (with log lines that name
// the service) and the sign-in that brings the program back to the front.
#include "ui/dialogs/token_list_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <optional>
#include <thread>

#include "analysis/qma_data.h"
#include "analysis/qma_tokens.h"
#include "foundation/base.h"
#include "foundation/config_storage.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "platform/main_loop.h"
#include "support/english_ui.h"
#include "support/fixture_server.h"
#include "support/sign_in_page.h"
#include "support/temp_dir.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

class RecordingBoxes : public TMessageBoxes {
public:
    QStringList shown;
    bool AskYesNo(QWidget*, const QString&, const QString& text, Icon) override {
        shown << text;
        return true;
    }
    void Show(QWidget*, const QString&, const QString& text, Icon) override { shown << text; }
};

class TokenListFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainLoop::setInstance(&loop_);
        SetMessageBoxes(&boxes_);
        ResetQmaState();
        OpenOrCreateDatabase(home_.file("t.db3"), base_);
    }
    void TearDown() override {
        ResetQmaState();
        SetMessageBoxes(nullptr);
        MainLoop::setInstance(nullptr);
    }
    static void ClickRow(QListWidget* list, int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    static QPushButton* Button(TfrmTokenList& f, const char* name) { return f.findChild<QPushButton*>(name); }

    test::EnglishUi english_;
    test::TempDir home_;
    QtMainLoop loop_;
    RecordingBoxes boxes_;
    TBase base_;
};

// The list sits in its group; Rename asks under its own title; the token in use shows on the
// Connect button (a timer keeps it true when the connection changes elsewhere); Delete takes the
// stored token at once and leaves the service connected.
TEST_F(TokenListFrameTest, ButtonsActOnTheClickedToken) {
    ASSERT_FALSE(AddQmaToken(qmaYNDWebmaster, "tok-1", "", base_).empty());
    ASSERT_FALSE(AddQmaToken(qmaYNDWebmaster, "tok-2", "work", base_).empty());
    TAnalyticsServices services;
    TfrmTokenList frame(qmaYNDWebmaster, services, &base_);
    frame.resize(520, 320);
    frame.show();
    auto* group = frame.findChild<QGroupBox*>("grpList");
    auto* list = frame.findChild<QListWidget*>("lstTokens");
    ASSERT_TRUE(group && list);
    EXPECT_EQ(group->title(), LangText("nameTokensList"));
    EXPECT_TRUE(group->isAncestorOf(list));
    ASSERT_EQ(list->count(), 2);
    auto* connect = Button(frame, "btnConnect");
    for (const char* b : {"btnRename", "btnDelete", "btnConnect"})
        EXPECT_FALSE(Button(frame, b)->isEnabled()) << b << " without a token chosen";

    ClickRow(list, 1);
    for (const char* b : {"btnRename", "btnDelete", "btnConnect"})
        EXPECT_TRUE(Button(frame, b)->isEnabled()) << b;
    EXPECT_EQ(connect->text(), LangText("nameConnect"));
    EXPECT_TRUE(connect->icon().isNull());

    QString asked, prefilled;
    frame.PromptText = [&](const QString& caption, const QString&,
                           const QString& text) -> std::optional<QString> {
        asked = caption;
        prefilled = text;
        return QString("  Main site ");
    };
    QTest::mouseClick(Button(frame, "btnRename"), Qt::LeftButton);
    EXPECT_EQ(asked, LangText("nameRenameToken"));
    EXPECT_EQ(prefilled, "YWM_Token_2 (work)");
    EXPECT_EQ(frame.TokenName(), "YWM_Token_Main site");

    // Connected elsewhere (the connect flow): the button says so at the next tick.
    SetQmaToken(qmaYNDWebmaster, "tok-2");
    SetQmaTokenName(qmaYNDWebmaster, "YWM_Token_Main site");
    SetQmaConnected(qmaYNDWebmaster, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connect->text() == LangText("nameConnected"); }, 5000));
    EXPECT_FALSE(connect->icon().isNull());
    ClickRow(list, 0);
    EXPECT_EQ(connect->text(), LangText("nameConnect")) << "another token is not the one in use";
    ClickRow(list, 1);
    EXPECT_EQ(connect->text(), LangText("nameConnected"));

    QTest::mouseClick(Button(frame, "btnDelete"), Qt::LeftButton);
    EXPECT_TRUE(boxes_.shown.isEmpty()) << "deleted at once";
    EXPECT_EQ(list->count(), 1);
    EXPECT_TRUE(GetQmaTokenByName("YWM_Token_Main site", base_).empty());
    EXPECT_EQ(GetQmaTokenName(qmaYNDWebmaster), "");
    EXPECT_EQ(GetQmaToken(qmaYNDWebmaster), "tok-2")
        << "the service stays connected until the next connection";
    EXPECT_EQ(IsQmaConnected(qmaYNDMetrika), 0);
    EXPECT_EQ(IsQmaConnected(qmaYNDWebmaster), 1);
    ClickRow(list, 0);
    EXPECT_EQ(connect->text(), LangText("nameConnect"));
}

// Connect by its button: the log says, in the service's own name, whether the account answered;
// a failure is also shown in a box.
TEST_F(TokenListFrameTest, ConnectLogsNameTheService) {
    test::FixtureServer srv;
    TAnalyticsServices services;
    services.MetrikaAPIURL = srv.url("");
    ASSERT_FALSE(AddQmaToken(qmaYNDMetrika, "tok", "", base_).empty());
    const std::string service = GetLangMsg("nameYNDMetr");
    struct Case {
        test::FixtureResponse reply;
        bool ok;
        std::string logged;
    };
    const Case cases[] = {
        {{200, "application/json", R"({"counters":[{"status":"Active","site":"site.test","id":5}]})"},
         true,
         QmaConnectedOkText(service)},
        {{401, "application/json", R"({"errors":[{"message":"Invalid token"}],"message":"Invalid token"})"},
         false,
         QmaConnectErrorText(service)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        srv.route("/management/v1/counters", c.reply);
        boxes_.shown.clear();
        TfrmTokenList frame(qmaYNDMetrika, services, &base_);
        std::vector<std::pair<bool, std::string>> log;
        frame.OnLog = [&](bool error, const std::string& line) { log.emplace_back(error, line); };
        frame.show();
        ClickRow(frame.findChild<QListWidget*>("lstTokens"), 0);
        QTest::mouseClick(Button(frame, "btnConnect"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Busy(); }, 10000));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), std::make_pair(!c.ok, c.logged));
        EXPECT_NE(c.logged.find(service), std::string::npos);
        EXPECT_EQ(IsQmaConnected(qmaYNDMetrika), c.ok ? 1 : 2);
        EXPECT_EQ(boxes_.shown, c.ok ? QStringList() : QStringList{QString::fromStdString(c.logged)});
        EXPECT_EQ(Button(frame, "btnConnect")->text(), LangText(c.ok ? "nameConnected" : "nameConnect"));
    }
}

// When the user has signed in in the browser, the program comes back: a minimized main window
// is restored and the settings window is the active one again.
TEST_F(TokenListFrameTest, SignInBringsTheProgramBackToTheFront) {
    test::FixtureServer srv;
    test::ServeSignInPage(srv);
    srv.route("/token", {200, "application/json", R"({"access_token":"acc-1","expires_in":3600})"});
    TAnalyticsServices services;
    services.YandexOAuthURL = srv.url("");
    services.CallbackPort = 0;
    services.Clients[qmaYNDWebmaster].ClientID = "client-1";

    QWidget owner;  // the main window
    owner.resize(800, 600);
    owner.show();
    QDialog settings(&owner);
    auto* frame = new TfrmTokenList(qmaYNDWebmaster, services, &base_, &settings);
    (new QVBoxLayout(&settings))->addWidget(frame);
    settings.show();
    std::string signInAddress;
    frame->OpenBrowser = [&](const std::string& url) { signInAddress = url; };
    QTest::mouseClick(Button(*frame, "btnAdd"), Qt::LeftButton);
    ASSERT_TRUE(frame->Busy());
    ASSERT_FALSE(signInAddress.empty());

    // The user goes to the browser; the program is put away meanwhile.
    owner.showMinimized();
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &elsewhere; }, 5000));
    std::thread browser([signInAddress] {
        TCURLHTTP http(nullptr, cookNone);
        http.HTTPGet(signInAddress);
        const std::string back = http.ReceivedHeader("Location");
        TCURLHTTP again(nullptr, cookNone);
        again.HTTPGet(back);
    });
    const bool ended = QTest::qWaitFor([&] { return !frame->Busy(); }, 20000);
    browser.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(frame->TokenCount(), 1);
    EXPECT_FALSE(owner.isMinimized());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &settings; }, 5000));
}

}  // namespace
}  // namespace kes
