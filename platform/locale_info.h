#pragma once
// The user's number conventions, read from the environment's locale (LC_ALL, LC_NUMERIC,
// LANG) without changing the process locale, which stays "C" so that parsing and printing
// of numbers in files never depends on the user.
#include <string>

namespace kes {

// The locale's decimal separator, e.g. "." or ","; "." when the locale is unknown.
std::string LocaleDecimalSeparator();
// The list separator of CSV files: "," unless the decimal separator is ",", then ";".
std::string LocaleListSeparator();
std::string ListSeparatorFor(const std::string& decimalSeparator);

}  // namespace kes
