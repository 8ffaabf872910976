#pragma once
// The two-bar progress window of the main window's long work, over the controller's progress
// model: workers store pending values, a 70 ms timer copies them onto the bars.
#include <QDialog>
#include <functional>

#include "ui/dialogs/control_helpers.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kes {

class TProgress2Model;

class TMainProgressDialog : public QDialog {
    Q_OBJECT
public:
    TMainProgressDialog(TProgress2Model& model, QWidget* parent);
    void Start(bool cancellable);
    void Stop();
    std::function<void()> OnCancel;

protected:
    void reject() override;

private:
    void Tick();

    TProgress2Model& model_;
    QLabel* caption_;
    QProgressBar* bar1_;
    QProgressBar* bar2_;
    QPushButton* cancel_;
    QTimer* timer_;
    TFocusReturn focusReturn_;
};

}  // namespace kes
