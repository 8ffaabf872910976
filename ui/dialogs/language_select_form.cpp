#include "ui/dialogs/language_select_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/language.h"
#include "ui/control/small_dialogs.h"
#include "ui/qt/lang_qt.h"

namespace kes {

TFormLanguageSelect::TFormLanguageSelect(const TLanguageList& languages, QWidget* parent)
    : QDialog(parent), languages_(languages) {
    setObjectName("FormLanguageSelect");
    setWindowTitle(LangText("Language selection"));
    resize(362, 114);

    auto* label = new QLabel(LangText("Language:"), this);
    label->setObjectName("lblLanguage");
    cbLanguage = new QComboBox(this);
    cbLanguage->setObjectName("cbLanguage");
    cbLanguage->setIconSize(QSize(16, 16));
    cbLanguage->addItem(QIcon::fromTheme("preferences-desktop-locale"), LangText("System language"));
    for (std::size_t i = 0; i < languages_.Count(); ++i)
        cbLanguage->addItem(LangText(languages_.GetItem(static_cast<std::ptrdiff_t>(i))->Name));
    cbLanguage->setCurrentIndex(0);

    btnOK = new QPushButton(LangText("OK"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(LangText("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(cbLanguage, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(row);
    lay->addStretch(1);
    lay->addLayout(buttons);
}

std::string TFormLanguageSelect::Language() const {
    return LanguageOfEntry(languages_, cbLanguage->currentIndex());
}

void TFormLanguageSelect::SetLanguage(std::string_view value) {
    cbLanguage->setCurrentIndex(LanguageEntryForValue(languages_, value));
}

}  // namespace kes
