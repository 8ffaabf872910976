// The info panel's Info and News tabs: the Info tab's default page at start and after a language
// switch; the News tab saying in one line that no service address is set, or showing the news
// page the service answers.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTextBrowser>

#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "support/main_window_fixture.h"
#include "support/maker_service_fake.h"
#include "support/quiet_boxes.h"
#include "support/test_paths.h"
#include "ui/main/window_translation.h"

namespace kes {
namespace {

using SilentBoxes = test::QuietBoxes;

class InfoTabsTest : public test::MainWindowFixture {
protected:
    InfoTabsTest() : MainWindowFixture(&boxes_) {}
    // The language state is process-wide: what this test changes goes back afterwards.
    void SetUpMore() override { was_ = CurrentLanguage(); }
    void AfterWindowClosed() override {
        ResetLanguageState();
        SetSavedLanguage("");
        if (!was_.empty()) SetLanguage(was_);
    }
    std::string was_;
    SilentBoxes boxes_;
};

TEST_F(InfoTabsTest, InfoShowsItsDefaultPageAndNewsLoadsOrSaysWhyNot) {
    AppConfig().Service.SiteURL.clear();
    PublishConfigSnapshot();
    auto& w = NewWindow();
    auto* info = w.findChild<QTextBrowser*>("InfoBrowser");
    auto* news = w.findChild<QTextBrowser*>("TabNews");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(info->toPlainText().trimmed().toStdString(), GetLangMsg("nameInfoDefault"));
    ASSERT_TRUE(test::WaitFor([&] { return !news->toPlainText().isEmpty(); }, 5000));
    EXPECT_EQ(news->toPlainText().toStdString(), "The web service address is not set");

    // A language switch brings the default page back, in the new language; the news line too.
    info->setPlainText("a description");
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    SetLanguage("ru");
    ApplyTranslate(w);
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    EXPECT_EQ(info->toPlainText().trimmed().toStdString(), GetLangMsg("nameInfoDefault"));
    EXPECT_NE(GetLangMsg("nameInfoDefault"), "nameInfoDefault");
    EXPECT_EQ(news->toPlainText().toStdString(), GetLangMsg("The web service address is not set"));
    SetLanguage("en");
    ApplyTranslate(w);

    // With a service address set (the settings' OK changes the states), the news page loads.
    test::FakeMakerService fake;
    fake.server().route("/files/shownews.php", {.body = "<html><body><h3>Kestrova news</h3></body></html>"});
    w.StateChanged();
    ASSERT_TRUE(test::WaitFor([&] { return news->toPlainText().contains("Kestrova news"); }, 20000))
        << news->toPlainText().toStdString();
    w.findChild<QTabWidget*>("InfoPanel")->setCurrentWidget(news);
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    test::Shot(w, "news-tab");
}

}  // namespace
}  // namespace kes
