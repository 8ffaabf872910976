#pragma once
// Small text and number helpers of the windows and logs. Lengths are in characters
// (Unicode code points); "trimmed" removes spaces and control characters at both ends.
#include <cstdint>
#include <string>
#include <string_view>

namespace kes {

std::string TrimText(std::string_view text);
std::size_t CharCount(std::string_view text);

// The first n characters, trimmed, + "..." when the text is longer than n; else unchanged.
std::string TruncateText(std::string_view text, std::size_t n);
// Every pair of double quotes removed, then trimmed.
std::string StripDoubledQuotes(std::string_view text);
std::string RemoveEllipsis(std::string_view text);
// first + sep + second when both are non-empty, otherwise second.
std::string JoinDelimited(std::string_view first, std::string_view second, std::string_view sep);
// first + " " + second when both are non-empty, otherwise the non-empty one.
std::string JoinWithSpace(std::string_view first, std::string_view second);
// list + sep + item, or item alone when list is empty.
std::string AddDelimited(std::string_view list, std::string_view sep, std::string_view item);
std::string InParentheses(std::string_view text);
std::string IntInParentheses(std::int64_t n);
std::string PercentInParentheses(std::int64_t n);
// "1023 bytes", "1.00 Kb", "1.50 Mb", "2.00 Gb" with the unit words translated and the
// language's decimal mark (or the one given).
std::string SizeToText(std::int64_t bytes);
std::string SizeToText(std::int64_t bytes, std::string_view decimalSeparator);
// 90061 -> "1d 1h 1m 1s"; 59 -> "0m 59s".
std::string SecondsToText(std::int64_t seconds);
// 93784 -> "26:03:04"; 59 -> "00:59".
std::string SecondsToClock(std::int64_t seconds);

}  // namespace kes
