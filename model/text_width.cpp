/*
 * Measures UTF-8 text in the pixel units of a generated width table, as the sum of its characters'
 * widths without kerning. TextPixelWidth decodes the text and CharPixelWidth looks up each
 * character, with fixed widths for those the table lacks.
 */
#include "model/text_width.h"

#include <algorithm>
#include <cstdint>

namespace kes {

namespace {
#include "model/text_width_table.inc"

bool IsWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}
}  // namespace

int CharPixelWidth(char32_t cp) {
    const auto* end = std::end(kTextWidthRuns);
    // Finds the first run that starts after cp, so the run before it is the one candidate to hold
    // cp. This needs the runs sorted by first.
    const auto* it = std::upper_bound(std::begin(kTextWidthRuns), end, cp,
                                      [](char32_t c, const TextWidthRun& r) { return c < r.first; });
    if (it != std::begin(kTextWidthRuns)) {
        --it;
        // Runs leave gaps, so the distance from the run's start is checked against its count
        // before the widths are indexed.
        if (cp - it->first < it->count) return kTextWidths[it->offset + (cp - it->first)];
    }
    return IsWide(cp) ? kTextWidthPpem : kTextWidthMissing;
}

int TextPixelWidth(std::string_view s) {
    int w = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        char32_t cp = c;
        // n is the number of continuation bytes: C3 >> 5 is 6 and gives 1, E2 >> 4 is 14 and gives
        // 2, F0 >> 3 is 30 and gives 3.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
        // i + n is the sequence's last byte; if it lies past the end, the lead byte is measured
        // alone.
        if (n && i + n < s.size()) {
            // Keeps the lead byte's payload: 0x1F for n = 1, 0x0F for 2, 0x07 for 3.
            cp = c & (0x3F >> n);
            for (int k = 1; k <= n; ++k) {
                unsigned char d = s[i + k];
                if ((d & 0xC0) != 0x80) {
                    n = 0;
                    cp = c;  // not a sequence: the byte stands for itself
                    break;
                }
                cp = (cp << 6) | (d & 0x3F);
            }
        } else {
            n = 0;
        }
        w += CharPixelWidth(cp);
        i += n + 1;
    }
    return w;
}

}  // namespace kes
