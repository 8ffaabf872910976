#pragma once
// The settings the page records read (limits, switches, colours). The program copies them
// from its settings object whenever those change (while no crawl runs); the records read
// them from any thread.
#include <cstdint>

namespace kes {

struct TModelSettings {
    bool CheckRelCanonical = true;
    int TitleMinLen = 30, TitleMaxLen = 70;
    int DescriptionMinLen = 75, DescriptionMaxLen = 250;
    int H1H6MinLen = 5, H1H6MaxLen = 60;
    int ContentMinLen = 500, ContentMaxLen = 50000;
    int IntLinksCountMax = 100, ExtLinksCountMax = 10;
    int ImageSizeMax = 200;  // kilobytes
    int TextHTMLRatioMin = 50;
    // Grid font colours per kind, 0xRRGGBB.
    std::uint32_t FontColorHTML = 0x000000, FontColorCSS = 0x000000, FontColorVideo = 0x000000,
                  FontColorImage = 0x000000, FontColorDocument = 0x000000, FontColorJS = 0x000000,
                  FontColorOther = 0x000000;
};

}  // namespace kes
