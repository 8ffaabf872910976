#pragma once
// The state behind the two progress windows, without any widget, so it can be driven and
// checked headless. The Qt windows only copy it onto their bars.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kes {

enum TPBSetMode : std::uint8_t { pbSetMax = 0, pbSetStep = 1, pbStep2 = 2, pbSetProgress = 3 };

// The progress callback data loaders and savers take: pbSetMax with the row count first, then
// pbStep2 per row.
using TProgressBarEvent = std::function<void(TPBSetMode, std::int32_t)>;

struct TProgressBarState {
    std::int32_t Min = 0;
    std::int32_t Max = 100;
    std::int32_t Position = 0;
};

// What the two-bar window shows.
struct TProgress2Display {
    TProgressBarState Bar1;
    TProgressBarState Bar2;
    std::string Caption;
};

// The two-bar progress: background threads store pending values (any thread, under one lock,
// so a step and its reset are seen together); the window's timer copies them with Tick().
class TProgress2Model {
public:
    // Pending-value operations, any thread.
    void StepIt1();                          // bar-1 position + 1; bar-2 maximum and position := 0
    void StepIt2();                          // bar-2 position + bar-2 step
    void ClearBar2Sync();                    // bar-2 maximum and position := 0
    void CaptionSync(std::string_view key);  // pending caption := GetLangMsg(key)
    void SetCaptionText(std::string text);   // pending caption, already translated
    void SetMax2(std::int32_t v);
    void SetProgress1(std::int32_t v);
    void SetProgress2(std::int32_t v);
    void SetStep2(std::int32_t v);
    std::int32_t Max2() const;
    std::int32_t Progress1() const;
    std::int32_t Progress2() const;
    std::int32_t Step2() const;
    std::string PendingCaption() const;
    // The TProgressBarEvent of the window.
    void ProgressBar2Event(TPBSetMode mode, std::int32_t value);
    TProgressBarEvent Event() {
        return [this](TPBSetMode m, std::int32_t v) { ProgressBar2Event(m, v); };
    }

    // UI-thread operations on the shown state.
    void SetMin1(std::int32_t v) { display_.Bar1.Min = v; }
    void SetMax1(std::int32_t v) { display_.Bar1.Max = v; }
    void SetMin2(std::int32_t v) { display_.Bar2.Min = v; }
    void ClearBar2();  // pending bar-2 values := 0 and bar 2's position := 0
    void Clear();      // bars to 0, pending values to 0, bar-2 step := 1
    // Copies pending values onto the display; true when anything changed. A pending bar-2
    // maximum is taken only when it is above bar 2's minimum, so a maximum of 0 keeps the old one.
    bool Tick();
    const TProgress2Display& Display() const { return display_; }

    // Cancel: set by the window, polled by the work from any thread.
    bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    void SetCancelled(bool v) { cancelled_.store(v, std::memory_order_release); }

private:
    mutable std::mutex lock_;
    std::string caption_;
    std::int32_t progress1_ = 0;
    std::int32_t max2_ = 0;
    std::int32_t progress2_ = 0;
    std::int32_t step2_ = 1;
    TProgress2Display display_;
    std::atomic<bool> cancelled_{false};
};

enum TProgressBarMode : std::uint8_t { pbLoading = 0, pbExporting = 1, pbCompressing = 2, pbUpdating = 3 };

// The one-bar progress with its endless mode. Driven from the UI thread; only the cancel flag
// is read by the work's threads.
class TProgressFormModel {
public:
    // Sets the caption text from the mode; Cancel is enabled except in pbUpdating.
    void SetMode(TProgressBarMode mode);
    TProgressBarMode Mode() const { return mode_; }
    void SetMin(std::int32_t v) { bar_.Min = v; }
    void SetMax(std::int32_t v) { bar_.Max = v; }
    // Position := v; outside the endless mode, with Max above Min, the window caption becomes
    // the caption text + " (" + the rounded percentage + "%)" (half to even).
    void SetProgress(std::int32_t v);
    void StepIt() { SetProgress(bar_.Position + 1); }
    void Clear();  // Min, Max, Progress := 0
    // Endless mode: 0..100, position 1, advanced by Tick() through 1..99 over and over.
    void StartInfinity(TProgressBarMode mode);
    void StopInfinity();  // endless off, not cancelled, Clear
    // One timer tick of the endless mode; nothing otherwise.
    void Tick();

    const TProgressBarState& Bar() const { return bar_; }
    bool Endless() const { return endless_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    void SetCancelEnabled(bool v) { cancelEnabled_ = v; }
    const std::string& CaptionText() const { return captionText_; }
    const std::string& WindowCaption() const { return windowCaption_; }

    bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    void SetCancelled(bool v) { cancelled_.store(v, std::memory_order_release); }

private:
    TProgressBarMode mode_ = pbLoading;
    TProgressBarState bar_;
    bool endless_ = false;
    bool cancelEnabled_ = true;
    std::string captionText_;
    std::string windowCaption_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kes
