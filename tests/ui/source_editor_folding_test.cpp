// The rule tester's page editor folds elements and comments from marks in its gutter, draws
// indent guides, and never loses or hides text being edited; its result editor does none of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>
#include <memory>

#include "support/qt_main_loop_scope.h"
#include "support/qt_test_app.h"
#include "support/screenshots.h"
#include "ui/dialogs/rule_tester_form.h"
#include "ui/dialogs/source_editor.h"

namespace kes {
namespace {

const QString kPage =
    "<html>\n"                   // 0
    "<body>\n"                   // 1
    "    <div class=\"a\">\n"    // 2
    "        <p>one</p>\n"       // 3
    "        <p>two</p>\n"       // 4
    "    </div>\n"               // 5
    "    <!-- a note\n"          // 6
    "         over lines -->\n"  // 7
    "</body>\n"                  // 8
    "</html>\n";                 // 9

class SourceEditorFoldingTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtTestApp();
        tester_ = std::make_unique<TfmReqTest>();
        tester_->resize(1000, 760);
        tester_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tester_.get()));
        html_ = tester_->findChild<TSourceEditor*>("edHTML");
        result_ = tester_->findChild<TSourceEditor*>("edResult");
        ASSERT_TRUE(html_ && result_);
    }
    // The page in the editor, its folds found (they are looked for once typing pauses).
    void Load(TSourceEditor* editor, const QString& text) {
        editor->setPlainText(text);
        if (editor->Folding()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->FoldMarkRect(2).isEmpty(); }));
        }
    }
    void ClickMark(int line) {
        const QRect mark = html_->FoldMarkRect(line);
        ASSERT_FALSE(mark.isEmpty()) << "line " << line;
        QTest::mouseClick(html_->LineNumbers(), Qt::LeftButton, {}, mark.center());
    }
    std::vector<int> HiddenLines(TSourceEditor* editor) const {
        std::vector<int> hidden;
        for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
            if (!b.isVisible()) hidden.push_back(b.blockNumber());
        return hidden;
    }

    test::ScopedQtMainLoop loop_;  // the folds are found on a worker
    std::unique_ptr<TfmReqTest> tester_;
    TSourceEditor* html_ = nullptr;
    TSourceEditor* result_ = nullptr;
};

