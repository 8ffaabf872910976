/*
 * Drives the proxy editor and the form for adding a list of proxies through their own widgets,
 * found by object name, so renaming a widget breaks these tests. Input goes in through SetProxy,
 * the fields or key presses. The outcome is read from enabled states, field styles, the error
 * label, the dialog's result and finally the proxy or lines handed back. Each test builds its own
 * dialog, so no input carries over between tests.
 */
#include "ui/dialogs/proxy_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "support/english_ui.h"
#include "support/screenshots.h"

namespace kes {
namespace {

class ProxyDialogs : public ::testing::Test {
protected:
    // As a fixture member it is built before a test creates its dialog and outlives that dialog.
    test::EnglishUi english;
};

TEST_F(ProxyDialogs, EditorLoadsChecksAndStoresAProxy) {
    TProxyEditorDlg dlg;
    auto* ok = dlg.findChild<QPushButton*>("BtnOk");
    auto* host = dlg.findChild<QLineEdit*>("edHost");
    auto* login = dlg.findChild<QLineEdit*>("edLogin");
    auto* auth = dlg.findChild<QCheckBox*>("cbUseAuth");
    EXPECT_FALSE(ok->isEnabled());  // no host yet
    EXPECT_EQ(dlg.findChild<QSpinBox*>("spPort")->value(), 3128);
    EXPECT_FALSE(login->isEnabled());

    TProxy p;
    p.SetHost("proxy.test");
    p.SetPort(8080);
    p.SetProxyType(kProxyTypeSOCKS5);
    dlg.SetProxy(p);
    EXPECT_TRUE(ok->isEnabled());
    // The check is by position: SOCKS5 has to stay the second entry of the type list.
    EXPECT_EQ(dlg.findChild<QComboBox*>("cbType")->currentIndex(), 1);
    auth->setChecked(true);
    EXPECT_TRUE(login->isEnabled());
    EXPECT_FALSE(ok->isEnabled());  // authorization without a login
    EXPECT_FALSE(login->styleSheet().isEmpty());
    login->setText("bob");
    dlg.findChild<QLineEdit*>("edPassword")->setText("pw");
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(dlg.findChild<QLineEdit*>("edPassword")->echoMode(), QLineEdit::Password);
    dlg.show();
    test::SaveScreenshot(dlg, "proxy_editor");
    // Return pressed in the host field accepts the dialog, and the edited proxy is read from it
    // afterwards.
    QTest::keyClick(host, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Proxy().Host(), "proxy.test");
    EXPECT_EQ(dlg.Proxy().Port(), 8080);
    EXPECT_TRUE(dlg.Proxy().UseAuth());
    EXPECT_EQ(dlg.Proxy().Username(), "bob");
    EXPECT_EQ(dlg.Proxy().ProxyType(), kProxyTypeSOCKS5);
}

TEST_F(ProxyDialogs, EditorMarksLoginAndPasswordOnlyWhileAuthorizationIsOn) {
    TProxyEditorDlg dlg;
    auto* login = dlg.findChild<QLineEdit*>("edLogin");
    auto* password = dlg.findChild<QLineEdit*>("edPassword");
    auto* auth = dlg.findChild<QCheckBox*>("cbUseAuth");
    TProxy p;
    p.SetHost("h");
    p.SetPort(3128);
    dlg.SetProxy(p);
    // The box has to start unchecked: setChecked(true) on a checked box emits no toggled signal,
    // so the marks below would prove nothing.
    ASSERT_FALSE(auth->isChecked());
    EXPECT_TRUE(login->styleSheet().isEmpty());
    EXPECT_TRUE(password->styleSheet().isEmpty());
    auth->setChecked(true);
    EXPECT_FALSE(login->styleSheet().isEmpty());
    EXPECT_FALSE(password->styleSheet().isEmpty());
    auth->setChecked(false);
    EXPECT_TRUE(login->styleSheet().isEmpty());
    EXPECT_TRUE(dlg.findChild<QLineEdit*>("edHost")->styleSheet().isEmpty());
}

TEST_F(ProxyDialogs, EditorPortOutsideTheRangeIsHeldInIt) {
    TProxyEditorDlg dlg;
    TProxy p;
    p.SetHost("h");
    p.SetPort(0);
    dlg.SetProxy(p);
    // Port 0 lies below the field's range and comes out as 1, the lowest port it holds.
    EXPECT_EQ(dlg.findChild<QSpinBox*>("spPort")->value(), 1);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(ProxyDialogs, EditorKeepsThePasswordOfAPastedLine) {
    TProxyEditorDlg dlg;
    auto* host = dlg.findChild<QLineEdit*>("edHost");
    auto* error = dlg.findChild<QLabel*>("lblError");
    // A child's isVisible() is true only while its window is shown, so the error label can be
    // checked only after this.
    dlg.show();
    host->setText("10.0.0.1:port");  // no proxy: refused, named, the editor stays open
    QTest::keyClick(host, Qt::Key_Return);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains("10.0.0.1:port"));
    test::SaveScreenshot(dlg, "proxy_editor_refused_host");
    host->setText("10.0.0.1:3128:alice:pa:ss");
    QTest::keyClick(host, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Proxy().Host(), "10.0.0.1");
    EXPECT_EQ(dlg.Proxy().Port(), 3128);
    EXPECT_TRUE(dlg.Proxy().UseAuth());
    EXPECT_EQ(dlg.Proxy().Username(), "alice");
    EXPECT_EQ(dlg.Proxy().Password(), "pa:ss");
}

TEST_F(ProxyDialogs, AddListGivesTheLinesAndNamesThoseThatAreNoProxy) {
    TAddProxyListForm form;
    auto* memo = form.findChild<QPlainTextEdit*>("memList");
    memo->setPlainText("a.test:3128\nb.test:8080:u:p\n");
    // The line break at the end adds no empty third entry.
    EXPECT_EQ(form.GetList(), (QStringList{"a.test:3128", "b.test:8080:u:p"}));
    form.show();
    test::SaveScreenshot(form, "proxy_add_list");
    // One bad line is enough to refuse the list, even though the first line is a proxy.
    memo->setPlainText("a.test:3128\nno port here\n");
    form.findChild<QPushButton*>("btnOK")->click();
    EXPECT_NE(form.result(), QDialog::Accepted);
    auto* error = form.findChild<QLabel*>("lblError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains("no port here"));
    test::SaveScreenshot(form, "proxy_add_list_refused");
    // The refused form is still usable: with the bad line gone, the same button accepts it.
    memo->setPlainText("a.test:3128\n");
    form.findChild<QPushButton*>("btnOK")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace kes
