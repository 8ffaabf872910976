#pragma once
// The two progress windows. Both show state kept in a headless model (foundation/progress.h)
// and copy it onto their bars on a 70 ms timer.
//  - TProgressBar2: two bars, fed from background threads through the pending-value calls
//    (any thread); the timer runs only while the window is shown.
//  - TProgressBarForm: one bar with an endless mode, driven from the UI thread.
// Cancel sets a flag the running work polls from any thread.
#include <QDialog>
#include <functional>
#include <string_view>

#include "foundation/progress.h"
#include "ui/dialogs/control_helpers.h"

class QProgressBar;
class QPushButton;
class QTimer;

namespace kes {

class TProgressBar2 : public QDialog {
    Q_OBJECT
public:
    explicit TProgressBar2(QWidget* parent = nullptr);

    // Any thread.
    void StepIt1() { model_.StepIt1(); }
    void StepIt2() { model_.StepIt2(); }
    void ClearBar2Sync() { model_.ClearBar2Sync(); }
    void CaptionSync(std::string_view key) { model_.CaptionSync(key); }
    void SetMax2(std::int32_t v) { model_.SetMax2(v); }
    void SetProgress1(std::int32_t v) { model_.SetProgress1(v); }
    void SetProgress2(std::int32_t v) { model_.SetProgress2(v); }
    std::int32_t Max2() const { return model_.Max2(); }
    std::int32_t Progress1() const { return model_.Progress1(); }
    std::int32_t Progress2() const { return model_.Progress2(); }
    void ProgressBar2Event(TPBSetMode mode, std::int32_t value) { model_.ProgressBar2Event(mode, value); }
    TProgressBarEvent Event() { return model_.Event(); }
    bool IsCancelled() const { return model_.IsCancelled(); }

    // UI thread.
    void SetMin1(std::int32_t v);
    void SetMax1(std::int32_t v);
    void SetMin2(std::int32_t v);
    void ClearBar2();
    void Clear();
    void EnableCancel();
    void DisableCancel();
    // Clears the cancel flag and shows the window without making it modal.
    void Show();
    // The timer's work: copy pending values onto the bars and the caption.
    void StepTimerTick();

    std::function<void(TProgressBar2*)> OnCancel;
    const TProgress2Model& Model() const { return model_; }

signals:
    void cancelled();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void reject() override;  // Escape presses Cancel; the work decides when to hide

private:
    void cancelClicked();
    void applyDisplay();

    TProgress2Model model_;
    QProgressBar* bar1_;
    QProgressBar* bar2_;
    QPushButton* btnCancel_;
    QTimer* timer_;
    TFocusReturn focusReturn_;
};

class TProgressBarForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressBarForm(QWidget* parent = nullptr);

    void SetMode(TProgressBarMode mode);
    TProgressBarMode Mode() const { return model_.Mode(); }
    void Show(TProgressBarMode mode);
    void SetMin(std::int32_t v);
    void SetMax(std::int32_t v);
    void SetProgress(std::int32_t v);
    void StepIt();
    void Clear();
    // Endless mode until StopInfinity. The event loop paints it, so the work it stands for runs
    // on a worker, never on the main thread.
    void RunInfinity(TProgressBarMode mode);
    void StopInfinity();
    void EnableCancel();
    bool IsCancelled() const { return model_.IsCancelled(); }
    void StepTimerTick();

    const TProgressFormModel& Model() const { return model_; }

signals:
    void cancelled();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void reject() override;

private:
    void cancelClicked();
    void applyDisplay();

    TProgressFormModel model_;
    QProgressBar* bar_;
    QPushButton* btnCancel_;
    QTimer* timer_;
    TFocusReturn focusReturn_;
};

}  // namespace kes
