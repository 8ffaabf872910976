// A live switch of the language reaches every caption of the main window and of its dialogs:
// after switching to Russian no English caption is left, and switching back brings English.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <sstream>
#include <vector>

#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/log.h"
#include "support/english_left.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/quiet_boxes.h"
#include "support/test_paths.h"
#include "ui/control/window_types.h"
#include "ui/dialogs/about_form.h"
#include "ui/dialogs/add_sites_form.h"
#include "ui/dialogs/export_form.h"
#include "ui/dialogs/filter_builder_form.h"
#include "ui/dialogs/import_url_form.h"
#include "ui/dialogs/language_select_form.h"
#include "ui/dialogs/settings_form.h"
#include "ui/dialogs/xml_import_form.h"
#include "ui/main/main_window.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_translation.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

using test::WaitFor;

using SilentBoxes = test::YesBoxes;

class TranslationCoverageTest : public test::MainWindowFixture {
protected:
    TranslationCoverageTest() : MainWindowFixture(&boxes_) {}
    void SetUpMore() override {
        LanguageList().Clear();
        LanguageList().ScanDir(test::LangDir());
        NewWindow();
    }
    void AfterWindowClosed() override { SetLanguage("en"); }
    TMainFormQuorvinKestrova& W() { return host_->Window(); }

    static QSet<QString> RussianLatin() {
        QSet<QString> ok = test::LatinTextsOf(QString::fromStdString(test::LangDir() + "/ru.lng"));
        // Names: the program's and the analytics services'.
        for (const char* name : {"Kestrova", "bit", "Yandex", "Webmaster", "Metrika", "XMLRiver"})
            ok.insert(name);
        return ok;
    }
    static QString Listed(const QStringList& left) { return left.join("\n"); }
    // The captions left in English over every result tab.
    QStringList EnglishOverTabs(const QSet<QString>& ok) {
        QStringList left;
        auto* bar = W().findChild<QTabBar*>("PageTabs");
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            // The tab's columns come with its view, which lands off the main thread.
            EXPECT_TRUE(test::ViewSettled(W()));
            EXPECT_TRUE(AfterIdlePasses(W(), 1));
            for (const QString& l : test::EnglishLeft(W(), ok, {"lsCrawlStats", "lsSEOStats", "lsCustom"}))
                if (!left.contains(l)) left << l;
        }
        bar->setCurrentIndex(0);
        return left;
    }

    SilentBoxes boxes_;
};

TEST_F(TranslationCoverageTest, LiveSwitchLeavesNoEnglishCaptionInTheMainWindow) {
    test::FixtureServer srv;
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= 5; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "<img src=\"/a.png\" alt=\"\"></body></html>";
    srv.page("/", home.str());
    for (int i = 1; i <= 5; ++i)
        srv.page("/p" + std::to_string(i) + ".html",
                 "<html><head><title>P</title></head><body><h2>x</h2><a href=\"/\">home</a></body></html>");
    Crawl(W(), srv.siteUrl("/"));
    // A page chosen, so the details frame shows its counted tabs.
    auto* grid = W().findChild<TPagesGrid*>("lsPages");
    ASSERT_NE(grid, nullptr);
    grid->setCurrentIndex(grid->model()->index(0, 1));
    ASSERT_TRUE(AfterIdlePasses(W(), 2));

    SetLanguage("ru");
    ASSERT_EQ(CurrentLanguage(), "ru");
    ApplyTranslate(W());
    const QSet<QString> ok = RussianLatin();
    // Some captions follow on the next state pass.
    ASSERT_TRUE(AfterIdlePasses(W(), 2));
    const QStringList left = EnglishOverTabs(ok);
    EXPECT_TRUE(left.isEmpty()) << left.size() << " English captions left:\n" << Listed(left).toStdString();
    // Toolbar buttons show their command's caption, not another text that is the same in English
    // ("Stop" is also the index check's stop).
    for (auto* b : W().findChildren<QToolButton*>()) {
        if (b->defaultAction() && b->defaultAction()->objectName() == "ActionStop") {
            EXPECT_EQ(b->text().toStdString(), GetLangMsg("nameStop"));
        }
    }
    // New log lines take the language's level names.
    EXPECT_EQ(LogLevelText(Lvl_Error), GetLangMsg("Error"));
    EXPECT_NE(LogLevelText(Lvl_Warning), "Warning");

    // And back: English again, the same as the first time.
    SetLanguage("en");
    ASSERT_EQ(CurrentLanguage(), "en");
    ApplyTranslate(W());
    ASSERT_TRUE(AfterIdlePasses(W(), 2));
    EXPECT_EQ(W().Action("ActionStart")->text().remove('&').toStdString(), GetLangMsg("nameStart"));
    EXPECT_EQ(W().findChild<QTabBar*>("PageTabs")->tabText(0).toStdString(), GetLangMsg("nameAllLinks"));
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "URL");
    EXPECT_EQ(LogLevelText(Lvl_Warning), "Warning");
}

// The dialogs the window opens, made after a switch to Russian.
TEST_F(TranslationCoverageTest, DialogsOpenInTheChosenLanguage) {
    SetLanguage("ru");
    ASSERT_EQ(CurrentLanguage(), "ru");
    ApplyTranslate(W());
    const QSet<QString> ok = RussianLatin();
    TSettingsContext ctx;
    ctx.ProjectEditable = true;
    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.push_back(std::make_unique<TSettingsForm>(AppConfig(), ctx, &W()));
    dialogs.push_back(std::make_unique<TAddSitesForm>(&W()));
    dialogs.push_back(std::make_unique<TImportURL>(&W()));
    dialogs.push_back(std::make_unique<TFormLanguageSelect>(LanguageList(), &W()));
    dialogs.push_back(std::make_unique<TFormFilterBuilder>(&W()));
    dialogs.push_back(std::make_unique<TExportForm>(&W()));
    dialogs.push_back(std::make_unique<TuFormXMLImport>(&W()));
    dialogs.push_back(std::make_unique<TAboutForm>(&W()));
    QStringList left;
    for (auto& d : dialogs) {
        if (auto* settings = dynamic_cast<TSettingsForm*>(d.get()))
            for (const auto& name : TSettingsForm::PageNames()) settings->ShowPage(name);
        for (const QString& l : test::EnglishLeft(*d, ok))
            left << d->metaObject()->className() + QString(" ") + l;
    }
    EXPECT_TRUE(left.isEmpty()) << left.size() << " English captions left:\n" << Listed(left).toStdString();
}

// Without a service address the index check is greyed, and its hints say why.
TEST_F(TranslationCoverageTest, GreyedIndexCheckSaysWhy) {
    // The hints are set by the window's first state pass.
    ASSERT_TRUE(AfterIdlePasses(W(), 2));
    const QString why = QString::fromStdString(GetLangMsg("nameIndexingQueryNull"));
    auto* button = W().findChild<QToolButton*>("btnIndexCheck");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->toolTip().contains(why)) << button->toolTip().toStdString();
    auto* popup = W().findChild<QMenu*>("PopupIndexing");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->toolTipsVisible());
    for (const char* name : {"ActionIndexCheckAll", "ActionIndexCheck", "ActionIndexCheckSkipped"}) {
        EXPECT_FALSE(W().Action(name)->isEnabled()) << name;
        EXPECT_EQ(W().Action(name)->toolTip(), why) << name;
    }
}

}  // namespace
}  // namespace kes