TEST_F(SourceEditorFoldingTest, TheGutterMarkCollapsesAndExpandsWithTheTextIntact) {
    Load(html_, kPage);
    for (int line : {0, 1, 2, 6}) EXPECT_FALSE(html_->FoldMarkRect(line).isEmpty()) << line;
    for (int line : {3, 4, 5, 7, 8, 9}) EXPECT_TRUE(html_->FoldMarkRect(line).isEmpty()) << line;

    // A click beside the mark, on the line number, folds nothing.
    QTest::mouseClick(html_->LineNumbers(), Qt::LeftButton, {},
                      QPoint(4, html_->FoldMarkRect(2).center().y()));
    EXPECT_TRUE(HiddenLines(html_).empty());

    ClickMark(2);
    EXPECT_TRUE(html_->IsCollapsed(2));
    EXPECT_EQ(HiddenLines(html_), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(html_->toPlainText(), kPage);
    // The comment's mark now stands right under the collapsed line.
    EXPECT_EQ(html_->FoldMarkRect(6).top() - html_->FoldMarkRect(2).top(),
              html_->FoldMarkRect(2).top() - html_->FoldMarkRect(1).top());
    test::SaveScreenshot(*tester_, "rule_tester_folded");

    // The collapsed line's mark shows what it hides when the pointer rests on it.
    const QRect collapsed = html_->CollapsedMarkRect(2);
    ASSERT_FALSE(collapsed.isEmpty());
    QHelpEvent hover(QEvent::ToolTip, collapsed.center(), html_->viewport()->mapToGlobal(collapsed.center()));
    QApplication::sendEvent(html_->viewport(), &hover);
    // (From the left edge: the indentation the lines share is taken off.)
    EXPECT_EQ(QToolTip::text(),
              "<pre>    &lt;p&gt;one&lt;/p&gt;\n    &lt;p&gt;two&lt;/p&gt;\n&lt;/div&gt;</pre>");
    QToolTip::hideText();

    // Everything selected is everything copied, the hidden lines too.
    QTest::keyClick(html_, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(html_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), kPage);

    // A click on the collapsed line's mark opens it too.
    QTest::mouseClick(html_->viewport(), Qt::LeftButton, {}, collapsed.center());
    EXPECT_FALSE(html_->IsCollapsed(2));
    EXPECT_TRUE(HiddenLines(html_).empty());

    // Folds inside a collapsed one come back as they were; the outer mark hides them all.
    ClickMark(6);
    ClickMark(1);
    EXPECT_EQ(HiddenLines(html_), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    ClickMark(1);
    EXPECT_EQ(HiddenLines(html_), (std::vector<int>{7}));

    // A new page opens with nothing folded.
    ClickMark(2);
    Load(html_, kPage + "<p>\n</p>\n");
    EXPECT_FALSE(html_->IsCollapsed(2));
    EXPECT_TRUE(HiddenLines(html_).empty());
}

// Typing beside a collapsed fold goes where the user sees it: a line opened under the fold's
// first line opens the fold rather than land among hidden lines.
TEST_F(SourceEditorFoldingTest, EditingBesideACollapsedFoldLosesNothing) {
    Load(html_, kPage);
    ClickMark(2);
    html_->setFocus();
    QTest::keyClick(html_, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(html_, Qt::Key_Down);
    QTest::keyClick(html_, Qt::Key_Down);
    QTest::keyClick(html_, Qt::Key_End);
    QTest::keyClicks(html_, " id=x");
    QString want = kPage;
    want.replace("<div class=\"a\">", "<div class=\"a\"> id=x");
    EXPECT_EQ(html_->toPlainText(), want);
    EXPECT_TRUE(html_->textCursor().block().isVisible());

    QTest::keyClick(html_, Qt::Key_Return);
    QTest::keyClicks(html_, "<b>new</b>");
    want.replace(" id=x\n", " id=x\n<b>new</b>\n");
    EXPECT_EQ(html_->toPlainText(), want);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !html_->IsCollapsed(2); }));
    EXPECT_TRUE(HiddenLines(html_).empty());
    EXPECT_EQ(html_->toPlainText(), want);

    // The cursor stays in sight whatever keys move it past a collapsed fold.
    ClickMark(0);
    EXPECT_FALSE(HiddenLines(html_).empty());
    for (auto key : {Qt::Key_Down, Qt::Key_End, Qt::Key_Up, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Up}) {
        QTest::keyClick(html_, key, key == Qt::Key_End ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_TRUE(html_->textCursor().block().isVisible()) << html_->textCursor().blockNumber();
    }
    EXPECT_EQ(html_->toPlainText(), want);
}

// A script whose start tag ends in "/>" runs to its end tag, as browsers read it: the colours
// show its contents as no markup, as the folds do, and the rest of the page as markup again.
TEST_F(SourceEditorFoldingTest, AScriptClosedBySlashIsColouredAsItIsFolded) {
    const QString page =
        "<script src=\"a.js\"/>\n"  // 0
        "<div class=\"x\">\n"       // 1
        "</div>\n"                  // 2
        "</script>\n"               // 3
        "<p>\n"                     // 4
        "</p>\n";                   // 5
    QApplication::clipboard()->setText(page);
    QTest::mouseClick(html_->viewport(), Qt::LeftButton);
    QTest::keyClick(html_, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(html_->toPlainText(), page);
    const auto formats = [&](int line) {
        return html_->document()->findBlockByNumber(line).layout()->formats();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !html_->FoldMarkRect(4).isEmpty() && !formats(5).isEmpty(); }));
    for (int line : {1, 2}) EXPECT_TRUE(formats(line).isEmpty()) << line;
    for (int line : {0, 3, 4}) EXPECT_FALSE(formats(line).isEmpty()) << line;
    EXPECT_TRUE(html_->FoldMarkRect(1).isEmpty());
    ClickMark(0);
    EXPECT_EQ(HiddenLines(html_), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(html_->toPlainText(), page);
}

// The page editor draws grey guides behind its indented lines and gives its gutter room for the
// marks; the result editor, with the same lines, has neither marks nor guides.
TEST_F(SourceEditorFoldingTest, TheResultEditorHasNoMarksNorGuides) {
    Load(html_, kPage);
    Load(result_, kPage);
    EXPECT_TRUE(result_->FoldMarkRect(2).isEmpty());
    EXPECT_GT(html_->LineNumbers()->width(), result_->LineNumbers()->width());
    // A click where the page editor has its mark folds nothing here.
    QTest::mouseClick(result_->LineNumbers(), Qt::LeftButton, {},
                      QPoint(result_->LineNumbers()->width() - 6, html_->FoldMarkRect(2).center().y()));
    EXPECT_TRUE(HiddenLines(result_).empty());

    // Line 3 is indented by eight columns: guides at columns 0 and 4, none under its text.
    const auto guidePixels = [](TSourceEditor* editor) {
        const QImage shot = editor->viewport()->grab().toImage();
        const QTextBlock line = editor->document()->findBlockByNumber(3);
        const int y = editor->cursorRect(QTextCursor(line)).center().y();
        const QColor base = editor->palette().color(QPalette::Base);
        const int margin = qRound(editor->document()->documentMargin());
        const int column = editor->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        int guides = 0;
        for (int x = 0; x < margin + 8 * column; ++x)
            if (shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio()) != base) ++guides;
        return guides;
    };
    EXPECT_EQ(guidePixels(html_), 2);
    EXPECT_EQ(guidePixels(result_), 0);
}

}  // namespace
}  // namespace kes
