/*
 * Asks a temporary locale object, built from the environment, for the decimal separator, and
 * caches the answer for the life of the process.
 */
#include "platform/locale_info.h"

#include <langinfo.h>
#include <locale.h>

namespace kes {

std::string LocaleDecimalSeparator() {
    static const std::string sep = [] {
        std::string result = ".";
        locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
        if (loc != static_cast<locale_t>(0)) {
            const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
            // Copied before freelocale, because the text radix points to belongs to loc.
            if (radix && *radix) result = radix;
            ::freelocale(loc);
        }
        return result;
    }();
    return sep;
}

std::string ListSeparatorFor(const std::string& decimalSeparator) {
    return decimalSeparator == "," ? ";" : ",";
}

std::string LocaleListSeparator() {
    return ListSeparatorFor(LocaleDecimalSeparator());
}

}  // namespace kes
