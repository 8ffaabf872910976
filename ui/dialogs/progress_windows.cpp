/*
 * Builds two small progress dialogs and copies the state of their models onto Qt widgets. Setters
 * change the model first and then call applyDisplay, which redraws the bars and the title from it.
 * Values set straight on the first dialog's model by other threads reach the screen at a later
 * timer tick. Cancelling only sets a flag and emits a signal. The window stays up until its owner
 * hides it, and focus is remembered on show and given back on hide.
 */
#include "ui/dialogs/progress_windows.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

constexpr int kStepMs = 70;

Qt::WindowFlags fixedDialogFlags() {
    // A title but no title-bar buttons.
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
}

// QProgressBar shows a busy animation when minimum equals maximum; our bars show empty.
void showBar(QProgressBar* bar, const TProgressBarState& s) {
    // std::clamp needs a lower bound no greater than the upper one, which this test guarantees.
    // With Min 0, Max 10 and Position 12 the bar shows 10.
    if (s.Max > s.Min) {
        bar->setRange(s.Min, s.Max);
        bar->setValue(std::clamp(s.Position, s.Min, s.Max));
    } else {
        // A range of 0 to 1 at value 0 draws an empty bar, so a model without a usable range never
        // starts the busy animation.
        bar->setRange(0, 1);
        bar->setValue(0);
    }
}

// Top-level windows are moved in screen coordinates, hence mapToGlobal. For a parent centred at
// (800, 500), a 474 by 41 window goes to (563, 480). Without a parent the position is left alone.
void centreOnParent(QWidget* w) {
    if (QWidget* p = w->parentWidget()) {
        QPoint c = p->mapToGlobal(p->rect().center());
        w->move(c - QPoint(w->width() / 2, w->height() / 2));
    }
}

QProgressBar* makeBar(QWidget* parent, const char* name, int height) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setFixedSize(348, height);
    bar->setTextVisible(false);
    return bar;
}

