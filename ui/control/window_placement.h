#pragma once
// Where the main window opens: the saved place kept inside the screen, or, the first time, a
// maximised window on a small screen and a large centred one on a big screen. The place is
// kept in kestrova.conf as "x,y,width,height,maximised".
#include <optional>
#include <string>
#include <string_view>

namespace kes {

inline constexpr std::string_view kConfMainWindow = "MainWindow";

struct TScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TScreenRect&) const = default;
};

struct TWindowPlacement {
    TScreenRect rect;  // the normal (not maximised) place
    bool maximized = false;
    bool operator==(const TWindowPlacement&) const = default;
};

// Below this the window opens maximised the first time: its panels need the whole screen.
inline constexpr int kRoomyScreenWidth = 1600;
inline constexpr int kRoomyScreenHeight = 900;

// Nothing for a text that is no place (wrong count, no number, no positive size).
std::optional<TWindowPlacement> ParseWindowPlacement(std::string_view text);
std::string FormatWindowPlacement(const TWindowPlacement& p);

// The place to open at on a screen whose free area is `screen`.
TWindowPlacement InitialWindowPlacement(const TScreenRect& screen,
                                        const std::optional<TWindowPlacement>& saved);

}  // namespace kes
