#include "ui/qt/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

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
    return QMessageBox::NoIcon;
}

class QtMessageBoxes : public TMessageBoxes {
public:
    bool AskYesNo(QWidget* owner, const QString& caption, const QString& text, Icon icon) override {
        QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No,
                        owner ? owner : QApplication::activeWindow());
        return box.exec() == QMessageBox::Yes;
    }
    bool AskYesNoDefaultNo(QWidget* owner, const QString& caption, const QString& text, Icon icon) override {
        QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No,
                        owner ? owner : QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    bool AskOkCancel(QWidget* owner, const QString& caption, const QString& text, Icon icon) override {
        QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                        owner ? owner : QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }
    void Show(QWidget* owner, const QString& caption, const QString& text, Icon icon) override {
        QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Ok,
                        owner ? owner : QApplication::activeWindow());
        box.exec();
    }
};

QtMessageBoxes qtBoxes;
TMessageBoxes* current = nullptr;

}  // namespace

TMessageBoxes& MessageBoxes() {
    return current ? *current : qtBoxes;
}

void SetMessageBoxes(TMessageBoxes* boxes) {
    current = boxes;
}

}  // namespace kes
