#pragma once
// The sizes a splitter of the main window starts with: the panel sizes kept in the settings,
// brought from the window they were saved in to the one on show, then fitted so that every panel
// keeps room for its captions and the results between them keep theirs.
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// The size of the area the panels shared when their sizes were saved, kept in kestrova.conf
// as "width,height" beside the sizes in the settings.
inline constexpr std::string_view kConfPanelsArea = "PanelsArea";
struct TPanelsArea {
    int width = 0, height = 0;
    bool operator==(const TPanelsArea&) const = default;
};
// {0, 0} for a text that is no area, so the stored sizes are taken as they stand.
TPanelsArea ParsePanelsArea(std::string_view text);
std::string FormatPanelsArea(const TPanelsArea& area);

// A stored panel size (pixels) saved when the panels' area measured `savedExtent`, brought to an
// area of `extent`. The room a panel needs for its captions (`floor`) is the same on every screen;
// the room above it scales: a panel 50 pixels above its floor in a 1010-pixel area is 94 above it
// in a 1900-pixel one. A panel a small screen pressed to its floor so stays there on a big one,
// instead of crowding the results. Unknown extents (0, settings from before they were kept) leave
// the size as stored; folded (-1) and designed (0) sizes stay what they are.
int ScaledPanelSize(int stored, int savedExtent, int extent, int floor = 0);

// One panel of a splitter as the window lays it out.
struct TPanelFit {
    int want = 0;            // the size asked for: a scaled stored size or the designed one
    int floor = 0;           // the least size that keeps its captions readable
    bool folded = false;     // kept folded by the user: stays at 0
    bool stretches = false;  // takes what the others leave (the results between the side panels)
};

// Sizes that add up to `total`. Each panel gets what it asks for but never less than its floor;
// the stretching panel takes the rest. When that leaves it below its own floor, the others give
// back what they have above theirs, most from the one with most to spare; when even the floors
// do not fit, every panel shrinks in proportion to its floor.
std::vector<int> FitPanelSizes(const std::vector<TPanelFit>& panels, int total);

// The width the right-hand panel starts with while the user has kept none: a quarter of the
// panels' area, so the page data's values have room on a wide screen, never below the width
// that suits the smallest one nor so wide that the results lose their lead.
int DesignedDataPanelWidth(int areaWidth);

}  // namespace kes
