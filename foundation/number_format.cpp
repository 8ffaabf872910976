/*
 * Turns counts, percentages and decimals into text with a language's separators. The language code
 * picks the pair of marks, and the formatters apply it to plain digits; the overloads without a
 * format ask for the current language on each call.
 */
#include "foundation/number_format.h"

#include <cmath>
#include <cstdio>

#include "foundation/language.h"

namespace kes {

TNumberFormat NumberFormatOf(std::string_view language) {
    for (std::string_view space : {"ru", "uk", "be", "kk", "cs", "pl", "fr"})
        if (language == space) return {" ", ","};
    for (std::string_view dot : {"de", "es", "it", "pt", "tr", "sr"})
        if (language == dot) return {".", ","};
    return {",", "."};
}

TNumberFormat CurrentNumberFormat() {
    return NumberFormatOf(CurrentLanguage());
}

TNumberFormat CopyNumberFormat() {
    TNumberFormat f = CurrentNumberFormat();
    f.Thousands.clear();
    return f;
}

std::string FormatCount(std::int64_t n, const TNumberFormat& format) {
    // Negated as unsigned because the magnitude of the lowest int64 value does not fit in an
    // int64.
    const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const std::string digits = std::to_string(magnitude);
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits left are a multiple of three: "2179" has three left
        // at i = 1, giving "2,179". Without i > 0, "100" would start with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += format.Thousands;
        out += digits[i];
    }
    return out;
}

std::string FormatCount(std::int64_t n) {
    return FormatCount(n, CurrentNumberFormat());
}

std::string FormatFixed(double value, int decimals, const TNumberFormat& format) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    if (const auto dot = s.find('.'); dot != std::string::npos) s.replace(dot, 1, format.Decimal);
    return s;
}

std::string FormatPercent(double percent, const TNumberFormat& format) {
    // NaN compares false with 0, so only the isfinite test catches it.
    if (!std::isfinite(percent) || percent <= 0) return "0";
    return FormatFixed(percent, percent < 1 ? 1 : 0, format);
}

std::string FormatPercent(double percent) {
    return FormatPercent(percent, CurrentNumberFormat());
}

}  // namespace kes
