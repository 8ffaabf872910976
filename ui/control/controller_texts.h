#pragma once
// Small helpers the main window's controllers share.
#include <string>

namespace kes {

// The pattern with its first "%s" (or else "%d") replaced by arg.
std::string FillPattern(const std::string& pattern, const std::string& arg);
// Now (UTC), as the days since 1899-12-30 a project's last crawl date is kept in.
double NowAsUtcDateTime();

}  // namespace kes
