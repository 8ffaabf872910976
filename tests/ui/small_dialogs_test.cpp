/*
 * Drives the about box, the language picker, the add-sites form and the URL import dialog as a
 * user would, finding child widgets by object name and sending them mouse and key events. Two
 * replaceable hooks, the about box's URL opener and the import's dialog runner, take the place of
 * outside effects and report through file-level variables. The hooks outlive a single test, so
 * each test that installs one sets it back to nullptr before it ends. The import answers through a
 * callback, so its tests must let the event loop run before they look at the result.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "foundation/language.h"
#include "support/english_ui.h"
#include "support/qt_main_loop_scope.h"
#include "support/screenshots.h"
#include "ui/dialogs/about_form.h"
#include "ui/dialogs/add_sites_form.h"
#include "ui/dialogs/import_url_form.h"
#include "ui/dialogs/language_select_form.h"

namespace kes {
namespace {

class SmallDialogs : public ::testing::Test {
protected:
    test::ScopedQtMainLoop loop;  // the import's worker reports through it
    // The tests compare visible texts such as "System language" and "Import: 1", so they depend on
    // the English interface.
    test::EnglishUi english;
};

QStringList g_opened;

TEST_F(SmallDialogs, AboutBoxOpensOnlyWebLinks) {
    g_opened.clear();
    TAboutForm::SetUrlOpener([](const QString& url) { g_opened << url; });
    TAboutForm about;
    about.SetURL("https://kestrova.example");
    EXPECT_EQ(about.findChild<QLabel*>("lblWeb")->text(), "Web: https://kestrova.example");
    // The e-mail label is clicked first, so the contacts page must be the first entry in g_opened
    // and the site itself the second.
    QTest::mouseClick(about.findChild<QLabel*>("lblEmail"), Qt::LeftButton);
    QTest::mouseClick(about.findChild<QLabel*>("lblWeb"), Qt::LeftButton);
    EXPECT_EQ(g_opened, (QStringList{"https://kestrova.example/contacts/", "https://kestrova.example"}));
    about.SetURL("javascript:alert(1)");
    QTest::mouseClick(about.findChild<QLabel*>("lblWeb"), Qt::LeftButton);
    // Still the two entries from before: the click on a javascript: address never reached the
    // opener.
    EXPECT_EQ(g_opened.size(), 2);
    about.SetURL("https://kestrova.example");
    about.show();
    test::SaveScreenshot(about, "about");
    TAboutForm::SetUrlOpener(nullptr);
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(SmallDialogs, LanguagePickerFindsCodesAndNames) {
    TFormLanguageSelect picker(LanguageList());
    auto* combo = picker.findChild<QComboBox*>("cbLanguage");
    // One entry more than the list has languages, because entry 0 is the system language.
    ASSERT_EQ(combo->count(), static_cast<int>(LanguageList().Count()) + 1);
    EXPECT_EQ(combo->itemText(0), "System language");
    // Codes are matched without regard to case, and the answer comes back in lower case.
    picker.SetLanguage("RU");
    EXPECT_EQ(picker.Language(), "ru");
    // A code that is not in the list selects entry 0 instead of keeping the previous choice, "ru".
    picker.SetLanguage("xx");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(picker.Language(), "");
    picker.SetLanguage("en");
    picker.show();
    test::SaveScreenshot(picker, "language_select");
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.Language(), "en");
}

// The open list: rows 20 pixels high, each with its language's flag before the name ("auto" for
// the system language) and none for a language no flag is drawn for; the choice is made there.
TEST_F(SmallDialogs, LanguagePickerRowsShowFlags) {
    TLanguageList list;
    for (const TLanguagePreset& p : LanguagePresets()) list.Add(p);
    // Added to a copy of the presets as the one language without a flag; the loop below recognises
    // it by its LCID, 1050.
    list.Add({"hr", "Croatian", 1050, ""});
    TFormLanguageSelect picker(list);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    auto* combo = picker.findChild<QComboBox*>("cbLanguage");
    ASSERT_EQ(combo->count(), static_cast<int>(list.Count()) + 1);
    EXPECT_FALSE(combo->itemIcon(0).isNull());
    // Combo entry e is list item e - 1, as entry 0 is the system language. The check works both
    // ways, so a new preset without a flag fails here too.
    for (int e = 1; e < combo->count(); ++e)
        EXPECT_EQ(combo->itemIcon(e).isNull(), list.GetItem(e - 1)->LCID == 1050)
            << list.GetItem(e - 1)->Name;

    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* view = combo->view();
    // The popup may need a few turns of the event loop to appear, and its rows are measured only
    // after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
    for (int e = 0; e < combo->count(); ++e)
        EXPECT_EQ(view->visualRect(combo->model()->index(e, 0)).height(), 20) << e;
    // Drawn 4 pixels from the left and centred: Russia's white, blue and red bands; nothing
    // where the flag would be for Croatian.
    auto pixel = [&](int entry, int x, int dy) {
        const QModelIndex index = combo->model()->index(entry, 0);
        // Scrolling comes before visualRect, since the rectangle is relative to the viewport and
        // moves with the scroll position.
        view->scrollTo(index);
        const QRect r = view->visualRect(index);
        return view->viewport()->grab().toImage().pixelColor(r.left() + x, r.center().y() + dy);
    };
    const int ru = static_cast<int>(list.IndexByName("ru")) + 1;
    EXPECT_EQ(pixel(ru, 12, -4), QColor(Qt::white));
    // The coloured bands are checked by range, not by exact shade. In a 20 pixel row, offsets of
    // -4, 0 and 4 from the centre land in the upper, middle and lower band.
    const QColor blue = pixel(ru, 12, 0);
    EXPECT_TRUE(blue.blue() > 120 && blue.red() < 60) << blue.name().toStdString();
    const QColor red = pixel(ru, 12, 4);
    EXPECT_TRUE(red.red() > 160 && red.blue() < 80) << red.name().toStdString();
    const int hr = static_cast<int>(list.IndexByName("hr")) + 1;
    // x = 1 lies left of where a flag would start, so it gives the row's plain background; an
    // equal colour at x = 12 means nothing was drawn there.
    EXPECT_EQ(pixel(hr, 12, 0), pixel(hr, 1, 0));
    test::SaveScreenshot(*view, "language_select_list");
    // Down to Russian and Enter in the open list.
    for (int i = 0; i < combo->count() && view->currentIndex().row() != ru; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(picker.Language(), "ru");
}

TEST_F(SmallDialogs, AddSitesGivesTheMemoLines) {
    TAddSitesForm form;
    auto* memo = form.findChild<QPlainTextEdit*>("memSitesList");
    // The text ends in a line break, yet only two lines are expected back, with no blank third
    // one.
    memo->setPlainText("https://a.example\nhttps://b.example\n");
    EXPECT_EQ(form.Lines(), (QStringList{"https://a.example", "https://b.example"}));
    form.show();
    test::SaveScreenshot(form, "add_sites");
    EXPECT_TRUE(MemoLines("").isEmpty());
}

int g_shown = 0;
QString g_button;
bool g_buttonEnabled = false;

// The import normalises on a worker and finishes through the event loop: the call returns at
// once, and the dialog and the answer come when the loop runs.
struct ImportAnswer {
    bool called = false;
    bool confirmed = false;
    std::vector<std::string> lines;
    // The callback keeps a pointer to this object, so the ImportAnswer must stay in place and
    // alive until the answer has come or can no longer come.
    TImportURLDone Done() {
        return [this](bool ok, std::vector<std::string> l) {
            called = true;
            confirmed = ok;
            lines = std::move(l);
        };
    }
};

TEST_F(SmallDialogs, ImportDropsAndLogsNonURLsAndReturnsEditedLines) {
    SetImportURLRunner([](TImportURL& d) {
        ++g_shown;
        d.show();
        auto* button = d.findChild<QPushButton*>("btnImport");
        g_button = button->text();
        g_buttonEnabled = button->isEnabled();
        test::SaveScreenshot(d, "import_url");
        // Typed after the button's text was read, so "Import: 1" reflects the lines the import
        // itself supplied.
        d.findChild<QPlainTextEdit*>("memURL")->setPlainText("https://typed.example/x y\nnot a url");
        return static_cast<int>(QDialog::Accepted);
    });
    std::vector<std::string> logged;
    ImportAnswer answer;
    // Of the two inputs, "/a" is dropped and logged, which leaves one line for the button to
    // count.
    ShowImportURLDialog(
        "Import", nullptr, {"/a", "  https://example.com/page  "},
        [&](TMessageLvl lvl, const std::string& title, const std::string& msg) {
            EXPECT_EQ(lvl, Lvl_Error);
            logged.push_back(title + "|" + msg);
        },
        answer.Done());
    EXPECT_EQ(g_shown, 0);  // no nested loop: nothing has happened yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.called; }, 10000));
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(g_shown, 1);
    EXPECT_EQ(logged, std::vector<std::string>{"Not a web address|/a"});
    EXPECT_EQ(g_button, "Import: 1");
    EXPECT_TRUE(g_buttonEnabled);
    // Returned as typed, without a second normalisation.
    EXPECT_EQ(answer.lines, (std::vector<std::string>{"https://typed.example/x y", "not a url"}));

    SetImportURLRunner([](TImportURL& d) {
        g_button = d.findChild<QPushButton*>("btnImport")->text();
        return static_cast<int>(QDialog::Rejected);
    });
    std::vector<std::string> many;
    // More than a thousand lines, so that the count on the button needs its thousands separator.
    for (int i = 0; i < 1500; ++i) many.push_back("https://example.com/p" + std::to_string(i));
    ImportAnswer declined;
    ShowImportURLDialog("Import", nullptr, many, {}, declined.Done());
    ASSERT_TRUE(QTest::qWaitFor([&] { return declined.called; }, 10000));
    EXPECT_FALSE(declined.confirmed);
    EXPECT_EQ(g_button, "Import: 1,500");
    // Declining still hands over the lines; only the confirmed flag tells the two outcomes apart.
    ASSERT_EQ(declined.lines.size(), 1500u);
    EXPECT_EQ(declined.lines[0], "https://example.com/p0");
    SetImportURLRunner(nullptr);
}

TEST_F(SmallDialogs, ImportDroppedWhenItsWindowClosesDuringNormalising) {
    SetImportURLRunner([](TImportURL&) {
        ++g_shown;
        return static_cast<int>(QDialog::Accepted);
    });
    // The previous import test leaves the counter at 1, so it is cleared for the zero check below.
    g_shown = 0;
    std::vector<std::string> many;
    // Enough lines to keep the worker busy while the owner window is being destroyed.
    for (int i = 0; i < 200000; ++i) many.push_back("https://example.com/p" + std::to_string(i));
    ImportAnswer answer;
    {
        QWidget owner;
        ShowImportURLDialog("Import", &owner, many, {}, answer.Done());
    }  // closed while the worker normalises: it has ended with the window, its answer dropped
    // Gives an answer still waiting in the event queue its chance to arrive; without this the
    // checks below would pass even if it had not been dropped.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.called);
    EXPECT_EQ(g_shown, 0);
    SetImportURLRunner(nullptr);
}

TEST_F(SmallDialogs, ImportButtonDisabledWhenEmpty) {
    TImportURL d;
    // The button follows each SetLines call, so the same dialog goes from disabled to enabled once
    // it has a line.
    d.SetLines({});
    EXPECT_FALSE(d.findChild<QPushButton*>("btnImport")->isEnabled());
    d.SetLines({"https://example.com/"});
    EXPECT_TRUE(d.findChild<QPushButton*>("btnImport")->isEnabled());
}

}  // namespace
}  // namespace kes
