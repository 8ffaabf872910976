/*
 * Implements a dialog that edits one proxy and another that takes a pasted list of them. In the
 * editor, SetProxy fills the fields and any edit runs UpdateControls, which refreshes the marks
 * and the OK button. Both dialogs override accept: the input is checked first, a problem is shown
 * in a red label, and the dialog closes only when the check passes. The caller's proxy is only
 * read, as the editor works on its own copy.
 */
#include "ui/dialogs/proxy_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "ui/control/proxy_edit.h"
#include "ui/dialogs/add_sites_form.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

QLabel* ErrorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName("lblError");
    label->setWordWrap(true);
    label->setStyleSheet("QLabel { color: #c00000; }");
    // Hidden until there is an error, so it takes no room in the layout.
    label->hide();
    return label;
}

void ShowError(QLabel* label, const std::string& text) {
    label->setText(QString::fromStdString(text));
    // An empty text hides the label, so passing the result of a successful check also removes an
    // earlier message.
    label->setVisible(!text.empty());
}

// Marks an empty field the dialog needs; a field it does not need (the login and password
// while authorization is off) is never marked.
void MarkEmpty(QLineEdit* edit, bool needed = true) {
    // Text made only of spaces counts as empty. Setting an empty style sheet removes the mark and
    // brings back the normal look.
    edit->setStyleSheet(
        needed && edit->text().trimmed().isEmpty() ? "QLineEdit { background-color: #ffb3b3; }" : "");
}

}  // namespace

TProxyEditorDlg::TProxyEditorDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("ProxyEditorDlg");
    setWindowTitle(LangText("nameProxyEditor"));
    cbType = new QComboBox(this);
    cbType->setObjectName("cbType");
    // The order matters: SetProxy and accept both take index 0 as HTTP and index 1 as SOCKS5.
    cbType->addItems({"HTTP", "SOCKS5"});
    edHost = new QLineEdit(this);
    edHost->setObjectName("edHost");
    spPort = new QSpinBox(this);
    spPort->setObjectName("spPort");
    // Typed values outside 1..65535 are held at the nearest end.
    spPort->setRange(1, 65535);
    spPort->setValue(3128);
    cbUseAuth = new QCheckBox(LangText("nameUseAuth"), this);
    cbUseAuth->setObjectName("cbUseAuth");
    edLogin = new QLineEdit(this);
    edLogin->setObjectName("edLogin");
    edPassword = new QLineEdit(this);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton(LangText("OK"), QDialogButtonBox::AcceptRole);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setDefault(true);
    BtnCancel = buttons->addButton(LangText("Cancel"), QDialogButtonBox::RejectRole);
    BtnCancel->setObjectName("BtnCancel");
    // Goes to the override, so pressing OK runs the field checks before the dialog can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &TProxyEditorDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(LangText("nameProxyType"), cbType);
    form->addRow(LangText("nameProxyHost"), edHost);
    form->addRow(LangText("nameProxyPort"), spPort);
    form->addRow(QString(), cbUseAuth);
    form->addRow(LangText("nameProxyLogin"), edLogin);
    form->addRow(LangText("nameProxyPass"), edPassword);
    lblError = ErrorLabel(this);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(lblError);
    lay->addStretch(1);
    lay->addWidget(buttons);
    resize(360, sizeHint().height());

    // Connected only after all the controls exist, because UpdateControls uses the fields and
    // BtnOk without testing for null.
    for (QLineEdit* e : {edHost, edLogin, edPassword})
        connect(e, &QLineEdit::textChanged, this, &TProxyEditorDlg::UpdateControls);
    connect(spPort, &QSpinBox::valueChanged, this, &TProxyEditorDlg::UpdateControls);
    connect(cbUseAuth, &QCheckBox::toggled, this, &TProxyEditorDlg::UpdateControls);
    // Nothing has been edited yet, so no signal has set the first state. This call marks the empty
    // host and disables the login and password.
    UpdateControls();
}

