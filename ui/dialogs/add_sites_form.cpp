/*
 * A dialog with one text box and OK and Cancel buttons, which end exec() as accepted or rejected.
 * Lines() reads the box when called and splits its text through MemoLines, without trimming lines
 * or checking that they are addresses.
 */
#include "ui/dialogs/add_sites_form.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/lang_qt.h"

namespace kes {

QStringList MemoLines(const QString& text) {
    if (text.isEmpty()) return {};
    QStringList lines = text.split('\n');
    // Just one empty entry goes, so blank lines elsewhere stay: "a\n\nb\n" splits into "a", "",
    // "b", "" and gives "a", "", "b".
    if (lines.back().isEmpty()) lines.removeLast();  // a final line break starts no line
    return lines;
}

TAddSitesForm::TAddSitesForm(QWidget* parent) : QDialog(parent) {
    setObjectName("AddSitesForm");
    setWindowTitle(LangText("Add Sites"));
    resize(269, 310);
    memSitesList = new QPlainTextEdit(this);
    memSitesList->setObjectName("memSitesList");
    // A long address stays on one visual line and scrolls sideways.
    memSitesList->setLineWrapMode(QPlainTextEdit::NoWrap);
    memSitesList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memSitesList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(LangText("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("btnOK");
    auto* cancel = buttons->addButton(LangText("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(memSitesList, 1);
    lay->addWidget(buttons);
}

QStringList TAddSitesForm::Lines() const {
    return MemoLines(memSitesList->toPlainText());
}

}  // namespace kes
