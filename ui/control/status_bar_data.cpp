/*
 * Holds the numbers of the status bar beside their ready-made texts and works out what the
 * progress panel paints. RefreshStatusData picks the inputs that matter for the current status and
 * pushes them through the setters. A setter that sees a new value stores it and updates the text,
 * and panels whose text changed are marked. The painter takes the marks with TakeDirtyPanels and
 * reads the texts with PanelText. Pages done and queued also drive the remaining count, which with
 * the average speed drives the time left.
 */
#include "ui/control/status_bar_data.h"

#include <cmath>
#include <cstdio>

#include "foundation/lang_msg.h"
#include "foundation/number_format.h"
#include "foundation/text_helpers.h"

namespace kes {

namespace {

// Halves go to the even neighbour.
std::int64_t roundEven(double v) {
    // nearbyint follows the current rounding mode, to nearest even unless the program changes it:
    // 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::int64_t>(std::nearbyint(v));
}

std::string lookupOf(const TStatusBarData::Lookup& lookup, std::string_view key) {
    // An empty lookup falls back to the program's current language.
    return lookup ? lookup(key) : GetLangMsg(key);
}

}  // namespace

// format_ is made from fixedFormat_ and dec_ from format_, so the class must declare them in this
// order. A format given here stays for good; without one Translate follows the language.
TStatusBarData::TStatusBarData(std::optional<TNumberFormat> format)
    : fixedFormat_(std::move(format)),
      format_(fixedFormat_ ? *fixedFormat_ : CurrentNumberFormat()),
      dec_(format_.Decimal) {}

void TStatusBarData::Translate(const Lookup& lookup) {
    if (!fixedFormat_) {
        format_ = CurrentNumberFormat();
        dec_ = format_.Decimal;
        // The counts shown so far take the language's grouping too.
        for (auto [text, value] : {std::pair{&sTotalLinks_, totalLinks_}, std::pair{&sPagesDone_, pagesDone_},
                                   std::pair{&sRemains_, remains_}})
            if (!text->empty()) *text = FormatCount(value, format_);
    }
    auto label = [&](std::string_view key) { return lookupOf(lookup, key) + ": "; };
    totalLinksStr_ = label("Total links");
    processedStr_ = label("Processed");
    remainStr_ = label("Remain");
    timeElapsedStr_ = label("TimeElapsed");
    timeLeftStr_ = label("TimeLeft");
    threadsStr_ = label("Threads");
    speedStr_ = label("Speed");
    projectsProcessedStr_ = label("Projects processed");
    uriPerSec_ = lookupOf(lookup, "URI/sec");
    // Bits 1 to 7, the panels that have a label. Panel 0 shows the text given to SetStatusText as
    // it stands and is left out.
    dirty_ |= 0xFE;
}

void TStatusBarData::ClearStr() {
    sTotalLinks_ = sPagesDone_ = sRemains_ = sSpeed_ = sThreads_ = sProjectsProcessed_ = "0";
    sElapsed_ = sTimeLeft_ = "00:00";
    dirty_ |= 0xFE;
}

void TStatusBarData::Clear() {
    // Every value, the queued count and the average included, so a new job starts from zero.
    totalLinks_ = pagesDone_ = pagesQueued_ = remains_ = threads_ = elapsed_ = 0;
    projectsProcessed_ = projectsQueued_ = 0;
    speed_ = avgSpeed_ = 0;
    ClearStr();
    // ClearStr leaves this text alone, so it is reset here.
    sProjectsQueued_ = "0";
}

void TStatusBarData::SetStatusText(std::string text) {
    if (text == statusText_) return;
    statusText_ = std::move(text);
    dirty(0);
}

void TStatusBarData::SetTotalLinks(std::int64_t v) {
    if (v == totalLinks_) return;
    totalLinks_ = v;
    sTotalLinks_ = FormatCount(v, format_);
    dirty(1);
}

void TStatusBarData::SetPagesDone(std::int64_t v) {
    if (v == pagesDone_) return;
    pagesDone_ = v;
    sPagesDone_ = FormatCount(v, format_);
    dirty(2);
    // Done pages change the remaining count and, through it, the time left, so this call may mark
    // panels 3 and 4 as well.
    updateRemains();
}

void TStatusBarData::SetPagesQueued(std::int64_t v) {
    if (v == pagesQueued_) return;
    pagesQueued_ = v;
    updateRemains();
}

// Sets the count directly and leaves the time left as it is; the next change of done or queued
// pages computes the count anew.
void TStatusBarData::SetRemains(std::int64_t v) {
    if (v == remains_) return;
    remains_ = v;
    sRemains_ = FormatCount(v, format_);
    dirty(3);
}

void TStatusBarData::updateRemains() {
    std::int64_t r = pagesQueued_ - pagesDone_;
    // Done may run ahead of queued, for one while the two setters are called in turn: 100 queued
    // and 120 done show 0, not -20.
    if (r < 0) r = 0;
    remains_ = r;
    std::string s = FormatCount(r, format_);
    if (s != sRemains_) {
        sRemains_ = std::move(s);
        dirty(3);
    }
    // Needed even when the text stayed the same, since the time left is worked out from the
    // number.
    updateTimeLeft();
}

void TStatusBarData::SetThreads(std::int64_t v) {
    if (v == threads_) return;
    threads_ = v;
    sThreads_ = std::to_string(v);
    dirty(5);
}

void TStatusBarData::setSpeedText(double v) {
    std::string s;
    // A negative speed means there is none and empties the text; so does NaN, which fails this
    // comparison.
    if (v >= 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        s = buf;
        // With a decimal comma 12.5 is printed as "12.50" and becomes "12,50" before the unit is
        // added.
        if (auto dot = s.find('.'); dot != std::string::npos) s.replace(dot, 1, dec_);
        s += " " + uriPerSec_;
    }
    if (s != sSpeed_) {
        sSpeed_ = std::move(s);
        dirty(6);
    }
}

void TStatusBarData::SetSpeed(double v) {
    if (v == speed_) return;
    speed_ = v;
    setSpeedText(v);
}

// Writes the same text as SetSpeed, so the later of two changes is the one shown. The time left
// depends on this speed alone.
void TStatusBarData::SetAVGSpeed(double v) {
    if (v == avgSpeed_) return;
    avgSpeed_ = v;
    setSpeedText(v);
    updateTimeLeft();
}

void TStatusBarData::updateTimeLeft() {
    // Without a positive average there is no estimate and the text is empty, which also keeps zero
    // out of the division. With 380 pages remaining at 2.5 a second, 152 seconds go to the clock
    // text.
    std::string s = avgSpeed_ > 0 ? SecondsToClock(roundEven(double(remains_) / avgSpeed_)) : std::string();
    if (s != sTimeLeft_) {
        sTimeLeft_ = std::move(s);
        dirty(4);
    }
}

void TStatusBarData::SetElapsedTime(std::int64_t seconds) {
    if (seconds == elapsed_) return;
    elapsed_ = seconds;
    sElapsed_ = SecondsToClock(seconds);
    // Elapsed time and time left share panel 4, so either one marks it.
    dirty(4);
}

void TStatusBarData::SetProjectsProcessed(std::int64_t v) {
    if (v == projectsProcessed_) return;
    projectsProcessed_ = v;
    sProjectsProcessed_ = std::to_string(v);
    dirty(7);
}

void TStatusBarData::SetProjectsQueued(std::int64_t v) {
    if (v == projectsQueued_) return;
    projectsQueued_ = v;
    sProjectsQueued_ = std::to_string(v);
    dirty(7);
}

double TStatusBarData::GetDoneRatio() const {
    // An empty queue gives 0 instead of a division by zero. The ratio is not capped: 12 done of 10
    // queued gives 1.2.
    if (pagesQueued_ <= 0 || pagesDone_ < 0) return 0;
    return double(pagesDone_) / double(pagesQueued_);
}

std::string TStatusBarData::PanelText(int panel) const {
    switch (panel) {
        case 0:
            return statusText_;
        case 1:
            return totalLinksStr_ + sTotalLinks_;
        case 2:
            return processedStr_ + sPagesDone_;
        case 3:
            return remainStr_ + sRemains_;
        case 4:
            return timeElapsedStr_ + sElapsed_ + " / " + timeLeftStr_ + sTimeLeft_;
        case 5:
            return threadsStr_ + sThreads_;
        case 6:
            return speedStr_ + sSpeed_;
        case 7:
            // The count is of the running batch of crawls: without one the panel reads 0.
            if (projectsProcessed_ < 0 || projectsQueued_ <= 0) return projectsProcessedStr_ + "0";
            return projectsProcessedStr_ + sProjectsProcessed_ + "/" + sProjectsQueued_;
        default:
            return {};
    }
}

std::array<std::string, kStatusPanelCount> TStatusBarData::PanelTexts() const {
    std::array<std::string, kStatusPanelCount> out;
    for (int i = 0; i < kStatusPanelCount; ++i) out[i] = PanelText(i);
    return out;
}

std::uint32_t TStatusBarData::TakeDirtyPanels() {
    // Reading clears the marks, so the caller must repaint every panel named in the result; a
    // second call right after it returns 0.
    std::uint32_t d = dirty_;
    dirty_ = 0;
    return d;
}

// Gives texts with long values for panels 0 to 7, built from the given lookup and not from the
// stored labels, so Translate need not have run. The decimal sign is the one in use.
std::array<std::string, kStatusPanelCount - 1> TStatusBarData::PanelSampleTexts(const Lookup& lookup) const {
    auto t = [&](std::string_view key) { return lookupOf(lookup, key); };
    std::array<std::string, kStatusPanelCount - 1> out;
    for (const char* k : {"Idle", "In progress", "Stopping"}) {
        std::string s = t(k);
        // Keeps the longest of the three states, counted in bytes; on a tie the earlier one stays.
        if (s.size() > out[0].size()) out[0] = s;
    }
    out[1] = t("Total links") + ": 999999";
    out[2] = t("Processed") + ": 999999";
    out[3] = t("Remain") + ": 999999";
    out[4] = t("TimeElapsed") + ": 00:00:00" + " / " + t("TimeLeft") + ": 00:00:00";
    out[5] = t("Threads") + ": 100";
    out[6] = t("Speed") + ": 125" + dec_ + "36 " + t("URI/sec");
    out[7] = t("Projects processed") + ": 100/1000";
    return out;
}

TProgressPanelPaint ProgressPanelPaint(const TProgressPanelInput& in) {
    TProgressPanelPaint p;
    p.nextStep = in.step;
    if (in.marquee) {
        p.kind = TProgressPanelPaint::Marquee;
        // The block moves 5 units a step and is a quarter of the panel wide: at step 10 in a panel
        // of 200 it starts at 50 and is 50 wide.
        p.fillLeft = in.step * 5;
        p.fillWidth = in.panelWidth / 4;
        // Starts over once the block is past the right edge: in a panel of 200, step 41 gives 205
        // and the next step is 0. Otherwise the step is handed back unchanged, so moving it on is
        // up to the caller.
        if (in.panelWidth < in.step * 5) p.nextStep = 0;
        if (in.marqueeText) p.text = in.escText;
        return p;
    }
    // Negative progress means there is none to show. A progress of 0.125 in a panel of 200 fills
    // 25 and reads "12%", as 12.5 goes to the even neighbour.
    if (in.status != wsIdle && !in.progressFormVisible && in.progress >= 0) {
        p.kind = TProgressPanelPaint::Bar;
        p.fillWidth = int(roundEven(in.panelWidth * in.progress));
        p.text = std::to_string(roundEven(in.progress * 100)) + "%";
        if (in.marqueeText) p.text += " (" + in.escText + ")";
    }
    return p;
}

TStatusRefresh RefreshStatusData(const TStatusInputs& in, TStatusBarData& d) {
    TStatusRefresh r;
    // Runs before the switch so that a checker's own threads and elapsed time, set further down,
    // replace the pool's.
    if (in.hasPool) {
        r.projectElapsedSec = in.poolElapsedSec;
        d.SetElapsedTime(in.poolElapsedSec);
        d.SetThreads(in.poolActiveThreads);
    }
    auto fromChecker = [&](const TJobCounters& c, std::int64_t total) {
        // A checker has one total, which serves as both the queued and the link count. With 30 of
        // 120 done the progress is 0.25, and a total of 0 gives 0.
        d.SetPagesQueued(total);
        d.SetTotalLinks(total);
        d.SetPagesDone(c.done);
        d.SetThreads(c.activeThreads);
        d.SetSpeed(c.speed);
        d.SetElapsedTime(c.elapsedSec);
        r.progress = total > 0 ? double(c.done) / double(total) : 0.0;
    };
    switch (in.status) {
        case wsScaning:
        case wsAborting: {
            if (in.hasPool) r.progress = in.poolProgress;
            d.SetPagesDone(in.pagesDone);
            d.SetPagesQueued(in.pagesQueued);
            d.SetProjectsProcessed(in.projectsDone);
            d.SetProjectsQueued(in.projectsQueued);
            // Until links are counted the queued pages stand for the total.
            d.SetTotalLinks(in.totalLinks > 0 ? in.totalLinks : in.pagesQueued);
            // Without a project -1 empties both the speed and the time left.
            const double avg = in.hasProject ? in.projectAvgSpeed : -1;
            d.SetSpeed(avg);
            d.SetAVGSpeed(avg);
            break;
        }
        case wsCheckingIndex:
            r.progress = in.indexChecker.progress;
            d.SetSpeed(-1);
            d.SetPagesQueued(in.indexChecker.total);
            d.SetTotalLinks(in.indexChecker.total);
            d.SetThreads(in.indexChecker.activeThreads);
            d.SetPagesDone(in.indexChecker.done);
            d.SetAVGSpeed(in.hasProject ? in.projectAvgSpeed : -1);
            break;
        case wsCalcPR:
            // The counts stay as they were; this step reports only its progress, when it has one.
            if (in.pageRankProgress) r.progress = *in.pageRankProgress;
            break;
        case wsCheckingUniq:
            if (in.uniqChecker.exists) {
                // The rows of the view are the total here, not a number from the checker.
                fromChecker(in.uniqChecker, in.viewRowCount);
            } else {
                d.SetSpeed(-1);
                if (in.uniqCalcProgress) r.progress = *in.uniqCalcProgress;
            }
            break;
        case wsCheckingGooglePS:
            // The checker's own total is preferred; while it is 0 the view's rows are used.
            if (in.pageSpeedChecker.exists)
                fromChecker(in.pageSpeedChecker,
                            in.pageSpeedChecker.total > 0 ? in.pageSpeedChecker.total : in.viewRowCount);
            break;
        case wsIdle:
            // Nothing runs: the counts are the project's as stored, no thread, no time left.
            d.SetTotalLinks(in.storedPages + in.queuedLeft);
            d.SetPagesDone(in.storedPages);
            d.SetPagesQueued(in.storedPages + in.queuedLeft);
            d.SetThreads(0);
            // With a pool the elapsed time was set above and must not be overwritten by the
            // project's.
            if (!in.hasPool) d.SetElapsedTime(in.projectElapsedSec);
            // Both speeds go: either one alone may leave the other's text and a time left.
            d.SetSpeed(-1);
            d.SetAVGSpeed(-1);
            break;
        default:
            break;
    }
    return r;
}

}  // namespace kes
