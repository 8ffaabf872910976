#pragma once
// The URL-list import: the lines are trimmed and normalised (on a worker, with a progress
// window for long lists), lines that are no http(s) URL are logged and dropped, and the rest
// are shown for the user to edit before importing.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "foundation/log.h"

class QPlainTextEdit;
class QPushButton;

namespace kes {

class TImportURL : public QDialog {
    Q_OBJECT
public:
    explicit TImportURL(QWidget* parent = nullptr);
    void SetLines(const std::vector<std::string>& lines);
    std::vector<std::string> Lines() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void UpdateButton();

    QPlainTextEdit* memURL;
    QPushButton* btnImport;
    QPushButton* btnCancel;
};

// Normalises the lines on a worker, then shows the dialog. done runs on the main thread, after
// the dialog: true with the dialog's lines as typed when the user confirmed, otherwise false with
// the normalised lines. Rejected lines go to `log` at error level. Closing `owner` first drops
// the import without calling done. A line without a scheme gets `scheme`.
using TImportURLDone = std::function<void(bool confirmed, std::vector<std::string> lines)>;
void ShowImportURLDialog(const QString& caption, QWidget* owner, std::vector<std::string> lines,
                         const TLogMessageEvent2& log, TImportURLDone done,
                         const std::string& scheme = "https");

// Runs the dialog once normalised (tests replace exec()).
void SetImportURLRunner(int (*runner)(TImportURL& dialog));

}  // namespace kes
