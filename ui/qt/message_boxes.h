#pragma once
// Message boxes behind an interface, so code that asks the user can be driven in tests
// without a modal loop. The program uses the Qt boxes; tests install a scripted one.
#include <QString>
#include <string>

class QWidget;

namespace kes {

class TMessageBoxes {
public:
    enum class Icon { Information, Warning, Error, Question };
    virtual ~TMessageBoxes() = default;
    // A Yes/No box; true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& caption, const QString& text, Icon icon) = 0;
    // An OK/Cancel box for a step that cannot be undone: Cancel is the default, so Enter keeps
    // everything. True for OK. Scripted boxes answer it as a Yes/No question.
    virtual bool AskOkCancel(QWidget* owner, const QString& caption, const QString& text, Icon icon) {
        return AskYesNo(owner, caption, text, icon);
    }
    // A Yes/No box with No as the default, so Enter or Escape keeps what was not saved. True
    // for Yes. Scripted boxes answer it as any Yes/No question.
    virtual bool AskYesNoDefaultNo(QWidget* owner, const QString& caption, const QString& text, Icon icon) {
        return AskYesNo(owner, caption, text, icon);
    }
    // A box with an OK button.
    virtual void Show(QWidget* owner, const QString& caption, const QString& text, Icon icon) = 0;
};

// The boxes in use (UI thread). Without an installed one, modal QMessageBox windows owned by
// the given widget, else by the active window.
TMessageBoxes& MessageBoxes();
// Installs boxes (nullptr restores the Qt ones); the caller keeps ownership.
void SetMessageBoxes(TMessageBoxes* boxes);

// Opens a web address in the desktop's browser; when none opens, a box under caption says so
// and gives the address, so the user can open it by hand.
void OpenAddressOrSayWhere(QWidget* owner, const QString& caption, const std::string& url);

}  // namespace kes
