/*
 * Gives the tool dialogs their common frame and sends both ways out, the close event and reject(),
 * through the subclass's RequestStop(). A false answer keeps the window open and calls
 * CloseRefused(); a true one lets QDialog go on.
 */
#include "ui/dialogs/tool_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>

#include "ui/dialogs/main_images.h"
#include "ui/qt/lang_qt.h"

namespace kes {

TToolWindow::TToolWindow(const QString& objectName, const QString& caption, int icon, QSize size,
                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setWindowIcon(MainImage(icon));
    resize(size);
}

void TToolWindow::closeEvent(QCloseEvent* event) {
    if (!RequestStop()) {
        CloseRefused();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape comes here without a close event, so the question is asked here too.
// QDialog::closeEvent() itself calls reject() on a visible dialog, so one close can ask
// RequestStop() twice, and an override must bear that.
void TToolWindow::reject() {
    if (!RequestStop()) {
        CloseRefused();
        return;
    }
    QDialog::reject();
}

QGroupBox* TToolWindow::BuildProjectChoice(std::size_t allCount, std::size_t selectedCount, bool showCounts) {
    auto count = [showCounts](std::size_t n) {
        // With showCounts, 12 projects add " (12)" to the caption.
        return showCounts ? QStringLiteral(" (%1)").arg(n) : QString();
    };
    grpOptions_ = new QGroupBox(LangText("nameOptions"), this);
    grpOptions_->setObjectName(QStringLiteral("grpOptions"));
    rbAllProjects_ = new QRadioButton(LangText("nameAllProjects") + count(allCount), grpOptions_);
    rbAllProjects_->setObjectName(QStringLiteral("rbAllProjects"));
    rbSelectedProjects_ =
        new QRadioButton(LangText("nameSelectedProjects") + count(selectedCount), grpOptions_);
    rbSelectedProjects_->setObjectName(QStringLiteral("rbSelectedProjects"));
    rbSelectedProjects_->setChecked(true);
    auto* layout = new QHBoxLayout(grpOptions_);
    layout->addWidget(rbAllProjects_);
    layout->addWidget(rbSelectedProjects_);
    layout->addStretch();
    return grpOptions_;
}

bool TToolWindow::AllProjectsChosen() const {
    // The button is null until BuildProjectChoice() has run; the answer is then false.
    return rbAllProjects_ && rbAllProjects_->isChecked();
}

}  // namespace kes
