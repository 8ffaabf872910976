#include "ui/qt/lang_qt.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <algorithm>
#include <fstream>

#include "foundation/language.h"
#include "foundation/lng_file.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

QApplication& app() {
    return test::QtTestApp();
}

// Keeps each box as "caption|text", so one string comparison covers both parts and no modal window
// stops the test.
class RecordingBoxes : public TMessageBoxes {
public:
    QStringList shown;
    bool answer = true;
    QStringList asked;
    bool AskYesNo(QWidget*, const QString& caption, const QString& text, Icon) override {
        asked << caption + "|" + text;
        return answer;
    }
    void Show(QWidget*, const QString& caption, const QString& text, Icon) override {
        shown << caption + "|" + text;
    }
};

// A window named like a form class, with the usual kinds of controls.
struct Form {
    // Owns the rest: the controls below are its children or grandchildren and are deleted with it,
    // so their plain pointers need no cleanup.
    QWidget window;
    QGroupBox* group;
    QPushButton* btnOk;
    QLabel* lblInfo;
    QSpinBox* seCount;
    QCheckBox* cbAll;
    QPlainTextEdit* memo;
    QComboBox* combo;
    QAction* actSave;
    Form() {
        // The object name is what ties the form to the [TTestForm] section that apply() writes.
        window.setObjectName("TTestForm");
        group = new QGroupBox(&window);
        group->setObjectName("grpOptions");
        // Sits inside the group, not directly in the window, so that both the full path
        // grpOptions.btnOk and the bare name btnOk can be tried.
        btnOk = new QPushButton(group);
        btnOk->setObjectName("btnOk");
        lblInfo = new QLabel(&window);
        lblInfo->setObjectName("lblInfo");
        seCount = new QSpinBox(&window);
        seCount->setObjectName("seCount");
        seCount->setMaximum(1000);
        cbAll = new QCheckBox(&window);
        cbAll->setObjectName("cbAll");
        memo = new QPlainTextEdit(&window);
        memo->setObjectName("memo");
        combo = new QComboBox(&window);
        combo->setObjectName("cmbMode");
        // The numbers are item data, there to show that translating the texts doesn't lose them.
        combo->addItem("a", 10);
        combo->addItem("b", 20);
        actSave = new QAction(&window);
        actSave->setObjectName("actSave");
    }
};

class FormTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        SetMessageBoxes(&boxes);
    }
    // Runs before the fixture's members are destroyed, so the global pointer never refers to a
    // dead boxes object.
    void TearDown() override { SetMessageBoxes(nullptr); }
    // Takes the lines without their section header. The name "test.lng" is not opened; it is the
    // file name that error messages quote.
    void apply(const std::string& section) {
        auto f = TLngFile::Parse("[TTestForm]\n" + section);
        LoadComponentSection(&form.window, "test.lng", f);
    }
    // Members are built in the order of declaration, and a QWidget needs a QApplication. SetUp
    // would be too late, as form is already built by then, so this must stay above form.
    struct AppFirst {
        AppFirst() { app(); }
    } appFirst;
    RecordingBoxes boxes;
    Form form;
};

