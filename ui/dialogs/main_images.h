#pragma once
// The main window's image list: the program's own small pictures, each at a fixed place that
// keeps one role wherever it is used (window icons of the tools and charts, the grids' cell
// marks, the Connect button's tick, the pop-up items of outside sites). Drawn here for this
// program, sharp at every size a window manager asks for.
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <functional>

namespace kes {

namespace image {
inline constexpr int ExportWorkbook = 15;
inline constexpr int SpeedChart = 20;
inline constexpr int NotIndexed = 23;  // a cross
inline constexpr int Tick = 25;
inline constexpr int Skipped = 26;
inline constexpr int Browser = 31;  // a globe: open elsewhere; also the whois window
inline constexpr int SiteGraph = 33;
inline constexpr int TopExtDomains = 42;
inline constexpr int RelinkChart = 43;
inline constexpr int LoadTimeChart = 45;
inline constexpr int WebArchive = 57;
inline constexpr int Similar = 58;  // a "?" in a ring: how alike pages are
inline constexpr int CMSChecker = 61;
inline constexpr int ServerReply = 62;
inline constexpr int Subdomains = 63;
inline constexpr int KeywordDensity = 64;
inline constexpr int TextRelevance = 65;
inline constexpr int WhoisSite = 67;
inline constexpr int TrafficSite = 68;
inline constexpr int BacklinkSite = 69;
inline constexpr int KeywordSite = 70;
inline constexpr int LinkIndexSite = 71;
inline constexpr int TopAnchors = 74;
inline constexpr int AnchorsByLength = 82;
inline constexpr int CompressDatabase = 90;
inline constexpr int Language = 91;
}  // namespace image

// The picture at that place; a null icon for a place that holds none. The same icon object is
// given for a place every time.
QIcon MainImage(int index);

// An icon drawn on a 16-unit square, at each size a view may ask for.
QIcon DrawnIcon(const std::function<void(QPainter&)>& draw);

// The picture of the "Connecting..." window, 49 x 49.
QPixmap ConnectingPicture();

}  // namespace kes
