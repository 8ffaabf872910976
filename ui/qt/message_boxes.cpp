/*
 * Puts modal QMessageBox windows behind the TMessageBoxes interface. The three question methods
 * differ only in the buttons and default they hand to Ask, which reduces the answer to a bool.
 * Callers reach the boxes through MessageBoxes(), which picks the installed object or the static
 * Qt one on each call.
 */
#include "ui/qt/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

#include "foundation/url_functions.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

QMessageBox::Icon qtIcon(TMessageBoxes::Icon icon) {
    switch (icon) {
        case TMessageBoxes::Icon::Information:
            return QMessageBox::Information;
        case TMessageBoxes::Icon::Warning:
            return QMessageBox::Warning;
        case TMessageBoxes::Icon::Error:
            return QMessageBox::Critical;
        case TMessageBoxes::Icon::Question:
            return QMessageBox::Question;
    }
    // Reached only by a value outside the four enumerators, since the switch has no default.
    return QMessageBox::NoIcon;
}

// A two-button question; with `safeIsDefault` the safe answer is also the Enter and Escape answer.
bool Ask(QWidget* owner, const QString& caption, const QString& text, TMessageBoxes::Icon icon,
         QMessageBox::StandardButton yes, QMessageBox::StandardButton safe, bool safeIsDefault) {
    QMessageBox box(qtIcon(icon), caption, text, yes | safe, owner ? owner : QApplication::activeWindow());
    if (safeIsDefault) {
        box.setDefaultButton(safe);
        box.setEscapeButton(safe);
    }
    // Anything but the `yes` button counts as refusal: with Ok and Cancel, closing the window
    // yields Cancel, so false.
    return box.exec() == yes;
}

class QtMessageBoxes : public TMessageBoxes {
public:
    bool AskYesNo(QWidget* owner, const QString& caption, const QString& text, Icon icon) override {
        return Ask(owner, caption, text, icon, QMessageBox::Yes, QMessageBox::No, false);
    }
    bool AskYesNoDefaultNo(QWidget* owner, const QString& caption, const QString& text, Icon icon) override {
        return Ask(owner, caption, text, icon, QMessageBox::Yes, QMessageBox::No, true);
    }
    bool AskOkCancel(QWidget* owner, const QString& caption, const QString& text, Icon icon) override {
        return Ask(owner, caption, text, icon, QMessageBox::Ok, QMessageBox::Cancel, true);
    }
    void Show(QWidget* owner, const QString& caption, const QString& text, Icon icon) override {
        QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Ok,
                        owner ? owner : QApplication::activeWindow());
        box.exec();
    }
};

// Holds no widget, so it can be constructed before QApplication exists; each box is built inside a
// call.
QtMessageBoxes qtBoxes;
TMessageBoxes* current = nullptr;

}  // namespace

TMessageBoxes& MessageBoxes() {
    return current ? *current : qtBoxes;
}

void SetMessageBoxes(TMessageBoxes* boxes) {
    // Only the pointer is kept, without a lock: reset it to nullptr before the installed object is
    // destroyed.
    current = boxes;
}

void OpenAddressOrSayWhere(QWidget* owner, const QString& caption, const std::string& url) {
    if (ShellOpenURL(url)) return;
    // Goes through MessageBoxes(), so an installed scripted object receives this notice too.
    MessageBoxes().Show(owner, caption, LangText("nameNoBrowserOpened") + "\n" + ToQt(url),
                        TMessageBoxes::Icon::Information);
}

}  // namespace kes
