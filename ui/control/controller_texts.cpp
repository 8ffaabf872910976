/*
 * Fills text patterns one placeholder per call and gives the current time as fractional days.
 */
#include "ui/control/controller_texts.h"

#include <chrono>

namespace kes {

std::string FillPattern(const std::string& pattern, const std::string& arg) {
    std::string r = pattern;
    std::size_t p = r.find("%s");
    // "%d of %s" gets its "%s" filled first.
    if (p == std::string::npos) p = r.find("%d");
    if (p != std::string::npos) r.replace(p, 2, arg);
    return r;
}

double NowAsUtcDateTime() {
    using namespace std::chrono;
    const double secs = duration<double>(system_clock::now().time_since_epoch()).count();
    // The Unix epoch is day 25569, so 43200 seconds give 25569.5.
    return secs / 86400.0 + 25569.0;
}

}  // namespace kes
