/*
 * Writes a count and, when one is given, its share in brackets; the shorter overload passes the
 * current number format to the longer one.
 */
#include "ui/control/stats_tree_rows.h"

#include "foundation/number_format.h"

namespace kes {

std::string CountText(std::int32_t value, std::optional<float> percent) {
    return CountText(value, percent, CurrentNumberFormat());
}

std::string CountText(std::int32_t value, std::optional<float> percent, const TNumberFormat& format) {
    std::string out = FormatCount(value, format);
    if (percent) out += " (" + FormatPercent(*percent, format) + "%)";
    return out;
}

}  // namespace kes
