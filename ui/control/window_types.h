#pragma once
// Small types the main window's logic shares: what a row of the pages grid is, the result
// tabs' identifiers and the value colours.
#include <cstdint>

namespace kes {

enum TPagesMode : std::uint8_t {
    pmDefault,
    pmCanonicalChains,
    pmRedirChain,
    pmCustomReport,
    pmPageSpeed,
    pmScraping,
};

// Result tab identifiers, in their fixed order.
enum TResultTabID : int {
    tabAllLinks = 0,
    tabInternal = 1,
    tabExternal = 2,
    tabProtocol = 3,
    tabResponseTime = 4,
    tabMetaRobots = 5,
    tabTitle = 6,
    tabDescription = 7,
    tabKeywords = 8,
    tabHeadings = 9,
    tabContent = 10,
    tabImages = 11,
    tabVideo = 12,
    tabDocuments = 13,
    tabDuplicates = 14,
    tabMediaHreflang = 15,
    tabIndexing = 16,
    tabPageRank = 17,
    tabPageSpeed = 18,
    tabCustomSearch = 19,
    tabCustomFilters = 20,
    tabScraping = 21,
    tabDashboard = 22,
    tabAnalytics = 23,
};

// Colours shared by charts, trees and the status bar, as 0xRRGGBB.
inline constexpr std::uint32_t kGoodValueColor = 0x70AD47;  // 2xx codes, allowed pages, images
inline constexpr std::uint32_t kBadValueColor = 0xC00000;   // 5xx codes, disallowed pages, video
inline constexpr std::uint32_t kProgressColor = 0x1CE133;   // the status bar's progress and marquee

}  // namespace kes
