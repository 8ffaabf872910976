/*
 * Turns a remembered panel layout into pixel sizes for the splitter on screen. The saved area is
 * parsed from its text, each stored size is scaled from that area to the present one, and the
 * scaled sizes are then fitted, with their floors, to the total. Scaling leaves a size below its
 * floor as it is; the fitting step is what raises it. No state is kept between calls.
 */
#include "ui/control/panel_sizes.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>

namespace kes {

// Both halves must be whole positive numbers with nothing around them: "1900,1010" gives {1900,
// 1010}, while "1900, 1010", "1900,0" or a number too large for int gives {0, 0}.
TPanelsArea ParsePanelsArea(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return {};
    auto number = [](std::string_view part) {
        int n = 0;
        const auto r = std::from_chars(part.data(), part.data() + part.size(), n);
        return r.ec == std::errc() && r.ptr == part.data() + part.size() && n > 0 ? n : 0;
    };
    const int w = number(text.substr(0, comma)), h = number(text.substr(comma + 1));
    if (w <= 0 || h <= 0) return {};
    return {w, h};
}

std::string FormatPanelsArea(const TPanelsArea& area) {
    return std::to_string(area.width) + "," + std::to_string(area.height);
}

int ScaledPanelSize(int stored, int savedExtent, int extent, int floor) {
    if (stored <= 0 || savedExtent <= 0 || extent <= 0) return stored;
    floor = std::max(0, floor);
    if (stored <= floor) return stored;
    // Half the divisor is added to round to the nearest pixel, and the product is taken in 64 bits
    // so it cannot overflow. With floor 250, a stored 300 brought from 1000 to 1500 becomes 250 +
    // 75 = 325.
    const std::int64_t above =
        (static_cast<std::int64_t>(stored - floor) * extent + savedExtent / 2) / savedExtent;
    return static_cast<int>(std::clamp<std::int64_t>(floor + above, 1, extent));
}

std::vector<int> FitPanelSizes(const std::vector<TPanelFit>& panels, int total) {
    const std::size_t n = panels.size();
    std::vector<int> sizes(n, 0);
    if (n == 0) return sizes;
    total = std::max(0, total);
    std::size_t stretch = n;
    for (std::size_t i = 0; i < n; ++i)
        if (panels[i].stretches && !panels[i].folded) {
            stretch = i;
            break;
        }
    // Without a stretching panel the largest open one takes the rest.
    if (stretch == n)
        for (std::size_t i = 0; i < n; ++i)
            if (!panels[i].folded && (stretch == n || panels[i].want > panels[stretch].want)) stretch = i;
    if (stretch == n) return sizes;  // everything folded

    auto floorOf = [&](std::size_t i) { return panels[i].folded ? 0 : std::max(0, panels[i].floor); };
    int others = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == stretch || panels[i].folded) continue;
        sizes[i] = std::max(panels[i].want, floorOf(i));
        others += sizes[i];
    }
    const int stretchFloor = floorOf(stretch);
    // How far the stretching panel falls short of its floor; zero or less means the others can
    // keep what they asked for.
    int deficit = stretchFloor - (total - others);
    // The side panels give back what they have above their floors, the widest first.
    while (deficit > 0) {
        std::size_t widest = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == stretch || panels[i].folded || sizes[i] <= floorOf(i)) continue;
            if (widest == n || sizes[i] - floorOf(i) > sizes[widest] - floorOf(widest)) widest = i;
        }
        if (widest == n) break;
        // Down to the next widest spare, so panels with spare end level rather than one at its floor.
        int nextSpare = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (i != widest && i != stretch && !panels[i].folded)
                nextSpare =
                    std::max(nextSpare, std::min(sizes[i] - floorOf(i), sizes[widest] - floorOf(widest)));
        // Spares of 100 and 40 with a deficit of 80: the first gives 60, then both stand at 40 and
        // give single pixels in turn until each has 30. The least step of 1 keeps the loop moving
        // when spares are level.
        const int give = std::min(deficit, std::max(1, sizes[widest] - floorOf(widest) - nextSpare));
        sizes[widest] -= give;
        others -= give;
        deficit -= give;
    }
    if (deficit <= 0) {
        sizes[stretch] = total - others;
        return sizes;
    }
    // Not even the floors fit: each panel gets its share of the total by its floor.
    int floors = 0;
    for (std::size_t i = 0; i < n; ++i) floors += floorOf(i);
    int given = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == stretch) continue;
        // Folded panels have floor 0 and get nothing. The division rounds down and the stretching
        // panel takes the remainder: three floors of 100 in a total of 200 give 66, 66 and 68 for
        // the stretching one.
        sizes[i] = floors > 0 ? static_cast<int>(static_cast<std::int64_t>(floorOf(i)) * total / floors) : 0;
        given += sizes[i];
    }
    sizes[stretch] = std::max(0, total - given);
    return sizes;
}

int DesignedDataPanelWidth(int areaWidth) {
    constexpr int kLeast = 270, kMost = 560;
    // An area of 1600 gives 400; up to 1080 the result is 270, from 2240 on it is 560.
    return std::clamp(areaWidth / 4, kLeast, kMost);
}

}  // namespace kes
