#include "ui/control/window_placement.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kes {

std::optional<TWindowPlacement> ParseWindowPlacement(std::string_view text) {
    std::vector<int> v;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        int n = 0;
        const auto r = std::from_chars(part.data(), part.data() + part.size(), n);
        if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size()) return std::nullopt;
        v.push_back(n);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (v.size() != 5 || v[2] <= 0 || v[3] <= 0 || (v[4] != 0 && v[4] != 1)) return std::nullopt;
    return TWindowPlacement{{v[0], v[1], v[2], v[3]}, v[4] == 1};
}

std::string FormatWindowPlacement(const TWindowPlacement& p) {
    return std::to_string(p.rect.x) + "," + std::to_string(p.rect.y) + "," + std::to_string(p.rect.width) +
           "," + std::to_string(p.rect.height) + "," + (p.maximized ? "1" : "0");
}

TWindowPlacement InitialWindowPlacement(const TScreenRect& screen,
                                        const std::optional<TWindowPlacement>& saved) {
    TWindowPlacement p;
    if (screen.width <= 0 || screen.height <= 0)
        return saved.value_or(TWindowPlacement{{0, 0, 1280, 720}, false});
    if (saved) {
        p = *saved;
        // A window saved larger than this screen opens maximised: the window manager then fits
        // its frame in too, where a window as large as the free area would lose its bottom edge
        // (the status bar) below the screen.
        if (p.rect.width >= screen.width || p.rect.height >= screen.height) p.maximized = true;
        // Never larger than the screen, and wholly on it.
        p.rect.width = std::min(p.rect.width, screen.width);
        p.rect.height = std::min(p.rect.height, screen.height);
        p.rect.x = std::clamp(p.rect.x, screen.x, screen.x + screen.width - p.rect.width);
        p.rect.y = std::clamp(p.rect.y, screen.y, screen.y + screen.height - p.rect.height);
        return p;
    }
    const bool small = screen.width < kRoomyScreenWidth || screen.height < kRoomyScreenHeight;
    // A big screen: most of it, centred; a small one: all of it.
    p.rect.width = small ? screen.width : screen.width * 17 / 20;
    p.rect.height = small ? screen.height : screen.height * 17 / 20;
    p.rect.x = screen.x + (screen.width - p.rect.width) / 2;
    p.rect.y = screen.y + (screen.height - p.rect.height) / 2;
    p.maximized = small;
    return p;
}

}  // namespace kes