QPushButton* makeCancel(QWidget* parent, int height) {
    auto* b = new QPushButton(LangText("Cancel"), parent);
    b->setObjectName("btnCancel");
    b->setFixedSize(100, height);
    // In a QDialog push buttons are auto-default, so without this Enter could press Cancel by
    // accident.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

TProgressBar2::TProgressBar2(QWidget* parent) : QDialog(parent, fixedDialogFlags()) {
    setObjectName("TProgressBar2");
    setWindowTitle(LangText("Progress"));
    setModal(false);
    bar1_ = makeBar(this, "ProgressBar1", 10);
    bar2_ = makeBar(this, "ProgressBar2", 10);
    btnCancel_ = makeCancel(this, 27);
    auto* bars = new QVBoxLayout;
    bars->setSpacing(4);
    bars->addWidget(bar1_);
    bars->addWidget(bar2_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 8, 7);
    row->addLayout(bars);
    row->addWidget(btnCancel_);
    // The height is the 27 pixel button plus the 7 pixel margins above and below it. Change them
    // together.
    setFixedSize(474, 41);
    timer_ = new QTimer(this);
    timer_->setObjectName("StepTimer");
    timer_->setInterval(kStepMs);
    connect(timer_, &QTimer::timeout, this, &TProgressBar2::StepTimerTick);
    // The button and Escape both end in cancelClicked, so the two ways of cancelling behave alike.
    connect(btnCancel_, &QPushButton::clicked, this, &TProgressBar2::cancelClicked);
    ApplyLanguageToForm(this);
    applyDisplay();
}

void TProgressBar2::SetMin1(std::int32_t v) {
    model_.SetMin1(v);
    applyDisplay();
}

void TProgressBar2::SetMax1(std::int32_t v) {
    model_.SetMax1(v);
    applyDisplay();
}

void TProgressBar2::SetMin2(std::int32_t v) {
    model_.SetMin2(v);
    applyDisplay();
}

void TProgressBar2::ClearBar2() {
    model_.ClearBar2();
    applyDisplay();
}

void TProgressBar2::Clear() {
    model_.Clear();
    applyDisplay();
}

void TProgressBar2::EnableCancel() {
    btnCancel_->setEnabled(true);
}
void TProgressBar2::DisableCancel() {
    btnCancel_->setEnabled(false);
}

void TProgressBar2::Show() {
    // The flag is cleared before the window appears, otherwise a cancel left from the previous run
    // would stop the new work at once.
    model_.SetCancelled(false);
    centreOnParent(this);
    show();
}

void TProgressBar2::StepTimerTick() {
    // Tick tells whether there is anything new to show, so an idle tick leaves the widgets
    // untouched.
    if (model_.Tick()) applyDisplay();
}

void TProgressBar2::applyDisplay() {
    const auto& d = model_.Display();
    showBar(bar1_, d.Bar1);
    showBar(bar2_, d.Bar2);
    // An empty caption keeps the present title, and an unchanged one is not set again on every
    // tick.
    if (!d.Caption.empty()) {
        QString caption = ToQt(d.Caption);
        if (windowTitle() != caption) setWindowTitle(caption);
    }
}

void TProgressBar2::showEvent(QShowEvent* e) {
    // Spontaneous events come from the window system, for example on restoring a minimised window.
    // Only the program's own show may record where focus was.
    if (!e->spontaneous()) focusReturn_.Remember(this);
    QDialog::showEvent(e);
    timer_->start();
}

void TProgressBar2::hideEvent(QHideEvent* e) {
    timer_->stop();
    QDialog::hideEvent(e);
    if (!e->spontaneous()) focusReturn_.Give(this);
}

void TProgressBar2::reject() {
    // QDialog::reject is deliberately not called, as it would hide the window while the work is
    // still running.
    cancelClicked();
}

void TProgressBar2::cancelClicked() {
    // Escape gets here even when the button is disabled, so the button's state has to be checked
    // again.
    if (!btnCancel_->isEnabled()) return;
    // The flag is set first, so OnCancel and the slots of cancelled() already see IsCancelled() as
    // true.
    model_.SetCancelled(true);
    if (OnCancel) OnCancel(this);
    emit cancelled();
}

TProgressBarForm::TProgressBarForm(QWidget* parent)
    : QDialog(parent, fixedDialogFlags() | Qt::WindowStaysOnTopHint) {
    setObjectName("TProgressBarForm");
    setWindowTitle(LangText("Progress"));
    setModal(false);
    bar_ = makeBar(this, "ProgressBar1", 23);
    btnCancel_ = makeCancel(this, 23);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(bar_);
    row->addWidget(btnCancel_);
    setFixedSize(474, 39);
    timer_ = new QTimer(this);
    timer_->setObjectName("StepTimer");
    timer_->setInterval(kStepMs);
    connect(timer_, &QTimer::timeout, this, &TProgressBarForm::StepTimerTick);
    connect(btnCancel_, &QPushButton::clicked, this, &TProgressBarForm::cancelClicked);
    ApplyLanguageToForm(this);
    applyDisplay();
}

void TProgressBarForm::SetMode(TProgressBarMode mode) {
    model_.SetMode(mode);
    // The model decides whether this mode may be cancelled, and the button follows it.
    btnCancel_->setEnabled(model_.CancelEnabled());
    applyDisplay();
}

void TProgressBarForm::Show(TProgressBarMode mode) {
    SetMode(mode);
    model_.SetCancelled(false);
    centreOnParent(this);
    show();
}

void TProgressBarForm::SetMin(std::int32_t v) {
    model_.SetMin(v);
    applyDisplay();
}

void TProgressBarForm::SetMax(std::int32_t v) {
    model_.SetMax(v);
    applyDisplay();
}

void TProgressBarForm::SetProgress(std::int32_t v) {
    model_.SetProgress(v);
    applyDisplay();
}

void TProgressBarForm::StepIt() {
    model_.StepIt();
    applyDisplay();
}

void TProgressBarForm::Clear() {
    model_.Clear();
    applyDisplay();
}

void TProgressBarForm::RunInfinity(TProgressBarMode mode) {
    SetMode(mode);
    model_.StartInfinity(mode);
    // Showing this form does not start the timer. Only the endless mode needs it, since the other
    // calls redraw at once.
    timer_->start();
    applyDisplay();
    centreOnParent(this);
    show();  // painted by the event loop: the work it stands for runs off the main thread
}

void TProgressBarForm::StopInfinity() {
    model_.StopInfinity();
    timer_->stop();
    applyDisplay();
    hide();
}

void TProgressBarForm::EnableCancel() {
    // Model and button change together, because SetMode sets the button from the model's value.
    model_.SetCancelEnabled(true);
    btnCancel_->setEnabled(true);
}

void TProgressBarForm::showEvent(QShowEvent* e) {
    if (!e->spontaneous()) focusReturn_.Remember(this);
    QDialog::showEvent(e);
}

void TProgressBarForm::hideEvent(QHideEvent* e) {
    QDialog::hideEvent(e);
    if (!e->spontaneous()) focusReturn_.Give(this);
}

void TProgressBarForm::StepTimerTick() {
    model_.Tick();
    applyDisplay();
}

void TProgressBarForm::applyDisplay() {
    showBar(bar_, model_.Bar());
    if (!model_.WindowCaption().empty()) setWindowTitle(ToQt(model_.WindowCaption()));
}

void TProgressBarForm::reject() {
    cancelClicked();
}

void TProgressBarForm::cancelClicked() {
    if (!btnCancel_->isEnabled()) return;
    model_.SetCancelled(true);
    emit cancelled();
}

}  // namespace kes
