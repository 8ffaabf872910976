// Commands of the main window reached as a user reaches them, through the menu bar, the tab row,
// the panels' handles and the tool bar: the panel sizes kept when the settings or the language
// are accepted, the update offer and the update command, the news banner, the text-relevance
// tool with no site chosen, the mind-map items, the page reports of the Export menu and the
// dashboard of a list of URLs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/version_check.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/project.h"
#include "platform/conf_store.h"
#include "reports/custom_report.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/language_scope.h"
#include "support/main_window_fixture.h"
#include "support/maker_service_fake.h"
#include "support/menu_clicks.h"
#include "support/recording_opener.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/when_modal.h"
#include "ui/control/export_tab_rows.h"
#include "ui/control/panel_sizes.h"
#include "ui/control/result_tabs.h"
#include "ui/control/small_dialogs.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/language_select_form.h"
#include "ui/dialogs/settings_form.h"
#include "ui/main/main_window.h"
#include "ui/main/program_commands.h"
#include "ui/main/service_windows.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

using test::ChooseFromMenuBar;
using test::WaitFor;

class ScriptedBoxes : public TMessageBoxes {
public:
    QStringList shown;
    bool answer = true;
    bool AskYesNo(QWidget*, const QString& caption, const QString& text, Icon) override {
        shown << caption + "|" + text;
        return answer;
    }
    void Show(QWidget*, const QString& caption, const QString& text, Icon) override {
        shown << caption + "|" + text;
    }
};

QDialog* ShownDialog(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == name) return d;
    return nullptr;
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drags the handle in front of panel `index` of a splitter to `to` (splitter coordinates).
void DragHandle(QSplitter* splitter, int index, QPoint to) {
    QSplitterHandle* handle = splitter->handle(index);
    const QPoint at = handle->mapFrom(splitter, to);
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, at);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
}

class MenuCommandsTest : public test::MainWindowFixture {
protected:
    MenuCommandsTest() : MainWindowFixture(&boxes_) {}
    void BeforeWindowClosed() override {
        SetServiceWindowShower({});
        SetSaveFileChooser({});
    }
    void AfterWindowClosed() override { SetURLOpener(nullptr); }
    // A window whose start-up version check asks the fake service: the window reads its settings
    // as it is made, the check starts once the events run after it is shown.
    TMainFormQuorvinKestrova& WindowServedBy(test::FakeMakerService& fake) {
        host_ = std::make_unique<TMainWindowHost>();
        AppConfig().Service.SiteURL = fake.siteURL();
        AppConfig().Service.UpdateURL = fake.siteURL() + "/upd";
        AppConfig().Service.Key = test::kTestServiceKey;
        PublishConfigSnapshot();
        auto& w = host_->Window();
        w.resize(1366, 768);
        w.show();
        return w;
    }

    ScriptedBoxes boxes_;
    test::TempDir out_;
};

// A panel folded by its handle goes into the settings when the settings are accepted (and so into
// the settings file written then) and when another language is accepted; Cancel keeps nothing.
TEST_F(MenuCommandsTest, FoldedPanelsAreKeptWhenTheSettingsOrTheLanguageAreAccepted) {
    test::LanguageRestore restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    auto& w = NewWindow();
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    auto* outer = w.findChild<QSplitter*>("InfoPanelSplitter");
    auto* main = w.findChild<QSplitter*>("ProjectsPanelSplitter");
    ASSERT_TRUE(outer && main);
    // A folded panel keeps its least size, out of sight: the splitter gives it none.
    auto infoSize = [&] { return outer->sizes().value(1); };
    auto projectsSize = [&] { return main->sizes().value(0); };
    ASSERT_GT(infoSize(), 0);
    ASSERT_GT(projectsSize(), 0);

    DragHandle(outer, 1, QPoint(outer->width() / 2, outer->height()));
    ASSERT_EQ(infoSize(), 0);
    auto settings = [&](const char* button) {
        const auto answer = test::WhenModal<TSettingsForm>([button](TSettingsForm* f) {
            QTest::mouseClick(f->findChild<QPushButton*>(button), Qt::LeftButton);
        });
        EXPECT_EQ(ChooseFromMenuBar(w, {"miSettings", "ActionSettings"}), "");
        EXPECT_FALSE(ShownDialog("SettingsForm"));
    };
    settings("btnCancel");
    EXPECT_NE(AppConfig().InfoPanelHeight, -1);
    std::filesystem::remove(ConfigJSONFile());
    settings("btnOk");
    EXPECT_EQ(AppConfig().InfoPanelHeight, -1);
    EXPECT_NE(ReadFile(ConfigJSONFile()).find("\"info_panel_height\": -1"), std::string::npos)
        << ReadFile(ConfigJSONFile());
    // The area they were measured in goes with them.
    EXPECT_EQ(ParsePanelsArea(TConfStore().Read(kConfPanelsArea)).width, w.centralWidget()->width());

    // The projects panel folded, then Russian chosen in the language dialog.
    DragHandle(main, 1, QPoint(0, main->height() / 2));
    ASSERT_EQ(projectsSize(), 0);
    EXPECT_NE(AppConfig().ProjectsPanelWidth, -1);
    {
        const auto answer = test::WhenModal<TFormLanguageSelect>([](TFormLanguageSelect* f) {
            auto* box = f->findChild<QComboBox*>("cbLanguage");
            const int russian = LanguageEntryForValue(LanguageList(), "ru");
            box->setFocus();
            for (int i = 0; i < box->count() && box->currentIndex() < russian; ++i)
                QTest::keyClick(box, Qt::Key_Down);
            QTest::mouseClick(f->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        });
        ASSERT_EQ(ChooseFromMenuBar(w, {"miSettings", "ActionChangeLanguage"}), "");
    }
    ASSERT_EQ(CurrentLanguage(), "ru");
    EXPECT_EQ(AppConfig().ProjectsPanelWidth, -1);
    // And both stay folded in the new language.
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    EXPECT_EQ(projectsSize(), 0);
    EXPECT_EQ(infoSize(), 0);
}

}  // namespace
}  // namespace kes
