#pragma once
// Numbers as the user's language writes them, one format for every view: thousands grouped
// ("2,179" in English, "2 179" in Russian) and its decimal mark ("0.5", "0,5").
#include <cstdint>
#include <string>
#include <string_view>

namespace kes {

struct TNumberFormat {
    std::string Thousands;
    std::string Decimal;
};

// The format of a language by its short code; English's for a code it does not know.
TNumberFormat NumberFormatOf(std::string_view language);
// The format of the current language.
TNumberFormat CurrentNumberFormat();
// The format of a number copied from a list: the current language's decimal mark without
// grouping, so that it pastes as a number ("2336", "0,5").
TNumberFormat CopyNumberFormat();

std::string FormatCount(std::int64_t n, const TNumberFormat& format);
std::string FormatCount(std::int64_t n);
// A share in percent, without the sign: whole from 1 up ("12" for 12.34), one decimal below
// ("0.5"), "0" for none.
std::string FormatPercent(double percent, const TNumberFormat& format);
std::string FormatPercent(double percent);
// A fixed number of decimals with the language's mark: 1.5 with 2 -> "1.50" or "1,50".
std::string FormatFixed(double value, int decimals, const TNumberFormat& format);

}  // namespace kes
