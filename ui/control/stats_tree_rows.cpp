#include "ui/control/stats_tree_rows.h"

#include <cstdio>

namespace kes {

std::string CountText(std::int32_t value, std::optional<float> percent) {
    std::string digits = std::to_string(value < 0 ? -static_cast<std::int64_t>(value) : value);
    std::string out = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    if (percent) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " (%.1f%%)", static_cast<double>(*percent));
        out += buf;
    }
    return out;
}

}  // namespace kes
