#pragma once
// The language picker. The caller sets Language to the current code, runs exec() and on
// Accepted reads Language ("" for the system language).
#include <QDialog>
#include <string>
#include <string_view>

class QComboBox;
class QPushButton;

namespace kes {

class TLanguageList;

class TFormLanguageSelect : public QDialog {
    Q_OBJECT
public:
    // The list must outlive the dialog.
    explicit TFormLanguageSelect(const TLanguageList& languages, QWidget* parent = nullptr);
    std::string Language() const;
    void SetLanguage(std::string_view value);

private:
    const TLanguageList& languages_;
    QComboBox* cbLanguage;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

}  // namespace kes