void TProxyEditorDlg::SetProxy(const TProxy& proxy) {
    // Takes a copy, so cancelling the dialog leaves the caller's object as it was.
    proxy_.Assign(proxy);
    edHost->setText(QString::fromStdString(proxy.Host()));
    spPort->setValue(ClampProxyPort(proxy.Port()));
    cbUseAuth->setChecked(proxy.UseAuth());
    edLogin->setText(QString::fromStdString(proxy.Username()));
    edPassword->setText(QString::fromStdString(proxy.Password()));
    cbType->setCurrentIndex(proxy.ProxyType() == kProxyTypeSOCKS5 ? 1 : 0);
    // The setters above may each run UpdateControls with the fields half loaded, or not at all
    // when a value is unchanged. This last call settles the state from the complete set.
    UpdateControls();
}

void TProxyEditorDlg::UpdateControls() {
    const bool auth = cbUseAuth->isChecked();
    // Disabling keeps the text, so turning authorization off and on again does not lose a typed
    // login. With authorization on and no login, the field is enabled and marked.
    edLogin->setEnabled(auth);
    edPassword->setEnabled(auth);
    MarkEmpty(edHost);
    MarkEmpty(edLogin, auth);
    MarkEmpty(edPassword, auth);
    BtnOk->setEnabled(ProxyEditorCanConfirm(edHost->text().toStdString(), spPort->value(), auth,
                                            edLogin->text().toStdString()));
}

void TProxyEditorDlg::accept() {
    // accept can also be called without the button, so the button's state is checked here as well.
    if (!BtnOk->isEnabled()) return;
    TProxyEditorFields fields;
    fields.Host = edHost->text().toStdString();
    fields.Port = spPort->value();
    fields.UseAuth = cbUseAuth->isChecked();
    fields.Login = edLogin->text().toStdString();
    fields.Password = edPassword->text().toStdString();
    fields.ProxyType = cbType->currentIndex() == 1 ? kProxyTypeSOCKS5 : kProxyTypeHTTP;
    std::string error;
    // The fields are read into proxy_, the dialog's copy. When this returns false the dialog stays
    // open with the typed values still in place.
    const bool read = ReadProxyEditorFields(fields, proxy_, error);
    // Called on success too, so that a message from an earlier attempt does not linger.
    ShowError(lblError, error);
    if (read) QDialog::accept();
}

TAddProxyListForm::TAddProxyListForm(QWidget* parent) : QDialog(parent) {
    setObjectName("AddProxyListForm");
    setWindowTitle(LangText("nameProxyListAdd"));
    resize(420, 340);
    lblHint = new QLabel(LangText("AddProxyHint"), this);
    lblHint->setObjectName("lblHint");
    lblHint->setWordWrap(true);
    memList = new QPlainTextEdit(this);
    memList->setObjectName("memList");
    // Without wrapping, each line on screen is one line of the list, which makes a refused line
    // easier to find.
    memList->setLineWrapMode(QPlainTextEdit::NoWrap);
    memList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LangText("OK"), QDialogButtonBox::AcceptRole)->setObjectName("btnOK");
    buttons->addButton(LangText("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &TAddProxyListForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lblError = ErrorLabel(this);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(lblHint);
    // The stretch of 1 gives the list all the extra height when the window grows.
    lay->addWidget(memList, 1);
    lay->addWidget(lblError);
    lay->addWidget(buttons);
}

void TAddProxyListForm::accept() {
    // Lines that give no proxy are named and the list stays open: skipped quietly, a list in
    // another form ("host port") would add nothing without the user learning why.
    std::vector<std::string> lines;
    for (const QString& line : GetList()) lines.push_back(line.toStdString());
    const std::string refused = RefusedProxyLinesMessage(lines);
    ShowError(lblError, refused);
    // One refused line holds back the whole list. With two good lines and one bad one the dialog
    // stays open, and the user can correct the text and press OK again.
    if (refused.empty()) QDialog::accept();
}

QStringList TAddProxyListForm::GetList() const {
    // Split from the text on each call, so accept and a caller reading the list afterwards get the
    // same lines as long as the text is not changed.
    return MemoLines(memList->toPlainText());
}

}  // namespace kes
