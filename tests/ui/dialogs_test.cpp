/*
 * Runs the dialog helpers and the two progress windows on real Qt widgets, with test doubles
 * giving the user's answers. The fixture first makes the application, then installs scripted
 * yes/no boxes, so overwrite questions are answered in code and no modal box blocks the run. Save
 * dialogs get their path from a chooser function in the same way. Tests set the message texts they
 * compare, and the fixture resets the language state on both sides of a test. The progress windows
 * need the event loop to turn, because their timers move the bars.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <thread>

#include "foundation/language.h"
#include "foundation/text_messages.h"
#include "support/language_scope.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/progress_windows.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

QApplication& app() {
    return test::QtTestApp();
}

// Gives every yes/no question the answer set in advance and records it as "caption|text", so one
// comparison covers both parts. The list is not cleared within a test, so its size counts the
// questions since the test began.
class ScriptedBoxes : public TMessageBoxes {
public:
    bool answer = true;
    QStringList asked;
    bool AskYesNo(QWidget*, const QString& caption, const QString& text, Icon) override {
        asked << caption + "|" + text;
        return answer;
    }
    void Show(QWidget*, const QString&, const QString&, Icon) override {}
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because Qt cannot build a widget before a QApplication exists.
        app();
        ResetLanguageState();
        SetMessageBoxes(&boxes);
    }
    void TearDown() override {
        // The boxes are a member of this fixture, so the pointer is withdrawn before the fixture
        // is destroyed. The chooser goes too: a test's lambda captures locals that no longer exist
        // here.
        SetMessageBoxes(nullptr);
        SetSaveFileChooser(nullptr);
        ResetLanguageState();
    }
    ScriptedBoxes boxes;
};

TEST_F(UiTest, ControlsEnabledAndVisibleSkipNulls) {
    QWidget parent;
    auto* a = new QLineEdit(&parent);
    auto* b = new QPushButton(&parent);
    // The null stands before b, so b's disabled state shows that a null is skipped and does not
    // end the walk.
    SetControlsEnabled({a, nullptr, b}, false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());
    SetControlsVisible({a, nullptr}, false);
    EXPECT_TRUE(a->isHidden());
    SetControlsVisible({a}, true);
    EXPECT_FALSE(a->isHidden());  // its own flag, though the parent is not shown

    QMenu menu;
    QAction act("x");
    EXPECT_EQ(AddActionMenuItem(&menu, &act), &act);
    EXPECT_EQ(menu.actions().size(), 1);
    SetActionsEnabled({&act, nullptr}, false);
    // The menu holds the action itself, so disabling the action greys its entry with no further
    // call.
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
}

TEST_F(UiTest, MenuPoints) {
    QWidget parent;
    parent.move(100, 100);
    auto* button = new QPushButton(&parent);
    button->move(20, 30);
    auto* tool = new QToolButton(&parent);
    tool->setGeometry(40, 50, 24, 24);
    parent.show();
    // The button sits at (20, 30) in its parent and the expected point is (30, 40): ten pixels
    // right of and below its top left corner, in screen coordinates.
    EXPECT_EQ(ButtonMenuPoint(button), parent.mapToGlobal(QPoint(30, 40)));
    QPoint t = tool->mapToGlobal(QPoint(40, 50));
    EXPECT_EQ(ToolButtonMenuPoint(tool), QPoint(t.x() - 24, t.y() + 5));
    ShowButtonMenu(button);  // no menu: nothing happens
}

TEST_F(UiTest, ArrowKeyState) {
    EXPECT_FALSE(IsArrowKeyDown());
    QLineEdit edit;
    edit.show();
    QTest::keyPress(&edit, Qt::Key_Left);
    EXPECT_TRUE(IsArrowKeyDown());
    QTest::keyPress(&edit, Qt::Key_A);
    QTest::keyRelease(&edit, Qt::Key_Left);
    // A is still down at this point, so a held key that is not an arrow does not count.
    EXPECT_FALSE(IsArrowKeyDown());
}

// A one-line prompt (a new rule set's name) keeps its size, so no resize grip shows under its
// buttons, wide enough for its whole caption in either language (its icon and buttons beside
// it), and gives the typed line, or nothing when cancelled.
TEST_F(UiTest, AskTextLineKeepsItsSizeAndGivesTheLine) {
    for (const char* lang : {"en", "ru"}) {
        const test::LanguageForScope language(lang);
        for (const char* key :
             {"nameNewTemplate", "nameNewTemplateName", "nameAddGroup", "nameChangeAlias"}) {
            const QString caption = LangText(key).replace("%s", "shop.example.com");
            for (const bool accept : {true, false}) {
                SCOPED_TRACE(caption.toStdString() + (accept ? ", accepted" : ", cancelled"));
                bool fixed = false;
                int width = 0;
                // AskTextLine returns only after its dialog closes, so the dialog can be reached
                // only from a timer started before the call. A tick that comes before the dialog
                // is active does nothing and leaves the timer running.
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
                    if (!d) return;
                    poll.stop();
                    fixed = d->minimumSize() == d->maximumSize();
                    width = d->width();
                    // Typed in both cases, so the cancelled one shows that neither the new text
                    // nor the initial "old" is given back.
                    d->setTextValue("new set");
                    if (accept)
                        d->accept();
                    else
                        d->reject();
                });
                poll.start(0);
                const std::optional<QString> line = AskTextLine(nullptr, caption, "Name:", "old");
                EXPECT_TRUE(fixed);
                QFont bold = QApplication::font();
                bold.setBold(true);
                EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(caption) + 100);
                EXPECT_EQ(line.has_value(), accept);
                EXPECT_EQ(line.value_or("none"), accept ? "new set" : "none");
            }
        }
    }
}

TEST_F(UiTest, ConfirmOverwriteNeverDeletes) {
    test::TempDir dir;
    QString existing = QString::fromStdString(dir.file("report.csv").string());
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the first question.
    std::ofstream(dir.file("report.csv")) << "old";
    TextMessages().SetSMsg("File exists", "File %s exists. Overwrite?");
    TextMessages().SetSMsg("Project exporting", "Export");

    QString absent = QString::fromStdString(dir.file("new.csv").string());
    EXPECT_EQ(ConfirmOverwrite(absent), absent);
    EXPECT_TRUE(boxes.asked.isEmpty());  // no box for a new file

    EXPECT_EQ(ConfirmOverwrite(existing), existing);
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0], "Export|File " + existing + " exists. Overwrite?");
    EXPECT_TRUE(QFileInfo::exists(existing));  // still there until the new file is complete

    boxes.answer = false;
    // A refusal comes back as an empty path, the same result a cancelled Save dialog gives.
    EXPECT_EQ(ConfirmOverwrite(existing), "");
    EXPECT_TRUE(QFileInfo::exists(existing));
}

TEST_F(UiTest, SaveDialogsApplyExtensionThenAskAboutTheRealName) {
    test::TempDir dir;
    std::ofstream(dir.file("report.txt.csv")) << "old";
    QString chosen;
    QString seenFilter;
    // Stands in for the system's file dialog. It captures chosen by reference, so assigning a new
    // path later changes what the next dialog returns without installing another chooser.
    SetSaveFileChooser([&](QWidget*, const QString&, const QString& filter) {
        seenFilter = filter;
        return chosen;
    });
    chosen = QString::fromStdString(dir.file("report.txt").string());
    boxes.answer = false;
    // The chosen report.txt lacks the CSV extension, so .csv is added and the question is about
    // report.txt.csv. Asking about the chosen name instead would miss the existing file, since
    // report.txt is not there.
    EXPECT_EQ(SaveCSVFileDialog("report", nullptr), "");  // report.txt.csv exists, declined
    EXPECT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(seenFilter, "CSV files (*.csv)");

    chosen = QString::fromStdString(dir.file("book.xls").string());
    // An .xls ending is replaced, giving book.xlsx and not book.xls.xlsx. The scripted answer is
    // still no, but the target does not exist, so nothing is asked and the path is returned.
    EXPECT_EQ(SaveExcelFileDialog("book", nullptr), QString::fromStdString(dir.file("book.xlsx").string()));
    chosen = QString::fromStdString(dir.file("notes").string());
    EXPECT_EQ(SaveTextFileDialog("notes", nullptr), QString::fromStdString(dir.file("notes.txt").string()));
    chosen.clear();  // cancelled
    EXPECT_EQ(SaveCSVFileDialog("x", nullptr), "");
    EXPECT_EQ(boxes.asked.size(), 1);
}

TEST_F(UiTest, DateRangeCombo) {
    TextMessages().SetSMsg("nameDtRangeCustom", "Custom");
    QComboBox combo;
    // Four codes give three items: 99 is unknown and adds nothing, while 22 is added with an empty
    // text and can still be selected by its code.
    for (int code : {1, 0, 22, 99}) AddDateRangeItem(&combo, code);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), "nameDtRangeMonth");
    EXPECT_EQ(combo.itemText(1), "Custom...");
    EXPECT_EQ(combo.itemText(2), "");
    SelectDateRange(&combo, 22);
    EXPECT_EQ(GetSelectedDateRange(&combo), 22);
    SelectDateRange(&combo, 5);  // not present: unchanged
    EXPECT_EQ(GetSelectedDateRange(&combo), 22);
    combo.setCurrentIndex(-1);
    // No selection reads as 0, the code that was also added for the custom range.
    EXPECT_EQ(GetSelectedDateRange(&combo), 0);
}

TEST_F(UiTest, ProgressBar2CopiesValuesFromThreadsOnItsTimer) {
    TProgressBar2 w;
    auto* bar1 = w.findChild<QProgressBar*>("ProgressBar1");
    auto* bar2 = w.findChild<QProgressBar*>("ProgressBar2");
    ASSERT_TRUE(bar1 && bar2 && w.findChild<QPushButton*>("btnCancel"));
    auto* timer = w.findChild<QTimer*>("StepTimer");
    EXPECT_EQ(timer->interval(), 70);
    EXPECT_FALSE(timer->isActive());
    w.Clear();
    w.SetMax1(10);
    w.Show();
    EXPECT_TRUE(timer->isActive());
    std::thread worker([&] {
        auto ev = w.Event();
        w.StepIt1();
        w.StepIt1();
        ev(pbSetMax, 50);
        for (int i = 0; i < 20; ++i) ev(pbStep2, 0);
        w.CaptionSync("Saving pages");
    });
    // The GUI thread blocks here without handling events, so the worker's calls, CaptionSync
    // included, must not wait for it or the two would deadlock.
    worker.join();
    EXPECT_EQ(bar1->value(), 0);  // nothing shown before the timer runs
    // This wait turns the event loop until a timer tick copies the stored values: two steps on the
    // first bar, twenty of fifty on the second, and the caption.
    QTRY_COMPARE_WITH_TIMEOUT(bar2->value(), 20, 2000);
    EXPECT_EQ(bar1->value(), 2);
    EXPECT_EQ(bar2->maximum(), 50);
    EXPECT_EQ(w.windowTitle(), "Saving pages");
    w.hide();
    EXPECT_FALSE(timer->isActive());
}

TEST_F(UiTest, ProgressBar2CancelFlagAndShowClears) {
    TProgressBar2 w;
    int calls = 0;
    w.OnCancel = [&](TProgressBar2* sender) {
        EXPECT_EQ(sender, &w);
        ++calls;
    };
    QTest::mouseClick(w.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    EXPECT_TRUE(w.IsCancelled());
    EXPECT_EQ(calls, 1);
    // Showing the window drops the cancel left from before, so a window used again does not start
    // out cancelled.
    w.Show();
    EXPECT_FALSE(w.IsCancelled());
    w.DisableCancel();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.IsCancelled());
}

TEST_F(UiTest, ProgressBarFormModesAndEndless) {
    TextMessages().SetSMsg("Export", "Exporting");
    TProgressBarForm w;
    auto* bar = w.findChild<QProgressBar*>("ProgressBar1");
    auto* cancel = w.findChild<QPushButton*>("btnCancel");
    w.Show(pbExporting);
    w.SetMax(200);
    w.SetProgress(25);
    // 25 of 200 is 12.5 percent, shown as 12 and not 13.
    EXPECT_EQ(w.windowTitle(), "Exporting (12%)");
    EXPECT_EQ(bar->value(), 25);
    w.SetMode(pbUpdating);
    EXPECT_FALSE(cancel->isEnabled());
    // Also turns the Cancel button back on, which the updating mode had disabled.
    w.RunInfinity(pbLoading);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    w.SetProgress(50);
    EXPECT_EQ(w.windowTitle(), "Loading");  // never a percentage in the endless mode
    // The bar passes the 50 set above with no further call, moved by the window's own timer.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 50, 2000);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(w.IsCancelled());
    // Stopping hides the window and clears both the bar and the cancel flag, so a caller must read
    // IsCancelled before this call.
    w.StopInfinity();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.IsCancelled());
    EXPECT_EQ(bar->value(), 0);
}

}  // namespace
}  // namespace kes
