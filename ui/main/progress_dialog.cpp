/*
 * Runs a modeless progress window between Start and Stop. On each tick the model is advanced first
 * and its display then copied to the caption and both bars. The button and a closing of the dialog
 * both end in OnCancel alone; the window goes away when Stop is called.
 */
#include "ui/main/progress_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/progress.h"
#include "ui/qt/lang_qt.h"

namespace kes {

TMainProgressDialog::TMainProgressDialog(TProgress2Model& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName("ProgressBar2");
    setWindowTitle("Kestrova");
    setModal(false);
    setMinimumWidth(420);
    auto* lay = new QVBoxLayout(this);
    caption_ = new QLabel(this);
    caption_->setObjectName("lblCaption");
    bar1_ = new QProgressBar(this);
    bar1_->setObjectName("pbMain");
    bar2_ = new QProgressBar(this);
    bar2_->setObjectName("pbStep");
    cancel_ = new QPushButton(LangText("Cancel"), this);
    cancel_->setObjectName("btnCancel");
    lay->addWidget(caption_);
    lay->addWidget(bar1_);
    lay->addWidget(bar2_);
    lay->addWidget(cancel_, 0, Qt::AlignRight);
    timer_ = new QTimer(this);
    timer_->setInterval(70);
    connect(timer_, &QTimer::timeout, this, &TMainProgressDialog::Tick);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (OnCancel) OnCancel();
    });
}

void TMainProgressDialog::Start(bool cancellable) {
    cancel_->setEnabled(cancellable);
    Tick();
    timer_->start();
    // Asked before show(), so a repeated Start on a visible window does not remember the focus
    // again.
    if (!isVisible()) focusReturn_.Remember(this);
    show();
}

void TMainProgressDialog::Stop() {
    timer_->stop();
    const bool shown = isVisible();
    hide();
    if (shown) focusReturn_.Give(this);
}

// Escape and the title bar's close button end here; without QDialog::reject the window stays up.
void TMainProgressDialog::reject() {
    if (cancel_->isEnabled() && OnCancel) OnCancel();
}

void TMainProgressDialog::Tick() {
    model_.Tick();
    const TProgress2Display& d = model_.Display();
    caption_->setText(ToQt(d.Caption));
    // A maximum below the minimum is raised to it, and the position is capped: Min 0, Max 10,
    // Position 12 shows 10.
    bar1_->setRange(d.Bar1.Min, std::max(d.Bar1.Min, d.Bar1.Max));
    bar1_->setValue(std::min(d.Bar1.Position, bar1_->maximum()));
    bar2_->setRange(d.Bar2.Min, std::max(d.Bar2.Min, d.Bar2.Max));
    bar2_->setValue(std::min(d.Bar2.Position, bar2_->maximum()));
}

}  // namespace kes
