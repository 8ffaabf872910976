#pragma once
// The add-sites dialog: one site address per line. The caller runs exec() and on Accepted
// reads Lines().
#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

namespace kes {

// The lines of a memo's text, as a list of lines would hold them.
QStringList MemoLines(const QString& text);

class TAddSitesForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddSitesForm(QWidget* parent = nullptr);
    QStringList Lines() const;

private:
    QPlainTextEdit* memSitesList;
};

}  // namespace kes
