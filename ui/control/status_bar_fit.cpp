#include "ui/control/status_bar_fit.h"

#include <algorithm>

namespace kes {

namespace {

// The order in which panels give up their room: the batch count (mostly "0/1"), the threads, the
// links found so far, the speed, the pages left, the times, the pages done. The status never does.
constexpr std::array<int, kStatusTextPanels - 1> kGiveWayOrder = {7, 5, 1, 6, 3, 4, 2};

}  // namespace

TStatusBarFit FitStatusBar(const TStatusBarFitInput& in) {
    TStatusBarFit fit;
    // A panel with nothing to say (width 0) takes no room; the status always shows.
    for (int i = 0; i < kStatusTextPanels; ++i) fit.shown[i] = i == 0 || in.textWidths[i] > 0;
    auto used = [&] {
        int width = 0, count = 0;
        for (int i = 0; i < kStatusTextPanels; ++i)
            if (fit.shown[i]) {
                width += std::max(0, in.textWidths[i]);
                ++count;
            }
        return width + in.spacing * std::max(0, count - 1);
    };
    const int least = std::max(0, in.progressLeast);
    const int progressRoom = in.progressShown ? in.spacing + least : 0;
    for (int panel : kGiveWayOrder) {
        if (used() + progressRoom <= in.available) break;
        fit.shown[panel] = false;
    }
    if (in.progressShown) {
        const int left = in.available - used() - in.spacing;
        fit.progressWidth = std::max(least, std::min(left, std::max(least, in.progressWant)));
    }
    return fit;
}

std::string HiddenPanelsTip(const std::array<std::string, kStatusPanelCount>& texts,
                            const TStatusBarFit& fit) {
    std::string tip;
    for (int i = 0; i < kStatusTextPanels; ++i) {
        if (fit.shown[i] || texts[i].empty()) continue;
        if (!tip.empty()) tip += '\n';
        tip += texts[i];
    }
    return tip;
}

}  // namespace kes
