#pragma once
// The status bar's nine panels as data: the running job's counts go in through the setters,
// the panel texts come out. The window copies the changed panels into its QStatusBar.
//
// Panels: 0 status, 1 total links, 2 processed, 3 remaining, 4 elapsed / remaining time,
// 5 threads, 6 speed, 7 projects of the batch, 8 progress (drawn; see ProgressPanelPaint).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/number_format.h"
#include "ui/control/working_status.h"

namespace kes {

inline constexpr int kStatusPanelCount = 9;
inline constexpr int kProgressPanel = 8;

class TStatusBarData {
public:
    using Lookup = std::function<std::string(std::string_view key)>;

    // Untranslated labels until Translate runs. Numbers in the given format, or without one in
    // the current language's (taken again by each Translate).
    explicit TStatusBarData(std::optional<TNumberFormat> format = std::nullopt);

    // Labels through lookup (the language's text of each key); GetLangMsg when none is given.
    void Translate(const Lookup& lookup = nullptr);

    // Every count, speed and time back to zero/empty, the queued count and average included.
    void Clear();
    // Value texts only: counts "0", times "00:00".
    void ClearStr();

    // Each setter skips an unchanged value; a change marks its panels dirty.
    void SetStatusText(std::string text);  // panel 0, already translated
    void SetTotalLinks(std::int64_t v);
    void SetPagesDone(std::int64_t v);
    void SetPagesQueued(std::int64_t v);
    void SetRemains(std::int64_t v);
    void SetThreads(std::int64_t v);
    void SetSpeed(double pagesPerSecond);     // negative: no speed shown
    void SetAVGSpeed(double pagesPerSecond);  // shown in the speed panel; drives the time left
    void SetElapsedTime(std::int64_t seconds);
    void SetProjectsProcessed(std::int64_t v);
    void SetProjectsQueued(std::int64_t v);

    double GetDoneRatio() const;  // done / queued, 0 when nothing is queued

    std::int64_t TotalLinks() const { return totalLinks_; }
    std::int64_t PagesDone() const { return pagesDone_; }
    std::int64_t PagesQueued() const { return pagesQueued_; }
    std::int64_t Remains() const { return remains_; }
    std::int64_t Threads() const { return threads_; }
    double Speed() const { return speed_; }
    double AVGSpeed() const { return avgSpeed_; }
    std::int64_t ElapsedTime() const { return elapsed_; }

    // Panel text 0..7 (panel 8 is drawn and has no text here).
    std::string PanelText(int panel) const;
    std::array<std::string, kStatusPanelCount> PanelTexts() const;

    // Bit i set: panel i changed since the last TakeDirtyPanels.
    std::uint32_t TakeDirtyPanels();

    // The texts whose width sizes panels 0..7 (the window adds its margin).
    std::array<std::string, kStatusPanelCount - 1> PanelSampleTexts(const Lookup& lookup = nullptr) const;

private:
    void updateRemains();
    void updateTimeLeft();
    void setSpeedText(double v);
    void dirty(int panel) { dirty_ |= 1u << panel; }

    std::optional<TNumberFormat> fixedFormat_;
    TNumberFormat format_;
    std::string dec_;
    std::string statusText_;
    std::string totalLinksStr_ = "Total links: ", processedStr_ = "Processed: ", remainStr_ = "Remain: ",
                timeElapsedStr_ = "TimeElapsed: ", timeLeftStr_ = "TimeLeft: ", threadsStr_ = "Threads: ",
                speedStr_ = "Speed: ", projectsProcessedStr_ = "Projects processed: ", uriPerSec_ = "URI/sec";
    std::string sTotalLinks_ = "0", sPagesDone_ = "0", sRemains_ = "0", sSpeed_ = "0", sThreads_ = "0",
                sTimeLeft_ = "00:00", sElapsed_ = "00:00", sProjectsProcessed_ = "0", sProjectsQueued_ = "0";
    double speed_ = 0, avgSpeed_ = 0;
    std::int64_t threads_ = 0, totalLinks_ = 0, pagesQueued_ = 0, pagesDone_ = 0, projectsProcessed_ = 0,
                 projectsQueued_ = 0, remains_ = 0, elapsed_ = 0;
    std::uint32_t dirty_ = 0x1FF;
};

// What the progress panel (8) draws.
struct TProgressPanelPaint {
    enum Kind : std::uint8_t { Nothing, Marquee, Bar } kind = Nothing;
    int fillLeft = 0;   // pixels from the panel's left edge
    int fillWidth = 0;  // pixels
    std::string text;   // centred; empty: none
    int nextStep = 0;   // the marquee step counter after this paint (it wraps at the panel's end)
};

struct TProgressPanelInput {
    int panelWidth = 0;
    bool marquee = false;      // running-work animation on
    bool marqueeText = false;  // show escText with it
    int step = 0;              // animation step counter
    TWorkingStatus status = wsIdle;
    bool progressFormVisible = false;  // the single-bar progress window shows progress itself
    double progress = -1;              // 0..1, negative: none
    std::string escText;               // "Esc - Cancel", translated
};

TProgressPanelPaint ProgressPanelPaint(const TProgressPanelInput& in);

// What the running job reports for the status bar; gathered on the main thread.
struct TJobCounters {
    bool exists = false;
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int64_t activeThreads = 0;
    double speed = -1;
    std::int64_t elapsedSec = 0;
    double progress = 0;  // 0..1
};

struct TStatusInputs {
    TWorkingStatus status = wsIdle;
    // crawl pool
    bool hasPool = false;
    std::int64_t poolElapsedSec = 0;
    std::int64_t poolActiveThreads = 0;
    double poolProgress = 0;
    std::int64_t pagesDone = 0;
    std::int64_t pagesQueued = 0;
    std::int64_t totalLinks = 0;  // 0: the queued count is the total
    // project and batch
    bool hasProject = false;
    double projectAvgSpeed = 0;
    std::int64_t projectsDone = 0;
    std::int64_t projectsQueued = 0;
    // other jobs
    TJobCounters indexChecker;
    std::optional<double> pageRankProgress;  // set while the PageRank calculator exists
    TJobCounters uniqChecker;                // total: ignored, the view's row count is used
    std::optional<double> uniqCalcProgress;  // set while the uniqueness calculation runs
    TJobCounters pageSpeedChecker;           // total: the pages queued (0: the view's row count)
    std::int64_t viewRowCount = 0;
    // Idle: the open project's stored pages (what the trees count) and, for a paused crawl,
    // the links its saved queue still holds.
    std::int64_t storedPages = 0;
    std::int64_t queuedLeft = 0;
    // Idle: the crawl time stored with the open project.
    std::int64_t projectElapsedSec = 0;
};

// Feeds the running job's counts into data. Returns the new progress fraction when the status
// sets one, and the elapsed seconds to store in the project when a pool runs.
struct TStatusRefresh {
    std::optional<double> progress;
    std::optional<std::int64_t> projectElapsedSec;
};
TStatusRefresh RefreshStatusData(const TStatusInputs& in, TStatusBarData& data);

}  // namespace kes