// The same property name lands in different places: Caption becomes the window title, the group's
// title or the button's text, and Hint becomes the tool tip. A written \n turns into a line break,
// and quotes keep the blanks in " OK ".
TEST_F(FormTranslation, PathsAndDelphiPropertyNames) {
    apply(
        "Caption=Options window\n"
        "grpOptions.Caption=Options\n"
        "grpOptions.btnOk.Caption=\" OK \"\n"
        "btnOk.Hint=Apply\\nand close\n"  // found below the group as well
        "lblInfo.Text=Info\n"
        "seCount.Value=42\n"
        "cbAll.Checked=True\n"
        "memo.Lines=one\\ntwo\n"
        "cmbMode.Items=first\\nsecond\\nthird\n"
        "actSave.Caption=Save\n"
        "actSave.Hint=Save the file\n");
    EXPECT_EQ(form.window.windowTitle(), "Options window");
    EXPECT_EQ(form.group->title(), "Options");
    EXPECT_EQ(form.btnOk->text(), " OK ");
    EXPECT_EQ(form.btnOk->toolTip(), "Apply\nand close");
    EXPECT_EQ(form.lblInfo->text(), "Info");
    EXPECT_EQ(form.seCount->value(), 42);
    EXPECT_TRUE(form.cbAll->isChecked());
    EXPECT_EQ(form.memo->toPlainText(), "one\ntwo");
    ASSERT_EQ(form.combo->count(), 3);
    EXPECT_EQ(form.combo->itemText(1), "second");
    // Item "b" was renamed to "second" in place and still carries its 20; a cleared and refilled
    // list would have lost it.
    EXPECT_EQ(form.combo->itemData(1).toInt(), 20);
    EXPECT_EQ(form.actSave->text(), "Save");
    EXPECT_EQ(form.actSave->toolTip(), "Save the file");
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// The good line comes last, so it also proves that loading went on past the unknown names.
TEST_F(FormTranslation, MissingNamesAreSkippedQuietly) {
    apply(
        "noSuchButton.Caption=X\n"
        "grpOptions.noSuch.Caption=X\n"
        "btnOk.NoSuchProperty=X\n"
        "btnOk.objectName2=X\n"
        "lblInfo.Caption=Still applied\n");
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(form.lblInfo->text(), "Still applied");
    EXPECT_TRUE(form.window.property("NoSuchProperty").isNull());  // no dynamic property made
}

TEST_F(FormTranslation, BadValueShowsErrorAndRestStillApplies) {
    apply(
        "seCount.Value=many\n"
        "cbAll.Checked=perhaps\n"
        "lblInfo.Caption=After\n");
    // One box for each of the two bad lines. This has to be an ASSERT, because shown[0] is read
    // next.
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_TRUE(boxes.shown[0].startsWith(
        "Error|Error loading file test.lng\nCan't set property: TTestForm.seCount.Value=many\n"
        "Error reason: 'many' is not a valid integer value"))
        << boxes.shown[0].toStdString();
    // The spin box keeps its starting value of 0 when the text is no number.
    EXPECT_EQ(form.seCount->value(), 0);
    EXPECT_EQ(form.lblInfo->text(), "After");
}

TEST_F(FormTranslation, EnumsAndPictures) {
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    // Builds a picture as the file holds it: a length byte of 7, the seven letters of "TBitmap",
    // then the image data, all as hex digits.
    std::string hex = (QByteArray(1, 7) + "TBitmap" + png).toHex().toUpper().toStdString();
    // These are Qt's own property names. A set of flags is written in brackets with commas, a
    // single enum value without them.
    apply("lblInfo.alignment=[AlignRight,AlignVCenter]\nseCount.buttonSymbols=NoButtons\nlblInfo.pixmap=" +
          hex + "\n");
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join("\n").toStdString();
    EXPECT_EQ(form.lblInfo->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(form.seCount->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(form.lblInfo->pixmap().size(), QSize(2, 2));
}

TEST_F(FormTranslation, ApplyLanguageToFormUsesCurrentLanguageFile) {
    test::TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before ScanDir reads it.
    std::ofstream(dir.file("xx.lng"))
        << "[Lang]\nLCID=1049\n[Messages]\nnameOk=Хорошо\n[TTestForm]\nbtnOk.Caption=Да\n";
    ResetLanguageState();
    LanguageList().Clear();
    LanguageList().ScanDir(dir.path());
    ApplyLanguageToForm(&form.window);  // nothing loaded yet
    EXPECT_EQ(form.btnOk->text(), "");
    // The file is called xx.lng; it is found as "ru" by its LCID, 1049 being Russian.
    SetLanguage("ru");
    ApplyLanguageToForm(&form.window);
    EXPECT_EQ(form.btnOk->text(), "Да");
    // Two labels, the second null, against one key: the first must get its text and the null must
    // do no harm.
    QLabel* labels[] = {form.lblInfo, nullptr};
    std::string_view keys[] = {"nameOk"};
    SetLabelCaptions(labels, keys);
    EXPECT_EQ(form.lblInfo->text(), "Хорошо");
    // Brings back the regular language folder, as the temporary one vanishes with dir and later
    // tests use the same list.
    ResetLanguageState();
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
}

// Qt's own dialogs follow the chosen language, and English takes them back.
TEST(QtTranslations, FollowTheLanguageAndGoBackToEnglish) {
    app();
    const QString source = "Look in:";
    ASSERT_TRUE(UseQtTranslations("ru")) << "Qt's Russian translation is installed by the project's setup";
    const QString ru = QCoreApplication::translate("QFileDialog", "Look in:");
    EXPECT_NE(ru, source);
    // Looks for a letter in the range 0x400 to 0x4FF, the Cyrillic block, so the test doesn't
    // depend on Qt's exact wording.
    EXPECT_TRUE(std::any_of(ru.begin(), ru.end(), [](QChar c) {
        return c.unicode() >= 0x400 && c.unicode() < 0x500;
    })) << ru.toStdString();
    // False means that no translation is in use, which is the normal result for English; the check
    // after it shows that the Russian one has been taken out.
    EXPECT_FALSE(UseQtTranslations("en"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), source);
    // A language Qt has no file for leaves the texts English.
    EXPECT_FALSE(UseQtTranslations("xx"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), source);
}

}  // namespace
}  // namespace kes
