/*
 * Drives the custom headers frame as a user would, through its buttons, combo boxes and edits, and
 * reads the result back as rows and as a TCustomHeaders list. The User-Agent row stands apart: it
 * adds to neither RowCount nor that list. Child widgets are looked up by object name, so renaming
 * one in the frame breaks these tests.
 */
#include "ui/dialogs/custom_headers_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "support/english_ui.h"
#include "support/screenshots.h"

namespace kes {
namespace {

class CustomHeadersFrame : public ::testing::Test {
protected:
    void SetUp() override { frame.resize(520, 300); }
    QPushButton* add() { return frame.findChild<QPushButton*>("btnAdd"); }
    test::EnglishUi english;  // before any widget
    TfrmCustomHeaders frame;
};

TEST_F(CustomHeadersFrame, StartsWithTheDisabledUserAgentRow) {
    frame.SetCustomHeaders({});
    frame.SetUserAgent("KestrovaBot/1.0");
    EXPECT_EQ(frame.RowCount(), 0);
    EXPECT_EQ(frame.UserAgentRow()->Name(), "User-Agent");
    EXPECT_EQ(frame.UserAgentRow()->Value(), "KestrovaBot/1.0");
    EXPECT_FALSE(frame.UserAgentRow()->RuleCombo()->isEnabled());
    EXPECT_TRUE(add()->isEnabled());
    EXPECT_EQ(add()->text(), "Add");
    EXPECT_EQ(frame.CustomHeaders().Count(), 0);
}

TEST_F(CustomHeadersFrame, AddedRowsOfferOnlyUnusedNamesAndLockEarlierRows) {
    frame.SetCustomHeaders({});
    add()->click();
    ASSERT_EQ(frame.RowCount(), 1);
    frame.Row(0)->SetName("Referer");
    // The text goes in through the edit itself, not SetValue, so the list read below also shows
    // that a change made in the widget reaches CustomHeaders.
    frame.Row(0)->findChild<QLineEdit*>("FValue")->setText("https://example.com/");
    add()->click();
    ASSERT_EQ(frame.RowCount(), 2);
    EXPECT_FALSE(frame.Row(0)->RuleCombo()->isEnabled());
    EXPECT_EQ(frame.Row(1)->RuleCombo()->findText("Referer"), -1);
    frame.Row(1)->SetName("Accept-Encoding");
    frame.Row(1)->SetValue("gzip");
    const TCustomHeaders& h = frame.CustomHeaders();
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h[0], (TCustomHeader{"Referer", "https://example.com/"}));
    EXPECT_EQ(h[1], (TCustomHeader{"Accept-Encoding", "gzip"}));
    test::SaveScreenshot(frame, "custom_headers");
}

TEST_F(CustomHeadersFrame, AllNamesInUseDisablesAddUntilOneIsDeleted) {
    TCustomHeaders all;
    for (const char* n : kCustomHeaderNames) all.Add(n, "v");
    all.Add("X-Own", "typed earlier");
    frame.SetCustomHeaders(all);
    EXPECT_FALSE(add()->isEnabled());
    // The 35 rows are the names in kCustomHeaderNames and X-Own after them, so the counts here and
    // the index 34 change with that list.
    ASSERT_EQ(frame.RowCount(), 35);
    EXPECT_EQ(frame.Row(34)->RuleCombo()->currentText(), "X-Own");
    // Row 3 holds a name from kCustomHeaderNames, so deleting it leaves a name free for a new row
    // and Add comes back.
    frame.Row(3)->findChild<QToolButton*>("FDelButton")->click();
    EXPECT_EQ(frame.RowCount(), 34);
    EXPECT_TRUE(add()->isEnabled());
    frame.findChild<QPushButton*>("btnClear")->click();
    EXPECT_EQ(frame.RowCount(), 0);
    EXPECT_EQ(frame.CustomHeaders().Count(), 0);
}

TEST_F(CustomHeadersFrame, BadRowsAreMarkedAndReportInvalid) {
    frame.SetCustomHeaders({});
    // A spy records only what is emitted after it is made, so it has to come before the first
    // edit.
    QSignalSpy validity(&frame, &TfrmCustomHeaders::validityChanged);
    add()->click();
    frame.Row(0)->SetName("");
    EXPECT_TRUE(frame.HasInvalidRows());
    frame.Row(0)->SetName("X-Test");
    // A line break ends a header in HTTP, so this value would send a second header, X-Injected;
    // the name is valid by now, so only the value can make the row invalid.
    frame.Row(0)->SetValue("a\r\nX-Injected: 1");
    EXPECT_TRUE(frame.HasInvalidRows());
    EXPECT_FALSE(frame.Row(0)->findChild<QLineEdit*>("FValue")->toolTip().isEmpty());
    auto* label = frame.findChild<QLabel*>("lblCheck");
    EXPECT_FALSE(label->text().isEmpty());
    frame.show();
    test::SaveScreenshot(frame, "custom_headers_invalid");
    frame.Row(0)->SetValue("ok");
    EXPECT_FALSE(frame.HasInvalidRows());
    EXPECT_TRUE(label->text().isEmpty());
    // At least two signals, for turning invalid and valid again; with none, last() below would
    // have nothing to read.
    ASSERT_GE(validity.count(), 2);
    EXPECT_EQ(validity.last().at(0).toBool(), true);
    // Host is sent but warned about.
    frame.Row(0)->SetName("Host");
    // A warning fills the same label as an error, so only HasInvalidRows tells the two apart.
    EXPECT_FALSE(frame.HasInvalidRows());
    EXPECT_FALSE(label->text().isEmpty());
    EXPECT_FALSE(frame.Row(0)->RuleCombo()->toolTip().isEmpty());
}

}  // namespace
}  // namespace kes
