#pragma once
// How the status bar's panels share its width. Every shown panel keeps the width of its text, so
// none is cut; the progress panel takes what they leave, up to the width it wants but never below
// what its own text needs. When even that is short (a small screen, a wordy language), the least
// telling panels give up their room one by one and their texts go to the bar's tooltip; the
// working status always stays.
#include <array>
#include <string>

#include "ui/control/status_bar_data.h"

namespace kes {

inline constexpr int kStatusTextPanels = kStatusPanelCount - 1;

struct TStatusBarFitInput {
    int available = 0;                                // the width of the panels' row, in pixels
    int spacing = 0;                                  // between two shown panels
    std::array<int, kStatusTextPanels> textWidths{};  // each text panel's width, margins included;
                                                      // 0: the panel has no text and is left out
    bool progressShown = false;
    int progressLeast = 0;  // the width its text needs
    int progressWant = 0;   // its width when there is room
};

struct TStatusBarFit {
    std::array<bool, kStatusTextPanels> shown{};
    int progressWidth = 0;  // 0 while the progress panel is hidden
    bool operator==(const TStatusBarFit&) const = default;
};

TStatusBarFit FitStatusBar(const TStatusBarFitInput& in);

// The texts of the panels the fit left out, one a line (empty when every panel shows).
std::string HiddenPanelsTip(const std::array<std::string, kStatusPanelCount>& texts,
                            const TStatusBarFit& fit);

}  // namespace kes
