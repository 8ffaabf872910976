/*
 * Holds the numbers and captions behind a two-bar and a one-bar progress display. In the two-bar
 * model, work threads change pending fields under one mutex, either directly or through
 * ProgressBar2Event, and Tick copies a snapshot of them to the shown state. That shown state is
 * not covered by the mutex, so it belongs to the thread that ticks. The one-bar model has no
 * mutex: SetMode sets the caption, SetProgress adds the percentage to it, and Tick moves the bar
 * in endless mode.
 */
#include "foundation/progress.h"

#include <cmath>

#include "foundation/lang_msg.h"

namespace kes {

void TProgress2Model::StepIt1() {
    std::lock_guard<std::mutex> g(lock_);
    ++progress1_;
    // Zero here means that no new maximum is known: Tick skips it and bar 2 keeps its old scale
    // until SetMax2 stores a larger one.
    max2_ = 0;
    progress2_ = 0;
}

void TProgress2Model::StepIt2() {
    std::lock_guard<std::mutex> g(lock_);
    progress2_ += step2_;
}

void TProgress2Model::ClearBar2Sync() {
    std::lock_guard<std::mutex> g(lock_);
    max2_ = 0;
    progress2_ = 0;
}

void TProgress2Model::CaptionSync(std::string_view key) {
    // The lookup runs before SetCaptionText takes the lock. Holding lock_ here would deadlock,
    // since std::mutex is not recursive.
    SetCaptionText(GetLangMsg(key));
}

void TProgress2Model::SetCaptionText(std::string text) {
    std::lock_guard<std::mutex> g(lock_);
    caption_ = std::move(text);
}

void TProgress2Model::SetMax2(std::int32_t v) {
    std::lock_guard<std::mutex> g(lock_);
    max2_ = v;
}

void TProgress2Model::SetProgress1(std::int32_t v) {
    std::lock_guard<std::mutex> g(lock_);
    progress1_ = v;
}

void TProgress2Model::SetProgress2(std::int32_t v) {
    std::lock_guard<std::mutex> g(lock_);
    progress2_ = v;
}

void TProgress2Model::SetStep2(std::int32_t v) {
    std::lock_guard<std::mutex> g(lock_);
    step2_ = v;
}

std::int32_t TProgress2Model::Max2() const {
    std::lock_guard<std::mutex> g(lock_);
    return max2_;
}

std::int32_t TProgress2Model::Progress1() const {
    std::lock_guard<std::mutex> g(lock_);
    return progress1_;
}

std::int32_t TProgress2Model::Progress2() const {
    std::lock_guard<std::mutex> g(lock_);
    return progress2_;
}

std::int32_t TProgress2Model::Step2() const {
    std::lock_guard<std::mutex> g(lock_);
    return step2_;
}

std::string TProgress2Model::PendingCaption() const {
    std::lock_guard<std::mutex> g(lock_);
    return caption_;
}

void TProgress2Model::ProgressBar2Event(TPBSetMode mode, std::int32_t value) {
    // Takes no lock, as each method called locks for itself. For pbStep2 the value is ignored and
    // the stored step2_ is added.
    switch (mode) {
        case pbSetMax:
            SetMax2(value);
            break;
        case pbSetStep:
            SetStep2(value);
            break;
        case pbStep2:
            StepIt2();
            break;
        case pbSetProgress:
            SetProgress2(value);
            break;
    }
}

void TProgress2Model::ClearBar2() {
    ClearBar2Sync();
    display_.Bar2.Position = 0;
}

void TProgress2Model::Clear() {
    // Positions are not touched here; the next Tick brings them to the pending zeros. These writes
    // are outside the lock, so call this on the ticking thread.
    display_.Bar1.Min = 0;
    display_.Bar1.Max = 0;
    display_.Bar2.Min = 0;
    std::lock_guard<std::mutex> g(lock_);
    progress1_ = 0;
    max2_ = 0;
    progress2_ = 0;
    step2_ = 1;
}

bool TProgress2Model::Tick() {
    // Copy first, compare later: the lock is held just for the snapshot, so workers do not wait
    // while the display is updated.
    std::int32_t p1, m2, p2;
    std::string caption;
    {
        std::lock_guard<std::mutex> g(lock_);
        p1 = progress1_;
        m2 = max2_;
        p2 = progress2_;
        caption = caption_;
    }
    bool changed = false;
    if (display_.Bar1.Position != p1) {
        display_.Bar1.Position = p1;
        changed = true;
    }
    if (m2 != display_.Bar2.Max && m2 > display_.Bar2.Min) {
        display_.Bar2.Max = m2;
        changed = true;
    }
    if (display_.Bar2.Position != p2) {
        display_.Bar2.Position = p2;
        changed = true;
    }
    if (display_.Caption != caption) {
        display_.Caption = std::move(caption);
        changed = true;
    }
    return changed;
}

void TProgressFormModel::SetMode(TProgressBarMode mode) {
    mode_ = mode;
    cancelEnabled_ = true;
    switch (mode) {
        case pbLoading:
            captionText_ = GetLangMsg("Loading");
            break;
        case pbExporting:
            captionText_ = GetLangMsg("Export");
            break;
        case pbCompressing:
            captionText_ = GetLangMsg("Database compressing");
            break;
        case pbUpdating:
            captionText_ = GetLangMsg("UpdatingData");
            cancelEnabled_ = false;
            break;
    }
    windowCaption_ = captionText_;
}

void TProgressFormModel::SetProgress(std::int32_t v) {
    bar_.Position = v;
    // Widened to double before subtracting, so extreme bounds cannot overflow 32 bits. With 0..8,
    // position 1 gives 12.5 and shows 12%, position 3 gives 37.5 and shows 38%.
    double span = static_cast<double>(bar_.Max) - static_cast<double>(bar_.Min);
    if (!endless_ && span > 0) {
        auto percent = static_cast<long long>(std::nearbyint(static_cast<double>(v) * 100.0 / span));
        windowCaption_ = captionText_ + " (" + std::to_string(percent) + "%)";
    }
}

void TProgressFormModel::Clear() {
    bar_.Min = 0;
    bar_.Max = 0;
    // Max equals Min by now, so this moves the bar but leaves the window caption as it was.
    SetProgress(0);
}

void TProgressFormModel::StartInfinity(TProgressBarMode mode) {
    SetMode(mode);
    // Must be set before SetProgress below, or the caption would get a percentage.
    endless_ = true;
    SetCancelled(false);
    bar_.Min = 0;
    bar_.Max = 100;
    SetProgress(1);
}

void TProgressFormModel::StopInfinity() {
    endless_ = false;
    SetCancelled(false);
    Clear();
}

void TProgressFormModel::Tick() {
    if (!endless_) return;
    std::int32_t next = bar_.Position + 1;
    // After 99 comes 1, so the running bar shows neither 0 nor 100.
    if (next >= 100) next = 1;
    SetProgress(next);
}

}  // namespace kes
